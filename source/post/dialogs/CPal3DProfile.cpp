/*
 * Edits the 3D profile's height, colour source, parameter, level count and value range directly in
 * the sheet's view settings. Control events arrive through OnCommand, OnHScroll and
 * OnValueChanged, which store the new value and bring the dependent controls into line. The height
 * has two controls, and m_scrolling keeps the edit from moving the slider that is driving it. The
 * page-initialised flag holds back writes to the settings while the controls are first filled, so
 * it must be set before the parameter list is.
 */
#include "post/dialogs/CPal3DProfile.h"

#include "platform/ui/combo_box.h"
#include "post/dialogs/CPalSheet.h"
#include "post/dialogs/FitComboDropWidth.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/tasks/CValueEdit.h"

namespace {

using qv::ui::ControlKind;

constexpr int32_t kLengthCategory = 10;
// H is this part of the domain's diagonal.
constexpr double kUnitOfDiagonal = 0.05;

}  // namespace

CPal3DProfile::CPal3DProfile(CPalSheet* sheet) : CPalPage(MakeTemplate(), kPageIndex, kHelpContext) {
  m_sheet = sheet;
}

qv::ui::SDialogTemplate CPal3DProfile::MakeTemplate() {
  return MakePalTemplate(kTemplateId,
                         {{kHeightEdit, ControlKind::kEdit, {120, 8, 220, 30}, nullptr},
                          {kHeightSlider, ControlKind::kTrackbar, {230, 6, 400, 32}, nullptr},
                          {kFollowRadio, ControlKind::kRadio, {10, 40, 200, 56}, L"Colours of the contours"},
                          {kOwnRadio, ControlKind::kRadio, {10, 60, 200, 76}, L"Own colours"},
                          {14450, ControlKind::kStatic, {10, 90, 110, 106}, L"Parameter:"},
                          {kParamCombo, ControlKind::kComboBox, {120, 90, 300, 280}, nullptr},
                          {14451, ControlKind::kStatic, {10, 120, 110, 136}, L"Minimum:"},
                          {kRangeMinLabel, ControlKind::kStatic, {120, 120, 220, 136}, nullptr},
                          {kMinEdit, ControlKind::kEdit, {230, 118, 330, 140}, nullptr},
                          {kResetMin, ControlKind::kButton, {335, 118, 357, 140}, L"Reset"},
                          {14452, ControlKind::kStatic, {10, 150, 110, 166}, L"Maximum:"},
                          {kRangeMaxLabel, ControlKind::kStatic, {120, 150, 220, 166}, nullptr},
                          {kMaxEdit, ControlKind::kEdit, {230, 148, 330, 170}, nullptr},
                          {kResetMax, ControlKind::kButton, {335, 148, 357, 170}, L"Reset"},
                          {14456, ControlKind::kStatic, {10, 180, 110, 196}, L"Levels:"},
                          {kCountSlider, ControlKind::kTrackbar, {120, 178, 300, 204}, nullptr},
                          {kCountLabel, ControlKind::kStatic, {305, 180, 345, 196}, nullptr}},
                         {kHeightEdit, kMinEdit, kMaxEdit}, {kFollowRadio});
}

// A linear map: position 0 gives 0.2 units, 50 gives 1.0 and 100 gives 1.8.
double CPal3DProfile::HeightAt(int32_t position, double unit) { return (0.2 + 0.016 * position) * unit; }

// The inverse of HeightAt, 62.5 being 1 / 0.016: a height of one unit gives (1 - 0.2) * 62.5 = 50.
// The cast drops the fraction, so 1.01 units gives 50 as well. Heights beyond the slider's span
// give positions outside 0 to 100, for example -6 at 0.1 units.
int32_t CPal3DProfile::PositionOf(double height, double unit) {
  // Written as a negated test so that a NaN unit is caught along with zero, which would be divided
  // by below.
  if (!(unit > 0.0)) return 0;
  return static_cast<int32_t>((height / unit - 0.2) * 62.5);
}

bool CPal3DProfile::OnInitDialog() {
  AttachValueEdits();
  auto* count = ControlAs<qv::ui::CTrackbar>(kCountSlider);
  CValueEdit* height = Edit(kHeightEdit);
  CQVPostViewSettings* s = Settings();
  if (count == nullptr || height == nullptr || s == nullptr) return false;
  // The slider holds the stored level number, 2 to 254, while the label shows one more, 3 to 255.
  count->SetRange(2, 254);
  count->SetPos(s->profile3DLevels);
  SetLabelNumber(kCountLabel, s->profile3DLevels + 1);
  // A diagonal of 200 gives a unit of 10, and so edit limits of 1 and 1000. Without a document the
  // unit is 0 and PositionOf answers 0.
  m_heightUnit = Doc() != nullptr ? static_cast<double>(Doc()->m_boxDiagonal) * kUnitOfDiagonal : 0.0;
  height->SetMin(0.1 * m_heightUnit);
  height->SetMax(100.0 * m_heightUnit);
  height->SetUnits(Doc() != nullptr ? static_cast<IPostDoc*>(Doc()) : nullptr, kLengthCategory);
  // Its notification, before the page flag is set, only places the slider.
  height->SetValue(s->profile3DScale);
  OnHeightChanged(height->GetValue());
  // The second argument counts from the first radio button, so a nonzero flag picks the follow
  // button and zero the own one.
  CheckRadio(kFollowRadio, s->profile3DFlag != 0 ? 0 : 1);
  // Must come before FillParameterList, whose call to OnParameterChanged returns at once while the
  // page is not initialised and would leave the range unloaded.
  SetPageInitialised();
  FillParameterList();
  EnableOwnControls();
  return true;
}

BOOL CPal3DProfile::FillParameterList() {
  auto* list = ControlAs<qv::ui::CComboBox>(kParamCombo);
  if (list == nullptr) return FALSE;
  list->ResetContent();
  if (!CollectPalParameters(Doc(), EPalParameterSet::kField, {kNoProfileFlag}, &m_parameters)) return FALSE;
  // Names are added in the order of m_parameters, because OnParameterChanged uses the list's
  // selection as an index into that vector.
  for (const std::wstring& name : PalParameterNames(m_parameters)) list->AddItem(name);
  list->SetCurSel(PalParameterIndex(m_parameters, Settings()->profile3DParam));
  FitComboDropWidth(list);
  // Called directly to load the range that belongs to the restored selection.
  OnParameterChanged();
  return TRUE;
}

void CPal3DProfile::OnParameterChanged() {
  auto* list = ControlAs<qv::ui::CComboBox>(kParamCombo);
  CQVPostViewSettings* s = Settings();
  if (!PageInitialised() || list == nullptr || s == nullptr) return;
  const int32_t at = list->GetCurSel();
  // With no valid selection, the stored parameter and the loaded range stay as they were.
  if (at >= 0 && at < static_cast<int32_t>(m_parameters.size())) {
    s->profile3DParam = m_parameters[static_cast<size_t>(at)].id;
    // The range is loaded after the new id is stored, and gets the settings as well as the
    // parameter's category.
    m_range.Load(Finder(), *s, Doc(), m_parameters[static_cast<size_t>(at)].category);
  }
  EnableOwnControls();
}

void CPal3DProfile::EnableOwnControls() {
  const CQVPostViewSettings* s = Settings();
  // A zero flag means own colours; the height controls are not in the list below, as they apply in
  // both modes.
  const bool own = s != nullptr && s->profile3DFlag == 0;
  EnableControls({kCountSlider, kCountLabel, 14456, kParamCombo, kMinEdit, kMaxEdit, kRangeMinLabel, kRangeMaxLabel,
                  14451, 14452, 14450, kResetMin, kResetMax},
                 own);
}

void CPal3DProfile::OnHeightChanged(double value) {
  if (PageInitialised() && Settings() != nullptr) Settings()->profile3DScale = value;
  // While a slider is being dragged its thumb stays where the user put it. Setting it from the
  // height could shift it, since PositionOf cuts off fractions.
  if (m_scrolling == 1) return;
  if (auto* slider = ControlAs<qv::ui::CTrackbar>(kHeightSlider)) slider->SetPos(PositionOf(value, m_heightUnit));
}

// The range pair is told whether the page is initialised, so that it can tell values set during
// the filling from the user's own.
void CPal3DProfile::OnValueChanged(int32_t id, double value) {
  CQVPostViewSettings* s = Settings();
  if (s == nullptr) return;
  if (id == kHeightEdit) OnHeightChanged(value);
  else if (id == kMinEdit) m_range.OnMinChanged(Finder(), *s, value, PageInitialised());
  else if (id == kMaxEdit) m_range.OnMaxChanged(Finder(), *s, value, PageInitialised());
}

void CPal3DProfile::OnCommand(int32_t id) {
  CQVPostViewSettings* s = Settings();
  if (s == nullptr) return;
  switch (id) {
    case kFollowRadio:
      s->profile3DFlag = 1;
      EnableOwnControls();
      break;
    case kOwnRadio:
      s->profile3DFlag = 0;
      EnableOwnControls();
      break;
    case kParamCombo: OnParameterChanged(); break;
    case kResetMin: m_range.ResetMin(Finder(), *s); break;
    case kResetMax: m_range.ResetMax(Finder(), *s); break;
    default: break;
  }
}

void CPal3DProfile::OnHScroll(UINT code, UINT position, qv::ui::CControl* slider) {
  // Set before the edit is changed, since the edit's notification comes back through
  // OnValueChanged to OnHeightChanged, which checks it.
  m_scrolling = 1;
  if (slider != nullptr && Settings() != nullptr) {
    const int32_t at = static_cast<qv::ui::CTrackbar*>(slider)->GetPos();
    if (slider->Id() == kHeightSlider) {
      // The height is not stored here: the edit's notification does that in OnHeightChanged.
      if (CValueEdit* height = Edit(kHeightEdit)) height->SetValue(HeightAt(at, m_heightUnit));
    } else if (slider->Id() == kCountSlider) {
      Settings()->profile3DLevels = at;
      SetLabelNumber(kCountLabel, at + 1);
    }
  }
  CPalPage::OnHScroll(code, position, slider);
  // Cleared after the base handler, so notifications raised there also leave the height slider
  // alone.
  m_scrolling = 0;
}

BOOL CPal3DProfile::CheckValues() {
  // The range is checked first, and a failure there ends the check before the height is looked at.
  if (m_range.Validate(Finder()) == FALSE) return FALSE;
  CValueEdit* height = Edit(kHeightEdit);
  // A missing height edit counts as valid.
  return height == nullptr || height->Validate() != FALSE ? TRUE : FALSE;
}

void CPal3DProfile::RefreshFromCopy() {
  auto* list = ControlAs<qv::ui::CComboBox>(kParamCombo);
  CQVPostViewSettings* s = Settings();
  if (list == nullptr || s == nullptr) return;
  CheckRadio(kFollowRadio, s->profile3DFlag != 0 ? 0 : 1);
  list->SetCurSel(PalParameterIndex(m_parameters, s->profile3DParam));
  // Reloads the range for the parameter just selected and enables the controls to match the colour
  // flag.
  OnParameterChanged();
}
