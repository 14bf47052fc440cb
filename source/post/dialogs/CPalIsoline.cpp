/*
 * Edits the isoline part of the sheet's working settings: either the lines follow the contours or
 * they have their own parameter, value range and line count. Handlers write directly into those
 * settings, and isolinesFlag decides whether the page's own controls are enabled. The range logic
 * lies in m_range, which is loaded when a parameter is selected and then receives edits, resets
 * and the final check. The page must be marked initialised before the list is filled, since
 * OnParameterChanged does nothing until then.
 */
#include "post/dialogs/CPalIsoline.h"

#include "platform/ui/combo_box.h"
#include "post/dialogs/CPalSheet.h"
#include "post/dialogs/FitComboDropWidth.h"
#include "post/plots/CQVPostViewSettings.h"

namespace {

using qv::ui::ControlKind;

}  // namespace

CPalIsoline::CPalIsoline(CPalSheet* sheet) : CPalPage(MakeTemplate(), kPageIndex, kHelpContext) { m_sheet = sheet; }

qv::ui::SDialogTemplate CPalIsoline::MakeTemplate() {
  return MakePalTemplate(kTemplateId,
                         {{kFollowRadio, ControlKind::kRadio, {10, 10, 200, 26}, L"Follow the contours"},
                          {kOwnRadio, ControlKind::kRadio, {10, 30, 200, 46}, L"Own settings"},
                          {9344, ControlKind::kStatic, {10, 60, 110, 76}, L"Parameter:"},
                          {kParamCombo, ControlKind::kComboBox, {120, 60, 300, 250}, nullptr},
                          {9345, ControlKind::kStatic, {10, 90, 110, 106}, L"Minimum:"},
                          {kRangeMinLabel, ControlKind::kStatic, {120, 90, 220, 106}, nullptr},
                          {kMinEdit, ControlKind::kEdit, {230, 88, 330, 110}, nullptr},
                          {kResetMin, ControlKind::kButton, {335, 88, 357, 110}, L"Reset"},
                          {9346, ControlKind::kStatic, {10, 120, 110, 136}, L"Maximum:"},
                          {kRangeMaxLabel, ControlKind::kStatic, {120, 120, 220, 136}, nullptr},
                          {kMaxEdit, ControlKind::kEdit, {230, 118, 330, 140}, nullptr},
                          {kResetMax, ControlKind::kButton, {335, 118, 357, 140}, L"Reset"},
                          {9347, ControlKind::kStatic, {10, 150, 110, 166}, L"Lines:"},
                          {kCountSlider, ControlKind::kTrackbar, {120, 148, 300, 174}, nullptr},
                          {kCountLabel, ControlKind::kStatic, {305, 150, 345, 166}, nullptr}},
                         {kMinEdit, kMaxEdit}, {kFollowRadio});
}

bool CPalIsoline::OnInitDialog() {
  AttachValueEdits();
  auto* slider = ControlAs<qv::ui::CTrackbar>(kCountSlider);
  CQVPostViewSettings* s = Settings();
  if (slider == nullptr || s == nullptr) return false;
  // The slider position is isolinesCount itself, while the label shows one more: position 2 reads
  // 3, and 254 reads 255. OnHScroll and RefreshFromCopy keep the same offset.
  slider->SetRange(2, 254);
  slider->SetPos(s->isolinesCount);
  SetLabelNumber(kCountLabel, s->isolinesCount + 1);
  // The second argument counts from kFollowRadio: 0 is that button and 1 is kOwnRadio. A nonzero
  // flag means following, so the two numbers run opposite ways.
  CheckRadio(kFollowRadio, s->isolinesFlag != 0 ? 0 : 1);
  // The flag comes before the list is filled (the parameter's re-read
  // needs it); the edits report nothing before they have their units.
  SetPageInitialised();
  // Failing to get a parameter list does not keep the page from opening; only a missing slider or
  // missing settings does.
  if (FillParameterList() == FALSE) return true;
  EnableOwnControls();
  return true;
}

// Fills the combo box in the order of m_parameters, so that a selection index is also an index
// into that vector. The closing OnParameterChanged loads the range for the selected entry and sets
// the enabled state. Returns FALSE when there is no list control or the parameters could not be
// collected.
BOOL CPalIsoline::FillParameterList() {
  auto* list = ControlAs<qv::ui::CComboBox>(kParamCombo);
  if (list == nullptr) return FALSE;
  list->ResetContent();
  if (!CollectPalParameters(Doc(), EPalParameterSet::kField, {kNoIsolineFlag}, &m_parameters)) return FALSE;
  for (const std::wstring& name : PalParameterNames(m_parameters)) list->AddItem(name);
  list->SetCurSel(PalParameterIndex(m_parameters, Settings()->isolinesParam));
  FitComboDropWidth(list);
  OnParameterChanged();
  return TRUE;
}

void CPalIsoline::OnParameterChanged() {
  auto* list = ControlAs<qv::ui::CComboBox>(kParamCombo);
  CQVPostViewSettings* s = Settings();
  if (!PageInitialised() || list == nullptr || s == nullptr) return;
  const int32_t at = list->GetCurSel();
  // With nothing selected the index is negative, and the stored parameter and range stay as they
  // are. The id is stored before Load, which is handed the same settings.
  if (at >= 0 && at < static_cast<int32_t>(m_parameters.size())) {
    s->isolinesParam = m_parameters[static_cast<size_t>(at)].id;
    m_range.Load(Finder(), *s, Doc(), m_parameters[static_cast<size_t>(at)].category);
  }
  EnableOwnControls();
}

// Enables the page's own controls, captions included, only while isolinesFlag is 0. Missing
// settings count as following the contours, so everything is then disabled.
void CPalIsoline::EnableOwnControls() {
  const CQVPostViewSettings* s = Settings();
  const bool own = s != nullptr && s->isolinesFlag == 0;
  EnableControls({kCountSlider, kCountLabel, 9347, kParamCombo, kMinEdit, kMaxEdit, kRangeMinLabel, kRangeMaxLabel,
                  9345, 9346, 9344, kResetMin, kResetMax},
                 own);
}

void CPalIsoline::OnFollowContours() {
  if (Settings() == nullptr) return;
  // Only the flag changes. The page's own parameter, range and count stay in the settings and are
  // there again after OnOwnSettings.
  Settings()->isolinesFlag = 1;
  EnableOwnControls();
}

void CPalIsoline::OnOwnSettings() {
  if (Settings() == nullptr) return;
  Settings()->isolinesFlag = 0;
  EnableOwnControls();
}

void CPalIsoline::OnCommand(int32_t id) {
  CQVPostViewSettings* s = Settings();
  switch (id) {
    case kFollowRadio: OnFollowContours(); break;
    case kOwnRadio: OnOwnSettings(); break;
    case kParamCombo: OnParameterChanged(); break;
    case kResetMin:
      if (s != nullptr) m_range.ResetMin(Finder(), *s);
      break;
    case kResetMax:
      if (s != nullptr) m_range.ResetMax(Finder(), *s);
      break;
    default: break;
  }
}

void CPalIsoline::OnHScroll(UINT code, UINT position, qv::ui::CControl* slider) {
  if (slider != nullptr && slider->Id() == kCountSlider && Settings() != nullptr) {
    // The id test above is what makes this cast valid: kCountSlider is the page's trackbar. The
    // base class gets the message in every case.
    const int32_t at = static_cast<qv::ui::CTrackbar*>(slider)->GetPos();
    Settings()->isolinesCount = at;
    SetLabelNumber(kCountLabel, at + 1);
  }
  CPalPage::OnHScroll(code, position, slider);
}

// Passes an edited limit on to m_range, together with whether the page is initialised, so that
// values arriving during set-up can be told from later ones.
void CPalIsoline::OnValueChanged(int32_t id, double value) {
  CQVPostViewSettings* s = Settings();
  if (s == nullptr) return;
  if (id == kMinEdit) m_range.OnMinChanged(Finder(), *s, value, PageInitialised());
  else if (id == kMaxEdit) m_range.OnMaxChanged(Finder(), *s, value, PageInitialised());
}

BOOL CPalIsoline::CheckValues() { return m_range.Validate(Finder()); }

void CPalIsoline::RefreshFromCopy() {
  auto* slider = ControlAs<qv::ui::CTrackbar>(kCountSlider);
  auto* list = ControlAs<qv::ui::CComboBox>(kParamCombo);
  CQVPostViewSettings* s = Settings();
  if (slider == nullptr || list == nullptr || s == nullptr) return;
  slider->SetPos(s->isolinesCount);
  SetLabelNumber(kCountLabel, s->isolinesCount + 1);
  CheckRadio(kFollowRadio, s->isolinesFlag != 0 ? 0 : 1);
  // The selection is set before OnParameterChanged, which writes the selected entry's id into the
  // settings; called earlier, it would put the old parameter back over the new one. It also
  // reloads the range and brings the enabled state in line with the flag.
  list->SetCurSel(PalParameterIndex(m_parameters, s->isolinesParam));
  OnParameterChanged();
}
