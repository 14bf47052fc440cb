// IQVPostFeature: the features' primary interface.
#include "host/typelib/post_tlb.h"
#include "postapi/IQVPostFeature.h"

namespace {

constexpr std::array<qv::TypeInfoEntry, 1> kFeature{{
    {u"GetReferences", 7, qv::TypeMethod<IQVPostFeature, &IQVPostFeature::GetReferences>::invoke},
}};

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostFeature, IID_IQVPostFeature, kFeature)
