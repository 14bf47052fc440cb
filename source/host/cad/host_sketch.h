// The sketches of the stand-in host: the sketches a project declares
// ("sketches" of project.json), each a feature of the model found by its
// name, whose own object is the sketch (IHostSketch): its placement, and
// its lines, arcs, ellipses, parabolas and splines as the records of the
// sketch interface, in the sketch's coordinates.
#pragma once

#include <string>
#include <vector>

#include "host/addin/project_file.h"

struct IUnknown;

namespace qv::host {

// The host's feature type name of a sketch.
inline constexpr const char* kSketchTypeName = "ProfileFeature";

// A new sketch feature of `sketch` (one reference; IHostFeature, its
// specific feature the IHostSketch).
IUnknown* CreateSketchFeature(const qvhost::SSketch& sketch);
// The sketch feature of that name among `sketches` (one reference), or
// null.
IUnknown* SketchFeatureByName(const std::vector<qvhost::SSketch>& sketches, const std::string& name);

// The record of a segment as the sketch interface gives it (7, 11, 20 or
// 16 doubles; a spline's B-spline parameters); the segment's id first.
std::vector<double> SketchRecord(const qvhost::SSketchSegment& segment, int32_t id);

}  // namespace qv::host
