// Point queries of the results library (see point_queries.h).
#include "viewer/load/point_queries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/results/b_io_2005.h"
#include "common/settings/run_slots.h"
#include "platform/export.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/eval/cell_clipping.h"
#include "viewer/load/cv_interpolator.h"
#include "viewer/eval/domain_wrap.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/wall_interpolate.h"

namespace {

// Catalogue ids of the temperatures that the current Temperature stands for.
constexpr int32_t kTemperatureId = 3, kFluidTemperatureId = 74, kSolidTemperatureId = 75;

double distance2(const double a[3], const double b[3]) {
  double d = 0.0;
  for (int k = 0; k < 3; ++k) d += (a[k] - b[k]) * (a[k] - b[k]);
  return d;
}

// The neighbour-brick list of a leaf (depository kind 8); empty when none.
bool neighbour_bricks(const BRICK* brick, BRICK*** list, int32_t* count) {
  return brick != nullptr && CBrickNeighbours::Get(brick->cell, list, count) == 1 && *count > 0;
}

// The distance of a face to the point: to its plane when the foot of the
// perpendicular lies in the brick, else to its centre.
double face_distance(const FACE_W* f, const double p[3], const double box[6]) {
  double d = 0.0;
  for (int a = 0; a < 3; ++a) d += (p[a] - f->crd[a]) * f->normal[a];
  double foot[3];
  for (int a = 0; a < 3; ++a) foot[a] = p[a] - d * f->normal[a];
  return point_in_box(foot, box) ? std::fabs(d) : std::sqrt(distance2(p, f->crd));
}

struct SNearestFace {
  FACE_W* face = nullptr;
  double distance = 0.0;
  bool skipOpenings, typeAOnly;
  // Polygon distances: the face's own outline against the point and, when
  // given, a second point; the nearer counts.
  bool polygon = false;
  const double* second = nullptr;
};

// The distance of a face to the point by its polygon in the brick: the
// mesh's own edge crossings, else the cut of the face's plane with the
// brick; the face's centre stands in when neither forms a polygon.
double polygon_distance(const FACE_W* f, const double p[3], const double box[6]) {
  double points[3 * (kWallPolygonMax + 1)];
  int n = build_wall_face_polygon(f, points, box, false);
  if (n < 3) {
    int32_t corners[8];
    const std::vector<SCutVertex> cut = wface_cut_polygon(f, box, corners);
    n = static_cast<int>(std::min(cut.size(), size_t(kWallPolygonMax)));
    for (int i = 0; i < n; ++i) std::memcpy(points + 3 * i, cut[size_t(i)].point, 3 * sizeof(double));
  }
  const double d = n >= 3 ? polygon_point_distance(points, n, p) : -1.0;
  return d >= 0.0 ? d : std::sqrt(distance2(p, f->crd));
}

double candidate_distance(const FACE_W* f, const double p[3], const double box[6], const SNearestFace& best) {
  if (!best.polygon) return face_distance(f, p, box);
  double d = polygon_distance(f, p, box);
  if (best.second != nullptr) d = std::min(d, polygon_distance(f, best.second, box));
  return d;
}

void scan_brick_faces(const BRICK* b, const double p[3], SNearestFace* best) {
  double box[6];
  b->get_bounds(box);
  for (int i = 0; i < b->n_cv && b->cv != nullptr; ++i) {
    const CV& cv = b->cv[i];
    for (int f = 0; f < cv.n_fw && cv.fw != nullptr; ++f) {
      FACE_W* face = cv.fw[f];
      if (face == nullptr || (best->typeAOnly && !face->is_type_a())) continue;
      if (best->skipOpenings && fw_WType != nullptr && fw_WType[face->fid] > 0) continue;
      const double d = candidate_distance(face, p, box, *best);
      if (best->face == nullptr || d < best->distance) best->face = face, best->distance = d;
    }
  }
}

bool take_once(std::vector<const BRICK*>* seen, const BRICK* b) {
  if (std::find(seen->begin(), seen->end(), b) != seen->end()) return false;
  seen->push_back(b);
  return true;
}

// Takes the cache that serves the request, or null.
cv_interpolator* cache_for(int32_t mode, const SPointParameter* param, int32_t number) {
  const bool fluidCache = (mode == EVAL_FLOW && number == 1) || mode == 5 || mode == 6 ||
                          (mode == EVAL_PARAM_VALUES && param != nullptr && param->location == 1);
  cv_interpolator* fluid = fluidCache ? cv_cache_fluid() : nullptr;
  if (fluid != nullptr) return fluid;
  if (mode != EVAL_PARAM_VALUES || param == nullptr) return nullptr;
  if (param->location == 2) return cv_cache_solid();
  if (param->location == 5) return cv_cache_walls();
  return nullptr;
}

// The wall interpolation's inner vertices: one batch of points in the cv,
// interpolated between tops without wall interpolation.
int32_t cell_point_values(const CV* cv, const double* points, int32_t n, const void* parameter, double* values,
                          int32_t count) {
  const auto* param = static_cast<const SPointParameter*>(parameter);
  if (cv == nullptr || param == nullptr || count != (param->vector ? 3 : 1)) return 0;
  CV* target = const_cast<CV*>(cv);
  return interpolate_points_in_cell(target->brick, target, nullptr, points, n, values, EVAL_PARAM, param, 0, 0);
}

// The wall interpolation's wall vertices: an evaluator aimed at the wall
// face reads the boundary states of the faces around it (mode 4).
int32_t wall_point_values(const FACE_W* face, const double point[3], const void* parameter, double* values,
                          int32_t count) {
  const auto* param = static_cast<const SPointParameter*>(parameter);
  if (face == nullptr || param == nullptr || count != (param->vector ? 3 : 1)) return 0;
  CPointEvaluator e;
  if (!e.SetTarget(nullptr, nullptr, const_cast<FACE_W*>(face), EVAL_FACES, param, 0, 0)) return 0;
  return e.Evaluate(point, values, false);
}

// The wall interpolation's apex: the parameter evaluated for the cv at its
// own centre, as the evaluator's entries are in mode 2.
int32_t cv_own_values(const CV* cv, const void* parameter, double* values, int32_t count) {
  const auto* param = static_cast<const SPointParameter*>(parameter);
  if (cv == nullptr || cv->brick == nullptr || param == nullptr || count != (param->vector ? 3 : 1)) return 0;
  double centre[3];
  cv->get_center(centre);
  CV* target = const_cast<CV*>(cv);
  if (!evaluate_parameter(*param, target->brick, target, centre, nullptr, values)) return 0;
  for (int32_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return 0;
  return 1;
}

// Bound when the library loads.
const bool PointValuesBound =
    (CellPointValues = cell_point_values, WallPointValues = wall_point_values, CvOwnValues = cv_own_values, true);

}  // namespace

bool field_has_cht() { return stored_int32(a_arr[a_slot::kHeatConduction]) != 0; }

int interpolate_at_point(const double point[3], double* out, int32_t mode, const SPointParameter* param,
                         int32_t number, int32_t options) {
  if (point == nullptr || out == nullptr) return 0;
  double p[3] = {point[0], point[1], point[2]};
  if (!wrap_point_into_domain(p)) return 0;
  CV* cv = find_cv_by_point(p, nullptr, nullptr);
  if (cv == nullptr || cv->id < 0) return 0;
  if (cv_interpolator* cache = cache_for(mode, param, number)) {
    SCvInterpCursor cursor;
    cv_interp_attach(&cursor, cache);
    FACE_W* face = cache->kind == CV_CACHE_WALLS ? get_cv_fw_type_a(cv) : nullptr;
    return cv_interp_evaluate(&cursor, cv, face, p, out, mode, param, number, options);
  }
  CPointEvaluator e;
  if (!e.SetTarget(cv->brick, cv, nullptr, mode, param, number, options)) return 0;
  return e.Evaluate(p, out, false);
}

int interpolate_points_in_cell(BRICK* cell, CV* cv, FACE_W* face, const double* points, int32_t count, double* out,
                               int32_t mode, const SPointParameter* param, int32_t number, int32_t options) {
  if (points == nullptr || out == nullptr || count <= 0) return 0;
  int32_t done = 0;
  if (cv_interpolator* cache = cache_for(mode, param, number)) {
    SCvInterpCursor cursor;
    cv_interp_attach(&cursor, cache);
    // The near-wall modes give six values per point, as the evaluator does.
    const bool layer = mode == EVAL_WALL_LAYER || mode == EVAL_THERMAL_LAYER;
    const int32_t stride =
        mode == EVAL_FLOW ? field_value_count(cv) : (layer ? 6 : (param != nullptr && param->vector ? 3 : 1));
    // A point met again among the last few (the corners that the triangles
    // of a polygon share) takes the answer it had: the cursor gives one
    // point the same values every time.
    constexpr int32_t kLookBack = 16;
    bool answered[kLookBack] = {};
    for (int32_t i = 0; i < count; ++i) {
      const double* point = points + 3 * i;
      double* values = out + int64_t{i} * stride;
      int32_t same = -1;
      for (int32_t j = std::max(0, i - kLookBack); j < i && same < 0 && cursor.valueCount == stride; ++j)
        if (std::memcmp(points + 3 * j, point, 3 * sizeof(double)) == 0) same = j;
      bool ok;
      if (same >= 0) {
        std::copy(out + int64_t{same} * stride, out + int64_t{same + 1} * stride, values);
        ok = answered[same % kLookBack];
      } else {
        ok = cv_interp_evaluate(&cursor, cv, face, point, values, mode, param, number, options) != 0;
      }
      answered[i % kLookBack] = ok;
      if (ok) ++done;
    }
    return done == count;
  }
  CPointEvaluator e;
  if (!e.SetTarget(cell, cv, face, mode, param, number, options)) return 0;
  for (int32_t i = 0; i < count; ++i)
    if (e.Evaluate(points + 3 * i, out + int64_t{i} * e.ValueCount(), false)) ++done;
  return done == count;
}

int interpolate_point_by_cursor(SCvInterpCursor* cursor, CV* cv, const double point[3], double* out, int32_t mode,
                                const SPointParameter* param, int32_t number, int32_t options) {
  if (cursor == nullptr || cv == nullptr || point == nullptr || out == nullptr) return 0;
  cv_interpolator* cache = cache_for(mode, param, number);
  if (cache == nullptr) return -1;
  if (cursor->cache != cache) cv_interp_attach(cursor, cache);
  FACE_W* face = nullptr;  // as interpolate_points_in_cell is asked for a cv
  return cv_interp_evaluate(cursor, cv, face, point, out, mode, param, number, options);
}

CV* find_cv_by_cursor(SCvLookupCursor* cursor, const double point[3]) {
  bool same = cursor->leaf != nullptr;
  for (int a = 0; a < 3 && same; ++a)
    same = cursor->bounds[2 * a] <= point[a] && point[a] < cursor->bounds[2 * a + 1];
  if (!same) {
    SPointLookup record;
    cursor->leaf = find_brick_by_point(point, &record);
    if (cursor->leaf == nullptr) return nullptr;
    std::memcpy(cursor->bounds, record.bounds, sizeof cursor->bounds);
  }
  return find_cv_by_point(point, nullptr, cursor->leaf);
}

namespace {

// The nearest wall face from the brick outward: the brick, its neighbours,
// and only when those hold none, the neighbours' neighbours.
FACE_W* nearest_wall_face(BRICK* brick, const double p[3], SNearestFace best, bool ownBrickOnly) {
  std::vector<const BRICK*> seen{brick};
  scan_brick_faces(brick, p, &best);
  if (ownBrickOnly) return best.face;
  // A point asks of a few dozen cells' lists: they are made alone, not
  // fetched for every cell, unless many points ask (GetFew).
  std::vector<BRICK*> near, second;
  if (CBrickNeighbours::GetFew(brick->cell, &near) != 1 || near.empty()) return best.face;
  for (BRICK* b : near)
    if (take_once(&seen, b)) scan_brick_faces(b, p, &best);
  if (best.face != nullptr) return best.face;
  for (BRICK* b : near) {
    if (CBrickNeighbours::GetFew(b->cell, &second) != 1) continue;
    for (BRICK* s : second)
      if (take_once(&seen, s)) scan_brick_faces(s, p, &best);
  }
  return best.face;
}

}  // namespace

FACE_W* find_nearest_wall_face(BRICK* brick, const double* point, bool skipOpenings, bool typeAOnly) {
  if (brick == nullptr) return nullptr;
  double p[3];
  if (point != nullptr) std::memcpy(p, point, sizeof p);
  else brick->get_center(p);
  SNearestFace best;
  best.skipOpenings = skipOpenings;
  best.typeAOnly = typeAOnly;
  return nearest_wall_face(brick, p, best, false);
}

FACE_W* find_nearest_wall_face_to_points(BRICK* brick, const double* first, const double* second, bool skipOpenings,
                                         bool typeAOnly, bool ownBrickOnly) {
  if (brick == nullptr || first == nullptr) return nullptr;
  SNearestFace best;
  best.skipOpenings = skipOpenings;
  best.typeAOnly = typeAOnly;
  best.polygon = true;
  best.second = second;
  return nearest_wall_face(brick, first, best, ownBrickOnly);
}

CV* find_nearest_cv(BRICK* brick, const double* point, int32_t kind, int32_t geometry) {
  if (brick == nullptr || kind != 1) return nullptr;
  double p[3];
  if (point != nullptr) std::memcpy(p, point, sizeof p);
  else brick->get_center(p);
  BRICK** list = nullptr;
  int32_t n = 0;
  if (!neighbour_bricks(brick, &list, &n)) return nullptr;
  CV* best = nullptr;
  double bestDistance = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    BRICK* b = list[i];
    for (int k = b->n_fluid; k < b->n_cv && b->cv != nullptr; ++k) {
      CV* cv = &b->cv[k];
      if (cv->id < 0) continue;
      if (geometry != -1 && (CV_geom == nullptr || CV_geom[cv->number] != geometry)) continue;
      double c[3];
      cv->get_center(c);
      const double d = distance2(c, p);
      if (best == nullptr || d < bestDistance) best = cv, bestDistance = d;
    }
  }
  return best;
}

int ray_hits_wall_face(const float position[3], double hit[3], const float direction[3]) {
  if (position == nullptr || hit == nullptr || direction == nullptr) return 0;
  const double p[3] = {position[0], position[1], position[2]};
  const double d[3] = {direction[0], direction[1], direction[2]};
  BRICK* brick = find_brick_by_point(p, nullptr);
  const FACE_W* face = brick != nullptr ? get_brick_fw_type_a(brick) : nullptr;
  if (face == nullptr || get_point_side_of_fw(face, p, 1e-16) >= 0) return 0;
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  double dn = 0.0, cn = 0.0;
  for (int a = 0; a < 3; ++a) {
    dn += d[a] * face->normal[a];
    cn += (face->crd[a] - p[a]) * face->normal[a];
  }
  // A direction along the face (or none at all) never crosses it.
  if (!(length > 0.0) || dn == 0.0) return 0;
  // t is the distance along the unit direction to the face's plane.
  const double t = cn / (dn / length);
  for (int a = 0; a < 3; ++a) hit[a] = p[a] + 1.01 * t * d[a] / length;
  double box[6];
  brick->get_bounds(box);
  return point_in_box(hit, box) ? 1 : 0;
}

void get_octant_values(int octant, const double corners[8], const double edges[12], const double sides[6],
                       double centre, double out[8]) {
  for (int c = 0; c < 8; ++c) {
    const int top = octant_support_top(octant & 7, c);
    if (top >= kTopCorner0) out[c] = corners[top - kTopCorner0];
    else if (top >= kTopEdge0) out[c] = edges[top - kTopEdge0];
    else if (top >= kTopSide0) out[c] = sides[top - kTopSide0];
    else out[c] = centre;
  }
}

bool current_parameter_of_cv(const CV* cv, SPointParameter* param) {
  *param = SPointParameter{};
  if (cv == nullptr || CurrentParameter == nullptr) return false;
  if (CurrentParameter->m_id == kTemperatureId)
    return find_set_parameter(cv->is_solid() ? kSolidTemperatureId : kFluidTemperatureId, false, param);
  param->object = CurrentParameter;
  param->vector = CurrentParameter->m_vector;
  param->location = CurrentParameter->m_location;
  return true;
}

int get_cell_top_values(CV* cv, double corners[8], double edges[12], double sides[6]) {
  std::fill(corners, corners + 8, 0.0);
  std::fill(edges, edges + 12, 0.0);
  std::fill(sides, sides + 6, 0.0);
  SPointParameter param;
  if (!current_parameter_of_cv(cv, &param)) return 0;
  CPointEvaluator e;
  if (!e.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM_VALUES, &param, 0, 0)) return 0;
  return e.TopValues(corners, edges, sides);
}

/* ============================ exports ============================ */

namespace {

// The fluid cv nearest by centre among the neighbour bricks of a brick.
CV* nearest_fluid_cv(const BRICK* brick, const double p[3]) {
  BRICK** list = nullptr;
  int32_t n = 0;
  if (!neighbour_bricks(brick, &list, &n)) return nullptr;
  CV* best = nullptr;
  double bestDistance = 0.0;
  for (int32_t i = 0; i < n; ++i)
    for (int k = 0; k < list[i]->n_fluid && list[i]->cv != nullptr; ++k) {
      CV* cv = &list[i]->cv[k];
      double c[3];
      cv->get_center(c);
      const double d = distance2(c, p);
      if (best == nullptr || d < bestDistance) best = cv, bestDistance = d;
    }
  return best;
}

bool finite_point(const double* p) {
  return p != nullptr && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

}  // namespace

QV_EXPORT int32_t Evaluate_U(const double* point, double* values, const CV** out_cv) {
  try {
    if (!finite_point(point) || values == nullptr) return 0;
    CV* cv = find_cv_by_point(point, nullptr, nullptr);
    if (cv == nullptr) return 0;
    if (cv->is_solid()) cv = nearest_fluid_cv(cv->brick, point);
    const int32_t count = field_value_count(cv);
    if (cv == nullptr || cv->U == nullptr || count <= 0) return 0;
    std::copy(cv->U, cv->U + count, values);
    if (out_cv != nullptr) *out_cv = cv;
    return 1;
  } catch (...) {
    return 0;
  }
}

QV_EXPORT int32_t Evaluate_Us(const double* point, double* value) {
  try {
    if (!finite_point(point) || value == nullptr) return 0;
    CV* cv = find_cv_by_point(point, nullptr, nullptr);
    if (cv == nullptr) return 0;
    if (!cv->is_solid() || cv->id < 0) cv = find_nearest_cv(cv->brick, point, 1, -1);
    if (cv == nullptr || cv->U == nullptr) return 0;
    *value = cv->U[0];
    return 1;
  } catch (...) {
    return 0;
  }
}

QV_EXPORT int32_t get_brick_is_inflow(const double* point, SPointLookup* record) {
  try {
    if (!finite_point(point)) return -1;
    CV* cv = find_cv_by_point(point, record, nullptr);
    if (cv == nullptr) return -1;
    if (field_has_cht() && cv->id < 0) return -1;
    return cv->is_solid() ? 0 : 1;
  } catch (...) {
    return -1;
  }
}
