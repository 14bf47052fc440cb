// The host views' pictures in `tevlor post`: the options --view WxH,
// --orient NAME and --export FILE.bmp|.jpg, and the lines View
// orient|size|zoom|model|standard,
// Pick X Y, Repaint, Mesh N [off] and Mouse down|move|up|wheel X Y.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"
#include "host/cli/tevlor_args.h"

struct IPostDoc;
struct IHostModelView;
struct IDispatch;

namespace qv::host {
class HostDocument;
class HostView;
}  // namespace qv::host

namespace tevlor::post {

struct SViewOptions {
  bool framed = false;  // the views draw (any of the three options given)
  int width = 640, height = 480;
  std::string orient = "front";
  std::string exportPath;
};

// "WxH", each side a whole number 1 to 8192; false with the reason.
bool ParseViewSize(const std::string& text, int* width, int* height, std::string* reason);
// Reads the three options; false with the reason (bad usage).
bool ReadViewOptions(const SArgs& args, SViewOptions* out, std::string* reason);

// The module's exports the lines use.
struct SViewCalls {
  int (*screenToModel)(IHostModelView*, int, int, double*, double*) = nullptr;
  int (*renderThreadCounts)(IHostModelView*, int32_t*) = nullptr;
  int (*applyMeshDisplay)() = nullptr;
  // the legend (ViewLegend)
  int (*legend)(IHostModelView*, int32_t*, double*, float*, int32_t) = nullptr;
  // the standard views (View standard 0|1|2)
  int32_t (*viewAutomation)(IPostDoc*, IDispatch**) = nullptr;
};

// Gives every view of the document its frame at the options' size and
// orientation; false with the reason when a frame cannot be made.
bool AttachViewFrames(qv::host::HostDocument* doc, const SViewOptions& options, std::string* reason);

enum class EViewLineFailure { kNone, kUsage, kFailed };

// Runs a View, Pick, Repaint, Mesh or Mouse line on the document's active
// view; the line's values go to report->out.
EViewLineFailure RunViewLine(qv::host::HostDocument* doc, IPostDoc* postDoc, const SViewCalls& calls,
                             const SLine& line, SLineReport* report, std::string* reason);

// What --json tells of the active view and the render threads.
void CollectViewReport(qv::host::HostDocument* doc, IPostDoc* postDoc, const SViewCalls& calls, SPostReport* report);

// Writes the active view's last composed frame as a 24-bit BMP, or as a
// JPEG (quality 75) for a ".jpg" or ".jpeg" name; false with the reason,
// which begins with `at`.
bool ExportFrame(qv::host::HostDocument* doc, const std::string& path, std::string* reason,
                 const std::string& at = "--export: ");

}  // namespace tevlor::post
