/*
 * Lets the user name a mesh cell in one of seven ways and writes the answer straight into the cell
 * record, or the parameter name, that the page owns. Template builders lay out the controls, a
 * common base routes keys, help and document access to the page and sheet, and three branches
 * handle value edits, a key grid and a parameter combo. Data flows both ways: Refresh loads
 * controls from the page, and change events clamp the input and store it back. The m_initialised
 * flag must be set before Refresh does anything, so each OnInitDialog sets it first.
 */
#include "post/dialogs/CMeshSearchDlg.h"

#include <cfloat>
#include <cmath>

#include "common/runtime/qvutil_msg.h"
#include "platform/ui/grid.h"
#include "post/core/FieldLink.h"
#include "post/dialogs/CMeshPage1.h"
#include "post/dialogs/CMeshSheet.h"
#include "post/dialogs/GridGuard.h"
#include "post/dialogs/PalParameterList.h"
#include "post/document/cdoc.h"
#include "post/tasks/CValueEdit.h"

namespace {

using qv::ui::ControlKind;

// Unit categories: the length one goes with the point coordinates, the number one with the integer
// edits and the key grid's text parsing.
constexpr int32_t kLengthCategory = 10;
constexpr int32_t kNumberCategory = 42;
// Both the number of level rows in the grid and the stride of one axis in the record's flat key
// array.
constexpr int32_t kKeyLevels = 8;
constexpr UINT kVkTab = 0x09;

// Takes the first count of three control ids, so count must not exceed 3. The edits are 80 wide at
// a pitch of 90: the third spans 190 to 270.
qv::ui::SDialogTemplate ValueTemplate(int32_t id, int32_t count) {
  qv::ui::SDialogTemplate t;
  t.id = id;
  const int32_t ids[3] = {CMeshSearchDlg::kFirstEdit, CMeshSearchDlg::kSecondEdit, CMeshSearchDlg::kThirdEdit};
  for (int32_t i = 0; i < count; ++i)
    t.items.push_back({ids[i], ControlKind::kEdit, RECT{10 + 90 * i, 10, 90 + 90 * i, 32}, L"", 0.0});
  // The template has no buttons; Enter and Escape are handled in PreTranslateMessage instead.
  t.defaultButton = 0;
  t.cancelButton = 0;
  // The factory makes each edit item a CValueEdit, which is the type Edit() later asks for.
  t.makeControl = [](const qv::ui::SDialogItem& item) -> std::unique_ptr<qv::ui::CControl> {
    return std::make_unique<CValueEdit>(item.id, item.position);
  };
  return t;
}

qv::ui::SDialogTemplate KeyTemplate() {
  qv::ui::SDialogTemplate t;
  t.id = CMeshKeyDlg::kTemplate;
  t.items = {{CMeshKeyDlg::kGrid, ControlKind::kGrid, RECT{10, 10, 280, 200}, L"", 0.0}};
  t.defaultButton = 0;
  t.cancelButton = 0;
  return t;
}

qv::ui::SDialogTemplate ComboTemplate(int32_t id) {
  qv::ui::SDialogTemplate t;
  t.id = id;
  t.items = {{CMeshExtremeDlg::kCombo, ControlKind::kComboBox, RECT{10, 10, 280, 32}, L"", -1.0}};
  t.defaultButton = 0;
  t.cancelButton = 0;
  return t;
}

}  // namespace

// ---- the family ----

CMeshSearchDlg::CMeshSearchDlg(CMeshPage1* page, qv::ui::SDialogTemplate dialogTemplate)
    : CDialog(std::move(dialogTemplate)), m_page(page), m_sheet(page != nullptr ? page->MeshSheet() : nullptr) {}

CDoc* CMeshSearchDlg::Doc() const { return m_page != nullptr ? m_page->Doc() : nullptr; }

// Unlike Doc(), this needs a page: the pointer is dereferenced without a test.
CELL_INFO& CMeshSearchDlg::Record() const { return m_page->Record(); }

// The sheet raises its closing flag before it destroys its window on Cancel, so bad text reported
// during that teardown brings up no message and is answered with 1. Otherwise the answer is 0.
int32_t CMeshSearchDlg::OnInvalidValue() {
  const bool closing = m_sheet != nullptr && m_sheet->IsClosing();
  if (!closing && Doc() != nullptr) MessageBoxFW(L"%ls", Doc()->GetInvalidValueText().c_str());
  return closing ? 1 : 0;
}

BOOL CMeshSearchDlg::OnHelpInfo(qv::ui::HELPINFO* info) {
  if (m_sheet != nullptr) m_sheet->OnHelpInfo(info);
  return TRUE;
}

qv::ui::CDialog* CMeshSearchDlg::OuterDialog() const { return m_page; }

void CMeshSearchDlg::OnOK() {
  if (m_sheet != nullptr) m_sheet->OnOK();
}

void CMeshSearchDlg::OnCancel() {
  if (m_sheet != nullptr) m_sheet->OnCancel();
}

BOOL CMeshSearchDlg::PreTranslateMessage(MSG* msg) {
  // FALSE leaves the message to further handling; TRUE means the key was consumed here.
  if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
  const WPARAM key = msg->wParam;
  if (key == qv::ui::VK_ESCAPE) {
    OnCancel();
    return TRUE;
  }
  if (key == qv::ui::VK_RETURN && m_takesEnter) {
    OnOK();
    return TRUE;
  }
  if (key == kVkTab && m_takesTab) {
    // The next control of the dialog takes the focus (after the last, the
    // first).
    const std::vector<qv::ui::CControl*> controls = ControlList();
    if (!controls.empty()) {
      // Stays 0 when no control of the list has the focus, so the first one gets it. With three
      // edits and the focus on index 2, (2 + 1) % 3 gives 0 again.
      size_t next = 0;
      for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i]->Id() == FocusId()) next = (i + 1) % controls.size();
      MoveFocus(controls[next]->Id());
    }
    return TRUE;
  }
  return FALSE;
}

// ---- value edits ----

CMeshValueSearchDlg::CMeshValueSearchDlg(CMeshPage1* page, int32_t templateId, int32_t mode, int32_t count)
    : CMeshSearchDlg(page, ValueTemplate(templateId, count)), m_mode(mode), m_count(count) {}

// Null for an index outside the edits this dialog was made with, even if the id exists in the
// family.
CValueEdit* CMeshValueSearchDlg::Edit(int32_t index) const {
  const int32_t ids[3] = {kFirstEdit, kSecondEdit, kThirdEdit};
  return index >= 0 && index < m_count ? ControlAs<CValueEdit>(ids[index]) : nullptr;
}

// Fails as soon as one edit is missing. Refresh and OnValueChanged rely on this: once
// m_initialised is set, they use Edit(i) without testing it.
bool CMeshValueSearchDlg::OnInitDialog() {
  CDoc* doc = Doc();
  double domain[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  if (m_mode == CELL_BY_POINT && doc != nullptr) doc->GetDomainBox(domain);
  IUnknown* units = doc != nullptr ? static_cast<IPostDoc*>(doc) : nullptr;
  for (int32_t i = 0; i < m_count; ++i) {
    CValueEdit* edit = Edit(i);
    if (edit == nullptr) return false;
    edit->PreSubclassWindow(GetSafeHwnd());
    if (m_mode == CELL_BY_POINT) {
      // The domain box holds a minimum and maximum pair per axis, so axis 1 (y) reads entries 2
      // and 3.
      edit->SetMin(domain[2 * i]);
      edit->SetMax(domain[2 * i + 1]);
      edit->SetUnits(units, kLengthCategory);
    } else {
      edit->SetMin(0.0);
      edit->SetMax(DBL_MAX);
      edit->SetUnits(units, kNumberCategory);
      edit->SetStep(1.0);
      edit->SetDigitsOnly(TRUE);
    }
  }
  // Set only after limits and units are in place, because OnValueChanged ignores notifications
  // until then and the record stays untouched during setup. It must still precede Refresh, which
  // returns at once while it is 0.
  m_initialised = 1;
  Refresh();
  return true;
}

// Integer fields widen to double exactly. The default branch serves the face-index mode.
double CMeshValueSearchDlg::RecordValue(int32_t index) const {
  const CELL_INFO& r = Record();
  switch (m_mode) {
    case CELL_BY_POINT: return r.point[index];
    case CELL_BY_POSITION: return r.position[index];
    case CELL_BY_INDEX: return r.cell_index;
    default: return r.wface_index;
  }
}

// The edits tell each value they are given; while they are reloaded the
// record is not written from edits that still hold their old values.
void CMeshValueSearchDlg::Refresh() {
  if (m_initialised == 0) return;
  // OnValueChanged copies all edits, not just the sender. With a record of 3, 4, 5 and edits still
  // at 0, loading the first would store 3, 0, 0, and the next edit would then be loaded with 0.
  m_refreshing = true;
  for (int32_t i = 0; i < m_count; ++i) Edit(i)->SetValue(RecordValue(i));
  m_refreshing = false;
}

// Typed text is committed (or refused); a field left alone keeps its exact
// value rather than the rounded one it shows.
BOOL CMeshValueSearchDlg::ValidateEdits() {
  // Stops at the first refusal; edits before it stay committed. The sheet then abandons its apply.
  for (int32_t i = 0; i < m_count; ++i)
    if (CValueEdit* edit = Edit(i); edit != nullptr && edit->CommitIfModified() == FALSE) return FALSE;
  return TRUE;
}

BOOL CMeshValueSearchDlg::OnNotify(WPARAM, LPARAM lparam, LRESULT* result) {
  auto* record = reinterpret_cast<NMVALUEEDIT*>(lparam);
  if (record == nullptr) return FALSE;
  if (record->hdr.code == VEN_VALUECHANGED) OnValueChanged();
  else if (record->hdr.code == VEN_INVALIDVALUE) record->accept = OnInvalidValue();
  else return FALSE;
  if (result != nullptr) *result = 0;
  return TRUE;
}

// Integers are truncated toward zero and never below 0.
void CMeshValueSearchDlg::OnValueChanged() {
  if (m_initialised == 0 || m_refreshing) return;
  CELL_INFO& r = Record();
  // Both bounds are tested before the cast, since converting an out-of-range double to int32_t is
  // undefined. 2.9 becomes 2, -0.5 becomes 0 and 3e9 becomes INT32_MAX.
  const auto whole = [](double v) { return v <= 0.0 ? 0 : (v >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(v)); };
  for (int32_t i = 0; i < m_count; ++i) {
    const double v = Edit(i)->GetValue();
    switch (m_mode) {
      case CELL_BY_POINT: r.point[i] = v; break;
      case CELL_BY_POSITION: r.position[i] = whole(v); break;
      case CELL_BY_INDEX: r.cell_index = whole(v); break;
      default: r.wface_index = whole(v); break;
    }
  }
  // Only the point mode redraws at once; the other requests have no effect on the view until the
  // sheet is applied.
  if (m_mode == CELL_BY_POINT && Doc() != nullptr) Doc()->Redraw();
}

// ---- the key grid ----

CMeshKeyDlg::CMeshKeyDlg(CMeshPage1* page) : CMeshSearchDlg(page, KeyTemplate()) {
  // The base must not act on Tab or Enter here, as the override below hands both to the grid.
  m_takesTab = false;
  m_takesEnter = false;
  CDoc* doc = Doc();
  CFieldLink* link = doc != nullptr ? doc->GetFieldLink() : nullptr;
  // Read into a local first, so that a missing or failing library call leaves m_counts at 1 and
  // row 1 then accepts index 0 alone. The counts are taken once, at construction.
  int32_t n[3] = {0, 0, 0};
  if (link != nullptr && link->get_MESH_DIM != nullptr && link->get_MESH_DIM(&n[0], &n[1], &n[2]) != 0)
    for (int a = 0; a < 3; ++a) m_counts[a] = n[a];
}

BOOL CMeshKeyDlg::PreTranslateMessage(MSG* msg) {
  // Both keys count as handled even if there is no grid, so Enter can never apply the sheet from
  // this dialog.
  if (msg != nullptr && msg->message == WM_KEYDOWN && (msg->wParam == qv::ui::VK_RETURN || msg->wParam == kVkTab)) {
    // The grid takes the key: it reaches the grid as WM_KEYDOWN.
    if (qv::ui::CGrid* grid = Grid()) grid->Send(WM_KEYDOWN, msg->wParam, 0);
    return TRUE;
  }
  return CMeshSearchDlg::PreTranslateMessage(msg);
}

qv::ui::CGrid* CMeshKeyDlg::Grid() const { return ControlAs<qv::ui::CGrid>(kGrid); }

bool CMeshKeyDlg::OnInitDialog() {
  qv::ui::CGrid* grid = Grid();
  if (grid == nullptr) return false;
  const bool built = GridGuard("CMeshKeyDlg::OnInitDialog", [&] {
    // One label column plus three axes, and one header row plus eight levels.
    grid->SetCols(4);
    grid->SetRows(kKeyLevels + 1);
    grid->SetFixedRows(1);
    const wchar_t* axes[3] = {L"X", L"Y", L"Z"};
    for (int32_t c = 1; c <= 3; ++c) grid->PutTextMatrix(0, c, axes[c - 1]);
    for (int32_t r = 1; r <= kKeyLevels; ++r) grid->PutTextMatrix(r, 0, std::to_wstring(r - 1));
  });
  if (!built) return false;
  grid->SetEventHandler([this](qv::ui::SGridEvent& event) { OnGridEvent(event); });
  m_initialised = 1;
  Refresh();
  return true;
}

void CMeshKeyDlg::Refresh() {
  qv::ui::CGrid* grid = Grid();
  if (m_initialised == 0 || grid == nullptr) return;
  GridGuard("CMeshKeyDlg::Refresh", [&] {
    // The key is stored axis by axis, eight levels each. Row 3 of column 2 is entry 1 * 8 + 2 =
    // 10, level 2 of y.
    for (int32_t c = 1; c <= 3; ++c)
      for (int32_t r = 1; r <= kKeyLevels; ++r)
        grid->PutTextMatrix(r, c, std::to_wstring(Record().key[(c - 1) * kKeyLevels + (r - 1)]));
  });
}

// Parses the text, clamps it as a double to the int32_t range, truncates it, then applies the
// limit of the row. With 40 base cells along an axis, 57 in row 1 becomes 39; in any later row it
// becomes 1. On false, the output is not written.
bool CMeshKeyDlg::ClampKey(const std::wstring& text, int32_t row, int32_t column, int32_t* value) const {
  double v = 0.0;
  CDoc* doc = Doc();
  if (doc != nullptr) {
    if (!doc->ParseValueText(text, kNumberCategory, &v)) return false;
  } else {
    wchar_t* end = nullptr;
    v = std::wcstod(text.c_str(), &end);
    // Without a document the whole text must be a number: "12a" is refused because parsing stops
    // before its end.
    if (end == text.c_str() || *end != L'\0') return false;
  }
  // Only NaN is refused here; an infinity passes and is clamped to 0 or 2147483647 below.
  if (!std::isfinite(v) && !std::isinf(v)) return false;
  if (v < 0.0) v = 0.0;
  if (v > 2147483647.0) v = 2147483647.0;
  int32_t whole = static_cast<int32_t>(v);
  if (row == 1) {
    // The outer maximum keeps the limit at 0 when a count is 0, where it would otherwise be -1.
    const int32_t limit = std::max(0, m_counts[column - 1] - 1);
    if (whole > limit) whole = limit;
  } else if (whole > 1) {
    whole = 1;
  }
  *value = whole;
  return true;
}

void CMeshKeyDlg::OnGridEvent(qv::ui::SGridEvent& event) {
  // The header row and the level labels cannot be edited.
  if (event.id == qv::ui::kGridBeforeEdit && (event.row < 1 || event.column < 1)) event.cancel = TRUE;
  if (event.id != qv::ui::kGridValidateEdit || event.row < 1 || event.column < 1 || event.column > 3) return;
  GridGuard("CMeshKeyDlg::OnValidateEdit", [&] {
    qv::ui::CGrid& grid = *Grid();
    int32_t value = 0;
    if (!ClampKey(grid.GetEditorText(), event.row, event.column, &value)) {
      if (Doc() != nullptr) MessageBoxFW(L"%ls", Doc()->GetInvalidValueText().c_str());
      // The edit is cancelled and the record keeps its former value.
      event.cancel = TRUE;
      return;
    }
    Record().key[(event.column - 1) * kKeyLevels + (event.row - 1)] = value;
    // Shows what was stored: 5 typed in row 4 turns into 1.
    grid.PutEditorText(std::to_wstring(value));
  });
}

// ---- minimum and maximum ----

CMeshExtremeDlg::CMeshExtremeDlg(CMeshPage1* page, int32_t templateId)
    : CMeshSearchDlg(page, ComboTemplate(templateId)) {
  m_takesTab = false;
}

bool CMeshExtremeDlg::OnInitDialog() {
  m_initialised = 1;
  Refresh();
  // Stores the shown name in the page even if the user never touches the combo, so a search has a
  // parameter from the start.
  OnSelectionChanged();
  return true;
}

// Matches by display name and falls back to the first entry when the page's parameter is not
// listed. If the parameters cannot be collected, the combo stays empty.
void CMeshExtremeDlg::Refresh() {
  auto* combo = ControlAs<qv::ui::CListBox>(kCombo);
  if (m_initialised == 0 || combo == nullptr) return;
  combo->ResetContent();
  CPalParameterList list;
  if (!CollectPalParameters(Doc(), EPalParameterSet::kField, {}, &list)) return;
  int32_t selected = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    combo->AddItem(list[i].name);
    if (list[i].name == m_page->Parameter()) selected = static_cast<int32_t>(i);
  }
  combo->SetSelection(selected);
}

void CMeshExtremeDlg::OnCommand(int32_t id) {
  if (id == kCombo) OnSelectionChanged();
}

void CMeshExtremeDlg::OnSelectionChanged() {
  auto* combo = ControlAs<qv::ui::CListBox>(kCombo);
  // Without a selection the page keeps the parameter it had.
  if (m_initialised == 0 || combo == nullptr || combo->Selection() < 0) return;
  m_page->Parameter() = combo->GetWindowText();
}
