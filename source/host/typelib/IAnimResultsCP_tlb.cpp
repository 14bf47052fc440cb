// IAnimResultsCP: a key of the results file to load.
#include "host/typelib/anim_key_levels.h"

namespace {

using I = IAnimResultsCP;

constexpr std::array<qv::TypeInfoEntry, 2> kOwn{{
    {u"PutResultsFile", 14, qv::TypeMethod<I, &I::PutResultsFile>::invoke},
    {u"GetResultsFile", 15, qv::TypeMethod<I, &I::GetResultsFile>::invoke},
}};
constexpr auto kTable = qv::join_entries(qv::posttlb::AnimKeyLevel<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IAnimResultsCP, IID_IAnimResultsCP, kTable)
