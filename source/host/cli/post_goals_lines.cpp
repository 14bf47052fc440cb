// The goals workbooks in `tevlor post` (see post_goals_lines.h).
#include "host/cli/post_goals_lines.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "host/cli/post_workbooks.h"
#include "host/cli/tevlor_args.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/ui/dialogs.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/dialogs/CGoalsDataDlg.h"
#include "post/dialogs/CGoalsPlotDlg.h"
#include "post/document/IPostDoc.h"
#include "post/document/post_feature_lines.h"

namespace tevlor::post {

namespace {

// Runs the two script lines that make goals workbooks by answering the module's own dialogs from a
// prepared list of steps. Both functions parse the line, check the named goals or columns, then
// ask the command's update callback before running it. The dialog steps must be queued before the
// command is called, because the command opens the dialog that uses them up. The workbook count is
// taken before the command too, since SaveNewWorkbook needs it afterwards. Steps still queued when
// the command returns mean that the dialog did not open.
std::string At(const SLine& line) { return "line \"" + line.text + "\": "; }

}  // namespace

namespace {

constexpr int32_t kGoalsKind = 12;

// The separator goes in front of a name once there is text, so {"a", "b"} gives "a, b" and an
// empty list gives an empty string.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// The goals plots of the document, key by name.
std::vector<std::pair<std::wstring, std::wstring>> GoalsPlots(IPostDoc* doc, const SGoalsCalls& calls) {
  std::vector<std::pair<std::wstring, std::wstring>> plots;
  // Without both callbacks the list is empty, so RunGoalsLine takes the plot as new and reports an
  // empty key.
  if (calls.featureCount == nullptr || calls.featureEntry == nullptr) return plots;
  for (int32_t i = 0, n = calls.featureCount(doc); i < n; ++i) {
    SPostFeatureEntry e{};
    // Entries that do not answer 1 are skipped, as are features of other kinds.
    if (calls.featureEntry(doc, i, &e) == 1 && e.kind == kGoalsKind) plots.emplace_back(e.key, e.name);
  }
  return plots;
}

// The x axis entry of a mode: the list's entries begin with these texts.
const wchar_t* XAxisEntry(int32_t mode) {
  // The order matters: the mode is the index into this table.
  static const wchar_t* const kEntries[] = {L"CPU time", L"Iteration", L"Physical time", L"Travels"};
  // A mode outside 0 to 3 falls back to entry 1, so mode 7 selects "Iteration".
  return kEntries[mode >= 0 && mode <= 3 ? mode : 1];
}

// An edited plot's goals are cleared before the line's are checked.
std::vector<qv::ui::SDialogStep> GoalsDialogSteps(const SGoalsAnswers& a, bool editing) {
  using Step = qv::ui::SDialogStep;
  // The steps run in the order they are pushed. Editing a plot with goals A and B in mode 2 gives:
  // clear all, check A, check B, select "Physical time", OK.
  std::vector<Step> steps;
  if (a.allGoals) {
    steps.push_back(Step::Click(CGoalsPlotDlg::kSelectAllButton));
  } else {
    if (editing) steps.push_back(Step::Click(CGoalsPlotDlg::kClearAllButton));
    for (const std::string& goal : a.goals) steps.push_back(Step::Check(CGoalsPlotDlg::kGoalsGrid, qv::from_utf8(goal), 1));
  }
  // Without a template name there is no step for it, and the script leaves the template list
  // alone.
  if (!a.templateName.empty()) steps.push_back(Step::SelectText(CGoalsPlotDlg::kTemplateList, qv::from_utf8(a.templateName)));
  steps.push_back(Step::SelectText(CGoalsPlotDlg::kXAxisList, XAxisEntry(a.mode)));
  steps.push_back(Step::Ok());
  return steps;
}

// The header of a goal table as the goals data dialog offers it: the
// text before every tab of the first line; false when the file has no
// data line.
bool ReadHeader(const std::string& file, std::vector<std::string>* columns) {
  std::ifstream in(file);
  std::string header, row;
  // The second line is read only to prove that there is one; its content is not used.
  if (!in || !std::getline(in, header) || !std::getline(in, row)) return false;
  // A name counts only when a tab ends it: "a\tb\t" gives a and b, while "a\tb" gives only a.
  for (size_t start = 0, tab; (tab = header.find('\t', start)) != std::string::npos; start = tab + 1)
    columns->push_back(header.substr(start, tab - start));
  return true;
}

}  // namespace

int RunGoalsLine(IPostDoc* doc, const SGoalsCalls& calls, const SLine& line, SLineReport* report,
                 std::string* reason) {
  const std::string at = At(line);
  SGoalsAnswers answers;
  if (!ParseGoalsAnswers(line, &answers, reason)) return kExitUsage;
  // Goals are checked before the document, so an unknown goal is a usage error even when no
  // document is active.
  for (const std::string& goal : answers.goals)
    if (std::find(calls.projectGoals.begin(), calls.projectGoals.end(), goal) == calls.projectGoals.end()) {
      *reason = at + "the project has no goal \"" + goal + "\"; its goals: " + Joined(calls.projectGoals);
      return kExitUsage;
    }
  if (doc == nullptr || calls.onGoals == nullptr || calls.onGoalsUpdate == nullptr) {
    *reason = at + "no post document is active";
    return kExitFailed;
  }
  const int answer = calls.onGoalsUpdate();
  // The update answer stays in the report if the command is refused; it is reset once the command
  // has run.
  report->result = answer;
  if (answer == 0) {
    *reason = line.name + ": On_Goals answered 0";
    return kExitFailed;
  }
  const std::wstring name = qv::from_utf8(answers.name);
  std::wstring edited;
  // This snapshot does two jobs: it finds the plot to edit by name, and later it tells a new plot
  // from the old ones.
  const auto before = GoalsPlots(doc, calls);
  for (const auto& [key, shown] : before)
    if (shown == name) edited = key;
  const int32_t books = CWorkbookList().Count();
  qv::ui::ScriptDialog(CGoalsPlotDlg::kGoalsPlotTemplate, GoalsDialogSteps(answers, !edited.empty()));
  if (edited.empty()) {
    calls.onGoals();
  } else {
    qv::Bstr key(edited);
    // release() gives the string up to the call, so the wrapper no longer frees it.
    doc->OnEditFeature(kGoalsKind, key.release());
  }
  report->result.reset();
  if (qv::ui::ScriptedDialogCount(CGoalsPlotDlg::kGoalsPlotTemplate) != 0) {
    // Unused steps are dropped so that they cannot answer a dialog opened by a later line.
    qv::ui::ClearDialogScripts();
    *reason = at + "the goals dialog did not open";
    return kExitFailed;
  }
  // The dialog steps carry no plot name, so a new plot is named here. It is recognised by a key
  // that the snapshot lacks: with G1 before and G1, G2 after, G2 gets the name and its key is
  // reported.
  if (edited.empty())
    for (const auto& [key, shown] : GoalsPlots(doc, calls))
      if (std::none_of(before.begin(), before.end(), [&](const auto& b) { return b.first == key; })) {
        qv::Bstr k(key), n(name);
        doc->PutFeatureName(kGoalsKind, k.release(), n.release());
        edited = key;
      }
  // The key is reported before saving, so it is present even when the save fails.
  report->out["key"] = qv::to_utf8(edited);
  return SaveNewWorkbook(books, Absolute(calls.projectFolder, answers.file), at, reason);
}

int RunGoalsDataLine(IPostDoc* doc, const SGoalsCalls& calls, const SLine& line, SLineReport* report,
                     std::string* reason) {
  const std::string at = At(line);
  SGoalsDataArgs args;
  if (!ParseGoalsDataLine(line, &args, reason)) return kExitUsage;
  const std::string file = Absolute(calls.projectFolder, args.file);
  std::vector<std::string> columns;
  if (!ReadHeader(file, &columns)) {
    *reason = at + "no data rows in " + args.file;
    return kExitFailed;
  }
  std::vector<std::string> wanted = args.values;
  // The x column joins the values so that one loop checks them all, and it is checked first.
  wanted.insert(wanted.begin(), args.xColumn);
  for (const std::string& column : wanted)
    if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
      *reason = at + "the file has no column \"" + column + "\"; its columns: " + Joined(columns);
      return kExitUsage;
    }
  if (doc == nullptr || calls.onGoals2 == nullptr || calls.onGoals2Update == nullptr) {
    *reason = at + "no post document is active";
    return kExitFailed;
  }
  if (calls.onGoals2Update() == 0) {
    *reason = "GoalsData: On_Goals2 answered 0";
    return kExitFailed;
  }
  using Step = qv::ui::SDialogStep;
  // Browse comes first because the columns to pick come from the chosen file. Cancel comes last,
  // to close the dialog after the plot button has done its work.
  std::vector<Step> steps{Step::Click(CGoalsDataDlg::kBrowseButton),
                          Step::SelectText(CGoalsDataDlg::kXColumnList, qv::from_utf8(args.xColumn))};
  for (const std::string& v : args.values) steps.push_back(Step::Check(CGoalsDataDlg::kColumnsGrid, qv::from_utf8(v), 1));
  steps.push_back(Step::Click(CGoalsDataDlg::kPlotButton));
  steps.push_back(Step::Cancel());
  const int32_t books = CWorkbookList().Count();
  // This answers the file prompt behind the browse button, so it has to be set before the command
  // runs.
  qv::prompt_script_file(qv::from_utf8(file));
  qv::ui::ScriptDialog(CGoalsDataDlg::kGoalsDataTemplate, std::move(steps));
  calls.onGoals2();
  // Cleared whether or not the dialog opened, so that the file name cannot answer a later prompt.
  qv::prompt_clear_file_script();
  if (qv::ui::ScriptedDialogCount(CGoalsDataDlg::kGoalsDataTemplate) != 0) {
    qv::ui::ClearDialogScripts();
    *reason = at + "the goals data dialog did not open";
    return kExitFailed;
  }
  const int code = SaveNewWorkbook(books, Absolute(calls.projectFolder, args.out), at, reason);
  // Reported only after a successful save, as the path written in the line and not the absolute
  // one.
  if (code == kExitDone) report->out["value"] = args.out;
  return code;
}

}  // namespace tevlor::post
