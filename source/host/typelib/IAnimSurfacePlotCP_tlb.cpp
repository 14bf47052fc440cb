// IAnimSurfacePlotCP: a key of a surface plot.
#include "host/typelib/anim_key_levels.h"

namespace {

using I = IAnimSurfacePlotCP;

constexpr auto kTable = qv::join_entries(qv::posttlb::AnimKeyLevel<I>(), qv::posttlb::AnimPlotKeyLevel<I>());

}  // namespace

QV_POST_TLB_INTERFACE(IAnimSurfacePlotCP, IID_IAnimSurfacePlotCP, kTable)
