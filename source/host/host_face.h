// The host's face and surface objects over OpenCASCADE faces.
#pragma once

#include <memory>

#include "host/host_model.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVSurface.h"

namespace qvhost {

// A new face object for face `index` of the model (one reference), or null
// for an index outside the model.
IModelFace* CreateModelFace(const std::shared_ptr<CHostModel>& model, int32_t index);
// A new surface object for the surface of face `index` (one reference).
IQVSurface* CreateSurface(const std::shared_ptr<CHostModel>& model, int32_t index);
// The model face index behind a face object of this host, or -1 for a
// foreign object.
int32_t FaceIndexOf(IUnknown* face);

// The surface type code of face `index`.
int32_t SurfaceTypeOf(const CHostModel& model, int32_t index);

}  // namespace qvhost
