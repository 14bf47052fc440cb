// The explicit compressible step. See c_compress.h.
#include "solver/core/flow/c_compress.h"

#include <algorithm>
#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_diffc_inc.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_utils3.h"
#include "common/results/c_face_aver.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/slv_run_state.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/models/v_wall_velocity.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_bl.h"
#include "solver/core/flow/c_compress_flux.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_face_aver.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/flow/c_tsolid.h"

double* Conv_fw[3] = {nullptr, nullptr, nullptr};
int32_t SpatialFilterCount = 0;
int32_t FilteredPartialCells = 0;

namespace {

// A variable may fall by at most this share of its value in one step.
constexpr double kMaxDecrease = 0.1;
// spatial_filter: faces below this share of the brick side are ignored;
// a cell is refilled when its pressure falls below this share of the
// neighbour's.
constexpr double kFilterFaceShare = 0.0001;
constexpr double kFilterPressureShare = 0.1;

constexpr int kVars = COMP_MAX_VARS;

bool freezing() { return SolverCells.flowFreezing != 0; }
bool turbulent(const SUBDOMAIN* sd) { return sd->turb_model >= 0 && sd->n_turb >= 2; }
const double* species_of(const double* state, const SUBDOMAIN* sd) { return state + sd->first_species; }
double pressure(const double* state, const SUBDOMAIN* sd) {
  return calc_P_comp(state[0], state[4], species_of(state, sd), real_air_block(state, sd));
}
double dot3(const double a[3], const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The working data of one cell's update.
struct SCellUpdate {
  CV* cell;
  const SUBDOMAIN* sd;
  int n;          // variables of the cell's own subdomain
  double Vb;      // brick volume
  double r;       // cell volume over brick volume
  double t;       // local time step
  double P0;      // pressure of U
  double R[kVars];
  double face_avg[3][kVars];  // summed mean limited slopes of the interior faces per axis
  int face_count[3];
};

void add_flux(SCellUpdate& c, double A, const double* F, double sign) {
  for (int k = 0; k < c.n; ++k) c.R[k] += sign * A * F[k] / c.Vb;
}

void add_face_slopes(SCellUpdate& c, int axis, const double* avg) {
  for (int k = 0; k < c.n; ++k) c.face_avg[axis][k] += avg[k];
  ++c.face_count[axis];
}

// The strain invariant S2 of the velocity derivatives d[a][k] (component
// k along axis a).
double strain_invariant(const double d[3][3]) {
  const double ux = d[0][0], vy = d[1][1], wz = d[2][2];
  const double xy = d[1][0] + d[0][1], xz = d[2][0] + d[0][2], yz = d[2][1] + d[1][2];
  return 2.0 / 3.0 * ((ux - vy) * (ux - vy) + (vy - wz) * (vy - wz) + (wz - ux) * (wz - ux)) + xy * xy + xz * xz +
         yz * yz;
}

// S2 of a turbulent cell from the mean slopes of its interior faces: the
// slopes of the momentum turned into velocity derivatives.
void store_strain_of_slopes(const SCellUpdate& c, int32_t i) {
  if (Conv[0].flat == nullptr && Conv[0].pages == nullptr) return;
  const double* U = c.cell->U;
  const double rho = U[4];
  double d[3][3] = {};
  for (int a = 0; a < 3; ++a) {
    if (c.face_count[a] == 0) continue;
    const double s4 = c.face_avg[a][4] / c.face_count[a];
    for (int k = 0; k < 3; ++k) d[a][k] = (c.face_avg[a][k + 1] / c.face_count[a] - s4 * U[k + 1] / rho) / rho;
  }
  Conv[0][static_cast<uint32_t>(i)] = strain_invariant(d);
}

// Interior faces: the low-side faces last to first, then the high-side
// faces first to last, per axis.
void interior_fluxes(SCellUpdate& c) {
  const CV* cv = c.cell;
  double avg[kVars], F[kVars];
  for (int a = 0; a < 3; ++a) {
    for (int k = cv->side_start[2 * a + 1] - 1; k >= cv->side_start[2 * a]; --k) {
      const FACE_A* fa = cv->fa[k];
      Disint_comp_axis(fa->cv0, fa->cv1, a, avg, F);
      add_flux(c, kept_fa_area(fa), F, -1.0);
      add_face_slopes(c, a, avg);
    }
    for (int k = cv->side_start[2 * a + 1]; k < cv->side_start[2 * a + 2]; ++k) {
      const FACE_A* fa = cv->fa[k];
      Disint_comp_axis(fa->cv0, fa->cv1, a, avg, F);
      add_flux(c, kept_fa_area(fa), F, 1.0);
      add_face_slopes(c, a, avg);
    }
  }
}

bool is_opening_code(int code) {
  switch (code) {
    case 3: case 31: case 4: case 40: case 11: case 111: case 30: case 5:
      return true;
    default:
      return false;
  }
}

// The flux of a w-face against the cell's mirror image (plain and real walls).
void wall_pressure_flux(const SCellUpdate& c, const double n[3], double* F) {
  const double* U = c.cell->U;
  const double un = dot3(n, U + 1) / U[4];
  Disint_comp(c.cell, c.cell, n, nullptr, U, U, nullptr, nullptr, c.n, -un, un, COMP_FLUX_WALL, nullptr, F);
}

// The flux of an opening face of `code` with boundary row B.
void opening_flux(const SCellUpdate& c, const double n[3], int code, const double* B, double* F) {
  const double* U = c.cell->U;
  const double un = dot3(n, U + 1) / U[4];
  if (code == 5) {
    Disint_comp(nullptr, c.cell, n, nullptr, U, U, nullptr, nullptr, c.n, un, un, code, nullptr, F);
    return;
  }
  double uL = dot3(n, B + 1);
  // A boundary row without a positive density has no velocity to give.
  if (code != 3 && code != 31) uL = B[4] > 0.0 ? uL / B[4] : 0.0;
  Disint_comp(nullptr, c.cell, n, nullptr, B, U, nullptr, nullptr, c.n, uL, un, code, nullptr, F);
}

double wall_coefficient(int which, int32_t j) { return alpha_frw[which] != nullptr && j >= 0 ? alpha_frw[which][j] : 0.0; }
double wall_extra_flux(int32_t j) { return BL_source_frw != nullptr && j >= 0 ? BL_source_frw[j] : 0.0; }

// Friction and heat flux of a real wall, added to the pressure flux F;
// both are stored in the wall's FlowU_frw row.
void real_wall_terms(const SCellUpdate& c, const FACE_W* face, const double n[3], int code, const double* B,
                     double* F) {
  const double* U = c.cell->U;
  const int32_t j = Face_frw.fid_map != nullptr ? Face_frw.fid_map[face->fid] : -1;
  double w[3];
  get_wall_velocity(face, w);
  const double wn = dot3(n, w);
  for (int k = 0; k < 3; ++k) w[k] -= wn * n[k];
  const double a2 = wall_coefficient(1, j);
  double tau2 = 0.0;
  for (int k = 1; k <= 3; ++k) F[k] -= a2 * (U[k] - U[4] * w[k - 1]);
  // The flux takes the wall's velocity at the face; the stress stored for
  // the goals is the tangential slip against its motion carried to the
  // cell, as on the incompressible path. A translating wall keeps the
  // whole difference.
  double slip[3];
  for (int k = 0; k < 3; ++k) slip[k] = U[k + 1] - U[4] * w[k];
  double d[3] = {0.0, 0.0, 0.0};
  if (w[0] != 0.0 || w[1] != 0.0 || w[2] != 0.0) wall_turning_at_cell(face, c.cell, d);
  if (d[0] != 0.0 || d[1] != 0.0 || d[2] != 0.0) {
    for (int k = 0; k < 3; ++k) slip[k] -= U[4] * d[k];
    const double sn = dot3(n, slip);
    for (int k = 0; k < 3; ++k) slip[k] -= sn * n[k];
  }
  for (int k = 0; k < 3; ++k) tau2 += a2 * a2 * slip[k] * slip[k];
  const double T = calc_T_comp(U[0], U[4], species_of(U, c.sd), real_air_block(U, c.sd));
  const double a1 = wall_coefficient(0, j);
  const bool solid = cv_valid(face->l_cv == c.cell ? face->r_cv : face->l_cv);
  double q = 0.0;
  switch (code) {
    case -4:
      q = solid ? fs_face_solid_flux(face) / face->area : a1 * (B[1] - T);
      break;
    case -3:
      q = B[0];
      break;
    case -2:
      q = fs_face_solid_flux(face) / face->area + wall_extra_flux(j);
      break;
    default:
      q = a1 * (B[0] - T) + wall_extra_flux(j);
      break;
  }
  F[0] += q;
  store_flowu_row(FLOWU_FRW, j, q, std::sqrt(tau2));
}

void wface_fluxes(SCellUpdate& c) {
  const CV* cv = c.cell;
  double F[kVars], B[kVars];
  CompBoundaryCall = 1;
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* face = cv->fw[k];
    const int code = fw_WType != nullptr ? fw_WType[face->fid] : 0;
    const bool wall = code >= -4 && code <= 0;
    if (!wall && !is_opening_code(code)) continue;
    const double sign = face->r_cv == cv ? 1.0 : -1.0;  // the normal points into the cell
    const double n[3] = {sign * face->normal[0], sign * face->normal[1], sign * face->normal[2]};
    std::fill(B, B + kVars, 0.0);
    // A wall's row holds only its own few values, an opening's the state.
    if (fw_U != nullptr && fw_U[face->fid] != nullptr) {
      const int32_t held = std::min<int32_t>(c.n, get_bc_value_count(code, face));
      std::copy(fw_U[face->fid], fw_U[face->fid] + held, B);
    }
    if (wall) {
      wall_pressure_flux(c, n, F);
      if (code < 0) real_wall_terms(c, face, n, code, B, F);
    } else {
      opening_flux(c, n, code, B, F);
      const int32_t o = Face_fo.fid_map != nullptr ? Face_fo.fid_map[face->fid] : -1;
      store_flowu_row(FLOWU_FO, o, c.n > 5 ? F[5] : 0.0, F[4]);
    }
    add_flux(c, face->area, F, -1.0);
  }
  CompBoundaryCall = 0;
}

// The blending of the new turbulence values towards the sources' targets.
struct STurbBlend {
  double w[2] = {0.0, 0.0};
  double target[2] = {1.0, 1.0};
};

void turbulence_sources(SCellUpdate& c, STurbBlend* blend) {
  const double* U = c.cell->U;
  const int b = c.sd->first_turb;
  for (int which = 0; which < 2; ++which) {
    double s, l;
    turbulence_source(c.cell, which, &s, &l, &blend->w[which], &blend->target[which]);
    c.R[b + which] -= (s - l * U[b + which]) * c.r;
  }
}

void sources(SCellUpdate& c, STurbBlend* blend) {
  double centre[3], S[kVars] = {};
  c.cell->get_center(centre);
  if (volume_source_terms(c.cell, centre, c.t, S))
    for (int k = 0; k < c.n; ++k) c.R[k] -= c.r * S[k];
  if (c.sd->rotating != 0) {
    std::fill(S, S + kVars, 0.0);
    if (rotation_source_terms(c.cell, S))
      for (int k = 0; k < c.n; ++k) c.R[k] -= c.r * S[k];
  }
  if (turbulent(c.sd)) turbulence_sources(c, blend);
}

double kinetic(const double* s) { return (s[1] * s[1] + s[2] * s[2] + s[3] * s[3]) / s[4]; }

// Us = U - t R with the internal energy corrected so that the total energy
// is what the update gave.
void advance(const SCellUpdate& c, double* Us) {
  const double* U = c.cell->U;
  for (int k = 0; k < c.n; ++k) Us[k] = U[k] - c.t * c.R[k];
  const double dE = 0.5 * (kinetic(U) - kinetic(Us));
  Us[0] += dE;
  if (RealAirMode != 0 && c.n > 5) Us[5] += dE;
}

bool limited_variable(const SUBDOMAIN* sd, int k) {
  if (k == 0 || k == 4) return true;
  if (k == 5) return RealAirMode == 0;
  return turbulent(sd) && (k == sd->first_turb || k == sd->first_turb + 1);
}

// Shortens the step so that no limited variable falls by more than a
// tenth of its value.
void limit_time_step(SCellUpdate& c, const double* trial) {
  const double* U = c.cell->U;
  for (int k = 0; k < c.n; ++k) {
    if (!limited_variable(c.sd, k)) continue;
    const double d = k == 0 ? (c.P0 - pressure(trial, c.sd)) / c.t : c.R[k];
    if (d > 0.0) c.t = std::min(c.t, kMaxDecrease * (k == 0 ? c.P0 : U[k]) / d);
  }
}

void limit_turbulence(const SCellUpdate& c, const STurbBlend& blend, double* Us) {
  const int b = c.sd->first_turb;
  const double c_s = comp_sound_speed(Us, species_of(Us, c.sd), real_air_block(Us, c.sd));
  for (int v = 0; v < 2; ++v) Us[b + v] = (1.0 - blend.w[v]) * Us[b + v] + blend.w[v] * blend.target[v];
  const double rho = Us[4];
  const double k_min = 1e-8 * (Us[1] * Us[1] + Us[2] * Us[2] + Us[3] * Us[3]) / rho;
  Us[b] = std::max(Us[b], k_min);
  Us[b] = std::min(Us[b], rho * c_s * c_s + 1e10 * k_min);
  const double mu = c.cell->U[c.sd->slot_visc];
  const double eps_max = a_arr[a_slot::kTurbulentViscosity] * 100.0 * Us[b] * Us[b] / mu;
  Us[b + 1] = std::min(Us[b + 1], eps_max);
  Us[b + 1] = std::max(Us[b + 1], 1e-10 * eps_max);
}

// Components clipped to [0, rho] and scaled to sum to rho; a state whose
// components all vanish keeps them at 0.
void limit_species(const SUBDOMAIN* sd, double* Us) {
  const double rho = Us[4];
  double sum = 0.0;
  for (int j = 0; j < sd->NC; ++j) {
    double& y = Us[sd->first_species + j];
    y = std::clamp(y, 0.0, rho);
    sum += y;
  }
  if (!(sum > 0.0)) return;
  for (int j = 0; j < sd->NC; ++j) Us[sd->first_species + j] /= sum / rho;
}

void update_cell(CV* cell, int32_t i) {
  SCellUpdate c{};
  c.cell = cell;
  c.sd = cell->subdomain;
  c.n = std::min(c.sd->n_active, kVars);
  c.Vb = cell->brick->get_volume();
  c.r = cell->get_volume() / c.Vb;
  c.t = tau[i];
  c.P0 = pressure(cell->U, c.sd);
  interior_fluxes(c);
  if (turbulent(c.sd)) store_strain_of_slopes(c, i);
  wface_fluxes(c);
  STurbBlend blend;
  sources(c, &blend);
  double* Us = cell->Us;
  advance(c, Us);
  limit_time_step(c, Us);
  tau[i] = c.t;
  if (PorousRun != 0 || c.sd->rotating != 0) {
    double centre[3], R3[3] = {-c.Vb * c.R[1], -c.Vb * c.R[2], -c.Vb * c.R[3]};
    cell->get_center(centre);
    porous_momentum_implicit(cell, centre, c.Vb, c.t, R3);
    for (int k = 0; k < 3; ++k) c.R[k + 1] = -R3[k] / c.Vb;
  }
  advance(c, Us);
  if (turbulent(c.sd)) limit_turbulence(c, blend, Us);
  limit_species(c.sd, Us);
}

// A prescribed temperature of a volume condition replaces the energy of the new state.
void apply_prescribed_temperature(CV* cell) {
  double T;
  if (!get_volume_source_value(cell, &T)) return;
  const SUBDOMAIN* sd = cell->subdomain;
  double* Us = cell->Us;
  double y[kVars];
  for (int j = 0; j < sd->NC && j < kVars; ++j) y[j] = Us[sd->first_species + j] / Us[4];
  const double P = pressure(Us, sd);
  Us[0] = calc_Cp(cell, P, T, y) * Us[4] * T - P;
  if (sd->n_active > 5) Us[5] = Us[4] * T;
}

int fill_Tem_new() {
  if (!take_new_temperatures()) return 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cell = pFCV[i];
    const SUBDOMAIN* sd = cell->subdomain;
    const double* Us = cell->Us;
    // In the real-air mode the temperature is the cell's stored real-air value.
    Tem_new[i] = calc_T_comp(Us[0], Us[4], species_of(Us, sd), real_air_block(cell->U, sd));
  }
  return 1;
}

// The a-face neighbour of `cell` across face k.
CV* across(const CV* cell, const FACE_A* fa) { return fa->cv0 == cell ? fa->cv1 : fa->cv0; }

}  // namespace

int spatial_filter(CV* cell) {
  if (cell->partial < 0) return 0;
  const SUBDOMAIN* sd = cell->subdomain;
  double* Us = cell->Us;
  const double P = pressure(Us, sd);
  CV* worst = nullptr;
  double worst_ratio = 0.0;
  for (int side = 0; side < 6; ++side) {
    const double threshold = kFilterFaceShare * cell->brick->get_side_area(side / 2);
    for (int k = cell->side_start[side]; k < cell->side_start[side + 1]; ++k) {
      const FACE_A* fa = cell->fa[k];
      if (kept_fa_area(fa) < threshold) continue;
      CV* nb = across(cell, fa);
      const double ratio = P / pressure(nb->Us, nb->subdomain);
      if (worst == nullptr || ratio < worst_ratio) {
        worst = nb;
        worst_ratio = ratio;
      }
    }
  }
  if (worst == nullptr || !(worst_ratio < kFilterPressureShare)) return 0;
  if (SpatialFilterCount++ == 0) slv_printf("spatial_filter() is used\n");
  // The refill moves mass and energy out of the neighbour's new state, so
  // the two cells together keep what they had.
  double* Unb = worst->Us;
  const double q = cell->brick->get_volume() / worst->brick->get_volume();
  const double rho = Us[4], rho_nb = Unb[4];
  const double rho_new = std::max(kFilterPressureShare * rho_nb, rho);
  const double P_target = kFilterPressureShare * pressure(Unb, worst->subdomain);
  const int n = std::min(sd->n_active, kVars);
  for (int k = 1; k < n; ++k)
    if (!(k == 5 && RealAirMode != 0)) Us[k] *= rho_new / rho;
  Us[1] = Us[2] = Us[3] = 0.0;
  const double dE = std::max(0.0, calc_E_comp(P_target, rho_new, species_of(Us, sd), real_air_block(Us, sd)) - Us[0]);
  Us[0] += dE;
  if (RealAirMode != 0 && n > 5) Us[5] += dE;
  const double f = (rho_nb - (rho_new - rho) * q) / rho_nb;
  for (int k = 1; k < std::min(worst->subdomain->n_active, kVars); ++k) Unb[k] *= f;
  Unb[0] -= dE * q;
  return 0;
}

namespace {

// Turbulence bounds of the filter: the dissipation between the value that
// caps the turbulent viscosity and the one the wall distance asks for; in
// porous cells both move towards the porous medium's values.
void bound_turbulence(CV* cell, int32_t i) {
  const SUBDOMAIN* sd = cell->subdomain;
  double* Us = cell->Us;
  const int b = sd->first_turb;
  const double rho = Us[4];
  const double mu = cell->U[sd->slot_visc];
  const double C = a_arr[a_slot::kTurbulentViscosity] / (0.01 * mu);
  const double k = std::max(Us[b], 1e-40);
  double eps = std::min(Us[b + 1], k * k * C);
  const double d = wall_dist != nullptr ? wall_dist[i] : 0.0;
  // Without a wall distance the wall bound does not apply.
  if (d > 0.0) eps = std::max(eps, 0.4057 * rho * std::pow(k / rho, 1.5) / d);
  const double porous = PorousRun != 0 && Vol_porous != nullptr ? Vol_porous[i] : 0.0;
  if (porous > 0.0) {
    const double v = porous / cell->get_volume();
    const double A = 1.5e-10 * kinetic(Us);
    const double s = sd->MWS;
    const double B = A != 0.0 ? A : rho * s * s * 1e-40;
    Us[b] = (1.0 - v) * k + v * A;
    eps = (1.0 - v) * eps + v * B * B * C;
  } else {
    Us[b] = k;
  }
  Us[b + 1] = eps;
}

// The momentum of a state relative to the rotating frame at the cell's centre.
void relative_momentum(const CV* cell, const double* state, double frame[3], double m[3]) {
  frame[0] = frame[1] = frame[2] = 0.0;
  if (cell->subdomain->rotating != 0) {
    double centre[3];
    cell->get_center(centre);
    calc_Urot(centre, cell, 1.0, frame);
  }
  for (int k = 0; k < 3; ++k) m[k] = state[k + 1] - state[4] * frame[k];
}

// Scales the new relative momentum of a partial cell when its kinetic
// energy passes the new energy less 0.8 of the old internal energy; true
// when it did.
bool filter_kinetic_energy(CV* cell) {
  const double* U = cell->U;
  double* Us = cell->Us;
  const int e = cell->subdomain->first_turb - 1;
  double frame[3], m1[3], m0[3];
  relative_momentum(cell, Us, frame, m1);
  relative_momentum(cell, U, frame, m0);
  const double rho1 = Us[4], rho0 = U[4];
  const double e1 = Us[e] / rho1;
  const double k1 = 0.5 * (m1[0] * m1[0] + m1[1] * m1[1] + m1[2] * m1[2]) / (rho1 * rho1);
  const double e0 = 0.8 * (U[e] / rho0 - 0.5 * (m0[0] * m0[0] + m0[1] * m0[1] + m0[2] * m0[2]) / (rho0 * rho0));
  if (!(e1 - k1 < e0) || k1 == 0.0) return false;
  const double f = std::max((e1 - e0) / k1, 0.0);
  if (!(f < 1.0)) return false;
  const double scale = std::sqrt(f);
  for (int k = 0; k < 3; ++k) Us[k + 1] = rho1 * frame[k] + scale * m1[k];
  return true;
}

}  // namespace

int filter_partial_cell_momentum() {
  FilteredPartialCells = 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cell = pFCV[i];
    if (turbulent(cell->subdomain)) bound_turbulence(cell, i);
    if (cell->partial >= 0 && filter_kinetic_energy(cell)) ++FilteredPartialCells;
  }
  return 1;
}

int compressible_step() {
  sw_check_pause_stop();
  if (!freezing())
    for (int32_t i = 0; i < nFCV; ++i) update_cell(pFCV[i], i);
  int ok = 1;
  for (int32_t i = 0; i < nFCV && ok; ++i) {
    CV* cell = pFCV[i];
    if (!freezing()) {
      spatial_filter(cell);
      if (check_state_vector(cell, cell->Us) < 0) ok = 0;
    }
    if (ok) apply_prescribed_temperature(cell);
  }
  sw_check_pause_stop();
  if (ok && !fill_Tem_new()) ok = 0;
  return ok;
}

// ======================================================================
// Velocity derivatives of the viscous terms
// ======================================================================

namespace {

bool any_strain_rate_medium() {
  for (int32_t g = 0; g < nSubdom; ++g)
    if (Subdom[g].NONNEWTON != 0) return true;
  return false;
}

// The depository arrays with each cell's velocity: its own, or in runs with
// a strain-rate dependent medium its face-averaged momentum over its density.
int fill_face_velocities() {
  if (!AllocDepositoryArrays(nFCV)) return 0;
  // Each cell writes only its own entries.
  parallel_items(nFCV, [](int64_t i) {
    for (int k = 0; k < 3; ++k) depository_arrays[k][pFCV[i]->id] = pFCV[i]->U[k + 1];
  });
  // Where the averaging is not available the cells keep their own momentum.
  if (any_strain_rate_medium()) calc_U_face_aver(1, depository_arrays);
  parallel_items(nFCV, [](int64_t i) {
    for (int k = 0; k < 3; ++k) depository_arrays[k][pFCV[i]->id] /= pFCV[i]->U[4];
  });
  return 1;
}

int ensure_conv_arrays() {
  const auto n = static_cast<uint32_t>(nFCV);
  for (CPagedArray& a : Conv)
    if (a.flat == nullptr && a.pages == nullptr && !a.Alloc(n, mem__b_alloc_free__Conv)) return 0;
  const auto walls = static_cast<uint32_t>(Face_fw.count);
  for (double*& a : Conv_fw)
    if (a == nullptr && walls > 0 && !m_alloc_array_8(walls, &a, mem__b_alloc_free__Conv_fw)) return 0;
  return 1;
}

bool rotates(const CV* cv) { return cv->subdomain->rotating != 0; }

// face_grad_comp's g1 (its g2 is the same away from rotating subdomains)
// for a face of `cell` across axis a, with the cell's gradient vector XC
// and brick size hC read once for all its faces: the same differences over
// the same half sum of the two bricks' sizes.
void plain_face_differences(const CV* cell, const FACE_A* fa, int a, const double* XC, double hC,
                            double g1[COMP_GRAD_VARS]) {
  const bool low = fa->cv0 == cell;
  const CV* nb = low ? fa->cv1 : fa->cv0;
  double Xn[COMP_GRAD_VARS];
  comp_grad_vector(nb, false, Xn);
  const double* XL = low ? XC : Xn;
  const double* XR = low ? Xn : XC;
  const double hn = kept_cv_size(nb, a);
  const double delta = 0.5 * (low ? hC + hn : hn + hC);
  for (int j = 0; j < COMP_GRAD_VARS; ++j) g1[j] = (XR[j] - XL[j]) / delta;
}

// Derivatives of one cell: per axis the area-weighted mean of its faces'
// kernel values, g[a][j] for the gradient vector's entry j along axis a;
// rel the same relative to the rotating frame, made only when kRelative
// (only a strain-rate dependent medium reads it).
template <bool kRelative>
void cell_derivatives(const CV* cell, bool slopes, double g[3][COMP_GRAD_VARS], double rel[3][COMP_GRAD_VARS]) {
  const SKeptAreaReader areas;
  double XC[COMP_GRAD_VARS];
  if (!slopes) comp_grad_vector(cell, false, XC);
  for (int a = 0; a < 3; ++a) {
    double area = 0.0;
    const double hC = kept_cv_size(cell, a);
    for (int k = cell->side_start[2 * a]; k < cell->side_start[2 * a + 2]; ++k) {
      const FACE_A* fa = cell->fa[k];
      double g1[COMP_GRAD_VARS], g2[COMP_GRAD_VARS], g3[COMP_GRAD_VARS];
      const double* g2_read = g2;
      if (slopes) {
        face_slopes_comp(fa, COMP_GRAD_VARS, a, g1, g2);
      } else if (!rotates(fa->cv0) && !rotates(fa->cv1)) {
        plain_face_differences(cell, fa, a, XC, hC, g1);
        g2_read = g1;
      } else {
        face_grad_comp(fa, COMP_GRAD_VARS, 0, g1, g2, g3);
      }
      const double A = areas.area(fa);
      for (int j = 0; j < COMP_GRAD_VARS; ++j) g[a][j] += A * g1[j];
      if constexpr (kRelative)
        for (int j = 0; j < COMP_GRAD_VARS; ++j) rel[a][j] += A * g2_read[j];
      area += A;
    }
    if (area <= 0.0) continue;
    for (int j = 0; j < COMP_GRAD_VARS; ++j) g[a][j] /= area;
    if constexpr (kRelative)
      for (int j = 0; j < COMP_GRAD_VARS; ++j) rel[a][j] /= area;
  }
}

// Whether a later fluid cell of the cell loop also has the wall face (one
// between two fluid cells is in both cells' lists) and so writes its
// stress last.
bool later_cell_has_face(const CV* cell, const FACE_W* face) {
  const CV* other = face->r_cv == cell ? face->l_cv : face->r_cv;
  if (!cv_valid(other) || other->is_solid() || other->id <= cell->id) return false;
  for (int k = 0; k < other->n_fw; ++k)
    if (other->fw[k] == face) return true;
  return false;
}

// The wall stress (mu + mu_t) (d u_a / d x . n) of each wall face of the
// cell; cells run at once (kConcurrent) leave a face that a later cell
// also has to that cell, which writes it last in the cell loop.
template <bool kConcurrent>
void store_wall_stress(const CV* cell, const double d[3][3]) {
  double coeffs[U_DIM_MAX + COMP_MAX_VARS] = {};
  DiffInc_pick(cell, coeffs);
  const double mu = coeffs[1];
  for (int k = 0; k < cell->n_fw; ++k) {
    const FACE_W* face = cell->fw[k];
    const int32_t j = Face_fw.fid_map != nullptr ? Face_fw.fid_map[face->fid] : -1;
    if (j < 0 || Conv_fw[0] == nullptr || (kConcurrent && later_cell_has_face(cell, face))) continue;
    const double sign = face->r_cv == cell ? 1.0 : -1.0;
    for (int a = 0; a < 3; ++a) {
      double dn = 0.0;
      for (int x = 0; x < 3; ++x) dn += d[x][a] * sign * face->normal[x];
      Conv_fw[a][j] = mu * dn;
    }
  }
}

// The derivatives of one cell, made ahead of their use.
struct SCellDerivatives {
  double g[3][COMP_GRAD_VARS];
  double rel[3][COMP_GRAD_VARS];
};

// What cell i takes from its derivatives: its strain invariant, the
// viscosity of a strain-rate dependent medium and its wall faces' stress.
template <bool kConcurrent>
[[gnu::always_inline]] inline void take_cell_derivatives(int32_t i, const SCellDerivatives& own) {
  CV* cell = pFCV[i];
  const auto& g = own.g;
  const auto& rel = own.rel;
  double d[3][3];  // d[a][k]: velocity component k along axis a
  for (int a = 0; a < 3; ++a)
    for (int k = 0; k < 3; ++k) d[a][k] = g[a][k + 1];
  Conv[0][static_cast<uint32_t>(i)] = strain_invariant(d);
  const SUBDOMAIN* sd = cell->subdomain;
  if (sd->NONNEWTON != 0) {
    double G[9];
    for (int k = 0; k < 3; ++k)
      for (int a = 0; a < 3; ++a) G[3 * k + a] = rel[a][k + 1];
    double mu;
    // The new state carries it too: the step's end makes it the cell's.
    if (strain_rate_viscosity(cell, G, &mu)) {
      cell->U[sd->slot_visc] = mu;
      if (cell->Us != nullptr) cell->Us[sd->slot_visc] = mu;
    }
  }
  if (!freezing()) store_wall_stress<kConcurrent>(cell, d);
}

// Every cell at once on the solver's threads: without a strain-rate
// dependent medium a cell writes only its own invariant and the stress of
// the wall faces it writes last.
bool cells_take_derivatives_at_once() {
  return nFCV >= kThreadedItemsMin && solver_threads() > 1 && !any_strain_rate_medium();
}

int velocity_derivatives(bool slopes) {
  if (!fill_face_velocities() || !ensure_conv_arrays()) return 0;
  if (cells_take_derivatives_at_once()) {
    parallel_items(nFCV, [slopes](int64_t i) {
      SCellDerivatives own{};
      cell_derivatives<false>(pFCV[i], slopes, own.g, own.rel);
      take_cell_derivatives<true>(static_cast<int32_t>(i), own);
    });
  } else if (!any_strain_rate_medium()) {
    // One cell at a time in cell order, without the frame's derivatives
    // (no cell reads them).
    for (int32_t i = 0; i < nFCV; ++i) {
      SCellDerivatives own{};
      cell_derivatives<false>(pFCV[i], slopes, own.g, own.rel);
      take_cell_derivatives<false>(i, own);
    }
  } else {
    // The derivatives read the cells' pressure, density and face
    // velocities, which the loop below leaves as they are (it writes only
    // viscosities and the wall stresses): they are made ahead on the
    // solver's threads.
    auto derivatives = ordered_items<SCellDerivatives>(nFCV, [slopes](int64_t k, SCellDerivatives* out) {
      *out = SCellDerivatives{};
      cell_derivatives<true>(pFCV[k], slopes, out->g, out->rel);
    });
    for (int32_t i = 0; i < nFCV; ++i) take_cell_derivatives<false>(i, derivatives[i]);
  }
  FreeDepositoryArrays();
  return add_ke_diffusion();
}

}  // namespace

int calc_velocity_gradients() { return velocity_derivatives(false); }
int calc_velocity_slopes() { return velocity_derivatives(true); }

void compress_reset() {
  free_Conv();
  free_Conv_fw();
  free_frw_BL();
  alpha_frw[0] = alpha_frw[1] = nullptr;
  BL_source_frw = nullptr;
  SpatialFilterCount = 0;
  FilteredPartialCells = 0;
  CompBoundaryCall = 0;
}
