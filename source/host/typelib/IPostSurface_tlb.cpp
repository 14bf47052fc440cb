// IPostSurface: a host surface wrapper.
#include "host/typelib/post_tlb.h"
#include "postapi/IPostSurface.h"

namespace {

using I = IPostSurface;

// Builds the dispatch table of IPostSurface at compile time: each row pairs a name and a slot
// number with an invoker made from the member pointer. The slots run from 7 to 19 without a gap, 7
// being the first after the seven of IUnknown and IDispatch. The digits in the method names are
// not slot numbers: GetSurfaceArray5 has slot 10 and GetSurfaceArray11 has slot 12.
constexpr std::array<qv::TypeInfoEntry, 13> kPostSurface{{
    {u"GetEntity", 7, qv::TypeMethod<I, &I::GetEntity>::invoke},
    {u"Evaluate", 8, qv::TypeMethod<I, &I::Evaluate>::invoke},
    {u"GetParameters", 9, qv::TypeMethod<I, &I::GetParameters>::invoke},
    {u"GetSurfaceArray5", 10, qv::TypeMethod<I, &I::GetSurfaceArray5>::invoke},
    {u"GetSurfaceLong15", 11, qv::TypeMethod<I, &I::GetSurfaceLong15>::invoke},
    {u"GetSurfaceArray11", 12, qv::TypeMethod<I, &I::GetSurfaceArray11>::invoke},
    {u"GetSurfaceArray6", 13, qv::TypeMethod<I, &I::GetSurfaceArray6>::invoke},
    {u"GetSurfaceArray7", 14, qv::TypeMethod<I, &I::GetSurfaceArray7>::invoke},
    {u"GetSurfaceArray8", 15, qv::TypeMethod<I, &I::GetSurfaceArray8>::invoke},
    {u"GetSurfaceArray4", 16, qv::TypeMethod<I, &I::GetSurfaceArray4>::invoke},
    {u"GetPointArray11", 17, qv::TypeMethod<I, &I::GetPointArray11>::invoke},
    {u"EvaluateMany", 18, qv::TypeMethod<I, &I::EvaluateMany>::invoke},
    {u"Reserved19", 19, qv::TypeMethod<I, &I::Reserved19>::invoke},
}};

}  // namespace

QV_POST_TLB_INTERFACE(IPostSurface, IID_IPostSurface, kPostSurface)
