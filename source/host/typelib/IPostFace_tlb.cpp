// IPostFace: a host face wrapper.
#include "host/typelib/post_tlb.h"
#include "postapi/IPostBody.h"
#include "postapi/IPostFace.h"
#include "postapi/IPostSurface.h"

namespace {

using I = IPostFace;

// Thirteen rows fill 7 to 19 without a gap, and GetEntity keeps the first place, as it does for
// the other geometry wrappers. Digits at the end of a name belong to the member's name and are not
// its number: GetFaceLong29 is number 9 and GetFaceLong65 is number 14.
constexpr std::array<qv::TypeInfoEntry, 13> kPostFace{{
    {u"GetEntity", 7, qv::TypeMethod<I, &I::GetEntity>::invoke},
    {u"GetPointData", 8, qv::TypeMethod<I, &I::GetPointData>::invoke},
    {u"GetFaceLong29", 9, qv::TypeMethod<I, &I::GetFaceLong29>::invoke},
    {u"GetBody", 10, qv::TypeMethod<I, &I::GetBody>::invoke},
    {u"GetFaceArray6", 11, qv::TypeMethod<I, &I::GetFaceArray6>::invoke},
    {u"GetSurface", 12, qv::TypeMethod<I, &I::GetSurface>::invoke},
    {u"GetFaceArray4", 13, qv::TypeMethod<I, &I::GetFaceArray4>::invoke},
    {u"GetFaceLong65", 14, qv::TypeMethod<I, &I::GetFaceLong65>::invoke},
    {u"GetBodyCentroid", 15, qv::TypeMethod<I, &I::GetBodyCentroid>::invoke},
    {u"GetPointDataMany", 16, qv::TypeMethod<I, &I::GetPointDataMany>::invoke},
    {u"GetIndex", 17, qv::TypeMethod<I, &I::GetIndex>::invoke},
    {u"IsRectangle", 18, qv::TypeMethod<I, &I::IsRectangle>::invoke},
    {u"GetCoordinateSystem", 19, qv::TypeMethod<I, &I::GetCoordinateSystem>::invoke},
}};

}  // namespace

// The face's table is complete in itself, so it is passed without a join.
QV_POST_TLB_INTERFACE(IPostFace, IID_IPostFace, kPostFace)
