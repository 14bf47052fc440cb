// IQVPostPlanePlot: the plane interface of the plane plots.
#include "host/typelib/post_tlb.h"
#include "postapi/IQVPostPlanePlot.h"

namespace {

using I = IQVPostPlanePlot;

// Describes the plane interface by itself, with no shared plot levels, so its numbers start at 7
// and run to 20 without a gap. The rows cover the reference list, the line mode and spacing, the
// screen line and the rebuild request. These numbers hold for this interface only: slot 7 is
// RemoveReferenceByName here and RemovePointItem in the point interface.
constexpr std::array<qv::TypeInfoEntry, 14> kPlanePlot{{
    {u"RemoveReferenceByName", 7, qv::TypeMethod<I, &I::RemoveReferenceByName>::invoke},
    {u"GetReferenceNames", 8, qv::TypeMethod<I, &I::GetReferenceNames>::invoke},
    {u"GetFirstReferenceType", 9, qv::TypeMethod<I, &I::GetFirstReferenceType>::invoke},
    {u"GetFirstReference", 10, qv::TypeMethod<I, &I::GetFirstReference>::invoke},
    {u"GetReferenceCount", 11, qv::TypeMethod<I, &I::GetReferenceCount>::invoke},
    {u"ClearReferences", 12, qv::TypeMethod<I, &I::ClearReferences>::invoke},
    {u"GetLineMode", 13, qv::TypeMethod<I, &I::GetLineMode>::invoke},
    {u"PutLineMode", 14, qv::TypeMethod<I, &I::PutLineMode>::invoke},
    {u"GetSpacing", 15, qv::TypeMethod<I, &I::GetSpacing>::invoke},
    {u"PutSpacing", 16, qv::TypeMethod<I, &I::PutSpacing>::invoke},
    {u"CreatePlaneFromScreen", 17, qv::TypeMethod<I, &I::CreatePlaneFromScreen>::invoke},
    {u"GetScreenLine", 18, qv::TypeMethod<I, &I::GetScreenLine>::invoke},
    {u"PutScreenLine", 19, qv::TypeMethod<I, &I::PutScreenLine>::invoke},
    {u"SetNeedRebuild", 20, qv::TypeMethod<I, &I::SetNeedRebuild>::invoke},
}};

}  // namespace

QV_POST_TLB_INTERFACE(IQVPostPlanePlot, IID_IQVPostPlanePlot, kPlanePlot)
