// IQVRefItemEx: the plane interface of a reference with a working plane.
// IntersectSegment (12) passes points as arrays of doubles, which no
// automation argument form carries: it is reached by its slot only.
#include "host/typelib/post_tlb.h"
#include "postapi/IQVRefItemEx.h"

namespace {

using I = IQVRefItemEx;

constexpr std::array<qv::TypeInfoEntry, 7> kRefItemEx{{
    {u"GetDisplayName", 7, qv::TypeMethod<I, &I::GetDisplayName>::invoke},
    {u"GetRefType", 8, qv::TypeMethod<I, &I::GetRefType>::invoke},
    {u"GetOffset", 9, qv::TypeMethod<I, &I::GetOffset>::invoke},
    {u"PutOffset", 10, qv::TypeMethod<I, &I::PutOffset>::invoke},
    {u"GetOffsetRange", 11, qv::TypeMethod<I, &I::GetOffsetRange>::invoke},
    {u"GetScale", 13, qv::TypeMethod<I, &I::GetScale>::invoke},
    {u"PutScale", 14, qv::TypeMethod<I, &I::PutScale>::invoke},
}};

}  // namespace

QV_POST_TLB_INTERFACE(IQVRefItemEx, IID_IQVRefItemEx, kRefItemEx)
