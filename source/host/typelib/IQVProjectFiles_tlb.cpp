// IQVProjectFiles: the post document's file-name set.
#include "host/typelib/post_tlb.h"
#include "post/document/ProjectFiles.h"

namespace {

using I = IQVProjectFiles;

// Each row carries its DISPID as a literal, so its position in the table means nothing: the
// numbers go from 15 to 17, and GetName, the tenth row, answers to 17. The array size, 10, has to
// change with the rows.
constexpr std::array<qv::TypeInfoEntry, 10> kProjectFiles{{
    {u"GetProjectFolder", 7, qv::TypeMethod<I, &I::GetProjectFolder>::invoke},
    {u"GetResultsFile", 8, qv::TypeMethod<I, &I::GetResultsFile>::invoke},
    {u"GetModelPath", 9, qv::TypeMethod<I, &I::GetModelPath>::invoke},
    {u"GetProjectFile", 10, qv::TypeMethod<I, &I::GetProjectFile>::invoke},
    {u"GetProjectText", 11, qv::TypeMethod<I, &I::GetProjectText>::invoke},
    {u"GetHostVersion", 12, qv::TypeMethod<I, &I::GetHostVersion>::invoke},
    {u"SetHostValue", 13, qv::TypeMethod<I, &I::SetHostValue>::invoke},
    {u"GetModelFileName", 14, qv::TypeMethod<I, &I::GetModelFileName>::invoke},
    {u"GetFbdFile", 15, qv::TypeMethod<I, &I::GetFbdFile>::invoke},
    {u"GetName", 17, qv::TypeMethod<I, &I::GetName>::invoke},
}};

}  // namespace

// The listing receives the table as a span, which does not own the rows, so the table stays at
// namespace scope.
QV_POST_TLB_INTERFACE(IQVProjectFiles, IID_IQVProjectFiles, kProjectFiles)
