// IAnimMeshCP: a key of the mesh display.
#include "host/typelib/anim_key_levels.h"

namespace {

using I = IAnimMeshCP;

constexpr auto kTable = qv::join_entries(qv::posttlb::AnimKeyLevel<I>(), qv::posttlb::AnimPlotKeyLevel<I>());

}  // namespace

QV_POST_TLB_INTERFACE(IAnimMeshCP, IID_IAnimMeshCP, kTable)
