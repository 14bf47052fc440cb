// The results library's wall data: the depository's wall items built from
// the host geometry of the bound project and from the loaded results, with
// progress and cancel through the library's progress reporter. The store,
// its writers and readers are the common runtime's (common/results/c_bl_data.h).
#pragma once

#include <cstdint>

#include "common/geometry/c_progress.h"

// The library's progress reporter, over 0 .. 1.
extern CProgress FieldProgress;

// Kind 3 ".wall_tr" and kind 6 ".wall_ph" computations; 1 built, 0 not
// (cancelled, no host geometry, no neighbourhood of the control volumes).
int ComputeWallTriangles(void* argument);
int ComputeWallValues(void* argument);
// True when the wall triangles must be requested: the store is freed
// first when it belongs to another mesh than the loaded one.
bool WallTrianglesMissing();

// Sets the current range's position to low + (high - low) f and reports
// it, ignoring the answer.
void ProgressAt(CProgress::Range* range, double f);

// The boundary-layer arrays of the loaded results, one entry per wall face
// (null when the results do not carry them): thickness, sigma, thermal
// thickness (one double each) and the wall velocity (three doubles).
struct SWallLayerArrays {
  int32_t count = 0;  // entries of each array present
  const double* thickness = nullptr;
  const double* sigma = nullptr;
  const double* thermalThickness = nullptr;
  const double* velocity = nullptr;
};
extern SWallLayerArrays WallLayerArrays;
// Points the arrays at the boundary-layer table (block 128) as the loader
// read it, or at none after the table is freed.
void bind_wall_layer_arrays();
// The wall velocity of wall number w (three doubles), or null when the
// results give none for every wall face.
const double* loaded_wall_velocity(int32_t w);
// The same for a wall face (zero without one), as the flow services'
// wall velocity: the results keep a wall's velocity at each face, not the
// motion it turns with, so the friction of the results is taken against
// the wall's velocity at the face.
struct FACE_W;
void loaded_face_wall_velocity(const FACE_W* face, double out[3]);
// The wall records of wall face i from the loaded results (an array counts
// only with an entry for every wall face); false only when a record
// cannot be allocated.
bool AddWallFaceValues(int32_t i);
