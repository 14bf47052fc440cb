// The body tessellation lines of `tevlor post`: Tess BODY|all, TessBody
// BODY N, TessFaces BODY and Edges BODY, run on the active post document
// over bodies of the host's model.
#pragma once

#include <memory>
#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

struct IPostDoc;

namespace qvhost {
class CHostModel;
}

namespace tevlor::post {

// Runs the line; true with the line's values in `report->out` (and its
// result), false with the reason.
bool RunTessLine(IPostDoc* doc, const std::shared_ptr<qvhost::CHostModel>& model, const SLine& line,
                 SLineReport* report, std::string* reason);

}  // namespace tevlor::post
