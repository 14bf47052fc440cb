#include "viewer/eval/w_sec4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "viewer/eval/near_wall.h"
#include "viewer/eval/point_locate.h"
#include "viewer/eval/probe_settings.h"
#include "viewer/eval/w_sec_lst.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"

namespace {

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

LINE_LIST* simple_grid(const double* tri, int32_t side, bool useBox, const double* box, bool interpolate,
                       bool nearWall, CVisualizationParameter* B, CVisualizationParameter* A) {
  const SProbeSettings& s = ProbeSettings;
  const double step = s.grid_step;
  if (!std::isfinite(step) || !(step > 0)) return nullptr;
  // The frame D, T = N x D, N with N made unit; its inverse maps a point
  // to its plane coordinates.
  double N[3] = {s.normal[0], s.normal[1], s.normal[2]};
  const double nl = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
  if (!(nl > 0)) return nullptr;
  for (double& x : N) x /= nl;
  const double* D = s.direction;
  const double T[3] = {N[1] * D[2] - N[2] * D[1], N[2] * D[0] - N[0] * D[2], N[0] * D[1] - N[1] * D[0]};
  double a[18] = {};
  for (int i = 0; i < 3; ++i) {
    a[i] = D[i];
    a[3 + i] = T[i];
    a[6 + i] = N[i];
  }
  for (int k = 0; k < 3; ++k) a[3 * (3 + k) + k] = 1.0;
  if (!gauss_solve(a, 3, 3)) return nullptr;
  auto coords = [&](const double* X, double out[2]) {
    const double d[3] = {X[0] - s.origin[0], X[1] - s.origin[1], X[2] - s.origin[2]};
    for (int r = 0; r < 2; ++r) out[r] = a[9 + r] * d[0] + a[12 + r] * d[1] + a[15 + r] * d[2];
  };
  double uv[3][2];
  for (int k = 0; k < 3; ++k) coords(tri + 3 * k, uv[k]);
  double lo[2], hi[2];
  for (int r = 0; r < 2; ++r) {
    lo[r] = std::min({uv[0][r], uv[1][r], uv[2][r]});
    hi[r] = std::max({uv[0][r], uv[1][r], uv[2][r]});
  }
  if (useBox) {
    double blo[2] = {1e300, 1e300}, bhi[2] = {-1e300, -1e300};
    for (int c = 0; c < 8; ++c) {
      const double X[3] = {box[c & 1 ? 1 : 0], box[c & 2 ? 3 : 2], box[c & 4 ? 5 : 4]};
      double q[2];
      coords(X, q);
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
  auto* list = static_cast<LINE_LIST*>(m_calloc(1, sizeof(LINE_LIST), mem__w_sec2__VectUList));
  if (list == nullptr) return nullptr;
  if (!(lo[0] <= hi[0] && lo[1] <= hi[1])) return list;
  const double i0 = std::trunc(lo[0] / step), i1 = std::trunc(hi[0] / step);
  const double j0 = std::trunc(lo[1] / step), j1 = std::trunc(hi[1] / step);
  if (!((i1 - i0 + 1) * (j1 - j0 + 1) <= double(kMaxGridPoints))) {
    slv_printf("get_from_triangle: the grid step %g gives too many points\n", step);
    m_free(&list);
    return nullptr;
  }
  // The inside test in plane coordinates: the same turning sign against every edge.
  const double area = (uv[1][0] - uv[0][0]) * (uv[2][1] - uv[0][1]) - (uv[1][1] - uv[0][1]) * (uv[2][0] - uv[0][0]);
  if (area == 0) return list;
  const double tol = 1e-9 * std::fabs(area);
  auto inside = [&](double u, double v) {
    for (int k = 0; k < 3; ++k) {
      const double* p = uv[k];
      const double* q = uv[(k + 1) % 3];
      const double c = (q[0] - p[0]) * (v - p[1]) - (q[1] - p[1]) * (u - p[0]);
      if (c * area < -tol) return false;
    }
    return true;
  };
  const SPointParameter bp = point_parameter(B);
  const SPointParameter ap = A != nullptr ? point_parameter(A) : SPointParameter{};
  for (double i = i0; i <= i1; i += 1) {
    for (double j = j0; j <= j1; j += 1) {
      const double u = i * step, v = j * step;
      if (!inside(u, v)) continue;
      double P[3];
      for (int c = 0; c < 3; ++c) P[c] = s.origin[c] + u * D[c] + v * T[c];
      if (useBox) {
        bool in = true;
        for (int c = 0; c < 3; ++c)
          if (!(P[c] >= box[2 * c] && P[c] <= box[2 * c + 1])) in = false;
        if (!in) continue;
      }
      CV* c = find_cv_by_point(P, nullptr, nullptr);
      if (c == nullptr) continue;
      const bool solid = side == 1;
      if (useBox && c->is_solid() != solid) continue;  // inside the box: the cv on the wanted side only
      if (c->is_solid() != solid) {
        // The cv on the wanted side of the cell's fluid-solid wall.
        FACE_W* f = first_type_a(c);
        c = f == nullptr ? nullptr : (solid ? f->l_cv : f->r_cv);
        if (c == nullptr || c->is_solid() != solid) continue;
      }
      if (solid && c->id < 0) continue;
      double vec[3] = {0, 0, 0}, value = 0;
      if (interpolate) {
        double out[3] = {0, 0, 0};
        if (!evaluate_points(c->brick, c, nullptr, P, 1, out, 1, &bp, 4)) continue;
        std::memcpy(vec, out, sizeof vec);
        if (nearWall) near_wall_vector(vec, first_type_a(c), P);
        if (A != nullptr) {
          double av[3] = {0, 0, 0};
          if (evaluate_points(c->brick, c, nullptr, P, 1, av, 1, &ap, 4))
            value = A->m_vector ? std::sqrt(av[0] * av[0] + av[1] * av[1] + av[2] * av[2]) : av[0];
        }
      } else {
        if (!B->EvaluateVector(vec, nullptr, nullptr, nullptr, c, nullptr)) continue;
        if (A != nullptr) value = A->Evaluate(nullptr, nullptr, nullptr, c, nullptr);
      }
      if (!append(list, P, vec, value)) return list;  // what was built so far
    }
  }
  return list;
}

}  // namespace

LINE_LIST* get_from_triangle(const float* triangle, int32_t, int32_t side, const double* box, int32_t flags,
                             const int32_t*) {
  try {
    if (triangle == nullptr) return nullptr;
    if ((flags & PROBE_VECTORS) == 0) return nullptr;
    CGlobalCoordinates global;
    if (ProbeSettings.kind != 1) {
      slv_printf("get_from_triangle: the polygon probe is not available in this build\n");
      return nullptr;
    }
    if (ProbeSettings.grid_variant != 0 && side != 1) {
      slv_printf("get_from_triangle: the adaptive grid is not available in this build\n");
      return nullptr;
    }
    if (ProbeSettings.vector == nullptr || ((flags & PROBE_BOX) && box == nullptr)) return nullptr;
    double tri[9];
    for (int i = 0; i < 9; ++i) tri[i] = triangle[i];
    SParamRef colour;
    CVisualizationParameter* A = ProbeSettings.colour;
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
    CVisualizationParameter* B = ProbeSettings.vector;
    if (!B->m_vector && VisParams != nullptr) B = VisParams->FindByID(B->m_id, true);
    if (B == nullptr || !B->m_vector) return nullptr;
    return simple_grid(tri, side, (flags & PROBE_BOX) != 0, box, (flags & PROBE_CELL_VALUES) == 0,
                       (flags & PROBE_NEAR_WALL) != 0, B, A);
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
  if ((flags & 2) && list != nullptr) mesh_line_clear(static_cast<MESH_LINE_LIST*>(list));
  if ((flags & 4) && list != nullptr) free_line_list(static_cast<LINE_LIST*>(list));
}

void Free_Line_List(MESH_LINE_LIST* list) { mesh_line_clear(list); }
