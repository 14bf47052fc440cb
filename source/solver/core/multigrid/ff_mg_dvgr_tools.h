// Aggregation multigrid on the octree of the mesh: the level hierarchy of a
// medium (fluid, solid, porous), the restriction of a matrix to every
// level, and the pressure-correction solve.
//
// Levels are numbered 0..31, the finest the highest (lmgFinest), the
// coarsest the lowest (lmgLow). On the finest level unknown i is solver
// cell i of the medium. A coarse level merges the cells of leaf bricks
// that share an octree parent, one octree level per multigrid level, and
// splits each merged group into pieces connected through the level's
// matrix. For every coarse level the builder keeps the row structure and
// add_tos, the destination of every entry of the finer matrix, so that any
// matrix of the finest structure is restricted with one indexed add per
// entry.
#pragma once

#include <cstdint>

#include "solver/core/flow/c_paged_array.h"

inline constexpr int MG_LEVELS = 32;
// State bytes per medium: 0..31 the levels, the rest flags of the set-up.
inline constexpr int MG_STATE_BYTES = 40;
// Level states.
inline constexpr uint8_t MG_LEVEL_NONE = 0;
inline constexpr uint8_t MG_LEVEL_STRUCTURE = 1;
inline constexpr uint8_t MG_LEVEL_COEFFICIENTS = 2;
// Levels whose coefficients were released keep their structure: the next
// builder must restrict coefficients again. The set-up bytes after the
// level states are left alone.
inline void forget_level_coefficients(uint8_t* state) {
  for (int L = 0; L < MG_LEVELS; ++L)
    if (state[L] == MG_LEVEL_COEFFICIENTS) state[L] = MG_LEVEL_STRUCTURE;
}
inline constexpr uint8_t MG_LEVEL_LAST = 0xff;

// Media of the hierarchies.
inline constexpr int8_t MG_FLUID = 0;
inline constexpr int8_t MG_SOLID = 1;
inline constexpr int8_t MG_POROUS = 2;

// Commands.
inline constexpr int8_t MG_BUILD = 0;
inline constexpr int8_t MG_RELEASE = 10;

// Results of MG_make_levels besides the coarsest level built.
inline constexpr int8_t MG_OUT_OF_MEMORY = -1;
inline constexpr int8_t MG_NO_GROUP = -3;

// The tables of one medium, per level L (see the table of each member).
struct MGLevelSet {
  uint32_t nmult[MG_LEVELS];        // unknowns of level L
  int32_t nEntries[MG_LEVELS];      // entries of jas[L]
  int32_t* jFR[MG_LEVELS];          // per unknown of L: its coarse unknown on L-1
  uint32_t* kRF[MG_LEVELS];         // per unknown of L-1: its member count
  int32_t* iRFs[MG_LEVELS];         // members of the unknowns of L-1, grouped, ascending
  int32_t* nSubDom_lvl[MG_LEVELS];  // per unknown of L-1: its subdomain
  uint32_t* ka[MG_LEVELS];          // row lengths of coarse level L
  int32_t* jas[MG_LEVELS];          // rows of level L, diagonal first, then ascending
  // Per entry of level L+1: its place within its coarse row of jas[L] (the
  // rows lie back to back, ka[L] entries each, so the row's start is the
  // sum of the rows before it); 2 bytes an entry where a full place took 4.
  CPagedShortArray add_tos[MG_LEVELS];
  double* mgas[MG_LEVELS];          // coefficients of level L aligned with jas[L]
  int32_t* j_imposed[MG_LEVELS];    // [0] = 1 + count, then the pinned rows of level L
};

// The pressure hierarchy of the fluid and its state.
extern MGLevelSet mg_fluid;
extern uint8_t mg_level_state[MG_STATE_BYTES];
extern int8_t lmgLow;
extern int8_t lmgFinest;

// Builds (MG_BUILD) or releases (MG_RELEASE) the hierarchy of `medium`
// over the finest rows (each row holding its own cell). A build returns
// the coarsest level made; 0 when there are no unknowns; MG_OUT_OF_MEMORY;
// MG_NO_GROUP when a level yields no group; the finest level when the
// octree walk counts other than nUnknowns cells. Any other command marks
// the levels built. The caller zeroes the set before the first build.
int8_t MG_make_levels(int8_t medium, uint32_t nUnknowns, int8_t* low, int8_t* finest, uint8_t* state,
                      int8_t task_mg, int32_t* const* rows, const uint16_t* lengths, MGLevelSet* set);

// Octree codes of the groups of a level: the node of the virtual octree
// over the base grid, and the node of the brick tree inside it.
struct SOctreeCode {
  uint64_t base;
  uint64_t brick;
  bool operator==(const SOctreeCode&) const = default;
};

// The flocks of the finest level: the medium's cells of each leaf brick in
// numbering order. Returns the number of cells counted; the arrays hold one
// entry per flock (code, first cell, cell count) and per cell (its flock)
// and must have room for every leaf and every cell.
uint32_t octree_number_cells(int8_t medium, SOctreeCode* meshF, uint32_t* flocks, int32_t* flock_fine_0,
                             int32_t* flock_fine_l, int32_t* fine_AT, uint32_t capacity);

// Commands of the level matrices.
inline constexpr int8_t MG_RESTRICT = 1;

// Sums the fine matrix (rows a aligned with the finest structure, lengths,
// diagonal positions) into the coefficients of every coarse level (mgas,
// each row's diagonal first) through add_tos, and pins coarse rows whose
// diagonal falls below 1e-4 of the smallest fine diagonal (at most 1e-4),
// listing them in j_imposed. With `release_fine` the pressure matrix MatB
// and structure B's length tables are released after the finest level is
// summed. Levels whose state is 1 move to 2. MG_RELEASE frees mgas and
// j_imposed; other commands only mark the states. 1, or -1 when memory
// ran out.
int MG_make_level_matrices(int8_t low, int8_t finest, uint8_t* state, int8_t command, double* const* a,
                           const uint16_t* lengths, const uint16_t* diag, const MGLevelSet* set,
                           double** mgas, int32_t** j_imposed, bool release_fine);

// The coarse coefficients of the coupled momentum system into member
// slot 0 (mga_par[0], mgj_imp_par[0]) of the fluid levels: structure B and
// MatB with the momentum convection of every a-face and the diffusion of
// the first momentum component, negated, plus V / tau on the diagonal,
// restricted to every level (MatB and structure B are released by the
// restriction). 1; "\nWarning 2002\n" when the restriction fails; 0 when
// structure B or MatB cannot be made.
int MG_make_mom_level_matrices();

// The coarse coefficients of every member of the implicit group kG/nG
// into its slot (mga_par[k], mgj_imp_par[k]): the member's transport rows
// on structure B (first-order upwind convection, mass imbalance, time
// term, wall coefficients), made diagonally dominant, the raises kept as
// the member's diagonal additions in impl_group_mg, a fixed temperature
// imposed for the heat variable, the off-diagonals negated and the rows
// restricted to every level (the last member's restriction releases MatB
// and structure B). Logs "nflowpar=%d, count_dR=%d" per member. 1; 0 when
// structure B, MatB, rhs, the slots or a scratch or copy array cannot be
// had (the additions already kept stay for free_impl_group_levels).
int MG_make_par_level_matrices();

// Raises every diagonal of the nFCV rows to the sum of the magnitudes of
// its row's other coefficients, recording each raise in dR_buffer and
// jdR_buffer (count_dR of them); the buffers hold nFCV entries.
void make_diag_dominant(double* const* a, const uint16_t* lengths, const uint16_t* diag);
extern double* dR_buffer;
extern int32_t* jdR_buffer;
extern int32_t count_dR;

// ---- the pressure-correction solve ----

// The finest operator of the normal passes. Mode 0: the wide
// divergence-gradient rows (diagonal first), the solution kept in the
// module's vector and written into every fluid cell's first value at the
// end. Mode 1: MatB on structure B with the caller's x. The minimal-
// residual fallback always smooths with MatB: in mode 0 it makes structure
// B and the pressure rows of MatB anew (the restriction of the levels
// released them) and releases them when it ends.
struct SMgFineOperator {
  int mode;
  double* const* c;       // mode 0: rows
  int32_t* const* jc;     // mode 0: columns
  const uint16_t* kcc;    // mode 0: row lengths
};

// Results besides the number of finest-level visits (at least 1).
inline constexpr int MG_SOLVE_NOTHING_OR_STOPPED = 0;
inline constexpr int MG_SOLVE_OUT_OF_MEMORY = -1;

extern int32_t mg_it_through;   // sweeps counted in the last solve
extern int8_t mg_cur_level;     // level being smoothed
extern int32_t mg_cycle_total;  // finest visits summed over a step (the driver resets it)

// Solves A dp = rhs on the fluid cells with the levels of `set`
// (coefficients from MG_make_level_matrices); tolerance holds the absolute
// accuracy of each fluid subdomain. Returns the finest visits of the last
// pass; MG_SOLVE_NOTHING_OR_STOPPED without fluid cells or when the
// calculation control asks for a stop; MG_SOLVE_OUT_OF_MEMORY, also when
// the fallback of mode 0 cannot make MatB. res0 and
// res receive the L2 norms of the first and last residuals. In the
// fallback, rhs is overwritten with the residual. MG_RELEASE frees what
// the solve keeps between calls.
int MG_dvgr_solve(const MGLevelSet* set, int8_t low, int8_t finest, const uint8_t* state, int8_t command,
                  const SMgFineOperator& op, double* x, double* rhs, const double* tolerance, double* res0,
                  double* res);

// The corrections of level L - 1 (`coarse`) onto the unknowns of level L
// in w, as the pressure solve prolongs them: a member of a coarse unknown
// whose subdomain's mark (marks[nSubDom_lvl[L][J]]) is 0, still active,
// takes its correction; every other unknown of level L, also one left out
// of every member list, takes 0.
void mg_prolong_corrections(const MGLevelSet* set, int L, const uint8_t* marks, const double* coarse, double* w);

// ---- marks carried down the levels and compact numbering ----

// Marks in table[L-1] every unknown of level L-1 (n of them) that has a
// member marked in `marks` (level L); at or below `low` the first n marks
// are copied. Unmarked entries of table[L-1] are left as they are.
// Returns the number of unknowns marked on level L-1.
int32_t mg_mark_coarse(const uint8_t* marks, int8_t L, int8_t low, uint32_t n, uint32_t* const* kRF,
                       int32_t* const* iRFs, uint8_t** table);
// For the marked unknowns in order: index[i] = compact number, offset[i]
// = sum of the counts of the marked unknowns before it.
void mg_compact_index(const uint8_t* marks, const int32_t* counts, uint32_t n, int32_t* index, int32_t* offset);
// The same with signed-byte counts, visiting the unknowns in the order of
// colF when use_order is 0, else in storage order; returns n.
uint32_t mg_compact_index_ordered(int8_t use_order, const uint8_t* marks, const int8_t* counts, uint32_t n,
                                  int32_t* index, int32_t* offset);
