// Acoustic Godunov flux of the compressible stage. See c_compress_flux.h.
#include "solver/core/flow/c_compress_flux.h"

#include <algorithm>
#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_diffc_inc.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/flow/c_face_limiter.h"

int32_t CompBoundaryCall = 0;

namespace {

// Densities of the resolved state never fall below this share of the
// reference density where the resolution table marks it.
constexpr double kDensityFloor = 1e-10;

struct SResolved {
  double u;    // u*
  double p;    // p*
  double rho;  // rho*
};

int first_species_of(const CV* cv) { return cv != nullptr ? cv->subdomain->first_species : 0; }

int hyper_count(const CV* cv) {
  if (HypersonicMode == 0 || cv == nullptr) return 0;
  return std::max(cv->subdomain->n_hyper, 0);
}

bool boundary_state_holds_pressure(int type) {
  return type == COMP_FLUX_MASS_INLET || type == COMP_FLUX_PRESSURE || type == COMP_FLUX_VELOCITY ||
         type == COMP_FLUX_MASS_OUTLET || type == COMP_FLUX_STATIC_PRESSURE;
}

bool is_interior_type(int type) { return type == COMP_FLUX_INTERIOR || type == COMP_FLUX_INTERIOR_B; }
bool is_mass_type(int type) { return type == COMP_FLUX_MASS_INLET || type == COMP_FLUX_MASS_OUTLET; }

double pressure_of(const double* U, int fs, const double* real_air) { return calc_P_comp(U[0], U[4], U + fs, real_air); }

double reference_speed(int type, double uL, double uR, double rho_r) {
  switch (type) {
    case COMP_FLUX_MASS_INLET:
    case COMP_FLUX_MASS_OUTLET:
      return (uR + uL / rho_r) / 2.0;
    case COMP_FLUX_PRESSURE:
    case COMP_FLUX_STATIC_PRESSURE:
      return uR;
    case COMP_FLUX_INTERIOR:
    case COMP_FLUX_INTERIOR_B:
    case COMP_FLUX_VELOCITY:
      return (uL + uR) / 2.0;
    default:
      return 0.0;
  }
}

// The subsonic rows of the resolution table. rho_r, c: reference density
// and sound speed; Z0 = rho_r c.
SResolved resolve_subsonic(int type, const double* UL, const double* UR, double uL, double uR, double rho_r,
                           double c, int fs, const double* airL, const double* airR) {
  const double Z0 = rho_r * c;
  const double pR = pressure_of(UR, fs, airR);
  const double rhoR = UR[4];
  const double k = rho_r / c;
  SResolved s{};
  bool floor = true;
  switch (type) {
    case COMP_FLUX_MASS_INLET: {
      const double G = uL, pb = UL[0], rhob = UL[4];
      if (G > 0.0) {
        const double a = pR - uR * Z0;
        s.u = (-a + std::sqrt(std::fabs(4.0 * G * (pb / rhob) * Z0 + a * a))) / (2.0 * Z0);
        s.p = a + Z0 * s.u;
        s.rho = s.u > 0.0 ? G / s.u : rhob;
        floor = false;
      } else {
        s.u = G / rhoR;
        s.p = pR + Z0 * (s.u - uR);
        s.rho = rhoR;
      }
      s.p = std::max(s.p, 0.0);
      break;
    }
    case COMP_FLUX_MASS_OUTLET: {
      const double G = uL, rhob = UL[4];
      s.u = G / rhob;
      s.p = std::max(pR + Z0 * (s.u - uR), 0.0);
      s.rho = G > 0.0 ? rhob : rhoR + k * (s.u - uR);
      break;
    }
    case COMP_FLUX_PRESSURE: {
      const double pb = UL[0];
      const double u1 = uR + (pb - pR) / Z0;
      if (u1 > 0.0) {
        s.u = (uL + uR - (pR - pb) / Z0) / 2.0;
        s.p = std::max((pR + pb - (uR - uL) * Z0) / 2.0, 0.0);
      } else {
        s.u = u1;
        s.p = pb;
      }
      s.rho = s.u > 0.0 ? UL[4] : rhoR + k * (s.u - uR);
      break;
    }
    case COMP_FLUX_STATIC_PRESSURE:
      s.u = uR + (UL[0] - pR) / Z0;
      s.p = UL[0];
      s.rho = s.u > 0.0 ? UL[4] : rhoR + k * (s.u - uR);
      break;
    case COMP_FLUX_VELOCITY:
      s.u = uL;
      s.p = std::max(pR + Z0 * (uL - uR), 0.0);
      s.rho = uL > 0.0 ? (UL[4] / UL[0]) * s.p : rhoR + k * (uL - uR);
      break;
    default: {  // walls, fans and interior faces
      const double pL = pressure_of(UL, fs, airL);
      s.u = (uL + uR - (pR - pL) / Z0) / 2.0;
      s.p = std::max((pL + pR - (uR - uL) * Z0) / 2.0, 0.0);
      s.rho = s.u > 0.0 ? UL[4] - k * (s.u - uL) : rhoR + k * (s.u - uR);
      break;
    }
  }
  if (floor) s.rho = std::max(s.rho, kDensityFloor * rho_r);
  return s;
}

// Momentum, transported values, mass and energy of the flux from the
// resolved state (the flux step of the resolution).
void form_flux(const double n[3], const double* UL, const double* UR, double uL, double uR, int type, int N,
               int fs, const double* upwind_air, const SResolved& s, double* F) {
  const double* X = s.u > 0.0 ? UL : UR;
  const double uX = s.u > 0.0 ? uL : uR;
  if (is_mass_type(type) && s.u > 0.0) {
    for (int j = 1; j <= 3; ++j) F[j] = UL[j];
  } else {
    for (int j = 1; j <= 3; ++j) F[j] = s.rho * (X[j] / X[4] + (s.u - uX) * n[j - 1]);
  }
  for (int k = 5; k < N; ++k) F[k] = X[k] / X[4] * s.rho;
  F[4] = s.rho;
  const double K = (F[1] * F[1] + F[2] * F[2] + F[3] * F[3]) / 2.0;
  // The energy of the upwind state's gas: in the real-air mode its stored values.
  F[0] = (calc_E_comp(s.p, s.rho, F + fs, upwind_air) + K / s.rho + s.p) * s.u;
  const bool hyper = HypersonicMode != 0 && N > 5;
  if (hyper) F[5] = (K / s.rho + F[5] + s.p) * s.u;
  for (int k = 1; k < N; ++k)
    if (!(hyper && k == 5)) F[k] *= s.u;
  for (int j = 1; j <= 3; ++j) F[j] += s.p * n[j - 1];
}

// F_k -= D_k q_k with the diffusion coefficients of the mean face state in
// the first present cell's subdomain.
void subtract_diffusion(const CV* cvL, const CV* cvR, const double* q, const double* UL, const double* UR, int N,
                        int m, double* F) {
  const CV* cv = cvL != nullptr ? cvL : cvR;
  if (q == nullptr || cv == nullptr || cv->U == nullptr) return;
  const SUBDOMAIN* sd = cv->subdomain;
  double face[U_DIM_MAX + COMP_MAX_VARS] = {};
  double D[U_DIM_MAX + COMP_MAX_VARS] = {};
  const int total = std::min<int>(std::max(sd->n_total, N), U_DIM_MAX + COMP_MAX_VARS);
  std::copy(cv->U, cv->U + total, face);
  for (int k = 0; k < N; ++k) face[k] = (UL[k] + UR[k]) / 2.0;
  if (cvL != nullptr && cvR != nullptr && cvR->U != nullptr)
    for (int j = 0; j < m; ++j) {
      const int slot = sd->first_hyper + j;
      if (slot >= 0 && slot < total) face[slot] = (cvL->U[slot] + cvR->U[slot]) / 2.0;
    }
  diffc_direct(cv, face, D);
  for (int k = 0; k < N; ++k)
    if (k != 4) F[k] -= D[k] * q[k];
}

// A side's real-air values: its cell's where there is a cell (the face
// vectors of a reconstruction hold none), else those of the side's state.
const double* side_real_air(const CV* cell, const double* U, const SUBDOMAIN* sd) {
  return real_air_block(cell != nullptr && cell->U != nullptr ? cell->U : U, sd);
}

// The real-air values of the reference state: the mean of the two sides'
// on interior faces, else the right side's; null when the region keeps none.
const double* reference_real_air(const double* left, const double* right, int type, double out[kRealAirValues]) {
  if (left == nullptr || right == nullptr) return nullptr;
  for (int j = 0; j < kRealAirValues; ++j) out[j] = is_interior_type(type) ? (left[j] + right[j]) / 2.0 : right[j];
  return out;
}

}  // namespace

double comp_sound_speed(const double* state, const double* species, const double* real_air) {
  // The sound-speed function takes rho e in the energy form, else the pressure.
  const double a = EnergyForm != 0 ? state[0] : calc_P_comp(state[0], state[4], species, real_air);
  return calc_Csound_comp(a, state[4], species, real_air);
}

double* Disint_comp(const CV* cvL, const CV* cvR, const double n[3], const double* q, const double* UL,
                    const double* UR, const double* S1, const double* S2, int N, double uL, double uR, int type,
                    double* avg, double* F) {
  const CV* cv = cvL != nullptr ? cvL : cvR;
  if (cv == nullptr) slv_printf("WARNING: COMPRESSIBLE: cv==NULL (Disint_comp())\n");
  const int m = hyper_count(cv);
  const int fs = first_species_of(cv);
  N = std::min(N, COMP_MAX_VARS);
  double ref[COMP_MAX_VARS] = {};
  for (int k = 0; k < N; ++k) ref[k] = is_interior_type(type) ? (UL[k] + UR[k]) / 2.0 : UR[k];
  const double rho_r = ref[4];
  const SUBDOMAIN* sd = cv != nullptr ? cv->subdomain : nullptr;
  const double* airL = side_real_air(cvL, UL, sd);
  const double* airR = side_real_air(cvR, UR, sd);
  double ref_air[kRealAirValues];
  const double c = comp_sound_speed(ref, ref + fs, reference_real_air(airL, airR, type, ref_air));
  const double w = reference_speed(type, uL, uR, rho_r);
  const int hyper_first = cv != nullptr ? cv->subdomain->first_hyper : N;
  SResolved s{};
  if (w > c || w < -c) {
    const bool from_left = w > c;
    const double* X = from_left ? UL : UR;
    for (int k = 0; k < N; ++k) F[k] = X[k];
    const double* air = from_left ? airL : airR;
    for (int j = 0; j < m; ++j) F[N + j] = air != nullptr && j < kRealAirValues ? air[j] : X[hyper_first + j];
    if (from_left) {
      s.u = is_mass_type(type) ? uL / UL[4] : uL;
      s.p = boundary_state_holds_pressure(type) ? UL[0] : pressure_of(UL, fs, airL);
      s.rho = UL[4];
    } else {
      s.u = uR;
      s.p = pressure_of(UR, fs, airR);
      s.rho = UR[4];
    }
  } else {
    s = resolve_subsonic(type, UL, UR, uL, uR, rho_r, c, fs, airL, airR);
    // The hypersonic entries have no subsonic resolution; leaving them
    // unwritten would pass on whatever the caller's buffer held.
    for (int j = 0; j < m; ++j) F[N + j] = 0.0;
  }
  form_flux(n, UL, UR, uL, uR, type, N, fs, s.u > 0.0 ? airL : airR, s, F);
  if (avg != nullptr && S1 != nullptr && S2 != nullptr)
    for (int k = 0; k < N; ++k) avg[k] = (S1[k] + S2[k]) / 2.0;
  if (CompBoundaryCall == 0) subtract_diffusion(cvL, cvR, q, UL, UR, N, m, F);
  return F;
}

void upwind_flux_at_opening(const double* Uin, const double* Uout, double u_in, double u_out, double* mass,
                            double* heat) {
  if (u_in + u_out > 0.0) {
    *mass = u_in * Uin[4];
    *heat = u_in * Uin[5];
  } else {
    *mass = u_out * Uout[4];
    *heat = u_out * Uout[5];
  }
}

// ======================================================================
// Reconstruction of the two face states of an interior face
// ======================================================================

namespace {

// The minmod of a list of slopes, fed one at a time: 0 when any slope's
// sign differs from the first one's, else the slope of least magnitude.
struct SMinmod {
  int count = 0;
  bool conflict = false;
  double value = 0.0;
  void add(double s) {
    if (count++ == 0) {
      value = s;
      return;
    }
    if (s * value <= 0.0) conflict = true;
    if (std::fabs(s) < std::fabs(value)) value = s;
  }
  double result() const { return conflict || count == 0 ? 0.0 : value; }
};

// Primitive vector of a cell state: pressure in slot 0 and the normal
// velocity along `axis` appended at slot N.
void primitive(const double* U, int N, int axis, int fs, const SUBDOMAIN* sd, double* W) {
  std::copy(U, U + N, W);
  W[0] = pressure_of(U, fs, real_air_block(U, sd));
  W[N] = U[axis + 1] / U[4];
}

// The mirror image of a primitive vector in a plane normal to `axis`.
void mirror(const double* W, int N, int axis, double* out) {
  std::copy(W, W + N + 1, out);
  out[axis + 1] = -out[axis + 1];
  out[N] = -out[N];
}

double brick_centre(const CV* cv, int axis) {
  double c[3];
  cv->brick->get_center(c);
  return c[axis];
}

// hi - lo along `axis`, taken across the domain on periodic axes when the
// two cells lie on either side of the periodic bound.
double axis_gap(double lo, double hi, int axis) {
  double d = hi - lo;
  if (Periodic[axis] != 0 && d <= 0.0) d += a_arr[a_slot::kDomain + 2 * axis + 1] - a_arr[a_slot::kDomain + 2 * axis];
  return d;
}

// One side of the face: the cell's primitive vector, centre, size, and the
// limited slopes of its upstream cells (those across its far side).
struct SSide {
  double W[COMP_MAX_VARS + 1];
  double x = 0.0, h = 0.0;
  int n_up = 0;
  SMinmod slope[COMP_MAX_VARS + 1];
};

void fill_side(const CV* cv, int N, int axis, int fs, SSide* s) {
  primitive(cv->U, N, axis, fs, cv->subdomain, s->W);
  s->x = brick_centre(cv, axis);
  s->h = cv->brick->get_size(axis);
}

// Adds the upstream slopes of side `s` (far side `far`; `low` when the far
// side is the low one) to its minmod lists.
void add_upstream_slopes(const CV* cv, int far, bool low, int N, int axis, int fs, SSide* s) {
  double last = s->x;
  double Wu[FACE_MAX_UPSTREAM][COMP_MAX_VARS + 1];
  for (int k = cv->side_start[far]; k < cv->side_start[far + 1] && s->n_up < FACE_MAX_UPSTREAM; ++k) {
    const FACE_A* fa = cv->fa[k];
    const CV* u = fa->cv0 == cv ? fa->cv1 : fa->cv0;
    if (u == nullptr || u->U == nullptr) continue;
    primitive(u->U, N, axis, fs, u->subdomain, Wu[s->n_up++]);
    last = brick_centre(u, axis);
  }
  if (s->n_up == 0) return;
  const double d = low ? axis_gap(last, s->x, axis) : axis_gap(s->x, last, axis);
  for (int i = 0; i < s->n_up; ++i)
    for (int j = 0; j <= N; ++j) s->slope[j].add(low ? (s->W[j] - Wu[i][j]) / d : (Wu[i][j] - s->W[j]) / d);
}

bool reconstructed_slot(const SUBDOMAIN* sd, int j) {
  if (sd->n_turb <= 0 || sd->mode_field < 0) return true;
  return j != sd->first_turb && j != sd->first_turb + 1;
}

}  // namespace

int Disint_comp_axis(const CV* cvL, const CV* cvR, int axis, double* avg, double* F) {
  const CV* cv = cvL != nullptr ? cvL : cvR;
  const SUBDOMAIN* sd = cv->subdomain;
  const int N = std::min(sd->n_active, COMP_MAX_VARS);
  const int fs = sd->first_species;
  SSide L, R;
  if (cvL != nullptr) {
    fill_side(cvL, N, axis, fs, &L);
    add_upstream_slopes(cvL, 2 * axis, true, N, axis, fs, &L);
  }
  if (cvR != nullptr) {
    fill_side(cvR, N, axis, fs, &R);
    add_upstream_slopes(cvR, 2 * axis + 1, false, N, axis, fs, &R);
  }
  if (cvL == nullptr) {
    mirror(R.W, N, axis, L.W);
    L.h = R.h;
    L.x = R.x - R.h;
  }
  if (cvR == nullptr) {
    mirror(L.W, N, axis, R.W);
    R.h = L.h;
    R.x = L.x + L.h;
  }
  const double dLR = axis_gap(L.x, R.x, axis);
  double sL[COMP_MAX_VARS + 1], sR[COMP_MAX_VARS + 1];
  for (int j = 0; j <= N; ++j) {
    const double central = (R.W[j] - L.W[j]) / dLR;
    L.slope[j].add(central);
    R.slope[j].add(central);
    const double own_L = L.slope[j].result(), own_R = R.slope[j].result();
    if (L.n_up > 0 && R.n_up > 0) {
      sL[j] = own_L;
      sR[j] = own_R;
    } else if (L.n_up > 0) {
      sL[j] = sR[j] = own_L;
    } else if (R.n_up > 0) {
      sL[j] = sR[j] = cvL != nullptr ? own_R : 0.0;
    } else {
      sL[j] = sR[j] = 0.0;
    }
  }
  double fL[COMP_MAX_VARS + 1], fR[COMP_MAX_VARS + 1];
  for (int j = 0; j <= N; ++j) {
    const bool rec = j == N || reconstructed_slot(sd, j);
    fL[j] = rec ? L.W[j] + L.h / 2.0 * sL[j] : L.W[j];
    fR[j] = rec ? R.W[j] - R.h / 2.0 * sR[j] : R.W[j];
  }
  double UL[COMP_MAX_VARS + 1], UR[COMP_MAX_VARS + 1];
  std::copy(L.W, L.W + N, UL);
  std::copy(R.W, R.W + N, UR);
  // The primitive vectors hold no real-air values; a side takes its cell's.
  const double* airL = real_air_block((cvL != nullptr ? cvL : cv)->U, sd);
  const double* airR = real_air_block((cvR != nullptr ? cvR : cv)->U, sd);
  UL[0] = calc_E_comp(L.W[0], L.W[4], L.W + fs, airL);
  UR[0] = calc_E_comp(R.W[0], R.W[4], R.W + fs, airR);
  fL[0] = calc_E_comp(fL[0], fL[4], fL + fs, airL);
  fR[0] = calc_E_comp(fR[0], fR[4], fR + fs, airR);
  const double hm = (L.h + R.h) / 2.0;
  double q[COMP_MAX_VARS];
  q[0] = ((R.W[0] + UR[0]) / UR[4] - (L.W[0] + UL[0]) / UL[4]) / hm;
  for (int k = 1; k < N; ++k) q[k] = k == 4 ? 0.0 : (UR[k] / UR[4] - UL[k] / UL[4]) / hm;
  const double e[3] = {axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0};
  Disint_comp(cvL, cvR, e, q, fL, fR, sL, sR, N, fL[N], fR[N], COMP_FLUX_INTERIOR, avg, F);
  return 1;
}

// ======================================================================
// Gradient kernels of the viscous terms
// ======================================================================

namespace {

// The gradient vector of a cell: rho e, the face-averaged velocity (the
// cell's own velocity while the averages are absent), rho; relative to the
// rotating frame when asked and the cell's subdomain rotates.
void grad_vector(const CV* cv, bool relative, double X[COMP_GRAD_VARS]) {
  const double* U = cv->U;
  X[0] = U[0];
  X[4] = U[4];
  for (int k = 0; k < 3; ++k)
    X[k + 1] = depository_arrays[k] != nullptr ? depository_arrays[k][cv->id] : U[k + 1] / U[4];
  if (!relative || cv->subdomain->rotating == 0) return;
  double centre[3], w[3];
  cv->get_center(centre);
  calc_Urot(centre, cv, 1.0, w);
  for (int k = 0; k < 3; ++k) X[k + 1] -= w[k];
}

// The slope list of one side of a face: the differences towards each cell
// across the side's far side over that face's brick distance, then the
// central slope; reduced by minmod or, for a strain-rate dependent medium,
// by the arithmetic mean. n_up counts the upstream cells.
struct SGradSide {
  int n_up = 0;
  double value[COMP_GRAD_VARS] = {};
};

SGradSide grad_side(const CV* C, int far, bool low, bool relative, bool mean, const double* XC,
                    const double* central, int nvar) {
  SGradSide side;
  SMinmod mm[COMP_GRAD_VARS];
  double sum[COMP_GRAD_VARS] = {};
  for (int k = C->side_start[far]; k < C->side_start[far + 1]; ++k) {
    const FACE_A* fa = C->fa[k];
    const CV* u = fa->cv0 == C ? fa->cv1 : fa->cv0;
    if (u == nullptr || u->U == nullptr) continue;
    double Xu[COMP_GRAD_VARS];
    grad_vector(u, relative, Xu);
    const double d = kept_brick_distance(fa);
    for (int j = 0; j < nvar; ++j) {
      const double slope = low ? (XC[j] - Xu[j]) / d : (Xu[j] - XC[j]) / d;
      mm[j].add(slope);
      sum[j] += slope;
    }
    ++side.n_up;
  }
  for (int j = 0; j < nvar; ++j) {
    mm[j].add(central[j]);
    side.value[j] = mean ? (sum[j] + central[j]) / (side.n_up + 1) : mm[j].result();
  }
  return side;
}

// The mean of the two sides' slopes; a side without upstream cells takes
// the other's, and with neither both are 0.
void pair_slopes(const SGradSide& L, const SGradSide& R, int nvar, double* out) {
  for (int j = 0; j < nvar; ++j) {
    if (L.n_up > 0 && R.n_up > 0)
      out[j] = (L.value[j] + R.value[j]) / 2.0;
    else if (L.n_up > 0)
      out[j] = L.value[j];
    else if (R.n_up > 0)
      out[j] = R.value[j];
    else
      out[j] = 0.0;
  }
}

// The limited slopes of a face for the gradient vectors (plain or relative).
void face_limited_slopes(const FACE_A* face, int nvar, bool relative, bool mean, double* out) {
  const CV* L = face->cv0;
  const CV* R = face->cv1;
  const int axis = face->get_axis();
  double XL[COMP_GRAD_VARS], XR[COMP_GRAD_VARS], central[COMP_GRAD_VARS] = {};
  grad_vector(L, relative, XL);
  grad_vector(R, relative, XR);
  const double delta = kept_brick_distance(face);
  for (int j = 0; j < nvar; ++j) central[j] = (XR[j] - XL[j]) / delta;
  const SGradSide sL = grad_side(L, 2 * axis, true, relative, mean, XL, central, nvar);
  const SGradSide sR = grad_side(R, 2 * axis + 1, false, relative, mean, XR, central, nvar);
  pair_slopes(sL, sR, nvar, out);
}

void face_difference(const FACE_A* face, int nvar, bool relative, double delta, double* out) {
  double XL[COMP_GRAD_VARS], XR[COMP_GRAD_VARS];
  grad_vector(face->cv0, relative, XL);
  grad_vector(face->cv1, relative, XR);
  for (int j = 0; j < nvar; ++j) out[j] = (XR[j] - XL[j]) / delta;
}

}  // namespace

void comp_grad_vector(const CV* cv, bool relative, double X[COMP_GRAD_VARS]) { grad_vector(cv, relative, X); }

void face_grad_comp(const FACE_A* face, int nvar, int with_slopes, double* g1, double* g2, double* g3) {
  nvar = std::min(nvar, COMP_GRAD_VARS);
  const double delta = kept_brick_distance(face);
  face_difference(face, nvar, false, delta, g1);
  // Away from rotating subdomains the relative vectors are the plain ones.
  if (face->cv0->subdomain->rotating == 0 && face->cv1->subdomain->rotating == 0)
    std::copy(g1, g1 + nvar, g2);
  else
    face_difference(face, nvar, true, delta, g2);
  if (with_slopes != 0) face_limited_slopes(face, nvar, false, false, g3);
}

// An a-face lies across its own axis, which the axis argument repeats.
void face_slopes_comp(const FACE_A* face, int nvar, int /*axis*/, double* g1, double* g2) {
  nvar = std::min(nvar, COMP_GRAD_VARS);
  const bool mean = face->cv0->subdomain->NONNEWTON != 0;
  face_limited_slopes(face, nvar, false, mean, g1);
  face_limited_slopes(face, nvar, true, mean, g2);
}
