// IQVAnimValuePart: the values of an animation control point.
#include "host/typelib/post_tlb.h"
#include "postapi/IQVAnimValuePart.h"

namespace {

using I = IQVAnimValuePart;

// Maps the names and slots 7 to 14 of the value accessors to their invokers. The order follows the
// slots and not the names: each Put comes before its Get, and the second value (11 and 12) comes
// before the first (13 and 14).
constexpr std::array<qv::TypeInfoEntry, 8> kAnimValuePart{{
    {u"PutIntValue", 7, qv::TypeMethod<I, &I::PutIntValue>::invoke},
    {u"GetIntValue", 8, qv::TypeMethod<I, &I::GetIntValue>::invoke},
    {u"PutTextValue", 9, qv::TypeMethod<I, &I::PutTextValue>::invoke},
    {u"GetTextValue", 10, qv::TypeMethod<I, &I::GetTextValue>::invoke},
    {u"PutSecondValue", 11, qv::TypeMethod<I, &I::PutSecondValue>::invoke},
    {u"GetSecondValue", 12, qv::TypeMethod<I, &I::GetSecondValue>::invoke},
    {u"PutFirstValue", 13, qv::TypeMethod<I, &I::PutFirstValue>::invoke},
    {u"GetFirstValue", 14, qv::TypeMethod<I, &I::GetFirstValue>::invoke},
}};

}  // namespace

QV_POST_TLB_INTERFACE(IQVAnimValuePart, IID_IQVAnimValuePart, kAnimValuePart)
