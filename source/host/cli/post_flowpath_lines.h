// The flow trajectories in `tevlor post`:
//
//   OnFlowPathNew name=NAME from=X,Y,Z;X,Y,Z...    (or face=X,Y,Z count=N)
//                 [style=0..5] [direction=both|forward|backward]
//                 [output=table|text|sheet] [file=FILE] [params=NAME,...]
//     the trajectories command's editor takes the words: the new plot is
//     named NAME, its starts are the points or N seeds on the face through
//     X,Y,Z placed as `tevlor trajectories --from-face` places them, in the
//     same order; it is shown, which writes the trajectory table NAME.txt
//     beside the project. Forward by default, as `tevlor trajectories`.
//     output=text then has the results library write the trajectories to
//     FILE (the host's open service shows it), output=sheet writes them
//     into a workbook saved to FILE.xlsx, a block per parameter of params=
//     (names of the parameter catalogue) and piece of trajectory.
//
// Relative files are taken from the project folder. Bad usage exits 2; a
// plot that was not built, a face without a seed in the fluid, or an
// output that was not written exits 1.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"
#include "post/document/post_flowpath_lines.h"

struct IPostDoc;
struct IUnknown;

namespace tevlor::post {

struct SFlowPathArgs {
  std::string name;
  std::vector<std::array<double, 3>> from;
  bool fromFace = false;
  std::array<double, 3> face{};
  int32_t count = 0;
  int32_t style = 1;
  int32_t direction = 1;
  std::string output = "table";
  std::string file;
  std::vector<std::string> params;
};

// The line's words; false with the reason.
bool ParseFlowPathArgs(const SLine& line, SFlowPathArgs* out, std::string* reason);

// What the line calls of the module.
struct SFlowPathCalls {
  decltype(&PostFlowPathFill) fill = nullptr;
  decltype(&PostFlowPathLocate) locate = nullptr;
  decltype(&PostFlowPathDomain) domain = nullptr;
  decltype(&PostFlowPathOutput) output = nullptr;
  std::string projectFolder;
};

// What the editor made of the answers: the feature committed and built.
struct SFlowPathEditorResult {
  bool opened = false;
  bool committed = false;
  bool built = false;
  std::string key, feature, reason;
};
// Runs the trajectories command with the page's work `apply`.
using FlowPathEditor =
    std::function<SFlowPathEditorResult(std::function<bool(IPostDoc*, IUnknown*, std::string*)> apply)>;

// Runs the line: kExitDone, kExitUsage or kExitFailed with the reason.
int RunFlowPathLine(IPostDoc* doc, const SFlowPathCalls& calls, const FlowPathEditor& editor, const SLine& line,
                    SLineReport* report, std::string* reason);

}  // namespace tevlor::post
