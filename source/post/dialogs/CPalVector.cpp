/*
 * Edits the vector settings in the sheet's working copy: parameter and range, style, mode and
 * length. Changes are stored as they happen, and CheckValues only decides whether the sheet may
 * apply them. The length has two linked controls: the slider writes the edit, and the edit's
 * notification stores the value and places the slider, with m_scrolling breaking the circle. The
 * page's initialised flag separates filling the controls from user input, so the order of steps in
 * OnInitDialog matters.
 */
#include "post/dialogs/CPalVector.h"

#include "platform/ui/combo_box.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/CLengthDlg.h"
#include "post/dialogs/CPalSheet.h"
#include "post/dialogs/FitComboDropWidth.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/tasks/CValueEdit.h"

namespace {

using qv::ui::ControlKind;

// The length category of the document's units.
constexpr int32_t kLengthCategory = 10;
// The style names.
constexpr unsigned kStyleNames[] = {172, 173};

}  // namespace

CPalVector::CPalVector(CPalSheet* sheet) : CPalPage(MakeTemplate(), kPageIndex, kHelpContext) { m_sheet = sheet; }

qv::ui::SDialogTemplate CPalVector::MakeTemplate() {
  return MakePalTemplate(kTemplateId,
                         {{9183, ControlKind::kStatic, {10, 10, 110, 26}, L"Parameter:"},
                          {kParamCombo, ControlKind::kComboBox, {120, 10, 300, 200}, nullptr},
                          {kRangeMinLabel, ControlKind::kStatic, {120, 40, 220, 56}, nullptr},
                          {kMinEdit, ControlKind::kEdit, {230, 38, 330, 60}, nullptr},
                          {kResetMin, ControlKind::kButton, {335, 38, 357, 60}, L"Reset"},
                          {kRangeMaxLabel, ControlKind::kStatic, {120, 70, 220, 86}, nullptr},
                          {kMaxEdit, ControlKind::kEdit, {230, 68, 330, 90}, nullptr},
                          {kResetMax, ControlKind::kButton, {335, 68, 357, 90}, L"Reset"},
                          {kStyleCombo, ControlKind::kComboBox, {120, 100, 300, 200}, nullptr},
                          {kFirstModeRadio, ControlKind::kRadio, {10, 130, 200, 146}, L"Mode 1"},
                          {kSecondModeRadio, ControlKind::kRadio, {10, 150, 200, 166}, L"Mode 2"},
                          {9184, ControlKind::kStatic, {10, 180, 110, 196}, L"Length:"},
                          {kLengthEdit, ControlKind::kEdit, {120, 178, 220, 200}, nullptr},
                          {kLengthSlider, ControlKind::kTrackbar, {230, 176, 400, 202}, nullptr}},
                         {kMinEdit, kMaxEdit, kLengthEdit}, {kFirstModeRadio});
}

// The length that slider positions are converted against; 0.0 without a document, so CLengthDlg's
// conversions are called with zero in that case.
double CPalVector::ReferenceLength() const {
  return Doc() != nullptr ? static_cast<double>(Doc()->m_defaultVectorLength) : 0.0;
}

bool CPalVector::OnInitDialog() {
  AttachValueEdits();
  auto* styles = ControlAs<qv::ui::CComboBox>(kStyleCombo);
  CValueEdit* length = Edit(kLengthEdit);
  CQVPostViewSettings* s = Settings();
  // A missing control or missing settings ends here, before the page is marked initialised, so the
  // sheet goes on passing it over.
  if (styles == nullptr || length == nullptr || s == nullptr) return false;
  styles->ResetContent();
  {
    CPostResScope scope;
    for (unsigned id : kStyleNames) styles->AddItem(LoadPostString(id));
  }
  // The limits and units are in place before the value is set.
  length->SetMin(kMinLength);
  length->SetMax(kMaxLength);
  length->SetUnits(Doc() != nullptr ? static_cast<IPostDoc*>(Doc()) : nullptr, kLengthCategory);
  // Its notification only places the slider: the page is not initialised.
  length->SetValue(s->vectorsSize);
  OnLengthChanged(length->GetValue());
  styles->SetCurSel(s->vectorsOption);
  // Any nonzero vectorsFlag selects position 0, the first mode; zero selects position 1.
  CheckRadio(kFirstModeRadio, s->vectorsFlag != 0 ? 0 : 1);
  // Must stand between the length and the parameter list: set earlier, filling the length edit
  // would write to the copy; set later, OnParameterChanged would return at once and the range
  // would not be loaded.
  SetPageInitialised();
  FillParameterList();
  return true;
}

// Rebuilds the combo and m_parameters together and selects the copy's parameter again. The combo
// position is later used as an index into m_parameters, so both must keep the same order. If the
// parameters cannot be collected, the combo stays empty and the copy keeps its parameter.
BOOL CPalVector::FillParameterList() {
  auto* list = ControlAs<qv::ui::CComboBox>(kParamCombo);
  if (list == nullptr) return FALSE;
  list->ResetContent();
  if (!CollectPalParameters(Doc(), EPalParameterSet::kVector, {}, &m_parameters)) return FALSE;
  for (const std::wstring& name : PalParameterNames(m_parameters)) list->AddItem(name);
  list->SetCurSel(PalParameterIndex(m_parameters, Settings()->vectorsParam));
  FitComboDropWidth(list);
  OnParameterChanged();
  return TRUE;
}

void CPalVector::OnParameterChanged() {
  auto* list = ControlAs<qv::ui::CComboBox>(kParamCombo);
  CQVPostViewSettings* s = Settings();
  if (!PageInitialised() || list == nullptr || s == nullptr) return;
  const int32_t at = list->GetCurSel();
  // With no selection the position is negative, and the copy keeps its parameter and range.
  if (at < 0 || at >= static_cast<int32_t>(m_parameters.size())) return;
  // The id is stored, not the name shown in the combo; the category of the same entry then selects
  // which range is loaded.
  s->vectorsParam = m_parameters[static_cast<size_t>(at)].id;
  m_range.Load(Finder(), *s, Doc(), m_parameters[static_cast<size_t>(at)].category);
}

void CPalVector::OnLengthChanged(double value) {
  if (PageInitialised() && Settings() != nullptr) Settings()->vectorsSize = value;
  // During a slider move the value came from the slider itself, so it is stored above but the
  // slider is not placed again, which could shift it under the user's hand.
  if (m_scrolling == 1) return;
  if (auto* slider = ControlAs<qv::ui::CTrackbar>(kLengthSlider))
    slider->SetPos(CLengthDlg::PositionOf(value, ReferenceLength()));
}

// The range edits pass on whether the page is initialised, so m_range can tell filling from user
// input; the length makes the same test in OnLengthChanged.
void CPalVector::OnValueChanged(int32_t id, double value) {
  CQVPostViewSettings* s = Settings();
  if (s == nullptr) return;
  if (id == kLengthEdit) OnLengthChanged(value);
  else if (id == kMinEdit) m_range.OnMinChanged(Finder(), *s, value, PageInitialised());
  else if (id == kMaxEdit) m_range.OnMaxChanged(Finder(), *s, value, PageInitialised());
}

void CPalVector::OnCommand(int32_t id) {
  CQVPostViewSettings* s = Settings();
  if (s == nullptr) return;
  switch (id) {
    case kParamCombo: OnParameterChanged(); break;
    case kStyleCombo:
      if (auto* styles = ControlAs<qv::ui::CComboBox>(kStyleCombo)) s->vectorsOption = styles->GetCurSel();
      break;
    case kFirstModeRadio: s->vectorsFlag = 1; break;
    case kSecondModeRadio: s->vectorsFlag = 0; break;
    case kResetMin: m_range.ResetMin(Finder(), *s); break;
    case kResetMax: m_range.ResetMax(Finder(), *s); break;
    default: break;
  }
}

// A move runs from GetPos through LengthAt into the edit, whose notification reaches
// OnLengthChanged and stores the length. The mark stays set until the base handler has returned.
// The position argument is only forwarded; the slider is asked for its own.
void CPalVector::OnHScroll(UINT code, UINT position, qv::ui::CControl* slider) {
  m_scrolling = 1;
  if (slider != nullptr && slider->Id() == kLengthSlider)
    if (CValueEdit* length = Edit(kLengthEdit))
      length->SetValue(CLengthDlg::LengthAt(static_cast<qv::ui::CTrackbar*>(slider)->GetPos(), ReferenceLength()));
  CPalPage::OnHScroll(code, position, slider);
  m_scrolling = 0;
}

// The range is checked first, and the length only if the range passes. A missing length edit
// counts as valid.
BOOL CPalVector::CheckValues() {
  if (m_range.Validate(Finder()) == FALSE) return FALSE;
  CValueEdit* length = Edit(kLengthEdit);
  return length == nullptr || length->Validate() != FALSE ? TRUE : FALSE;
}

// Uses the parameter list as last filled and only moves the selection. As the page is normally
// initialised by now, setting the length also sends the edit's value back into the copy.
void CPalVector::RefreshFromCopy() {
  auto* styles = ControlAs<qv::ui::CComboBox>(kStyleCombo);
  auto* list = ControlAs<qv::ui::CComboBox>(kParamCombo);
  CQVPostViewSettings* s = Settings();
  if (styles == nullptr || list == nullptr || s == nullptr) return;
  if (CValueEdit* length = Edit(kLengthEdit)) length->SetValue(s->vectorsSize);
  styles->SetCurSel(s->vectorsOption);
  CheckRadio(kFirstModeRadio, s->vectorsFlag != 0 ? 0 : 1);
  list->SetCurSel(PalParameterIndex(m_parameters, s->vectorsParam));
  // Called explicitly so that the range edits are loaded for the parameter just selected.
  OnParameterChanged();
}
