// The multigrid engine: solves one sparse system A x = b of one medium by
// aggregation multigrid over the coarse levels built beforehand
// (MG_make_levels, MG_make_level_matrices). It serves the implicit
// transport equations and the solid heat conduction. Smoothing is
// selective Gauss-Seidel: a cell is relaxed only while its residual, or a
// neighbour's, exceeds its subdomain's threshold. Prolongation is
// piecewise constant, restriction sums over the aggregate. Not re-entrant:
// the work arrays and counters are module state.
#pragma once

#include <cstdint>

#include "solver/core/ff_mg_dvgr_tools.h"

// The finest system in the row form of structure A.
struct SMgEngineSystem {
  double* const* a;        // coefficient rows
  int32_t* const* j;       // column rows
  const uint16_t* length;  // row lengths
  const uint16_t* diag;    // position of the diagonal in each row
};

// Set by the caller before a solve.
extern int32_t mg_relax_mode;             // coarse relaxation: 1 gives 1.75, else 1.0
extern const int32_t* mg_skip_subdomain;  // per subdomain, nonzero: not solved (null: none skipped)
extern double* local_ome;                 // per finest unknown: relaxation factor, filled here (may be null)

// Solves (any command but MG_RELEASE) or releases the work arrays
// (MG_RELEASE, result 1). `medium` (MG_FLUID or MG_SOLID) picks the cell
// table whose subdomains the unknowns take. `eps_abs`: absolute accuracy
// of each subdomain. Returns the finest-level visits of the last pass
// (>= 1), MG_SOLVE_NOTHING_OR_STOPPED without unknowns or on a stop
// request, MG_SOLVE_OUT_OF_MEMORY, or MG_ENGINE_DIVERGED. res0 and res get
// the L2 norms of the initial and final residuals.
int MG_engine(int8_t medium, const MGLevelSet* set, int8_t low, int8_t finest, int8_t command,
              const SMgEngineSystem& fine, double* const* mgas, int32_t* const* j_imposed, const double* b,
              const double* eps_abs, double* x, double* res0, double* res);

inline constexpr int MG_ENGINE_DIVERGED = -2;

// The engines' stall test on the finest residual r2 of each pass: keeps
// the last two residuals (both set on the first pass) and answers true,
// leaving them as they are, when the residual has risen twice in a row.
inline bool mg_residual_rose_twice(bool first, double r2, double& p1, double& p2) {
  if (first) {
    p1 = p2 = r2;
    return false;
  }
  if (p2 < p1 && p1 < r2) return true;
  p2 = p1, p1 = r2;
  return false;
}

// ---- the extra solid-solid couplings of the solid multigrid ----
struct SMgtCouplings;
// levels[finest] holds the finest lists (part_SS, kss, iss, ass, in storage
// order); the structure of every level from finest - 1 down to `low` is
// built from the level above through the solid aggregates of `set`.
// Returns `low`, or -1 on allocation failure (nothing kept). MG_RELEASE
// frees the coarse tables and returns 1.
int8_t MG_make_levels_SS(const MGLevelSet* set, int8_t low, int8_t finest, int8_t command, SMgtCouplings* levels);
// The coarse coefficients of every level; 1, or -1 on allocation failure.
// MG_RELEASE frees them.
int MG_make_level_matrices_SS(int8_t low, int8_t finest, int8_t command, SMgtCouplings* levels);
