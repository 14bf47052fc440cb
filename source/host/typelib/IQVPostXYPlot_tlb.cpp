// IQVPostXYPlot: levels A and B, then the XY plot's settings and names.
// RemoveUnavailableParameters takes an interface pointer, which the table's
// argument kinds do not carry: it has no entry.
#include "host/typelib/plot_levels.h"
#include "postapi/IQVPostXYPlot.h"

namespace {

using I = IQVPostXYPlot;

constexpr std::array<qv::TypeInfoEntry, 15> kOwn{{
    {u"GetXYMode", 38, qv::TypeMethod<I, &I::GetXYMode>::invoke},
    {u"PutXYMode", 39, qv::TypeMethod<I, &I::PutXYMode>::invoke},
    {u"GetXYFractionA", 40, qv::TypeMethod<I, &I::GetXYFractionA>::invoke},
    {u"PutXYFractionA", 41, qv::TypeMethod<I, &I::PutXYFractionA>::invoke},
    {u"GetXYFractionB", 42, qv::TypeMethod<I, &I::GetXYFractionB>::invoke},
    {u"PutXYFractionB", 43, qv::TypeMethod<I, &I::PutXYFractionB>::invoke},
    {u"HasParameter", 44, qv::TypeMethod<I, &I::HasParameter>::invoke},
    {u"AddParameter", 45, qv::TypeMethod<I, &I::AddParameter>::invoke},
    {u"RemoveParameter", 46, qv::TypeMethod<I, &I::RemoveParameter>::invoke},
    {u"RemoveAllParameters", 47, qv::TypeMethod<I, &I::RemoveAllParameters>::invoke},
    {u"GetParameterCount", 48, qv::TypeMethod<I, &I::GetParameterCount>::invoke},
    {u"GetXYFlag", 49, qv::TypeMethod<I, &I::GetXYFlag>::invoke},
    {u"PutXYFlag", 50, qv::TypeMethod<I, &I::PutXYFlag>::invoke},
    {u"GetXYCount", 51, qv::TypeMethod<I, &I::GetXYCount>::invoke},
    {u"PutXYCount", 52, qv::TypeMethod<I, &I::PutXYCount>::invoke},
}};

constexpr auto kPostXYPlot = qv::join_entries(qv::posttlb::LevelA<I>(), qv::posttlb::LevelB<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostXYPlot, IID_IQVPostXYPlot, kPostXYPlot)
