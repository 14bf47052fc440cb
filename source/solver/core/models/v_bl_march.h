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
// overshoot): theta / delta, delta* / delta and tau delta / (mu U).
struct BlClosure {
  double thetaRatio = 0.0, displacementRatio = 0.0, shearFactor = 0.0;
};
BlClosure bl_quartic_closure(double lam);
// u / U of the quartic profile at eta = y / delta.
double bl_quartic_profile(double eta, double lam);
// The 99 % thickness of a quartic layer of thickness delta.
double bl_delta99(double delta, double lam);

// The first face of a streamline at run length x from the start (mode 1
// of the march); state holds the start state and gets the new one.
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
