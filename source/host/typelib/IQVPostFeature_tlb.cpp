// IQVPostFeature: the features' primary interface. Its one method answers
// to both of its names (the plot's automation name GetReferenceIds).
#include "host/typelib/post_tlb.h"
#include "postapi/IQVPostFeature.h"

namespace {

constexpr std::array<qv::TypeInfoEntry, 2> kFeature{{
    {u"GetReferences", 7, qv::TypeMethod<IQVPostFeature, &IQVPostFeature::GetReferences>::invoke},
    {u"GetReferenceIds", 7, qv::TypeMethod<IQVPostFeature, &IQVPostFeature::GetReferences>::invoke},
}};

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostFeature, IID_IQVPostFeature, kFeature)
