// The multigrid engine: solves one sparse system A x = b of one medium by
// aggregation multigrid over the coarse levels built beforehand
// (MG_make_levels, MG_make_level_matrices). It serves the implicit
// transport equations and the solid heat conduction. Smoothing is
// selective Gauss-Seidel: a cell is relaxed only while its residual, or a
// neighbour's, exceeds its subdomain's threshold. Prolongation is
// piecewise constant, restriction sums over the aggregate. Its adaptive
// cycle (mg_run_cycle) and per-subdomain targets also drive the conjugate
// and the solid heat-conduction engines (ff_mg_t_sweep_tools), which bring
// their own sweeps and level transfers. Not re-entrant: the work arrays and
// counters are module state.
#pragma once

#include <cstdint>

#include "solver/core/multigrid/ff_mg_dvgr_tools.h"

// The finest system in the row form of structure A.
struct SMgEngineSystem {
  double* const* a;        // coefficient rows
  int32_t* const* j;       // column rows
  const uint16_t* length;  // row lengths
  const uint16_t* diag;    // position of the diagonal in each row
  // The rows hold their off-diagonals negated (a_ii x_i - sum a_ij x_j =
  // b): their products are added where the others' are subtracted, which
  // gives the bits of the rows with those signs changed.
  bool negated_offdiagonals = false;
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

// ---- the adaptive cycle that MG_engine, MGT_sweep and MG_engine_MI share ----
// Each pass descends from the finest level while the sweeps of a level do
// not converge, smooths the coarsest level and climbs back, re-entering a
// level (at most 20 visits of the finest level, 4 of any other) after each
// correction from below. A new pass with more inner sweeps (9, 15, 33)
// follows one that neither converged nor made the residual grow too much.

// What one smoothing call did: sweeps made (negative: out of memory, the
// message written), whether they converged, and on the finest level the
// squared residual sum after them.
struct SMgSweepResult {
  int sweeps;
  bool converged;
  double r2;
};

// The state of one cycle, as the finish reports it.
struct SMgCycleState {
  double r0sq = 0.0;         // squared initial residual sum
  double r2 = 0.0;           // squared residual sum after the latest finest sweeps
  double target_sum = 0.0;   // S: the sum of the subdomains' targets
  int visits = 0;            // finest-level visits of the last pass
  int total_sweeps = 0;      // finest-level sweeps of the call
  bool converged = false;    // "success"
  int last = 0;              // 1: visit cap reached or residual growing; 2: diverged
  int task = 1;              // 1: plain visit; 2: visit after a coarse correction
};

// The steps of one engine on its own data; the levels are global levels.
class CMgCycleSteps {
 public:
  virtual ~CMgCycleSteps() = default;
  // Initial residual and targets: sets r0sq, r2 and target_sum; a system
  // solved at once also sets converged, visits and total_sweeps. 1, or
  // MG_SOLVE_OUT_OF_MEMORY.
  virtual int begin(SMgCycleState* st) = 0;
  // Called before every visit of level L.
  virtual void enter_level(int L) { (void)L; }
  // Sweeps of the coarsest level (a visit from a zero start).
  virtual int coarsest_sweeps(int L, int E) = 0;
  virtual SMgSweepResult sweep_fine(int max_sweeps, int task) = 0;
  virtual SMgSweepResult sweep_coarse(int L, int max_sweeps, int task, int level_kind, int last) = 0;
  // The correction of level L-1 into the work array of level L.
  virtual void prolongate(int L) = 0;
  // The residual of level L summed into the right-hand side of level L-1;
  // false when memory ran out (the message written).
  virtual bool restrict_to(int L) = 0;
  // Whether every subdomain has its squared residual sum within its target.
  virtual bool targets_met() = 0;
  // Tightens the activity threshold of every subdomain short of its target.
  virtual void lower_thresholds() = 0;
};

// The messages and the pass rules by which the engines differ.
struct SMgCycleRules {
  const char* inner;             // "... inner it set to %2d\n"
  const char* repeat;            // "REPEAT ...\n"
  const char* warning;           // written first when the cycle fails (null: none)
  const char* residual_line;     // "...=%18.8e success=%2d last=%2d task=%2d\n\n"
  const char* through;           // "Tstep=%2d, ..._it_through=%8d \n"
  double repeat_below;           // a new pass only while r2 < this times r0sq
  double diverge_above;          // diverged when r2 > this times r0sq after the last pass
  bool unconverged_at_cap_fails; // also MG_ENGINE_DIVERGED when last >= 1 without convergence
};

// The per-subdomain convergence data of one medium.
struct SMgTargets {
  double* rr_target;    // target of the squared residual sum
  double* rrRef;        // squared residual sum after the latest finest sweeps
  double* r0C;          // activity threshold
  const int32_t* skip;  // nonzero: the subdomain is left out (null: none)
  int32_t n;            // subdomains
  bool skipped(int32_t s) const { return skip != nullptr && skip[s] != 0; }
};
// Subdomain s from its initial squared residual sum (rrRef) and its largest
// |residual|, with tolerance t: the target is a sixteenth of the initial
// sum (the sum itself when t^2 * 1e-10 is not below it), at most t^2; the
// threshold min(0.25 * largest, t). Adds 2 * largest to *sweep_sum.
void mg_set_target(const SMgTargets& g, int32_t s, double t, double largest, double* sweep_sum);
// Whether every subdomain that is not skipped is within its target.
bool mg_targets_met(const SMgTargets& g);
// Threshold times 0.3 in every subdomain short of its target.
void mg_lower_thresholds(const SMgTargets& g);
// Adds the targets of the subdomains that are not skipped to *sum.
void mg_add_targets(const SMgTargets& g, double* sum);

// Runs the cycle from the first inner-sweep message to the end of the last
// pass. 1 when the passes ended (converged or not), MG_SOLVE_NOTHING_OR_STOPPED
// on a stop request, MG_SOLVE_OUT_OF_MEMORY. The caller then frees its work
// arrays and calls mg_finish_cycle.
int mg_run_cycle(CMgCycleSteps& steps, const SMgCycleRules& rules, int8_t low, int8_t finest, SMgCycleState* st);
// res0, res: the L2 norms of the initial and final residuals; writes the
// warning lines of a failed cycle or the sweep count of a good one. Returns
// the finest visits of the last pass or MG_ENGINE_DIVERGED.
int mg_finish_cycle(const SMgCycleRules& rules, const SMgCycleState& st, double* res0, double* res);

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
