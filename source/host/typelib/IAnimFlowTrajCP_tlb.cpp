// IAnimFlowTrajCP: a key of flow trajectories.
#include "host/typelib/anim_key_levels.h"

namespace {

using I = IAnimFlowTrajCP;

// PutValue and GetValue take 21 and 22 because two shared levels come first, the one for every key
// and the one for plot keys.
constexpr std::array<qv::TypeInfoEntry, 2> kOwn{{
    {u"PutValue", 21, qv::TypeMethod<I, &I::PutValue>::invoke},
    {u"GetValue", 22, qv::TypeMethod<I, &I::GetValue>::invoke},
}};
constexpr auto kTable = qv::join_entries(qv::posttlb::AnimKeyLevel<I>(), qv::posttlb::AnimPlotKeyLevel<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IAnimFlowTrajCP, IID_IAnimFlowTrajCP, kTable)
