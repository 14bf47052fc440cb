// The conjugate temperature multigrid: the heat variable of the fluid
// cells, the temperature of the solid cells and, with porous media, the
// temperature of the porous cells solved as one system. Each medium keeps
// its own matrix and levels; interface couplings tie an unknown of one
// medium to unknowns of another and enter its equation like off-diagonal
// entries (rho_i -= a x_j). The engine follows the multigrid engine of one
// medium: selective Gauss-Seidel on the finest level, residuals summed over
// aggregates, corrections prolongated piecewise constant.
#pragma once

#include <cstdint>

#include "solver/core/multigrid/ff_mg_dvgr_tools.h"
#include "solver/core/multigrid/mg_core.h"

inline constexpr int MGT_MEDIA_MAX = 3;  // fluid, solid, porous

// One medium of the system, set by the multigrid set-up before a solve.
struct SMgtMedium {
  const MGLevelSet* set;       // the medium's levels (null: the finest level only)
  int8_t low;                  // its own lowest level
  SMgEngineSystem fine;        // the finest matrix, multigrid sign form
  double* const* mgas;         // coarse coefficients per level
  int32_t* const* j_imposed;   // pinned rows per level (may be null)
  uint32_t n;                  // finest unknowns
  const int32_t* skip;         // per subdomain, nonzero: left out (null: none)
};
extern SMgtMedium mgt_media[MGT_MEDIA_MAX];

// The couplings of ordered pair (from, to) on one level, as stored: flags
// per unknown of `from`; per flagged unknown in the order the sweeps visit
// them (colF for the fluid and porous media, storage order for the solid)
// its count, then its targets (unknowns of `to`) and coefficients, the
// couplings of consecutive flagged unknowns following one another.
struct SMgtCouplings {
  uint8_t* flags;
  int8_t* counts8;   // finest level
  int32_t* counts;   // coarse levels
  int32_t* targets;
  double* coeffs;
  int32_t total;     // couplings of the level
  int32_t* add_to;   // per coupling of the next finer level: its place here
};
// [from][to][level]; the finest level holds the lists of the interface
// (part_F/kfs/ifs/afs, part_S/ksf/isf/asf), coarse levels those that
// MGT_make_levels_m and MGT_make_level_matrices_m derive.
extern SMgtCouplings mgt_couplings[MGT_MEDIA_MAX][MGT_MEDIA_MAX][MG_LEVELS];

// Per solid cell: 1 when a volume condition or a pinned Neumann
// representative fixes it. Moves the couplings with fixed cells to the
// right-hand side of the coupled system (their coefficients become 0).
struct SFixInterface {
  const double* T_fluid;   // per fluid cell: the heat variable's unknown
  const double* T_solid;   // per solid cell
  double* rhs_fluid;
  double* rhs_solid;
  const int32_t* neumann;  // per solid subdomain (null: none)
  const int32_t* rep;      // per solid subdomain: its representative cell
};
void fix_interface_couplings(const SFixInterface& f);

// Solves (command other than MG_RELEASE) the coupled system of `media`
// media from the fluid's finest level: x[m], b[m], tol[m] (per subdomain).
// Returns the finest visits of the last pass, MG_SOLVE_NOTHING_OR_STOPPED,
// MG_SOLVE_OUT_OF_MEMORY or MG_ENGINE_DIVERGED; res0/res the L2 norms of
// the initial and final residuals of the whole system. MG_RELEASE frees
// the work arrays and returns 1.
int MGT_sweep(int8_t media, int8_t command, int8_t finest, double* const* x, const double* const* b,
              const double* const* tol, double* res0, double* res);

// The solid heat-conduction engine: the solid medium alone, with its
// solid-solid couplings ss[level] (ss[finest] the fine lists; null: none)
// entering its rows like off-diagonal entries. Finest sweeps in storage
// order without relaxation, coarse ones with 1.75 in subdomains whose
// faces are all two-point; a new pass only while r^2 < r0^2. Results as
// MGT_sweep; -2 as well when it ends unconverged at its visit limit.
int MG_engine_MI(const SMgtMedium& solid, const SMgtCouplings* ss, int8_t finest, int8_t command, double* x,
                 const double* b, const double* tol, double* res0, double* res);

// Couplings carried to the coarse levels (structure, then coefficients):
// every ordered pair of the first `media` media down to the lowest level
// of any medium. MG_RELEASE frees the coarse tables. Structure: the lowest
// level, or -1 on allocation failure; coefficients: 1 or -1.
int8_t MGT_make_levels_m(int8_t media, int8_t command, int8_t finest);
int MGT_make_level_matrices_m(int8_t media, int8_t command, int8_t finest);

// ---- the shared steps of the coarse couplings ----
// How the source or the target medium of a coupling list goes from level L
// to L-1: through the aggregates of its set, or one to one when it has no
// level below L.
struct SCouplingSide {
  const MGLevelSet* set;
  bool has_below;
  uint32_t n_fine;    // unknowns on level L
  uint32_t n_coarse;  // unknowns on level L-1
};
// The structure of level L-1 from level L (flags, counts, targets, total
// and the add map of level L's couplings); `fine_order` 0 reads the finest
// list in the order of colF, 1 in storage order (coarse lists are always in
// storage order); the add map is kept by storage-order places either way.
// The coarse record's earlier arrays are replaced. 1, or -1 on allocation
// failure (the coarse record left empty).
int MG_merge_couplings(const SMgtCouplings& fine, bool finest, int8_t fine_order, const SCouplingSide& source,
                       const SCouplingSide& target, int L, SMgtCouplings* coarse);
// The coefficients of a coarse level from the next finer one through its
// add map; `place` (finest lists) gives each coupling's place in storage
// order, by which the add map of the finest level is kept. 1, or -1 on
// allocation failure.
int MG_restrict_couplings(const SMgtCouplings& fine, SMgtCouplings* coarse, const int32_t* place = nullptr);
// Frees the arrays of a coarse coupling record.
void free_coupling_level(SMgtCouplings* c);
