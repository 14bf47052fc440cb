// The coupled momentum multigrid: solves the three momentum components of
// every fluid cell as one system, a 3x3 block per cell (add_3) and scalar
// face rows per component (face_rows of c_im_rhs), by block Gauss-Seidel
// on the fluid cells and on the aggregated unknowns of the fluid levels,
// with an adaptive walk over the levels, per-subdomain residual targets
// and up to three passes. Called once per time step by the implicit
// momentum solve; the coarse blocks are built before and released after
// each solve by ME_restrict_blocks. Not re-entrant: the work arrays and
// the walk's counters are module state.
#pragma once

#include <cstdint>

#include "solver/core/multigrid/ff_mg_dvgr_tools.h"

// Block modes: full blocks (nine arrays) when a subdomain rotates, else
// symmetric blocks whose upper entries share the lower arrays.
inline constexpr uint8_t ME_BLOCKS_FULL = 1;
inline constexpr uint8_t ME_BLOCKS_SYMMETRIC = 2;
// 0 until set_ME_block_mode, then ME_BLOCKS_FULL or ME_BLOCKS_SYMMETRIC.
extern uint8_t ME_block_mode;

// The cell blocks: add_3[r][c] is one array of nFCV values coupling
// component c into equation r. Null when not allocated.
extern double*** add_3;
// The blocks of the coarse unknowns of level L (0..30), laid out as add_3.
extern double*** add_3_lvl[MG_LEVELS - 1];
// The right-hand sides of the three component equations, nFCV each.
extern double** rhs3_me;

// Commands of the coarse blocks.
inline constexpr int8_t ME_BUILD_BLOCKS = 1;

void set_ME_block_mode();

// ME_BUILD_BLOCKS: sums the blocks of every level's members into the
// blocks of the level below (levels with unknowns only); MG_RELEASE frees
// them. 1, or -1 when memory ran out (logged; no coarse block is kept).
int ME_restrict_blocks(const MGLevelSet* set, int8_t low, int8_t finest, int8_t command);

// Results besides the fine-level visits of the last pass (at least 1).
inline constexpr int ME_SOLVE_NOTHING_OR_STOPPED = 0;
inline constexpr int ME_SOLVE_OUT_OF_MEMORY = -1;
inline constexpr int ME_SOLVE_DIVERGED = -2;

// Solves the system in place in Us slots 1..3 of the fluid cells, visiting
// them in `order` (position -> cell, the order the face rows were built
// in), with the momentum level matrices mgas / j_imposed of `set`'s
// levels and eps[c][s], the absolute accuracy of component c in fluid
// subdomain s. res0 and res receive the L2 norms of the first and last
// residuals. MG_RELEASE frees what a solve could leave and returns 1.
int MG_coupled_momentum_solve(const MGLevelSet* set, int8_t low, int8_t finest, int8_t command,
                              const int32_t* order, double* const* mgas, int32_t* const* j_imposed,
                              const double* const eps[3], double* res0, double* res);
