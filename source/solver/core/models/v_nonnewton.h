// Effective viscosity of non-Newtonian liquids: the shear rate of a cell,
// the viscosity of one liquid by its model (Herschel-Bulkley, power law
// with limits, Carreau) and the combination of the liquids of a mixture.
#pragma once

#include <cstdint>

struct CV;
struct FLUID_SUBST;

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

// The liquid of a substance record. A non-Newtonian record (kind 400)
// carries its model in the database's further values: the model code, the
// mu0 switch and the mu_inf switch as its three 32-bit values, the index n
// as its constant, and the consistency K, yield stress tau0, mu0, mu_inf
// and time constant lambda as its five further properties in that order;
// its density is the record's density. A record of any other kind is a
// Newtonian liquid: the power law with n = 1 and K its viscosity.
SNonNewtonLiquid nonnewton_liquid_of(const FLUID_SUBST& s);

// The shear rate of a fluid cell with the velocity gradient G. A cell
// beside walls (faces whose kind is negative) takes S |momentum| / rho, S
// the sum of 1 / the distance from its centre to each wall face; at
// iteration 0 the region's velocity scale over the cell's size across its
// first wall face. Other cells take the rate of G. Not below 1e-40.
double nonnewton_cell_shear_rate(const CV* cv, const double G[9], int32_t iteration);

// The effective viscosity of a cell of a non-Newtonian region from the
// liquids of its region at the cell's temperature and shear rate.
double nonnewton_cell_viscosity(const CV* cv, const double G[9]);

// Binds the strain-rate viscosity service of the flow numerics to
// nonnewton_cell_viscosity.
void bind_nonnewton_services();
