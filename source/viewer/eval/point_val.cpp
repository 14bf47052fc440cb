// Values at points and what lies there (see point_val.h).
#include "viewer/eval/point_val.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/c_depository.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "platform/win/wtext.h"
#include "viewer/eval/domain_wrap.h"
#include "viewer/eval/face_distance.h"
#include "viewer/eval/geometry_cache.h"
#include "viewer/eval/point_locate.h"
#include "viewer/eval/ref_face_cells.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/load/visualizationparameters.h"

void (*PointValueFaultHook)() = nullptr;

namespace {

const char kModule[] = "source/viewer/point_val";
// Cv parameters may take the wall interpolation.
constexpr int32_t kWallInterpolation = 1;
// The share of the largest class distance within which a nearer class
// still counts as the nearest model face.
constexpr double kClassShare = 0.00035762786865234375;
// A surface point lies within this share of the tolerance.
constexpr double kSurfaceShare = 0.005;
// The wall parameters of the structural loads.
constexpr int32_t kShearStressId = 19, kSurfaceHeatFluxId = 20;

// The request's parameters, refilled at every call.
std::vector<CVisualizationParameter*> RequestParameters;

SPointParameter point_parameter(CVisualizationParameter* p) {
  SPointParameter out;
  out.object = p;
  out.vector = p->m_vector;
  out.location = p->m_location;
  return out;
}

// The value of a parameter at the point in a cv or on a face; false
// without one.
bool value_at(CVisualizationParameter* p, CV* cv, FACE_W* face, const double point[3], double* value) {
  if (PointValueFaultHook != nullptr) PointValueFaultHook();
  BRICK* cell = cv != nullptr ? cv->brick : (face != nullptr ? face->get_brick() : nullptr);
  if (cell == nullptr) return false;
  const SPointParameter param = point_parameter(p);
  double out[3] = {};
  if (!interpolate_points_in_cell(cell, cv, face, point, 1, out, EVAL_PARAM, &param, 0,
                                  cv != nullptr ? kWallInterpolation : 0))
    return false;
  *value = param.vector ? std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]) : out[0];
  return true;
}

// The field's member of a special parameter (its evaluation is set up for
// the loaded field), or the catalogue's.
CVisualizationParameter* field_member(ESpecialParam which) {
  static constexpr int32_t kIds[SP_COUNT] = {74, 75, 5, 6, 7, 8, 97, 93, 1, 0, 19};
  if (CVisualizationParameter* p = VisParams->FindByID(kIds[which], false)) return p;
  return VisParams->Special(which);
}

// Keeps the library's current parameter across a request, whatever ends it.
class CCurrentParameterGuard {
 public:
  CCurrentParameterGuard() : m_saved(CurrentParameter) {
    if (m_saved != nullptr) m_saved->AddRef();
  }
  ~CCurrentParameterGuard() {
    if (CurrentParameter == m_saved) {
      if (m_saved != nullptr) m_saved->Release();
      return;
    }
    if (CurrentParameter != nullptr) CurrentParameter->Release();
    CurrentParameter = m_saved;  // the reference taken at the start
  }
  CCurrentParameterGuard(const CCurrentParameterGuard&) = delete;
  CCurrentParameterGuard& operator=(const CCurrentParameterGuard&) = delete;

 private:
  CVisualizationParameter* m_saved;
};

// The cell of the point on the wanted side: the cell that holds it, or the
// cell across the fluid-solid wall face around it.
CV* cell_on_side(const double point[3], bool solid) {
  CV* cv = find_cv_by_point(point, nullptr, nullptr);
  if (cv == nullptr) return nullptr;
  if (cv->is_solid() == solid && cv->id >= 0) return cv;
  FACE_W* wall = locate_point_from_cell(cv->brick, nullptr, point);
  if (wall == nullptr) return nullptr;
  return solid ? wall->l_cv : wall->r_cv;
}

void evaluate_point(const POINT_VALUE& pv, int32_t i, double* row) {
  const double* point = pv.points + 3 * static_cast<int64_t>(i);
  const int32_t flags = pv.point_flags[i];
  FACE_W* face = nullptr;
  CV* fluid = nullptr;
  CV* solid = nullptr;
  const POINT_REF_FACES* list = pv.ref_faces != nullptr ? &pv.ref_faces[i] : nullptr;
  if (list != nullptr && list->count > 0 && list->items != nullptr) {
    const POINT_REF_FACE& item = list->items[0];
    find_cvs_by_ref_face(point, item.nearest, nullptr, item.distance, &item.ref_face, 1, &face, &fluid, &solid);
  }
  const size_t P = RequestParameters.size();
  if ((flags & POINT_FLAG_SOLID) != 0) {
    CV* cv = solid != nullptr ? solid : cell_on_side(point, true);
    for (size_t j = 0; j < P && cv != nullptr; ++j) {
      CVisualizationParameter* p = RequestParameters[j];
      if (!p->m_flags[VF_SOLID]) continue;
      if (p->m_id == VP_ID_TEMPERATURE) p = field_member(SP_SOLID_TEMPERATURE);
      if (p == nullptr || !cv->is_solid() || cv->id < 0) continue;
      value_at(p, cv, nullptr, point, &row[j]);
    }
  }
  if ((flags & (POINT_FLAG_FLUID | POINT_FLAG_FLUID_ALT)) != 0) {
    CV* cv = fluid != nullptr ? fluid : cell_on_side(point, false);
    for (size_t j = 0; j < P && cv != nullptr; ++j) {
      CVisualizationParameter* p = RequestParameters[j];
      if (p->m_flags[VF_WALL]) continue;
      if (p->m_id == VP_ID_TEMPERATURE) p = field_member(SP_FLUID_TEMPERATURE);
      if (p == nullptr || cv->is_solid() || cv->id < 0) continue;
      value_at(p, cv, nullptr, point, &row[j]);
    }
  }
  if ((flags & POINT_FLAG_SURFACE) != 0 && face != nullptr) {
    for (size_t j = 0; j < P; ++j)
      if (RequestParameters[j]->m_flags[VF_WALL]) value_at(RequestParameters[j], nullptr, face, point, &row[j]);
  }
}

int32_t point_values(POINT_VALUE* pv) {
  if (pv->n_points <= 0) return 0;
  if (pv->points == nullptr || pv->point_flags == nullptr || VisParams == nullptr) return 0;
  const int32_t count = pv->param_ids.count;
  if (count > 0 && pv->param_ids.items == nullptr) return 0;
  std::vector<std::wstring> ids;
  for (int32_t k = 0; k < count; ++k)
    ids.push_back(pv->param_ids.items[k] != nullptr ? qv::from_utf16(pv->param_ids.items[k]) : std::wstring());
  RequestParameters.clear();
  VisParams->LookupAll(ids, &RequestParameters, true);
  const uint64_t P = RequestParameters.size();
  const uint64_t total = uint64_t(pv->n_points) * P;
  if (total * sizeof(double) > std::numeric_limits<uint32_t>::max()) return 0;
  FieldProgress.Reset();
  FieldProgress.Push(1.0, 0, pv->n_points);
  pv->result_val = static_cast<double*>(m_malloc(uint32_t(total * sizeof(double)), mem__point_val__pv_p_result_val));
  if (pv->result_val == nullptr && total > 0) return 0;
  if (total > 0) std::memset(pv->result_val, 0, size_t(total) * sizeof(double));
  CCurrentParameterGuard keep;
  for (int32_t i = 0; i < pv->n_points; ++i) {
    FieldProgress.Step(i);
    if (P > 0) evaluate_point(*pv, i, pv->result_val + uint64_t(i) * P);
  }
  FieldProgress.Pop();
  return 1;
}

// The nearest model face of the cell's triangles: class -1 when none, else
// the class and the distance signed by the side of that face.
int nearest_model_face(const double point[3], const CV* cv, double* d) {
  const int32_t* list = cv->brick != nullptr ? CGeometryCache::BrickTriangles(cv->brick->cell) : nullptr;
  const int32_t count = CGeometryCache::TriangleCount();
  if (list == nullptr || count <= 0) return -1;
  double D[3] = {kNoDistance, kNoDistance, kNoDistance}, N[3][3] = {};
  int32_t I[3] = {-1, -1, -1};
  for (const int32_t* t = list; *t >= 0; ++t)
    if (*t < count) {
      const int32_t c = CGeometryCache::Class(*t);
      NearestOnTriangle(point, N[c], *t, &D[c], &I[c], CGeometryCache::Corners(0), CGeometryCache::Frame(0));
    }
  double largest = 0.0;
  for (double v : D)
    if (v != kNoDistance) largest = std::fmax(largest, std::fabs(v));
  const double tol = kClassShare * largest;
  int k = 2;
  for (int c : {0, 1})
    if (std::fabs(D[c]) < std::fabs(D[k]) + tol) k = c;
  if (D[k] == kNoDistance) return -1;
  *d = std::fabs(D[k]);
  // Behind the face: the side from the nearest triangle's normal.
  const int32_t t = I[k] < 0 ? -1 - I[k] : I[k];
  const float* n = CGeometryCache::Frame(t) + 6;
  double s = 0.0;
  for (int a = 0; a < 3; ++a) s += (point[a] - N[k][a]) * n[a];
  if (I[k] < 0 ? D[k] < 0.0 : s < 0.0) *d = -*d;
  return k;
}

// The medium bits of a point in the cv. A solid cv's fluid side is the
// fluid cv across its wall; a point the mesh puts well inside the solid cv
// has none (past a body's outer face in an internal problem the wall
// triangles' normals alone would make it fluid).
int32_t sides_of(const double point[3], const CV* cv, bool solidSide, bool fluidSide, int32_t result) {
  const FACE_W* f = get_cv_fw_type_a(cv);
  if (solidSide && field_has_cht()) {
    if ((cv->is_solid() && cv->id >= 0) || (f != nullptr && cv_valid(f->l_cv))) result |= AT_SOLID;
  }
  if (fluidSide && cv->is_solid() && solid_by_mesh(cv->brick, point)) fluidSide = false;
  if (fluidSide) {
    const CV* fluid = !cv->is_solid() ? cv : (f != nullptr ? f->r_cv : nullptr);
    // Fluid cells of this library carry no fluid-volume fraction: the
    // fraction bit never comes.
    if (cv_valid(fluid)) result |= AT_FLUID;
  }
  return result == AT_SURFACE ? 0 : result;
}

int32_t brick_is_inflow4(const double* point, double tolerance, int32_t simple) {
  SPointLookup lookup;
  CV* cv = find_cv_by_point(point, &lookup, nullptr);
  if (cv == nullptr) return 0;
  if (simple != 0) return classify_cell_at_point(point, cv, lookup.bounds);
  if (CGeometryCache::IsEmpty() && (FieldDepository == nullptr || FieldDepository->GetResult(3, nullptr) == 0 ||
                                    CGeometryCache::IsEmpty()))
    return classify_cell_at_point(point, cv, lookup.bounds);
  const double tol = tolerance * kSurfaceShare;
  double d = 0.0;
  const int cls = nearest_model_face(point, cv, &d);
  if (cls < 0) return classify_cell_at_point(point, cv, lookup.bounds);
  const bool near = std::fabs(d) < tol;
  return sides_of(point, cv, near || d < 0.0, near || d >= 0.0, near && cls == 0 ? AT_SURFACE : 0);
}

int32_t zenstrux(const double* point, double* out) {
  std::fill_n(out, 7, 0.0);
  double p[3] = {point[0], point[1], point[2]};
  if (!wrap_point_to_domain(p)) return 0;
  BRICK* brick = find_brick_by_point(p, nullptr);
  if (brick == nullptr) return 0;
  FACE_W* w = locate_point_from_cell(brick, nullptr, p);
  if (w == nullptr) return 0;
  CV* c = w->r_cv;
  // Without a fluid side there is nothing to evaluate.
  if (c == nullptr || c->U == nullptr || VisParams == nullptr) return 0;
  const auto eval = [&](ESpecialParam which) {
    CVisualizationParameter* param = field_member(which);
    return param != nullptr ? param->Evaluate(c->U, c->brick, p, c, nullptr) : 0.0;
  };
  out[0] = eval(SP_TOTAL_PRESSURE);
  out[1] = eval(SP_FLUID_TEMPERATURE);
  if (fw_WType == nullptr || w->fid < 0 || w->fid >= nFw_total || fw_WType[w->fid] >= 0) return 1;
  // The wall's row of values: surface heat flux and shear stress, as the
  // field's wall parameters give them for w. A face without a wall record
  // has no row: the loads stop at the first two.
  const int32_t wall = face_wall_number(w);
  if (wall < 0 || wall >= FaceFlow.n_walls) return 1;
  const auto on_face = [&](int32_t id) {
    CVisualizationParameter* param = VisParams->FindByID(id, false);
    return param != nullptr ? param->Evaluate(nullptr, w->get_brick(), p, nullptr, w) : 0.0;
  };
  const double row[2] = {on_face(kSurfaceHeatFluxId), on_face(kShearStressId)};
  const double v = eval(SP_VELOCITY);
  if (v != 0.0) {
    out[2] = eval(SP_VX) / v * row[1];
    out[3] = eval(SP_VY) / v * row[1];
    out[4] = eval(SP_VZ) / v * row[1];
  }
  double T = 0.0;
  if (field_has_cht() && w->l_cv != nullptr && w->l_cv->U != nullptr) {
    T = w->l_cv->U[0];
  } else if (!UbData.GetWallT(w, 1, &T)) {
    T = 0.0;
  }
  const double* record = face_bl_record(w);
  if (record == nullptr) return 1;
  const double Tref = record[BL_TREF];
  out[5] = std::fabs(T - Tref) > 1e-10 ? std::fabs(row[0] / (T - Tref)) : 0.0;
  out[6] = Tref;
  return 1;
}

int32_t zenstrux_solid_temperature(const double* point, double* out) {
  double p[3] = {point[0], point[1], point[2]};
  if (!wrap_point_to_domain(p)) return 0;
  CV* cv = find_cv_by_point(p, nullptr, nullptr);
  if (cv == nullptr) return 0;
  if (!cv->is_solid() || cv->id < 0) {
    FACE_W* w = locate_point_from_cell(cv->brick, nullptr, p);
    cv = w != nullptr ? w->l_cv : nullptr;
  }
  if (cv == nullptr || !cv->is_solid() || cv->id < 0 || VisParams == nullptr) return 0;
  CVisualizationParameter* param = field_member(SP_SOLID_TEMPERATURE);
  if (param == nullptr) return 0;
  const SPointParameter sp = point_parameter(param);
  return interpolate_points_in_cell(cv->brick, cv, nullptr, p, 1, out, EVAL_PARAM, &sp, 0, kWallInterpolation);
}

}  // namespace

int32_t classify_cell_at_point(const double point[3], CV* cv, const double bounds[6]) {
  if (cv == nullptr) return 0;
  const BRICK* brick = cv->brick;
  bool fluidSide = (brick != nullptr && brick->state == BRICK_IRREGULAR) || !cv->is_solid();
  bool solidSide = !fluidSide;
  int32_t result = 0;
  if (const FACE_W* f = get_cv_fw_type_a(cv)) {
    double s = 0.0, diagonal = 0.0;
    for (int k = 0; k < 3; ++k) {
      s += (point[k] - f->crd[k]) * f->normal[k];
      diagonal += (bounds[2 * k + 1] - bounds[2 * k]) * (bounds[2 * k + 1] - bounds[2 * k]);
    }
    if (std::fabs(s) < 0.1 * std::sqrt(diagonal)) {
      result = AT_SURFACE;
      fluidSide = solidSide = true;
    }
  }
  return sides_of(point, cv, solidSide, fluidSide, result);
}

QV_EXPORT int32_t get_Point_Value(POINT_VALUE* pv) {
  if (pv == nullptr) return 0;
  try {
    return point_values(pv);
  } catch (...) {
    slv_printf("Error in get_Point_Value() %s(%d)\n", kModule, __LINE__);
    return 0;
  }
}

QV_EXPORT void FREE_Point_Value(POINT_VALUE* pv) {
  if (pv != nullptr && pv->result_val != nullptr) m_free(&pv->result_val);
}

QV_EXPORT int32_t get_brick_is_inflow4(const double* point, double tolerance, int32_t simple) {
  if (point == nullptr) return 0;
  try {
    return brick_is_inflow4(point, tolerance, simple);
  } catch (...) {
    slv_printf("Error in get_brick_is_inflow4() %s(%d)\n", kModule, __LINE__);
    return 0;
  }
}

QV_EXPORT int32_t EvaluateZenstrux(const double* point, double* out) {
  if (point == nullptr || out == nullptr) return 0;
  try {
    return zenstrux(point, out);
  } catch (...) {
    slv_printf("Error in EvaluateZenstrux() %s(%d)\n", kModule, __LINE__);
    return 0;
  }
}

QV_EXPORT int32_t EvaluateZenstruxSolidTemperature(const double* point, double* out) {
  if (point == nullptr || out == nullptr) return 0;
  try {
    return zenstrux_solid_temperature(point, out);
  } catch (...) {
    slv_printf("Error in EvaluateZenstruxSolidTemperature() %s(%d)\n", kModule, __LINE__);
    return 0;
  }
}
