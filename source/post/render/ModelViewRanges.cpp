// The model view's parameter flags, ranges and the plot modes a medium
// allows.
#include "common/results/fieldviewer_objects.h"
#include "common/runtime/qvutil_reg.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ModelView.h"

namespace {

// Answers what the view's chosen parameters allow: their flags, the ends of their value ranges and
// the plot modes open to a medium. Flags are read from the document's results parameters through
// GetParamFlag, where a failure reads as a clear flag. A range end comes from the user's value in
// the settings when there is one, else from the results. The modes combine the project's region
// flags, the parameter flags, a stored user setting and the limited-results state. The RangeKind
// values select both the parameter and its minimum or maximum map, so the two switches below must
// agree.
enum RangeKind { kContoursRange, kIsolinesRange, kVectorsRange, kProfile3DRange };

// Returns a reference into the settings, which must outlive its use. The default branch serves
// kProfile3DRange.
const std::wstring& RangeParam(const CQVPostViewSettings& s, int which) {
  switch (which) {
    case kContoursRange: return s.contoursParam;
    case kIsolinesRange: return s.isolinesParam;
    case kVectorsRange: return s.vectorsParam;
    default: return s.profile3DParam;
  }
}

// The maps are looked up by parameter, so a limit set for one parameter does not carry over when
// another is chosen.
const CMapStringToValue& RangeMap(const CQVPostViewSettings& s, int which, bool maximum) {
  switch (which) {
    case kContoursRange: return maximum ? s.contoursMax : s.contoursMin;
    case kIsolinesRange: return maximum ? s.isolinesMax : s.isolinesMin;
    case kVectorsRange: return maximum ? s.vectorsMax : s.vectorsMin;
    default: return maximum ? s.profile3DMax : s.profile3DMin;
  }
}

// Takes the getter as a member pointer so that one helper covers the region flags. A missing
// document or project, or a failed call, reads as off.
bool ProjectFlag(CDoc* doc, HRESULT (IQVProject::*query)(int16_t*)) {
  IQVProject* project = doc != nullptr ? doc->GetProjectInterface() : nullptr;
  int16_t on = 0;
  return project != nullptr && SUCCEEDED((project->*query)(&on)) && on != 0;
}

}  // namespace

// --- flags ---

int CModelView::GetParamFlag(const std::wstring& name, int index) {
  // Callers cannot tell a clear flag from an index outside 0 to 31, a missing document or a failed
  // query; each gives 0.
  if (index < 0 || index > 31 || m_doc == nullptr) return 0;
  IVisualizationParameters* set = m_doc->GetResultsParameters();
  if (set == nullptr) return 0;
  const qv::Bstr text(name);
  VARIANT_BOOL value = VARIANT_FALSE;
  if (FAILED(set->GetFlagByGUID(text.get(), index, &value))) return 0;
  return value != VARIANT_FALSE ? 1 : 0;
}

// These shortcuts read the settings at each call, so a changed parameter takes effect at once.
int CModelView::GetContoursParamAttr1() { return GetParamFlag(Settings().contoursParam, 1); }
int CModelView::GetContoursParamAttr2() { return GetParamFlag(Settings().contoursParam, 2); }
int CModelView::GetContoursParamAttr3() { return GetParamFlag(Settings().contoursParam, 3); }
int CModelView::GetContoursParamAttr22() { return GetParamFlag(Settings().contoursParam, 22); }
int CModelView::GetContoursParamAttr23() { return GetParamFlag(Settings().contoursParam, 23); }
int CModelView::GetIsolinesParamAttr1() { return GetParamFlag(Settings().isolinesParam, 1); }
int CModelView::GetIsolinesParamAttr2() { return GetParamFlag(Settings().isolinesParam, 2); }
int CModelView::GetIsolinesParamAttr3() { return GetParamFlag(Settings().isolinesParam, 3); }
int CModelView::GetIsolinesParamAttr22() { return GetParamFlag(Settings().isolinesParam, 22); }
int CModelView::GetIsolinesParamAttr23() { return GetParamFlag(Settings().isolinesParam, 23); }
int CModelView::GetVectorsParamAttr1() { return GetParamFlag(Settings().vectorsParam, 1); }
int CModelView::GetVectorsParamAttr2() { return GetParamFlag(Settings().vectorsParam, 2); }

// --- ranges ---

int32_t CModelView::GetParamRange(const std::wstring& name, double* minimum, double* maximum,
                                  const CQVPostViewSettings* settings) {
  *minimum = 0.0;
  *maximum = 0.0;
  // Both outputs are already zero here, so without a parameter set the caller gets the range 0 to
  // 0 and status 1.
  IVisualizationParameters* set = m_doc != nullptr ? m_doc->GetResultsParameters() : nullptr;
  if (set == nullptr) return 1;
  // Begin/EndPlotEvaluation only read the settings' reference.
  auto* plot = const_cast<CQVPostViewSettings*>(settings != nullptr ? settings : m_settings);
  // A nonzero m_resultsHeld skips the Begin/End pair around the query. The choice is kept in a
  // local so that End is called exactly when Begin was.
  const bool takeLock = m_resultsHeld == 0;
  if (takeLock) m_doc->BeginPlotEvaluation(plot);
  const qv::Bstr text(name);
  const HRESULT status = set->GetMinMaxByGUID(text.get(), minimum, maximum);
  // Ends the evaluation before the status is looked at, so a failed query does not leave it open.
  if (takeLock) m_doc->EndPlotEvaluation(plot);
  // Only S_OK becomes 0. S_FALSE becomes 1, and other codes are passed on as they are.
  return status == S_OK ? 0 : static_cast<int32_t>(status == S_FALSE ? 1 : status);
}

// Each end is resolved on its own: with a user maximum of 100, no user minimum and results from 20
// to 80, the range is 20 to 100. Null settings mean the view's own.
double CModelView::RangeEnd(const CQVPostViewSettings* settings, int which, bool maximum) {
  const CQVPostViewSettings& s = settings != nullptr ? *settings : Settings();
  const std::wstring& param = RangeParam(s, which);
  if (const double* user = RangeMap(s, which, maximum).Lookup(param)) return *user;
  double low = 0.0, high = 0.0;
  // The status is dropped, so without results parameters both ends are 0. Passing &s evaluates
  // under the same settings that named the parameter.
  GetParamRange(param, &low, &high, &s);
  return maximum ? high : low;
}

double CModelView::GetContoursMin(const CQVPostViewSettings* s) { return RangeEnd(s, kContoursRange, false); }
double CModelView::GetContoursMax(const CQVPostViewSettings* s) { return RangeEnd(s, kContoursRange, true); }
double CModelView::GetIsolinesMin(const CQVPostViewSettings* s) { return RangeEnd(s, kIsolinesRange, false); }
double CModelView::GetIsolinesMax(const CQVPostViewSettings* s) { return RangeEnd(s, kIsolinesRange, true); }
double CModelView::GetVectorsMin(const CQVPostViewSettings* s) { return RangeEnd(s, kVectorsRange, false); }
double CModelView::GetVectorsMax(const CQVPostViewSettings* s) { return RangeEnd(s, kVectorsRange, true); }
double CModelView::GetProfile3DMin(const CQVPostViewSettings* s) { return RangeEnd(s, kProfile3DRange, false); }
double CModelView::GetProfile3DMax(const CQVPostViewSettings* s) { return RangeEnd(s, kProfile3DRange, true); }

// --- plot modes of a medium ---

std::wstring CModelView::ModeParam(int mode) const {
  // Isolines and vectors take the contours parameter while their flag is on, so their own
  // parameter has no effect then.
  const CQVPostViewSettings& s = Settings();
  switch (mode) {
    case 0: return s.contoursParam;
    case 1: return s.isolinesFlag != 0 ? s.contoursParam : s.isolinesParam;
    default: return s.vectorsFlag != 0 ? s.contoursParam : s.vectorsParam;
  }
}

// Fills all four slots and returns how many are nonzero. A closed medium returns 0 with every slot
// clear, the advanced mesh included.
int CModelView::GetAvailableModes(int medium, int32_t modes[4]) {
  for (int i = 0; i < 4; ++i) modes[i] = 0;
  const bool fluid = ProjectFlag(m_doc, &IQVProject::GetFluidRegionFlag);
  bool open = false;
  // Porous needs the fluid flag as well as its own, and an unknown medium stays closed.
  if (medium == kMediumFluid) open = fluid;
  else if (medium == kMediumSolid) open = ProjectFlag(m_doc, &IQVProject::GetSolidRegionFlag);
  else if (medium == kMediumPorous) open = fluid && ProjectFlag(m_doc, &IQVProject::GetPorousRegionFlag);
  if (!open) return 0;
  const int flag = medium == kMediumSolid ? 1 : 2;
  const CQVPostViewSettings& s = Settings();
  modes[0] = GetParamFlag(s.contoursParam, flag);
  modes[1] = GetParamFlag(ModeParam(1), flag);
  // Needs modes[0] computed first. The vectors' own parameter must have the flag, and when
  // coloured by contours that parameter must too: with the vectors' flag set and the contours'
  // clear, vectorsFlag 0 gives 1 and vectorsFlag 1 gives 0.
  modes[2] = GetParamFlag(s.vectorsParam, flag) != 0 && (s.vectorsFlag == 0 || modes[0] != 0) ? 1 : 0;
  int32_t advanced = 0;
  // When the setting cannot be read, 0 is written back, so this query can also create the entry.
  if (!GetUserSetting(L"AdvancedMeshSettings", L"", &advanced, QV_SETTING_DWORD)) {
    advanced = 0;
    SetUserSetting(L"AdvancedMeshSettings", L"", &advanced, QV_SETTING_DWORD);
  }
  // Keeps the stored number rather than 0 or 1, so test this slot against zero.
  modes[3] = advanced;
  // Limited results close the three parameter modes but leave the advanced mesh, so the count is
  // then at most 1.
  if (LimitedResults()) modes[0] = modes[1] = modes[2] = 0;
  int count = 0;
  for (int i = 0; i < 4; ++i) count += modes[i] != 0 ? 1 : 0;
  return count;
}

// The count is not needed, as the slots are filled on every path.
int CModelView::GetAllowedPlotModes(int regionCode) {
  int32_t modes[4];
  GetAvailableModes(regionCode, modes);
  return (modes[0] != 0 ? kPlotModeContours : 0) | (modes[1] != 0 ? kPlotModeIsolines : 0) |
         (modes[2] != 0 ? kPlotModeVectors : 0) | (modes[3] != 0 ? kPlotModeAdvancedMesh : 0);
}
