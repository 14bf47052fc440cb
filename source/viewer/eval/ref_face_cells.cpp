// The cells on either side of a model face at a point (see
// ref_face_cells.h).
#include "viewer/eval/ref_face_cells.h"

#include <cmath>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/c_mesh_iterators.h"
#include "viewer/eval/face_distance.h"
#include "viewer/load/cv_interpolator.h"

namespace {

// A distance below this puts the point on the model face.
constexpr double kOnFace = 1.1920928955078125e-05;

void scan_brick(SRefWfaceSearch* search, BRICK* brick) {
  if (brick == nullptr || brick->cv == nullptr) return;
  double bounds[6];
  brick->get_bounds(bounds);
  const int32_t n = get_cv_count(brick, 2);
  for (int32_t c = 0; c < n; ++c) {
    const CV& cv = brick->cv[c];
    for (int f = 0; cv.fw != nullptr && f < cv.n_fw; ++f) {
      FACE_W* wf = cv.fw[f];
      if (wf != nullptr && wf->fid >= 0 && wf->fid < RefFacesData.count) update_nearest_ref_wface(search, wf, bounds);
    }
  }
}

// The fluid cvs that share tops with a fluid cv, by number; none without
// the fluid interpolator's connectivity.
bool connected(const CV* from, const CV* to) {
  const int32_t* numbers = nullptr;
  const int32_t n = cv_interp_neighbour_numbers(from, &numbers);
  for (int32_t i = n - 1; i >= 0 && numbers != nullptr; --i)
    if (numbers[i] == to->number) return true;
  return false;
}

// Replaces a fluid cv of a neighbour brick by the cv of `cell` connected to
// it; kept as found when no connectivity says so.
CV* reconnect_fluid(const double point[3], BRICK* cell, CV* found) {
  CV* c = find_cv_by_point(point, nullptr, cell);
  if (c != nullptr && !c->is_solid() && c->id >= 0 && connected(c, found)) return c;
  for (int32_t i = 0; i < get_cv_count(cell, 1) && cell->cv != nullptr; ++i) {
    CV* own = &cell->cv[i];
    if (own->id >= 0 && connected(own, found)) return own;
  }
  return found;
}

}  // namespace

int32_t get_cv_count(const BRICK* brick, int kind) {
  if (kind == 0) return 0;
  if (kind != 1 && kind != 2) return -1;
  if (brick == nullptr) return 0;
  return kind == 1 ? int32_t(brick->n_fluid) : int32_t(brick->n_cv);
}

bool update_nearest_ref_wface(SRefWfaceSearch* search, FACE_W* wf, const double bounds[6]) {
  if (wf == nullptr || wf->fid < 0 || wf->fid >= RefFacesData.count || RefFacesData.items == nullptr) return false;
  const SRefFacesData& r = RefFacesData.items[wf->fid];
  if (r.n <= 0 || r.ind == nullptr) return false;
  bool wanted = false;
  for (int32_t i = 0; i < r.n && !wanted; ++i)
    for (int32_t k = search->n_ref_ids - 1; k >= 0 && !wanted; --k) wanted = search->ref_ids[k] == r.ind[i];
  if (!wanted) return false;
  double distance = kNoDistance, nearest[3];
  NearestOnFace(search->face_point, wf, &distance, nearest, bounds, search->cache);
  const double d = std::fabs(distance);
  if (search->best == nullptr || d < search->best_distance) {
    search->best = wf;
    search->best_distance = d;
  }
  return true;
}

FACE_W* find_ref_wface_near_point(BRICK* cell, const double face_point[3], const int32_t* ref_ids,
                                  int32_t n_ref_ids) {
  if (cell == nullptr || face_point == nullptr || ref_ids == nullptr || n_ref_ids <= 0) return nullptr;
  SFaceTriangleCache cache;  // released on every path, an exception's included
  SRefWfaceSearch search;
  for (int k = 0; k < 3; ++k) search.face_point[k] = face_point[k];
  search.ref_ids = ref_ids;
  search.n_ref_ids = n_ref_ids;
  search.cache = &cache;
  scan_brick(&search, cell);
  BRICK** adjacent = nullptr;
  int32_t count = 0;
  if (CBrickNeighbours::Get(cell->cell, &adjacent, &count) == 1 && adjacent != nullptr)
    for (int32_t i = count - 1; i >= 0; --i) scan_brick(&search, adjacent[i]);
  return search.best;
}

void find_cvs_by_ref_face(const double point[3], const double face_point[3], BRICK* cell, double distance,
                          const int32_t* ref_ids, int32_t n_ref_ids, FACE_W** face, CV** fluid_cv, CV** solid_cv) {
  *face = nullptr;
  *fluid_cv = *solid_cv = nullptr;
  if (cell == nullptr) cell = find_brick_by_point(point, nullptr);
  if (cell == nullptr) return;
  FACE_W* wf = find_ref_wface_near_point(cell, face_point, ref_ids, n_ref_ids);
  if (wf == nullptr) return;
  *face = wf;
  const auto take = [&](CV* cv) {
    if (cv != nullptr) (cv->is_solid() ? *solid_cv : *fluid_cv) = cv;
  };
  if (distance < kOnFace) {
    take(wf->r_cv);
    take(wf->l_cv);
  } else {
    double s = 0.0;
    for (int k = 0; k < 3; ++k) s += (point[k] - face_point[k]) * wf->normal[k];
    take(s > 0.0 ? wf->r_cv : wf->l_cv);
  }
  if (*solid_cv != nullptr && (*solid_cv)->id < 0) *solid_cv = nullptr;
  if (*fluid_cv != nullptr && (*fluid_cv)->brick != cell) *fluid_cv = reconnect_fluid(point, cell, *fluid_cv);
  // The solid side has no connectivity of its own in this library: a
  // solid cv found in a neighbour brick stays as found.
}
