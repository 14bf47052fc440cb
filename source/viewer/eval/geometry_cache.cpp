// The geometry cache over the wall item of the depository (see
// geometry_cache.h).
#include "viewer/eval/geometry_cache.h"

#include "common/results/c_bl_data.h"
#include "viewer/eval/cell_clipping.h"
#include "viewer/load/c_bl_data.h"

// Gives read access to the wall triangles held in BLData and passes frame and face triangulation
// calls on to the loader's routines. Emptiness is checked first, since that call is what refreshes
// the store.
bool CGeometryCache::IsEmpty() {
  return WallTrianglesMissing() || BLData.nTriangles <= 0 || BLData.T == nullptr || BLData.M == nullptr;
}

int32_t CGeometryCache::TriangleCount() {
  return BLData.T != nullptr && BLData.M != nullptr ? BLData.nTriangles : 0;
}

// Nine floats per triangle; the offset is computed in 64 bits so that large indices do not
// overflow.
const float* CGeometryCache::Corners(int32_t t) { return BLData.T + 9 * static_cast<int64_t>(t); }

const float* CGeometryCache::Frame(int32_t t) { return BLData.M + 9 * static_cast<int64_t>(t); }

int32_t CGeometryCache::Class(int32_t t) {
  // Without class bytes every triangle is class 0. Larger values fold to 2, e.g. 5 gives 2, which
  // suits callers with three-element arrays.
  if (BLData.par == nullptr) return 0;
  const int32_t c = BLData.par[t];
  return c <= 2 ? c : 2;
}

const int32_t* CGeometryCache::BrickTriangles(int32_t cell) {
  const STriangleList* list = BLData.cellTriangles.Find(cell);
  return list != nullptr ? list->list : nullptr;
}

int32_t triangle_frame(const float* triangle, float* frame) { return TriangleFrame(triangle, frame); }

void enumerate_face_triangles(const FACE_W* face, const double box[6], face_triangle_fn callback, void* context) {
  if (face == nullptr || callback == nullptr) return;
  triangulate_wall_face(callback, face, box, context);
}
