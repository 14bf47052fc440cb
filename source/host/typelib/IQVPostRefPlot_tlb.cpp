// IQVPostRefPlot: level B, the reference list, after level A.
#include "host/typelib/plot_levels.h"
#include "postapi/IQVPostRefPlot.h"

namespace {

constexpr auto kPostRefPlot =
    qv::join_entries(qv::posttlb::LevelA<IQVPostRefPlot>(), qv::posttlb::LevelB<IQVPostRefPlot>());

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostRefPlot, IID_IQVPostRefPlot, kPostRefPlot)
