// IQVRefItem: a geometry reference of a post feature. Slots 9 to 11 of the
// object (its destructor, its stream and GetEntityKey) are the object's
// own and have no DISPID.
#include "host/typelib/post_tlb.h"
#include "postapi/IQVRefItem.h"

namespace {

constexpr std::array<qv::TypeInfoEntry, 2> kRefItem{{
    {u"GetDisplayName", 7, qv::TypeMethod<IQVRefItem, &IQVRefItem::GetDisplayName>::invoke},
    {u"GetRefType", 8, qv::TypeMethod<IQVRefItem, &IQVRefItem::GetRefType>::invoke},
}};

}  // namespace

QV_POST_TLB_INTERFACE(IQVRefItem, IID_IQVRefItem, kRefItem)
