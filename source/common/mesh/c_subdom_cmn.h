// The solver's per-region record. A region (subdomain) is a connected set of
// control volumes of one medium with one settings record and one layout of
// the per-cell value vector; every cv points to the record of its region.
//
// Only the fields that the property and flow-parameter code reads are held
// here so far; the model intake fills them and the region constructor lays
// out the value vector.
#pragma once

#include <cstdint>

struct SUBDOMAIN {
  int32_t index;          // own position in Subdom; index into per-region lists
  int32_t medium_kind;    // 0 fluid, 1 and 3 solid kinds, 2 void body
  double fluid_kind;      // fluid kind code: 0 gas, 100, 400, 500, 600
  int32_t NC;             // number of species
  int32_t first_species;  // slot of the first species density
  int32_t n_total;        // total variable count (vector length)
  int32_t n_active;       // active (primary) variable count
  int32_t state_size;     // state size
  int32_t n_copied;       // number of state values copied per cell
  int32_t first_turb;     // first turbulence slot (rho k; rho eps follows)
  int32_t n_turb;         // turbulence slot count
  int32_t turb_model;     // turbulence model index, negative for laminar flow
  int32_t slot_energy;    // volumetric energy or enthalpy
  int32_t slot_T;         // temperature
  int32_t slot_k;         // turbulent energy
  int32_t slot_Cp;        // specific heat
  int32_t slot_visc;      // dynamic viscosity
  int32_t slot_Pr;        // Prandtl number
  int32_t slot_sound;     // sound speed; 0 when the region stores none
  int32_t slot_fmu;       // damping factor f_mu
  int32_t slot_extra;     // optional extra variable, negative when absent
  double sigma[4];        // model constants of the turbulence slots
  int32_t LC;             // stores the sound speed (low-compressibility form)
  int32_t NONNEWTON;      // non-Newtonian liquid: viscosity stored in the state
  int32_t STEAM;          // condensation model (0, 1, 2)
  int32_t CAVITATION;     // cavitating-liquid model
  double cav_gas_fraction;  // dissolved-gas mass fraction of the cavitation model
  double P_ref;           // reference pressure, Pa
  double rho_ref;         // reference density, kg/m^3
  int32_t rotating;       // rotation switch
  int32_t rotating_region;  // index of its rotating region in the run's table
  int32_t rotation_ramp;  // the angular velocity is ramped over the first iterations
  double omega;           // angular velocity, rad/s
  double axis_origin[3];  // a point of the rotation axis
  double axis_dir[3];     // unit direction of the rotation axis
  int32_t stored_sound;   // stored-sound-speed switch: set by the layout for LC or compressible regions
  int32_t compressibility;  // compressibility option
  int32_t fixed_T;        // fixed-temperature flag
  int32_t face_averaging; // face-averaging switch
  double volume;          // the subdomain's volume, m^3 (sum of its cells' volumes)
  double MWS;             // velocity scale, m/s (0 until estimated): the reference velocity of the accuracy
                          // scales and of the fallbacks where a local velocity is 0
  double RefDensity2;     // second and third reference densities, kg/m^3; rho_ref is the first
  double RefDensity3;
  int32_t medium_flag;        // 1 for a gas-like medium (the kinds that store the sound speed)
  int32_t non_newtonian_flag; // 1 for a non-Newtonian liquid

  // Inputs of the value layout, set by the model intake.
  int32_t n_base;         // base equations
  double turb_setting;    // 0 or more: turbulence on
  double species_setting; // species equations
  double further_setting; // further equations
  int32_t aux_switch;     // an auxiliary stored value
  int32_t aux_suppress;   // suppresses it (and keeps the optional value)
  int32_t mode_field;     // 2 adds a stored value
  int32_t extra_count;    // extra stored values

  // The layout init_subdom_data derives (indices into the value vector; 0 for an absent value).
  int32_t first_further;  // first further-equation index
  int32_t n_further;      // further equations
  int32_t slot_optional;  // optional stored value
  int32_t slot_props;     // first of the four property values (the viscosity)
  int32_t slot_aux;       // auxiliary stored value
  int32_t slot_mode2;     // mode-2 stored value
  int32_t first_extra;    // first extra stored value (the vector's end when none)
  double d_n_turb;        // copies for the double-valued settings
  double d_n_total;
  double d_n_active;

  int32_t high_mach;      // high-Mach option: faces above Mach 0.999 are interpolated first-order
  int32_t n_hyper;        // hypersonic mode: further state entries carried by the compressible flux
  int32_t first_hyper;    // slot of the first of them
  int32_t velocity_bound; // the per-step check limits the cell speed to a multiple of the bound value
  int32_t slot_bound;     // slot of that bound value (a speed)
  int32_t high_speed;     // high-speed setting: the multiple is 1000 instead of 3

  // The run settings as the subdomain was set up with them; element 87 of
  // the integer copy is the rotation flag, element 277 of the real copy the
  // subdomain's volume.
  double own_a_arr[320];
  int32_t own_I_arr[100];
};

// The largest equation count plus turbulence equations a cell may have.
inline constexpr int32_t U_DIM_MAX = 25;

// Lays out a subdomain's value vector from its inputs. `model_mode` is the
// run's model mode (0, 1 or 2), `solid_values` the run's solid value count.
void init_subdom_data(SUBDOMAIN* s, int32_t model_mode, int32_t solid_values);
// Lays out a fluid subdomain from a copy of the run settings (the 320 reals
// `a` and 100 integers `I` kept for it): equation counts, turbulence and
// rotation switch, then the value vector as init_subdom_data places it.
// Both value arrays of a cell hold the whole vector.
void init_subdom_from_settings(SUBDOMAIN* s, const double* a, const int32_t* I, int32_t model_mode,
                               int32_t solid_values);
// The length every cell's value vector must have (the larger of the solid
// value count and the largest value count), or -1 after logging when the
// largest equation and turbulence counts pass U_DIM_MAX: the fixed-size
// buffers of a cell could not hold such a vector.
int32_t check_U_DIM_MAX(const SUBDOMAIN* fluid, int32_t n_fluid, int32_t solid_values);

// The real-air values a region keeps in the real-air modes, in this order in
// the slots from its `first_hyper` on. The region layout alone places the
// block; every reader and writer takes the position from it.
enum RealAirValue : int32_t { kRealAirMu, kRealAirT, kRealAirCp, kRealAirPr, kRealAirGamma, kRealAirM };
inline constexpr int32_t kRealAirValues = 6;

// Whether a region's value vector holds the whole real-air block.
inline bool has_real_air_slots(const SUBDOMAIN& s) {
  return s.n_hyper >= kRealAirValues && s.first_hyper > 5 && s.first_hyper + kRealAirValues <= s.n_total;
}

// The slot of one real-air value in a region's value vector.
inline int32_t real_air_slot(const SUBDOMAIN& s, RealAirValue v) { return s.first_hyper + v; }

// The real-air block of a value vector of the region, or null when the
// region keeps none.
inline const double* real_air_block(const double* values, const SUBDOMAIN* s) {
  return values != nullptr && s != nullptr && has_real_air_slots(*s) ? values + s->first_hyper : nullptr;
}

// The regions of the run (fluid ones, then the solid record), set by the intake.
extern SUBDOMAIN* Subdom;
extern int32_t nSubdom;
