// The `Ui` lines of `tevlor post`: they drive the active dialog or
// property sheet (the topmost open one) as a user would, answer the next
// prompt, and dump the dialog's controls.
//
//   Ui click ID | check ID 0|1 | select ID TEXT|#N | type ID TEXT
//   Ui slide ID POS | key ID enter|escape|delete|left|right|f1
//   Ui grid ID ROW COL TEXT       one outline-grid cell, as a user edits it
//   Ui page N                     page N of the active sheet
//   Ui ok | cancel | apply        buttons 1, 2 and 14006
//   Ui dump                       out.ui: {dialog, caption, page, controls}
//   Ui answer colour R,G,B | yes | no | ok | cancel | file PATH
//                                 the answer to the next prompt of its kind
//   Ui next TEMPLATE VERB ARGS... VERB (click, check, select, type, slide,
//                                 key, ok, cancel or apply, read as above)
//                                 queued for the next showing of dialog
//                                 template TEMPLATE (1 to 65535), which
//                                 plays it when a command shows it, modal
//                                 or not
//
// Exit codes: bad words, or a control, page or verb the active dialog
// lacks, 2; a disabled or hidden control, a refused value, a dialog that
// stayed open after ok, or no open dialog, 1; each naming the id.
//
// Queued showings: the `Ui next` lines of one template add their steps, in
// order, to one showing, queued for the dialog at once; later lines keep
// adding to it while no dialog of that template has been shown, and the
// first line after a dialog took it starts the next showing. A dialog plays
// its showing as a modal one plays qv::ui::ScriptDialog steps: a step its
// dialog refuses is skipped, and a modal dialog the steps leave open is
// cancelled. check sets a check box (a radio button is checked by click),
// slide a slider and select a list, by value as the driver does; ok and
// apply click buttons 1 and 14006. grid, page, dump and answer are no
// steps (exit 2). A showing that no dialog took when the script's lines
// end fails the run (exit 1, naming the template), as a goals dialog that
// did not open fails its line.
#pragma once

#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"
#include "platform/ui/ui_driver.h"

namespace tevlor::post {

// A `Ui` line read: the request for the driver, or an answer to queue.
struct SUiLine {
  std::string verb;            // lower case
  qv::ui::SUiRequest request;  // the driver's request (not for answer)
  std::wstring text;           // the request's text (held here)
  // answer: "colour", "yes", "no", "ok", "cancel" or "file"
  std::string answerKind;
  uint32_t colour = 0;         // COLORREF of answer colour
  std::wstring path;           // of answer file
  // Ui next: the template whose next showing takes the step (0: none).
  int32_t nextTemplate = 0;
};

// Reads the words after `Ui`; false with the reason (bad usage).
bool ParseUiLine(const SLine& line, SUiLine* out, std::string* reason);

// Runs one `Ui` line: 0 done, 1 or 2 with the reason. Relative answer
// paths are taken from the project folder.
int RunUiLine(const SLine& line, const std::string& projectFolder, SLineReport* report, std::string* reason);

// At the end of the script's lines: true when every showing `Ui next`
// queued was taken; else false naming the first template left, and the
// showings left are dropped. Either way the queued showings are forgotten.
bool UiShowingsTaken(std::string* reason);

}  // namespace tevlor::post
