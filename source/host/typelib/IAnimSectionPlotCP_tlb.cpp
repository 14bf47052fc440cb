// IAnimSectionPlotCP: a key of a cut plot or 3D profile.
#include "host/typelib/anim_key_levels.h"

namespace {

using I = IAnimSectionPlotCP;

// Own rows run from 21 to 27 behind the two shared levels. The position and both bounds have Put
// and Get rows, while GetRange has only a Get row.
constexpr std::array<qv::TypeInfoEntry, 7> kOwn{{
    {u"PutPosition", 21, qv::TypeMethod<I, &I::PutPosition>::invoke},
    {u"GetPosition", 22, qv::TypeMethod<I, &I::GetPosition>::invoke},
    {u"PutLowerBound", 23, qv::TypeMethod<I, &I::PutLowerBound>::invoke},
    {u"GetLowerBound", 24, qv::TypeMethod<I, &I::GetLowerBound>::invoke},
    {u"PutUpperBound", 25, qv::TypeMethod<I, &I::PutUpperBound>::invoke},
    {u"GetUpperBound", 26, qv::TypeMethod<I, &I::GetUpperBound>::invoke},
    {u"GetRange", 27, qv::TypeMethod<I, &I::GetRange>::invoke},
}};
// The own rows go last so that their numbers, from 21, follow those of the levels joined before
// them.
constexpr auto kTable = qv::join_entries(qv::posttlb::AnimKeyLevel<I>(), qv::posttlb::AnimPlotKeyLevel<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IAnimSectionPlotCP, IID_IAnimSectionPlotCP, kTable)
