// IQVPostCutPlot: levels A to D, then the plane settings and cut options.
#include "host/typelib/geom_plot_levels.h"
#include "postapi/IQVPostCutPlot.h"

namespace {

using I = IQVPostCutPlot;

// Holds the cut plot's own rows, slots 61 to 70, and joins them behind the shared level rows to
// describe the whole interface in one table. GetCutOption and GetCutOption2 are separate methods
// with separate slots, 63 and 65, each followed by its Put.
constexpr std::array<qv::TypeInfoEntry, 10> kOwn{{
    {u"GetDisplayOption", 61, qv::TypeMethod<I, &I::GetDisplayOption>::invoke},
    {u"PutDisplayOption", 62, qv::TypeMethod<I, &I::PutDisplayOption>::invoke},
    {u"GetCutOption", 63, qv::TypeMethod<I, &I::GetCutOption>::invoke},
    {u"PutCutOption", 64, qv::TypeMethod<I, &I::PutCutOption>::invoke},
    {u"GetCutOption2", 65, qv::TypeMethod<I, &I::GetCutOption2>::invoke},
    {u"PutCutOption2", 66, qv::TypeMethod<I, &I::PutCutOption2>::invoke},
    {u"BackupReference", 67, qv::TypeMethod<I, &I::BackupReference>::invoke},
    {u"RestoreReference", 68, qv::TypeMethod<I, &I::RestoreReference>::invoke},
    {u"SetRange", 69, qv::TypeMethod<I, &I::SetRange>::invoke},
    {u"ReapplyPlotMode", 70, qv::TypeMethod<I, &I::ReapplyPlotMode>::invoke},
}};

// LevelDColours is the part that the 3D profile plot does not join; the own rows begin at 61 here
// and at 51 there.
constexpr auto kPostCutPlot =
    qv::join_entries(qv::posttlb::LevelA<I>(), qv::posttlb::LevelB<I>(), qv::posttlb::LevelC<I>(),
                     qv::posttlb::PlotModeMethods<I>(), qv::posttlb::LevelDColours<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostCutPlot, IID_IQVPostCutPlot, kPostCutPlot)
