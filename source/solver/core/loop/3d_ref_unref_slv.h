// Refinement and unrefinement of the mesh during a run: the refinement
// indicators, the test whether an adaptation would change anything, the
// merge pass, the two split passes, the x-stack level before the geometry
// is read again, the numbering and counting of the leaves, and the brick
// steps and side neighbours that the merge test walks with.
//
// Runs on the run thread, once per adaptation (a few passes over every
// brick); the in-run refinement procedure decides when.
#pragma once

#include <cstdint>

#include "common/mesh/3d_mesh.h"

struct BRICK;

// ---- leaf counters (set by count_cells) ----
extern int32_t TotalCellCount;      // leaves
extern int32_t GasLeafCount;        // cell type 0
extern int32_t SolidLeafCount;      // cell type -1
extern int32_t PartialLeafCount;    // every other type, irregular included
extern int32_t IrregularLeafCount;  // cell type 2

// ---- settings of the adaptation ----
extern double RefinementThreshold;    // a leaf above it is split
extern double UnrefinementThreshold;  // a parent in [0, it] may be merged
extern int32_t AdaptationCycleCount;  // due adaptations since iteration 1

// ---- spreads of the current field ----
extern double TsVariation;     // solid temperature, max - min
extern double PressureSpread;  // over the fluid cells
extern double DensitySpread;
extern double VelocitySpread;
// The fluid temperature spread: the scale of the criterion's absolute
// temperature term (the pressure spread is kept but scales nothing).
extern double TemperatureSpread;

// One brick of `depth` along `axis` in the plus (forward) or minus
// (backward) direction, with carry through the levels and wrap on a
// periodic axis; `out` gets the new key. The brick at the new key, or the
// coarser leaf holding it; null outside a non-periodic domain.
BRICK* key_step_forward(int axis, int8_t depth, const int32_t in[BRICK_KEY_SIZE], int32_t out[BRICK_KEY_SIZE]);
BRICK* key_step_backward(int axis, int8_t depth, const int32_t in[BRICK_KEY_SIZE], int32_t out[BRICK_KEY_SIZE]);
// The bricks across side s (axis s/2, minus side for even s) of a leaf:
// 0 at a non-periodic domain edge, 1 for a neighbour of the same or a
// coarser size, 4 for the children of a finer one that touch the side.
int find_face_neighbours(const BRICK* brick, const int32_t key[BRICK_KEY_SIZE], int side, BRICK* out[4]);

// Numbers the leaves in scan order and counts them by cell type; returns
// TotalCellCount. Does nothing while the cell table exists.
int32_t count_cells();
// The leaf counters of the mesh as it is, numbering the leaves only when
// asked (the cell table may still hold their numbers).
void tally_leaves(bool number);
// The spread of the solid temperature (CHT runs with solid cells only).
void Calc_Ts_variation();
// The spreads of pressure, density, speed and temperature over the fluid
// cells, and the temperature spread of each fluid subdomain; 0 with no
// fluid cell or in a solid-only run.
void calc_flow_spreads();
// The spreads, then the indicators of mergeable parents (their children's
// criterion) and of every leaf (the largest criterion seen since the last
// reset). 0 when a solid cell's criterion would need its heat source,
// which this solver cannot give.
int calc_refinement_indicators();

// Whether the eight children of a parent (its key and depth) may be merged:
// all leaves made by the solver, and no side neighbour with refined
// children on the touching face.
bool can_merge(const BRICK* parent, const int32_t key[BRICK_KEY_SIZE], int depth);
bool is_refinement_candidate(const BRICK* leaf);
bool is_merge_candidate(const BRICK* parent, const int32_t key[BRICK_KEY_SIZE], int depth);
// 1 when some leaf would be split or some parent merged.
int refinement_criteria_satisfied();

// Merges every merge candidate (at most one level per call).
void unrefinement();
// Splits every refinement candidate with level balance; new bricks get
// their cut data.
void flow_refinement();
// Splits candidates, largest indicator first (ties by brick number), while
// TotalCellCount stays below `budget`.
void flow_refinement_limited(uint32_t budget);
// Raises the x-stack level to what the next refinement may need (at most 7).
void prepare_xsl_level();
// Sets every brick's indicator to -1.
void reset_refinement_indicators();
// Clears the module's counters and spreads (tests and a new run).
void ref_unref_reset();
