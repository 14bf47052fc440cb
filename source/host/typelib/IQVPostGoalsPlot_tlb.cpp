// IQVPostGoalsPlot: the goals plot's main interface (level A only).
#include "host/typelib/plot_levels.h"
#include "postapi/IQVPostGoalsPlot.h"

namespace {

constexpr auto kPostGoalsPlot = qv::posttlb::LevelA<IQVPostGoalsPlot>();

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostGoalsPlot, IID_IQVPostGoalsPlot, kPostGoalsPlot)
