// Effective diffusion coefficients of a cell's transported variables and
// the mixture functions shared by the property code (reciprocal molar mass,
// gamma of a gas mixture, the split of a mixture fraction).
//
// The four per-cell stores are made by diffc_store_fill and hold the values
// of one solver step; diffc_store_refill takes the next step's values into
// the same arrays while the cell table keeps its count; the flux routines
// pick a cell's coefficient vector from them.
#pragma once

#include <cstdint>

struct CV;
struct SUBDOMAIN;

extern double* store_mju_lv;   // laminar viscosity by cell id
extern double* store_mju_lt;   // laminar thermal coefficient mu/Pr
// The turbulent stores are held only when a cell of the table has a
// turbulence model; null, they stand for zeros.
extern double* store_mju_tv;   // turbulent viscosity
extern double* store_mju_tt;   // turbulent thermal coefficient mu_t/sigma_T
extern double PrTurb;          // turbulent Prandtl number sigma_T
extern int32_t MolarMassFromState;  // STEAM regions: 1/M from p/(rho R T)
extern int32_t ZeroDiffusionSwitch;      // per-cell switch of the main loop
extern double* ZeroDiffusionCells;       // per cell id: positive switches diffusion off

void diffc_reset();

void diffc_cell_values(const CV* cv, double out[4]);
// Makes and fills the stores unless they are held; 1, or 0 when memory runs short.
int32_t diffc_store_fill();
// The cells' present values into the stores held, or into new ones when
// none are held or the cell table's count has changed; 1, or 0 as above.
int32_t diffc_store_refill();
void DiffInc_pick(const CV* cv, double* out);
// The one slot of DiffInc_pick's vector, as that vector would hold it
// (0 past `room`, the length the caller zero-filled), without writing
// the others; the stores must be held.
double DiffInc_pick_slot(const CV* cv, int32_t slot, int32_t room);

// Which store DiffInc_pick_slot reads for one slot: that depends on the
// cell's subdomain and the slot alone, so a caller reading the same slot of
// many cells of one subdomain makes the choice once and reads each cell's
// value with DiffInc_slot_value.
struct SDiffSlotChoice {
  enum Kind : int32_t { kZero, kViscous, kThermal, kTurbulent } kind = kZero;
  double sigma = 1.0;  // the turbulence slot's model constant (kTurbulent)
};
SDiffSlotChoice DiffInc_slot_choice(const SUBDOMAIN* sd, int32_t slot, int32_t room);
// The value DiffInc_pick_slot gives for cell `id` by the same arithmetic;
// the stores must be held.
inline double DiffInc_slot_value(const SDiffSlotChoice& c, int32_t id) {
  const double tv = store_mju_tv != nullptr ? store_mju_tv[id] : 0.0;
  switch (c.kind) {
    case SDiffSlotChoice::kViscous: return store_mju_lv[id] + tv;
    case SDiffSlotChoice::kThermal: return store_mju_lt[id] + (store_mju_tt != nullptr ? store_mju_tt[id] : 0.0);
    case SDiffSlotChoice::kTurbulent: return store_mju_lv[id] + tv / c.sigma;
    case SDiffSlotChoice::kZero: break;
  }
  return 0.0;
}
void diffc_store_free();
void diffc_direct(const CV* cv, const double* state, double* out);

double calc_inv_molar_mass(const CV* cv, const double* Y);
double calc_inv_molar_mass_from(const CV* cv, int32_t a, const double* Y);
double inv_molar_mass_global(const double* Y);
double gamma_mix(const double* Y);
void burnt_mixture_split(double f, double* fuel, double* oxidiser, double* product);
