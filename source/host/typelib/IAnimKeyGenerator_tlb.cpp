// IAnimKeyGenerator: the key generator of an animation.
#include "host/typelib/post_tlb.h"
#include "postapi/IAnimKeyGenerator.h"
#include "postapi/IAnimation.h"

namespace {

using I = IAnimKeyGenerator;

// The table lets an automation caller reach the key generator by name: each row ties a name and a
// number to a thunk built from the member pointer. Numbering starts at 7, the first position after
// the seven methods of IUnknown and IDispatch, and no shared level is joined, so the rows here are
// the whole table. Apply stands alone at 7, and twelve Set/Get pairs follow from 8 to 31, the
// setter on the even number and the getter on the next odd one: SetDuration is 10 and GetDuration
// 11.
constexpr std::array<qv::TypeInfoEntry, 25> kKeyGenerator{{
    {u"Apply", 7, qv::TypeMethod<I, &I::Apply>::invoke},
    {u"SetReplace", 8, qv::TypeMethod<I, &I::SetReplace>::invoke},
    {u"GetReplace", 9, qv::TypeMethod<I, &I::GetReplace>::invoke},
    {u"SetDuration", 10, qv::TypeMethod<I, &I::SetDuration>::invoke},
    {u"GetDuration", 11, qv::TypeMethod<I, &I::GetDuration>::invoke},
    {u"SetRotate", 12, qv::TypeMethod<I, &I::SetRotate>::invoke},
    {u"GetRotate", 13, qv::TypeMethod<I, &I::GetRotate>::invoke},
    {u"SetAxis", 14, qv::TypeMethod<I, &I::SetAxis>::invoke},
    {u"GetAxis", 15, qv::TypeMethod<I, &I::GetAxis>::invoke},
    {u"SetTurns", 16, qv::TypeMethod<I, &I::SetTurns>::invoke},
    {u"GetTurns", 17, qv::TypeMethod<I, &I::GetTurns>::invoke},
    {u"SetDirection", 18, qv::TypeMethod<I, &I::SetDirection>::invoke},
    {u"GetDirection", 19, qv::TypeMethod<I, &I::GetDirection>::invoke},
    {u"SetRotationStart", 20, qv::TypeMethod<I, &I::SetRotationStart>::invoke},
    {u"GetRotationStart", 21, qv::TypeMethod<I, &I::GetRotationStart>::invoke},
    {u"SetResults", 22, qv::TypeMethod<I, &I::SetResults>::invoke},
    {u"GetResults", 23, qv::TypeMethod<I, &I::GetResults>::invoke},
    {u"SetSpacing", 24, qv::TypeMethod<I, &I::SetSpacing>::invoke},
    {u"GetSpacing", 25, qv::TypeMethod<I, &I::GetSpacing>::invoke},
    {u"SetSpacingValue", 26, qv::TypeMethod<I, &I::SetSpacingValue>::invoke},
    {u"GetSpacingValue", 27, qv::TypeMethod<I, &I::GetSpacingValue>::invoke},
    {u"SetFirstResult", 28, qv::TypeMethod<I, &I::SetFirstResult>::invoke},
    {u"GetFirstResult", 29, qv::TypeMethod<I, &I::GetFirstResult>::invoke},
    {u"SetLastResult", 30, qv::TypeMethod<I, &I::SetLastResult>::invoke},
    {u"GetLastResult", 31, qv::TypeMethod<I, &I::GetLastResult>::invoke},
}};

}  // namespace

// The array goes in directly, without a join, since this interface takes no rows from a shared
// level.
QV_POST_TLB_INTERFACE(IAnimKeyGenerator, IID_IAnimKeyGenerator, kKeyGenerator)
