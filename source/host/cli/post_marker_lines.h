// The construction aids, highlighting and the frame in `tevlor post`:
//   Marker add NAME x|y|z OFFSET   a plane marker normal to the axis
//   Marker arrow NAME 0|1          its arrow off or on
//   Marker remove NAME
//   Preview FRAME9 ORIGIN3         the preview plane: nine numbers (a 3 x 3
//                                  frame by rows) and three, comma-separated
//   MeshLines X... / Y... / Z...   the mesh lines, three lists of coordinates
//   Highlight KIND FEAT [append]   FEAT a feature's key or display name
//   Frame FILE.bmp                 the active view's composed frame now
// (parsed by post_script.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

struct IPostDoc;

namespace qv::host {
class HostDocument;
}  // namespace qv::host

namespace tevlor::post {

// The identifier of the feature of `kind` that a word names (its key or
// its display name, as the host's tree maps it); empty for none.
using FeatureKeyFn = std::function<std::wstring(int32_t kind, const std::string& word)>;

// Runs a line of the family on the active post document: the method's
// HRESULT is the line's result, its out values go to report->out. kExitDone;
// kExitUsage for a bad line or an unknown marker or feature; kExitFailed
// (with the reason) when there is no document or the method refuses.
int RunMarkerLine(qv::host::HostDocument* doc, IPostDoc* postDoc, const FeatureKeyFn& featureKey,
                  const SLine& line, SLineReport* report, std::string* reason);

}  // namespace tevlor::post
