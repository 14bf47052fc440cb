// Effective viscosity of non-Newtonian liquids: the shear rate of a cell,
// the viscosity of one liquid by its model (Herschel-Bulkley, power law
// with limits, Carreau) and the combination of the liquids of a mixture.
#pragma once

#include <cstdint>

// A temperature-dependent property: a constant, or a table over temperature
// (constant beyond its first and last points).
struct SNonNewtonProperty {
  double constant;
  int32_t count;
  const double* x;
  const double* y;
};

struct SNonNewtonLiquid {
  int32_t model;  // 0 Herschel-Bulkley, 1 power law with limits, 2 Carreau
  double n;       // power-law index
  SNonNewtonProperty K;       // consistency
  SNonNewtonProperty tau0;    // yield stress
  SNonNewtonProperty mu0;     // limit viscosity at zero shear
  int32_t mu0_on;             // model 1: mu0 limits the viscosity
  SNonNewtonProperty mu_inf;  // limit viscosity at infinite shear
  int32_t mu_inf_on;          // model 1: mu_inf limits the viscosity
  SNonNewtonProperty lambda;  // time constant
  SNonNewtonProperty density; // species density for mixtures
};

double nonnewton_property(const SNonNewtonProperty& p, double T);

// Shear rate of the velocity gradient G (row-major, G[3i+j] = du_i/dx_j),
// not below 1e-40.
double shear_rate_from_gradient(const double G[9]);

// Shear rate of a cell with wall faces: S = sum of 1/wall distance, g = S
// |momentum| / rho; not below 1e-40.
double wall_shear_rate(double inverse_distance_sum, const double mass_flux[3], double rho);

// Viscosity of one liquid at shear rate g and temperature T.
double nonnewton_liquid_viscosity(const SNonNewtonLiquid& liquid, double g, double T);

// Viscosity of the cell's liquids: rho_m^2 sum(mu_i y_i / d_i^2) with y_i =
// partial density / rho; a single liquid gives its own viscosity.
double non_newtonian_viscosity(const SNonNewtonLiquid* liquids, int32_t count,
                               const double* partial_density, double rho, double g, double T);
