// IQVPostViewSettings: level A, then the display settings (29 to 90).
// PutIsosurfaceValues takes a collection pointer and has no dispatch form.
#include "host/typelib/plot_levels.h"
#include "postapi/IQVPostViewSettings.h"

namespace {

using I = IQVPostViewSettings;

// Gives each display setting a name, a slot and an invoker, and puts these rows behind those of
// level A. The settings come in blocks: contours 29 to 38, isolines 39 to 48, vectors 49 to 60,
// and the 3D profile 75 to 86. From 29 to 86 a Get has an odd slot and its Put the next even one,
// such as GetVectorsMin 51 and PutVectorsMin 52. Slot 74 is the only one in 29 to 90 without a
// row, so 62 slots give 61 rows; renumbering to close it would shift GetProfile3DParam and all the
// rows after it by one.
constexpr std::array<qv::TypeInfoEntry, 61> kOwn{{
    {u"GetContoursParam", 29, qv::TypeMethod<I, &I::GetContoursParam>::invoke},
    {u"PutContoursParam", 30, qv::TypeMethod<I, &I::PutContoursParam>::invoke},
    {u"GetContoursMin", 31, qv::TypeMethod<I, &I::GetContoursMin>::invoke},
    {u"PutContoursMin", 32, qv::TypeMethod<I, &I::PutContoursMin>::invoke},
    {u"GetContoursMax", 33, qv::TypeMethod<I, &I::GetContoursMax>::invoke},
    {u"PutContoursMax", 34, qv::TypeMethod<I, &I::PutContoursMax>::invoke},
    {u"GetContoursLevels", 35, qv::TypeMethod<I, &I::GetContoursLevels>::invoke},
    {u"PutContoursLevels", 36, qv::TypeMethod<I, &I::PutContoursLevels>::invoke},
    {u"GetContoursOption", 37, qv::TypeMethod<I, &I::GetContoursOption>::invoke},
    {u"PutContoursOption", 38, qv::TypeMethod<I, &I::PutContoursOption>::invoke},
    {u"GetIsolinesParam", 39, qv::TypeMethod<I, &I::GetIsolinesParam>::invoke},
    {u"PutIsolinesParam", 40, qv::TypeMethod<I, &I::PutIsolinesParam>::invoke},
    {u"GetIsolinesMin", 41, qv::TypeMethod<I, &I::GetIsolinesMin>::invoke},
    {u"PutIsolinesMin", 42, qv::TypeMethod<I, &I::PutIsolinesMin>::invoke},
    {u"GetIsolinesMax", 43, qv::TypeMethod<I, &I::GetIsolinesMax>::invoke},
    {u"PutIsolinesMax", 44, qv::TypeMethod<I, &I::PutIsolinesMax>::invoke},
    {u"GetIsolinesCount", 45, qv::TypeMethod<I, &I::GetIsolinesCount>::invoke},
    {u"PutIsolinesCount", 46, qv::TypeMethod<I, &I::PutIsolinesCount>::invoke},
    {u"GetIsolinesFlag", 47, qv::TypeMethod<I, &I::GetIsolinesFlag>::invoke},
    {u"PutIsolinesFlag", 48, qv::TypeMethod<I, &I::PutIsolinesFlag>::invoke},
    {u"GetVectorsParam", 49, qv::TypeMethod<I, &I::GetVectorsParam>::invoke},
    {u"PutVectorsParam", 50, qv::TypeMethod<I, &I::PutVectorsParam>::invoke},
    {u"GetVectorsMin", 51, qv::TypeMethod<I, &I::GetVectorsMin>::invoke},
    {u"PutVectorsMin", 52, qv::TypeMethod<I, &I::PutVectorsMin>::invoke},
    {u"GetVectorsMax", 53, qv::TypeMethod<I, &I::GetVectorsMax>::invoke},
    {u"PutVectorsMax", 54, qv::TypeMethod<I, &I::PutVectorsMax>::invoke},
    {u"GetVectorsOption", 55, qv::TypeMethod<I, &I::GetVectorsOption>::invoke},
    {u"PutVectorsOption", 56, qv::TypeMethod<I, &I::PutVectorsOption>::invoke},
    {u"GetVectorsFlag", 57, qv::TypeMethod<I, &I::GetVectorsFlag>::invoke},
    {u"PutVectorsFlag", 58, qv::TypeMethod<I, &I::PutVectorsFlag>::invoke},
    {u"GetVectorsSize", 59, qv::TypeMethod<I, &I::GetVectorsSize>::invoke},
    {u"PutVectorsSize", 60, qv::TypeMethod<I, &I::PutVectorsSize>::invoke},
    {u"GetFirstFlag", 61, qv::TypeMethod<I, &I::GetFirstFlag>::invoke},
    {u"PutFirstFlag", 62, qv::TypeMethod<I, &I::PutFirstFlag>::invoke},
    {u"GetIsosurfaceParam", 63, qv::TypeMethod<I, &I::GetIsosurfaceParam>::invoke},
    {u"PutIsosurfaceParam", 64, qv::TypeMethod<I, &I::PutIsosurfaceParam>::invoke},
    {u"GetIsosurfaceFlag", 65, qv::TypeMethod<I, &I::GetIsosurfaceFlag>::invoke},
    {u"PutIsosurfaceFlag", 66, qv::TypeMethod<I, &I::PutIsosurfaceFlag>::invoke},
    {u"GetIsosurfaceOption", 67, qv::TypeMethod<I, &I::GetIsosurfaceOption>::invoke},
    {u"PutIsosurfaceOption", 68, qv::TypeMethod<I, &I::PutIsosurfaceOption>::invoke},
    {u"GetClipBox", 69, qv::TypeMethod<I, &I::GetClipBox>::invoke},
    {u"PutClipBox", 70, qv::TypeMethod<I, &I::PutClipBox>::invoke},
    {u"GetClipValue", 71, qv::TypeMethod<I, &I::GetClipValue>::invoke},
    {u"PutClipValue", 72, qv::TypeMethod<I, &I::PutClipValue>::invoke},
    {u"GetIsosurfaceValues", 73, qv::TypeMethod<I, &I::GetIsosurfaceValues>::invoke},
    {u"GetProfile3DParam", 75, qv::TypeMethod<I, &I::GetProfile3DParam>::invoke},
    {u"PutProfile3DParam", 76, qv::TypeMethod<I, &I::PutProfile3DParam>::invoke},
    {u"GetProfile3DMin", 77, qv::TypeMethod<I, &I::GetProfile3DMin>::invoke},
    {u"PutProfile3DMin", 78, qv::TypeMethod<I, &I::PutProfile3DMin>::invoke},
    {u"GetProfile3DMax", 79, qv::TypeMethod<I, &I::GetProfile3DMax>::invoke},
    {u"PutProfile3DMax", 80, qv::TypeMethod<I, &I::PutProfile3DMax>::invoke},
    {u"GetProfile3DLevels", 81, qv::TypeMethod<I, &I::GetProfile3DLevels>::invoke},
    {u"PutProfile3DLevels", 82, qv::TypeMethod<I, &I::PutProfile3DLevels>::invoke},
    {u"GetProfile3DScale", 83, qv::TypeMethod<I, &I::GetProfile3DScale>::invoke},
    {u"PutProfile3DScale", 84, qv::TypeMethod<I, &I::PutProfile3DScale>::invoke},
    {u"GetProfile3DFlag", 85, qv::TypeMethod<I, &I::GetProfile3DFlag>::invoke},
    {u"PutProfile3DFlag", 86, qv::TypeMethod<I, &I::PutProfile3DFlag>::invoke},
    {u"GetParameterRange", 87, qv::TypeMethod<I, &I::GetParameterRange>::invoke},
    {u"RefreshParameterRanges", 88, qv::TypeMethod<I, &I::RefreshParameterRanges>::invoke},
    {u"ClearUserRanges", 89, qv::TypeMethod<I, &I::ClearUserRanges>::invoke},
    {u"GetViewOptions", 90, qv::TypeMethod<I, &I::GetViewOptions>::invoke},
}};

// Only level A is joined, so the own rows start at 29, where the tables that also join level B
// start theirs at 38. The row count of the own array is written by hand and must be kept in step
// with its rows: one row too many fails to compile, but one too few compiles and leaves a
// value-initialised last row without a name or an invoker. For example, raising 61 to 62 without
// adding a row would pass such an empty row into this join.
constexpr auto kPostViewSettings = qv::join_entries(qv::posttlb::LevelA<I>(), kOwn);

}  // namespace

// The joined table is passed here, not kOwn, which holds only the rows from 29 up and would leave
// out the level A methods. Many of these source files use the name kOwn; the unnamed namespace
// around it keeps those arrays from clashing at link time.
QV_POST_TLB_INTERFACE(IQVPostViewSettings, IID_IQVPostViewSettings, kPostViewSettings)
