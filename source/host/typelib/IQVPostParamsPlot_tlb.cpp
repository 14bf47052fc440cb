// IQVPostParamsPlot: levels A, B and P, then the parameter table.
#include "host/typelib/params_level.h"
#include "host/typelib/plot_levels.h"
#include "postapi/IQVPostParamsPlot.h"

namespace {

using I = IQVPostParamsPlot;

// Holds the parameter table's methods, slots 44 to 52, and joins them behind the rows of levels A,
// B and P. The calls for local and integral data are interleaved, as in GetColumnTitle 47 and
// GetIntegralTitle 48, so a row's neighbour need not belong to the same group.
constexpr std::array<qv::TypeInfoEntry, 9> kOwn{{
    {u"GetLocalColumns", 44, qv::TypeMethod<I, &I::GetLocalColumns>::invoke},
    {u"GetListSizes", 45, qv::TypeMethod<I, &I::GetListSizes>::invoke},
    {u"GetIntegralCount", 46, qv::TypeMethod<I, &I::GetIntegralCount>::invoke},
    {u"GetColumnTitle", 47, qv::TypeMethod<I, &I::GetColumnTitle>::invoke},
    {u"GetIntegralTitle", 48, qv::TypeMethod<I, &I::GetIntegralTitle>::invoke},
    {u"GetIntegralValues", 49, qv::TypeMethod<I, &I::GetIntegralValues>::invoke},
    {u"GetLocalValues", 50, qv::TypeMethod<I, &I::GetLocalValues>::invoke},
    {u"GetShowTable", 51, qv::TypeMethod<I, &I::GetShowTable>::invoke},
    {u"PutShowTable", 52, qv::TypeMethod<I, &I::PutShowTable>::invoke},
}};

// With LevelP joined, the own rows begin at 44, against 38 in the tables that join levels A and B
// alone.
constexpr auto kPostParamsPlot = qv::join_entries(qv::posttlb::LevelA<I>(), qv::posttlb::LevelB<I>(),
                                                  qv::posttlb::LevelP<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostParamsPlot, IID_IQVPostParamsPlot, kPostParamsPlot)
