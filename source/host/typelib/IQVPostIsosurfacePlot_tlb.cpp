// IQVPostIsosurfacePlot: the isosurfaces feature's main interface (level A only).
#include "host/typelib/plot_levels.h"
#include "postapi/IQVPostIsosurfacePlot.h"

namespace {

constexpr auto kPostIsosurfacePlot = qv::posttlb::LevelA<IQVPostIsosurfacePlot>();

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostIsosurfacePlot, IID_IQVPostIsosurfacePlot, kPostIsosurfacePlot)
