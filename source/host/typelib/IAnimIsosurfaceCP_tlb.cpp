// IAnimIsosurfaceCP: a key of the view's isosurfaces.
#include "host/typelib/anim_key_levels.h"

namespace {

using I = IAnimIsosurfaceCP;

// Seven rows cover 21 to 27, with each Put directly below its Get in number. GetParameterRange at
// 27 has no Put row.
constexpr std::array<qv::TypeInfoEntry, 7> kOwn{{
    {u"PutValues", 21, qv::TypeMethod<I, &I::PutValues>::invoke},
    {u"GetValues", 22, qv::TypeMethod<I, &I::GetValues>::invoke},
    {u"PutSweepStart", 23, qv::TypeMethod<I, &I::PutSweepStart>::invoke},
    {u"GetSweepStart", 24, qv::TypeMethod<I, &I::GetSweepStart>::invoke},
    {u"PutSweepEnd", 25, qv::TypeMethod<I, &I::PutSweepEnd>::invoke},
    {u"GetSweepEnd", 26, qv::TypeMethod<I, &I::GetSweepEnd>::invoke},
    {u"GetParameterRange", 27, qv::TypeMethod<I, &I::GetParameterRange>::invoke},
}};
// Both shared levels are instantiated for this interface, so their rows call through
// IAnimIsosurfaceCP itself and not through a base type.
constexpr auto kTable = qv::join_entries(qv::posttlb::AnimKeyLevel<I>(), qv::posttlb::AnimPlotKeyLevel<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IAnimIsosurfaceCP, IID_IAnimIsosurfaceCP, kTable)
