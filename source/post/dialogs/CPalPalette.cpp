/*
 * Edits the contour settings in the sheet's working copy: parameter, range, number of levels and
 * palette kind, with a colour strip as preview. Each control's handler writes its value to the
 * copy at once, and the level and palette handlers then redraw the strip. RefreshFromCopy goes the
 * other way, from the copy to the controls. The strip is computed from the controls and not from
 * the copy, so they must be set before DrawPreview runs.
 */
#include "post/dialogs/CPalPalette.h"

#include "platform/gfx/print.h"
#include "platform/ui/combo_box.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/CPalSheet.h"
#include "post/dialogs/FitComboDropWidth.h"
#include "post/dialogs/PalPreview.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/tasks/CValueEdit.h"

namespace {

using qv::ui::ControlKind;

// The palette names, in palette-kind order.
constexpr unsigned kPaletteNames[CPalPalette::kPaletteCount] = {164, 165, 166, 167, 168, 169,
                                                               170, 171, 199, 200, 624, 625};

}  // namespace

CPalPalette::CPalPalette(CPalSheet* sheet) : CPalPage(MakeTemplate(), kPageIndex, kHelpContext) { m_sheet = sheet; }

// The ids in the last list become CValueEdit controls. An edit missing from it would not be found
// by Edit and would send the page no value notifications.
qv::ui::SDialogTemplate CPalPalette::MakeTemplate() {
  return MakePalTemplate(
      kTemplateId,
      {{9353, ControlKind::kStatic, {10, 10, 110, 26}, L"Parameter:"},
       {kParamCombo, ControlKind::kComboBox, {120, 10, 300, 200}, nullptr},
       {9354, ControlKind::kStatic, {10, 40, 110, 56}, L"Minimum:"},
       {kRangeMinLabel, ControlKind::kStatic, {120, 40, 220, 56}, nullptr},
       {kMinEdit, ControlKind::kEdit, {230, 38, 330, 60}, nullptr},
       {kResetMin, ControlKind::kButton, {335, 38, 357, 60}, L"Reset"},
       {9355, ControlKind::kStatic, {10, 70, 110, 86}, L"Maximum:"},
       {kRangeMaxLabel, ControlKind::kStatic, {120, 70, 220, 86}, nullptr},
       {kMaxEdit, ControlKind::kEdit, {230, 68, 330, 90}, nullptr},
       {kResetMax, ControlKind::kButton, {335, 68, 357, 90}, L"Reset"},
       {9356, ControlKind::kStatic, {10, 100, 110, 116}, L"Levels:"},
       {kLevelsSlider, ControlKind::kTrackbar, {120, 98, 300, 124}, nullptr},
       {kLevelsLabel, ControlKind::kStatic, {305, 100, 345, 116}, nullptr},
       {9357, ControlKind::kStatic, {10, 130, 110, 146}, L"Palette:"},
       {kKindCombo, ControlKind::kComboBox, {120, 130, 300, 320}, nullptr},
       {kPreview, ControlKind::kStatic, {360, 10, 390, 250}, nullptr}},
      {kMinEdit, kMaxEdit});
}

bool CPalPalette::OnInitDialog() {
  AttachValueEdits();
  auto* slider = ControlAs<qv::ui::CTrackbar>(kLevelsSlider);
  auto* kinds = ControlAs<qv::ui::CComboBox>(kKindCombo);
  CQVPostViewSettings* s = Settings();
  if (slider == nullptr || kinds == nullptr || s == nullptr) return false;
  slider->SetRange(kMinLevels, kMaxLevels);
  kinds->ResetContent();
  {
    CPostResScope scope;
    // The position in this list is what contoursOption stores, so the names must go in by table
    // order: position 8, for example, is string 199.
    for (unsigned id : kPaletteNames) kinds->AddItem(LoadPostString(id));
  }
  kinds->SetCurSel(0);
  m_pixels.clear();
  slider->SetPos(s->contoursLevels);
  SetLabelNumber(kLevelsLabel, s->contoursLevels);
  kinds->SetCurSel(s->contoursOption);
  if (FillParameterList() == FALSE) return true;  // the page stays uninitialised
  // DrawPreview does nothing until this is 1. The sheet's own flag follows later, so value changes
  // that arrive while the range is first loaded are handled with PageInitialised() false.
  m_initialised = 1;
  DrawPreview();
  SetPageInitialised();
  if (Doc() != nullptr) Doc()->Redraw();
  return true;
}

// Returns FALSE when the list control is missing or the parameters cannot be collected;
// OnInitDialog then stops before marking the page initialised.
BOOL CPalPalette::FillParameterList() {
  auto* list = ControlAs<qv::ui::CComboBox>(kParamCombo);
  if (list == nullptr) return FALSE;
  list->ResetContent();
  if (!CollectPalParameters(Doc(), EPalParameterSet::kField, {}, &m_parameters)) return FALSE;
  // Added in the order of m_parameters, because OnParameterChanged uses the list position as an
  // index into it.
  for (const std::wstring& name : PalParameterNames(m_parameters)) list->AddItem(name);
  list->SetCurSel(PalParameterIndex(m_parameters, Settings()->contoursParam));
  FitComboDropWidth(list);
  // Called directly so that the range controls are loaded for the parameter just preselected,
  // without waiting for the user to pick one.
  OnParameterChanged();
  return TRUE;
}

void CPalPalette::OnParameterChanged() {
  auto* list = ControlAs<qv::ui::CComboBox>(kParamCombo);
  CQVPostViewSettings* s = Settings();
  if (list == nullptr || s == nullptr) return;
  const int32_t at = list->GetCurSel();
  // A negative position means that nothing is selected; the copy then keeps its parameter.
  if (at < 0 || at >= static_cast<int32_t>(m_parameters.size())) return;
  // The copy stores the parameter's id and not its position, so it does not depend on the order of
  // this list.
  s->contoursParam = m_parameters[static_cast<size_t>(at)].id;
  m_range.Load(Finder(), *s, Doc(), m_parameters[static_cast<size_t>(at)].category);
}

void CPalPalette::OnValueChanged(int32_t id, double value) {
  CQVPostViewSettings* s = Settings();
  if (s == nullptr) return;
  // The range pair is told whether the page is initialised, so it can tell the user's changes from
  // those made during setup.
  if (id == kMinEdit) m_range.OnMinChanged(Finder(), *s, value, PageInitialised());
  else if (id == kMaxEdit) m_range.OnMaxChanged(Finder(), *s, value, PageInitialised());
}

void CPalPalette::OnResetMin() {
  if (CQVPostViewSettings* s = Settings()) m_range.ResetMin(Finder(), *s);
}

void CPalPalette::OnResetMax() {
  if (CQVPostViewSettings* s = Settings()) m_range.ResetMax(Finder(), *s);
}

void CPalPalette::OnPaletteKindChanged() {
  auto* kinds = ControlAs<qv::ui::CComboBox>(kKindCombo);
  if (kinds == nullptr || Settings() == nullptr) return;
  Settings()->contoursOption = kinds->GetCurSel();
  DrawPreview();
}

void CPalPalette::OnLevelsMoved() {
  auto* slider = ControlAs<qv::ui::CTrackbar>(kLevelsSlider);
  if (slider == nullptr || Settings() == nullptr) return;
  // Label, copy and strip are updated together from one slider position, so they cannot drift
  // apart during a drag.
  SetLabelNumber(kLevelsLabel, slider->GetPos());
  Settings()->contoursLevels = slider->GetPos();
  DrawPreview();
}

void CPalPalette::OnCommand(int32_t id) {
  switch (id) {
    case kKindCombo: OnPaletteKindChanged(); break;
    case kParamCombo: OnParameterChanged(); break;
    case kResetMin: OnResetMin(); break;
    case kResetMax: OnResetMax(); break;
    default: break;
  }
}

void CPalPalette::OnHScroll(UINT code, UINT position, qv::ui::CControl* slider) {
  if (slider != nullptr && slider->Id() == kLevelsSlider) OnLevelsMoved();
  CPalPage::OnHScroll(code, position, slider);
}

BOOL CPalPalette::CheckValues() { return m_range.Validate(Finder()); }

// Recomputes the whole strip for the preview control's current size. A client rectangle starts at
// 0, 0, so its right and bottom serve as width and height.
void CPalPalette::DrawPreview() {
  if (m_initialised != 1) return;
  const qv::ui::CControl* preview = Control(kPreview);
  const auto* slider = ControlAs<qv::ui::CTrackbar>(kLevelsSlider);
  const auto* kinds = ControlAs<qv::ui::CComboBox>(kKindCombo);
  if (preview == nullptr || slider == nullptr || kinds == nullptr) return;
  const RECT client = preview->ClientRect();
  m_pixels = PalettePreviewPixels(slider->GetPos(), kinds->GetCurSel(), client.right, client.bottom);
  PaintPreview();
}

// The strip goes into the label's picture as a bottom-up 32-bit DIB; its
// pixels are given in the DIB's byte order (blue first), so that the
// strip shows the colours the plots draw.
void CPalPalette::PaintPreview() {
  qv::ui::CControl* preview = Control(kPreview);
  // There are no pixels until DrawPreview has run once with the page set up.
  if (preview == nullptr || m_pixels.empty()) return;
  const RECT client = preview->ClientRect();
  std::vector<uint32_t> bits(m_pixels.size());
  for (size_t i = 0; i < bits.size(); ++i) {
    const uint32_t c = m_pixels[i];
    // Swaps the lowest and third bytes, keeps the second and clears the top one: 0x00FF8040
    // becomes 0x004080FF. The result goes to a separate buffer, so m_pixels keeps its order and
    // can be painted again.
    bits[i] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  }
  BITMAPINFO info{};
  info.bmiHeader.biWidth = client.right;
  info.bmiHeader.biHeight = client.bottom;
  info.bmiHeader.biBitCount = 32;
  StretchDIBits(preview->PictureDC(), 0, 0, client.right, client.bottom, 0, 0, client.right, client.bottom,
                bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

// Brings the controls in line with the working copy after it was changed elsewhere. It reuses
// m_parameters as collected by FillParameterList and does not rebuild the list.
void CPalPalette::RefreshFromCopy() {
  auto* slider = ControlAs<qv::ui::CTrackbar>(kLevelsSlider);
  auto* kinds = ControlAs<qv::ui::CComboBox>(kKindCombo);
  auto* list = ControlAs<qv::ui::CComboBox>(kParamCombo);
  CQVPostViewSettings* s = Settings();
  if (slider == nullptr || kinds == nullptr || list == nullptr || s == nullptr) return;
  slider->SetPos(s->contoursLevels);
  SetLabelNumber(kLevelsLabel, s->contoursLevels);
  kinds->SetCurSel(s->contoursOption);
  list->SetCurSel(PalParameterIndex(m_parameters, s->contoursParam));
  // Works on the current selection, so it must follow SetCurSel; it also writes the selected id
  // back to the copy and loads that parameter's range, which has to happen before the Commit
  // below.
  OnParameterChanged();
  m_range.Commit(Finder());
  DrawPreview();
}
