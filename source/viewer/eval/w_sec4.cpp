#include "viewer/eval/w_sec4.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "viewer/eval/near_wall.h"
#include "viewer/eval/point_locate.h"
#include "viewer/eval/probe_settings.h"
#include "viewer/eval/cell_clipping.h"
#include "viewer/eval/ref_face_cells.h"
#include "common/mesh/w_sec6.h"
#include "viewer/eval/w_sec_lst.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/cv_interpolator.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/load/visualizationparameters.h"

namespace {

// The catalogue id of "Sound speed".
constexpr int32_t kSoundSpeedId = 97;

constexpr const char* kModule = "viewer/eval/w_sec4.cpp";
constexpr int32_t kTemperatureId = 3, kFluidTemperatureId = 74, kSolidTemperatureId = 75;

// Restores the global-coordinates flag however the call ends.
class CGlobalCoordinates {
 public:
  CGlobalCoordinates() : m_saved(v_int_arr[113]) { v_int_arr[113] = 1; }
  ~CGlobalCoordinates() { v_int_arr[113] = m_saved; }
  CGlobalCoordinates(const CGlobalCoordinates&) = delete;
  CGlobalCoordinates& operator=(const CGlobalCoordinates&) = delete;

 private:
  int32_t m_saved;
};

// A counted reference released however the call ends.
struct SParamRef {
  CVisualizationParameter* p = nullptr;
  ~SParamRef() {
    if (p != nullptr) p->Release();
  }
};

SPointParameter point_parameter(CVisualizationParameter* p) {
  SPointParameter sp;
  sp.object = p;
  sp.vector = p->m_vector;
  sp.location = p->m_location;
  return sp;
}

FACE_W* first_type_a(const CV* c) {
  for (int k = 0; c->fw != nullptr && k < c->n_fw; ++k)
    if (c->fw[k] != nullptr && c->fw[k]->is_type_a()) return c->fw[k];
  return nullptr;
}

// Appends a node; false when it cannot be allocated (the list keeps what it has).
bool append(LINE_LIST* list, const double P[3], const double v[3], double value) {
  auto* node = static_cast<VECT_U*>(
      m_calloc(1, sizeof(VECT_U), list->first == nullptr ? mem__w_sec2__pLast : mem__w_sec2__pLast_next));
  if (node == nullptr) return false;
  for (int a = 0; a < 3; ++a) {
    node->point[a] = float(P[a]);
    node->vector[a] = v[a];
  }
  node->length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  node->value = value;
  if (list->first == nullptr)
    list->first = node;
  else
    list->last->next = node;
  list->last = node;
  return true;
}

void free_line_list(LINE_LIST* list) {
  if (list == nullptr) return;
  for (VECT_U* n = list->first; n != nullptr;) {
    VECT_U* next = n->next;
    m_free(&n);
    n = next;
  }
  m_free(&list);
}

// The plane frame of the probe settings and the grid over one triangle:
// frame coordinates, the grid ranges and the in-plane tests.
struct SGrid {
  double step = 0;
  double D[3] = {}, T[3] = {};
  double inv[9] = {};  // rows: the frame coordinates a, b, c of X - O
  double uv[3][2] = {};
  double area = 0;     // twice the signed area of the triangle in the plane
  double i0 = 0, i1 = -1, j0 = 0, j1 = -1;
  double bary[3][3] = {};  // edge functions: alpha, beta, gamma per corner

  void Coords(const double* X, double out[2]) const {
    const SProbeSettings& s = ProbeSettings;
    const double d[3] = {X[0] - s.origin[0], X[1] - s.origin[1], X[2] - s.origin[2]};
    for (int r = 0; r < 2; ++r) out[r] = inv[3 * r] * d[0] + inv[3 * r + 1] * d[1] + inv[3 * r + 2] * d[2];
  }
  void Point(double u, double v, double P[3]) const {
    for (int c = 0; c < 3; ++c) P[c] = ProbeSettings.origin[c] + u * D[c] + v * T[c];
  }
  // Inside the triangle: the same turning sign against every edge.
  bool Inside(double u, double v) const {
    const double tol = 1e-9 * std::fabs(area);
    for (int k = 0; k < 3; ++k) {
      const double* p = uv[k];
      const double* q = uv[(k + 1) % 3];
      const double c = (q[0] - p[0]) * (v - p[1]) - (q[1] - p[1]) * (u - p[0]);
      if (c * area < -tol) return false;
    }
    return true;
  }
  // Inside within one step: each edge function within (-tau, 1 + tau),
  // tau the function's change over one step.
  bool NearInside(double u, double v) const {
    for (const auto& f : bary) {
      const double x = f[0] * u + f[1] * v + f[2];
      const double tau = step * std::sqrt(f[0] * f[0] + f[1] * f[1]);
      if (!(x > -tau && x < 1 + tau)) return false;
    }
    return true;
  }
};

bool in_box(const double* P, const double* box) {
  for (int c = 0; c < 3; ++c)
    if (!(P[c] >= box[2 * c] && P[c] <= box[2 * c + 1])) return false;
  return true;
}

// The frame and ranges; false with *list null when the request gives no
// grid (no step, a singular frame, too many points), true with an empty
// list when the grid misses the triangle.
bool make_grid(const double* tri, bool useBox, const double* box, SGrid* g, LINE_LIST** list) {
  *list = nullptr;
  const SProbeSettings& s = ProbeSettings;
  g->step = s.grid_step;
  if (!std::isfinite(g->step) || !(g->step > 0)) return false;
  // The frame D, T = N x D, N with N made unit.
  double N[3] = {s.normal[0], s.normal[1], s.normal[2]};
  const double nl = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
  if (!(nl > 0)) return false;
  for (double& x : N) x /= nl;
  std::memcpy(g->D, s.direction, sizeof g->D);
  const double* D = g->D;
  g->T[0] = N[1] * D[2] - N[2] * D[1];
  g->T[1] = N[2] * D[0] - N[0] * D[2];
  g->T[2] = N[0] * D[1] - N[1] * D[0];
  double a[18] = {};
  for (int i = 0; i < 3; ++i) {
    a[i] = D[i];
    a[3 + i] = g->T[i];
    a[6 + i] = N[i];
  }
  for (int k = 0; k < 3; ++k) a[3 * (3 + k) + k] = 1.0;
  if (!gauss_solve(a, 3, 3)) return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) g->inv[3 * r + c] = a[9 + 3 * c + r];
  for (int k = 0; k < 3; ++k) g->Coords(tri + 3 * k, g->uv[k]);
  double lo[2], hi[2];
  for (int r = 0; r < 2; ++r) {
    lo[r] = std::min({g->uv[0][r], g->uv[1][r], g->uv[2][r]});
    hi[r] = std::max({g->uv[0][r], g->uv[1][r], g->uv[2][r]});
  }
  if (useBox) {
    double blo[2] = {1e300, 1e300}, bhi[2] = {-1e300, -1e300};
    for (int c = 0; c < 8; ++c) {
      const double X[3] = {box[c & 1 ? 1 : 0], box[c & 2 ? 3 : 2], box[c & 4 ? 5 : 4]};
      double q[2];
      g->Coords(X, q);
      for (int r = 0; r < 2; ++r) {
        blo[r] = std::min(blo[r], q[r]);
        bhi[r] = std::max(bhi[r], q[r]);
      }
    }
    for (int r = 0; r < 2; ++r) {
      lo[r] = std::max(lo[r], blo[r]);
      hi[r] = std::min(hi[r], bhi[r]);
    }
  }
  const double* u = g->uv[0];
  const double* v = g->uv[1];
  const double* w = g->uv[2];
  g->area = (v[0] - u[0]) * (w[1] - u[1]) - (v[1] - u[1]) * (w[0] - u[0]);
  if (g->area != 0) {
    // Corner k's weight: 1 at the corner, 0 on the opposite edge.
    for (int k = 0; k < 3; ++k) {
      const double* p = g->uv[(k + 1) % 3];
      const double* q = g->uv[(k + 2) % 3];
      const double al = (p[1] - q[1]) / g->area, be = (q[0] - p[0]) / g->area;
      g->bary[k][0] = al;
      g->bary[k][1] = be;
      g->bary[k][2] = -(al * p[0] + be * p[1]);
    }
  }
  auto* l = static_cast<LINE_LIST*>(m_calloc(1, sizeof(LINE_LIST), mem__w_sec2__VectUList));
  if (l == nullptr) return false;
  if (!(lo[0] <= hi[0] && lo[1] <= hi[1]) || g->area == 0) {
    *list = l;
    return true;
  }
  g->i0 = std::trunc(lo[0] / g->step);
  g->i1 = std::trunc(hi[0] / g->step);
  g->j0 = std::trunc(lo[1] / g->step);
  g->j1 = std::trunc(hi[1] / g->step);
  // Grid indexes beyond 2^52 no longer count one by one: such a step is
  // refused like one with too many points.
  const double kExact = 4503599627370496.0;
  const bool exact = std::fabs(g->i0) < kExact && std::fabs(g->i1) < kExact && std::fabs(g->j0) < kExact &&
                     std::fabs(g->j1) < kExact;
  if (!exact || !((g->i1 - g->i0 + 1) * (g->j1 - g->j0 + 1) <= double(kMaxGridPoints))) {
    slv_printf("get_from_triangle: the grid step %g gives too many points\n", g->step);
    m_free(&l);
    return false;
  }
  *list = l;
  return true;
}

// The cv of the wanted side at P, or null: inside the box only the cv on
// that side; elsewhere a cv of the other side gives way to the one across
// its fluid-solid wall.
CV* cv_on_side_of(CV* c, int32_t side, bool useBox) {
  if (c == nullptr) return nullptr;
  const bool solid = side == 1;
  if (useBox && c->is_solid() != solid) return nullptr;
  if (c->is_solid() != solid) {
    FACE_W* f = first_type_a(c);
    c = f == nullptr ? nullptr : (solid ? f->l_cv : f->r_cv);
    if (c == nullptr || c->is_solid() != solid) return nullptr;
  }
  if (solid && c->id < 0) return nullptr;
  return c;
}

CV* cv_on_side_at(const double P[3], int32_t side, bool useBox) {
  return cv_on_side_of(find_cv_by_point(P, nullptr, nullptr), side, useBox);
}

// The evaluators of one call, reused while they hold the wanted target:
// a point in the cell of an earlier point finds its neighbourhood ready.
class CEvaluatorPool {
 public:
  explicit CEvaluatorPool(int n) : m_n(std::max(n, 1)), m_slots(new SSlot[size_t(m_n)]) {
    for (int i = 0; i < m_n; ++i) m_slots[i].e.Init();
  }
  ~CEvaluatorPool() {
    for (int i = 0; i < m_n; ++i) m_slots[i].e.Release();
  }
  CEvaluatorPool(const CEvaluatorPool&) = delete;
  CEvaluatorPool& operator=(const CEvaluatorPool&) = delete;

  // An evaluator aimed at the cv with this mode and parameter, or null
  // when the target cannot be served.
  CPointEvaluator* Get(CV* cv, int32_t mode, const SPointParameter* param, int32_t regions, int32_t options) {
    const CVisualizationParameter* object = param != nullptr ? param->object : nullptr;
    int take = -1;
    if (m_n > 1) {
      for (int i = 0; i < m_n; ++i)
        if (m_slots[i].age >= 0) ++m_slots[i].age;
      for (int i = 0; i < m_n && take < 0; ++i) {
        const SSlot& s = m_slots[i];
        if (s.age >= 0 && s.cv == cv && s.mode == mode && s.object == object && s.regions == regions &&
            s.options == options)
          take = i;
      }
      if (take >= 0) {
        m_slots[take].age = 0;
        return &m_slots[take].e;
      }
      for (int i = 0; i < m_n && take < 0; ++i)
        if (m_slots[i].age < 0) take = i;
      if (take < 0) {
        take = 0;
        for (int i = 1; i < m_n; ++i)
          if (m_slots[i].age > m_slots[take].age) take = i;
      }
    } else {
      take = 0;
    }
    SSlot& s = m_slots[take];
    s.age = -1;
    if (!s.e.SetTarget(cv->brick, cv, nullptr, mode, param, regions, options)) return nullptr;
    s.cv = cv;
    s.mode = mode;
    s.object = object;
    s.regions = regions;
    s.options = options;
    s.age = 0;
    return &s.e;
  }

 private:
  struct SSlot {
    CPointEvaluator e;
    int age = -1;  // -1: never used (or its target failed)
    CV* cv = nullptr;
    int32_t mode = 0;
    const CVisualizationParameter* object = nullptr;
    int32_t regions = 0, options = 0;
  };
  int m_n;
  std::unique_ptr<SSlot[]> m_slots;
};

// The pressure of a stored-value row of a compressible field.
double row_pressure(const double* U, const CV* c) {
  const SUBDOMAIN* s = c->subdomain;
  return calc_P_comp(U[0], U[4], s != nullptr && s->NC > 0 ? U + s->first_species : nullptr, real_air_block(U, s));
}

// What the jump indicator reads of a grid point's state: its velocity,
// its speed scale and, in a compressible field, its pressure.
struct SFlowSummary {
  double V[3] = {0, 0, 0};
  double speed = 0;
  double p = 0;
};

// The summary of a stored-value row of cv c (the first value, the momentum
// in the second to fourth, the density in the fifth). The speed scale is
// the sound speed where `sound` is given (a time-dependent compressible
// field), else the speed.
SFlowSummary flow_summary(const double* s, CV* c, bool compressible, CVisualizationParameter* sound) {
  SFlowSummary f;
  if (compressible) f.p = row_pressure(s, c);
  for (int a = 0; a < 3; ++a)
    if (s[4] != 0) f.V[a] = s[1 + a] / s[4];
  f.speed = std::sqrt(f.V[0] * f.V[0] + f.V[1] * f.V[1] + f.V[2] * f.V[2]);
  if (sound != nullptr) f.speed = sound->Evaluate(s, c->brick, nullptr, c, nullptr);
  return f;
}

// The sound speed member when it sets the speed scale of the jump
// indicator, else null.
CVisualizationParameter* jump_sound_speed(bool compressible) {
  if (!compressible || stored_int32(a_arr[a_slot::kTransientFlag]) == 0 || VisParams == nullptr) return nullptr;
  return VisParams->FindByID(kSoundSpeedId, false);
}

// The jump of the flow between two states: the change of velocity over the
// larger speed scale, plus the relative change of pressure in a
// compressible field.
double jump_indicator(const SFlowSummary& a, const SFlowSummary& b, bool compressible) {
  double rp = 0.0;
  if (compressible) {
    const double pm = std::max(a.p, b.p);
    if (pm != 0.0 && std::isfinite(pm)) rp = std::fabs(a.p - b.p) / pm;
  }
  const double m = std::max(a.speed, b.speed);
  if (!(m > 0)) return rp;
  const double d[3] = {a.V[0] - b.V[0], a.V[1] - b.V[1], a.V[2] - b.V[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / m + rp;
}

// A parameter's values at P in cv c: through an evaluator of the pool,
// else through the caller's cursor of the interpolator cache, else as one
// point of the cv.
bool parameter_at(CV* c, const double P[3], const SPointParameter* p, CEvaluatorPool* pool, SCvInterpCursor* cursor,
                  double* out) {
  if (pool != nullptr) {
    CPointEvaluator* e = pool->Get(c, EVAL_PARAM_VALUES, p, 0, 4);
    return e != nullptr && e->Evaluate(P, out, false);
  }
  if (cursor != nullptr) {
    const int r = interpolate_point_by_cursor(cursor, c, P, out, EVAL_PARAM_VALUES, p, 0, 4);
    if (r >= 0) return r != 0;
  }
  return evaluate_points(c->brick, c, nullptr, P, 1, out, 1, p, 4) != 0;
}

// The vector and value of one grid point in cv c; false when the point
// gives none.
bool point_vector(CV* c, const double P[3], int32_t side, bool interpolate, bool nearWall, CVisualizationParameter* B,
                  CVisualizationParameter* A, CEvaluatorPool* pool, double vec[3], double* value,
                  SCvInterpCursor* cursor = nullptr) {
  vec[0] = vec[1] = vec[2] = 0;
  *value = 0;
  if (interpolate) {
    const SPointParameter bp = point_parameter(B);
    double out[kPointValues] = {};
    if (!parameter_at(c, P, &bp, pool, cursor, out)) return false;
    std::memcpy(vec, out, 3 * sizeof(double));
    if (nearWall) near_wall_vector(vec, first_type_a(c), P);
    if (A != nullptr) {
      const SPointParameter ap = point_parameter(A);
      double av[kPointValues] = {};
      if (parameter_at(c, P, &ap, pool, cursor, av))
        *value = A->m_vector ? std::sqrt(av[0] * av[0] + av[1] * av[1] + av[2] * av[2]) : av[0];
    }
    return true;
  }
  (void)side;
  if (!B->EvaluateVector(vec, nullptr, nullptr, nullptr, c, nullptr)) return false;
  if (A != nullptr) *value = A->Evaluate(nullptr, nullptr, nullptr, c, nullptr);
  return true;
}

LINE_LIST* simple_grid(const double* tri, int32_t side, bool useBox, const double* box, bool interpolate,
                       bool nearWall, CVisualizationParameter* B, CVisualizationParameter* A) {
  SGrid g;
  LINE_LIST* list = nullptr;
  if (!make_grid(tri, useBox, box, &g, &list)) return nullptr;
  for (double i = g.i0; i <= g.i1; i += 1) {
    for (double j = g.j0; j <= g.j1; j += 1) {
      const double u = i * g.step, v = j * g.step;
      if (!g.Inside(u, v)) continue;
      double P[3];
      g.Point(u, v, P);
      if (useBox && !in_box(P, box)) continue;
      CV* c = cv_on_side_at(P, side, useBox);
      if (c == nullptr) continue;
      double vec[3], value;
      if (!point_vector(c, P, side, interpolate, nearWall, B, A, nullptr, vec, &value)) continue;
      if (!append(list, P, vec, value)) return list;  // what was built so far
    }
  }
  return list;
}

// The interpolated row of stored values at a point of a fluid cv: through
// the field's fluid interpolator when it is built, else through an
// evaluator of the pool. 0 when the row cannot be evaluated.
int32_t state_at(CV* c, const double P[3], CEvaluatorPool* pool, SCvInterpCursor* cursor, double* row) {
  const int32_t regions = REGION_FLUID | REGION_POROUS;
  if (cv_cache_fluid() != nullptr) {
    const int32_t n = field_value_count(c);
    if (n < 5 || n > kPointValues) return 0;
    const int r = interpolate_point_by_cursor(cursor, c, P, row, EVAL_FLOW, nullptr, REGION_FLUID, 0);
    if (r >= 0) return r != 0 ? n : 0;
    return interpolate_points_in_cell(c->brick, c, nullptr, P, 1, row, EVAL_FLOW, nullptr, REGION_FLUID, 0) ? n : 0;
  }
  CPointEvaluator* e = pool->Get(c, EVAL_FLOW, nullptr, regions, 0);
  if (e == nullptr || !e->Evaluate(P, row, false) || e->ValueCount() < 5) return 0;
  return e->ValueCount();
}

// What a grid point's vector is asked with.
struct SVectorRequest {
  int32_t side = 0;
  bool useBox = false, interpolate = true, nearWall = false;
  CVisualizationParameter* B = nullptr;
  CVisualizationParameter* A = nullptr;
  CEvaluatorPool* pool = nullptr;
};

// The states of the grid points of three neighbouring rows i - 1, i, i + 1
// (j over the range widened by one), each evaluated once: a grid point's
// state serves as its neighbours' neighbour. Where the field's fluid
// interpolator serves the states, a grid point's own vector is evaluated
// with its state, on the cursor that still holds the point's weights.
class CStateRows {
 public:
  CStateRows(const SGrid& g, CEvaluatorPool* pool, const SVectorRequest& request, bool compressible)
      : m_g(g), m_pool(pool), m_request(request), m_compressible(compressible) {
    m_width = int64_t(g.j1 - g.j0) + 3;
    m_cached = m_width <= 65536;
    if (m_cached) m_rows.resize(size_t(3 * m_width));
    m_withVectors = cv_cache_fluid() != nullptr && request.interpolate && request.pool == nullptr;
    m_sound = jump_sound_speed(compressible);
    // An incompressible state is read for its momentum and density only.
    if (!compressible) m_cursor.flowValuesUsed = 5;
  }
  // The cv and flow summary of grid point (i, j); null when the point has
  // no usable state.
  const SFlowSummary* At(double i, double j, CV** cv) {
    SState* s = Find(i, j);
    if (s != nullptr && s->known && s->i == i) {
      *cv = s->cv;
      return s->ok ? &s->flow : nullptr;
    }
    if (s == nullptr) s = &m_scratch;
    s->known = true;
    s->i = i;
    s->vector = false;
    double P[3];
    m_g.Point(i * m_g.step, j * m_g.step, P);
    s->cv = find_cv_by_cursor(&m_lookup, P);
    double row[kPointValues];
    s->ok = s->cv != nullptr && !s->cv->is_solid() && state_at(s->cv, P, m_pool, &m_cursor, row) > 0;
    if (s->ok) s->flow = flow_summary(row, s->cv, m_compressible, m_sound);
    if (s->ok && m_withVectors && s != &m_scratch) {
      const SVectorRequest& r = m_request;
      std::memcpy(s->P, P, sizeof P);
      s->q = cv_on_side_of(s->cv, r.side, r.useBox);
      s->vector = true;
      s->vecOk = s->q != nullptr && !s->q->is_solid() &&
                 point_vector(s->q, P, r.side, r.interpolate, r.nearWall, r.B, r.A, nullptr, s->vec, &s->value,
                              &m_cursor);
    }
    *cv = s->cv;
    return s->ok ? &s->flow : nullptr;
  }
  // The vector of grid point (i, j) at Q in cv q, evaluated with its state;
  // false when it was not (the caller evaluates it), else *ok tells
  // whether the point gives one.
  bool VectorAt(double i, double j, const double Q[3], const CV* q, double vec[3], double* value, bool* ok) {
    const SState* s = Find(i, j);
    if (s == nullptr || !s->known || s->i != i || !s->vector || s->q != q ||
        std::memcmp(s->P, Q, sizeof s->P) != 0)
      return false;
    std::memcpy(vec, s->vec, sizeof s->vec);
    *value = s->value;
    *ok = s->vecOk;
    return true;
  }

 private:
  struct SState {
    bool known = false, ok = false;
    double i = 0;
    CV* cv = nullptr;
    SFlowSummary flow;
    // The grid point's own vector, when evaluated with the state.
    bool vector = false, vecOk = false;
    double P[3] = {};
    CV* q = nullptr;
    double vec[3] = {};
    double value = 0;
  };
  // The cached slot of grid point (i, j), or null outside the rows.
  SState* Find(double i, double j) {
    if (!m_cached) return nullptr;
    const int64_t r = int64_t(i - m_g.i0 + 3) % 3, k = int64_t(j - m_g.j0) + 1;
    if (k < 0 || k >= m_width) return nullptr;
    return &m_rows[size_t(r * m_width + k)];
  }
  const SGrid& m_g;
  CEvaluatorPool* m_pool;
  SVectorRequest m_request;
  bool m_compressible = false;
  CVisualizationParameter* m_sound = nullptr;
  bool m_withVectors = false;
  SCvInterpCursor m_cursor;
  SCvLookupCursor m_lookup;  // a state point in the leaf of the last one skips the descent
  int64_t m_width = 0;
  bool m_cached = false;
  std::vector<SState> m_rows;
  SState m_scratch;
};

// Where the flow changes strongly between a grid point and its four
// neighbours, two or four vectors per step along each axis.
LINE_LIST* adaptive_grid(const double* tri, int32_t side, bool useBox, const double* box, bool interpolate,
                         bool nearWall, CVisualizationParameter* B, CVisualizationParameter* A) {
  SGrid g;
  LINE_LIST* list = nullptr;
  if (!make_grid(tri, useBox, box, &g, &list)) return nullptr;
  CEvaluatorPool states(10), params(10);
  CEvaluatorPool* paramPool = cv_cache_fluid() != nullptr ? nullptr : &params;
  SVectorRequest request;
  request.side = side;
  request.useBox = useBox;
  request.interpolate = interpolate;
  request.nearWall = nearWall;
  request.B = B;
  request.A = A;
  request.pool = paramPool;
  const bool compressible = stored_int32(a_arr[a_slot::kCompressible]) != 0;
  auto rows = std::make_unique<CStateRows>(g, &states, request, compressible);
  for (double i = g.i0; i <= g.i1; i += 1) {
    for (double j = g.j0; j <= g.j1; j += 1) {
      const double u = i * g.step, v = j * g.step;
      if (!g.NearInside(u, v)) continue;
      int level = 0;
      CV* c = nullptr;
      const SFlowSummary* state = rows->At(i, j, &c);
      if (state != nullptr) {
        const SFlowSummary s0 = *state;  // a neighbour may take the same scratch state
        const double di[4] = {1, -1, 0, 0}, dj[4] = {0, 0, 1, -1};
        for (int k = 0; k < 4 && level < 2; ++k) {
          CV* n = nullptr;
          const SFlowSummary* s1 = rows->At(i + di[k], j + dj[k], &n);
          if (s1 == nullptr || n->subdomain != c->subdomain) continue;
          const double r = jump_indicator(s0, *s1, compressible);
          level = std::max(level, r <= 0.3 ? 0 : (r <= 0.8 ? 1 : 2));
        }
      }
      const int n = 1 << level;
      const double h = g.step / n;
      for (int k = -((n - 1) / 2); k <= n / 2; ++k) {
        for (int l = -((n - 1) / 2); l <= n / 2; ++l) {
          const double su = u + k * h, sv = v + l * h;
          if (!g.Inside(su, sv)) continue;
          double Q[3];
          g.Point(su, sv, Q);
          if (useBox && !in_box(Q, box)) continue;
          // The grid point itself lies in the cv its state was taken in.
          CV* q = k == 0 && l == 0 && c != nullptr ? cv_on_side_of(c, side, useBox) : cv_on_side_at(Q, side, useBox);
          if (q == nullptr || q->is_solid()) continue;
          double vec[3], value;
          bool ok = false;
          if (!(k == 0 && l == 0 && rows->VectorAt(i, j, Q, q, vec, &value, &ok)))
            ok = point_vector(q, Q, side, interpolate, nearWall, B, A, paramPool, vec, &value);
          if (!ok) continue;
          if (!append(list, Q, vec, value)) return list;
        }
      }
    }
  }
  return list;
}

// ---- the polygon probe ----

// A piece of the surface in a cell adds its area, centroid and normal to
// the cell's record.
void add_piece_to_vcm(const double* poly, int n, const double C[3], const BRICK* cell, const double N[3]) {
  SVcmRecord* r = get_vcm_record(cell);
  if (r == nullptr) return;  // no record could be made: the cell is skipped
  const int pieces = n == 3 ? 1 : n;
  for (int k = 0; k < pieces; ++k) {
    double q[3][3];
    if (n == 3) {
      std::memcpy(q, poly, sizeof q);
    } else {
      std::memcpy(q[0], C, sizeof q[0]);
      std::memcpy(q[1], poly + 3 * k, sizeof q[1]);
      std::memcpy(q[2], poly + 3 * ((k + 1) % n), sizeof q[2]);
    }
    float g[3];
    for (int a = 0; a < 3; ++a) g[a] = float((q[0][a] + q[1][a] + q[2][a]) / 3);
    const double u[3] = {q[1][0] - q[0][0], q[1][1] - q[0][1], q[1][2] - q[0][2]};
    const double v[3] = {q[2][0] - q[0][0], q[2][1] - q[0][1], q[2][2] - q[0][2]};
    const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
    const double w = std::sqrt(x * x + y * y + z * z);
    if (w + r->area2 == 0) continue;
    for (int a = 0; a < 3; ++a) {
      r->centroid[a] = float((g[a] * w + r->centroid[a] * r->area2) / (w + r->area2));
      r->normal[a] += w * N[a];
    }
    r->area2 += w;
  }
}

// Inside the triangle, in the plane of its dominant axis.
bool in_triangle(const double* tri, int axis, const double P[3]) {
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  double turn[3];
  for (int k = 0; k < 3; ++k) {
    const double* a = tri + 3 * k;
    const double* b = tri + 3 * ((k + 1) % 3);
    turn[k] = (b[u] - a[u]) * (P[v] - a[v]) - (b[v] - a[v]) * (P[u] - a[u]);
  }
  const double* a = tri;
  const double area = (tri[3 + u] - a[u]) * (tri[6 + v] - a[v]) - (tri[3 + v] - a[v]) * (tri[6 + u] - a[u]);
  const double tol = 1.1920928955078125e-07 * std::fabs(area);
  for (double t : turn)
    if (t * (area < 0 ? -1 : 1) < -tol) return false;
  return area != 0;
}

// The vector at the surface point a cell's record keeps, projected along
// the record's normal onto the triangle; false when it gives none.
bool vector_at_surface_point(const SVcmRecord& r, const double* tri, const double N[3], int axis, int32_t side,
                             bool nearWall, CVisualizationParameter* B, CVisualizationParameter* A, LINE_LIST* list) {
  const double* S = r.normal;
  const double sn = S[0] * N[0] + S[1] * N[1] + S[2] * N[2];
  if (std::fabs(sn) < 2.220446049250313e-16) return false;
  const double c[3] = {r.centroid[0], r.centroid[1], r.centroid[2]};
  const double t = ((tri[0] - c[0]) * N[0] + (tri[1] - c[1]) * N[1] + (tri[2] - c[2]) * N[2]) / sn;
  const double P[3] = {c[0] + t * S[0], c[1] + t * S[1], c[2] + t * S[2]};
  if (!in_triangle(tri, axis, P)) return false;
  CV* cv = find_cv_by_point(P, nullptr, nullptr);
  if (cv == nullptr) return false;
  if (side == 1 ? !(cv->is_solid() && cv->id >= 0) : (side == 0 || side == 2 ? cv->is_solid() : true)) return false;
  double vec[3], value;
  if (!point_vector(cv, P, side, true, nearWall, B, A, nullptr, vec, &value)) return false;
  append(list, P, vec, value);
  return true;
}

LINE_LIST* polygon_probe(const double* tri, int32_t side, int32_t flags, const SRefFaceList* refs,
                         CVisualizationParameter* B, CVisualizationParameter* A) {
  const bool vectors = (flags & PROBE_VECTORS) != 0, accumulate = (flags & PROBE_ACCUMULATE) != 0;
  const bool useBox = (flags & PROBE_BOX) != 0, nearWall = (flags & PROBE_NEAR_WALL) != 0;
  LINE_LIST* list = nullptr;
  if (vectors && !accumulate) {
    list = static_cast<LINE_LIST*>(m_calloc(1, sizeof(LINE_LIST), mem__w_sec4__VectUList));
    if (list == nullptr || !vcm_table_exists()) return list;
  }
  if (!vectors && !accumulate) return nullptr;
  const int32_t nIds = refs != nullptr && refs->items != nullptr ? refs->count : 0;
  const int32_t* ids = nIds > 0 ? refs->items : nullptr;
  CTriangleBrickScanner scanner;
  if (!scanner.Start(tri)) return list;
  const int axis = scanner.Axis();
  double N[3];
  std::memcpy(N, scanner.Normal(), sizeof N);
  auto treat = [&](const CTriangleBrickScanner::Item& item, CV* c) {
    double poly[3 * 64];
    int n = std::min<int>(item.n_points, 24);
    std::memcpy(poly, item.points, sizeof(double) * 3 * size_t(n));
    if (useBox && c != nullptr && c->partial >= 0 && item.brick->state != 2) {
      int m = n;
      double copy[3 * 64];
      std::memcpy(copy, poly, sizeof(double) * 3 * size_t(n));
      sort_polygon_points_by_angle(copy, &m, nullptr, axis, false);
      m = clip_polygon_by_cv_faces(c, copy, m, 63);
      if (m >= 3) {
        std::memcpy(poly, copy, sizeof(double) * 3 * size_t(m));
        n = m;
      }
    }
    if (n < 3) return;
    if (vectors && !accumulate) {
      const SVcmRecord* r = find_vcm_record(item.brick);
      if (r != nullptr) vector_at_surface_point(*r, tri, N, axis, side, nearWall, B, A, list);
      return;
    }
    sort_polygon_points_by_angle(poly, &n, nullptr, axis, true);
    if (n < 3) return;
    double C[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i)
      for (int a = 0; a < 3; ++a) C[a] += poly[3 * i + a] / n;
    add_piece_to_vcm(poly, n, C, item.brick, N);
  };
  while (scanner.Next()) {
    const CTriangleBrickScanner::Item& item = *scanner.current;
    BRICK* b = item.brick;
    if (b == nullptr) continue;
    if (!useBox) {
      if (ids == nullptr || nIds <= 0) {
        treat(item, nullptr);
        continue;
      }
      double C[3] = {0, 0, 0};
      const int n = std::min<int>(item.n_points, 24);
      for (int i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a) C[a] += item.points[i][a] / std::max(n, 1);
      FACE_W* f = nullptr;
      CV* fluid = nullptr;
      CV* solid = nullptr;
      find_cvs_by_ref_face(C, C, b, 0.0, ids, nIds, &f, &fluid, &solid);
      treat(item, fluid);
      continue;
    }
    const int from = side == 1 ? b->n_fluid : 0, to = side == 1 ? b->n_cv : b->n_fluid;
    for (int k = from; b->cv != nullptr && k < to; ++k) {
      CV* c = &b->cv[k];
      if (side == 1 && c->id < 0) continue;
      treat(item, c);
    }
  }
  scanner.Clear();
  return list;
}

}  // namespace

LINE_LIST* get_from_triangle(const float* triangle, int32_t, int32_t side, const double* box, int32_t flags,
                             const int32_t* ref_faces) {
  try {
    if (triangle == nullptr) return nullptr;
    const bool vectors = (flags & PROBE_VECTORS) != 0;
    const bool grid = ProbeSettings.kind == 1;
    if (grid && !vectors) return nullptr;
    // Vectors come out in the model's global coordinates.
    std::optional<CGlobalCoordinates> global;
    if (vectors) global.emplace();
    if ((flags & PROBE_BOX) && box == nullptr) return nullptr;
    double tri[9];
    for (int i = 0; i < 9; ++i) tri[i] = triangle[i];
    SParamRef colour;
    CVisualizationParameter* A = nullptr;
    CVisualizationParameter* B = nullptr;
    if (vectors) {
      A = ProbeSettings.colour;
      if (A != nullptr && A->m_id == kTemperatureId && VisParams != nullptr) {
        A = VisParams->FindByID(side == 1 ? kSolidTemperatureId : kFluidTemperatureId, false);
        if (A != nullptr) request_parameter_values(A);
      }
      if (A != nullptr && !A->HasValues()) A = nullptr;
      if (A != nullptr) {
        A->AddRef();
        colour.p = A;
      }
      // The vector parameter by its text may be held as the scalar of the
      // same catalogue id (its magnitude): take the vector form.
      B = ProbeSettings.vector;
      if (B != nullptr && !B->m_vector && VisParams != nullptr) B = VisParams->FindByID(B->m_id, true);
      if (B == nullptr || !B->m_vector) return nullptr;
    }
    if (!grid) {
      // Probe kinds 0 and 2: the surface pieces of the request triangle
      // (kind 2 evaluates the request triangle as kind 0 does).
      const auto* refs = reinterpret_cast<const SRefFaceList*>(ref_faces);
      return polygon_probe(tri, side, flags, refs, B, A);
    }
    const bool useBox = (flags & PROBE_BOX) != 0, interpolate = (flags & PROBE_CELL_VALUES) == 0,
               nearWall = (flags & PROBE_NEAR_WALL) != 0;
    if (ProbeSettings.grid_variant != 0 && side != 1)
      return adaptive_grid(tri, side, useBox, box, interpolate, nearWall, B, A);
    return simple_grid(tri, side, useBox, box, interpolate, nearWall, B, A);
  } catch (...) {
    slv_printf("Error in get_from_triangle() %s(%d)\n", kModule, __LINE__);
    return nullptr;
  }
}

void Free_List(void* list, int32_t flags) {
  if ((flags & 2) && (flags & 4)) {
    slv_printf("Free_List: flags %d name two kinds of list; nothing is freed\n", flags);
    return;
  }
  if (flags & 8) vcm_release();
  if ((flags & 2) && list != nullptr) mesh_line_clear(static_cast<MESH_LINE_LIST*>(list));
  if ((flags & 4) && list != nullptr) free_line_list(static_cast<LINE_LIST*>(list));
}

void Free_Line_List(MESH_LINE_LIST* list) { mesh_line_clear(list); }
