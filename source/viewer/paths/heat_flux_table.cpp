// The heat-flux distribution table (see heat_flux_table.h).
#include "viewer/paths/heat_flux_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/load/w_main.h"
#include "viewer/pictures/plot_values.h"

namespace {

constexpr const char* kSource = "source/viewer/heat_flux_table";
constexpr int kRho = 4;             // density among the cell variables
constexpr double kStepShare = 0.01; // the step to P2 in parts of the cell's smallest extent

// The table being written and its surface sums.
FILE* TableFile = nullptr;
bool TableWriteFailed = false;
double Tsum_x = 0.0, Tsum_y = 0.0, Tsum_z = 0.0, q_sum = 0.0;

void put(const char* format, auto... values) {
  if (std::fprintf(TableFile, format, values...) < 0) TableWriteFailed = true;
}

bool fluid(const CV* cv) { return cv != nullptr && !cv->is_solid() && cv->U != nullptr; }

// The face's position in the real-wall list, -1 when it is not a real wall.
int32_t wall_number(const FACE_W* f) {
  if (Face_frw.fid_map == nullptr || f->fid < 0 || f->fid >= nFw_total) return -1;
  const int32_t num = Face_frw.fid_map[f->fid];
  return num < Face_frw.count ? num : -1;
}

// The cell's wall face: its first real wall with fluid beside it, and the
// unit normal from the wall into the fluid.
const FACE_W* wall_face(const BRICK* b, double n[3]) {
  for (int i = 0; b->cv != nullptr && i < b->n_cv; ++i) {
    const CV& cv = b->cv[i];
    for (int k = 0; cv.fw != nullptr && k < cv.n_fw; ++k) {
      const FACE_W* f = cv.fw[k];
      if (f == nullptr || wall_number(f) < 0) continue;
      const double sign = fluid(f->r_cv) ? 1.0 : (fluid(f->l_cv) ? -1.0 : 0.0);
      if (sign == 0.0) continue;
      for (int a = 0; a < 3; ++a) n[a] = sign * f->normal[a];
      return f;
    }
  }
  return nullptr;
}

bool inside(const double box[6], const double p[3]) {
  for (int a = 0; a < 3; ++a)
    if (p[a] < box[2 * a] || p[a] > box[2 * a + 1]) return false;
  return true;
}

// 0.01 of the smallest non-zero extent of the cell. On the axis of an
// axisymmetric field the scaled z extent is 0, which would put P2 on C.
double step_length(const BRICK* b) {
  double bounds[6];
  b->get_bounds(bounds);
  double d[3] = {bounds[1] - bounds[0], bounds[3] - bounds[2], bounds[5] - bounds[4]};
  if (static_cast<int32_t>(a_arr[a_slot::kAxisymmetric]) != 0) d[2] *= (bounds[2] + bounds[3]) / 2;
  double smallest = INFINITY;
  for (double e : d)
    if (std::fabs(e) > 0.0) smallest = std::min(smallest, std::fabs(e));
  return std::isfinite(smallest) ? kStepShare * smallest : 0.0;
}

// The solver's heat flux of a real wall, 0 when the field has none.
double wall_heat_flux(const FACE_W* f) {
  const int32_t num = wall_number(f);
  if (ScanFlow.wall_values == nullptr || num < 0) return 0.0;
  return ScanFlow.wall_values[2 * int64_t{num}];
}

// The wall temperature the loaded field gives the face: its solid side's
// temperature with conjugate heat transfer, else its stored boundary
// value (the solid beside it, or the default, where it has none).
double wall_temperature(const FACE_W* f) {
  const CV* solid = fluid(f->r_cv) ? f->l_cv : f->r_cv;
  if (field_has_cht() && solid != nullptr && solid->is_solid() && solid->U != nullptr) return solid->U[0];
  double T = UB_DEFAULT_WALL_T;
  UbData.GetWallT(f, 1, &T);
  return T;
}

// The table's wall temperature: that of the first wall face it lists.
double table_wall_temperature(const double box[6]) {
  CBrickIterator it;
  it.InitWholeMesh();
  double n[3];
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf())
    if (const FACE_W* f = wall_face(b, n); f != nullptr && inside(box, f->crd)) return wall_temperature(f);
  return UB_DEFAULT_WALL_T;
}

bool state_at(const double p[3], double U[kPointValues], double u[3]) {
  if (interpolate_at_point(p, U, EVAL_FLOW, nullptr, REGION_FLUID, 0) != 1) return false;
  for (int a = 0; a < 3; ++a) u[a] = U[kRho] != 0.0 ? U[1 + a] / U[kRho] : 0.0;
  return true;
}

// The table's box: the zoom region of the view, the whole base grid while
// no view has set one.
void zoom_box(double box[6]) {
  bool set = false;
  for (int a = 0; a < 3; ++a) {
    box[2 * a] = ViewerState.window_planes[2 * a];
    box[2 * a + 1] = ViewerState.window_planes[2 * a + 1];
    set = set || box[2 * a + 1] > box[2 * a];
  }
  if (set || BasePlanes[0] == nullptr) return;
  for (int a = 0; a < 3; ++a) {
    box[2 * a] = BasePlanes[a][0];
    box[2 * a + 1] = BasePlanes[a][nBase[a]];
  }
}

}  // namespace

int32_t WriteHeatFluxRow(SHeatFluxTableSettings* s, const BRICK* b) {
  if (TableFile == nullptr || s == nullptr || b == nullptr) return 1;
  double n[3];
  const FACE_W* f = wall_face(b, n);
  if (f == nullptr || !inside(s->box, f->crd)) return 1;
  const double* C = f->crd;
  double U1[kPointValues] = {}, u1[3];
  if (!state_at(C, U1, u1)) {
    put("%-5d%-15g%-15g%-15g%-15s\n", s->rows, C[0], C[1], C[2], "IN BODY");
    ++s->rows;
    return 1;
  }
  const double delta = step_length(b);
  const double P2[3] = {C[0] + delta * n[0], C[1] + delta * n[1], C[2] + delta * n[2]};
  double U2[kPointValues] = {}, u2[3] = {0, 0, 0};
  double g[3] = {0, 0, 0};
  // Without a second state (P2 outside the fluid) the wall shows no gradient.
  if (delta > 0.0 && state_at(P2, U2, u2))
    for (int a = 0; a < 3; ++a) g[a] = (u2[a] - u1[a]) / delta;
  const double mu = a_arr[a_slot::kReferenceViscosity];
  const double gn = g[0] * n[0] + g[1] * n[1] + g[2] * n[2];
  double T[3];
  for (int a = 0; a < 3; ++a) T[a] = mu * (g[a] - gn * n[a]);
  const double T_abs = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
  const double u2_sq = u2[0] * u2[0] + u2[1] * u2[1] + u2[2] * u2[2];
  const double rho = U1[kRho];
  const double Cf = u2_sq > 0.0 && rho != 0.0 ? 2.0 * T_abs / (rho * u2_sq) : 0.0;
  const double q = wall_heat_flux(f);
  const double dS = f->area;
  put("%-5d%-15g%-15g%-15g%-15g%-15g%-15g%-15g%-15g%-15g\n", s->rows, C[0], C[1], C[2], dS, Cf, q, T[0], T[1],
      T[2]);
  Tsum_x += T[0] * dS;
  Tsum_y += T[1] * dS;
  Tsum_z += T[2] * dS;
  q_sum += q * dS;
  ++s->rows;
  return 1;
}

int32_t WriteHeatFluxTable(SHeatFluxTableSettings* s) {
  if (s == nullptr) return 0;
  s->rows = 0;
  const std::string path = text_output_path();
  TableFile = std::fopen(path.c_str(), "w");
  if (TableFile == nullptr) {
    std::printf("Can not open file %s\n", path.c_str());
    return 0;
  }
  TableWriteFailed = false;
  bool ok = true;
  if (a_arr[a_slot::kReferenceViscosity] == 0.0) {
    // The stresses need the reference viscosity: the table says so and
    // the action fails.
    put("ERROR: Can't calculate Heat Flux Distribution: Mju_ref=a[205]=0");
    ok = false;
  } else {
    Tsum_x = Tsum_y = Tsum_z = q_sum = 0.0;
    put("Twall = %g\n\n", table_wall_temperature(s->box));
    put("%-5s%-15s%-15s%-15s%-15s%-15s%-15s%-15s%-15s%-15s\n\n", "N", "Xsurf", "Ysurf", "Zsurf", "dS", "Cf", "q",
        "T_x", "T_y", "T_z");
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr && !TableWriteFailed; b = it.NextLeaf()) WriteHeatFluxRow(s, b);
    put("\n\n%sTsum_x=%-15gTsum_y=%-15gTsum_z=%-15gq_sum=%-15g\n\n", "  SUMMARY :     ", Tsum_x, Tsum_y, Tsum_z,
        q_sum);
  }
  const bool closed = std::fclose(TableFile) == 0;
  TableFile = nullptr;
  if (!closed || TableWriteFailed) {
    slv_printf("ERROR: %s(%d): the heat flux table could not be written to %s\n", kSource, __LINE__, path.c_str());
    return 0;
  }
  return ok ? 1 : 0;
}

int32_t heat_flux_table_action() {
  static SHeatFluxTableSettings settings;
  zoom_box(settings.box);
  return WriteHeatFluxTable(&settings);
}
