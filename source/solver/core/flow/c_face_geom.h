// Geometry that a step reads many times over and that only a mesh change
// alters, kept between steps: the area of every fluid a-face and the
// distance of its two cells' centres (the cells' sizes are read from their
// bricks: two grid-line reads, which are cheaper than a kept copy's bytes
// at the step's fullest moments). It is
// made at the start of a step when the mesh is new to it and is dropped
// when the mesh moves on (MeshEpoch) or the step's arrays are freed. Nothing that a condition sets (wall codes,
// openings) is kept here; those are read where they are used.
//
// The readers fall back to the mesh itself whenever nothing is kept for the
// current mesh, so code that runs outside a step reads the same values.
#pragma once

#include <cstdint>

#include "common/mesh/3d_brick.h"

struct SKeptFaceGeometry {
  uint64_t epoch = 0;                // MeshEpoch it was made at; 0 when nothing is kept
  const FACE_A* faces = nullptr;     // Fa_fluid.faces when it was made
  uintptr_t face_bytes = 0;          // Fa_fluid.count * sizeof(FACE_A)
  // Per fluid a-face, by its place in Fa_fluid: its area, then the
  // distance of the two centres (FACE_A::get_cv_distance).
  double* record = nullptr;
};
inline constexpr int KEPT_FACE_RECORD = 2;
extern SKeptFaceGeometry KeptFaceGeometry;

// Makes the kept geometry of the current mesh unless it is kept already.
// false when there are no fluid a-faces or memory runs short: the readers
// then read the mesh as before.
bool keep_face_geometry();
void free_kept_face_geometry();

// The kept record of an a-face (area, distance of the centres), or null
// when nothing is kept for it.
inline const double* kept_fa_record(const FACE_A* fa) {
  const SKeptFaceGeometry& k = KeptFaceGeometry;
  if (k.epoch == MeshEpoch) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(fa) - reinterpret_cast<uintptr_t>(k.faces);
    if (offset < k.face_bytes) return k.record + KEPT_FACE_RECORD * (offset / sizeof(FACE_A));
  }
  return nullptr;
}

// The area of an a-face (FACE_A::get_area).
inline double kept_fa_area(const FACE_A* fa) {
  const double* rec = kept_fa_record(fa);
  return rec != nullptr ? rec[0] : fa->get_area();
}

// The distance of the centres of the two cells of an a-face
// (FACE_A::get_cv_distance), which the diffusion rows read per face and
// variable.
inline double kept_cv_distance(const FACE_A* fa) {
  const double* rec = kept_fa_record(fa);
  return rec != nullptr ? rec[1] : fa->get_cv_distance();
}

// The place of an a-face in its set (FACE_A::get_index): a fluid a-face's
// place is found from its address without a call; other faces ask the mesh.
inline int32_t fluid_fa_index(const FACE_A* fa) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(fa) - reinterpret_cast<uintptr_t>(Fa_fluid.faces);
  const auto faces = static_cast<uintptr_t>(Fa_fluid.count > 0 ? Fa_fluid.count : 0);
  const bool fluid = Fa_fluid.faces != nullptr && offset < faces * sizeof(FACE_A);
  if (fluid) return static_cast<int32_t>(offset / sizeof(FACE_A));
  return fa->get_index();
}

// Half the sum of the two bricks' sizes across an a-face
// (FACE_A::get_brick_distance).
inline double kept_brick_distance(const FACE_A* fa) { return fa->get_brick_distance(); }

// The size of a cv's brick along `axis`: two grid-line reads inlined
// (BRICK::get_size), as cheap as a kept copy and without its bytes at the
// step's peak.
inline double kept_cv_size(const CV* cv, int axis) { return cv->brick->get_size(axis); }
