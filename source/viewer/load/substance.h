// The results library's statistics of surface and volume parameters: the
// accumulate and finish kernels that the surface and volume parameter
// catalogue attaches to its parameters, and the hand-over of a query
// list's values to them at each place of a field walk; the library's
// evaluator registry with its own shear force.
//
// A statistics record is an SFparAccum: vectors[0..2] is the first vector
// sum V1, vectors[3..5] the second V2; sum/weight are S1/W1 and
// sum2/weight2 are S2/W2, which hold the two averages after finishing.
// `fresh` marks a record that has taken no sample yet; it is what starts a
// record, so that a first sample of zero weight does not leave the next
// one to restart the minimum and maximum.
#pragma once

#include <cstdint>
#include <vector>

#include "common/flowpar/fpar_accum.h"
#include "common/flowpar/fpar_query_list.h"
#include "common/flowpar/fpar_scan.h"

// Area-weighted (S1/W1) and mass-flow-weighted (S2/W2) surface average.
// The query point's cellShare is the element's weight, flowRate its mass flow.
void acc_surface_average(SFparAccum* rec, SFpInfo* p, double x);
// Average of x per unit of the fluid part's volume (fluidVolume).
void acc_fluid_volume_share(SFparAccum* rec, SFpInfo* p, double x);
// Average of x per unit of the solid control volume's volume (cvVolume).
void acc_solid_volume(SFparAccum* rec, SFpInfo* p, double x);
// Divides S1, V1 by W1 and S2, V2 by W2, with the empty-weight rules.
void fin_vector_average(SFparAccum* rec);

// One parameter's statistics in the catalogue's list.
struct CParamStatistics {
  int32_t domain = 0;     // 0 surface, 1 volume
  int32_t kind = 0;       // 0 scalar, 1 vector
  int32_t parameter = 0;  // the parameter's number in the query list
  SFparAccum record{};
  fpar_accum_fn accumulate = nullptr;
  fpar_finalize_fn finish = nullptr;
};

// Selection bits of apply_query_values_to_statistics.
inline constexpr uint32_t STAT_SURFACES = 1;   // take surface statistics
inline constexpr uint32_t STAT_VOLUMES = 2;    // take volume statistics
inline constexpr uint32_t STAT_FLAGGED = 4;    // only entries whose mask has bit 7 (else only the others)
inline constexpr uint32_t STAT_ENTRY_FLAG = 0x80;

// Feeds every selected statistics object from the list's value of its own
// parameter (components are not taken from a base parameter's vector).
void apply_query_values_to_statistics(std::vector<CParamStatistics>& statistics, const CFparQueryList& list,
                                      SFpInfo* p, uint32_t selection);

// The shear force on a type-a wall face that is not an opening, as the
// query point's vector (its length in `value`): the wall shear stress
// times the area along the cell's velocity relative to the wall velocity
// of the loaded results. 1 with the force, 0 when there is none (no
// valid wall values, no velocity, or none relative to the wall).
double fpar_shear_force(SFpInfo* p);
// The active particle study's totals over a wall face: its erosion and
// accumulation mass rates times the face's area, and the particle mass
// flow (the magnitude of the latter); 0 without an active study.
double fpar_total_erosion_mass_rate(SFpInfo* p);
double fpar_total_accumulation_mass_rate(SFpInfo* p);
double fpar_particle_mass_flow_rate(SFpInfo* p);
// The results library's evaluator registry, the one table of every query
// list of the library: the solver's rows, with the shear force evaluated
// by fpar_shear_force, and after them the particle study's wall rows 170
// to 174 and 241 to 243; ends with slot -1.
const SFparSlot* results_fpar_slots();

// The walk over every query point of the loaded field (solid and fluid
// control volumes for SCAN_CELLS, wall faces for SCAN_FACES, `hook` after
// each face) within a nested range of the library's progress reporter; 1,
// or 0 without a list, a callback or flags.
int32_t set_Usurf(CFparQueryList* list, fpar_scan_fn callback, int32_t flags, fpar_scan_fn hook, void* user);
