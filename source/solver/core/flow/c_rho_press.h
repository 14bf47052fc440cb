// Density and pressure of the fluid subdomains: the mean density of each
// subdomain and of the whole fluid, the hydrostatic shift that follows its
// change, the pressure level of closed compressible subdomains, the new
// density and temperature of every cell, and the radius vector of a point
// about its subdomain's rotation axis.
#pragma once

#include <cstdint>

struct CV;

// Per fluid subdomain: its mean density, its mean density at the start of
// the calculation, its mean viscosity (turbulent subdomains) and its
// volume, rewritten by calc_subdom_mean_density.
extern double* SubdomMeanDensity;
extern double* SubdomInitialDensity;
extern double* SubdomMeanViscosity;
// Per fluid cell: the temperature of the new state, from the step's new
// densities (calc_rho, or the compressible step's fill) until the next
// step begins (the heat fluxes after a step still read it); null before.
extern double* Tem_new;
// Tem_new for every fluid cell, unfilled (its writers write every cell),
// as a block of the step's scratch store; false when memory runs short.
bool take_new_temperatures();
// Hands Tem_new back to the step's scratch store (at the start of a step,
// where no stage reads it until the new densities make it again).
void release_new_temperatures();

// Refreshes the subdomain means and a_arr[a_slot::kMeanDensity] (mean density of the whole
// fluid) and a_arr[a_slot::kFluidVolume] (its volume); change[s] the change of the mean
// density since the last call (0 with `initial`). 1, or 0 when the
// per-subdomain arrays cannot be had.
int calc_subdom_mean_density(int initial, double* change);
// With gravity on, lowers every cell's pressure by its gravity potential
// times its subdomain's density change.
void apply_hydrostatic_shift(const double* change);
void calc_subdom_initial_density();
// Sizes the per-subdomain mean and initial densities and mean viscosities
// for `count` subdomains (a mesh change may alter the count within a run):
// the subdomains both sizes have keep their values at their indices, the
// others start at 0; nothing changes when the size is already `count`.
// False, with the arrays as they were, when memory runs short.
bool resize_subdomain_densities(uint32_t count);
// Frees the per-subdomain mean and initial densities and mean viscosities,
// which are made for the run's count of subdomains: a later run in the
// same process makes them for its own.
void free_subdomain_densities();
// Moves the pressure level of every closed compressible subdomain (flagged
// in Neumann_Subdom) so that its new mass matches the old one plus what
// entered (mass_delta). Returns 1.
int correct_closed_subdom_pressure();
// Whether the fluid cells' properties (temperature, density, Cp,
// viscosity, Prandtl number) may be evaluated for several cells at once on
// the solver's threads: not where the condensation, cavitation, real-air
// or energy-form models evaluate through state they keep between calls.
bool cell_properties_on_threads();
// New density and temperature of every cell from its new state; the
// transported densities follow the density. 1, or 0 when Tem_new cannot
// be had.
int calc_rho();
// r = the component of (point, or the cell's brick centre) - axis point
// normal to the subdomain's rotation axis.
void project_on_cell_plane(const CV* cell, const double* point, double r[3]);
