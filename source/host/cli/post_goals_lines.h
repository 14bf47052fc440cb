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
// Relative paths are taken from the project folder. Bad usage (an unknown
// word, goal or column) exits 2; a file without data rows,
// a workbook that was not written or an output that cannot be saved exit 1
// with nothing written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

struct IPostDoc;
struct SPostFeatureEntry;

namespace tevlor::post {

// What the lines call of the module: the goals commands with their update
// exports' answers asked first.
struct SGoalsCalls {
  void (*onGoals)() = nullptr;
  int (*onGoalsUpdate)() = nullptr;
  void (*onGoals2)() = nullptr;
  int (*onGoals2Update)() = nullptr;
  // The document's features (PostFeatureCount, PostFeatureEntry).
  int32_t (*featureCount)(IPostDoc*) = nullptr;
  int32_t (*featureEntry)(IPostDoc*, int32_t, SPostFeatureEntry*) = nullptr;
  // The goals the project lists, by name (the goals dialog offers them).
  std::vector<std::string> projectGoals;
  // Relative paths of the lines are taken from the project folder.
  std::string projectFolder;
};

// Each runs its line on the active post document: kExitDone, kExitUsage
// or kExitFailed with the reason. `OnGoals` edits the goals plot of that
// name when there is one, else makes one and gives it the name.
int RunGoalsLine(IPostDoc* doc, const SGoalsCalls& calls, const SLine& line, SLineReport* report,
                 std::string* reason);
int RunGoalsDataLine(IPostDoc* doc, const SGoalsCalls& calls, const SLine& line, SLineReport* report,
                     std::string* reason);

}  // namespace tevlor::post
