// IQVPostPointParamsPlot: levels A, B and P, then GetPointRow.
// GetAvailableParameters (45) takes an interface pointer, which the
// table's argument kinds do not carry: it has no entry.
#include "host/typelib/params_level.h"
#include "host/typelib/plot_levels.h"
#include "postapi/IQVPostPointParamsPlot.h"

namespace {

using I = IQVPostPointParamsPlot;

constexpr std::array<qv::TypeInfoEntry, 1> kOwn{{
    {u"GetPointRow", 44, qv::TypeMethod<I, &I::GetPointRow>::invoke},
}};

constexpr auto kPostPointParamsPlot = qv::join_entries(qv::posttlb::LevelA<I>(), qv::posttlb::LevelB<I>(),
                                                       qv::posttlb::LevelP<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostPointParamsPlot, IID_IQVPostPointParamsPlot, kPostPointParamsPlot)
