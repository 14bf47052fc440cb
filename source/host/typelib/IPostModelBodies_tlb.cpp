// IPostModelBodies and IPostModelBody: the host model's top-level
// components for automation clients.
#include "host/typelib/post_tlb.h"
#include "postapi/IPostModelBodies.h"

namespace {

// GetBodies (9) and GetChildren (10) fill a caller's array of the
// collection's length, which a dispatch call cannot hand over: they are
// reached through the interfaces only.
using B = IPostModelBodies;
using E = IPostModelBody;

constexpr std::array<qv::TypeInfoEntry, 8> kPostModelBodies{{
    {u"GetTitle", 7, qv::TypeMethod<B, &B::GetTitle>::invoke},
    {u"GetCount", 8, qv::TypeMethod<B, &B::GetCount>::invoke},
    {u"PutFirstSetting", 10, qv::TypeMethod<B, &B::PutFirstSetting>::invoke},
    {u"GetFirstSetting", 11, qv::TypeMethod<B, &B::GetFirstSetting>::invoke},
    {u"PutSettingPair", 12, qv::TypeMethod<B, &B::PutSettingPair>::invoke},
    {u"PutSecondSetting", 13, qv::TypeMethod<B, &B::PutSecondSetting>::invoke},
    {u"GetSecondSetting", 14, qv::TypeMethod<B, &B::GetSecondSetting>::invoke},
    {u"PutSettingPairAlias", 15, qv::TypeMethod<B, &B::PutSettingPairAlias>::invoke},
}};

constexpr std::array<qv::TypeInfoEntry, 3> kPostModelBody{{
    {u"GetName", 7, qv::TypeMethod<E, &E::GetName>::invoke},
    {u"GetSelectionName", 8, qv::TypeMethod<E, &E::GetSelectionName>::invoke},
    {u"GetChildCount", 9, qv::TypeMethod<E, &E::GetChildCount>::invoke},
}};

}  // namespace

QV_POST_TLB_INTERFACE(IPostModelBodies, IID_IPostModelBodies, kPostModelBodies)
QV_POST_TLB_INTERFACE(IPostModelBody, IID_IPostModelBody, kPostModelBody)
