/*
 * Carries one user-like request to the active dialog and brings back an outcome with a text.
 * DriveActiveDialog sends the request and a reply to the dialog's window as WM_QV_UIDRIVE;
 * CDialog::Drive finds the control, checks that it can be used and passes the action to the
 * dialog's own methods. Text returns through the reply's callback as plain characters, so no
 * string object changes hands between the two sides. A dump is answered before the usability
 * checks, so a disabled or hidden dialog can still be dumped.
 */
#include "platform/ui/ui_driver.h"

#include <cstdio>
#include <memory>

#include "platform/ui/active_dialogs.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"

namespace qv::ui {

namespace {

// Appends rather than assigns, so a reply that is told several pieces keeps them all in order; a
// null piece adds nothing.
void AppendText(void* context, const wchar_t* text) {
  if (text != nullptr) *static_cast<std::wstring*>(context) += text;
}

std::wstring JsonString(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    switch (c) {
      case L'"': out += L"\\\""; break;
      case L'\\': out += L"\\\\"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'\t': out += L"\\t"; break;
      default:
        if (c < 0x20) {
          wchar_t escaped[8];
          std::swprintf(escaped, 8, L"\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + L"\"";
}

// Decides whether a dump gives "value" as a bare number or as quoted text. A kind not listed here
// is dumped as text.
bool HasNumberValue(ControlKind kind) {
  switch (kind) {
    case ControlKind::kTrackbar:
    case ControlKind::kCheckBox:
    case ControlKind::kRadio:
    case ControlKind::kListBox:
    case ControlKind::kComboBox: return true;
    default: return false;
  }
}

std::wstring NumberText(double value) {
  // Fifteen significant digits hide binary rounding noise: 0.1 prints as 0.1, and 3.0 prints as 3
  // without a decimal point.
  wchar_t text[64];
  std::swprintf(text, 64, L"%.15g", value);
  return text;
}

std::wstring GridRows(const CGrid& grid) {
  std::wstring rows = L"[";
  bool firstRow = true;
  for (int32_t r = 0; r < grid.GetRows(); ++r) {
    // Hidden rows are skipped, so a position in the dump can differ from the grid's row number:
    // with row 1 hidden, the second entry is row 2. A grid request needs the grid's own number.
    // The comma depends on firstRow, not on r, because row 0 may be hidden.
    if (!grid.IsRowShown(r)) continue;
    rows += firstRow ? L"[" : L",[";
    firstRow = false;
    for (int32_t c = 0; c < grid.GetCols(); ++c) rows += (c > 0 ? L"," : L"") + JsonString(grid.GetTextMatrix(r, c));
    rows += L"]";
  }
  return rows + L"]";
}

std::wstring DumpControl(const CControl& control) {
  std::wstring out = L"{\"id\":" + std::to_wstring(control.Id());
  const char* kind = ControlKindName(control.Kind());
  out += L",\"kind\":\"" + std::wstring(kind, kind + std::char_traits<char>::length(kind)) + L"\"";
  out += L",\"value\":" + (HasNumberValue(control.Kind()) ? NumberText(control.Value()) : JsonString(control.GetWindowText()));
  out += L",\"text\":" + JsonString(control.GetWindowText());
  out += std::wstring(L",\"enabled\":") + (control.Enabled() ? L"true" : L"false");
  out += std::wstring(L",\"visible\":") + (control.Visible() ? L"true" : L"false");
  if (const auto* grid = dynamic_cast<const CGrid*>(&control)) out += L",\"rows\":" + GridRows(*grid);
  return out + L"}";
}

}  // namespace

std::wstring DumpDialog(const CDialog& dialog) {
  std::wstring out = L"{\"dialog\":" + std::to_wstring(dialog.TemplateId());
  out += L",\"caption\":" + JsonString(dialog.Caption());
  out += L",\"page\":" + std::to_wstring(dialog.DumpPageIndex());
  out += L",\"controls\":[";
  // Shared by both calls of add, so the inner dialog's controls continue the same array, with a
  // comma between the two groups only when the first one is not empty.
  bool first = true;
  const auto add = [&](const CDialog& holder) {
    for (const CControl* control : holder.ControlList()) {
      out += first ? L"" : L",";
      first = false;
      out += DumpControl(*control);
    }
  };
  add(dialog);
  if (const CDialog* inner = dialog.InnerDialog()) add(*inner);
  return out + L"]}";
}

// Names must match exactly and in lower case; "Enter" gives 0.
UINT KeyByName(const std::string& name) {
  if (name == "enter") return VK_RETURN;
  if (name == "escape") return VK_ESCAPE;
  if (name == "delete") return VK_DELETE;
  if (name == "left") return VK_LEFT;
  if (name == "right") return VK_RIGHT;
  if (name == "f1") return VK_F1;
  return 0;
}

// The result starts as kNoDialog, so both early returns only add the reason.
SUiResult DriveActiveDialog(const SUiRequest& request) {
  SUiResult result;
  const HWND window = ActiveDialogWindow();
  if (window == nullptr) {
    result.text = L"no dialog is open (no display sheet is open)";
    return result;
  }
  SUiReply reply;
  reply.take = &AppendText;
  reply.context = &result.text;
  // SendMessageW returns only after the window has handled the message, so the reply and the
  // request can travel as addresses of objects that live no longer than this call. A zero answer
  // is treated like having no dialog.
  if (SendMessageW(window, WM_QV_UIDRIVE, reinterpret_cast<WPARAM>(&reply), reinterpret_cast<LPARAM>(&request)) == 0) {
    result.text = L"no dialog is open (no display sheet is open)";
    return result;
  }
  result.outcome = static_cast<EUiOutcome>(reply.outcome);
  return result;
}

// --- the dialog's side ---

namespace {

void Answer(SUiReply* reply, EUiOutcome outcome, const std::wstring& text = {}) {
  reply->outcome = static_cast<int32_t>(outcome);
  if (!text.empty()) reply->Tell(text);
}

std::wstring ControlName(int32_t id) { return L"control " + std::to_wstring(id); }

// A user's edit of a grid cell: "..." clicks the cell's button; 0 or 1 in
// a check-box cell sets the box.
bool EditGridCell(CGrid& grid, const SUiRequest& request) {
  const std::wstring text = request.text != nullptr ? request.text : L"";
  if (text == L"...") return grid.UserButtonClick(request.row, request.column);
  // In a check-box cell only "0" and "1" set the box; other text falls through to the ordinary
  // text edit below.
  if (grid.GetCell(kCellChecked, request.row, request.column) != kCheckNone && (text == L"0" || text == L"1")) {
    const bool on = text == L"1";
    // The request names a state, while the edit below carries no text to say which one. A box
    // already in that state therefore succeeds untouched: "1" on a checked cell returns true
    // without an edit.
    if ((grid.GetCell(kCellChecked, request.row, request.column) == kChecked) == on) return true;
    return grid.UserEdit(request.row, request.column);
  }
  return grid.UserEdit(request.row, request.column, &text);
}

}  // namespace

void CDialog::Drive(const SUiRequest& request, SUiReply* reply) {
  const auto verb = static_cast<EUiVerb>(request.verb);
  if (verb == EUiVerb::kDump) {
    Answer(reply, EUiOutcome::kDone);
    reply->Tell(DumpDialog(*this));
    return;
  }
  if (verb == EUiVerb::kPage) return Answer(reply, EUiOutcome::kMissing, L"the active dialog has no pages");
  if (!m_enabled) return Answer(reply, EUiOutcome::kRefused, L"the active dialog is disabled");
  if (!m_visible) return Answer(reply, EUiOutcome::kRefused, L"the active dialog is hidden");
  // A click can end in this dialog's destruction. The copied pointer keeps the flag itself
  // readable afterwards, when members may no longer be touched.
  const std::shared_ptr<bool> alive = m_alive;
  if (verb == EUiVerb::kOk || verb == EUiVerb::kCancel || verb == EUiVerb::kApply) {
    const int32_t id = verb == EUiVerb::kOk ? IDOK : (verb == EUiVerb::kCancel ? IDCANCEL : 14006);
    // The button may belong to another dialog than this one, so the click goes to the holder that
    // was found.
    CDialog* holder = DialogOf(id);
    if (holder == nullptr && verb == EUiVerb::kCancel) {
      Cancel();  // Escape: an open dialog can always be cancelled
      return Answer(reply, EUiOutcome::kDone);
    }
    if (holder == nullptr) return Answer(reply, EUiOutcome::kMissing, L"the active dialog has no button " + std::to_wstring(id));
    if (!holder->Click(id)) return Answer(reply, EUiOutcome::kRefused, L"button " + std::to_wstring(id) + L" is disabled");
    // The order matters: *alive is tested before m_open, which must not be read once the dialog is
    // gone. Apply is done after an accepted click, whether or not the dialog is still open; ok and
    // cancel count as done only when it has closed.
    if (verb == EUiVerb::kApply || !*alive || !m_open) return Answer(reply, EUiOutcome::kDone);
    // The dialog refused to close: name where the user is left.
    std::wstring where = L"the dialog stayed open";
    if (DumpPageIndex() >= 0) where += L" on page " + std::to_wstring(DumpPageIndex());
    CDialog* focusHolder = nullptr;
    if (const CControl* focused = FocusedControl(&focusHolder)) where += L" at " + ControlName(focused->Id());
    return Answer(reply, EUiOutcome::kRefused, where);
  }
  // Key with id 0 addresses the dialog itself, so it alone goes on without looking up a holder;
  // control may then stay null.
  CDialog* holder = request.id == 0 && verb == EUiVerb::kKey ? this : DialogOf(request.id);
  CControl* control = holder != nullptr ? holder->Control(request.id) : nullptr;
  if (holder == nullptr || (control == nullptr && request.id != 0))
    return Answer(reply, EUiOutcome::kMissing, L"the active dialog has no " + ControlName(request.id));
  if (control != nullptr && (!control->Enabled() || !control->Visible()))
    return Answer(reply, EUiOutcome::kRefused, ControlName(request.id) + L" is disabled");
  const std::wstring text = request.text != nullptr ? request.text : L"";
  bool done = false;
  const auto kindIs = [&](std::initializer_list<ControlKind> kinds) {
    for (ControlKind kind : kinds)
      if (control->Kind() == kind) return true;
    return false;
  };
  // A control of the wrong kind is reported as kMissing, not kRefused: the verb does not exist for
  // it, whatever its state.
  const auto wrongKind = [&](const wchar_t* what) {
    Answer(reply, EUiOutcome::kMissing, ControlName(request.id) + L" is not " + what);
  };
  switch (verb) {
    case EUiVerb::kClick:
      if (!kindIs({ControlKind::kButton, ControlKind::kCheckBox, ControlKind::kRadio})) return wrongKind(L"a button");
      done = holder->Click(request.id);
      break;
    case EUiVerb::kCheck:
      if (!kindIs({ControlKind::kCheckBox, ControlKind::kRadio})) return wrongKind(L"a check box or radio button");
      done = holder->SetCheck(request.id, request.number);
      break;
    case EUiVerb::kSelect:
      if (!kindIs({ControlKind::kListBox, ControlKind::kComboBox, ControlKind::kCheckBox})) return wrongKind(L"a list");
      done = holder->Select(request.id, request.number);
      break;
    case EUiVerb::kSelectText:
      if (!kindIs({ControlKind::kListBox, ControlKind::kComboBox})) return wrongKind(L"a list");
      done = holder->SelectText(request.id, text);
      break;
    case EUiVerb::kType:
      if (!kindIs({ControlKind::kEdit})) return wrongKind(L"an edit");
      done = holder->Type(request.id, text);
      break;
    case EUiVerb::kSlide:
      if (!kindIs({ControlKind::kTrackbar})) return wrongKind(L"a slider");
      // A slider's position goes through Select, the same path as a list index.
      done = holder->Select(request.id, request.number);
      break;
    case EUiVerb::kKey: done = holder->Key(request.id, static_cast<UINT>(request.number)); break;
    case EUiVerb::kGrid: {
      auto* grid = dynamic_cast<CGrid*>(control);
      if (grid == nullptr) return wrongKind(L"a grid");
      // A row or column outside the grid is reported by exception; it is turned into a refusal
      // here, so that it does not leave through the message handling.
      try {
        done = EditGridCell(*grid, request);
      } catch (const CGridError&) {
        return Answer(reply, EUiOutcome::kRefused, ControlName(request.id) + L": no cell at row " +
                                                       std::to_wstring(request.row) + L" column " +
                                                       std::to_wstring(request.column));
      }
      break;
    }
    default: return Answer(reply, EUiOutcome::kMissing, L"the active dialog takes no such line");
  }
  if (done) return Answer(reply, EUiOutcome::kDone);
  Answer(reply, EUiOutcome::kRefused, ControlName(request.id) + L" refused the value");
}

}  // namespace qv::ui
