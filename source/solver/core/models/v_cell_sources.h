// Physical terms of one control volume for the equation assembly: body
// forces, the rotating frame's Coriolis coupling, heat and value sources,
// the implicit treatment of porous resistance, the sources of the
// turbulence equations with the damping of the low-Reynolds variant, and
// the thermal resistance of contact-resistance conditions on faces.
//
// The routines are pure functions of the values the caller passes in; none
// allocates.
#pragma once

#include <cstdint>

struct CV;

// Body force density by the region's gravity mode: 1 (rho - rho_ref) a, 2
// (rho - rho_ref) g (g null when gravity is off), 3 rho a; others none.
void body_force(int32_t gravity_mode, double rho, double rho_ref, const double region_acc[3],
                const double* gravity, double F[3]);
// Work of the force: sum (rho u_i) F_i / rho.
double body_force_work(const double mass_flux[3], double rho, const double F[3]);

// A volume or surface heat source by its kind: kind 4 a total over the
// body's volume or area (0 for none), kind 2 (volume) or 5 (surface) a
// density; others 0.
double heat_source_density(int32_t kind, bool surface, double total, double density,
                           double size);

// m = [[0, -c_z, c_y], [c_z, 0, -c_x], [-c_y, c_x, 0]], c = 2 omega axis,
// with the cell's (ramped) angular velocity; zero outside rotating regions.
void make_coriolis_matrix(const CV* cv, double m[9]);

// Force density omega^2 rho r of the rotating frame, r the vector from the
// rotation axis to the cell centre, across the axis.
void calc_centrifugal_force(const CV* cv, double F[3]);
// Clears the region's equation slots of `source` and adds the centrifugal
// force to slots 1-3.
void add_centrifugal_source(const CV* cv, double* source);

// Adds the off-diagonal Coriolis couplings times the cell volume at index
// cv id: coupling[0..5] = u-v, u-w, v-u, v-w, w-u, w-v.
void add_coriolis_to_matrix(const CV* cv, double* const coupling[6]);

// The weak direction of a unidirectional medium (every other eigenvalue of
// K at least 1000 times the smallest in magnitude): 1 with its unit vector
// in v; -1 when its eigenvector is zero (v zero); 0 for other media.
int32_t porous_weak_direction(const double K[9], double v[3]);

// Inputs of the implicit momentum terms of one cell.
struct SImplicitMomentum {
  const double* resistance;  // the cell's porous tensor K (9 doubles), null outside porous media
  double porous_volume;      // P(cv)
  const double* coriolis;    // make_coriolis_matrix of the cell, null outside rotating regions
  double volume;             // cell volume (multiplies the Coriolis matrix)
  double a;                  // brick volume of the cell
  double dt;                 // local time step
  const double* U;           // momentum, 3 doubles
  const double* g;           // the step's 3-vector, cleared by the caller
};
// Rewrites rate[0..2] so that porous resistance and Coriolis forces act
// implicitly; with neither, or a time step of 0, the rate stays.
void apply_implicit_momentum_terms(const SImplicitMomentum& in, double rate[3]);

// The turbulence values of one cell.
struct STurbulenceCell {
  int32_t model;          // negative: laminar
  double rho;
  double rho_k;
  double rho_eps;
  double mu;
  double f_mu;            // damping factor
  double production;      // production factor Pf
  double porous_share;    // P(cv) / V, 0 without porous media
  double mass_flux2;      // |rho u|^2
  double ref_velocity;    // region's reference velocity
};
struct STurbulenceConstants {
  double C_mu;
  double C_eps1;
  double C_eps2;
  double porous_viscosity_ratio;  // 0.01
};
// Explicit source S and implicit sink D of the turbulent energy, and the
// porous blending weight w with its target (w = 0, target = 1 outside
// porous media). A laminar cell gives S = D = 0 and leaves w and target.
void calc_k_sources(const STurbulenceCell& c, const STurbulenceConstants& k, bool porous,
                    double* S, double* D, double* w, double* target);
void calc_eps_sources(const STurbulenceCell& c, const STurbulenceConstants& k, bool porous,
                      double* S, double* D, double* w, double* target);

// Damping factor of the low-Reynolds variant at wall distance y; above 1
// gives 1, below 0 is logged and returned. A cell without density,
// viscosity or turbulent energy gives 1.
double Fmju(double rho, double rho_k, double rho_eps, double mu, double y);

// The f_mu of a cell by its turbulence model kind: 1.0 for kind 0, the
// damping blended towards 1 by the porous share for kind 1; `current` for
// other kinds.
double cell_fmu(int32_t kind, double damping, double porous_share, double current);

// A value over temperature: a constant, or a table clamped at its ends.
struct STemperatureTable {
  int32_t use_table;
  int32_t count;
  const double* T;
  const double* value;
  double constant;
};
// One contact-resistance condition (entry kind 31).
struct SContactResistance {
  int32_t mode;                    // 0 material and thickness, 1 resistance given
  double thickness;
  STemperatureTable conductivity;  // mode 0
  STemperatureTable resistance;    // mode 1
};
// Sum of the thermal resistances (K m^2/W) of a face's entries at the mean
// temperature of its two cells; a zero conductivity counts as 1e40.
double face_thermal_resistance(const SContactResistance* entries, int32_t count, double T_mean);

// Writes f_mu into the damping slot of every fluid cell (pFCV order): 1.0
// for the standard model, the low-Reynolds damping at the cell's wall
// distance (wall_dist) for the low-Reynolds variant, blended towards 1 by
// the cell's porous share (Vol_porous over its volume) in porous runs.
// Laminar cells and other kinds are left alone.
void update_fmu();

// The viscosity slot of a cell of a turbulent region: the slot keeps the
// medium's own viscosity `laminar_viscosity`, since the readers add the
// turbulent part C_mu f_mu (rho k)^2 / (rho eps) themselves; the
// wall-distance dependence lies in the damping f_mu, which this refreshes
// for the cell at its wall distance as update_fmu does for every cell, so
// the turbulent part of a low-Reynolds cell vanishes towards the wall from
// the first step on. Bound as the initial-condition code's
// turbulent_wall_viscosity.
double cell_wall_viscosity(const CV* cv, double laminar_viscosity);

// ---- sources and resistances of the mesh's cells and faces ----
struct FACE_W;

// The run's k-epsilon constants: C_mu of the turbulent viscosity (Cmu, as
// its readers take it), the standard C_eps1 = 1.44 and C_eps2 = 1.92, and
// the turbulent-to-molecular viscosity ratio of porous material, 0.01.
STurbulenceConstants run_turbulence_constants();
// The turbulence values of a fluid cell from its state: rho k and rho eps
// in the two slots after the heat variable, f_mu from the damping slot (1
// without one), the production factor of the step's velocity gradients
// (Conv[0] at the cell's number; 0 before they exist), the porous share.
STurbulenceCell cell_turbulence(const CV* cv);
// The linearised source s - l x of the turbulent energy (which 0) or of
// its dissipation (which 1) of a fluid cell, with the porous blending
// weight w and its target (calc_k_sources, calc_eps_sources). A laminar
// cell gives s = l = 0 and leaves w and target. Bound as the flow service
// turbulence_source.
int cell_turbulence_source(const CV* cv, int which, double* s, double* l, double* w, double* target);

// The implicit porous and Coriolis terms of an explicit step on the rate R3
// of fluid cell cv (brick volume Vb, local time step dt), with the cell's
// porous tensor and volume (apply_implicit_momentum_terms). Bound as the
// flow service porous_momentum.
void cell_porous_momentum(const CV* cv, const double centre[3], double Vb, double dt, double R3[3]);

// Clears the region's equation slots of `source` and adds the body force
// (rho - rho_ref) g of the run's gravity (none when it is off) with its
// work, and the heat of the volume sources that cover the cell, evaluated
// at `point`: into slot 0 in the energy mode, else slot 5.
void calc_volume_sources(const CV* cv, const double* point, double* source);
// 1 and the share-weighted mean of the value conditions (volume sources of
// kind 0, parameter 1) covering the cell whose scope fits it; 0 when none
// applies or the shares sum to zero.
int cell_volume_source_value(const CV* cv, double* value);
// Sum of the thermal resistances (K m^2/W) of the face's contact
// resistances (entries of kind 31); 0 when it has none.
double face_contact_resistance(const FACE_W* face);
// The volume heat law a - b T of a solid cell per unit heat capacity: the
// heat of the heat sources (kinds 2 and 4) whose solid scope covers it,
// divided by the body's heat capacity at T; b is 0. Returns 1 when a is
// not 0. Bound as the flow service volume_heat_law.
int cell_volume_heat_law(const CV* cv, double T, double* a, double* b);
// The heat law a - b T per unit area of a wall face from the surface heat
// sources (kinds 4 and 5) on it, each over the part of the face it covers;
// returns 1 when either is not 0. Bound as the flow service face_heat_law.
int face_source_heat_law(const FACE_W* face, double* a, double* b);
