/*
 * Edits the isosurface part of the sheet's working settings and can show the result live in the
 * view. Handlers write straight into those settings and then call RefreshPreview, which does
 * nothing unless the preview is on. Levels are stored per parameter as real values, and the slider
 * sees them as positions converted through the parameter's current range. The preview swaps
 * entries in the view's display map: the view's own entry is remembered, a temporary one takes its
 * place, and switching off reverses that. FinishApply sets the new baseline for both the
 * remembered entry and the settings snapshot that the destructor restores after a cancel.
 */
#include "post/dialogs/CPalIsoSurface.h"

#include <algorithm>
#include <cmath>

#include "common/results/fieldviewer_objects.h"
#include "platform/com/bstr.h"
#include "platform/gfx/gfx.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/CBoxLimitsDlg.h"
#include "post/dialogs/CColorButton.h"
#include "post/dialogs/CLengthDlg.h"
#include "post/dialogs/CPalSheet.h"
#include "post/document/cdoc.h"
#include "post/export/CAnimationPlot.h"
#include "post/geometry/Component.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/post_automation.h"
#include "platform/ui/combo_box.h"
#include "post/dialogs/FitComboDropWidth.h"
#include "post/dialogs/PalParameterList.h"

namespace {

constexpr WPARAM kKeyReturn = 0x0D;
// The parameter flags that keep a parameter off the list.
constexpr int32_t kFlagNoIsosurface = 3;
constexpr int32_t kFlag22 = 22;
constexpr int32_t kFlag23 = 23;
// ValueToPosition first counts in these steps and then scales down: 10000000 steps times 0.0001 is
// 1000, the slider's far end. A change to one of the two constants needs the matching change in
// the other, and in kSliderMax.
constexpr int32_t kStepCount = 10000000;
constexpr double kStepToPosition = 0.0001;
constexpr double kPositionToFraction = 0.001;

// The document's display flags are the kinds of its open post dialogs.
bool DisplayFlagSet(CDoc* doc, int32_t kind) { return doc != nullptr && doc->IsDialogKindOpen(kind); }

// The animation's row of the isosurfaces.
constexpr const wchar_t* kIsosurfacesRow = L"Isosurfaces";

// A new animation feature of the document whose isosurfaces are animated
// and shown over its whole span; false when none was made.
bool InsertIsosurfaceAnimation(CDoc* doc) {
  CAnimationPlot* animation = doc->InsertAnimation(nullptr, 0, 0, nullptr);
  if (animation == nullptr) return false;
  animation->ShowPlotOverSpan(0, animation->GetDurationMs(), kIsosurfacesRow, 1, 1);
  return true;
}

}  // namespace

qv::ui::SDialogTemplate CPalIsoSurface::MakeTemplate(CPalIsoSurface* page) {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kTemplateId;
  t.items = {
      {kParamLabel, ControlKind::kStatic, RECT{10, 10, 110, 30}, L"Parameter:", 0.0},
      {kParamCombo, ControlKind::kComboBox, RECT{120, 8, 320, 200}, L"", -1.0},
      {kMarkerSlider, ControlKind::kTrackbar, RECT{10, 36, 320, 72}, L"", 0.0},
      {kPaletteRadio, ControlKind::kRadio, RECT{10, 80, 200, 100}, L"Palette colours", 0.0},
      {kSingleRadio, ControlKind::kRadio, RECT{10, 104, 200, 124}, L"Single colour", 0.0},
      {kColourLabel, ControlKind::kStatic, RECT{30, 128, 120, 148}, L"Colour:", 0.0},
      {kColourButton, ControlKind::kButton, RECT{130, 126, 200, 148}, L"", 0.0},
      {kBoxButton, ControlKind::kButton, RECT{10, 160, 110, 182}, L"Box...", 0.0},
      {kLengthButton, ControlKind::kButton, RECT{120, 160, 220, 182}, L"Length...", 0.0},
      {kAnimateButton, ControlKind::kButton, RECT{230, 160, 320, 182}, L"Animate", 0.0},
      {kPreviewCheck, ControlKind::kCheckBox, RECT{10, 190, 200, 210}, L"Preview", 0.0},
      {kOptionCheck, ControlKind::kCheckBox, RECT{10, 214, 200, 234}, L"", 0.0},
      {kSecondSlider, ControlKind::kTrackbar, RECT{10, 240, 320, 276}, L"", 0.0},
      {kSecondLabel, ControlKind::kStatic, RECT{10, 280, 100, 300}, L"", 0.0},
      {kSecondEdit, ControlKind::kEdit, RECT{110, 280, 180, 300}, L"", 0.0},
      {kSecondSpin, ControlKind::kStatic, RECT{180, 280, 196, 300}, L"", 0.0},
  };
  t.groupStarts = {kPaletteRadio};
  // A page has no OK or Cancel of its own: those are the sheet's.
  t.defaultButton = 0;
  t.cancelButton = 0;
  // Called with a template item to supply the page's own control classes; null means the item
  // needs none of them. The page is still being constructed when the lambda is made, so the
  // pointer is only stored at this point. Both sliders report to the same owner, which is why
  // OnMarkerMoved and OnMarkerRemoved check which slider is calling.
  t.makeControl = [page](const qv::ui::SDialogItem& item) -> std::unique_ptr<qv::ui::CControl> {
    if (item.id == kMarkerSlider || item.id == kSecondSlider) {
      auto slider = std::make_unique<CMarkerSlider>(item.id, item.position);
      slider->m_owner = page;
      slider->m_maxMarkers = item.id == kMarkerSlider ? kMaxValues : 2;
      return slider;
    }
    if (item.id == kColourButton) return std::make_unique<CColorButton>(item.id, item.position);
    return nullptr;
  };
  return t;
}

CPalIsoSurface::CPalIsoSurface(CPalSheet* sheet) : CPalPage(MakeTemplate(this), kPageIndex, kHelpContext) {
  m_sheet = sheet;
}

CMarkerSlider* CPalIsoSurface::MarkerSlider() const { return ControlAs<CMarkerSlider>(kMarkerSlider); }

CColorButton* CPalIsoSurface::ColourButton() const { return ControlAs<CColorButton>(kColourButton); }

// Settles the sheet's outcome. After a cancel the preview is switched off first, which takes its
// entry out of the display map and puts back a visible remembered one, and then the snapshot
// overwrites the view's settings. Without a cancel the view keeps what it has. The snapshot's
// reference is released in both cases.
CPalIsoSurface::~CPalIsoSurface() {
  if (m_cancelled != 0) {
    if (m_previewOn != 0) SetPreview(FALSE);
    // Cancel undoes what the previews applied.
    if (m_view != nullptr && m_snapshot != nullptr) m_view->Settings() = *m_snapshot;
  }
  if (m_snapshot != nullptr) m_snapshot->Release();
}

// --- the mapping ---

double CPalIsoSurface::PositionToValue(double minimum, double maximum, double position) {
  // Linear, with no clamping here. In a range of 200 to 400, position 250 gives 200 + 200 * 250 *
  // 0.001 = 250. An empty range gives its minimum for every position.
  return minimum + (maximum - minimum) * position * kPositionToFraction;
}

double CPalIsoSurface::ValueToPosition(double minimum, double maximum, double value) {
  // The inverse of PositionToValue, going through whole-range steps: in a range of 200 to 400, the
  // value 250 lies a quarter of the way up, so 2500000 steps become position 250.
  return CDoc::ValueToStep(minimum, maximum, value, kStepCount) * kStepToPosition;
}

// Both outputs are set to 0 before anything can fail, so callers may use them without a check.
// With no settings the range is 0 to 0, and every position then maps to the value 0.
void CPalIsoSurface::ParamRange(double* minimum, double* maximum) const {
  *minimum = 0.0;
  *maximum = 0.0;
  CQVPostViewSettings* s = Settings();
  if (s == nullptr) return;
  const qv::Bstr name(s->isosurfaceParam);
  s->GetParameterRange(name.get(), minimum, maximum);
}

int32_t CPalIsoSurface::UnitKind() const {
  CDoc* doc = Doc();
  const CQVPostViewSettings* s = Settings();
  IVisualizationParameters* set = doc != nullptr ? doc->GetResultsParameters() : nullptr;
  LONG kind = 42;
  if (set != nullptr && s != nullptr) {
    const qv::Bstr name(s->isosurfaceParam);
    // The kind is set again on failure so that nothing the failed call may have written to it is
    // used. Formatting and parsing both go through this method, so a typed value is read in the
    // same unit kind as the labels show.
    if (set->GetUnitKindByGUID(name.get(), &kind) != S_OK) kind = 42;
  }
  return kind;
}

// --- initialisation and the parameter list ---

bool CPalIsoSurface::OnInitDialog() {
  if (!CPropertyPage::OnInitDialog()) return false;
  CQVPostViewSettings* s = Settings();
  CDoc* doc = Doc();
  CMarkerSlider* slider = MarkerSlider();
  if (s == nullptr || doc == nullptr || slider == nullptr) return false;
  if (CMarkerSlider* second = ControlAs<CMarkerSlider>(kSecondSlider)) second->Show(false);
  // A length never given starts at the document's default vector length.
  if (!(s->clipValue > 0.0)) s->clipValue = static_cast<double>(doc->m_defaultVectorLength);
  // The stored flag and the radio index run opposite ways: flag 0 is the single colour, which is
  // radio 1, and a nonzero flag is the palette, radio 0. UpdateData further down moves m_radio
  // into the buttons.
  m_radio = s->isosurfaceFlag == 0 ? 1 : 0;
  EnableColourControls(s->isosurfaceFlag == 0);
  // Range, marker limit and document are set before FillParameterList, because that call ends in
  // LoadMarkers, which already places markers on the slider.
  slider->SetRange(0.0, kSliderMax);
  slider->Send(qv::ui::TBM_SETTICFREQ, 10, 0);
  slider->m_maxMarkers = kMaxValues;
  slider->m_doc = doc;
  FillParameterList();
  if (CColorButton* button = ColourButton()) button->SetColor(static_cast<COLORREF>(s->isosurfaceOption));
  UpdateData(FALSE);
  SetPageInitialised();
  // The view must be known before FinishApply, which reads the display map and takes the snapshot
  // through it. Until then DisplayMap returns null and there is nothing for a cancel to restore.
  m_view = m_sheet->GetView();
  if (m_view != nullptr) m_view->UpdatePalSheet();
  FinishApply();
  for (int32_t id : {kOptionCheck, kSecondLabel, kSecondSpin, kSecondEdit})
    if (qv::ui::CControl* control = Control(id)) control->Show(false);
  return true;
}

void CPalIsoSurface::DoDataExchange(qv::ui::CDataExchange* exchange) {
  qv::ui::DDX_Radio(exchange, kPaletteRadio, m_radio);
}

void CPalIsoSurface::OnCommand(int32_t id) {
  switch (id) {
    case kParamCombo: OnParameterChanged(); break;
    case kColourButton: OnColorChosen(); break;
    case kPaletteRadio: OnPaletteColors(); break;
    case kSingleRadio: OnSingleColor(); break;
    case kBoxButton: OnEditBox(); break;
    case kLengthButton: OnEditLength(); break;
    case kAnimateButton: OnAnimate(); break;
    case kPreviewCheck: OnPreviewClicked(); break;
    case kOptionCheck: UpdateAnimateButton(); break;
    default: break;
  }
}

// Fills the combo box and m_internalNames in step, so that a selection index finds the parameter's
// id; an entry added to one must be added to the other at the same place. The last call is needed
// even when the stored parameter was found, since it loads the markers. When it was not found, the
// first entry is selected and that call writes it into the settings.
void CPalIsoSurface::FillParameterList() {
  auto* combo = ControlAs<qv::ui::CComboBox>(kParamCombo);
  if (combo == nullptr) return;
  combo->ResetContent();
  m_internalNames.clear();
  CPalParameterList parameters;
  CollectPalParameters(Doc(), EPalParameterSet::kField, {kFlagNoIsosurface, kFlag22, kFlag23}, &parameters);
  for (const SPalParameter& p : parameters) {
    combo->AddItem(p.name);
    m_internalNames.push_back(p.id);
  }
  SelectParameter();
  FitComboDropWidth(combo);
  OnParameterChanged();
}

void CPalIsoSurface::SelectParameter() {
  auto* combo = ControlAs<qv::ui::CComboBox>(kParamCombo);
  const CQVPostViewSettings* s = Settings();
  if (combo == nullptr || s == nullptr) return;
  const auto found = std::find(m_internalNames.begin(), m_internalNames.end(), s->isosurfaceParam);
  combo->SetSelection(found != m_internalNames.end() ? static_cast<int32_t>(found - m_internalNames.begin()) : 0);
}

// Makes the combo box selection the current parameter. The parameter is stored before the markers
// are loaded, because LoadMarkers, the range and the unit kind all look it up in the settings.
void CPalIsoSurface::OnParameterChanged() {
  const auto* combo = ControlAs<qv::ui::CComboBox>(kParamCombo);
  CQVPostViewSettings* s = Settings();
  if (combo == nullptr || s == nullptr) return;
  const int32_t selected = combo->Selection();
  // An empty list changes nothing: the stored parameter stays.
  if (selected < 0 || selected >= static_cast<int32_t>(m_internalNames.size())) return;
  s->isosurfaceParam = m_internalNames[static_cast<size_t>(selected)];
  if (CMarkerSlider* slider = MarkerSlider()) slider->Invalidate();
  LoadMarkers();
  RefreshPreview();
}

// Rebuilds the markers from the levels stored for the current parameter, adding them in level
// order so that marker index i stands for levels[i].
void CPalIsoSurface::LoadMarkers() {
  CQVPostViewSettings* s = Settings();
  CMarkerSlider* slider = MarkerSlider();
  if (s == nullptr || slider == nullptr) return;
  slider->ClearMarkers();
  TIsosurfaceData record;
  if (const TIsosurfaceData* stored = s->isosurfaceValues.Lookup(s->isosurfaceParam)) record = *stored;
  // A parameter with no levels gets one in the middle of its range: 200 to 400 gives 300, shown at
  // position 500. It is stored at once, so that moving or removing this marker finds a record with
  // index 0 in it. The same happens on the next load after the last marker was removed.
  if (record.levelCount <= 0) {
    double minimum = 0.0, maximum = 0.0;
    ParamRange(&minimum, &maximum);
    record.levelCount = 1;
    record.levels[0] = (minimum + maximum) * 0.5;
    s->isosurfaceValues.SetAt(s->isosurfaceParam, record);
  }
  const int32_t count = std::min(record.levelCount, kMaxValues);
  for (int32_t i = 0; i < count; ++i) slider->AddMarker(ValueToPosition(slider, record.levels[i]));
}

// --- the marker slider's owner ---

BOOL CPalIsoSurface::ParseValue(CMarkerSlider*, const std::wstring& text, double* value) {
  CDoc* doc = Doc();
  return doc != nullptr && value != nullptr && doc->ParseValueText(text, UnitKind(), value) ? TRUE : FALSE;
}

int32_t CPalIsoSurface::FormatValue(CMarkerSlider*, double value, std::wstring* text) {
  CDoc* doc = Doc();
  if (text != nullptr) *text = doc != nullptr ? doc->FormatValueText(value, UnitKind(), true) : std::wstring();
  return 1;
}

std::wstring CPalIsoSurface::GetMarkerLabel(CMarkerSlider* slider, double position, int32_t option, int32_t,
                                            int32_t) {
  CDoc* doc = Doc();
  if (doc == nullptr) return {};
  return doc->FormatValueText(PositionToValue(slider, position), UnitKind(), option != 0);
}

double CPalIsoSurface::GetMaximum(CMarkerSlider*) {
  double minimum = 0.0, maximum = 0.0;
  ParamRange(&minimum, &maximum);
  return maximum;
}

double CPalIsoSurface::GetMinimum(CMarkerSlider*) {
  double minimum = 0.0, maximum = 0.0;
  ParamRange(&minimum, &maximum);
  return minimum;
}

double CPalIsoSurface::PositionToValue(CMarkerSlider*, double position) {
  double minimum = 0.0, maximum = 0.0;
  ParamRange(&minimum, &maximum);
  return PositionToValue(minimum, maximum, position);
}

double CPalIsoSurface::ValueToPosition(CMarkerSlider*, double value) {
  double minimum = 0.0, maximum = 0.0;
  ParamRange(&minimum, &maximum);
  return ValueToPosition(minimum, maximum, value);
}

// Keeps the stored levels in step with the slider by closing the gap: removing index 1 from 10,
// 20, 30 leaves 10, 30, with a count of 2 and the freed third place set to 0. The work is done on
// a copy, so the change counts only once SetAt has stored it.
void CPalIsoSurface::OnMarkerRemoved(CMarkerSlider* slider, int32_t index) {
  CQVPostViewSettings* s = Settings();
  if (slider != MarkerSlider() || s == nullptr) return;
  TIsosurfaceData record;
  if (const TIsosurfaceData* stored = s->isosurfaceValues.Lookup(s->isosurfaceParam)) record = *stored;
  if (index < 0 || index >= record.levelCount) return;
  for (int32_t i = index; i + 1 < record.levelCount; ++i) record.levels[i] = record.levels[i + 1];
  record.levels[--record.levelCount] = 0.0;
  s->isosurfaceValues.SetAt(s->isosurfaceParam, record);
}

void CPalIsoSurface::OnMarkerMoved(CMarkerSlider* slider, double position, int32_t* index) {
  CQVPostViewSettings* s = Settings();
  if (slider != MarkerSlider() || s == nullptr || index == nullptr) return;
  TIsosurfaceData record;
  if (const TIsosurfaceData* stored = s->isosurfaceValues.Lookup(s->isosurfaceParam)) record = *stored;
  // A negative index announces a new marker. It is appended, and its index goes back to the
  // caller: with 3 levels stored, the new one gets index 3 and the count becomes 4. Levels are
  // therefore in order of creation, not of size. When all 16 places are taken the index stays
  // negative and nothing is stored.
  if (*index < 0) {
    if (record.levelCount >= kMaxValues) return;
    *index = record.levelCount++;
  }
  if (*index >= record.levelCount) return;
  record.levels[*index] = PositionToValue(slider, position);
  s->isosurfaceValues.SetAt(s->isosurfaceParam, record);
}

void CPalIsoSurface::Reserved(CMarkerSlider*) {}

double CPalIsoSurface::ConvertValue(CMarkerSlider*, double value) { return value; }

// OnMarkerMoved and OnMarkerRemoved only update the stored record; the view follows from here, if
// the preview is on.
void CPalIsoSurface::OnSliderChanged(CMarkerSlider*) { RefreshPreview(); }

// --- colour ---

void CPalIsoSurface::EnableColourControls(bool single) {
  if (CColorButton* button = ColourButton()) button->Enable(single);
  if (qv::ui::CControl* label = Control(kColourLabel)) label->Enable(single);
}

void CPalIsoSurface::OnPaletteColors() {
  UpdateData(TRUE);
  if (CQVPostViewSettings* s = Settings()) s->isosurfaceFlag = 1;
  EnableColourControls(false);
  RefreshPreview();
}

void CPalIsoSurface::OnSingleColor() {
  UpdateData(TRUE);
  if (CQVPostViewSettings* s = Settings()) s->isosurfaceFlag = 0;
  EnableColourControls(true);
  RefreshPreview();
}

void CPalIsoSurface::OnColorChosen() {
  CQVPostViewSettings* s = Settings();
  CColorButton* button = ColourButton();
  if (s != nullptr && button != nullptr) s->isosurfaceOption = static_cast<int32_t>(button->GetColor());
  SetFocusTo(kColourButton);
  RefreshPreview();
}

// --- the box and the length ---

void CPalIsoSurface::OnEditBox() {
  CQVPostViewSettings* s = Settings();
  CDoc* doc = Doc();
  if (s == nullptr || doc == nullptr) return;
  EnterPostResScope();
  m_sheet->SetIsoSurfacePreview(1);
  double kept[6];
  std::copy(s->clipBox, s->clipBox + 6, kept);
  CBoxLimitsDlg dialog(s->clipBox, doc);
  dialog.m_callerEnteredScope = true;
  const int result = dialog.DoModal();
  // The dialog leaves the scope it was made in; one that never opened
  // leaves it here.
  if (dialog.m_callerEnteredScope) LeavePostResScope();
  if (result == IDOK) RefreshPreview();
  else std::copy(kept, kept + 6, s->clipBox);
  m_sheet->SetIsoSurfacePreview(0);
  doc->Redraw();
}

void CPalIsoSurface::OnEditLength() {
  CQVPostViewSettings* s = Settings();
  CDoc* doc = Doc();
  if (s == nullptr || doc == nullptr) return;
  // Held until the method returns, so it covers the dialog, the preview and the redraw. The dialog
  // writes through a pointer to clipValue, which is why the old length is kept for any result
  // other than OK.
  const CPostResScope scope;
  const double kept = s->clipValue;
  CLengthDlg dialog;
  dialog.value = &s->clipValue;
  dialog.document = doc;
  if (dialog.DoModal() == IDOK) RefreshPreview();
  else s->clipValue = kept;
  doc->Redraw();
}

// --- animation ---

void CPalIsoSurface::OnAnimate() {
  if (ApplyPreview() == 0) return;
  CDoc* doc = Doc();
  if (doc == nullptr || !InsertIsosurfaceAnimation(doc)) return;
  m_sheet->DestroyWindow();
}

void CPalIsoSurface::OnForwardState(BOOL flag) {
  if (!PageInitialised() || flag == FALSE) return;
  if (qv::ui::CControl* check = Control(kOptionCheck)) check->Enable(true);
  UpdateAnimateButton();
}

// Without a document no display flag counts as set, so the button is enabled. The slider
// visibility is set again on every call: the marker slider shown, the second one hidden.
void CPalIsoSurface::UpdateAnimateButton() {
  CDoc* doc = Doc();
  if (qv::ui::CControl* button = Control(kAnimateButton)) button->Enable(!DisplayFlagSet(doc, kAnimateBlockingFlag));
  if (CMarkerSlider* second = ControlAs<CMarkerSlider>(kSecondSlider)) second->Show(false);
  if (CMarkerSlider* slider = MarkerSlider()) slider->Show(true);
}

// --- keys and help ---

BOOL CPalIsoSurface::PreTranslateMessage(MSG* message) {
  if (message == nullptr || message->message != WM_KEYDOWN || message->wParam != kKeyReturn ||
      (m_sheet != nullptr && m_sheet->IsKeyboardLocked()))
    return CPalPage::PreTranslateMessage(message);
  switch (FocusId()) {
    case kColourButton: OnColorChosen(); break;
    case kBoxButton: OnEditBox(); break;
    case kLengthButton: OnEditLength(); break;
    case kAnimateButton: OnAnimate(); break;
    default:
      if (m_sheet != nullptr) m_sheet->OnOK();
      break;
  }
  return TRUE;
}


// --- preview ---

void CPalIsoSurface::RefreshPreview() {
  if (m_previewOn != 0) ApplyPreview();
}

BOOL CPalIsoSurface::ApplyPreview() {
  CDoc* doc = Doc();
  if (doc == nullptr || m_sheet == nullptr) return FALSE;
  // m_quiet doubles as a guard against re-entry: a second call arriving during Apply finds it set
  // and returns FALSE. Because only a value of 0 gets past this test, setting it back to 0
  // afterwards restores what was there.
  if (doc->m_quiet != 0 || m_sheet->IsKeyboardLocked()) return FALSE;
  doc->m_quiet = 1;
  const BOOL applied = m_sheet->Apply(TRUE);
  doc->m_quiet = 0;
  return applied;
}

void CPalIsoSurface::SetPreview(BOOL on) {
  const int32_t wanted = on != FALSE ? 1 : 0;
  if (wanted == m_previewOn) return;
  // The check box is set before the handler runs because OnPreviewClicked takes the new state from
  // the box, not from an argument. Without the box the preview ends up off.
  if (qv::ui::CControl* check = Control(kPreviewCheck)) check->SetValue(wanted);
  OnPreviewClicked();
}

BOOL CPalIsoSurface::OnSetActive() {
  if (m_previewRemembered != 0) SetPreview(TRUE);
  return CPalPage::OnSetActive();
}

BOOL CPalIsoSurface::OnKillActive() {
  // Must be saved before SetPreview(FALSE), which clears m_previewOn; the other way round,
  // OnSetActive would never turn the preview back on.
  m_previewRemembered = m_previewOn;
  if (m_previewOn != 0) SetPreview(FALSE);
  return CPalPage::OnKillActive();
}

CMapStringToDisplayRec* CPalIsoSurface::DisplayMap() const {
  return m_view != nullptr ? &m_view->DisplayMap(kIsosurfaceMap) : nullptr;
}

void CPalIsoSurface::Rebuild() {
  if (m_view == nullptr) return;
  m_view->RebuildPlots();
  if (CDoc* doc = Doc()) doc->m_scene.RedrawHostView();
}

// Switches between the view's own isosurface entry and the preview's. An entry that is showing is
// first stored with its reserved field at 1 and the plots are rebuilt, and only then is the map
// emptied, so the rebuild still finds the entry it has to take off. The marking is done on a copy,
// which leaves the remembered record ready to be put back.
void CPalIsoSurface::OnPreviewClicked() {
  const qv::ui::CControl* check = Control(kPreviewCheck);
  m_previewOn = check != nullptr && check->Value() == 1.0 ? 1 : 0;
  CMapStringToDisplayRec* map = DisplayMap();
  if (map == nullptr) return;
  if (m_previewOn != 0) {
    if (!m_rememberedKey.empty()) {
      // The view's own isosurfaces go off the screen while the preview shows.
      if (m_rememberedRecord.hidden == 0) {
        TFeatureDisplayRec off = m_rememberedRecord;
        off.reserved = 1;
        map->SetAt(m_rememberedKey, off);
        Rebuild();
      }
      map->RemoveAll();
    }
    // The key is made once and used again each time the preview is switched on, until FinishApply
    // clears it.
    if (m_previewKey.empty()) CComponent::CreateUuid(m_previewKey);
    m_previewRecord.hidden = 0;
    map->SetAt(m_previewKey, m_previewRecord);
    ApplyPreview();
    // Apply works on the map's entry, so the record is read back to pick up what changed there.
    // FinishApply later needs its display list to decide what to delete.
    if (const TFeatureDisplayRec* shown = map->Lookup(m_previewKey)) m_previewRecord = *shown;
    return;
  }
  if (!m_previewKey.empty()) {
    if (m_previewRecord.hidden == 0) {
      TFeatureDisplayRec off = m_previewRecord;
      off.reserved = 1;
      map->SetAt(m_previewKey, off);
      Rebuild();
    }
    map->RemoveAll();
  }
  if (!m_rememberedKey.empty() && m_rememberedRecord.hidden == 0) {
    TFeatureDisplayRec on = m_rememberedRecord;
    on.reserved = 0;
    map->SetAt(m_rememberedKey, on);
    Rebuild();
  }
}

// Forgets the record's display list, deleting it unless it is the one to keep; 0 means there is
// none. The view's GL context must be current, because glDeleteLists acts on the current context.
void CPalIsoSurface::DeleteListIfOwn(TFeatureDisplayRec& record, uint32_t keep) {
  if (record.list != 0 && record.list != keep) glDeleteLists(record.list, 1);
  record.list = 0;
}

void CPalIsoSurface::FinishApply() {
  // Cleared directly and not through SetPreview(FALSE), which would empty the display map of the
  // entries the apply has just left there.
  m_previewOn = 0;
  if (qv::ui::CControl* check = Control(kPreviewCheck)) check->SetValue(0);
  CMapStringToDisplayRec* map = DisplayMap();
  if (map != nullptr && !map->IsEmpty()) {
    std::wstring firstKey;
    TFeatureDisplayRec first;
    bool taken = false;
    map->ForEach([&](const std::wstring& key, const TFeatureDisplayRec& record) {
      // ForEach is not stopped early, so this flag makes all records after the first pass by
      // unused.
      if (taken) return;
      firstKey = key;
      first = record;
      taken = true;
    });
    const HGLRC context = static_cast<HGLRC>(m_view->m_glContext);
    bool current = context != nullptr && wglGetCurrentContext() == context;
    bool switched = false;
    if (!current && context != nullptr) {
      switched = wglMakeCurrent(static_cast<HDC>(m_view->m_glDeviceContext), context) != FALSE;
      current = switched;
    }
    // Without the view's context the lists stay where they are.
    if (current) {
      // The list of the entry now in the map must survive. If that entry uses list 7, a preview
      // record that also holds 7 only forgets it, while a remembered record holding 5 has list 5
      // deleted.
      DeleteListIfOwn(m_previewRecord, first.list);
      DeleteListIfOwn(m_rememberedRecord, first.list);
    }
    if (switched) wglMakeCurrent(nullptr, nullptr);
    m_rememberedKey = firstKey;
    m_rememberedRecord = first;
  } else {
    m_rememberedKey.clear();
    m_rememberedRecord = TFeatureDisplayRec{};
  }
  m_previewKey.clear();
  m_previewRecord = TFeatureDisplayRec{};
  if (m_view != nullptr) {
    // The snapshot object is created once and overwritten on later applies, so a cancel goes back
    // to the last finished apply and not to the state in which the sheet was opened.
    if (m_snapshot == nullptr) m_snapshot = CreatePostFeature<CQVPostViewSettings>();
    *m_snapshot = m_view->Settings();
  }
}

void CPalIsoSurface::RefreshFromCopy() {
  const CQVPostViewSettings* s = Settings();
  if (s == nullptr) return;
  m_radio = s->isosurfaceFlag == 0 ? 1 : 0;
  // The combo box has to show the copy's parameter before OnParameterChanged runs. That method
  // writes the selected entry into the settings, so in the other order the old selection would
  // replace the parameter just received.
  SelectParameter();
  OnParameterChanged();
  UpdateData(FALSE);
}

BOOL CPalIsoSurface::IsOptionChecked() const {
  const qv::ui::CControl* check = Control(kOptionCheck);
  return check != nullptr && check->Value() != 0.0 ? TRUE : FALSE;
}
