#include "solver/core/models/v_wall_functions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_codes.h"
#include "common/results/interpolator2.h"
#include "common/services/slv_run_state.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/3d_gap.h"
#include "solver/core/flow/c_bl_streamlines.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/v_wall_velocity.h"

double wall_k_plus(double yPlus) {
  const double t = yPlus / 10.0;
  if (yPlus < 10.0) return t * t * (5.0 + 5.318 * t - 6.02261 * t * t);
  if (yPlus < 60.0) {
    const double u = t - 6.0, v = t - 1.0;
    return 4.29539 + v * (1.86356 + v * ((0.0899353066666667 * u - 0.411194266666667) +
                                         u * u * (0.0461844415277027 * t - 0.127058713401008 -
                                                  0.00486968304159874 * t * t)));
  }
  return 1.0 / std::sqrt(0.09);
}

double wall_eps_plus(double yPlus) {
  const double t = yPlus / 10.0;
  if (yPlus < 10.0) {
    return 0.1 + t * (-0.02684568 + t * (0.4002032 + t * (1.431213 + t * (-3.941515 +
                                                                       t * (2.996898 - 0.7404119 * t)))));
  }
  if (yPlus < 60.0) {
    const double u = t - 6.0, v = t - 1.0;
    const double inner = (((0.0502721664073425 / t - 0.0564130445208316) / t + 0.0216009236092535) / t -
                          0.00177603217869868);
    return (0.21954162 - 0.15684168 * v) + (u * u * inner + (0.0242533378666664 - 0.0037054457244444 * u)) * v * v;
  }
  return 2.5 / yPlus;
}

double wall_friction_factor(double Re) {
  Re = std::min(Re, 1e7);
  if (Re < 5.0) return 1.0;
  const double s = std::sqrt(Re);
  if (Re < 50.0) return 0.9949 + s * (0.006677 + s * (-0.003295 + s * (0.0007474 - 2.467e-05 * s)));
  if (Re < 500.0) return 1.071 + s * (-0.03911 + s * (0.006134 - 6.12e-05 * s));
  if (Re < 5000.0) return 0.2742 + s * (0.05347 + s * (0.002335 - 5.913e-06 * s));
  if (Re < 50000.0) return -1.415 + s * (0.1228 + s * (0.001318 - 6.471e-07 * s));
  if (Re < 250000.0) return -7.101 + s * (0.1939 + s * (0.001009 - 1.791e-07 * s));
  return -37.59 + s * (0.3399 + s * (0.0007702 - 4.26e-08 * s));
}

double blend_pow(double x, double t) {
  if (x > 1.0) return 1.0;
  const double s = 3.0 * t * t - 2.0 * t * t * t;
  return (1.0 - s) * std::sqrt(x) + s * std::pow(x, 0.333333333333);
}

double wall_law_u_plus(double yPlus) {
  if (yPlus < 5.0) return yPlus;
  if (yPlus < 60.0) {
    return -0.67255347 +
           yPlus * (1.4015919 + yPlus * (-0.062785338 + yPlus * (0.0015442093 + yPlus * (-1.9198758e-05 +
                                                                                         9.4229393e-08 * yPlus))));
  }
  return 2.5 * std::log(yPlus) + 5.22;
}

ProbeFriction probe_friction_factor(double ReProbe) {
  ProbeFriction out;
  if (ReProbe <= 3000.0) return out;
  if (ReProbe >= 5000.0) {
    out.F = wall_friction_factor(ReProbe);
    out.weight = 1.0;
    return out;
  }
  out.weight = (std::tanh(7.0 * ((ReProbe - 3000.0) * 0.0005 - 0.5)) + 1.0) * 0.5;
  out.F = 1.0 + out.weight * (wall_friction_factor(ReProbe) - 1.0);
  return out;
}

double rough_wall_weight(double ksPlus) {
  if (ksPlus <= 3.0) return 0.0;
  if (ksPlus >= 5.0) return 1.0;
  const double t = (ksPlus - 3.0) / 2.0;
  return 3.0 * t * t - 2.0 * t * t * t;
}

double wall_frictional_heating(double Pr, double U, double Cp, double lambda, double y, bool heatingSwitch) {
  const double r = heatingSwitch ? 0.0 : blend_pow(Pr, 0.0);
  return -(r * U * U / (2.0 * Cp)) * lambda / y;
}

double wall_heat_result(double qw, double qf, double y, double lambda, double Tcell, double Tw, double refDiff) {
  constexpr double kThreshold = 1e-6;
  const double dT = std::fabs(Tcell - Tw);
  if (refDiff <= kThreshold || dT <= kThreshold * refDiff) return 1.0;
  return std::max(0.0, std::fabs(qw - qf) * y / (lambda * dT));
}

NearWallTurbulence near_wall_turbulence(double yPlus, double tau, double mu) {
  NearWallTurbulence t;
  t.rhoK = wall_k_plus(yPlus) * tau;
  t.rhoEps = mu > 0.0 ? wall_eps_plus(yPlus) * tau * tau / mu : 0.0;
  return t;
}

double wall_length_scale(int32_t modelKind, double rhoK, double rhoEps, double rho, double lengthSetting) {
  double L = 1.0;
  if (modelKind != -1 && rhoEps > 0.0 && rho > 0.0) L = 0.1643 * rhoK * std::sqrt(rhoK / rho) / rhoEps;
  if (lengthSetting > 0.0) L = std::max(L, 0.01 * lengthSetting);
  return L;
}

namespace {

double rough_transitional(double Re, double r) {
  // Fixed point on u+: y+ = Re / u+, the smooth law at that y+ and the
  // combined law of the rough wall.
  double uPlus = std::sqrt(Re / wall_friction_factor(Re));
  for (int k = 0; k < 30; ++k) {
    const double smooth = wall_law_u_plus(Re / uPlus);
    uPlus = -2.5 * std::log(std::exp(-smooth / 2.5) + r * std::exp(-3.4));
  }
  return Re / (uPlus * uPlus);
}

}  // namespace

double rough_wall_friction_factor(double Re, double r) {
  Re = std::min(Re, 1e7);
  r = r < 0.001 ? 0.0 : std::min(r, 0.6);
  const double F0 = wall_friction_factor(Re);
  if (r == 0.0 || Re <= 0.0) return F0;
  const double q = std::sqrt(r), lr = std::log(r);
  double ReLim = 0.0, c = 0.0;
  if (r > 0.1) {
    ReLim = std::exp(2.6695 - 1.9041 * lr - 0.15916 * lr * lr);
    c = -0.015911 + q * (0.15315 + q * (-0.41203 + q * (0.47952 - 0.1336 * q)));
  } else {
    const double L = 8.3831 - 2.5 * lr;
    ReLim = 3.5481 / r * L;
    c = 1.0 / (L * L);
  }
  if (Re < ReLim && F0 / Re >= c) return F0;
  const double B = 8.5 - 2.5 * lr, c0 = 1.0 / (B * B);
  if (Re >= 100.0 / r * B) return std::max(F0, c0 * Re);
  return std::max(F0, rough_transitional(Re, r));
}

namespace {

// The Prandtl-number polynomials a, b, c of the heat factor, cubics in
// q = (P - centre) / half width over each range of P, one set for the
// buffer range (5 <= Re < 140, in sqrt Re) and one from Re = 140 on (in
// ln Re). Least-squares fits of the thermal law of the wall of the fully
// developed layer (T+ after Kader, over y+ from the friction fit) through
// the fixed form below.
struct SHeatRange {
  double centre, half;
  double buffer[3][4], log[3][4];
};
constexpr SHeatRange kHeatRanges[3] = {
    {0.5, 0.5,
     {{-0.0005829221413, -0.003282725953, -0.002206596666, 0.00115654168},
      {0.01003470577, 0.03936709149, 0.0112588855, -0.02615460955},
      {-0.02340137224, -0.07699847751, 0.05147205895, 0.1267555019}},
     {{-0.0004529376048, -0.001381481215, 0.000470359195, 0.002678572762},
      {0.01465667777, 0.039511086, -0.02083947062, -0.08512022583},
      {-0.1197918969, -0.2699738588, 0.1789268769, 0.6280322231}}},
    {5.5, 4.5,
     {{-0.000361221098, 0.0004520212235, -0.0001719793887, -2.92968946e-05},
      {0.005760721499, -0.007499558866, 0.00472649595, -0.001308600547},
      {-0.01912061505, 0.02922556748, -0.02729295013, 0.01344687303}},
     {{-1.761603345e-05, -6.079372494e-05, 0.0001265114168, -0.0001060104019},
      {2.344314949e-05, 0.001364971577, -0.00336388609, 0.002986049676},
      {-0.001038596539, -0.005801715453, 0.02091510021, -0.02003813763}}},
    {28.0, 18.0,
     {{5.171292457e-05, 8.849135935e-06, -5.850804783e-05, 5.630771691e-05},
      {-0.0007250823589, -0.0001417357127, 0.0009723578059, -0.0008582164129},
      {0.003389635302, -9.994871647e-07, -0.003338784101, 0.003021446821}},
     {{-9.593342376e-05, -5.433980706e-05, -1.669965678e-05, -8.221417761e-06},
      {0.001858280156, 0.0009945934622, 5.829130875e-05, 0.0001787111568},
      {-0.009299111971, -0.003051865851, 0.001725737678, -0.0007015370626}}},
};

double cubic(const double c[4], double q) { return c[0] + q * (c[1] + q * (c[2] + q * c[3])); }

}  // namespace

double wall_heat_factor(double Re, double Pr) {
  Re = std::min(Re, 1e7);
  const double P = std::min(Pr / 0.86, 46.0);
  if (P == 1.0 || Re < 5.0 || !(P > 0.0)) return 1.0;
  const SHeatRange& range = kHeatRanges[P < 1.0 ? 0 : (P <= 10.0 ? 1 : 2)];
  const double q = (P - range.centre) / range.half;
  const bool log = Re >= 140.0;
  const double(&abc)[3][4] = log ? range.log : range.buffer;
  // x is ln Re, or sqrt Re in the buffer range; the roots are those of
  // Re = 140 and of the upper end of the log range (sqrt 5 and sqrt 140
  // in the buffer range), where the fit runs through the linear trend.
  const double x = log ? std::log(Re) : std::sqrt(Re);
  const double trend = log ? 0.0933 * x - 0.1711 : 0.03022 * x - 0.06758;
  const double roots = log ? (x - 4.9416) * (x - 12.5512) : (x - 2.2361) * (x - 11.8322);
  const double l = std::log(P);
  const double g = 0.6777 - 0.1505 * l - 0.01734 * l * l + 0.005217 * l * l * l;
  const double a = cubic(abc[0], q), b = cubic(abc[1], q), c = cubic(abc[2], q);
  return 1.0 + (P - 1.0) * (trend + roots * (a * x * x + b * x + c)) * g;
}

namespace {

// The smooth-wall law of a cell at distance y moving at U along the wall:
// the friction factor of its Reynolds number, turned on by the transition
// weight of the Reynolds number ReT that the probe farther out reads.
ProbeWallLaw wall_law_at(double rho, double mu, double U, double y, double ReT) {
  ProbeWallLaw out;
  if (!(rho > 0.0) || !(mu > 0.0) || !(y > 0.0)) return out;
  const ProbeFriction f = probe_friction_factor(ReT);
  const double F = 1.0 + f.weight * (wall_friction_factor(rho * U * y / mu) - 1.0);
  out.tau = F * mu * U / y;
  out.weight = f.weight;
  out.yPlus = std::sqrt(out.tau * rho) * y / mu;
  out.uPlus = wall_law_u_plus(out.yPlus);
  return out;
}

}  // namespace

ProbeWallLaw probe_wall_law(double rho, double mu, double U, double y, double Up, double dp) {
  return wall_law_at(rho, mu, U, y, rho * Up / mu * dp);
}

namespace {

// The speed along the wall at distance d from the caller's probe, with
// the probe's Reynolds number; where the probe cannot be read the cell's
// own speed stands for it.
struct ProbedSpeed {
  double d, U, ReT;
};
ProbedSpeed probed_speed(const WallLawInputs& in, double U, double d) {
  const double Up = in.speedAt != nullptr ? in.speedAt(in.context, d) : NAN;
  const double speed = std::isfinite(Up) && Up >= 0.0 ? Up : U;
  return {d, speed, in.rho * speed * d / in.mu};
}

bool finite_positive(double x) { return std::isfinite(x) && x > 0.0; }

}  // namespace

WallLawResult calc_wall_law(const WallLawInputs& in, double Pr) {
  WallLawResult r;
  r.dp = std::max(in.dp, 2.0 * in.y);
  // Without a density, a viscosity or a distance there is no wall law: no
  // stress and the laminar factors, never inf or NaN.
  if (!finite_positive(in.rho) || !finite_positive(in.mu) || !finite_positive(in.y)) return r;
  const double U = std::isfinite(in.U) ? in.U : 0.0;
  if (in.laminar || !(U >= 1e-10)) {
    r.tau = in.mu * U / in.y;
  } else {
    // The smooth wall: the law at the cell, the probe only telling
    // whether the layer is laminar, turbulent or between. The heat result
    // is the wall flux over its laminar value: the friction factor times
    // the heat factor of the cell's Reynolds number.
    const double probe = r.dp;
    const ProbedSpeed p = probed_speed(in, U, probe);
    const ProbeWallLaw smooth = wall_law_at(in.rho, in.mu, U, in.y, p.ReT);
    r.tau = smooth.tau;
    r.weight = smooth.weight;
    double heatFactor = wall_heat_factor(in.rho * U * in.y / in.mu, Pr);
    const double ksPlus = std::sqrt(smooth.tau * in.rho) * in.ks / in.mu;
    const double s = rough_wall_weight(ksPlus);
    if (s > 0.0) {
      // A probe closer than ten roughness heights moves out to them.
      const ProbedSpeed q = probed_speed(in, U, std::max(probe, 10.0 * in.ks));
      const double Re = in.rho * q.U * q.d / in.mu;
      const double Fr = rough_wall_friction_factor(Re, in.ks / q.d);
      const double roughTau = Fr * in.mu * q.U / q.d;
      const double roughHeat = wall_heat_factor(Re, Pr) / std::sqrt(Fr / wall_friction_factor(Re));
      r.tau = (1.0 - s) * r.tau + s * roughTau;
      heatFactor = (1.0 - s) * heatFactor + s * roughHeat;
    }
    r.F = r.tau * in.y / (in.mu * U);
    r.heat = r.F * heatFactor;
  }
  r.yPlus = std::sqrt(r.tau * in.rho) * in.y / in.mu;
  r.turbulence = near_wall_turbulence(r.yPlus, r.tau, in.mu);
  return r;
}

std::vector<double> WallFunction_frw[kWallFunctionArrays];
int32_t WallHeatingSwitch = 0;

namespace {

double slot_value(const CV* cv, int32_t slot, double fallback) { return slot >= 0 ? cv->U[slot] : fallback; }

// The probe distance of a face: the layer thickness of its wall row,
// within 0.45 of the fluid gap across the wall.
double wall_probe_distance(const FACE_W* face) {
  const int32_t slot = Face_frw.fid_map != nullptr ? Face_frw.fid_map[face->fid] : -1;
  if (slot < 0) return 0.0;
  double dp = p_frw != nullptr ? std::fabs(p_frw[slot][2]) : 0.0;
  const double gap = gap_size != nullptr ? 0.45 * gap_size[slot] : 0.0;
  if (gap > 0.0 && (dp <= 0.0 || gap < dp)) dp = gap;
  return dp;
}

// The speed along a wall of normal n moving with w (tangential) of a
// state; NaN without a density.
double tangential_speed(const double* U, const double n[3], const double w[3]) {
  const double rho = U[4];
  if (!(rho > 0.0)) return NAN;
  const double mn = U[1] * n[0] + U[2] * n[1] + U[3] * n[2];
  double mt[3];
  for (int a = 0; a < 3; ++a) mt[a] = U[1 + a] - mn * n[a] - rho * w[a];
  return std::sqrt(mt[0] * mt[0] + mt[1] * mt[1] + mt[2] * mt[2]) / rho;
}

// Values an interpolated state holds at most (a region's vector is at
// most U_DIM_MAX equations plus its stored values).
constexpr int32_t kProbeValues = 64;

// The field probe of a wall face: the state interpolated at distance d
// along the normal from the face centre.
struct SWallProbe {
  const FACE_W* face;
  const double* n;
  const double* w;
};
double probe_speed_at(const void* context, double d) {
  const SWallProbe& p = *static_cast<const SWallProbe*>(context);
  // A state longer than the probe's room cannot be read into it, and one
  // without a density gives no speed.
  if (SolverCells.valueCount > kProbeValues || SolverCells.valueCount < 5) return NAN;
  double point[3], state[kProbeValues];
  for (int a = 0; a < 3; ++a) point[a] = p.face->crd[a] + d * p.n[a];
  if (InterpolateAtPoint(point, state, 0, 0) != 1) return NAN;
  return tangential_speed(state, p.n, p.w);
}

WallLawInputs wall_law_inputs(const FACE_W* face, const CV* cv, const SWallProbe& probe) {
  const double* U = cv->U;
  WallLawInputs in;
  in.rho = U[4];
  const double speed = tangential_speed(U, probe.n, probe.w);
  in.U = std::isfinite(speed) ? speed : 0.0;
  in.mu = slot_value(cv, cv->subdomain->slot_visc, 0.0);
  in.y = cv == face->r_cv ? face->get_dist_cv1() : face->get_dist_cv0();
  in.dp = wall_probe_distance(face);
  int32_t has = 0;
  get_wall_roughness(face, U, &has, &in.ks);
  if (has == 0) in.ks = 0.0;
  in.laminar = cv->subdomain->turb_model < 0;
  in.speedAt = probe_speed_at;
  in.context = &probe;
  return in;
}

double finite_or_zero(double x) { return std::isfinite(x) ? x : 0.0; }

// The layer friction of a face: its wall row's layer thickness (slot 2)
// against the cell's wall distance y, once the flow has settled (after
// the 10th iteration), in the ordinary energy mode and outside rotating
// regions; 0 otherwise.
double layer_friction_of(const FACE_W* face, const CV* cv, double y, double U) {
  constexpr int32_t kSettlingIterations = 10;
  if (CurrentIteration <= kSettlingIterations || static_cast<int32_t>(a_arr[a_slot::kCompressible]) != 0) return 0.0;
  if (cv->subdomain->rotating != 0 || !(y > 0.0) || p_frw == nullptr || Face_frw.fid_map == nullptr) return 0.0;
  const int32_t slot = Face_frw.fid_map[face->fid];
  const double delta = slot >= 0 ? p_frw[slot][2] : 0.0;
  if (delta == 0.0 || !std::isfinite(delta)) return 0.0;
  return finite_or_zero(wall_layer_friction(std::fabs(delta) / y, U));
}

// The share of the wall functions in the wall treatment of a face. Their
// friction is the whole wall stress, laminar layer included (the explicit
// step takes it alone), so the momentum rows must not add the stress of
// the velocity gradients again: 1. Only a turbulent cell at rest relative
// to the wall, where the law gives no dissipation, keeps its own
// turbulence equations: 0.
double wall_weight(const SUBDOMAIN* sd, const NearWallTurbulence& t) {
  return sd->turb_model >= 0 && !(t.rhoEps > 0.0) ? 0.0 : 1.0;
}

}  // namespace

int calc_wall_function(const FACE_W* face, const double w[3], WallFunctionResult* out) {
  *out = WallFunctionResult{};
  if (fw_WType == nullptr || fw_WType[face->fid] >= 0) return 0;
  out->heat = 1.0;
  double n[3];
  const CV* cv = wall_fluid_cell(face, n);
  if (!cv_valid(cv) || cv->U == nullptr || cv->subdomain == nullptr) return 1;
  const SWallProbe probe{face, n, w};
  const WallLawInputs in = wall_law_inputs(face, cv, probe);
  const double Pr = slot_value(cv, cv->subdomain->slot_Pr, 1.0);
  const double Cp = slot_value(cv, cv->subdomain->slot_Cp, 0.0);
  const WallLawResult r = calc_wall_law(in, Pr);
  const double lambda = Pr > 0.0 ? in.mu * Cp / Pr : 0.0;
  // Without a density, viscosity or distance the law gave nothing; the
  // coefficients below then stay 0.
  const bool usable = in.rho > 0.0 && in.mu > 0.0 && in.y > 0.0;
  // rho k and rho eps follow the heat variable; a layout without one has no
  // turbulence to bound by.
  const SUBDOMAIN* sd = cv->subdomain;
  const int32_t k = sd->turb_model >= 0 && sd->slot_energy > 0 ? sd->slot_energy + 1 : -1;
  const NearWallTurbulence t =
      k > 0 ? bound_near_wall_turbulence(r.turbulence, cv->U[k], cv->U[k + 1]) : r.turbulence;
  out->tau = r.tau;
  out->F = r.F;
  out->heat = wall_heat_with_laminar_share(r.heat, CurrentIteration);
  out->h = usable ? finite_or_zero(out->heat * lambda / in.y) : 0.0;
  if (fw_WType[face->fid] == -1) out->h *= wall_temperature_share(face);
  out->weight = 1.0 - wall_weight(sd, t);
  out->rhoK = t.rhoK;
  out->rhoEps = t.rhoEps;
  // tau_w = F mu U / y acts on the momentum rho U of the cell.
  out->friction = usable ? finite_or_zero(r.F * in.mu / (in.rho * in.y)) : 0.0;
  out->correction = usable ? layer_friction_of(face, cv, in.y, in.U) : 0.0;
  if (usable && Cp > 0.0)
    out->heating = finite_or_zero(wall_frictional_heating(Pr, in.U, Cp, lambda, in.y, WallHeatingSwitch != 0));
  return 1;
}

double wall_layer_friction(double x, double U) {
  return (1.0 - std::tanh(12.0 * (x - 1.0))) * kLayerFrictionFactor * U / 2.0;
}

double wall_friction_coefficient(int32_t slot) {
  if (slot < 0 || alpha_frw[1] == nullptr) return 0.0;
  const std::vector<double>& layer = WallFunction_frw[kWallCorrectionArray];
  const double extra = static_cast<size_t>(slot) < layer.size() ? layer[static_cast<size_t>(slot)] : 0.0;
  return alpha_frw[1][slot] + extra;
}

double hold_heat_coefficient(double h, double previous, double wallWeight) {
  constexpr double kSettledWallWeight = 0.9;
  if (!(wallWeight < kSettledWallWeight) || !(previous > 0.0)) return h;
  return std::clamp(h, 0.5 * previous, 2.0 * previous);
}

int update_wall_functions() {
  if (Face_frw.fid_map == nullptr) return 1;
  if (!alloc_frw_BL()) return 0;
  const size_t count = static_cast<size_t>(std::max(Face_frw.count, 0));
  // The heat coefficients of the last step, while the wall list is the same.
  std::vector<double> previousH;
  previousH.swap(WallFunction_frw[kWallHeatCoefficientArray]);
  if (previousH.size() != count) previousH.clear();
  for (std::vector<double>& a : WallFunction_frw) a.assign(count, 0.0);
  for (double* a : {alpha_frw[0], alpha_frw[1], BL_source_frw, K_frw, E_frw}) std::fill(a, a + count, 0.0);
  // Faces that are no walls blend nothing into the turbulence rows.
  std::fill(sigma_frw, sigma_frw + count, 1.0);
  // The faces with a wall row in Face_fw's order (the wall list is taken
  // from it in order), without reading the faces that have none.
  for (int32_t slot = 0; slot < Face_frw.count; ++slot) {
    const FACE_W* face = Face_frw.faces[slot];
    if (is_wall_nb_code(fw_WType[face->fid]) == 0) continue;
    double n[3], w[3];
    wall_fluid_cell(face, n);
    get_wall_velocity(face, w);
    const double wn = w[0] * n[0] + w[1] * n[1] + w[2] * n[2];
    for (int a = 0; a < 3; ++a) w[a] -= wn * n[a];
    WallFunctionResult r;
    calc_wall_function(face, w, &r);
    if (fw_WType[face->fid] == -3 && !previousH.empty())
      r.h = hold_heat_coefficient(r.h, previousH[static_cast<size_t>(slot)], 1.0 - r.weight);
    const double values[kWallFunctionArrays] = {r.tau, r.F, r.heat, r.h, r.weight, r.correction, r.rhoK, r.rhoEps};
    for (int i = 0; i < kWallFunctionArrays; ++i) WallFunction_frw[i][slot] = values[i];
    alpha_frw[0][slot] = r.h;
    alpha_frw[1][slot] = r.friction;
    BL_source_frw[slot] = r.heating;
    sigma_frw[slot] = r.weight;
    K_frw[slot] = r.rhoK;
    E_frw[slot] = r.rhoEps;
  }
  return 1;
}

void free_wall_function_arrays() {
  for (std::vector<double>& a : WallFunction_frw) std::vector<double>().swap(a);
  free_frw_BL();
}

double wall_heat_with_laminar_share(double heat, int32_t iteration) {
  constexpr int32_t kLaminarIterations = 10;
  if (iteration < 0 || iteration >= kLaminarIterations) return heat;
  const double s = 1.0 - static_cast<double>(iteration) / kLaminarIterations;
  return s + (1.0 - s) * heat;
}

NearWallTurbulence bound_near_wall_turbulence(const NearWallTurbulence& law, double cellRhoK, double cellRhoEps) {
  NearWallTurbulence t = law;
  if (cellRhoK > 0.0) {
    if (t.rhoK < 0.01 * cellRhoK) t.rhoK = 0.01 * cellRhoK;
    else if (t.rhoK > 100.0 * cellRhoK) t.rhoK = cellRhoK;
  }
  if (cellRhoEps > 0.0) t.rhoEps = std::min(t.rhoEps, 1e4 * cellRhoEps);
  return t;
}

double wall_reference_distance(double y, const double n[3], const double h[3], double gap) {
  const double extent = std::fabs(n[0]) * h[0] + std::fabs(n[1]) * h[1] + std::fabs(n[2]) * h[2];
  double d = std::max(1.6666667 * y, 2.0 * extent);
  if (gap > 0.0) d = std::min(d, 0.4999 * gap);
  return d;
}

int calc_wall_reference_state(const FACE_W* face, double point[3], double* state, int32_t count) {
  if (fw_WType == nullptr || fw_WType[face->fid] >= 0) return -1;
  double n[3], h[3];
  const CV* cv = wall_fluid_cell(face, n);
  if (!cv_valid(cv) || cv->U == nullptr || cv->subdomain == nullptr) return -1;
  cv->brick->get_sizes(h);
  const int32_t slot = Face_frw.fid_map != nullptr ? Face_frw.fid_map[face->fid] : -1;
  const double gap = gap_size != nullptr && slot >= 0 ? std::fabs(gap_size[slot]) : 0.0;
  const double y = cv == face->r_cv ? face->get_dist_cv1() : face->get_dist_cv0();
  const double d = wall_reference_distance(y, n, h, gap);
  for (int a = 0; a < 3; ++a) point[a] = face->crd[a] + d * n[a];
  const int32_t n_values = std::max(SolverCells.valueCount, cv->subdomain->n_total);
  std::vector<double> probed(static_cast<size_t>(std::max(n_values, int32_t{5})), 0.0);
  const bool ok = InterpolateAtPoint(point, probed.data(), 0, 0) == 1;
  const double* from = ok ? probed.data() : cv->U;
  const int32_t kept = std::min(count, ok ? static_cast<int32_t>(probed.size()) : cv->subdomain->n_total);
  std::copy(from, from + std::max(kept, int32_t{0}), state);
  return ok ? 1 : 0;
}
