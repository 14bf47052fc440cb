// IAnimControlPoint: what every animation key answers.
#include "host/typelib/anim_key_levels.h"

namespace {

using I = IAnimControlPoint;

constexpr auto kTable = qv::posttlb::AnimKeyLevel<I>();

}  // namespace

QV_POST_TLB_INTERFACE(IAnimControlPoint, IID_IAnimControlPoint, kTable)
