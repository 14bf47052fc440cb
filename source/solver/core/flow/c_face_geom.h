// Geometry that a step reads many times over and that only a mesh change
// alters, kept between steps: the area of every fluid a-face, whose reads
// from the mesh take a face-set lookup and two bricks' side sizes. The
// distance of a face's two cells' centres and the cells' sizes are read
// from their bricks' grid lines (or the partial cells' stored centres)
// where they are needed: a few grid-line reads, which cost less than a
// kept copy's bytes at the step's fullest moments. The kept areas are
// made at the start of a step when the mesh is new to it and are dropped
// when the mesh moves on (MeshEpoch) or the step's arrays are freed. Nothing that a condition sets (wall codes,
// openings) is kept here; those are read where they are used.
//
// The readers fall back to the mesh itself whenever nothing is kept for the
// current mesh, so code that runs outside a step reads the same values.
#pragma once

#include <cstdint>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"

// A mesh's faces take few distinct areas (a brick's side is the product of
// two grid-line spacings), so each face keeps a code into a table of its
// mesh's distinct areas: 1 byte a face while there are at most 256 of
// them, else 2 bytes, in place of 8 at the step's fullest moments. A mesh
// with more distinct areas than 16-bit codes reach keeps every face's area
// in face order instead (no codes).
struct SKeptFaceGeometry {
  uint64_t epoch = 0;                // MeshEpoch it was made at; 0 when nothing is kept
  const FACE_A* faces = nullptr;     // Fa_fluid.faces when it was made
  uintptr_t face_bytes = 0;          // Fa_fluid.count * sizeof(FACE_A)
  // Per fluid a-face, by its place in Fa_fluid: the place of its area in
  // `record`, in one byte (code8) or two (code); both null when `record`
  // holds every face's area in face order. At most one is made.
  uint8_t* code8 = nullptr;
  uint16_t* code = nullptr;
  // The distinct areas (with codes), else the area of every face.
  double* record = nullptr;
};
inline constexpr int KEPT_FACE_RECORD = 1;
inline constexpr uint32_t KEPT_AREA_CODES = 65536;     // distinct areas a 16-bit code reaches
inline constexpr uint32_t KEPT_AREA_BYTE_CODES = 256;  // distinct areas a 1-byte code reaches
extern SKeptFaceGeometry KeptFaceGeometry;

// Makes the kept geometry of the current mesh unless it is kept already.
// false when there are no fluid a-faces or memory runs short: the readers
// then read the mesh as before.
bool keep_face_geometry();
// keep_face_geometry with the faces' areas coded only while the mesh has at
// most `distinct_limit` (at most KEPT_AREA_CODES) distinct areas, in one
// byte while it has at most `byte_limit` (at most KEPT_AREA_BYTE_CODES).
bool keep_face_geometry_coded_within(uint32_t distinct_limit, uint32_t byte_limit = KEPT_AREA_BYTE_CODES);
void free_kept_face_geometry();

// The mesh's records that every step reads in cell order (cells, their
// bricks, face lists and values, the a-faces) are scattered over far more
// small pages than the processor's address cache holds; once per mesh, the
// 2 MiB pages of the heap that such records fill in good part move onto
// huge pages. Contents and addresses stay; where the system refuses, nothing
// changes.
void keep_mesh_on_huge_pages();

// The place in the kept record of the area of the fluid a-face at `place`.
inline uintptr_t kept_area_place(const uint8_t* code8, const uint16_t* code, uintptr_t place) {
  if (code8 != nullptr) return code8[place];
  return code != nullptr ? code[place] : place;
}

// The kept area of the fluid a-face at `place`.
inline const double* kept_area_at(const SKeptFaceGeometry& k, uintptr_t place) {
  return k.record + KEPT_FACE_RECORD * kept_area_place(k.code8, k.code, place);
}

// The kept record of an a-face (its area), or null when nothing is kept
// for it.
inline const double* kept_fa_record(const FACE_A* fa) {
  const SKeptFaceGeometry& k = KeptFaceGeometry;
  if (k.epoch == MeshEpoch) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(fa) - reinterpret_cast<uintptr_t>(k.faces);
    if (offset < k.face_bytes) return kept_area_at(k, offset / sizeof(FACE_A));
  }
  return nullptr;
}

// kept_fa_record's test read once for many faces: the kept areas of the
// current mesh, or an empty range when nothing is kept for it, so that a
// loop over faces reads the globals once instead of per face.
struct SKeptAreaReader {
  bool kept = KeptFaceGeometry.epoch == MeshEpoch;
  uintptr_t faces = kept ? reinterpret_cast<uintptr_t>(KeptFaceGeometry.faces) : 0;
  uintptr_t bytes = kept ? KeptFaceGeometry.face_bytes : 0;
  const uint8_t* code8 = KeptFaceGeometry.code8;
  const uint16_t* code = KeptFaceGeometry.code;
  const double* record = KeptFaceGeometry.record;
  double area(const FACE_A* fa) const {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(fa) - faces;
    if (offset >= bytes) return fa->get_area();
    const uintptr_t place = offset / sizeof(FACE_A);
    return record[KEPT_FACE_RECORD * kept_area_place(code8, code, place)];
  }
};

// The area of an a-face (FACE_A::get_area).
inline double kept_fa_area(const FACE_A* fa) {
  const double* rec = kept_fa_record(fa);
  return rec != nullptr ? rec[0] : fa->get_area();
}

// A cv's centre along `axis` (CV::get_center_crd): a whole brick's from its
// grid lines by the formula of BRICK::get_center; a partial cell asks the
// mesh.
inline double fluid_cv_center_crd(const CV* cv, int axis) {
  if (cv->partial >= 0) return cv->get_center_crd(axis);
  const double* h = xsl.H[axis];
  const int32_t p = cv->brick->position(axis);
  return 0.5 * (h[p] + h[p + cv->brick->extent()]);
}

// The distance of the centres of the two cells of an a-face
// (FACE_A::get_cv_distance), which the diffusion rows read per face and
// variable; 0 for a fluid a-face with one side only.
inline double kept_cv_distance(const FACE_A* fa) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(fa) - reinterpret_cast<uintptr_t>(Fa_fluid.faces);
  const auto faces = static_cast<uintptr_t>(Fa_fluid.count > 0 ? Fa_fluid.count : 0);
  if (Fa_fluid.faces == nullptr || offset >= faces * sizeof(FACE_A)) return fa->get_cv_distance();
  if (fa->cv0 == nullptr || fa->cv1 == nullptr) return 0.0;
  const auto place = static_cast<int32_t>(offset / sizeof(FACE_A));
  const int a = (place >= Fa_fluid.start[2] ? 1 : 0) + (place >= Fa_fluid.start[1] ? 1 : 0);
  if (Periodic[a] != 0) return fa->get_cv_distance();
  return fluid_cv_center_crd(fa->cv1, a) - fluid_cv_center_crd(fa->cv0, a);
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

// fluid_fa_index's test read once for many faces: a loop over faces reads
// Fa_fluid's globals once instead of per face.
struct SFluidFaceIndexer {
  uintptr_t faces = reinterpret_cast<uintptr_t>(Fa_fluid.faces);
  uintptr_t bytes = Fa_fluid.faces == nullptr || Fa_fluid.count <= 0
                        ? 0
                        : static_cast<uintptr_t>(Fa_fluid.count) * sizeof(FACE_A);
  int32_t index(const FACE_A* fa) const {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(fa) - faces;
    if (offset < bytes) return static_cast<int32_t>(offset / sizeof(FACE_A));
    return fa->get_index();
  }
};

// Half the sum of the two bricks' sizes across an a-face
// (FACE_A::get_brick_distance).
inline double kept_brick_distance(const FACE_A* fa) { return fa->get_brick_distance(); }

// The size of a cv's brick along `axis`: two grid-line reads inlined
// (BRICK::get_size), as cheap as a kept copy and without its bytes at the
// step's peak.
inline double kept_cv_size(const CV* cv, int axis) { return cv->brick->get_size(axis); }
