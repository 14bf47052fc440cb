/*
 * Turns the words of one `Ui` line into a request for the open dialog, an answer for a later
 * prompt or a step for a later dialog. ParseUiLine checks the words first and RunUiLine acts only
 * when that succeeds, so a badly worded line touches no dialog. Requests go straight to the dialog
 * driver, while answers and steps go to the script queues of the platform's ui code. Steps are
 * also remembered here in a list that lasts from line to line, so that later lines can extend a
 * showing. UiShowingsTaken reads and empties that list, so it must run after the last line.
 */
#include "host/cli/post_ui_lines.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host/cli/tevlor_args.h"
#include "platform/gfx/gfx.h"
#include "platform/system/qvsystem.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/prompts.h"
#include "platform/ui/property_sheet.h"
#include "platform/win/wtext.h"

namespace tevlor::post {

namespace {

// The cast to unsigned char keeps bytes above 127, such as parts of UTF-8 text, from reaching
// std::tolower as negative values, which it does not accept.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Accepts a decimal number only when strtol consumes the whole text: "12" passes, "12x" fails
// because `end` stops at the x. A leading sign or space passes, as strtol takes both. On failure
// `value` is left as it was.
bool WholeNumber(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol reports an out-of-range number through errno and does not clear it on success, so it
  // has to be zero beforehand.
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The explicit limits matter where long has 64 bits: 2147483648 parses there without an error
  // but does not fit int32_t.
  if (end == text.c_str() || *end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

// R,G,B with each part 0 to 255.
bool ReadColour(const std::string& text, uint32_t* colour) {
  int32_t parts[3] = {0, 0, 0};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t comma = text.find(',', at);
    // The first two parts must end at a comma and the third must not have one, so "1,2" and
    // "1,2,3,4" both fail here. For "255,0,16" the commas are at 3 and 5 and the colour becomes
    // 0x1000FF, with red in the low byte.
    if ((i < 2) != (comma != std::string::npos)) return false;
    const std::string part = text.substr(at, i < 2 ? comma - at : std::string::npos);
    if (!WholeNumber(part, &parts[i]) || parts[i] < 0 || parts[i] > 255) return false;
    at = comma + 1;
  }
  *colour = RGB(parts[0], parts[1], parts[2]);
  return true;
}

struct SVerbShape {
  const char* name;
  qv::ui::EUiVerb verb;
  size_t words;        // after the verb
  const char* usage;
};

// answer and next have no row, because ParseUiLine hands them to their own parsers before it
// searches here. Names must be lower case, as the typed verb is lowered before the comparison.
constexpr SVerbShape kVerbs[] = {
    {"click", qv::ui::EUiVerb::kClick, 1, "Ui click ID"},
    {"check", qv::ui::EUiVerb::kCheck, 2, "Ui check ID 0|1"},
    {"select", qv::ui::EUiVerb::kSelect, 2, "Ui select ID TEXT|#N"},
    {"type", qv::ui::EUiVerb::kType, 2, "Ui type ID TEXT"},
    {"slide", qv::ui::EUiVerb::kSlide, 2, "Ui slide ID POS"},
    {"key", qv::ui::EUiVerb::kKey, 2, "Ui key ID enter|escape|delete|left|right|f1"},
    {"grid", qv::ui::EUiVerb::kGrid, 4, "Ui grid ID ROW COL TEXT"},
    {"page", qv::ui::EUiVerb::kPage, 1, "Ui page N"},
    {"ok", qv::ui::EUiVerb::kOk, 0, "Ui ok"},
    {"cancel", qv::ui::EUiVerb::kCancel, 0, "Ui cancel"},
    {"apply", qv::ui::EUiVerb::kApply, 0, "Ui apply"},
    {"dump", qv::ui::EUiVerb::kDump, 0, "Ui dump"},
};

bool ParseAnswer(const std::vector<SWord>& args, SUiLine* out, std::string* reason) {
  const std::string usage = "Ui answer colour R,G,B | yes | no | ok | cancel | file PATH";
  if (args.size() < 2) {
    *reason = "Ui answer takes an answer: " + usage;
    return false;
  }
  out->answerKind = Lower(args[1].text);
  if (out->answerKind == "color") out->answerKind = "colour";
  const bool withValue = out->answerKind == "colour" || out->answerKind == "file";
  const bool plain = out->answerKind == "yes" || out->answerKind == "no" || out->answerKind == "ok" ||
                     out->answerKind == "cancel";
  // `Ui answer yes` has 2 words and `Ui answer file a.txt` has 3. An unknown kind and a wrong
  // count share one message.
  if ((!withValue && !plain) || args.size() != (withValue ? 3u : 2u)) {
    *reason = "Ui answer: \"" + args[1].text + "\" is not an answer: " + usage;
    return false;
  }
  if (out->answerKind == "colour" && !ReadColour(args[2].text, &out->colour)) {
    *reason = "Ui answer colour: \"" + args[2].text + "\" is not R,G,B with parts 0 to 255";
    return false;
  }
  if (out->answerKind == "file") out->path = qv::from_utf8(args[2].text);
  return true;
}

// The dialog templates are resource numbers.
constexpr int32_t kLastTemplate = 65535;

// The verbs a queued showing plays (the step kinds of a dialog script).
bool IsStepVerb(const std::string& verb) {
  for (const char* name : {"click", "check", "select", "type", "slide", "key", "ok", "cancel", "apply"})
    if (verb == name) return true;
  return false;
}

// Parses the words after the template by calling ParseUiLine on a shortened line, so a queued step
// obeys the same rules as a direct one. For `Ui next 120 click 5` the inner words are `click 5`
// and nextTemplate becomes 120.
bool ParseNext(const SLine& line, SUiLine* out, std::string* reason) {
  const std::vector<SWord>& args = line.args;
  if (args.size() < 3) {
    *reason = "Ui next takes: Ui next TEMPLATE VERB ARGS...";
    return false;
  }
  int32_t id = 0;
  if (!WholeNumber(args[1].text, &id) || id < 1 || id > kLastTemplate) {
    *reason = "Ui next: \"" + args[1].text + "\" is not a dialog template (a whole number 1 to 65535)";
    return false;
  }
  const std::string at = "Ui next " + args[1].text + ": ";
  SLine step = line;
  step.args.assign(args.begin() + 2, args.end());
  if (!ParseUiLine(step, out, reason)) {
    *reason = at + *reason;
    return false;
  }
  // The nextTemplate test catches a nested next: in `Ui next 5 next 6 click 1` the inner call
  // leaves the verb as click and nextTemplate as 6, so the verb test alone would let it through.
  if (!IsStepVerb(out->verb) || out->nextTemplate != 0) {
    *reason = at + "\"" + args[2].text +
              "\" is no step a dialog plays: click, check, select, type, slide, key, ok, cancel or apply";
    return false;
  }
  out->nextTemplate = id;
  return true;
}

}  // namespace

bool ParseUiLine(const SLine& line, SUiLine* out, std::string* reason) {
  const std::vector<SWord>& args = line.args;
  for (const SWord& word : args)
    if (word.keyed) {
      *reason = "Ui takes no KEY=VALUE words: \"" + word.key + "=" + word.text + "\"";
      return false;
    }
  if (args.empty()) {
    *reason =
        "Ui takes a verb: click, check, select, type, slide, key, grid, page, ok, cancel, apply, dump, answer or next";
    return false;
  }
  out->verb = Lower(args[0].text);
  if (out->verb == "answer") return ParseAnswer(args, out, reason);
  if (out->verb == "next") return ParseNext(line, out, reason);
  const SVerbShape* shape = nullptr;
  for (const SVerbShape& candidate : kVerbs)
    if (out->verb == candidate.name) shape = &candidate;
  if (shape == nullptr) {
    *reason = "Ui: \"" + args[0].text + "\" is not a verb";
    return false;
  }
  // The verb itself counts as a word, so grid needs 4 + 1 = 5. Passing this test is what makes the
  // fixed indexes below valid, up to args[4].
  if (args.size() != shape->words + 1) {
    *reason = std::string("Ui ") + shape->name + " takes: " + shape->usage;
    return false;
  }
  qv::ui::SUiRequest& request = out->request;
  request.verb = static_cast<int32_t>(shape->verb);
  if (shape->words == 0) return true;
  // Each verb that gets this far starts with a whole number. It is stored in id, for page as well,
  // where it is the page number.
  if (!WholeNumber(args[1].text, &request.id)) {
    *reason = std::string("Ui ") + shape->name + ": \"" + args[1].text + "\" is not a whole number";
    return false;
  }
  const std::string value = shape->words >= 2 ? args[2].text : std::string();
  switch (shape->verb) {
    case qv::ui::EUiVerb::kCheck:
      if (value != "0" && value != "1") {
        *reason = "Ui check: the state is 0 or 1, not \"" + value + "\"";
        return false;
      }
      request.number = value == "1" ? 1 : 0;
      return true;
    case qv::ui::EUiVerb::kSelect:
      // "#3" selects by the number 3, while a lone "#" counts as text. A longer word starting with
      // # is not tried as text, so "#abc" is refused.
      if (value.size() > 1 && value[0] == '#') {
        if (!WholeNumber(value.substr(1), &request.number) || request.number < 0) {
          *reason = "Ui select: \"" + value + "\" is not #N with N a whole number from 0";
          return false;
        }
        return true;
      }
      // The verb table knows only kSelect, so the verb is switched here to make StepOf, and the
      // driver, use the text instead of the number.
      request.verb = static_cast<int32_t>(qv::ui::EUiVerb::kSelectText);
      out->text = qv::from_utf8(value);
      return true;
    case qv::ui::EUiVerb::kType: out->text = qv::from_utf8(value); return true;
    case qv::ui::EUiVerb::kSlide:
      if (!WholeNumber(value, &request.number)) {
        *reason = "Ui slide: \"" + value + "\" is not a whole number";
        return false;
      }
      return true;
    case qv::ui::EUiVerb::kKey:
      request.number = static_cast<int32_t>(qv::ui::KeyByName(Lower(value)));
      if (request.number == 0) {
        *reason = "Ui key: \"" + value + "\" is not enter, escape, delete, left, right or f1";
        return false;
      }
      return true;
    case qv::ui::EUiVerb::kGrid:
      if (!WholeNumber(args[2].text, &request.row) || !WholeNumber(args[3].text, &request.column)) {
        *reason = "Ui grid: the row and column are whole numbers";
        return false;
      }
      out->text = qv::from_utf8(args[4].text);
      return true;
    default: return true;
  }
}

namespace {

int QueueAnswer(const SUiLine& ui, const std::string& projectFolder, SLineReport* report) {
  if (ui.answerKind == "colour") qv::ui::ScriptColor(ui.colour);
  else if (ui.answerKind == "yes") qv::ui::ScriptAnswer(qv::ui::EPromptAnswer::kYes);
  else if (ui.answerKind == "no") qv::ui::ScriptAnswer(qv::ui::EPromptAnswer::kNo);
  else if (ui.answerKind == "ok") qv::ui::ScriptAnswer(qv::ui::EPromptAnswer::kOk);
  else if (ui.answerKind == "cancel") qv::ui::ScriptAnswer(qv::ui::EPromptAnswer::kCancel);
  else {
    // Only file is left here, since ParseAnswer lets no other kind through. With the project
    // folder "job", "out.bmp" becomes job/out.bmp; an absolute path, or any path when the folder
    // is empty, is not joined.
    std::filesystem::path path(qv::to_utf8(ui.path));
    if (path.is_relative() && !projectFolder.empty()) path = std::filesystem::path(projectFolder) / path;
    qv::ui::ScriptPath(qv::from_utf8(path.string()));
  }
  report->out["answer"] = ui.answerKind;
  return kExitDone;
}

// The step a queued line plays, as the driver runs its verb: check and
// slide set the value as select does, ok and apply click their buttons.
qv::ui::SDialogStep StepOf(const SUiLine& ui) {
  using Step = qv::ui::SDialogStep;
  const qv::ui::SUiRequest& r = ui.request;
  switch (static_cast<qv::ui::EUiVerb>(r.verb)) {
    case qv::ui::EUiVerb::kClick: return Step::Click(r.id);
    case qv::ui::EUiVerb::kCheck:
    case qv::ui::EUiVerb::kSelect:
    case qv::ui::EUiVerb::kSlide: return Step::Select(r.id, r.number);
    case qv::ui::EUiVerb::kSelectText: return Step::SelectText(r.id, ui.text);
    case qv::ui::EUiVerb::kType: return Step::Type(r.id, ui.text);
    case qv::ui::EUiVerb::kKey: return Step::Key(r.id, r.number);
    case qv::ui::EUiVerb::kOk: return Step::Click(IDOK);
    case qv::ui::EUiVerb::kApply: return Step::Click(qv::ui::ID_APPLY_NOW);
    // Cancel is the only step verb without a case above, and ParseNext has already refused the
    // verbs that are no steps.
    default: return Step::Cancel();
  }
}

// A showing the `Ui next` lines queued: its template, its steps so far and
// the line that started it.
struct SQueuedShowing {
  int32_t templateId = 0;
  std::vector<qv::ui::SDialogStep> steps;
  // Kept so that UiShowingsTaken can quote the line if no dialog takes the showing.
  std::string line;
};

std::vector<SQueuedShowing>& QueuedShowings() {
  static std::vector<SQueuedShowing> showings;
  return showings;
}

// Adds the line's step to the template's showing while no dialog took it
// (the queued copy is taken back and queued again with the step), else
// starts the next showing.
int QueueStep(const SUiLine& ui, const SLine& line, SLineReport* report) {
  std::vector<SQueuedShowing>& showings = QueuedShowings();
  const int32_t id = ui.nextTemplate;
  auto showing = std::find_if(showings.begin(), showings.end(), [&](const auto& s) { return s.templateId == id; });
  if (showing == showings.end()) {
    showing = showings.insert(showings.end(), SQueuedShowing{id, {}, line.text});
  } else if (qv::ui::ScriptedDialogCount(id) != 0) {
    // The untaken steps are removed before the longer list goes in, otherwise two showings would
    // wait for the same template. Two lines in a row thus leave one showing of 2 steps.
    qvsys_dialog_script_pop(id, nullptr, nullptr);
  } else {
    // A count of zero means the earlier showing has been taken. Its entry is reused, so a template
    // has at most one entry in the list.
    showing->steps.clear();
    showing->line = line.text;
  }
  showing->steps.push_back(StepOf(ui));
  qv::ui::ScriptDialog(id, showing->steps);
  report->out["template"] = id;
  report->out["steps"] = showing->steps.size();
  return kExitDone;
}

}  // namespace

int RunUiLine(const SLine& line, const std::string& projectFolder, SLineReport* report, std::string* reason) {
  SUiLine ui;
  if (!ParseUiLine(line, &ui, reason)) return kExitUsage;
  if (ui.verb == "answer") return QueueAnswer(ui, projectFolder, report);
  if (ui.nextTemplate != 0) return QueueStep(ui, line, report);
  // The request only points at the text, so this is set after parsing, when ui.text no longer
  // changes, and `ui` lives until the driver has returned.
  ui.request.text = ui.text.c_str();
  const qv::ui::SUiResult result = qv::ui::DriveActiveDialog(ui.request);
  switch (result.outcome) {
    case qv::ui::EUiOutcome::kDone:
      if (ui.verb == "dump") {
        // The last argument turns exceptions off, so text that is not JSON comes back as a
        // discarded value and becomes an ordinary failure.
        const Json dump = Json::parse(qv::to_utf8(result.text), nullptr, false);
        if (dump.is_discarded()) {
          *reason = "Ui dump: the dialog's dump is not JSON";
          return kExitFailed;
        }
        report->out["ui"] = dump;
      }
      return kExitDone;
    case qv::ui::EUiOutcome::kMissing: *reason = "Ui " + ui.verb + ": " + qv::to_utf8(result.text); return kExitUsage;
    case qv::ui::EUiOutcome::kRefused:
    case qv::ui::EUiOutcome::kNoDialog: *reason = "Ui " + ui.verb + ": " + qv::to_utf8(result.text); return kExitFailed;
  }
  return kExitFailed;
}

bool UiShowingsTaken(std::string* reason) {
  // The list is taken out and cleared before the check, so both returns leave it empty for a later
  // run in the same process.
  const std::vector<SQueuedShowing> showings = std::move(QueuedShowings());
  QueuedShowings().clear();
  for (const SQueuedShowing& showing : showings)
    if (qv::ui::ScriptedDialogCount(showing.templateId) != 0) {
      qv::ui::ClearDialogScripts();
      *reason = "Ui next " + std::to_string(showing.templateId) + ": no dialog of template " +
                std::to_string(showing.templateId) + " was shown to take the steps queued from line \"" +
                showing.line + "\"";
      return false;
    }
  return true;
}

}  // namespace tevlor::post
