// The stand-in host's modeler over OpenCASCADE: the bodies, faces,
// surfaces, edges and curves of hostapi/IHostModeler.h and the modeler that
// makes boxes and planar sheets. Every modelling call of the host runs under
// one host-wide lock: OpenCASCADE is not used from two threads at once.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include "hostapi/IHostModeler.h"

namespace qvhost {

// The host-wide lock of the modelling calls.
std::recursive_mutex& ModelerLock();

// A new modeler (one reference). Booleans of the bodies it makes use a fuzzy
// value of 1e-9 x `modelSize` (the model's diagonal); with 0 the booleans
// take the diagonal of the two bodies' common box.
IHostModeler* CreateHostModeler(double modelSize);

// A new body object over `shape` as it is (one reference), or null for a
// null shape. `faceTags` (by face in the body's face order) is the face
// table that keeps the faces' display tags: the model's own for a model
// body; a new one when null. `name` is a model body's name (its GetName).
IHostModelerBody* CreateModelerBody(const TopoDS_Shape& shape, double modelSize,
                                    std::shared_ptr<std::vector<int32_t>> faceTags = nullptr,
                                    const std::wstring& name = {});

// The edges of a shape that have a curve, in the shape's order: the order
// in which a body of this modeler hands out its edges.
std::vector<TopoDS_Edge> ModelerEdgesOf(const TopoDS_Shape& shape);
// A new edge object over `edge` (one reference).
IHostEdge* CreateModelerEdge(const TopoDS_Edge& edge);

// The shape behind a body object of this modeler; false for any other object.
bool ModelerBodyShapeOf(IUnknown* body, TopoDS_Shape* shape);
// The oriented face behind a face object of this modeler; false for any
// other object.
bool ModelerFaceShapeOf(IUnknown* face, TopoDS_Face* shape);

}  // namespace qvhost
