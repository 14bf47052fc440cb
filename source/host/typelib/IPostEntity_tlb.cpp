// IPostEntity: the common base of the host-geometry wrappers.
#include "host/typelib/post_tlb.h"
#include "postapi/IPostEntity.h"

namespace {

using I = IPostEntity;

constexpr std::array<qv::TypeInfoEntry, 1> kPostEntity{{
    {u"GetEntity", 7, qv::TypeMethod<I, &I::GetEntity>::invoke},
}};

}  // namespace

QV_POST_TLB_INTERFACE(IPostEntity, IID_IPostEntity, kPostEntity)
