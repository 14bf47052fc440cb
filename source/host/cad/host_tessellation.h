// The body tessellation object of the stand-in host over OpenCASCADE: the
// body is meshed with BRepMesh_IncrementalMesh (chord deflection from the
// tolerances, angular deflection 0.5 rad, serial, absolute), a facet is a
// triangle of a face's Poly_Triangulation and a fin one of its three directed
// edges. Facets are numbered face by face in the body's face order, fins
// 3 f, 3 f + 1, 3 f + 2 for facet f, vertices by face node in the same order.
// A reversed face gives reversed facets, so every facet faces out.
#pragma once

#include <functional>

#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include "hostapi/IHostTessellation.h"

namespace qvhost {

// The OpenCASCADE face behind a face object handed to the tessellation's
// face queries; false for an object it does not know.
using FaceShapeResolver = std::function<bool(IUnknown* face, TopoDS_Face* shape)>;

// A new tessellation object of `body` (one reference). Face objects are
// resolved with FaceShapeOf (host_face.h: the host's own face objects).
HRESULT NewHostTessellation(const TopoDS_Shape& body, IHostBodyTessellation** out);
// The same with the caller's resolver of face objects.
HRESULT NewHostTessellation(const TopoDS_Shape& body, FaceShapeResolver resolve, IHostBodyTessellation** out);

}  // namespace qvhost
