// IQVPost3DProfilePlot: levels A to C, then the profile's own methods and
// the plane settings.
#include "host/typelib/geom_plot_levels.h"
#include "postapi/IQVPost3DProfilePlot.h"

namespace {

using I = IQVPost3DProfilePlot;

// Holds the rows that the 3D profile plot adds to the shared plot levels, slots 51 to 58, which
// are then joined with the level rows into one table. Slots belong to one interface:
// GetDisplayOption is 54 here but 61 in the cut plot, so these rows cannot be shared between the
// two.
constexpr std::array<qv::TypeInfoEntry, 8> kOwn{{
    {u"GetProfileColour", 51, qv::TypeMethod<I, &I::GetProfileColour>::invoke},
    {u"PutProfileColour", 52, qv::TypeMethod<I, &I::PutProfileColour>::invoke},
    {u"GetViewDisplaySwitch", 53, qv::TypeMethod<I, &I::GetViewDisplaySwitch>::invoke},
    {u"GetDisplayOption", 54, qv::TypeMethod<I, &I::GetDisplayOption>::invoke},
    {u"PutDisplayOption", 55, qv::TypeMethod<I, &I::PutDisplayOption>::invoke},
    {u"BackupReference", 56, qv::TypeMethod<I, &I::BackupReference>::invoke},
    {u"RestoreReference", 57, qv::TypeMethod<I, &I::RestoreReference>::invoke},
    {u"SetRange", 58, qv::TypeMethod<I, &I::SetRange>::invoke},
}};

constexpr auto kPost3DProfilePlot =
    qv::join_entries(qv::posttlb::LevelA<I>(), qv::posttlb::LevelB<I>(), qv::posttlb::LevelC<I>(),
                     qv::posttlb::PlotModeMethods<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IQVPost3DProfilePlot, IID_IQVPost3DProfilePlot, kPost3DProfilePlot)
