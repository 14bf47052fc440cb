// The per-step treatment of the openings: the conversion of the codes whose
// behaviour depends on the flow direction into the codes the momentum and
// pressure stages understand (3 flux, 4 pressure, 5 fan), the fan
// operating point, the boundary energy of each opening, and the adaptation
// of the opening data to the corrected normal fluxes. Part of the boundary
// numerics (c_bc.h); linear in the openings, once or twice per step.
#include <algorithm>
#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/dll/s_util.h"

namespace {

constexpr const char* kModule = "source/SOLVER/solver/c_bc";
// Weight of the old value in the smoothed fan change measures.
constexpr double kFanChangeWeight = 0.9;
// Share of the new fan operating point and of the initial fan flux.
constexpr double kFanRelaxation = 0.5;
// |n . v| below this makes the flux magnitude of an inlet unreliable.
constexpr double kSmallProduct = 0.01;
constexpr int32_t kInterfaceSetup = 10;

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
bool incompressible() { return CompressibleRun == 0; }
double ratio_or_zero(double x, double y) { return y != 0.0 ? x / y : 0.0; }

// The working state of one opening during the update.
struct SOpening {
  const FACE_W* w;
  int32_t o;
  CV* cv;
  int32_t code;
  double v[FACE_BC_VALUES];
  double d[3];  // unit direction

  void set_row_direction(const double* x) { std::copy(x, x + 3, fw_U[w->fid] + 1); }
  void set_v_direction(const double* x) { std::copy(x, x + 3, v + 1); }
  double normal_momentum() const { return opening_normal_momentum(w, cv, cv->U + 1); }
};

void normalise_direction(SOpening* s) {
  std::copy(s->v + 1, s->v + 4, s->d);
  const double len = std::sqrt(dot(s->d, s->d));
  for (int a = 0; a < 3; ++a) s->d[a] = len > 0.0 ? s->d[a] / len : s->w->normal[a];
  s->set_v_direction(s->d);
  s->set_row_direction(s->d);
}

// The frame momentum of a rotating cell added to v[1..3].
void add_frame_momentum(SOpening* s) {
  if (s->cv->subdomain->rotating == 0) return;
  double u[3];
  calc_Urot(nullptr, s->cv, s->cv->U[4], u);
  for (int a = 0; a < 3; ++a) s->v[1 + a] += u[a];
}

// Direction-dependent openings: a zero vector or an outflow makes a
// pressure opening along the normal, an inflow a flux opening. False when
// the face became a flux opening (nothing more to do before the energy).
bool replace_direction_dependent(SOpening* s) {
  if (dot(s->v + 1, s->v + 1) == 0.0) {
    Replace_11_4[s->o] = 1;
  } else if (s->normal_momentum() >= 0.0) {
    s->code = 3;
    return false;
  }
  s->code = 4;
  std::copy(s->w->normal, s->w->normal + 3, s->d);
  s->set_v_direction(s->d);
  s->set_row_direction(s->d);
  return true;
}

// Pressure openings carry the inflow along their direction, nothing on
// outflow; a one-way opening becomes a closed flux opening on outflow.
void pressure_opening_flow(SOpening* s) {
  double* p = p_fo[s->o];
  const double m_n = s->normal_momentum();
  if (s->code == 40 && m_n <= 0.0) {
    s->code = 3;
    std::fill(s->v + 1, s->v + 4, 0.0);
    add_frame_momentum(s);
    s->set_row_direction(s->v + 1);
    p[0] = 0.0;
    return;
  }
  if (s->code == 40) s->code = 4;
  if (m_n <= 0.0) {
    std::fill(s->v + 1, s->v + 4, 0.0);
    p[0] = 0.0;
    return;
  }
  p[0] = std::max(p[0], 0.0);
  for (int a = 0; a < 3; ++a) s->v[1 + a] = s->d[a] * p[0];
}

double signed_rise(const FACE_W* w, bool forward, double q) {
  return forward ? fan_dp_at_flow(w, q) : -fan_dp_at_flow(w, q);
}

// The smoothed changes of the fan's pressure and flux between steps.
void update_change_measures(double* p, double pA, double m) {
  if (CurrentIteration == 0 || Flag_ReMeshering != 0) {
    p[4] = p[5] = 1.0;
  } else {
    const double a = std::fabs(pA - p[2]), b = std::fabs(m - p[3]);
    if (CurrentIteration == 1) {
      p[4] = a, p[5] = b;
    } else {
      p[4] = kFanChangeWeight * p[4] + (1.0 - kFanChangeWeight) * a;
      p[5] = kFanChangeWeight * p[5] + (1.0 - kFanChangeWeight) * b;
    }
  }
  p[2] = pA, p[3] = m;
}

struct SFanPoint {
  double q = 0.0, r = 0.0;
  bool forward_flow = true;
};

SFanPoint fan_point(const SOpening& s, bool forward, double dp, double m) {
  const double* p = p_fo[s.o];
  SFanPoint f;
  if (CurrentIteration == 0) {
    const int32_t sd = s.cv->subdomain->index;
    const double scale = Var_KinE != nullptr ? Var_KinE[sd] : 0.0;
    f.q = std::min(kFanRelaxation * fan_flow_at_dp(s.w, 0.0),
                   kFanRelaxation * std::sqrt(2.0 * scale * s.cv->subdomain->rho_ref));
    f.r = signed_rise(s.w, forward, f.q);
    if (!forward) f.q = -f.q;
  } else if (Flag_ReMeshering != 0) {
    f.q = m, f.r = dp;
  } else {
    fan_operating_point(s.w, forward ? 1 : 0, dp, m, p + 4, &f.r, &f.q);
    f.q = kFanRelaxation * f.q + (1.0 - kFanRelaxation) * p[0];
    f.r = kFanRelaxation * f.r + (1.0 - kFanRelaxation) * p[1];
    if ((f.q < 0.0 && 0.0 < p[0]) || (p[0] < 0.0 && 0.0 <= f.q)) {
      // The relaxed flow changed direction: stopped for this step.
      f.q = 0.0;
      f.r = signed_rise(s.w, forward, 0.0);
      f.forward_flow = forward;
      return f;
    }
  }
  f.forward_flow = f.q >= 0.0;
  return f;
}

void fan_step(SOpening* s) {
  const bool forward = FanType_fo[s->o] != 0;
  double pA = 0.0, m = 0.0;
  if (!fan_reference_state(s->w, &pA, &m)) pA = s->cv->U[0], m = dot(s->v + 1, s->cv->U + 1);
  const double dp = pA - s->v[0];
  if (!forward) m = -m;
  double* p = p_fo[s->o];
  update_change_measures(p, pA, m);
  const SFanPoint f = fan_point(*s, forward, dp, m);
  if (s->code == 50) {
    hwn_fo[s->o] = f.forward_flow ? 1.0 : 0.0;
  } else {
    double d[3];
    for (int a = 0; a < 3; ++a) d[a] = forward ? s->v[1 + a] : -s->v[1 + a];
    for (int a = 0; a < 3; ++a) s->v[1 + a] = f.q * d[a];
    if (f.forward_flow) {
      hwn_fo[s->o] = fan_value_at(s->w, forward ? f.r : -f.r);
    } else {
      s->code = 4;
      fw_U[s->w->fid][0] = f.r + s->v[0];
    }
    s->set_row_direction(d);
  }
  p[0] = f.q, p[1] = f.r;
  Vnew_fo[s->o] = f.q;
}

// The boundary energy of the opening's state (incompressible runs).
void opening_energy(SOpening* s) {
  const int32_t c = s->code;
  if (c == 4 || c == 40 || c == 41 || c == 5 || c == 50) add_frame_momentum(s);
  if (c == 3) {
    if (s->v[5] == 0.0) {
      fw_U[s->w->fid][5] = 0.0;
      return;
    }
    s->v[0] = s->cv->U[0];
  }
  fw_U[s->w->fid][5] = calc_rhoE_total(s->cv, s->v);
}

void update_opening(SOpening* s) {
  bool pressure_step = s->code == 4 || s->code == 40;
  // A pressure opening of code 41 is treated as code 4 from here on; its
  // set-up code keeps 41.
  if (s->code == 41) s->code = 4, pressure_step = true;
  if (s->code == 4 || s->code == 40) normalise_direction(s);
  if ((s->code == 11 || s->code == 111) && incompressible()) pressure_step = replace_direction_dependent(s);
  if (pressure_step) pressure_opening_flow(s);
  if (I_arr[i_slot::kGravitySwitch] != 0) {
    const SUBDOMAIN* sd = s->cv->subdomain;
    s->v[0] -= (sd->rho_ref - sd->RefDensity2) * calc_g_dot_r(s->cv);
    fw_U[s->w->fid][0] = s->v[0];
  }
  if (s->code == 50) s->v[0] = fw_U[s->w->fid][0] = fan_outer_pressure(s->w);
  if (s->code == 5 || s->code == 50) fan_step(s);
  if (incompressible()) opening_energy(s);
  // A fan of the second kind acts as a pressure opening at its outer
  // pressure; its set-up code keeps 50.
  if (s->code == 50) s->code = 4;
}

int update_wall_layers() {
  for (int32_t k = 0; k < Face_fw.count; ++k) {
    const FACE_W* w = Face_fw.faces[k];
    if (fw_WType[w->fid] >= 0) continue;
    if (BcModelKernels.update_wall_layer == nullptr)
      return slv_stage_missing(kModule, __LINE__, "The wall-layer kernel");
    BcModelKernels.update_wall_layer(w, w->crd);
  }
  return 1;
}

// The fan's flux magnitude P and pressure rise from the corrected flux.
void set_fan_flux(int32_t o, const FACE_W* w, double P, bool rise_both_ways) {
  p_fo[o][0] = P;
  const bool forward = FanType_fo[o] != 0;
  if (forward || rise_both_ways) p_fo[o][1] = forward ? fan_dp_at_flow(w, P) : -fan_dp_at_flow(w, -P);
}

// A direction-dependent inlet (set-up 11 not replaced this step) or a
// rotating-region interface turning to inflow takes its condition's
// vector again as a flux opening.
void refilter_inlet(const FACE_W* w) {
  double values[FACE_BC_VALUES] = {};
  double flux = 0.0;
  if (w->is_type_d() && BcModelKernels.ring_face_bc != nullptr) BcModelKernels.ring_face_bc(w, values, &flux);
  else if (!w->is_type_d()) get_face_bc_values(w, values);
  fw_WType[w->fid] = 3;
  std::copy(values + 1, values + 4, fw_U[w->fid] + 1);
}

// Code 4 other than a fan's: 1 when the face was filtered.
int correct_pressure_opening(int32_t o, const FACE_W* w, double u, double s) {
  const int32_t setup = get_fw_setup_code(w->fid);
  const bool replaced_11 = setup == 11 && Replace_11_4[o] == 0;
  double* v = fw_U[w->fid] + 1;
  if (u == 0.0 && InletBC[o] != 0 && replaced_11) {
    fw_WType[w->fid] = 3;
    std::fill(v, v + 3, 0.0);
  } else if (u <= 0.0) {
    if (u < 0.0) InletBC[o] = 0;
    p_fo[o][0] = 0.0;
  } else {
    InletBC[o] = 1;
    if (replaced_11 || setup == kInterfaceSetup) {
      refilter_inlet(w);
      return 1;
    }
    p_fo[o][0] = ratio_or_zero(u, s);
    if (std::fabs(s) > 0.0 && std::fabs(s) < kSmallProduct)
      slv_printf("WARNING: Correct_InletBC_and_BC_data(): too small scalar product (m,n)=%g\n", s);
  }
  return 0;
}

// One opening; 1 when it was filtered.
int correct_opening(int32_t o) {
  const FACE_W* w = Face_fo.faces[o];
  const int32_t code = fw_WType[w->fid], setup = get_fw_setup_code(w->fid);
  const double u = Uwn_fo[o];
  double* v = fw_U[w->fid] + 1;
  const double s = dot(w->normal, v);
  if (code == 3 || code == 30 || code == 31) {
    for (int a = 0; a < 3; ++a) v[a] = s == 0.0 ? u * w->normal[a] : v[a] * (u / s);
    InletBC[o] = u > 0.0 ? 1 : 0;
    if (setup == 50) set_fan_flux(o, w, ratio_or_zero(u, s), true);
  } else if (code == 4 && (setup == 5 || setup == 50)) {
    if (u > 0.0) InletBC[o] = 1, fw_WType[w->fid] = 5;
    if (u < 0.0) InletBC[o] = 0;
    set_fan_flux(o, w, ratio_or_zero(u, s), false);
    Vnew_fo[o] = p_fo[o][0];
  } else if (code == 4) {
    return correct_pressure_opening(o, w, u, s);
  } else if (code == 5) {
    if (u < 0.0) fw_WType[w->fid] = 4;
    InletBC[o] = u < 0.0 ? 0 : 1;
    set_fan_flux(o, w, ratio_or_zero(u, s), true);
  }
  return 0;
}

}  // namespace

int update_opening_bc() {
  for (int32_t o = 0; o < Face_fo.count; ++o) {
    const FACE_W* w = Face_fo.faces[o];
    SOpening s{w, o, fw_fluid_cell(w), fw_WType[w->fid], {}, {}};
    const int32_t n = std::min(get_bc_value_count(s.code, w), FACE_BC_VALUES);
    std::copy(fw_U[w->fid], fw_U[w->fid] + n, s.v);
    Replace_11_4[o] = 0;
    update_opening(&s);
    fw_WType[w->fid] = static_cast<int8_t>(s.code);
  }
  return update_wall_layers();
}

void Correct_InletBC_and_BC_data() {
  long filtered = 0;
  for (int32_t o = 0; o < Face_fo.count; ++o) filtered += correct_opening(o);
  if (filtered == 0) return;
  slv_printf("Warning: for %ld w-faces BC data was filtered when\n", filtered);
  slv_printf("         replacing WType: 4 <-- 3 (momentum is filtered)\n");
}
