// The boundary-layer model on walls: the start state of a streamline, the
// curvature of the wall along the flow, the ramps of curvature effects near
// a start and the friction and heat-transfer multipliers of rough walls.
// The pass that orders the wall faces and marches along streamlines calls
// these per face.
//
// Where the results go: a wall face's boundary-value record is its frw row
// (the record that block 313 stores and block 128 reads back). The per-step
// wall-layer update owns slots 0 (edge speed), 1 (edge temperature), 6-8
// (edge flow vector), 9 (initial layer state), 10-11 (edge pressure), 12
// (edge density), 17 and 18; the march writes slots 2 (thickness, block
// 128's |P[2]|), 3 (thermal thickness), 4, 5, 13 (1 - sigma), 14 and 16,
// marks streamline starts by the sign of slot 6, and sets slot 15 (the
// wall reference temperature that the wall functions set against slot 1).
// The wall functions' eight per-face results are separate arrays indexed by
// the wall index, not slots of this row.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Boundary-layer state of a wall face, handed downstream along a streamline.
// Slot 0 thickness measure, 1 run length x, 2 thermal-to-velocity thickness
// ratio D, 3 a factor starting at 1, 4 wall shear stress, 5-8 further
// integral quantities (0 at a start).
constexpr int32_t kBoundaryLayerStateSize = 9;

// The state at a start of run length x, with the thermal start length xT,
// the edge density rho, velocity U and viscosity mu; turbulent selects the
// turbulent start. Pr gives D when x = 0 and xT = 0.
void boundary_layer_start_state(double x, double xT, double rho, double U, double mu, double Pr,
                                int32_t turbulent, double state[kBoundaryLayerStateSize]);

// Curvature record of a cell: the principal curvatures and the first
// principal direction.
struct CellCurvature {
  float ka = 0.0f, kb = 0.0f;
  float dir[3] = {0.0f, 0.0f, 0.0f};
};
// Radius of curvature of the wall along flow_dir: 1.0 with curvature effects
// off, 1e20 for a flat wall or a weak curvature along the flow.
double streamline_curvature_radius(const CellCurvature& curv, bool curvatureOn, const double flowDir[3]);
double curvature_ramp(double x, double a, double X, double p, bool curvatureOn);
double sin2_ramp(double x, double a, double X);

// Rough-wall multipliers: the inputs of one face and the weight w of the
// rough wall (clipped to [0, 1]).
struct RoughWallInputs {
  double tau = 0.0, rho = 0.0, U = 0.0, k = 0.0, mu = 0.0;
  double velocity[2] = {0.0, 0.0};  // the two velocity-like results
  double q = 0.0, qCompanion = 0.0;  // heat flux and its companion
  double w = 0.0;
};
// Applies the multipliers in place: friction M1 on tau, sqrt(M1) on the
// velocity results (mode 0: both times, other modes: the first divided),
// heat M2 on the heat flux pair. A smooth wall, no shear, or a roughness
// Reynolds number that is not positive leave the inputs unchanged.
void apply_roughness_multipliers(int32_t mode, RoughWallInputs& in);

double vec_dot(const double a[3], const double b[3]);
void vec_cross(const double a[3], const double b[3], double out[3]);
void vec_scale(double v[3], double s);
double vec_norm(const double v[3]);

// The state of a face without a start condition: D for the Prandtl number,
// factor 1 and the shear 0.0005 U^2 / rho with U^2 the squared momentum
// (or (v_ref rho)^2 when the cell does not move).
void boundary_layer_default_state(double Pr, double rho, double momentum, double vRef,
                                  double state[kBoundaryLayerStateSize]);

// Pressure-gradient parameter of the integral step: G / d^2 within
// [-1000, 1.66666667]; a layer of thickness measure d <= 0.1 gets -1000
// when |G| exceeds 0.01 times its scale, else 0. Inline: the wall-layer
// march asks it some ten times per face and substep.
inline double pressure_gradient_parameter(double G, double d, double scale) {
  if (d <= 0.1) return std::fabs(G) > 0.01 * scale ? -1000.0 : 0.0;
  return std::clamp(G / (d * d), -1000.0, 1.66666667);
}

// Growth factor of the layer edge over the start step: 1 below 0.64, a
// straight rise to 3, then 1 + (0.8 sqrt(x + 1) - 1)/2, at most 10.
double bl_edge_factor(double x);

// Probe distances of the outer-flow value along the normal n from a face:
// the first from the layer measure d, the brick sizes h and the face's
// wall gap (0 for none); the second from the values e0 at the face and e1
// at the first probe.
double edge_probe_first(double d, const double n[3], const double h[3], double gap);
double edge_probe_second(double e0, double e1, double d1);
