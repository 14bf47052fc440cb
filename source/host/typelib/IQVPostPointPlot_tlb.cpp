// IQVPostPointPlot: the point interface of the point-based features. The
// methods that take point or flag arrays have no dispatch form.
#include "host/typelib/post_tlb.h"
#include "postapi/IQVPostPointPlot.h"

namespace {

using I = IQVPostPointPlot;

// Maps the point interface's callable methods to names, slots and invokers, without any shared
// plot levels. The 14 rows lie between slots 7 and 25, and slots 10, 11, 13, 19 and 20 have no
// row. That is why GetPointItem has 12 and GetPointItemCount has 14: the numbers follow the
// interface, not the position in this list.
constexpr std::array<qv::TypeInfoEntry, 14> kPointPlot{{
    {u"RemovePointItem", 7, qv::TypeMethod<I, &I::RemovePointItem>::invoke},
    {u"ClearPointItems", 8, qv::TypeMethod<I, &I::ClearPointItems>::invoke},
    {u"GetPointItemInfo", 9, qv::TypeMethod<I, &I::GetPointItemInfo>::invoke},
    {u"GetPointItem", 12, qv::TypeMethod<I, &I::GetPointItem>::invoke},
    {u"GetPointItemCount", 14, qv::TypeMethod<I, &I::GetPointItemCount>::invoke},
    {u"GetPointCount", 15, qv::TypeMethod<I, &I::GetPointCount>::invoke},
    {u"PutPointCount", 16, qv::TypeMethod<I, &I::PutPointCount>::invoke},
    {u"GetPointSpacing", 17, qv::TypeMethod<I, &I::GetPointSpacing>::invoke},
    {u"PutPointSpacing", 18, qv::TypeMethod<I, &I::PutPointSpacing>::invoke},
    {u"GetSourceMode", 21, qv::TypeMethod<I, &I::GetSourceMode>::invoke},
    {u"PutSourceMode", 22, qv::TypeMethod<I, &I::PutSourceMode>::invoke},
    {u"GetDistributionMode", 23, qv::TypeMethod<I, &I::GetDistributionMode>::invoke},
    {u"PutDistributionMode", 24, qv::TypeMethod<I, &I::PutDistributionMode>::invoke},
    {u"InvalidatePoints", 25, qv::TypeMethod<I, &I::InvalidatePoints>::invoke},
}};

}  // namespace

// The table is constexpr at namespace scope and so has static storage: the rows and the strings
// they point to outlive any single call.
QV_POST_TLB_INTERFACE(IQVPostPointPlot, IID_IQVPostPointPlot, kPointPlot)
