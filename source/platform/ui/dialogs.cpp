/*
 * Implements a list box and dialogs that run without a user: a dialog builds its controls from a
 * template, gets a message window, and is driven by direct calls or by queued steps. Open does the
 * set-up for both DoModal and Create, and EndDialog takes it down again. Click, Type and Select
 * check that the control takes input, move the focus to it, change its value where it has one, and
 * then notify the dialog. A notification may end or even delete the dialog; m_alive, copied
 * beforehand, tells the caller afterwards whether the object still exists.
 */
#include "platform/ui/dialogs.h"

#include <algorithm>
#include <cwctype>
#include <utility>

#include "platform/system/qvsystem.h"
#include "platform/ui/active_dialogs.h"
#include "platform/ui/buttons.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/grid.h"
#include "platform/ui/ui_driver.h"

namespace qv::ui {

namespace {

// Callback for qvsys_dialog_script_pop; `context` is the vector that TakeScript is filling, so the
// steps arrive in the order of the calls.
void TakeStep(void* context, const qvsys_dialog_step* step) {
  auto* steps = static_cast<std::vector<SDialogStep>*>(context);
  SDialogStep taken;
  // Actions cross the C interface as plain integers, so the order of SDialogStep::Action has to
  // agree between whoever queues a script and whoever plays it.
  taken.action = static_cast<SDialogStep::Action>(step->action);
  taken.id = step->id;
  taken.index = step->index;
  if (step->text != nullptr) taken.text = step->text;
  steps->push_back(std::move(taken));
}

// The steps of the template's next showing; none when nothing is queued.
std::vector<SDialogStep> TakeScript(int32_t templateId) {
  std::vector<SDialogStep> steps;
  qvsys_dialog_script_pop(templateId, &TakeStep, &steps);
  return steps;
}

// An empty string adds no item, but a trailing newline adds an empty one: "A\nB\n" gives "A", "B"
// and "", because `start` may equal the size (4) for one last pass.
void AddLines(CListBox* list, const std::wstring& lines) {
  size_t start = 0;
  while (!lines.empty() && start <= lines.size()) {
    const size_t end = lines.find(L'\n', start);
    list->AddItem(lines.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
}

std::unique_ptr<CControl> MakeModelControl(const SDialogItem& item) {
  switch (item.kind) {
    case ControlKind::kTrackbar: return std::make_unique<CTrackbar>(item.id, item.position);
    case ControlKind::kGrid: return std::make_unique<CGrid>(item.id, item.position);
    case ControlKind::kListBox: return std::make_unique<CListBox>(item.id, item.position);
    case ControlKind::kComboBox: return std::make_unique<CComboBox>(item.id, item.position);
    case ControlKind::kButton:
    case ControlKind::kCheckBox:
    case ControlKind::kRadio: return std::make_unique<CButton>(item.id, item.kind, item.position);
    default: return std::make_unique<CControl>(item.id, item.kind, item.position);
  }
}

// The dialog's factory goes first, and a null answer falls back to the model's kinds. The list
// test is a dynamic_cast, so a factory's own subclass of CListBox is also filled from the
// caption's lines.
std::unique_ptr<CControl> MakeControl(const SDialogItem& item, const ControlFactory& factory) {
  std::unique_ptr<CControl> control = factory ? factory(item) : nullptr;
  if (control == nullptr) control = MakeModelControl(item);
  auto* list = dynamic_cast<CListBox*>(control.get());
  if (list == nullptr) {
    control->SetCaption(item.caption);
    control->SetValue(item.value);
    return control;
  }
  // A list box's value is the index of its selected item; one outside the
  // items selects none.
  AddLines(list, item.caption);
  // The range is tested as a double, before the cast, so a huge value or a NaN ends as -1 instead
  // of overflowing int32_t. The items must already be added, since the test uses their count.
  const bool inside = item.value >= 0 && item.value < static_cast<double>(list->Items().size());
  list->SetSelection(inside ? static_cast<int32_t>(item.value) : -1);
  return control;
}

bool IsListKind(ControlKind kind) { return kind == ControlKind::kListBox || kind == ControlKind::kComboBox; }

// Maps one wchar_t at a time under the current C locale, so the length never changes.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

}  // namespace

CListBox::CListBox(int32_t id, const RECT& position) : CListBox(id, ControlKind::kListBox, position) {}

CListBox::CListBox(int32_t id, ControlKind kind, const RECT& position) : CControl(id, kind, position) {
  // Index 0 is a real item, so "nothing selected" has to be stored explicitly.
  SetValue(-1);
}

std::wstring CListBox::GetWindowText() const {
  const int32_t index = Selection();
  return index >= 0 && index < static_cast<int32_t>(m_items.size()) ? m_items[index] : std::wstring();
}

// Needs the whole text to match; unlike FindText it ignores case and accepts no prefix.
int32_t CListBox::FindStringExact(const std::wstring& text) const {
  const std::wstring wanted = Lower(text);
  for (size_t i = 0; i < m_items.size(); ++i)
    if (Lower(m_items[i]) == wanted) return static_cast<int32_t>(i);
  return -1;
}

bool CListBox::DeleteItem(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(m_items.size())) return false;
  const int32_t selected = Selection();
  // m_items and m_data are parallel arrays: each insertion or removal must touch both at the same
  // index.
  m_items.erase(m_items.begin() + index);
  m_data.erase(m_data.begin() + index);
  // With item 3 selected, deleting item 1 moves the selection to 2, deleting 3 clears it, and
  // deleting 4 leaves it at 3. A selection of -1 stays -1, as `index` is not negative here.
  SetValue(selected == index ? -1 : (selected > index ? selected - 1 : selected));
  return true;
}

// Appending leaves the indexes of the earlier items, and so the selection, as they were.
int32_t CListBox::AddItem(const std::wstring& text, int32_t data) {
  m_items.push_back(text);
  m_data.push_back(data);
  Invalidate();
  return static_cast<int32_t>(m_items.size()) - 1;
}

int32_t CListBox::ItemData(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(m_data.size()) ? m_data[index] : 0;
}

void CListBox::ResetContent() {
  m_items.clear();
  m_data.clear();
  SetValue(-1);
}

void CListBox::SetSelection(int32_t index) {
  SetValue(index >= 0 && index < static_cast<int32_t>(m_items.size()) ? index : -1);
}

int32_t CListBox::FindText(const std::wstring& text) const {
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i] == text) return static_cast<int32_t>(i);
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].compare(0, text.size(), text) == 0) return static_cast<int32_t>(i);
  return -1;
}

CDialog::CDialog(SDialogTemplate dialogTemplate) : m_template(std::move(dialogTemplate)) {}

// Clears m_alive first, so callers further up the stack that hold a copy can tell that the object
// is gone. A dialog deleted while open loses its window here, but OnDestroy, the close handler and
// PostNcDestroy do not run.
CDialog::~CDialog() {
  *m_alive = false;
  if (m_window != nullptr) {
    UnregisterOpenDialog(m_window);
    ::DestroyWindow(m_window);
  }
}

// The window's user data is the CDialog that owns it; the call then goes to the virtual
// WindowProc, so a derived dialog can take messages first.
LRESULT CDialog::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* dialog = static_cast<CDialog*>(GetWindowUserData(window));
  return dialog != nullptr ? dialog->WindowProc(message, wparam, lparam) : 0;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // Drops messages that arrive while Open is still making the controls, or after EndDialog has
  // begun to take them down.
  if (!m_open) return 0;
  switch (message) {
    case WM_COMMAND: {
      // The low word is the control's id and the high word the code: 0x000103E9 is id 1001 with
      // code 1. Ids sent this way must therefore fit in 16 bits.
      const auto id = static_cast<int32_t>(wparam & 0xFFFF);
      const auto code = static_cast<int32_t>((wparam >> 16) & 0xFFFF);
      if (code == BN_CLICKED) RouteClick(id);
      else OnControlNotify(id, code);
      return 0;
    }
    case WM_NOTIFY: {
      LRESULT result = 0;
      OnNotify(wparam, lparam, &result);
      return result;
    }
    case WM_HSCROLL:
      // The position also has only 16 bits here, while Select calls OnHScroll directly and passes
      // the whole index.
      OnHScroll(static_cast<UINT>(wparam & 0xFFFF), static_cast<UINT>((wparam >> 16) & 0xFFFF),
                ControlFromWindow(reinterpret_cast<HWND>(lparam)));
      return 0;
    case WM_HELP: return OnHelpInfo(reinterpret_cast<HELPINFO*>(lparam));
    case WM_QV_UIDRIVE:
      // Both parameters are pointers within this process: the request in lparam, the reply to fill
      // in wparam. The message answers 1 even when one of them is null and nothing is run.
      if (lparam != 0 && wparam != 0) Drive(*reinterpret_cast<const SUiRequest*>(lparam), reinterpret_cast<SUiReply*>(wparam));
      return 1;
    default: return 0;
  }
}

// Shared start of DoModal and Create. The state of an earlier showing is reset first, so a dialog
// that has ended can be opened again.
bool CDialog::Open(HWND parent, bool modal) {
  if (m_open) return false;
  m_parent = parent;
  m_modal = modal;
  m_visible = false;
  m_enabled = true;
  m_result = 0;
  m_focus = 0;
  // Only a modeless dialog waits for ShowWindow to play its script; DoModal plays it directly.
  m_scriptPending = !modal;
  m_window = CreateMessageWindow(&CDialog::Procedure, this);
  MakeControls();
  // Must come before OnInitDialog, because Control() and UpdateData refuse to work on a closed
  // dialog.
  m_open = true;
  // A page is driven through its sheet: only outermost dialogs are listed.
  if (OuterDialog() == nullptr) RegisterOpenDialog(m_window);
  // A refusal undoes the set-up without OnDestroy, the close handler or PostNcDestroy, so a caller
  // cannot rely on the handler for clean-up when opening fails.
  if (!OnInitDialog()) {
    m_open = false;
    m_controls.clear();
    UnregisterOpenDialog(m_window);
    ::DestroyWindow(m_window);
    m_window = nullptr;
    return false;
  }
  return true;
}

void CDialog::MakeControls() {
  m_controls.clear();
  RECT extent{0, 0, 0, 0};
  for (const SDialogItem& item : m_template.items) {
    m_controls.push_back(MakeControl(item, m_template.makeControl));
    m_controls.back()->SetParentWindow(m_window);
    extent.right = std::max(extent.right, item.position.right);
    extent.bottom = std::max(extent.bottom, item.position.bottom);
  }
  // Without a template size, the furthest right edge decides: items ending at 120 and 200 give a
  // width of 210. The height follows the bottom edges in the same way.
  m_width = m_template.width > 0 ? m_template.width : static_cast<int32_t>(extent.right) + 10;
  m_height = m_template.height > 0 ? m_template.height : static_cast<int32_t>(extent.bottom) + 10;
}

// Returns as soon as the script has been played. The object must outlive its own close handler,
// since m_open and m_result are still read afterwards; deleting the dialog in that handler is only
// for modeless ones.
int CDialog::DoModal(HWND parent) {
  if (!Open(parent, true)) return -1;
  m_visible = true;
  PlayScript();
  // Ends the dialog directly, not through OnCancel, so an override that keeps the dialog open
  // cannot hold up DoModal.
  if (m_open) EndDialog(IDCANCEL);
  return m_result;
}

bool CDialog::Create(HWND parent) { return Open(parent, false); }

void CDialog::ShowWindow(int command) {
  if (!m_open) return;
  m_visible = command != SW_HIDE;
  if (!m_visible || !m_scriptPending) return;
  // Cleared before playing, so a step that calls ShowWindow again does not take the script queued
  // for the next showing.
  m_scriptPending = false;
  // The script may end the dialog and its close handler delete it.
  PlayScript();
}

void CDialog::SetWindowSize(int32_t width, int32_t height) {
  m_width = width;
  m_height = height;
  OnSize(width, height);
}

// The order matters: OnDestroy still sees the controls, then the state is closed, then the
// controls and the window go, and only then do the close handler and PostNcDestroy run. Control
// pointers obtained earlier are invalid once this returns.
void CDialog::EndDialog(int result) {
  if (!m_open) return;
  const std::shared_ptr<bool> alive = m_alive;
  OnDestroy();
  // OnDestroy may itself end or delete the dialog; the nested call has then done the rest.
  if (!*alive || !m_open) return;
  // Set before anything is taken down, so an EndDialog called from the close handler returns at
  // once and the handler runs a single time.
  m_open = false;
  m_visible = false;
  m_scriptPending = false;
  m_result = result;
  m_controls.clear();
  UnregisterOpenDialog(m_window);
  ::DestroyWindow(m_window);
  m_window = nullptr;
  // The handler, or PostNcDestroy, may delete this dialog.
  if (CloseHandler handler = m_onClose) handler(*this, result);
  // The handler ran from a local copy, so it stayed valid even if it deleted the dialog and
  // m_onClose with it.
  if (*alive) PostNcDestroy();
}

CControl* CDialog::Control(int32_t id) const {
  if (!m_open) return nullptr;
  for (const auto& control : m_controls)
    if (control->Id() == id) return control.get();
  return nullptr;
}

CControl* CDialog::ControlFromWindow(HWND window) const {
  if (!m_open || window == nullptr) return nullptr;
  for (const auto& control : m_controls)
    if (control->Window() == window) return control.get();
  return nullptr;
}

std::vector<CControl*> CDialog::ControlList() const {
  std::vector<CControl*> list;
  if (!m_open) return list;
  for (const auto& control : m_controls) list.push_back(control.get());
  return list;
}

// Ids stay unique because a taken one is refused. A refused control is destroyed with the
// parameter, so the caller does not get it back.
CControl* CDialog::AddControl(std::unique_ptr<CControl> control) {
  if (!m_open || control == nullptr || Control(control->Id()) != nullptr) return nullptr;
  control->SetParentWindow(m_window);
  m_controls.push_back(std::move(control));
  return m_controls.back().get();
}

bool CDialog::RemoveControl(int32_t id) {
  for (auto it = m_controls.begin(); it != m_controls.end(); ++it) {
    if ((*it)->Id() != id) continue;
    // Keeps FocusId from naming a control that no longer exists.
    if (m_focus == id) m_focus = 0;
    m_controls.erase(it);
    return true;
  }
  return false;
}

CDialog* CDialog::DialogOf(int32_t id) { return Control(id) != nullptr ? this : nullptr; }

// Callers that accept several kinds pass the control's own kind, which leaves just the tests for
// presence, enabled and visible.
CControl* CDialog::Usable(int32_t id, ControlKind kind) const {
  CControl* control = Control(id);
  if (!m_enabled || control == nullptr || !control->Enabled() || !control->Visible() || control->Kind() != kind)
    return nullptr;
  return control;
}

// --- the focus ---

CControl* CDialog::FocusedControl(CDialog** holder) {
  // Asks the controls themselves instead of reading m_focus, which SetFocusTo can change without
  // any message being sent. `holder` is written only when a control is found.
  for (const auto& control : m_controls) {
    if (!control->HasFocus()) continue;
    if (holder != nullptr) *holder = this;
    return control.get();
  }
  return nullptr;
}

// True also when nothing had the focus. After WM_KILLFOCUS the control is asked again, and one
// that still has the focus has refused to give it up.
bool CDialog::LoseFocus(int32_t newId) {
  CControl* focused = FocusedControl(nullptr);
  if (focused == nullptr) return true;
  focused->Send(WM_KILLFOCUS, static_cast<WPARAM>(newId));
  return !focused->HasFocus();
}

void CDialog::MoveFocus(int32_t id) {
  CControl* target = Control(id);
  // A control that already has the focus, or an id that is not here, is merely recorded; no
  // messages are sent.
  if (target == nullptr || target->HasFocus()) {
    m_focus = id;
    return;
  }
  // Starts from the outermost dialog, because the focus may be held by the sheet around this page.
  CDialog* outer = this;
  while (outer->OuterDialog() != nullptr) outer = outer->OuterDialog();
  const std::shared_ptr<bool> alive = m_alive;
  const bool released = outer->LoseFocus(id);
  if (!*alive || !m_open || !released) return;  // a control that kept the focus keeps it
  // The control is looked up again below, since the WM_KILLFOCUS handling may have removed it.
  m_focus = id;
  if (CControl* now = Control(id)) now->Send(WM_SETFOCUS);
}

// --- the framework's messages ---

void CDialog::OnControlNotify(int32_t id, int32_t code) {
  // Other codes stop here, LBN_DBLCLK among them, so a dialog that wants double clicks has to
  // override this method.
  if (code == BN_CLICKED || code == LBN_SELCHANGE || code == EN_CHANGE) OnCommand(id);
}

BOOL CDialog::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }

// `slider` is null when the message's window is none of this dialog's controls; such a message is
// ignored.
void CDialog::OnHScroll(UINT, UINT, CControl* slider) {
  if (slider != nullptr) OnCommand(slider->Id());
}

BOOL CDialog::OnHelpInfo(HELPINFO*) { return FALSE; }

void CDialog::RouteClick(int32_t id) {
  // OnOK and OnCancel may end the dialog, and its handler delete it.
  if (id == m_template.defaultButton) OnOK();
  else if (id == m_template.cancelButton) OnCancel();
  else OnControlNotify(id, BN_CLICKED);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  if (!m_open) return FALSE;
  CDataExchange exchange(this, saveAndValidate);
  DoDataExchange(&exchange);
  if (!exchange.Failed()) return TRUE;
  // Goes through MoveFocus, so the control that had the focus gets its WM_KILLFOCUS first.
  MoveFocus(exchange.FailedId());
  return FALSE;
}

// --- radio groups ---

std::vector<int32_t> CDialog::RadioGroup(int32_t id) const {
  // Steps back from the button to the start of its group, then collects forwards. For radios 10,
  // 11, 12, 13 with 12 listed in groupStarts, asking for 13 gives 12 and 13, and asking for 11
  // gives 10 and 11. An id that is not a radio button gives an empty group.
  std::vector<int32_t> group;
  const auto starts = [&](int32_t candidate) {
    return std::find(m_template.groupStarts.begin(), m_template.groupStarts.end(), candidate) !=
           m_template.groupStarts.end();
  };
  size_t at = 0;
  while (at < m_controls.size() && m_controls[at]->Id() != id) ++at;
  if (at == m_controls.size() || m_controls[at]->Kind() != ControlKind::kRadio) return group;
  while (at > 0 && m_controls[at - 1]->Kind() == ControlKind::kRadio && !starts(m_controls[at]->Id())) --at;
  // The first button is taken untested, as it may itself be a listed group start, which would end
  // the loop at once.
  do {
    group.push_back(m_controls[at]->Id());
    ++at;
  } while (at < m_controls.size() && m_controls[at]->Kind() == ControlKind::kRadio && !starts(m_controls[at]->Id()));
  return group;
}

// Looks only from firstId onwards; a checked button earlier in the same group counts as none.
int32_t CDialog::CheckedRadio(int32_t firstId) const {
  const std::vector<int32_t> group = RadioGroup(firstId);
  const auto first = std::find(group.begin(), group.end(), firstId);
  for (auto it = first; it != group.end(); ++it)
    if (Control(*it)->Value() != 0.0) return static_cast<int32_t>(it - first);
  return -1;
}

// Clears the whole group, including buttons before firstId, and sends no notification. The `it >=
// first` test matters for index -1: with group 10, 11, 12 and firstId 11, button 10 lies at offset
// -1 and would otherwise be checked.
void CDialog::CheckRadio(int32_t firstId, int32_t index) {
  const std::vector<int32_t> group = RadioGroup(firstId);
  const auto first = std::find(group.begin(), group.end(), firstId);
  for (auto it = group.begin(); it != group.end(); ++it)
    Control(*it)->SetValue(it >= first && it - first == index ? 1.0 : 0.0);
}

// --- driving ---

bool CDialog::Click(int32_t id) {
  CControl* control = Control(id);
  if (control == nullptr || Usable(id, control->Kind()) == nullptr) return false;
  const std::shared_ptr<bool> alive = m_alive;
  switch (control->Kind()) {
    case ControlKind::kCheckBox:
      MoveFocus(id);
      if (!*alive || !m_open) return true;
      // The new state is stored before the notification, so OnCommand reads the value after the
      // click.
      control->SetValue(control->Value() != 0.0 ? 0.0 : 1.0);
      OnControlNotify(id, BN_CLICKED);
      return true;
    case ControlKind::kRadio: {
      MoveFocus(id);
      if (!*alive || !m_open) return true;
      const std::vector<int32_t> group = RadioGroup(id);
      // Clicking a button that is already checked changes nothing in the group but still notifies.
      for (int32_t member : group) Control(member)->SetValue(member == id ? 1.0 : 0.0);
      OnControlNotify(id, BN_CLICKED);
      return true;
    }
    case ControlKind::kButton: {
      MoveFocus(id);
      if (!*alive || !m_open) return true;
      // A button that handles its own click (its reflected notification)
      // keeps it from the dialog.
      auto* button = dynamic_cast<CButton*>(Control(id));
      if (button != nullptr && button->OnClicked()) return true;
      if (*alive && m_open) RouteClick(id);
      return true;
    }
    default: return false;
  }
}

bool CDialog::SetCheck(int32_t id, int32_t state) {
  CControl* control = Control(id);
  if (control == nullptr || (state != 0 && state != 1)) return false;
  const ControlKind kind = control->Kind();
  if ((kind != ControlKind::kCheckBox && kind != ControlKind::kRadio) || Usable(id, kind) == nullptr) return false;
  // Any nonzero value counts as on. A state that already holds succeeds without a focus move or a
  // notification.
  if ((control->Value() != 0.0) == (state != 0)) return true;
  if (state != 0 || kind == ControlKind::kCheckBox) return Click(id);
  // A click can only set a radio button, so clearing one is done by hand and leaves its group with
  // none checked.
  MoveFocus(id);
  if (Control(id) == nullptr) return true;
  control->SetValue(0.0);
  OnControlNotify(id, BN_CLICKED);
  return true;
}

bool CDialog::Type(int32_t id, const std::wstring& text) {
  if (Usable(id, ControlKind::kEdit) == nullptr) return false;
  MoveFocus(id);
  CControl* edit = Control(id);
  if (edit == nullptr) return true;
  edit->UserType(text);
  OnControlNotify(id, EN_CHANGE);
  return true;
}

// The index is checked before the focus moves, so a refused call has no side effects. A list of 3
// items takes 0 to 2, while a trackbar takes both ends of its range.
bool CDialog::Select(int32_t id, int32_t index) {
  CControl* control = Control(id);
  if (control == nullptr || Usable(id, control->Kind()) == nullptr) return false;
  switch (control->Kind()) {
    case ControlKind::kListBox:
    case ControlKind::kComboBox: {
      const auto* list = static_cast<CListBox*>(control);
      if (index < 0 || index >= static_cast<int32_t>(list->Items().size())) return false;
      break;
    }
    case ControlKind::kTrackbar: {
      const auto* bar = static_cast<CTrackbar*>(control);
      if (index < bar->RangeMin() || index > bar->RangeMax()) return false;
      break;
    }
    case ControlKind::kCheckBox:
      if (index != 0 && index != 1) return false;
      break;
    default: return false;
  }
  const std::shared_ptr<bool> alive = m_alive;
  MoveFocus(id);
  if (!*alive || Control(id) == nullptr) return true;
  control->SetValue(index);
  if (control->Kind() == ControlKind::kTrackbar) {
    OnHScroll(SB_THUMBPOSITION, static_cast<UINT>(index), control);
    return true;
  }
  // Unlike SetCheck, this notifies even when the check box was already in that state.
  OnControlNotify(id, control->Kind() == ControlKind::kCheckBox ? BN_CLICKED : LBN_SELCHANGE);
  return true;
}

// Sends only the notification; the selection is left as it is, so a caller selects the item first.
bool CDialog::DoubleClick(int32_t id) {
  CControl* control = Control(id);
  if (control == nullptr || !IsListKind(control->Kind()) || Usable(id, control->Kind()) == nullptr) return false;
  const std::shared_ptr<bool> alive = m_alive;
  MoveFocus(id);
  if (*alive && m_open) OnControlNotify(id, LBN_DBLCLK);
  return true;
}

bool CDialog::Check(int32_t id, const std::wstring& text, bool on) {
  auto* grid = static_cast<CGrid*>(Usable(id, ControlKind::kGrid));
  if (grid == nullptr) return false;
  // A CGridError from the search or the edit becomes a plain false, so a script step cannot throw
  // because of the grid.
  try {
    const int32_t row = grid->FindRow(text);
    const int32_t column = row < 0 ? -1 : grid->CheckColumn(row);
    if (column < 0) return false;
    if ((grid->GetCell(kCellChecked, row, column) == kChecked) == on) return true;
    return grid->UserEdit(row, column);
  } catch (const CGridError&) {
    return false;
  }
}

bool CDialog::SelectText(int32_t id, const std::wstring& text) {
  CControl* control = Control(id);
  if (control == nullptr || !IsListKind(control->Kind())) return false;
  const auto* list = static_cast<const CListBox*>(Usable(id, control->Kind()));
  if (list == nullptr) return false;
  const int32_t index = list->FindText(text);
  // Goes through Select, so the focus moves and the dialog is notified as for a choice by index.
  return index >= 0 && Select(id, index);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
  // Enter and Escape are consumed even when Ok or Cancel refuses, for example because the button
  // is disabled, so they do not reach the outer dialog or the control.
  if (msg->wParam == VK_RETURN) {
    CDialog* holder = nullptr;
    CControl* focused = FocusedControl(&holder);
    if (focused != nullptr && focused->Kind() == ControlKind::kButton) holder->RouteClick(focused->Id());
    else Ok();
    return TRUE;
  }
  if (msg->wParam == VK_ESCAPE) {
    Cancel();
    return TRUE;
  }
  return FALSE;
}

// `holder` may be a page inside this dialog; its own m_alive is watched, as the page can go
// separately.
bool CDialog::Key(int32_t id, UINT virtualKey) {
  if (!m_open || !m_enabled) return false;
  CDialog* holder = id != 0 ? DialogOf(id) : this;
  if (holder == nullptr) return false;
  CControl* control = id != 0 ? holder->Control(id) : nullptr;
  if (id != 0 && (control == nullptr || !control->Enabled() || !control->Visible())) return false;
  const std::shared_ptr<bool> alive = holder->m_alive;
  if (control != nullptr) {
    holder->MoveFocus(id);
    // Moving the focus may have ended the dialog or replaced the control; the key then counts as
    // handled.
    if (!*alive || holder->Control(id) != control) return true;
  }
  MSG msg{control != nullptr ? control->Window() : holder->m_window, WM_KEYDOWN, virtualKey, 0, 0, {0, 0}};
  // The filters from the inside out; the first that consumes the key ends
  // the walk (and may have ended, even deleted, the dialogs).
  if (control != nullptr && control->PreTranslateMessage(&msg)) return true;
  for (CDialog* dialog = holder; dialog != nullptr; dialog = dialog->OuterDialog())
    if (dialog->PreTranslateMessage(&msg)) return true;
  if (!*alive) return true;
  // F1 becomes a help request only after each filter has let it pass, so a filter can claim it.
  if (virtualKey == VK_F1) {
    holder->Help(id);
    return true;
  }
  if (control != nullptr && holder->Control(id) == control) control->Send(WM_KEYDOWN, virtualKey, 0);
  return true;
}

bool CDialog::Help(int32_t id) {
  if (!m_open) return false;
  CDialog* holder = id != 0 ? DialogOf(id) : this;
  if (holder == nullptr) return false;
  // Lives on the stack for the length of the walk, so OnHelpInfo must not keep the pointer.
  HELPINFO info;
  info.iCtrlId = id;
  if (CControl* control = holder->Control(id)) info.hItemHandle = control->Window();
  for (CDialog* dialog = holder; dialog != nullptr; dialog = dialog->OuterDialog())
    if (SendMessageW(dialog->m_window, WM_HELP, 0, reinterpret_cast<LPARAM>(&info)) != 0) return true;
  return false;
}

// Calls OnOK without MoveFocus, so no WM_KILLFOCUS is sent: an edit that commits its text on
// losing the focus has not done so yet.
bool CDialog::Ok() {
  if (Usable(m_template.defaultButton, ControlKind::kButton) == nullptr) return false;
  OnOK();
  return true;
}

bool CDialog::Cancel() {
  if (!m_open) return false;
  // An existing cancel button is clicked like any other, so one that is disabled or hidden makes
  // this answer false.
  if (Control(m_template.cancelButton) != nullptr) return Click(m_template.cancelButton);
  OnCancel();
  return true;
}

void CDialog::PlayScript() {
  const std::shared_ptr<bool> alive = m_alive;
  // The whole script is taken up front into a local list, so it survives the deletion of the
  // dialog. Steps left over when the dialog ends are dropped, and a step that is refused does not
  // stop the following ones.
  for (const SDialogStep& step : TakeScript(m_template.id)) {
    if (!*alive || !m_open) return;
    switch (step.action) {
      case SDialogStep::Action::kClick: Click(step.id); break;
      case SDialogStep::Action::kType: Type(step.id, step.text); break;
      case SDialogStep::Action::kSelect: Select(step.id, step.index); break;
      case SDialogStep::Action::kOk: Ok(); break;
      case SDialogStep::Action::kCancel: Cancel(); break;
      case SDialogStep::Action::kCheck: Check(step.id, step.text, step.index != 0); break;
      case SDialogStep::Action::kSelectText: SelectText(step.id, step.text); break;
      // `index` has a different meaning for each action: an item or position for kSelect, on or
      // off for kCheck, the virtual-key code here.
      case SDialogStep::Action::kKey: Key(step.id, static_cast<UINT>(step.index)); break;
    }
  }
}

// The text pointers refer into `steps`, which this function owns by value, so they are valid just
// until it returns.
void ScriptDialog(int32_t templateId, std::vector<SDialogStep> steps) {
  std::vector<qvsys_dialog_step> out;
  out.reserve(steps.size());
  for (const SDialogStep& step : steps)
    out.push_back({static_cast<int32_t>(step.action), step.id, step.index, step.text.c_str()});
  qvsys_dialog_script_push(templateId, out.data(), out.size());
}

void ClearDialogScripts() { qvsys_dialog_script_clear(); }

size_t ScriptedDialogCount(int32_t templateId) { return qvsys_dialog_script_count(templateId); }

}  // namespace qv::ui
