#include "solver/core/flow/c_tsolid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/substance.h"
#include "common/properties/v_lambda_s.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/dll/solver_warnings.h"

namespace {

// The source path that the diagnostics name.
constexpr const char* kSourcePath = "source/SOLVER/solver/c_tsolid";
// Resistances above this stop the heat altogether.
constexpr double kInsulating = 1e20;
// Conductivities below this conduct nothing at a wall.
constexpr double kNoConduction = 1e-16;

// The principal conductivities and directions of a cell's material.
struct SPrincipal {
  double lambda[3] = {0.0, 0.0, 0.0};
  double dirs[3][3] = {};
  int32_t count = 1;
  bool directional = false;
};

SPrincipal principal_of(const CV* cell) {
  SPrincipal p;
  p.directional = calc_cv_lambda_s(cell, p.lambda, &p.count, p.dirs) != 0;
  return p;
}

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Conductivity along the unit vector v; the plain value when isotropic.
double along(const SPrincipal& p, const double v[3]) {
  if (!p.directional) return p.lambda[0];
  double sum = 0.0;
  for (int m = 0; m < p.count; ++m) sum += p.lambda[m] * dot3(v, p.dirs[m]) * dot3(v, p.dirs[m]);
  return sum;
}

// The two cells of an a-face combined component by component, weighted by
// their distances from the face.
SPrincipal aface_principal(const FACE_A* face) {
  const SPrincipal a = principal_of(face->cv0), b = principal_of(face->cv1);
  const double d0 = face->get_dist_cv0(), d1 = face->get_dist_cv1();
  SPrincipal f = a;
  for (int m = 0; m < 3; ++m) {
    const bool both = a.lambda[m] != 0.0 && b.lambda[m] != 0.0;
    f.lambda[m] = both ? (d0 + d1) / (d0 / a.lambda[m] + d1 / b.lambda[m]) : 0.0;
  }
  return f;
}

bool is_solid_cell(const CV* cv) { return cv_valid(cv) && cv->is_solid(); }

// delta/lambda of one side, infinite for a side that does not conduct.
double side_resistance(double delta, double lambda) { return lambda > 0.0 ? delta / lambda : INFINITY; }

}  // namespace

int8_t ts_face_kind(const FACE_W* face) { return fw_WType != nullptr ? fw_WType[face->fid] : 0; }

double lambda_wface(const FACE_W* face, int side) {
  const CV* cell = side == 0 ? face->l_cv : face->r_cv;
  if (cell == nullptr) return 0.0;
  return along(principal_of(cell), face->normal);
}

double lambda_cell_face(const CV* cell, const FACE_W* face) {
  if (face == nullptr) return 0.0;
  return along(principal_of(cell), face->normal);
}

double lambda_aface(const FACE_A* face) {
  double axis[3] = {0.0, 0.0, 0.0};
  axis[face->get_axis()] = 1.0;
  return along(aface_principal(face), axis);
}

void lambda_dir(const FACE_A* face, const double d[3], double out[2]) {
  const SPrincipal p = aface_principal(face);
  const int a = face->get_axis();
  double v[3] = {-d[a] * d[0], -d[a] * d[1], -d[a] * d[2]};
  v[a] += 1.0;
  const double len = std::sqrt(dot3(v, v));
  for (double& x : v) x = len > 0.0 ? x / len : 0.0;
  out[0] = along(p, d);
  out[1] = along(p, v);
}

void lambda_cell_axes(const CV* cell, const double n[3], double out[2]) {
  const SPrincipal p = principal_of(cell);
  if (!p.directional) {
    out[0] = out[1] = p.lambda[0];
    return;
  }
  out[0] = out[1] = 0.0;
  int first = -1;
  for (int m = 0; m < p.count && first < 0; ++m)
    if (std::fabs(dot3(n, p.dirs[m])) > 0.5) first = m;
  if (first >= 0) out[0] = p.lambda[first];
  for (int m = 0; m < p.count; ++m)
    if (m != first) {
      out[1] = p.lambda[m];
      break;
    }
}

double get_h_dc(const FACE_W* face) {
  const double R = get_face_thermal_resistance(face);
  const double d0 = face->get_dist_cv0(), l0 = lambda_wface(face, 0);
  const CV* far = face->r_cv;
  if (!cv_valid(far) || (is_solid_cell(face->l_cv) && !far->is_solid())) {
    if (cv_valid(far) && l0 == 0.0) return 0.0;
    return d0 / (R + side_resistance(d0, l0));
  }
  if (is_solid_cell(face->l_cv) && far->is_solid()) {
    const double d1 = face->get_dist_cv1(), l1 = lambda_wface(face, 1);
    return (d0 + d1) / (R + side_resistance(d1, l1) + side_resistance(d0, l0));
  }
  slv_printf("ERROR: unexpected face in get_h_dc %s(%d)\n", kSourcePath, __LINE__);
  return 0.0;
}

double wall_conductance(const FACE_W* face) {
  const double R = get_face_thermal_resistance(face);
  const double l0 = lambda_wface(face, 0);
  if (!(l0 >= kNoConduction) || !(R <= kInsulating)) return 0.0;
  return 1.0 / (R + face->get_dist_cv0() / l0);
}

double ss_contact_coeff(const FACE_W* face) {
  if (ts_face_kind(face) != TS_CONTACT) {
    slv_printf("Error %s(%d)", kSourcePath, __LINE__);
    return 0.0;
  }
  const double R = get_face_thermal_resistance(face);
  if (!(R <= kInsulating)) return 0.0;
  const double r0 = side_resistance(face->get_dist_cv0(), lambda_wface(face, 0));
  const double r1 = side_resistance(face->get_dist_cv1(), lambda_wface(face, 1));
  return face->area / (R + r1 + r0);
}

double wall_coeff(const FACE_W* face) {
  if (ts_face_kind(face) != TS_WALL_TEMPERATURE) {
    slv_printf("Error %s(%d)\n", kSourcePath, __LINE__);
    return 0.0;
  }
  return lambda_wface(face, 0) * face->area / face->get_dist_cv0();
}

bool aface_conducts_inside(const FACE_A* face) {
  return cv_valid(face->cv0) && cv_valid(face->cv1) && face->cv0->subdomain == face->cv1->subdomain;
}

double aface_two_point_conductance(const FACE_A* face) {
  return lambda_aface(face) * kept_fa_area(face) / face->get_cv_distance();
}

/* ------------------------- the solid temperature system ------------------------- */

int32_t** jT = nullptr;
CRowArray jT_rows;
double** MatTsf = nullptr;
CRowArray MatTsf_rows;
int32_t** jTsf = nullptr;
CRowArray jTsf_rows;
uint16_t* kTsf = nullptr;
uint16_t* kT = nullptr;
uint16_t* kDT = nullptr;
double* rhs_solid = nullptr;
uint8_t SteadyCHTFlag = 0;
double* Temp_solid = nullptr;
double* RefMatTS = nullptr;
int32_t nRefMatTS = 0;
double* diag_unsteady_term = nullptr;
double* rhs_unsteady_term = nullptr;

namespace {

// Statistics are written once per run.
bool matt_stats_written = false;
// The stencils the structure and the conduction take: 1 the faces' own, 0
// the two-point form (MatT2).
int g_stencil_mode = 1;

// What a structure was built for. The columns of the solid rows change
// only with the solid cells, their face stencils and the kind of run, so a
// structure is kept from step to step while these stay the same and only
// the coefficients are assembled anew.
struct SStructureKey {
  int32_t cells = -1;
  CV* const* table = nullptr;
  const int32_t* stencils = nullptr;
  int32_t records = 0;
  int32_t solid_only = 0;
  bool operator==(const SStructureKey&) const = default;
};
SStructureKey structure_key_now() { return {nSCV, pSCV, Ts_fa_approx, nTs_fa_records, SolidOnlyRun}; }
// The keys of the structures of MatT and of MatT2 (cells -1: none kept).
SStructureKey g_mat_t_key, g_mat_t2_key;

int build_structure();

bool same_subdomain(const CV* a, const CV* b) {
  return cv_valid(a) && cv_valid(b) && a->subdomain == b->subdomain;
}

// The solid cell across a contact face of `cell` that conducts inside the
// subdomain, or null.
const CV* contact_partner(const CV* cell, const FACE_W* face) {
  if (ts_face_kind(face) != TS_CONTACT) return nullptr;
  const CV* other = face->l_cv == cell ? face->r_cv : face->l_cv;
  return same_subdomain(cell, other) && other->is_solid() ? other : nullptr;
}

void append_unique(std::vector<int32_t>* list, int32_t id) {
  for (int32_t v : *list)
    if (v == id) return;
  list->push_back(id);
}

// The columns of row i beside the diagonal, lower ones first, from the
// stencils of its a-faces and its contact faces; and the fluid cells its
// stencils reach (none in a solid-only run).
void row_columns(const CV* cell, std::vector<int32_t>* lower, std::vector<int32_t>* upper,
                 std::vector<int32_t>* fluid) {
  const auto add = [&](int32_t id) {
    if (id < cell->id) append_unique(lower, id);
    else if (id > cell->id) append_unique(upper, id);
  };
  std::vector<int32_t> cells, fluid_cells;
  for (int f = 0; f < cell->n_fa(); ++f) {
    const FACE_A* face = cell->fa[f];
    const CV* other = face->cv0 == cell ? face->cv1 : face->cv0;
    if (!same_subdomain(cell, other)) continue;
    Ts_fa_stencil_cells(face, g_stencil_mode, &cells, &fluid_cells);
    for (int32_t id : cells) add(id);
    if (!SolidOnlyRun)
      for (int32_t id : fluid_cells) append_unique(fluid, id);
  }
  for (int f = 0; f < cell->n_fw; ++f)
    if (const CV* other = contact_partner(cell, cell->fw[f])) add(other->id);
}

// Adds `value` to the entry of column `col` in row `row` of a row store;
// a column the row does not hold is logged with the caller's line.
void add_to_row(double** M, int32_t* const* J, const uint16_t* K, int32_t row, int32_t col, double value, int line) {
  for (int k = 0; k < K[row]; ++k)
    if (J[row][k] == col) {
      M[row][k] += value;
      return;
    }
  slv_printf("Error in %s(%d)\n", kSourcePath, line);
}

// The same in MatT (solid columns) and MatTsf (fluid columns).
void add_entry(int32_t row, int32_t col, double value) { add_to_row(MatT, jT, kT, row, col, value, __LINE__); }
void add_fluid_entry(int32_t row, int32_t col, double value) {
  add_to_row(MatTsf, jTsf, kTsf, row, col, value, __LINE__);
}

// w times the flux stencil of a face from its cv0 (row i) to its cv1
// (row n): out of row i, into row n, in MatT, MatTsf and rhs alike.
void add_flux_stencil(const FACE_A* face, const STsFluxStencil& st, double w) {
  const int32_t i = face->cv0->id, n = face->cv1->id;
  for (int k = 0; k < st.n; ++k) {
    add_entry(i, st.cells[k], w * st.c[k]);
    add_entry(n, st.cells[k], -w * st.c[k]);
  }
  for (int k = 0; k < st.n_fluid; ++k) {
    add_fluid_entry(i, st.fluid_cells[k], w * st.fluid_c[k]);
    add_fluid_entry(n, st.fluid_cells[k], -w * st.fluid_c[k]);
  }
  rhs_solid[i] -= w * st.q0;
  rhs_solid[n] += w * st.q0;
}

// A symmetric conductance g between two rows.
void add_link(int32_t i, int32_t n, double g) {
  add_entry(i, i, g);
  add_entry(i, n, -g);
  add_entry(n, n, g);
  add_entry(n, i, -g);
}

// The terms of one w-face of solid cell i; every kind has its law (true).
bool add_wface_terms(const CV* cell, const FACE_W* face) {
  const int32_t i = cell->id;
  switch (ts_face_kind(face)) {
    case TS_CONTACT:
      // Each contact face is added once, from its low cell; one to another
      // solid region couples the rows through the solid-solid lists.
      if (const CV* other = contact_partner(cell, face); other != nullptr && face->l_cv == cell)
        add_link(i, other->id, ss_contact_coeff(face));
      else add_region_contact(i, face);
      return true;
    case TS_WALL_FLUX:
      rhs_solid[i] -= face->area * fw_value(face, 0);
      return true;
    case TS_WALL_TEMPERATURE: {
      const double k = wall_coeff(face);
      add_entry(i, i, k);
      rhs_solid[i] += k * fw_value(face, 0);
      return true;
    }
    case TS_FLUID_SOLID:
      add_fluid_solid_face(i, face);
      return true;
    case TS_WALL_EXCHANGE: {
      // Exchange through the wall layer with the face's given temperature.
      const double kappa = fs_face_coeff(face);
      add_entry(i, i, kappa);
      rhs_solid[i] += kappa * fw_value(face, 1);
      return true;
    }
    default:
      return true;
  }
}

// The cell's volume heat source a - b T (per unit heat capacity) enters
// the diagonal and the right-hand side with the cell's heat capacity.
// Returns the source's time limit 0.1/D from its stiffness D, 0 when the
// source does not stiffen with temperature.
double add_volume_source(int32_t i) {
  const CV* cell = pSCV[i];
  const double T = Temp_solid[i];
  double a = 0.0, b = 0.0;
  if (!volume_heat_law(cell, T, &a, &b)) return 0.0;
  const double C = get_cv_solid_heat_capacity(cell) * cell->get_volume();
  MatT[i][kDT[i]] += b * C;
  rhs_solid[i] += a * C;
  double a_hot = 0.0, b_hot = 0.0;
  volume_heat_law(cell, 1.25 * T, &a_hot, &b_hot);
  const double D = 4.0 * (b_hot - b);
  return D > 0.0 ? 0.1 / D : 0.0;
}

// The radiative time limit of a cell that radiates nothing.
constexpr double kNoRadiativeLimit = 1e40;

// The share of a face's boundary law that the cell's row takes: split by
// the conductivities normal to a contact face, all of it otherwise.
double law_share(const CV* cell, const FACE_W* face) {
  if (ts_face_kind(face) != TS_CONTACT) return 1.0;
  const CV* other = face->l_cv == cell ? face->r_cv : face->l_cv;
  if (!cv_valid(other)) return 1.0;
  const double c0 = lambda_cell_face(cell, face), c1 = lambda_cell_face(other, face);
  return c0 + c1 > 0.0 ? c0 / (c0 + c1) : 0.0;
}

// A face law a - b T (heat in) per unit area in row i, its share of a contact face.
void add_face_law(int32_t i, const FACE_W* face, double a, double b) {
  const double g = law_share(pSCV[i], face), A = face->area;
  MatT[i][kDT[i]] += g * b * A;
  rhs_solid[i] += g * a * A;
}

// The heat exchange of every negative-kind face of the cell under its
// condition.
void add_heat_exchange(int32_t i) {
  const CV* cell = pSCV[i];
  for (int f = 0; f < cell->n_fw; ++f) {
    const FACE_W* face = cell->fw[f];
    double a = 0.0, b = 0.0;
    if (ts_face_kind(face) < 0 && face_heat_law(face, &a, &b)) add_face_law(i, face, a, b);
  }
}

// The radiation of the negative-kind faces of a cell of a radiating
// subdomain (type 1) as a - b T per unit area; returns the cell's
// radiative time limit 0.1/D, D = 4 A (b(1.25 T) - b(T)), the least over
// its faces, 1e40 without radiation.
double add_radiation(int32_t i) {
  const CV* cell = pSCV[i];
  double limit = kNoRadiativeLimit;
  if (cell->get_subdom_type() != 1) return limit;
  const double T = Temp_solid[i];
  for (int f = 0; f < cell->n_fw; ++f) {
    const FACE_W* face = cell->fw[f];
    if (ts_face_kind(face) >= 0) continue;
    double a = 0.0, b = 0.0;
    if (!radiation_law(face, T, &a, &b)) continue;
    add_face_law(i, face, a, b);
    double a_hot = 0.0, b_hot = 0.0;
    radiation_law(face, 1.25 * T, &a_hot, &b_hot);
    const double D = 4.0 * face->area * (b_hot - b);
    if (D > 0.0) limit = std::min(limit, 0.1 / D);
  }
  return limit;
}

// A pseudo-time step long enough to leave the steady system unchanged.
constexpr double kNoPseudoTime = 1e35;
// Iterations over which the local pseudo-time step grows by 1.5 a step.
constexpr int32_t kPseudoTimeRamp = 200;

// The solid time-stepping modes that march the steady system in local
// pseudo-time (integer settings 99, 32 and 97).
bool local_pseudo_time() { return I_arr[i_slot::kOutputTimes] == 0 || (I_arr[i_slot::kOutputTimes] == 1 && TransientRun && I_arr[i_slot::kEndAtTime] == 1); }

// sqrt(sum (lambda_m / rho c)^2) over the cell's principal conductivities.
double diffusivity(const CV* cell, double rho_c) {
  const SPrincipal p = principal_of(cell);
  if (!p.directional) return p.lambda[0] / rho_c;
  double sum = 0.0;
  for (int m = 0; m < p.count; ++m) sum += (p.lambda[m] / rho_c) * (p.lambda[m] / rho_c);
  return std::sqrt(sum);
}

// The pseudo-time step of a cell; `source_limit` (0: none) shortens it.
double pseudo_time_step(const CV* cell, double rho_c, double source_limit) {
  if (!local_pseudo_time()) return TimeStep;
  double dt = kNoPseudoTime;
  if (SolidOnlyRun) {
    if (TransientRun) dt = TimeStep;
  } else if (CurrentIteration <= kPseudoTimeRamp) {
    double inv_h2 = 0.0;
    for (int a = 0; a < 3; ++a) inv_h2 += 1.0 / (cell->brick->get_size(a) * cell->brick->get_size(a));
    dt = std::pow(1.5, CurrentIteration) / (inv_h2 * diffusivity(cell, rho_c));
  }
  if (source_limit > 0.0) dt = source_limit * dt / (source_limit + dt);
  return dt;
}

// The pseudo-time term C/dt (T_new - T) of the cell's row, C = rho c V of
// its brick; the row before it is kept for the Neumann treatment.
// A radiative limit L_r shortens the local step to C L_r dt / (C L_r + dt).
void add_pseudo_time(int32_t i, double source_limit, double radiative_limit) {
  const CV* cell = pSCV[i];
  const double rho_c = get_cv_solid_heat_capacity(cell);
  const double C = rho_c * cell->brick->get_volume();
  double dt = pseudo_time_step(cell, rho_c, source_limit);
  if (local_pseudo_time() && radiative_limit < kNoRadiativeLimit)
    dt = C * radiative_limit * dt / (C * radiative_limit + dt);
  diag_unsteady_term[i] = MatT[i][kDT[i]];
  rhs_unsteady_term[i] = rhs_solid[i];
  MatT[i][kDT[i]] += C / dt;
  rhs_solid[i] += C / dt * Temp_solid[i];
}

void compute_RefMatTS() {
  std::vector<int32_t> rows(static_cast<size_t>(nRefMatTS), 0);
  for (int32_t i = 0; i < nSCV; ++i) {
    const int32_t s = pSCV[i]->subdomain->index;
    RefMatTS[s] += std::fabs(MatT[i][kDT[i]]);
    ++rows[s];
  }
  for (int32_t s = 0; s < nRefMatTS; ++s)
    if (rows[s] > 0) RefMatTS[s] /= rows[s];
}

double row_offdiag_sum(int32_t i) {
  double t = 0.0;
  for (int k = 0; k < kT[i]; ++k)
    if (k != kDT[i]) t += std::fabs(MatT[i][k]);
  return t;
}

double entry(int32_t i, int32_t j) {
  for (int k = 0; k < kT[i]; ++k)
    if (jT[i][k] == j) return MatT[i][k];
  return 0.0;
}

void write_MatT_statistics() {
  double sum = 0.0, dmin = 0.0, dmax = 0.0, ratio = 0.0, asym = 0.0;
  int32_t imin = 0, imax = 0, iratio = 0, ai = 0, aj = 0;
  for (int32_t i = 0; i < nSCV; ++i) {
    const double d = MatT[i][kDT[i]];
    for (int k = 0; k < kT[i]; ++k) {
      sum += MatT[i][k];
      const int32_t j = jT[i][k];
      if (j == i) continue;
      const double scale = std::fabs(d) + std::fabs(MatT[j][kDT[j]]);
      const double a = scale > 0.0 ? 2.0 * (MatT[i][k] - entry(j, i)) / scale : 0.0;
      if (a > asym) asym = a, ai = i, aj = j;
    }
    const double t = row_offdiag_sum(i);
    const double r = t > 0.0 ? d / t : INFINITY;
    if (i == 0 || d < dmin) dmin = d, imin = i;
    if (i == 0 || d > dmax) dmax = d, imax = i;
    if (i == 0 || r < ratio) ratio = r, iratio = i;
  }
  slv_printf("\n\nMatT statistics----------------------------------------------------------\n");
  slv_printf("\tmin(a[i,i])\t\t\t\t=%g (i=%d)\n", dmin, imin);
  slv_printf("\tmax(a[i,i])\t\t\t\t=%g (i=%d)\n", dmax, imax);
  slv_printf("\tsum(a[i,j]))\t\t\t\t=%g (nCV=%d)\n", sum, nSCV);
  slv_printf("\tmax(a[i,i])/min(a[j,j])\t\t\t\t=%g (i=%d,j=%d)\n", dmin != 0.0 ? dmax / dmin : INFINITY, imax, imin);
  slv_printf("\tmin(a[i,i]/sum(|a[i,j]|,i!=j))\t\t\t=%g     (i=%d)\n", ratio, iratio);
  slv_printf("\tmax (2(a[i,j]-a[j,i])/(|a[i,i]|+|a[j,j]|))\t=%g(i=%d,j=%d)\n", asym, ai, aj);
  slv_printf("---------------------------------------------------------------------\n\n");
}

void free_step_arrays() {
  m_free(&rhs_solid), m_free(&Temp_solid), m_free(&RefMatTS);
  m_free(&diag_unsteady_term), m_free(&rhs_unsteady_term);
}

void free_structure() {
  jT_rows.Free();
  m_free(&jT);
  m_free(&kT);
  m_free(&kDT);
  jTsf_rows.Free();
  MatTsf_rows.Free();
  m_free(&jTsf);
  m_free(&kTsf);
  m_free(&MatTsf);
}

// The rows of the fluid coefficients: one per solid cell, of lengths kTsf.
bool alloc_fluid_rows(const std::vector<std::vector<int32_t>>& fluid) {
  const uint32_t n = static_cast<uint32_t>(std::max(nSCV, 0));
  if (!m_alloc_array_8(n, &jTsf, mem__c_tsolid__jTsf) || !m_alloc_array_2a(n, &kTsf, mem__c_tsolid__kTsf) ||
      !m_alloc_array_8(n, &MatTsf, mem__b_alloc_free__MatTsf))
    return false;
  for (int32_t i = 0; i < nSCV; ++i) kTsf[i] = static_cast<uint16_t>(fluid[i].size());
  if (!jTsf_rows.Alloc(kTsf, nSCV, jTsf, mem__c_tsolid__jTsf) ||
      !MatTsf_rows.AllocDoubles(kTsf, nSCV, MatTsf, mem__b_alloc_free__MatTsf))
    return false;
  for (int32_t i = 0; i < nSCV; ++i) std::copy(fluid[i].begin(), fluid[i].end(), jTsf[i]);
  return true;
}

int build_structure() {
  free_structure();
  const uint32_t n = static_cast<uint32_t>(std::max(nSCV, 0));
  if (!m_alloc_array_8(n, &jT, mem__c_tsolid__jT) || !m_alloc_array_2a(n, &kT, mem__c_tsolid__kT) ||
      !m_alloc_array_2b(n, &kDT, mem__c_tsolid__kDT)) {
    free_structure();
    return 0;
  }
  std::vector<std::vector<int32_t>> rows(n), fluid(n);
  for (int32_t i = 0; i < nSCV; ++i) {
    std::vector<int32_t> lower, upper;
    row_columns(pSCV[i], &lower, &upper, &fluid[i]);
    rows[i].push_back(i);
    rows[i].insert(rows[i].end(), lower.begin(), lower.end());
    rows[i].insert(rows[i].end(), upper.begin(), upper.end());
    kT[i] = static_cast<uint16_t>(rows[i].size());
  }
  if (!jT_rows.Alloc(kT, nSCV, jT, mem__c_tsolid__jT) || !alloc_fluid_rows(fluid)) {
    free_structure();
    return 0;
  }
  for (int32_t i = 0; i < nSCV; ++i) std::copy(rows[i].begin(), rows[i].end(), jT[i]);
  return 1;
}

}  // namespace

void add_aface_conduction() {
  STsFluxStencil st;
  for (int32_t i = 0; i < nSCV; ++i) {
    const CV* cell = pSCV[i];
    for (int axis = 0; axis < 3; ++axis)
      for (int f = cell->side_start[2 * axis + 1]; f < cell->side_start[2 * axis + 2]; ++f) {
        const FACE_A* face = cell->fa[f];
        if (!aface_conducts_inside(face)) continue;
        Ts_fa_flux_stencil(face, g_stencil_mode, &st);
        add_flux_stencil(face, st, 1.0);
        const STsFaRecord* record = nullptr;
        if (g_stencil_mode == 0 && T_S_2point_Mat_mg != nullptr && Ts_fa_entry(face, &record) == 1)
          T_S_2point_Mat_mg[cell->subdomain->index] = 0;
      }
  }
}

double* fa_coeffs = nullptr;

namespace {

// A row is badly conditioned when its diagonal is at most this share of
// the magnitudes beside it.
constexpr double kWellConditioned = 0.67;

struct SCorrectionStats {
  int32_t rows = 0, faces = 0;
  int32_t bins[5] = {};
};

// sum |a_ij|, j != i, over MatT and the row's fluid coefficients.
double row_magnitude_beside(int32_t i) {
  double t = row_offdiag_sum(i);
  if (MatTsf != nullptr)
    for (int k = 0; k < kTsf[i]; ++k) t += std::fabs(MatTsf[i][k]);
  return t;
}

template <class Fn>
void for_each_inner_aface(const CV* cell, Fn fn) {
  for (int f = 0; f < cell->n_fa(); ++f)
    if (aface_conducts_inside(cell->fa[f])) fn(cell->fa[f]);
}

// Blends the row's faces towards their two-point flux by the row's k.
void correct_row(int32_t i, double k, SCorrectionStats* stats) {
  STsFluxStencil full, plain;
  for_each_inner_aface(pSCV[i], [&](const FACE_A* face) {
    const int32_t f = face->get_index();
    const double k_prev = fa_coeffs[f], k_f = k + (1.0 - k) * k_prev, w = k_f - k_prev;
    if (w != 0.0) {
      Ts_fa_flux_stencil(face, 1, &full);
      Ts_fa_flux_stencil(face, 0, &plain);
      add_flux_stencil(face, full, -w);
      add_flux_stencil(face, plain, w);
    }
    if (k_prev == 0.0 && k_f > 0.0) ++stats->faces;
    fa_coeffs[f] = k_f;
  });
}

void write_correction_statistics(int mode, const SCorrectionStats& st) {
  const int32_t faces = std::max(Fa_solid.count, 1);
  slv_printf("Making MatT (mode=%d):\n\t%g %% of solid cv's is corrected\n", mode,
             nSCV > 0 ? 100.0 * st.rows / nSCV : 0.0);
  slv_printf("\t%.3f %% of a-faces corrected\n", 100.0 * st.faces / faces);
  slv_printf("\tDistribution of corrected faces (=k*2_point+(1-k)*original):\n");
  const char* lines[5] = {"\t\t0.0<  k <0.2\t%.3f%%\n", "\t\t0.2<= k <0.4\t%.3f%%\n", "\t\t0.4<= k <0.6\t%.3f%%\n",
                          "\t\t0.6<= k <0.8\t%.3f%%\n", "\t\t0.8<= k     \t%.3f%%\n"};
  for (int b = 0; b < 5; ++b) slv_printf(lines[b], 100.0 * st.bins[b] / faces);
}

}  // namespace

int correct_MatT(int mode) {
  if (fa_coeffs == nullptr &&
      !m_alloc_array_8(static_cast<uint32_t>(std::max(Fa_solid.count, 0)), &fa_coeffs, mem__c_tsolid__fa_coeffs))
    return 0;
  // The matrix is assembled afresh each step: no face carries a blend yet.
  std::fill(fa_coeffs, fa_coeffs + std::max(Fa_solid.count, 0), 0.0);
  SCorrectionStats stats;
  for (int32_t i = 0; i < nSCV; ++i) {
    const double a = MatT[i][kDT[i]], t = row_magnitude_beside(i);
    if (!(t > 0.0) || a / t > kWellConditioned) continue;
    double S2 = 0.0;
    for_each_inner_aface(pSCV[i], [&](const FACE_A* face) { S2 += aface_two_point_conductance(face); });
    double k = (kWellConditioned * t - a) / (kWellConditioned * t + 0.33 * S2 - a);
    if (!std::isfinite(k) || k < 0.0 || k > 1.0) k = 1.0;
    correct_row(i, k, &stats);
    ++stats.rows;
    const double t_after = row_magnitude_beside(i);
    if (t_after > 0.0 && MatT[i][kDT[i]] / t_after - kWellConditioned < -1e-12)
      slv_printf("Strange correction result %s(%d)\n", kSourcePath, __LINE__);
  }
  for (int32_t f = 0; f < std::max(Fa_solid.count, 0); ++f)
    if (fa_coeffs[f] > 0.0) ++stats.bins[std::min(4, static_cast<int>(fa_coeffs[f] / 0.2))];
  write_correction_statistics(mode, stats);
  return 1;
}

namespace {

// Conduction, boundary terms, sources and the pseudo-time term of every
// row of the system the shared names hold; false for a boundary kind
// whose law is not available.
bool assemble_rows() {
  add_aface_conduction();
  for (int32_t i = 0; i < nSCV; ++i) {
    const CV* cell = pSCV[i];
    for (int f = 0; f < cell->n_fw; ++f)
      if (!add_wface_terms(cell, cell->fw[f])) return false;
    add_heat_exchange(i);
    const double radiative_limit = add_radiation(i);
    add_pseudo_time(i, add_volume_source(i), radiative_limit);
  }
  return true;
}

// The arrays behind the names the assembly writes through.
struct SSystemNames {
  double** a;
  CRowArray a_rows;
  int32_t** j;
  CRowArray j_rows;
  uint16_t *k, *kd;
  double** fa;
  CRowArray fa_rows;
  int32_t** fj;
  CRowArray fj_rows;
  uint16_t* fk;
  double *rhs, *T, *diag_u, *rhs_u, *couplings, *solid_couplings;
};

SSystemNames take_names() {
  SSystemNames n{MatT, MatT_rows, jT, jT_rows, kT, kDT, MatTsf, MatTsf_rows, jTsf, jTsf_rows, kTsf,
                 rhs_solid, Temp_solid, diag_unsteady_term, rhs_unsteady_term, asf, ass};
  MatT = MatTsf = nullptr, jT = jTsf = nullptr, kT = kDT = kTsf = nullptr;
  MatT_rows = MatTsf_rows = jT_rows = jTsf_rows = CRowArray{};
  rhs_solid = Temp_solid = diag_unsteady_term = rhs_unsteady_term = asf = ass = nullptr;
  return n;
}

void give_names(const SSystemNames& n) {
  MatT = n.a, MatT_rows = n.a_rows, jT = n.j, jT_rows = n.j_rows, kT = n.k, kDT = n.kd;
  MatTsf = n.fa, MatTsf_rows = n.fa_rows, jTsf = n.fj, jTsf_rows = n.fj_rows, kTsf = n.fk;
  rhs_solid = n.rhs, Temp_solid = n.T, diag_unsteady_term = n.diag_u, rhs_unsteady_term = n.rhs_u, asf = n.couplings;
  ass = n.solid_couplings;
}

int32_t solid_subdomain_count() {
  int32_t n = 0;
  for (int32_t i = 0; i < nSCV; ++i) n = std::max(n, pSCV[i]->subdomain->index + 1);
  return n;
}

// Runs `build` through the names of MatT with two-point stencils, then
// moves the rows it made to the names of MatT2; the names of MatT keep what
// they held before.
template <class Fn>
bool build_two_point(Fn build) {
  const SSystemNames mat_t = take_names();
  // A kept two-point structure is lent to the names of MatT.
  jT = jT2, jT_rows = jT2_rows, kT = kT2, kDT = kDT2;
  jT2 = nullptr, jT2_rows = CRowArray{}, kT2 = kDT2 = nullptr;
  g_stencil_mode = 0;
  const bool ok = build();
  g_stencil_mode = 1;
  MatT2 = MatT, MatT2_rows = MatT_rows, jT2 = jT, jT2_rows = jT_rows, kT2 = kT, kDT2 = kDT;
  MatT = nullptr, MatT_rows = CRowArray{}, jT = nullptr, jT_rows = CRowArray{}, kT = kDT = nullptr;
  free_structure();  // the two-point rows reach no fluid cells
  give_names(mat_t);
  return ok;
}

}  // namespace

double** MatT2 = nullptr;
CRowArray MatT2_rows;
int32_t** jT2 = nullptr;
CRowArray jT2_rows;
uint16_t* kT2 = nullptr;
uint16_t* kDT2 = nullptr;
uint8_t* T_S_2point_Mat_mg = nullptr;

void free_MatT2_rows() {
  MatT2_rows.Free();
  m_free(&MatT2);
}

void free_MatT2() {
  free_MatT2_rows();
  jT2_rows.Free();
  m_free(&jT2), m_free(&kT2), m_free(&kDT2);
  g_mat_t2_key = SStructureKey{};
}

int alloc_MatT_structure(int mode) {
  if (mode == 0) {
    free_MatT2();
    const bool built = build_two_point([] { return build_structure() != 0; });
    if (built) g_mat_t2_key = structure_key_now();
    return built ? 1 : 0;
  }
  // A new structure is classified again at the next Neumann treatment.
  m_free(&Neumann_Subdom_S);
  m_free(&RefValue_Subdom_S);
  neumann_check_pending = 1;
  g_mat_t_key = SStructureKey{};
  if (!build_structure()) return 0;
  g_mat_t_key = structure_key_now();
  return 1;
}

namespace {

// The structure of MatT for this step: the kept one with its fluid
// coefficients cleared, or a new one. 1, or 0 on allocation failure.
int reuse_MatT_structure() {
  if (jT == nullptr || !(g_mat_t_key == structure_key_now())) return alloc_MatT_structure(1);
  for (int32_t i = 0; i < nSCV; ++i) std::fill(MatTsf[i], MatTsf[i] + kTsf[i], 0.0);
  return 1;
}

}  // namespace

int build_MatT2() {
  free_MatT2_rows();
  if (!(g_mat_t2_key == structure_key_now())) free_MatT2();
  const int32_t n_sub = solid_subdomain_count();
  m_free(&T_S_2point_Mat_mg);
  if (!m_alloc_array_1a(static_cast<uint32_t>(n_sub), &T_S_2point_Mat_mg, mem__b_scns_inc__T_S_2point_Mat_mg))
    return 0;
  std::fill(T_S_2point_Mat_mg, T_S_2point_Mat_mg + n_sub, uint8_t{1});
  const uint32_t n = static_cast<uint32_t>(std::max(nSCV, 0));
  std::vector<double> rhs(n), T(n), diag_u(n), rhs_u(n);
  for (int32_t i = 0; i < nSCV; ++i) T[i] = pSCV[i]->U[SOLID_TEMPERATURE_SLOT];
  const bool ok = build_two_point([&] {
    rhs_solid = rhs.data(), Temp_solid = T.data(), diag_unsteady_term = diag_u.data(), rhs_unsteady_term = rhs_u.data();
    return (jT != nullptr || build_structure()) && alloc_MatT(kT, nSCV) && assemble_rows();
  });
  if (!ok) free_MatT2();
  if (ok) g_mat_t2_key = structure_key_now();
  return ok ? 1 : 0;
}

int build_MatT() {
  free_MatT();
  free_step_arrays();
  const uint32_t n = static_cast<uint32_t>(std::max(nSCV, 0));
  nRefMatTS = 0;
  for (int32_t i = 0; i < nSCV; ++i) nRefMatTS = std::max(nRefMatTS, pSCV[i]->subdomain->index + 1);
  if (!reuse_MatT_structure() || !alloc_MatT(kT, nSCV) || !m_alloc_array_8(n, &rhs_solid, mem__c_tsolid__rhs_solid) ||
      !m_alloc_array_8(n, &Temp_solid, mem__c_tsolid__Temp_solid) ||
      !m_alloc_array_8(n, &diag_unsteady_term, mem__c_tsolid__diag_unsteady_term) ||
      !m_alloc_array_8(n, &rhs_unsteady_term, mem__c_tsolid__rhs_unsteady_term) ||
      !m_alloc_array_8(static_cast<uint32_t>(nRefMatTS), &RefMatTS, mem__b_alloc_free__RefMatTS))
    return 0;
  if (!SolidOnlyRun && !mark_part_S()) return 0;
  if (!alloc_part_SS()) return 0;
  for (int32_t i = 0; i < nSCV; ++i) Temp_solid[i] = pSCV[i]->U[SOLID_TEMPERATURE_SLOT];
  if (!assemble_rows()) return 0;
  if (!correct_MatT(1)) return 0;
  compute_RefMatTS();
  if (!SolidOnlyRun && !merge_part_S2()) return 0;
  if (!matt_stats_written) write_MatT_statistics();
  matt_stats_written = true;
  return 1;
}

void fix_solid_temperature() {
  for (int32_t i = 0; i < nSCV; ++i) {
    double imposed = 0.0;
    if (!get_volume_source_value(pSCV[i], &imposed)) continue;
    for (int k = 0; k < kT[i]; ++k)
      if (k != kDT[i]) MatT[i][k] = 0.0;
    if (MatT2 != nullptr)
      for (int k = 0; k < kT2[i]; ++k)
        if (k != kDT2[i]) MatT2[i][k] = 0.0;
    Temp_solid[i] = imposed;
    rhs_solid[i] = MatT[i][kDT[i]] * imposed;
    zero_solid_couplings(i);
  }
}

void free_MatT_system() {
  free_solid_levels();
  free_part_SS();
  free_MatT2();
  m_free(&T_S_2point_Mat_mg);
  m_free(&fa_coeffs);
  free_part_S();
  free_MatT();
  free_structure();
  g_mat_t_key = SStructureKey{};
  free_step_arrays();
  nRefMatTS = 0;
  matt_stats_written = false;
  m_free(&Neumann_Subdom_S);
  m_free(&RefValue_Subdom_S);
  neumann_check_pending = 1;
}

/* ------------------------- Neumann subdomains ------------------------- */

int32_t* Neumann_Subdom_S = nullptr;
uint8_t neumann_check_pending = 1;
double* RefValue_Subdom_S = nullptr;

namespace {

int32_t solid_subdomain(int32_t i) { return pSCV[i]->subdomain->index; }

// rho c V of a solid cell at its current temperature.
double heat_capacity_of(int32_t i) { return get_cv_solid_heat_capacity(pSCV[i]) * pSCV[i]->get_volume(); }

// A row that fixes the temperature level: a wall term on its diagonal
// leaves it out of balance with its neighbours. The pseudo-time term does
// not count, so the row is taken as it was before that term.
bool row_fixes_level(int32_t i) {
  const double d = diag_unsteady_term[i];
  double sum = d;
  for (int k = 0; k < kT[i]; ++k)
    if (k != kDT[i]) sum += MatT[i][k];
  return std::fabs(sum) > 1e-6 * std::fabs(d);
}

void classify_neumann() {
  for (int32_t s = 0; s < nRefMatTS; ++s) Neumann_Subdom_S[s] = 1;
  for (int32_t i = 0; i < nSCV; ++i)
    if (row_fixes_level(i)) Neumann_Subdom_S[solid_subdomain(i)] = 0;
}

// The coarse levels' two-point rows take the same pin (their right-hand
// side is MatT's).
void pin_in_two_point_rows(int32_t rep, double scale) {
  if (MatT2 == nullptr) return;
  for (int k = 0; k < kT2[rep]; ++k) MatT2[rep][k] = k == kDT2[rep] ? scale : 0.0;
  for (int32_t i = 0; i < nSCV; ++i) {
    if (i == rep || solid_subdomain(i) != solid_subdomain(rep)) continue;
    for (int k = 0; k < kT2[i]; ++k)
      if (jT2[i][k] == rep) MatT2[i][k] = 0.0;
  }
}

// Keeps only the diagonal of the representative row and moves every other
// row's entry on it to the right-hand side.
void pin_representative(int32_t rep, double scale, const double* T, double* rhs) {
  for (int k = 0; k < kT[rep]; ++k) MatT[rep][k] = k == kDT[rep] ? scale : 0.0;
  rhs[rep] = scale * T[rep];
  for (int32_t i = 0; i < nSCV; ++i) {
    if (i == rep || solid_subdomain(i) != solid_subdomain(rep)) continue;
    for (int k = 0; k < kT[i]; ++k)
      if (jT[i][k] == rep) {
        rhs[i] -= MatT[i][k] * T[rep];
        MatT[i][k] = 0.0;
      }
  }
  pin_in_two_point_rows(rep, scale);
}

}  // namespace

void solid_tolerances(const double* T, const double* ref, double* EpsAbsTS, double* Var_TemS) {
  std::vector<double> lo(static_cast<size_t>(nRefMatTS), INFINITY), hi(static_cast<size_t>(nRefMatTS), -INFINITY);
  for (int32_t i = 0; i < nSCV; ++i) {
    const int32_t s = solid_subdomain(i);
    lo[s] = std::min(lo[s], T[i]);
    hi[s] = std::max(hi[s], T[i]);
  }
  for (int32_t s = 0; s < nRefMatTS; ++s) {
    Var_TemS[s] = hi[s] >= lo[s] ? hi[s] - lo[s] : 0.0;
    EpsAbsTS[s] = Var_TemS[s] > 1.0 ? 0.001 * Var_TemS[s] * ref[s] : 0.001 * ref[s];
  }
}

int neumann_subdomains(const double* T, double* rhs) {
  const uint32_t n_sub = static_cast<uint32_t>(nRefMatTS);
  if (Neumann_Subdom_S == nullptr &&
      !m_alloc_array_4a(n_sub, &Neumann_Subdom_S, mem__b_alloc_free__Neumann_Subdom_S))
    return 0;
  if (RefValue_Subdom_S == nullptr &&
      !m_alloc_array_8(n_sub, &RefValue_Subdom_S, mem__b_alloc_free__RefValue_Subdom_S))
    return 0;
  if (neumann_check_pending) classify_neumann();
  neumann_check_pending = 0;
  std::fill(RefValue_Subdom_S, RefValue_Subdom_S + n_sub, 0.0);
  for (int32_t i = 0; i < nSCV; ++i)
    if (Neumann_Subdom_S[solid_subdomain(i)]) RefValue_Subdom_S[solid_subdomain(i)] += heat_capacity_of(i) * T[i];
  std::vector<int32_t> rep(n_sub, nSCV), count(n_sub, 0);
  std::vector<double> sum(n_sub, 0.0), largest(n_sub, 0.0);
  for (int32_t i = 0; i < nSCV; ++i) {
    const int32_t s = solid_subdomain(i);
    rep[s] = std::min(rep[s], i);
    ++count[s];
    // The balance of the steady system, without the pseudo-time term.
    sum[s] += rhs_unsteady_term[i];
    largest[s] = std::max(largest[s], std::fabs(rhs_unsteady_term[i]));
  }
  for (int32_t s = 0; s < nRefMatTS; ++s) {
    if (!Neumann_Subdom_S[s] || rep[s] == nSCV) continue;  // no cell: nothing to pin
    const double mean = sum[s] / count[s];
    if (std::fabs(mean) > 1e-6 * largest[s]) {
      slv_printf("Warning: non-compatibility in a Neumann subdomain %d\nin CHT problem setting \n", s);
      register_solver_warning(14);
    }
    for (int32_t i = 0; i < nSCV; ++i)
      if (solid_subdomain(i) == s) rhs[i] -= mean;
    pin_representative(rep[s], RefMatTS[s], T, rhs);
  }
  return 1;
}

int restore_heat_content(double* T) {
  if (Neumann_Subdom_S == nullptr || RefValue_Subdom_S == nullptr) return 1;
  std::vector<double> C(static_cast<size_t>(nRefMatTS), 0.0), H(static_cast<size_t>(nRefMatTS), 0.0);
  for (int32_t i = 0; i < nSCV; ++i) {
    const int32_t s = solid_subdomain(i);
    if (!Neumann_Subdom_S[s]) continue;
    C[s] += heat_capacity_of(i);
    H[s] += heat_capacity_of(i) * T[i];
  }
  for (int32_t i = 0; i < nSCV; ++i) {
    const int32_t s = solid_subdomain(i);
    if (Neumann_Subdom_S[s] && C[s] > 0.0) T[i] += (RefValue_Subdom_S[s] - H[s]) / C[s];
  }
  return 1;
}
