// IQVVariantNumArray: a read-only list of numbers, items numbered from 1.
#include "host/typelib/post_tlb.h"
#include "postapi/IQVVariantArray.h"

namespace {

using I = IQVVariantNumArray;

// The DISPIDs of get_Item and get__NewEnum are slot numbers too, 7 and 8, not the values 0 and -4
// that Automation reserves for a default member and an enumerator.
constexpr std::array<qv::TypeInfoEntry, 4> kVariantNumArray{{
    {u"get_Item", 7, qv::TypeMethod<I, &I::get_Item>::invoke},
    {u"get__NewEnum", 8, qv::TypeMethod<I, &I::get__NewEnum>::invoke},
    {u"get_Count", 9, qv::TypeMethod<I, &I::get_Count>::invoke},
    {u"ItemByRef", 10, qv::TypeMethod<I, &I::ItemByRef>::invoke},
}};

}  // namespace

// Runs during static initialisation, before any caller can look the interface up.
QV_POST_TLB_INTERFACE(IQVVariantNumArray, IID_IQVVariantNumArray, kVariantNumArray)
