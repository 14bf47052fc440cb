// IQVPostWallTref: levels A and B, then IsDefault and GetParameter.
#include "host/typelib/plot_levels.h"
#include "postapi/IQVPostWallTref.h"

namespace {

using I = IQVPostWallTref;

// Adds two read calls, slots 38 and 39, behind the shared rows of levels A and B and describes the
// interface with the joined table.
constexpr std::array<qv::TypeInfoEntry, 2> kOwn{{
    {u"IsDefault", 38, qv::TypeMethod<I, &I::IsDefault>::invoke},
    {u"GetParameter", 39, qv::TypeMethod<I, &I::GetParameter>::invoke},
}};

constexpr auto kPostWallTref =
    qv::join_entries(qv::posttlb::LevelA<I>(), qv::posttlb::LevelB<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostWallTref, IID_IQVPostWallTref, kPostWallTref)
