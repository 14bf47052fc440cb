// The solver's slot table, the component aliases and the integrands of
// surface and volume goals. See fpar_slots.h.
#include "common/flowpar/fpar_slots.h"

#include <cmath>

#include "common/flowpar/c_refparams.h"
#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/v_gaspar_comp.h"

// clang-format off
//    slot  component  mask  evaluator  vector
const SFparSlot FparSlotTable[] = {
    {0, -1, 0x22, fpar_P, 0},
    {1, -1, 0x22, fpar_P0, 0},
    {2, -1, 0x22, fpar_Pdyn, 0},
    {3, -1, 0x22, fpar_T, 0},
    {211, -1, 0x41, fpar_Usolid, 0},
    {74, -1, 0x22, fpar_T, 0},
    {75, -1, 0x41, fpar_Usolid, 0},
    {4, -1, 0x22, fpar_Rho, 0},
    {5, -1, 0x22, fpar_VelVector, 1},
    {122, -1, 0x22, fpar_VelRRFVector, 1},
    {9, -1, 0x22, fpar_Mach, 0},
    {129, -1, 0x34c, fint_heat_flux_vector, 1},
    {10, -1, 0x22, fpar_mt, 0},
    {11, -1, 0x22, fpar_Tturb, 0},
    {12, -1, 0x22, fpar_Lturb, 0},
    {13, -1, 0x22, fpar_Tu, 0},
    {14, -1, 0x22, fpar_K, 0},
    {15, -1, 0x22, fpar_E, 0},
    {16, -1, 0x8, fpar_Cf, 0},
    {17, -1, 0x8, fpar_St, 0},
    {18, -1, 0x10c, fpar_Hf, 0},
    {24, -1, 0x22, fpar_HC, 0},
    {19, -1, 0x8, fpar_Tau, 0},
    {25, -1, 0x22, fpar_LamV, 0},
    {26, -1, 0x22, fpar_Pr, 0},
    {50, -1, 0x18, fpar_BC, 0},
    {51, -1, 0x8, fpar_gs, 0},
    {52, -1, 0x22, fpar_Fmju, 0},
    {53, -1, 0x22, fpar_T_visc, 0},
    {66, -1, 0x8, fpar_ue, 0},
    {67, -1, 0x8, fpar_teta, 0},
    {68, -1, 0x8, fpar_pTau, 0},
    {69, -1, 0x8, fpar_pq, 0},
    {70, -1, 0x8, fpar_delta, 0},
    {71, -1, 0x8, fpar_delta_T, 0},
    {72, -1, 0x8, fpar_rdelta, 0},
    {73, -1, 0x8, fpar_rdelta_T, 0},
    {244, -1, 0x134, fint_mass_flux, 0},
    {200, -1, 0x134, fint_mass_flow, 0},
    {201, -1, 0x134, fint_volume_flow, 0},
    {202, -1, 0x106, fint_mass, 0},
    {239, -1, 0x106, fint_fluid_volume, 0},
    {240, -1, 0x105, fint_solid_volume, 0},
    {203, -1, 0x10c, fint_pressure_force, 1},
    {231, -1, 0x10c, fint_total_force, 1},
    {207, -1, 0x10c, fint_friction_force, 1},
    {136, -1, 0x34c, fint_heat_flow_vector, 1},
    {234, -1, 0x134, fint_heat_flow, 0},
    {235, -1, 0x134, fint_heat_flow_pos, 0},
    {236, -1, 0x134, fint_heat_flow_neg, 0},
    {208, -1, 0x134, fint_species_mass_flow, 0},
    {209, -1, 0x134, fint_species_volume_flow, 0},
    {210, -1, 0x134, fint_mass_flow_in, 0},
    {219, -1, 0x134, fint_volume_flow_in, 0},
    {212, -1, 0x22, fpar_MassFraction, 0},
    {213, -1, 0x22, fpar_VolumeFraction, 0},
    {214, -1, 0x30, fint_species_mass_flow_in, 0},
    {215, -1, 0x208, fint_wall_heat_pos, 0},
    {216, -1, 0x208, fint_wall_heat_neg, 0},
    {97, -1, 0x22, fpar_Sound, 0},
    {121, -1, 0x22, fpar_Cond_MC, 0},
    {119, -1, 0x22, fpar_Cond_MFR, 0},
    {120, -1, 0x22, fpar_Cond_Lim, 0},
    {54, -1, 0x80, fpar_R_out, 0},
    {55, -1, 0x80, fpar_R_J, 0},
    {220, -1, 0x80, fint_R_out_power, 0},
    {221, -1, 0x80, fint_R_J_power, 0},
    {233, -1, 0x31c, fint_area_vector, 1},
    {79, -1, 0x22, fpar_T0, 0},
    {80, -1, 0x22, fpar_Rho0, 0},
    {232, -1, 0x10c, fint_one, 1},
    {238, -1, 0x10c, fint_one, 1},
    {237, -1, 0x10c, fint_one, 1},
    {245, -1, 0x22, fint_one, 0},
    {27, 0, 0x2, fpar_MassFraction, 0},
    {28, 1, 0x2, fpar_MassFraction, 0},
    {29, 2, 0x2, fpar_MassFraction, 0},
    {30, 3, 0x2, fpar_MassFraction, 0},
    {31, 4, 0x2, fpar_MassFraction, 0},
    {32, 5, 0x2, fpar_MassFraction, 0},
    {33, 6, 0x2, fpar_MassFraction, 0},
    {34, 7, 0x2, fpar_MassFraction, 0},
    {35, 8, 0x2, fpar_MassFraction, 0},
    {36, 9, 0x2, fpar_MassFraction, 0},
    {37, 0, 0x2, fpar_VolumeFraction, 0},
    {38, 1, 0x2, fpar_VolumeFraction, 0},
    {39, 2, 0x2, fpar_VolumeFraction, 0},
    {40, 3, 0x2, fpar_VolumeFraction, 0},
    {41, 4, 0x2, fpar_VolumeFraction, 0},
    {42, 5, 0x2, fpar_VolumeFraction, 0},
    {43, 6, 0x2, fpar_VolumeFraction, 0},
    {44, 7, 0x2, fpar_VolumeFraction, 0},
    {45, 8, 0x2, fpar_VolumeFraction, 0},
    {46, 9, 0x2, fpar_VolumeFraction, 0},
    {-1, 0, 0, nullptr, -1},
};

//    slot  component  base
const SFparAlias FparAliasList[] = {
    {5, -2, 5},      {6, 0, 5},       {7, 1, 5},       {8, 2, 5},
    {122, -2, 122},  {123, 0, 122},   {124, 1, 122},   {125, 2, 122},
    {129, -2, 129},  {130, 0, 129},   {131, 1, 129},   {132, 2, 129},
    {136, -2, 136},  {137, 0, 136},   {138, 1, 136},   {139, 2, 136},
    {233, -2, 233},  {222, 0, 233},   {223, 1, 233},   {224, 2, 233},
    {203, -1, 203},  {225, 0, 203},   {226, 1, 203},   {227, 2, 203},
    {231, -1, 231},  {204, 0, 231},   {205, 1, 231},   {206, 2, 231},
    {207, -1, 207},  {228, 0, 207},   {229, 1, 207},   {230, 2, 207},
    {-1, 0, 0},
};
// clang-format on

const SFparSlot* fpar_find_slot(int32_t slot) {
  // The first row with the slot wins, and the row with slot -1 ends the search, so asking for -1
  // gives null. Component slots have no row of their own: 6 is found only through its alias, as
  // component 0 of slot 5.
  for (const SFparSlot* s = FparSlotTable; s->slot != -1; ++s) {
    if (s->slot == slot) return s;
  }
  return nullptr;
}

// `out` must hold FPAR_SLOT_COUNT elements, as it is written by slot number and not appended to.
void fpar_build_alias_array(SFparAlias* out) {
  // Every slot starts as no alias, with base -1. The base tells an alias from a plain slot, not
  // the component: -2 also stands in real rows such as that of slot 5. After the second loop
  // out[7] is {7, 1, 5}, while out[3] stays {3, -2, -1}.
  for (int32_t i = 0; i < FPAR_SLOT_COUNT; ++i) out[i] = {i, -2, -1};
  for (const SFparAlias* a = FparAliasList; a->slot != -1; ++a) {
    // A row outside the array is dropped rather than written past its end.
    if (a->slot >= 0 && a->slot < FPAR_SLOT_COUNT) out[a->slot] = *a;
  }
}

namespace {

// Cells and surface points come without a face, so null has to be answered here. The type array is
// indexed by the face's fid, hence the range test before it is read.
bool is_opening(const FACE_W* face) {
  return face != nullptr && fw_WType != nullptr && face->fid >= 0 && face->fid < nFw_total && fw_WType[face->fid] > 0;
}

// Surface integrands of flow through a face exist only on openings.
bool flows_through(const SFpInfo* p) { return p->isVolume || is_opening(p->face); }

// A place without a fluid state gives 0, which `per` then turns into a flow of 0 instead of a
// division by zero.
double density_of(SFpInfo* p) {
  const double* U = p->get_U();
  return U != nullptr ? U[4] : 0.0;
}

// Only an exact 0 is caught; a tiny divisor still divides.
double per(double value, double d) { return d != 0.0 ? value / d : 0.0; }

// The second face value is the mass flux into the domain at an opening, so outflow gives 0. At a
// wall the same field holds the shear stress, which is why callers test flows_through first.
double inflow_flux(const SFpInfo* p) {
  const double tau = p->Usurf[1];
  return p->UsurfValid && tau > 0.0 ? tau : 0.0;
}

// Sets the value to the length, so it is never negative; the heat vectors below set a signed value
// themselves.
void set_vector(SFpInfo* p, const double v[3]) {
  for (int a = 0; a < 3; ++a) p->vector[a] = v[a];
  p->value = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The pressure that pushes on a wall: relative to the project's reference
// pressure when it sets one, else to the region's.
double wall_relative_pressure(SFpInfo* p) {
  // The face must not be null, since the region's pressure is taken from its second cell. Both
  // force integrands make sure of that through on_wall_class_a.
  const double P = fpar_P(p);
  // The reference values have to be collected before the flag below is read. With a pressure of
  // 150 and a reference of 100 the result is 50.
  if (RefParams.stale) CollectRefParams(REFPAR_ALL);
  if (RefParams.hasRefPressure) return P - RefParams.refPressure;
  return calc_P_rel(p->face->r_cv, P);
}

bool on_wall_class_a(const SFpInfo* p) {
  return p->face != nullptr && !is_opening(p->face) && p->face->is_type_a();
}

// Energy per volume over density is energy per mass, and the signed mass flow carries it: 600 / 2
// * 0.5 = 150. Inflow counts as positive.
double energy_flow(SFpInfo* p) {
  const double* U = p->get_U();
  if (U == nullptr || p->cv == nullptr) return 0.0;
  return per(calc_rhoE_total(p->cv, U), U[4]) * p->flowRate;
}

}  // namespace

// ======================================================================
// Volumes and mass
// ======================================================================

double fint_mass(SFpInfo* p) { return density_of(p) * p->fluidVolume; }
double fint_fluid_volume(SFpInfo* p) { return p->fluidVolume; }
double fint_solid_volume(SFpInfo* p) { return p->cvVolume; }
double fpar_Usolid(SFpInfo* p) { return p->get_Usolid(); }
double fint_one(SFpInfo*) { return 1.0; }

// ======================================================================
// Flows through openings
// ======================================================================

double fint_mass_flow(SFpInfo* p) { return p->flowRate; }
double fint_mass_flux(SFpInfo* p) { return per(p->flowRate, p->area); }

// Keeps the sign of the mass flow: 0.6 at a density of 1.2 gives 0.5.
double fint_volume_flow(SFpInfo* p) {
  return flows_through(p) ? per(p->flowRate, density_of(p)) : 0.0;
}

double fint_species_mass_flow(SFpInfo* p) {
  return flows_through(p) ? fpar_MassFraction(p) * p->flowRate : 0.0;
}

// Divides by the density of the whole fluid, not of the species. A fraction of 0.2 in a flow of
// 0.6 at density 1.2 gives 0.1.
double fint_species_volume_flow(SFpInfo* p) {
  return flows_through(p) ? per(fpar_MassFraction(p) * p->flowRate, density_of(p)) : 0.0;
}

// Outflow is cut off at each place before anything is summed: places with 3 and -1 add up to 3
// here, but to 2 in fint_mass_flow.
double fint_mass_flow_in(SFpInfo* p) { return flows_through(p) ? p->area * inflow_flux(p) : 0.0; }

double fint_volume_flow_in(SFpInfo* p) {
  return flows_through(p) ? per(p->area * inflow_flux(p), density_of(p)) : 0.0;
}

double fint_species_mass_flow_in(SFpInfo* p) {
  return flows_through(p) ? fpar_MassFraction(p) * inflow_flux(p) * p->area : 0.0;
}

// ======================================================================
// Heat
// ======================================================================

double fint_heat_flow(SFpInfo* p) {
  // At a wall the first face value is the wall's heat flux, so without this test it would be
  // counted as heat carried by the flow.
  if (!p->isVolume && !is_opening(p->face)) return 0.0;
  // This form takes the energy from the cell's state and the mass flow; the other takes the energy
  // flux stored for the face, which is usable only when marked valid.
  if (EnergyForm != 0) return energy_flow(p);
  return p->UsurfValid ? p->area * p->Usurf[0] : 0.0;
}

// The split is made per place, so this and fint_heat_flow_neg add up to fint_heat_flow. Places
// with 5 and -3 give 5 here, -3 there and 2 in total.
double fint_heat_flow_pos(SFpInfo* p) {
  const double h = fint_heat_flow(p);
  return h > 0.0 ? h : 0.0;
}

double fint_heat_flow_neg(SFpInfo* p) {
  const double h = fint_heat_flow(p);
  return h < 0.0 ? h : 0.0;
}

double fint_wall_heat_pos(SFpInfo* p) {
  const double h = fpar_q(p) * p->area;
  return h > 0.0 ? h : 0.0;
}

double fint_wall_heat_neg(SFpInfo* p) {
  const double h = fpar_q(p) * p->area;
  return h < 0.0 ? h : 0.0;
}

double fint_R_out_power(SFpInfo* p) { return fpar_R_out(p) * p->area; }
double fint_R_J_power(SFpInfo* p) { return fpar_R_J(p) * p->area; }

double fint_heat_flux_vector(SFpInfo* p) {
  // A surface point without a wall face takes the flux vector of its cell. The value becomes the
  // part of it along the area vector, signed, and not its length.
  if (p->isVolume) {
    if (fpar_HFvVector(p) == 0.0) return 0.0;
    p->value = per(p->S[0] * p->vector[0] + p->S[1] * p->vector[1] + p->S[2] * p->vector[2], p->area);
    return 1.0;
  }
  // A face has only a scalar flux, which is laid along the unit normal S / area. With q = 100, S =
  // (0, 0, 2) and area 2 the vector is (0, 0, 100); a negative q turns it round and stays negative
  // in the value.
  const double q = fpar_q(p);
  for (int a = 0; a < 3; ++a) p->vector[a] = per(q * p->S[a], p->area);
  p->value = q;
  return 1.0;
}

double fint_heat_flow_vector(SFpInfo* p) {
  // Scales the vector and the value left in the point by the call, so it must come first. The
  // example of the flux vector becomes (0, 0, 200) with value 200.
  const double ok = fint_heat_flux_vector(p);
  if (ok == 0.0) return 0.0;
  p->value *= p->area;
  for (int a = 0; a < 3; ++a) p->vector[a] *= p->area;
  return ok;
}

// ======================================================================
// Area and forces
// ======================================================================

double fint_area_vector(SFpInfo* p) {
  for (int a = 0; a < 3; ++a) p->vector[a] = p->S[a];
  p->value = p->area;
  return 1.0;
}

double fint_pressure_force(SFpInfo* p) {
  if (!on_wall_class_a(p)) return 0.0;
  const double rel = wall_relative_pressure(p);
  // The area vector points from the wall into the fluid, the face's second cell, and pressure
  // pushes the other way. A relative pressure of 50 on S = (0, 0, 2) gives (0, 0, -100).
  const double f[3] = {-rel * p->S[0], -rel * p->S[1], -rel * p->S[2]};
  set_vector(p, f);
  return 1.0;
}

double fint_friction_force(SFpInfo* p) {
  // The call leaves the fluid's velocity in p->vector. It is copied below because set_vector later
  // writes the force to the same place.
  if (!on_wall_class_a(p) || fpar_VelRRFVector(p) == 0.0) return 0.0;
  const double u[3] = {p->vector[0], p->vector[1], p->vector[2]};
  const double* n = p->face->normal;
  double w[3];
  get_wall_velocity(p->face, w);
  const double wn = w[0] * n[0] + w[1] * n[1] + w[2] * n[2];
  // Only the wall's motion along the facet is kept: (1, 0, 2) with normal (0, 0, 1) becomes (1, 0,
  // 0). The tests for a moving wall below see this reduced velocity, so a wall moving purely along
  // its normal counts as resting.
  for (int a = 0; a < 3; ++a) w[a] -= wn * n[a];
  // The friction acts against the fluid's slip on the wall's motion where
  // the fluid's velocity is read: a turning wall's velocity at the face
  // differs from its rigid turning at the cell's centre by more than the
  // slip itself, and the slip of the fluid turning past a facet is taken
  // along the facet. A translating wall moves alike at both. Where the
  // wall's motion is not known but its velocity at the face is (the
  // results keep only that), a moving wall's slip is taken along the facet
  // too: the cell's centre lies off the face's normal, and the turning
  // between them would tilt the friction out of the wall.
  const CV* cell = p->cv != nullptr ? p->cv : p->face->r_cv;
  bool turning = FlowServices.wall_motion_at == nullptr && (w[0] != 0.0 || w[1] != 0.0 || w[2] != 0.0);
  if (FlowServices.wall_motion_at != nullptr && cv_valid(cell) && (w[0] != 0.0 || w[1] != 0.0 || w[2] != 0.0)) {
    double c[3], there[3], here[3];
    cell->get_center(c);
    get_wall_motion_at(p->face, c, there);
    // The velocity is read again because w has lost its normal part, and the difference must be
    // between two full velocities.
    get_wall_velocity(p->face, here);
    for (int a = 0; a < 3; ++a) {
      w[a] += there[a] - here[a];
      // The comparison is exact, so equal velocities at both places, as on a translating wall,
      // leave the slip unprojected.
      turning = turning || there[a] != here[a];
    }
  }
  if (FlowSwitches.wall_friction != 0) {
    double add[3];
    // Runs after the shift to the cell's centre, so the call receives the shifted wall velocity.
    calc_wall_friction_vector(p->face, w, add);
    for (int a = 0; a < 3; ++a) w[a] += add[a];
  }
  double d[3] = {u[0] - w[0], u[1] - w[1], u[2] - w[2]};
  if (turning) {
    // The shift above can bring a normal part back into w, so the projection is done on the slip
    // itself and not on w alone.
    const double dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    for (int a = 0; a < 3; ++a) d[a] -= dn * n[a];
  }
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Without slip the friction has no direction, and the division below would be by zero. On this
  // return p->vector still holds the fluid's velocity, so callers must check the result before
  // reading it.
  if (len == 0.0) return 0.0;
  // Gives the force the size stress times area and the direction of the slip. A stress of 0.5 on
  // area 2 with slip (3, 4, 0) has scale 0.2 and force (0.6, 0.8, 0), of length 1.
  const double scale = p->Usurf[1] * p->area / len;
  const double f[3] = {scale * d[0], scale * d[1], scale * d[2]};
  set_vector(p, f);
  return 1.0;
}

double fint_total_force(SFpInfo* p) {
  // Friction goes first because it also makes the wall test that the pressure part relies on. Its
  // vector is copied before set_vector replaces it with the sum.
  if (fint_friction_force(p) == 0.0) return 0.0;
  const double friction[3] = {p->vector[0], p->vector[1], p->vector[2]};
  const double rel = wall_relative_pressure(p);
  // The parts are added as vectors, so the value is the length of the sum and not the sum of the
  // two lengths.
  const double f[3] = {friction[0] - rel * p->S[0], friction[1] - rel * p->S[1], friction[2] - rel * p->S[2]};
  set_vector(p, f);
  return 1.0;
}
