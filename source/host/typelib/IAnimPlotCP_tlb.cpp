// IAnimPlotCP: what the five plot keys answer.
#include "host/typelib/anim_key_levels.h"

namespace {

using I = IAnimPlotCP;

constexpr auto kTable = qv::join_entries(qv::posttlb::AnimKeyLevel<I>(), qv::posttlb::AnimPlotKeyLevel<I>());

}  // namespace

QV_POST_TLB_INTERFACE(IAnimPlotCP, IID_IAnimPlotCP, kTable)
