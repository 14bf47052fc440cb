// IAnimModelCP: a key of the host view.
#include "host/typelib/anim_key_levels.h"

namespace {

using I = IAnimModelCP;

constexpr auto kTable = qv::posttlb::AnimKeyLevel<I>();

}  // namespace

QV_POST_TLB_INTERFACE(IAnimModelCP, IID_IAnimModelCP, kTable)
