// Near-wall turbulence profiles of the wall functions: the turbulent energy
// and its dissipation in wall units as functions of the wall distance y+.
// Fits of the universal law of the wall; the wall functions and the
// developed duct profiles of inlets use them.
#pragma once

#include <cstdint>
#include <vector>

// k+ (y+): polynomials below 10 and 60, 1 / sqrt(0.09) from 60 on.
double wall_k_plus(double yPlus);
// eps+ (y+): polynomials below 10 and 60, 2.5 / y+ from 60 on.
double wall_eps_plus(double yPlus);

// Friction factor F of the smooth wall for the cell Reynolds number
// Re_y = rho U y / mu (capped at 1e7): tau_w = F mu U / y.
double wall_friction_factor(double Re);
// (1 - s) sqrt(x) + s x^(1/3) with s = 3t^2 - 2t^3; 1 for x > 1.
double blend_pow(double x, double t);
// Velocity law of the wall u+ (y+): linear, a fifth-degree fit from 5 and
// 2.5 ln y+ + 5.22 from 60 on.
double wall_law_u_plus(double yPlus);

// Friction factor at a probe point and the weight of the laminar-turbulent
// transition between probe Reynolds numbers 3000 and 5000.
struct ProbeFriction {
  double F = 1.0, weight = 0.0;
};
ProbeFriction probe_friction_factor(double ReProbe);

// Weight of the rough-wall values against the smooth ones for the roughness
// Reynolds number k_s+: 0 up to 3, 1 from 5, 3t^2 - 2t^3 with t = (k_s+ - 3)/2
// between.
double rough_wall_weight(double ksPlus);

// Frictional heating term of a wall: -(r U^2 / (2 Cp)) lambda / y with the
// recovery factor r = blend_pow(Pr, 0), or r = 0 when the heating switch is
// set.
double wall_frictional_heating(double Pr, double U, double Cp, double lambda, double y, bool heatingSwitch);

// Ratio of the wall heat flux q_w (less the frictional term q_f) to its
// laminar value lambda |T_cell - T_w| / y; 1 when the face's reference
// temperature difference is at most 1e-6 or the cell is within 1e-6 of it
// at the wall temperature; never negative.
double wall_heat_result(double qw, double qf, double y, double lambda, double Tcell, double Tw, double refDiff);

// rho k and rho eps of the near-wall cell from the wall stress tau at y+.
struct NearWallTurbulence {
  double rhoK = 0.0, rhoEps = 0.0;
};
NearWallTurbulence near_wall_turbulence(double yPlus, double tau, double mu);

// Turbulent length scale of a near-wall cell: C_mu^0.75 (rho k) sqrt(k) /
// (rho eps) in turbulent regions, 1 in laminar ones (model kind -1) and in a
// cell without dissipation; at least 0.01 times the run's length setting when
// that is positive.
double wall_length_scale(int32_t modelKind, double rhoK, double rhoEps, double rho, double lengthSetting);

// Friction factor of a rough wall for the cell Reynolds number Re (capped
// at 1e7) and the relative roughness r = k_s / y (0 below 0.001, at most
// 0.6): the smooth factor while the wall is hydraulically smooth, c0 Re
// when fully rough (c0 = 1 / (8.5 - 2.5 ln r)^2), and between the two the
// combined law u+ = -2.5 ln(exp(-u_s+ / 2.5) + r exp(-3.4)) with u_s+ the
// smooth law at the same y+; never below the smooth factor.
double rough_wall_friction_factor(double Re, double r);
// Heat factor of the wall for Re (capped at 1e7) and Pr: the ratio of the
// wall heat transfer to that of the friction analogy at the turbulent
// Prandtl number 0.86. 1 for P = Pr / 0.86 = 1 (P capped at 46) and below
// Re = 5; else 1 + (P - 1) (t(x) + (x - x1)(x - x2)(a x^2 + b x + c)) g(P)
// with x = ln Re from Re = 140 on (x1 = 4.9416, x2 = 12.5512) and x =
// sqrt Re below (the roots sqrt 5 and sqrt 140), t the linear trend of
// each range, a, b, c fitted polynomials of P and g a cubic in ln P.
double wall_heat_factor(double Re, double Pr);

// The smooth-wall law of a cell at distance y moving at U along the wall,
// with a probe at distance dp reading the speed Up: tau = F mu U / y with
// F the friction factor of the cell's Reynolds number weighted by the
// transition weight of the probe's (rho Up dp / mu); the weight, and the
// cell's y+ and the law's u+ there.
struct ProbeWallLaw {
  double tau = 0.0, weight = 0.0, yPlus = 0.0, uPlus = 0.0;
};
ProbeWallLaw probe_wall_law(double rho, double mu, double U, double y, double Up, double dp);

// The inputs of the wall law of one near-wall cell.
struct WallLawInputs {
  double rho = 0.0, mu = 0.0;
  double U = 0.0, y = 0.0;  // cell speed along the wall and distance
  double dp = 0.0;          // probe distance
  double ks = 0.0;          // roughness height, 0 for a smooth wall
  bool laminar = false;     // laminar region, or a cell too thin or still
  // The speed along the wall at distance d (the caller's field probe).
  double (*speedAt)(const void* context, double d) = nullptr;
  const void* context = nullptr;
};
// Its results: wall stress, friction factor (tau y / (mu U)), the heat
// result (wall heat flux over its laminar value lambda dT / y),
// transition weight of the probe, the probe distance used, y+ and the
// near-wall rho k and rho eps.
struct WallLawResult {
  double tau = 0.0, F = 1.0, heat = 1.0, weight = 0.0, dp = 0.0, yPlus = 0.0;
  NearWallTurbulence turbulence;
};
// The laminar treatment (F = 1, heat 1) for a laminar cell; else the probe
// law, with the rough-wall law for k_s+ above 3 (blended up to 5).
WallLawResult calc_wall_law(const WallLawInputs& in, double Pr);

struct FACE_W;

// The wall-function results of one real-wall face, in the order of the
// per-face arrays: wall stress and friction factor, heat result (wall flux
// over its laminar value) and heat-transfer coefficient, 1 minus the wall
// weight (the share of the wall functions in the face's wall treatment: 1
// but for a turbulent cell at rest relative to the wall, whose law gives no
// dissipation), the correction term, near-wall rho k and rho eps.
// Beside them the face's coefficients of the flow equations: the friction
// coefficient c with tau_w = c rho U (F mu / (rho y)) and the frictional
// heating flux q_f that the wall adds to h (T_w - T).
struct WallFunctionResult {
  double tau = 0.0, F = 0.0, heat = 0.0, h = 0.0, weight = 0.0, correction = 0.0, rhoK = 0.0, rhoEps = 0.0;
  double friction = 0.0, heating = 0.0;
};
// Where a real wall's values live, one place for each: the face's wall row
// p_frw (slot in Face_frw) is its boundary-value record: 0 edge speed,
// 1 edge temperature, 2 and 3 the velocity and thermal layer thickness,
// 4 and 5 the layer's wall stress and heat flux, 6-8 the edge flow vector,
// 9 the first surface parameter, 11 edge pressure, 12 edge density, 13,
// 14 and 16 further layer results, 15 the wall temperature. The wall
// functions read slot 2 (the probe distance) and write the eight arrays
// below and alpha_frw and BL_source_frw, all indexed by the same Face_frw
// slot.
constexpr int32_t kWallFunctionArrays = 8;
// The per-face arrays of the results, indexed by the face's slot in
// Face_frw (empty before the first update).
extern std::vector<double> WallFunction_frw[kWallFunctionArrays];

// Indices of the per-face arrays read beside the coefficients: the heat
// transfer coefficient h and the layer friction.
constexpr int32_t kWallHeatCoefficientArray = 3;
constexpr int32_t kWallCorrectionArray = 5;

// Scale of the layer friction: b rho U is then the layer's wall stress
// 0.0005 rho U^2 where the layer is thin against the cell.
constexpr double kLayerFrictionFactor = 5e-4;
// The friction a wall layer adds to a face's friction coefficient (m/s),
// for x = the layer thickness over the cell's wall distance and U the
// cell's speed along the wall: (1 - tanh(12 (x - 1))) C U / 2. It fades
// out where the layer is thicker than the cell's distance.
double wall_layer_friction(double x, double U);
// The friction coefficient the momentum rows take at a wall row slot: the
// wall functions' own (alpha_frw[1]) plus the layer friction; 0 for a
// face without a slot.
double wall_friction_coefficient(int32_t slot);
// A heat transfer coefficient h held within half and twice its previous
// value while the wall weight is below 0.9 (a wall whose cell keeps its
// own turbulence equations); unchanged otherwise or without a previous
// value. Faces with a heat flux given use it, so that their wall
// temperature does not swing between steps.
double hold_heat_coefficient(double h, double previous, double wallWeight);

// The wall function of one face moving with wall velocity w (tangential):
// 0 and all results zero for a face that is not a wall; 1 otherwise (the
// heat result 1 and the rest zero when the face has no fluid cell). The
// law is probed in the field at the layer thickness of the face's wall row
// (at least twice the cell distance); where the field cannot be
// interpolated there it is evaluated at the cell.
int calc_wall_function(const FACE_W* face, const double w[3], WallFunctionResult* out);
// The run's wall-function heating switch: set, the wall functions leave
// out the frictional heating (recovery factor 0).
extern int32_t WallHeatingSwitch;

// The wall kernel of a step, run right after the boundary layer: evaluates
// every real-wall face with a wall code and stores the results in the
// per-face arrays and the face's coefficients of the flow equations,
// alpha_frw[0] (heat-transfer coefficient h, W/(m^2 K)), alpha_frw[1]
// (friction coefficient c, m/s: tau_w = c (rho u - rho w)) and
// BL_source_frw (frictional heating flux q_f, W/m^2: q = h (T_w - T) + q_f),
// and the wall values of the turbulence rows sigma_frw (1 minus the wall
// weight; 1 on faces of other codes), K_frw and E_frw (near-wall rho k and
// rho eps), allocating those on the first call for the current Face_frw. Faces of
// other codes get 0. Needs fw_WType, Face_frw and the faces' p_frw rows.
// Returns 1, or 0 when the arrays cannot be allocated.
int update_wall_functions();
// Releases the per-face arrays and the coefficient arrays it allocated.
void free_wall_function_arrays();

// The heat result of the first iterations: during the first 10 it is
// blended with the laminar result 1 by the fading share s = 1 - iteration
// / 10, so the walls start from conduction while the flow is still forming;
// a laminar wall keeps 1.
double wall_heat_with_laminar_share(double heat, int32_t iteration);

// The near-wall turbulence of the law bounded by the cell's own values
// (when the cell has them): rho k below 0.01 of the cell's is raised to
// it and above 100 times it the cell's value stays; rho eps at most 1e4
// times the cell's.
NearWallTurbulence bound_near_wall_turbulence(const NearWallTurbulence& law, double cellRhoK, double cellRhoEps);

// Probe distance of the near-wall reference state of a wall face: 1.6666667
// times the cell distance y, at least twice the cell's extent along the
// normal (sum |n_i| h_i), at most 0.4999 times the gap across the wall
// (when known, gap > 0).
double wall_reference_distance(double y, const double n[3], const double h[3], double gap);
// The near-wall reference state of a wall face: the field interpolated at
// point = face centre + d n (n into the fluid, d the distance above) into
// state (count values at most). 1 when the field was probed there, 0 when
// the fluid cell's own state stands in, -1 (nothing written) for a face
// that is not a wall or has no fluid cell.
int calc_wall_reference_state(const FACE_W* face, double point[3], double* state, int32_t count);
