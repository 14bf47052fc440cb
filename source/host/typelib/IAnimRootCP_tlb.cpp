// IAnimRootCP: a key of the animation's timeline.
#include "host/typelib/anim_key_levels.h"

namespace {

using I = IAnimRootCP;

// The pair starts at 14, as only the level common to the animation keys precedes it; plot keys
// start their own rows at 21.
constexpr std::array<qv::TypeInfoEntry, 2> kOwn{{
    {u"PutSegmentMode", 14, qv::TypeMethod<I, &I::PutSegmentMode>::invoke},
    {u"GetSegmentMode", 15, qv::TypeMethod<I, &I::GetSegmentMode>::invoke},
}};
constexpr auto kTable = qv::join_entries(qv::posttlb::AnimKeyLevel<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IAnimRootCP, IID_IAnimRootCP, kTable)
