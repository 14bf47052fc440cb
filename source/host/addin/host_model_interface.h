// The main add-in's model interface of the stand-in host, as the results
// library asks it for the surface parameters: a face identifier resolves
// into itself as the one reference face (the mesh's reference faces are the
// model's face identifiers), and the body key of a reference face is the
// index of the model body that owns it. A face that the model does not
// resolve is handed on as face parts: per body, the face itself as one part
// (a body object whose one face it is) when the face belongs to that body.
#pragma once

#include <memory>

#include "host/cad/host_model.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVHostModel.h"

namespace qvhost {

// A new model interface over `model` (one reference).
IQVHostModel* CreateHostModelInterface(const std::shared_ptr<CHostModel>& model);

// A face object for face `index` that the model interface does not resolve
// into reference faces, as a face the mesh does not know: its identifier
// is the negative of the face's (no model face has it); everything else is
// the face's. One reference; null for an index outside the model's faces.
IModelFace* CreateUnresolvedFace(const std::shared_ptr<CHostModel>& model, int32_t index);

}  // namespace qvhost
