// IQVPointItem: a named point of a point-based feature. The position
// methods take arrays and have no dispatch form.
#include "host/typelib/post_tlb.h"
#include "postapi/IQVPointItem.h"

namespace {

using I = IQVPointItem;

constexpr std::array<qv::TypeInfoEntry, 4> kPointItem{{
    {u"GetDisplayName", 7, qv::TypeMethod<I, &I::GetDisplayName>::invoke},
    {u"GetSelected", 8, qv::TypeMethod<I, &I::GetSelected>::invoke},
    {u"GetRegion", 11, qv::TypeMethod<I, &I::GetRegion>::invoke},
    {u"PutRegion", 12, qv::TypeMethod<I, &I::PutRegion>::invoke},
}};

}  // namespace

QV_POST_TLB_INTERFACE(IQVPointItem, IID_IQVPointItem, kPointItem)
