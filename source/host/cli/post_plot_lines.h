// The plot lines of `tevlor post`: Plot cut KEY plane=AXIS:V param=NAME
// [isolines] [vectors] [mesh] [levels=N], Plot surface KEY face=X,Y,Z
// param=NAME, Plot profile KEY plane=AXIS:V param=NAME. The host acts as
// the post dialogs: it selects the plane normal to AXIS (a default plane
// of the model) or the face nearest the point, then has the module fill
// in the plot and hand it to the document's creation method. A plane
// outside the domain is moved to the middle of its range, and the line
// says where it went.
#pragma once

#include <cstdint>
#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"
#include "post/document/post_plot_lines.h"

struct IPostDoc;
struct IUnknown;

namespace qv::host {
class HostDocument;
}

namespace tevlor::post {

// The module's exports the lines use.
struct SPlotCalls {
  decltype(&PostPlotCreate) create = nullptr;
  decltype(&PostPlotCount) count = nullptr;
  decltype(&PostPlotEntry) entry = nullptr;
  decltype(&PostPlotFill) fill = nullptr;
};

enum class EPlotLineFailure { kNone, kUsage, kFailed };

// Runs the line on the active document: the report's result is the
// creation method's answer, its out the key, kind and the plane's offset
// as drawn (and whether it was moved). kUsage for a parameter the results
// catalogue does not know (the reason names the closest ones), kFailed
// when the plot could not be made or built.
EPlotLineFailure RunPlotLine(const SPlotCalls& calls, qv::host::HostDocument* host, IPostDoc* doc,
                             const SLine& line, SLineReport* report, std::string* reason);

// Whether the results catalogue knows a parameter; false with the reason
// naming the closest ones.
bool IsKnownPlotParameter(const std::string& name, std::string* reason);

// The plot editor's page for the answers of an export line (`OnCutPlot
// plane=y:0 param=Pressure`): selects the plane or face as a Plot line
// does, then has the module fill in the feature the document prepared and
// handed to the editor. False with the reason (a parameter the results
// catalogue does not know names the closest ones).
bool FillEditorPlot(const SPlotCalls& calls, qv::host::HostDocument* host, IPostDoc* doc, IUnknown* feature,
                    const SPlotArgs& args, std::string* reason);

// The `plots` of the JSON: every cut plot, surface plot and 3D profile of
// the active post document.
void CollectPlots(const SPlotCalls& calls, IPostDoc* doc, SPostReport* report);

}  // namespace tevlor::post
