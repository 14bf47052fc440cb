// The XY-plot line of `tevlor post`: OnXYPlotNew name=NAME sketch=NAME
// params=NAME,... [resolution=R]. The kind's editor takes the keys: the
// sketch of the project's "sketches" becomes the plot's reference, the
// parameters its values, and the document evaluates the plot into its
// workbook when it has results (saved by a later `Table 5 FEAT FILE`).
#pragma once

#include <string>
#include <vector>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"
#include "post/document/post_xy_lines.h"

namespace tevlor::post {

struct SXYPlotArgs {
  std::string name, sketch;
  std::vector<std::string> params;        // as the line names them
  std::vector<std::wstring> identifiers;  // their GUID texts
  double resolution = -1.0;               // below 0: the plot's own
};

// Reads the line's keys; false with the reason (a parameter the results
// catalogue does not know names the closest ones).
bool ParseXYPlotLine(const SLine& line, SXYPlotArgs* args, std::string* reason);

// Runs the module's command (`command`, which opens the XY-plot editor);
// the editor fills the plot through `fill` and commits it. The report's
// out holds the feature, its key and whether it was committed. kExitDone,
// or kExitUsage / kExitFailed with the reason.
int RunXYPlotLine(const SLine& line, void (*command)(), decltype(&PostXYPlotFill) fill, SLineReport* report,
                  std::string* reason);

}  // namespace tevlor::post
