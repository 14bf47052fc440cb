// The visualization objects in `tevlor post`: the line Vobj KIND NAME
// [at=X,Y,Z] [dir=X,Y,Z] [scale=S] [hide|show|delete], and what --json
// tells of the active view's objects.
#pragma once

#include <cstdint>
#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

struct IPostDoc;
struct IHostModelView;

namespace qv::host {
class HostDocument;
}  // namespace qv::host

namespace tevlor::post {

// The module's export that lists a view's objects (ViewVisualizationObject).
using VobjAtFn = int (*)(IHostModelView*, int32_t, int32_t*, char16_t*, int32_t);

// Places the object through IVisualizationObject and runs its action; the
// action's HRESULT is the line's result. kExitDone, kExitUsage for a bad
// line, kExitFailed (with the reason) when there is no document or view
// or the action fails.
int RunVobjLine(IPostDoc* postDoc, const SLine& line, SLineReport* report, std::string* reason);

// The objects of the active document's active view, scene map first.
void CollectVobjReport(qv::host::HostDocument* doc, VobjAtFn objectAt, SPostReport* report);

}  // namespace tevlor::post
