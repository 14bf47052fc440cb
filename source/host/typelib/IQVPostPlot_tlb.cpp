// IQVPostPlot: level A, the plot base's accessors.
#include "host/typelib/plot_levels.h"
#include "postapi/IQVPostPlot.h"

namespace {

constexpr auto kPostPlot = qv::posttlb::LevelA<IQVPostPlot>();

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostPlot, IID_IQVPostPlot, kPostPlot)
