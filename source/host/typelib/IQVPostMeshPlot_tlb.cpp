// IQVPostMeshPlot: the mesh display's main interface (level A only).
#include "host/typelib/plot_levels.h"
#include "postapi/IQVPostMeshPlot.h"

namespace {

constexpr auto kPostMeshPlot = qv::posttlb::LevelA<IQVPostMeshPlot>();

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostMeshPlot, IID_IQVPostMeshPlot, kPostMeshPlot)
