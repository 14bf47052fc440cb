// The host's face and surface objects over OpenCASCADE faces.
#pragma once

#include <memory>

#include <TopoDS_Face.hxx>

#include "host/cad/host_model.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVSurface.h"

namespace qvhost {

// A new face object for face `index` of the model (one reference), or null
// for an index outside the model. A turned face faces into its body: it is
// how a geometry whose fluid side is inside the body sees the face.
IModelFace* CreateModelFace(const std::shared_ptr<CHostModel>& model, int32_t index, bool turned = false);
// A new surface object for the surface of face `index` (one reference).
IQVSurface* CreateSurface(const std::shared_ptr<CHostModel>& model, int32_t index);
// The model face index behind a face object of this host, or -1 for a
// foreign object.
int32_t FaceIndexOf(IUnknown* face);
// True for a turned face object of this host.
bool FaceIsTurned(IUnknown* face);

// The oriented face behind a face object of this host; false for any other
// object. A turned face object gives its face reversed.
bool FaceShapeOf(IUnknown* face, TopoDS_Face* shape);

// The surface type code of face `index`.
int32_t SurfaceTypeOf(const CHostModel& model, int32_t index);

}  // namespace qvhost
