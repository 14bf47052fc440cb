// IQVPostFlowTrajPlot: levels A and B, then the trajectory settings. The
// reserved slots are not served and have no entry.
#include "host/typelib/plot_levels.h"
#include "postapi/IQVPostFlowTrajPlot.h"

namespace {

using I = IQVPostFlowTrajPlot;

// Gives the trajectory plot's own methods their names, slots and invokers, then puts them behind
// the rows of levels A and B to form the full table. The numbers start at 38 and end at 68, a span
// of 31 slots of which 21 have a row. The slots left out are 47, 51, 53 to 55, 59 to 62 and 65. A
// row must keep its explicit number: closing up the gap at 47 would move PutAbscissa from 48 onto
// a slot that is not its own.
constexpr std::array<qv::TypeInfoEntry, 21> kOwn{{
    {u"GetTrajFlag", 38, qv::TypeMethod<I, &I::GetTrajFlag>::invoke},
    {u"PutTrajFlag", 39, qv::TypeMethod<I, &I::PutTrajFlag>::invoke},
    {u"GetTrajText", 40, qv::TypeMethod<I, &I::GetTrajText>::invoke},
    {u"PutTrajText", 41, qv::TypeMethod<I, &I::PutTrajText>::invoke},
    {u"GetTrajMode", 42, qv::TypeMethod<I, &I::GetTrajMode>::invoke},
    {u"PutTrajMode", 43, qv::TypeMethod<I, &I::PutTrajMode>::invoke},
    {u"AddParameter", 44, qv::TypeMethod<I, &I::AddParameter>::invoke},
    {u"HasParameter", 45, qv::TypeMethod<I, &I::HasParameter>::invoke},
    {u"RemoveParameter", 46, qv::TypeMethod<I, &I::RemoveParameter>::invoke},
    {u"PutAbscissa", 48, qv::TypeMethod<I, &I::PutAbscissa>::invoke},
    {u"GetScale", 49, qv::TypeMethod<I, &I::GetScale>::invoke},
    {u"PutScale", 50, qv::TypeMethod<I, &I::PutScale>::invoke},
    {u"PutColour", 52, qv::TypeMethod<I, &I::PutColour>::invoke},
    {u"PutDrawStyle", 56, qv::TypeMethod<I, &I::PutDrawStyle>::invoke},
    {u"GetLineWidth", 57, qv::TypeMethod<I, &I::GetLineWidth>::invoke},
    {u"PutLineWidth", 58, qv::TypeMethod<I, &I::PutLineWidth>::invoke},
    {u"GetTrajCount", 63, qv::TypeMethod<I, &I::GetTrajCount>::invoke},
    {u"PutTrajCount", 64, qv::TypeMethod<I, &I::PutTrajCount>::invoke},
    {u"BeginEditReference", 66, qv::TypeMethod<I, &I::BeginEditReference>::invoke},
    {u"CommitEditReference", 67, qv::TypeMethod<I, &I::CommitEditReference>::invoke},
    {u"ShowPalSheet", 68, qv::TypeMethod<I, &I::ShowPalSheet>::invoke},
}};

// The result is constexpr, so the join is done at compile time and the table needs no set-up at
// run time.
constexpr auto kPostFlowTrajPlot =
    qv::join_entries(qv::posttlb::LevelA<I>(), qv::posttlb::LevelB<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostFlowTrajPlot, IID_IQVPostFlowTrajPlot, kPostFlowTrajPlot)
