// IQVExportOptions: the export settings of a plot or the view.
#include "host/typelib/post_tlb.h"
#include "postapi/IQVExportOptions.h"

namespace {

using I = IQVExportOptions;

// Describes the export settings for calls by name or number, one row per method, with the invoker
// bound to the member at compile time. Most rows are Get and Set pairs on neighbouring slots, such
// as GetWidth 11 and SetWidth 12, but GetCaption, Clone, CopyFrom and AdjustViewForKind stand
// alone. The numbers run from 7 to 29 and then jump to 31, so a slot cannot be worked out from a
// row's position: the last row has index 23, and 23 + 7 gives 30, not 31.
constexpr std::array<qv::TypeInfoEntry, 24> kExportOptions{{
    {u"GetExportType", 7, qv::TypeMethod<I, &I::GetExportType>::invoke},
    {u"SetExportType", 8, qv::TypeMethod<I, &I::SetExportType>::invoke},
    {u"GetSizePreset", 9, qv::TypeMethod<I, &I::GetSizePreset>::invoke},
    {u"SetSizePreset", 10, qv::TypeMethod<I, &I::SetSizePreset>::invoke},
    {u"GetWidth", 11, qv::TypeMethod<I, &I::GetWidth>::invoke},
    {u"SetWidth", 12, qv::TypeMethod<I, &I::SetWidth>::invoke},
    {u"GetHeight", 13, qv::TypeMethod<I, &I::GetHeight>::invoke},
    {u"SetHeight", 14, qv::TypeMethod<I, &I::SetHeight>::invoke},
    {u"GetColorDepth", 15, qv::TypeMethod<I, &I::GetColorDepth>::invoke},
    {u"SetColorDepth", 16, qv::TypeMethod<I, &I::SetColorDepth>::invoke},
    {u"GetViewKind", 17, qv::TypeMethod<I, &I::GetViewKind>::invoke},
    {u"SetViewKind", 18, qv::TypeMethod<I, &I::SetViewKind>::invoke},
    {u"GetJpegQuality", 19, qv::TypeMethod<I, &I::GetJpegQuality>::invoke},
    {u"SetJpegQuality", 20, qv::TypeMethod<I, &I::SetJpegQuality>::invoke},
    {u"GetView", 21, qv::TypeMethod<I, &I::GetView>::invoke},
    {u"SetView", 22, qv::TypeMethod<I, &I::SetView>::invoke},
    {u"GetIncludeGeometry", 23, qv::TypeMethod<I, &I::GetIncludeGeometry>::invoke},
    {u"SetIncludeGeometry", 24, qv::TypeMethod<I, &I::SetIncludeGeometry>::invoke},
    {u"GetCaption", 25, qv::TypeMethod<I, &I::GetCaption>::invoke},
    {u"Clone", 26, qv::TypeMethod<I, &I::Clone>::invoke},
    {u"CopyFrom", 27, qv::TypeMethod<I, &I::CopyFrom>::invoke},
    {u"GetFileName", 28, qv::TypeMethod<I, &I::GetFileName>::invoke},
    {u"SetFileName", 29, qv::TypeMethod<I, &I::SetFileName>::invoke},
    {u"AdjustViewForKind", 31, qv::TypeMethod<I, &I::AdjustViewForKind>::invoke},
}};

}  // namespace

// Takes the unqualified table name, which resolves here because an unnamed namespace's members are
// visible in the rest of the same source file.
QV_POST_TLB_INTERFACE(IQVExportOptions, IID_IQVExportOptions, kExportOptions)
