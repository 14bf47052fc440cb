// The multigrid memory of the run: the set-up of the fluid hierarchy with
// the per-member tables of the implicit groups, the arrays of the coupled
// momentum system per step, and the release of everything at the end of
// the run. Also the solver's set of triangulated geometry and its release. The items are
// the triangulated bodies of the geometry classes, two body records each
// with their list and value arrays; every array is a shared array, so a
// release frees a buffer only with its last reference. The solver's memory
// release at the end of a run and the library's unload clear the set.
#pragma once

#include <cstdint>

#include "solver/core/multigrid/ff_mg_dvgr_tools.h"

#include "common/geometry/c_arrays.h"
#include "common/geometry/c_triangles_connector.h"

struct CTriBodyItem {
  CTriBodyData part[2];
  CRefArray<CRefArray<double>> lists;  // per list a shared array of values
  CRefArray<double> values;

  CTriBodyItem() = default;
  CTriBodyItem(const CTriBodyItem&) = delete;
  CTriBodyItem& operator=(const CTriBodyItem&) = delete;
  // Releases the parts' leading arrays, the values, every list and the
  // list array, then the rest of both parts.
  ~CTriBodyItem();
};

struct CTriBodySet {
  CRefArray<void*> blocks;  // separately allocated blocks, freed with the set
  CRefArray<int32_t> arrays[4];
  CTriBodyItem* items = nullptr;  // made with new[]
  CRefArray<int32_t> last;

  CTriBodySet() = default;
  CTriBodySet(const CTriBodySet&) = delete;
  CTriBodySet& operator=(const CTriBodySet&) = delete;
  ~CTriBodySet() { Clear(); }
  // Destroys the items, frees the blocks and releases every array; a
  // second call finds nothing left.
  void Clear();
};

extern CTriBodySet TriBodySet;

// Set-up bytes of mg_level_state after the 32 level states: 0 not set up,
// 1 set up (the momentum byte: tables allocated, 2 coarse blocks built),
// 10 while being released.
inline constexpr int MG_FLAG_FLUID = 32;
inline constexpr int MG_FLAG_SOLID = 33;
inline constexpr int MG_FLAG_POROUS = 34;
inline constexpr int MG_FLAG_TEMPERATURE = 35;
inline constexpr int MG_FLAG_MOMENTUM = 37;

// The hierarchy of the solid cells (pSCV order) with its own level states
// and level range; lmgLow_S is the result of its build (<= 0: no levels).
extern MGLevelSet mg_solid;
extern uint8_t mg_level_state_S[MG_STATE_BYTES];
extern int8_t lmgLow_S;
extern int8_t lmgFinest_S;
// Per solid subdomain: nonzero when the temperature multigrid leaves it
// out; made zero on first use by MG_set_fluid_data.
extern int32_t* skip_domain_S;
// The hierarchy of the porous cells (pFCV order), built on the porous
// two-point rows jP2/kP2 when a porous matrix exists.
extern MGLevelSet mg_porous;
extern uint8_t mg_level_state_P[MG_STATE_BYTES];
extern int8_t lmgLow_P;
extern int8_t lmgFinest_P;
// Media of the temperature multigrid: 2 (fluid, solid), 3 with the porous
// medium.
extern int8_t mgt_media_count;

// Per member slot of the implicit groups (mg_slot_count = nSpecPar + 1):
// the coarse coefficients and pinned-row lists of each level (slot 0 also
// serves the coupled momentum system), and the diagonal additions.
extern int32_t mg_slot_count;
extern double*** mga_par;
extern int32_t*** mgj_imp_par;
extern double** dR;
extern int32_t** jdR;
extern int32_t* length_dR;

// Builds the fluid hierarchy on structure B and the per-member tables,
// logging "MG_make_levels for fluid returned %2d", and hands both to the
// group solves (impl_group_mg, whose `prepared` flag stays with the step
// that makes the members' coarse rows). 1; 0 after "MG INITIALIZATION
// ERROR" or when no hierarchy could be built (nothing of the set-up is
// kept then, and the run must stop).
int MG_setup_fluid();
// The per-level tables of the coarse momentum blocks (the momentum byte
// becomes 1).
void alloc_add_3_lvl();
// Frees those tables (their arrays go with ME_restrict_blocks).
void free_add_3_lvl();
// The fine blocks add_3 of the step in the block mode of the run. 1, or 0
// when an allocation failed (nothing is kept).
int alloc_add_3();
// Releases no_LU, the face rows, D_MatAC, OD_MatAC and add_3.
void free_ME_arrays();
// The three right-hand sides of the momentum system (nFCV zeros each) into
// *table when it is null. 1, or 0 when an allocation failed.
int alloc_rhs3_me(double*** table);
void free_rhs3_me(double*** table);
// Frees a slot's diagonal additions; its length becomes 0.
void free_dR_slot(int32_t slot);
// Builds the solid hierarchy when heat conduction in solids is on, on the
// two-point rows of the solid cells (alloc_MatT_structure mode 0), logging
// "MG_make_levels for solid returned %2d"; the result becomes lmgLow_S. A
// hierarchy built before is released first, together with the coarse
// couplings of the temperature multigrid.
void MG_setup_solid();
// The temperature multigrid of conjugate runs: links the levels of the
// media, builds the coarse structure of their couplings from the fine
// lists that MG_set_fluid_data handed over (MGT_make_levels_m), sets the
// temperature byte and releases the coarse-cell maps jFR of every set.
// When the couplings cannot be carried down, for want of memory or of the
// coarse-cell maps a set-up before released ("MG INITIALIZATION ERROR"),
// the group solves run on the finest level alone until the next solid
// set-up.
void MG_setup_temperature();
// Builds the porous hierarchy, logging "MG_make_levels for porous
// returned %2d"; the result becomes lmgLow_P. A hierarchy built before is
// released first; a failed build keeps nothing (the porous medium is then
// swept on its finest level).
void MG_setup_porous();
// The level part of the temperature multigrid: per medium its set, lowest
// level and coarse tables (the fluid's those of the last group member);
// the group solves' link to the fluid levels is renewed.
void MG_link_temperature_levels();
// The data part: the finest matrices and counts of the media, the skip
// flags, and the fine interface lists of every ordered pair of media.
void MG_set_fluid_data();
// Both of the above for the group solves of a step, with the temperature
// set-up the first time in a run with heat conduction in solids; the group
// record is prepared (solved on its levels) only when the fluid hierarchy
// exists and, with heat conduction in solids, its couplings could be
// carried down.
void link_group_multigrid();
// Frees entries 31 down to 1 of a per-level jFR table.
void free_jFR(int32_t** jFR);
// Releases all multigrid memory: the momentum system, the pressure solve
// and its coarse matrices, the engine's work arrays, the per-member tables
// and the fluid hierarchy; the solid levels of both solid solves with
// their couplings, and the temperature multigrid. Every pointer is null
// afterwards and a new set-up may follow.
void MG_free_mem();
