// The plane-section line of `tevlor post`: CutTess AXIS=V [box=...]. The
// host acts as the outside caller of the module's get_ogl_data: it fills a
// cut tessellation holder for the plane (normal along AXIS, through V,
// clipped to the box or the domain) and reports per region and item of the
// faces database the vertex count and the triangle area, with the item's
// body name.
#pragma once

#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"
#include "postapi/qvpost_exports.h"

namespace qv::host {
class HostDocument;
}

namespace tevlor::post {

// Runs the line on the active document; true with `report->out` filled,
// false with the reason.
bool RunCutTessLine(GetOglDataFn getOglData, qv::host::HostDocument* host, const SLine& line, SLineReport* report,
                    std::string* reason);

}  // namespace tevlor::post
