// IPostBody: a host body wrapper.
#include "host/typelib/post_tlb.h"
#include "postapi/IPostBody.h"

namespace {

using I = IPostBody;

// GetEntity is listed here at 7, the same place it has in IPostEntity's table, because no shared
// level supplies it. The interface's own methods follow from 8.
constexpr std::array<qv::TypeInfoEntry, 5> kPostBody{{
    {u"GetEntity", 7, qv::TypeMethod<I, &I::GetEntity>::invoke},
    {u"Clone", 8, qv::TypeMethod<I, &I::Clone>::invoke},
    {u"GetBodyLong", 9, qv::TypeMethod<I, &I::GetBodyLong>::invoke},
    {u"GetFaces", 10, qv::TypeMethod<I, &I::GetFaces>::invoke},
    {u"SetId", 11, qv::TypeMethod<I, &I::SetId>::invoke},
}};

}  // namespace

QV_POST_TLB_INTERFACE(IPostBody, IID_IPostBody, kPostBody)
