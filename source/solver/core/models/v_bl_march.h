// The march of the integral boundary layer along a wall streamline: the
// start step of a streamline, the integral step from a face to the next,
// the corner distance of faces at a change of wall plane and the outer-flow
// value at the edge of the layer.
//
// The velocity layer carries a quartic profile u/U = F(eta) + lam G(eta)
// (F = 2 eta - 2 eta^3 + eta^4, G = eta (1 - eta)^3 / 6, eta = y / delta,
// lam = delta^2 (dU/dx) / nu) through the momentum integral; a turbulent
// layer follows the seventh-power profile. State slots 5 to 8 of a face
// (kBoundaryLayerStateSize) hold: 5 the velocity-layer thickness delta,
// 6 the thermal quantity handed downstream unchanged, 7 the turbulence
// flag (0 laminar, 1 turbulent), 8 the equivalent turbulent run length.
#pragma once

#include <cstdint>

#include "solver/core/models/v_boundary_layer.h"

// Outer-flow and medium values of one face of the march.
struct BlEdgeValues {
  double U = 0.0;     // edge speed
  double dUdx = 0.0;  // its gradient along the streamline
  double rho = 0.0, mu = 0.0, Pr = 1.0, Cp = 0.0;
  double Te = 0.0, Tw = 0.0;  // edge and wall temperatures
  double qGiven = 0.0;        // the wall heat flux of a face with the flux given
  bool heatFluxGiven = false;
  double roughness = 0.0;
  bool laminarOnly = false;
  // Inputs of a streamline's first face.
  bool stagnation = false;          // the wall flow divides at the face (its speed rises from 0 at dUdx)
  double curvatureRadius = 1e20;    // radius of the wall along the flow (1e20 flat)
  double referenceLength = 0.0;     // size of the fluid region, bounding the start thickness (0: none)
  double wallDistance = 0.0;        // distance of the face's cell centre from the wall (0: not known)
};

// The wall results of one face.
struct BlResults {
  double tau = 0.0;               // wall shear stress
  double q = 0.0;                 // wall heat flux into the fluid
  double Tw = 0.0;                // wall temperature (the given one, or from the given flux)
  double thickness = 0.0;         // 99 % thickness of the velocity layer
  double thermalThickness = 0.0;  // thickness of the thermal layer
  double cf = 0.0;                // skin-friction coefficient 2 tau / (rho U^2)
};

// Shape values of the quartic profile at the pressure-gradient parameter
// lam (held to [-12, 12], where the profile has no back flow and no
// overshoot; -12 is separation): theta / delta, delta* / delta and
// tau delta / (mu U).
struct BlClosure {
  double thetaRatio = 0.0, displacementRatio = 0.0, shearFactor = 0.0;
};
BlClosure bl_quartic_closure(double lam);
// u / U of the quartic profile at eta = y / delta.
double bl_quartic_profile(double eta, double lam);
// The 99 % thickness of a quartic layer of thickness delta.
double bl_delta99(double delta, double lam);

// Pressure-gradient parameter of the integral step for a layer of
// thickness delta: lam = delta^2 (dU/dx) / nu within [-1000, 1.66666667];
// a layer whose Reynolds number U delta / nu is at most 0.1 gets -1000
// when |lam| exceeds 0.01, else 0. At or below the profile's separation
// value (-12) the layer counts as separated.
double bl_step_parameter(double delta, const BlEdgeValues& e);

// Thickness delta of the first face of a plain start at run length x,
// edge speed U: sqrt(15 nu x / (U (9 t - 15 o))) with the profile
// integrals t = bl_integral_7 and o = bl_integral_5 of the layer measured
// against itself (D = 1), within [1e-5, 20 L] (L the reference length, no
// upper bound when 0).
double bl_start_thickness(double x, double U, double nu, double referenceLength);

// The first face of a streamline at run length x from the start (mode 1
// of the march); state holds the start state and gets the new one. At a
// stagnation face the edge speed rises from 0 at the gradient dUdx (on a
// curved wall of radius R along the quarter turn, U = dUdx R sin(x / R),
// x <= pi R / 2) and the layer takes the stagnation-flow thickness; at
// other faces the speed of the face's cell, inside a layer thicker than the
// cell's wall distance, is raised to the edge speed by bl_edge_factor.
void start_boundary_layer(double x, const BlEdgeValues& e, double state[kBoundaryLayerStateSize], BlResults& r);
// Advances the upstream state over the distance dx to the face.
void bl_integral_step(const double up[kBoundaryLayerStateSize], double dx, const BlEdgeValues& e,
                      double state[kBoundaryLayerStateSize], BlResults& r);
// One face of the march: mode 1 a start (up is the start state), 0 and 2
// continuations; iteration 0 gives zero results and the blank state.
void march_boundary_layer(int32_t mode, int32_t iteration, const double up[kBoundaryLayerStateSize], double dx,
                          const BlEdgeValues& e, double state[kBoundaryLayerStateSize], BlResults& r);

// Distance of a face's centre from the line where its plane (point p,
// normal n) meets its neighbour's (q, m), measured along the direction t
// in the face's plane; ratio is the neighbour's distance over the face's
// (0 when above 1). Returns 1, or -3 for parallel planes or zero
// directions.
int32_t bl_corner_distance(const double p[3], const double n[3], const double q[3], const double m[3],
                           const double t[3], double* ratio, double* dist);

// Probe distance and value of the outer flow: e0 the value at the face,
// e1 at the first probe d1, valueAt the value at a further probe distance
// (false when it cannot be had).
struct EdgeProbe {
  double (*valueAt)(const void* context, double distance, bool* ok);
  const void* context;
};
double find_edge_value(const EdgeProbe& probe, double d, const double n[3], const double h[3], double gap);
