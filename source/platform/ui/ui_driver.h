// The `Ui` lines' driver: one request at a time to the active dialog
// (active_dialogs.h). The request travels as a message to the dialog's
// window, so the dialog's own module runs it; only plain data crosses.
//
// Verbs and what they do on the active dialog (for a sheet: its own
// controls, else the active page's):
//   click ID            a button's or check box's click (radio: checks it)
//   check ID 0|1        a check box or radio button set to that state
//   select ID TEXT|#N   a list or combo box's item by text or index, a
//                       check box's state
//   type ID TEXT        an edit's text, as typed
//   slide ID POS        a slider's position (inside its range)
//   key ID KEY          enter, escape, delete, left, right, f1 with the
//                       focus on the control (0: the dialog)
//   grid ID ROW COL TEXT  a user's edit of an outline-grid cell ("..." clicks
//                       the cell's button)
//   page N              activates page N of the active sheet
//   ok, cancel, apply   buttons 1, 2 and 14006
//   dump                the controls, as JSON
// Outcomes: kDone; kRefused (exit 1: the control is disabled or hidden,
// the value is refused, the dialog stayed open after ok); kMissing (exit
// 2: no such control, page or verb for this dialog); kNoDialog (exit 1).
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/message_queue.h"

namespace qv::ui {

enum class EUiVerb : int32_t {
  kClick = 0, kCheck, kSelect, kSelectText, kType, kSlide, kKey, kGrid, kPage, kOk, kCancel, kApply, kDump
};

enum class EUiOutcome : int32_t { kDone = 0, kRefused = 1, kMissing = 2, kNoDialog = 3 };

// The message that carries a request (lParam: SUiRequest*, wParam 0).
inline constexpr UINT WM_QV_UIDRIVE = WM_APP + 0x3A1;

using UiTextTaker = void (*)(void* context, const wchar_t* text);

struct SUiRequest {
  int32_t verb = 0;    // EUiVerb
  int32_t id = 0;      // the control (or page for kPage)
  int32_t number = 0;  // a state, index, position or virtual key
  int32_t row = 0;
  int32_t column = 0;
  const wchar_t* text = nullptr;  // may be null
};

struct SUiReply {
  int32_t outcome = static_cast<int32_t>(EUiOutcome::kMissing);
  // The reason of a refusal, or the dump's JSON text.
  UiTextTaker take = nullptr;
  void* context = nullptr;
  void Tell(const std::wstring& text) const {
    if (take != nullptr) take(context, text.c_str());
  }
};

struct SUiResult {
  EUiOutcome outcome = EUiOutcome::kNoDialog;
  std::wstring text;  // the reason, or the dump
};

// Runs one request on the active dialog.
SUiResult DriveActiveDialog(const SUiRequest& request);

// The virtual key a key name gives ("enter", "escape", "delete", "left",
// "right", "f1"); 0 for none.
UINT KeyByName(const std::string& name);

// The dump of a dialog as JSON: {"dialog": template id, "caption", "page":
// the active page's index or -1, "controls": [{"id", "kind", "value",
// "text", "enabled", "visible"}, with "rows": [[cell texts]] for a grid
// (its shown rows)]}. A value is the control's number for sliders, check
// boxes, radio buttons and list boxes (the selected index), its text
// otherwise; "text" is the text the control shows.
std::wstring DumpDialog(const class CDialog& dialog);

}  // namespace qv::ui
