// Where a point lies in the loaded mesh (see point_locate.h).
#include "viewer/eval/point_locate.h"

#include <cmath>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "viewer/eval/ref_face_cells.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"

FACE_W* locate_point_from_cell(BRICK* brick, const double* bounds, const double point[3]) {
  (void)bounds;  // the search takes every brick's own bounds
  if (brick == nullptr || point == nullptr) return nullptr;
  return find_nearest_wall_face(brick, point, false, true);
}

bool solid_by_mesh(BRICK* brick, const double point[3]) {
  if (point == nullptr) return false;
  // A missing brick or one without fluid cvs counts as solid at once, before the point is looked
  // up, so even a point that no cv holds gives true.
  if (brick == nullptr || get_cv_count(brick, 1) <= 0) return true;
  CV* cv = find_cv_by_point(point, nullptr, brick);
  if (cv == nullptr || !cv->is_solid()) return false;
  double sizes[3];
  brick->get_sizes(sizes);
  const double margin = 0.1 * std::fmin(sizes[0], std::fmin(sizes[1], sizes[2]));
  for (int32_t f = 0; f < cv->n_fw; ++f) {
    const FACE_W* w = cv->fw[f];
    // Only walls with this cv on the left and a fluid cv on the right are tested. A solid cv
    // without such a face passes the loop and gives true.
    if (w == nullptr || w->l_cv != cv || w->r_cv == nullptr || w->r_cv->is_solid()) continue;
    double s = 0.0;
    for (int a = 0; a < 3; ++a) s += (point[a] - w->crd[a]) * w->normal[a];
    // s is negative on the solid side. In a brick of 2 x 1 x 4 the margin is 0.1: s = -0.05 gives
    // false, s = -0.2 goes on to the next face.
    if (s > -margin) return false;
  }
  return true;
}

CV* get_cv_across_fw(const FACE_W* face) {
  if (face == nullptr || !face->is_type_d()) return nullptr;
  const BRICK* own = face->get_brick();
  if (own == nullptr) return nullptr;
  double sizes[3];
  own->get_sizes(sizes);
  const double step = 1e-6 * std::fmin(sizes[0], std::fmin(sizes[1], sizes[2]));
  // The tiny step takes the lookup off the face plane, where either side could match. Both
  // directions are tried, and a cv of the face's own brick is rejected, so the normal's
  // orientation does not matter.
  for (double sign : {1.0, -1.0}) {
    const double p[3] = {face->crd[0] + sign * step * face->normal[0], face->crd[1] + sign * step * face->normal[1],
                         face->crd[2] + sign * step * face->normal[2]};
    CV* cv = find_cv_by_point(p, nullptr, nullptr);
    if (cv != nullptr && cv->brick != own) return cv;
  }
  return nullptr;
}

int evaluate_points(BRICK* brick, CV* cv, FACE_W* face, const double* points, int32_t count, double* values,
                    int32_t mode, const SPointParameter* param, int32_t option) {
  if (mode != EVAL_PARAM_VALUES && mode != EVAL_PARAM && mode != EVAL_WALL_LAYER && mode != EVAL_THERMAL_LAYER)
    return 0;
  if ((mode == EVAL_PARAM_VALUES || mode == EVAL_PARAM) && param == nullptr) return 0;
  // The cv's brick overrides the brick argument; the face's brick is the last resort.
  BRICK* cell = cv != nullptr ? cv->brick : brick;
  if (cell == nullptr && face != nullptr) cell = face->get_brick();
  if (cell == nullptr) return 0;
  return interpolate_points_in_cell(cell, cv, face, points, count, values, mode, param, 0, option);
}
