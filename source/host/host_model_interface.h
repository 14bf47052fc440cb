// The main add-in's model interface of the stand-in host, as the results
// library asks it for the surface parameters: a face identifier resolves
// into itself as the one reference face (the mesh's reference faces are the
// model's face identifiers), and the body key of a reference face is the
// index of the model body that owns it.
#pragma once

#include <memory>

#include "host/host_model.h"
#include "hostapi/IQVHostModel.h"

namespace qvhost {

// A new model interface over `model` (one reference).
IQVHostModel* CreateHostModelInterface(const std::shared_ptr<CHostModel>& model);

}  // namespace qvhost
