// IQVPostSurfacePlot: levels A to D, then the surface option.
#include "host/typelib/geom_plot_levels.h"
#include "postapi/IQVPostSurfacePlot.h"

namespace {

using I = IQVPostSurfacePlot;

// Adds the surface option's Get and Put, slots 61 and 62, to the same shared levels that the cut
// plot joins, and describes the surface plot with the combined table.
constexpr std::array<qv::TypeInfoEntry, 2> kOwn{{
    {u"GetSurfaceOption", 61, qv::TypeMethod<I, &I::GetSurfaceOption>::invoke},
    {u"PutSurfaceOption", 62, qv::TypeMethod<I, &I::PutSurfaceOption>::invoke},
}};

// No array size is written here, because auto takes the type of the joined result.
constexpr auto kPostSurfacePlot =
    qv::join_entries(qv::posttlb::LevelA<I>(), qv::posttlb::LevelB<I>(), qv::posttlb::LevelC<I>(),
                     qv::posttlb::PlotModeMethods<I>(), qv::posttlb::LevelDColours<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostSurfacePlot, IID_IQVPostSurfacePlot, kPostSurfacePlot)
