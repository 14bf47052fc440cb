// The goals workbooks in `tevlor post`:
//
//   OnGoals name=NAME goals=all|NAME,... [x=iteration|travels|time|cpu]
//           [template=NAME] file=FILE.xlsx
//     the goals command's dialog takes the words, the document writes the
//     goals workbook, and the workbook is saved to FILE;
//   GoalsData FILE.txt x=COLUMN values=COL,... OUT.xlsx
//     the goals data dialog reads the solver's goal table FILE, plots the
//     chosen columns, and the workbook is saved to OUT (`out.value`).
//
// Bad usage (an unknown word or column) exits 2; a file without data rows,
// a workbook that was not written or an output that cannot be saved exit 1
// with nothing written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

struct IPostDoc;

namespace tevlor::post {

// The words of an `OnGoals` line.
struct SGoalsAnswers {
  std::string name;                // the goals plot's name
  bool allGoals = false;           // goals=all
  std::vector<std::string> goals;  // else the goals by name, in order
  int32_t mode = 1;                // x: 0 cpu, 1 iteration, 2 time, 3 travels
  std::string templateName;        // empty: the dialog's choice
  std::string file;                // where the workbook is saved
};
// False with the reason (naming the line and the word) for a line that is
// not of its form.
bool ParseGoalsAnswers(const SLine& line, SGoalsAnswers* out, std::string* reason);

// The words of a `GoalsData` line.
struct SGoalsDataArgs {
  std::string file;                 // the goal table
  std::string xColumn;
  std::vector<std::string> values;  // the value columns, in order
  std::string out;                  // where the workbook is saved
};
bool ParseGoalsDataLine(const SLine& line, SGoalsDataArgs* out, std::string* reason);

// What the lines call of the module: the goals commands with their update
// exports' answers asked first.
struct SGoalsCalls {
  void (*onGoals)() = nullptr;
  int (*onGoalsUpdate)() = nullptr;
  void (*onGoals2)() = nullptr;
  int (*onGoals2Update)() = nullptr;
};

// Each runs its line on the active post document: kExitDone, kExitUsage
// or kExitFailed with the reason.
int RunGoalsLine(IPostDoc* doc, const SGoalsCalls& calls, const SLine& line, SLineReport* report,
                 std::string* reason);
int RunGoalsDataLine(IPostDoc* doc, const SGoalsCalls& calls, const SLine& line, SLineReport* report,
                     std::string* reason);

}  // namespace tevlor::post
