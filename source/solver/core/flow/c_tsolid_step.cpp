// The solid temperature step: assembles the solid system each step and, in
// a run that only computes heat conduction, solves it with the multigrid
// engine over the solid levels, keeping the heat content of Neumann
// subdomains. In a conjugate run the assembled system is left for the
// temperature group solve.
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_orthmin_solver.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/multigrid/ff_mg_t_sweep_tools.h"
#include "solver/core/multigrid/mg_core.h"
#include "solver/dll/solver_warnings.h"

namespace {

// State of the solid multigrid levels.
enum ESolidLevels : uint8_t { LEVELS_NONE = 0, LEVELS_STALE = 1, LEVELS_VALID = 2 };

// Levels are rebuilt on this iteration of every period even when the
// solves converge well, since the coefficients drift with the temperature.
constexpr int32_t kRebuildPeriod = 51;
constexpr int32_t kRebuildPhase = 50;
// Iterations a solve may need beyond the count after the last rebuild.
constexpr int32_t kIterationMargin = 5;

uint8_t g_levels = LEVELS_NONE;
int32_t g_reference_count = 0;
// The coarse rows of the solid set (mg_solid) and the coarse solid-solid
// couplings were made by this step, on the set's aggregates.
bool g_built = false;
int8_t g_built_low = 0, g_built_finest = 0;  // the set's range when they were made
// The solid-solid couplings on every level; the finest are the step's lists.
SMgtCouplings g_ss[MG_LEVELS] = {};

SMgtCouplings fine_ss_lists() { return {part_SS, kss, nullptr, iss, ass, n_ass, nullptr}; }

// The levels of the multigrid set-up serve this mesh's solid cells.
bool solid_set_usable() {
  return lmgLow_S > 0 && lmgLow_S < lmgFinest_S && mg_solid.nmult[lmgFinest_S] == static_cast<uint32_t>(nSCV);
}

int8_t solid_finest() { return solid_set_usable() ? lmgFinest_S : static_cast<int8_t>(MG_LEVELS - 1); }

// Releases the coarse rows and couplings this step made; the set's
// aggregates stay with the multigrid set-up.
void release_coarse_levels() {
  if (!g_built) return;
  MG_make_level_matrices_SS(g_built_low, g_built_finest, MG_RELEASE, g_ss);
  MG_make_levels_SS(&mg_solid, g_built_low, g_built_finest, MG_RELEASE, g_ss);
  std::fill(g_ss, g_ss + MG_LEVELS, SMgtCouplings{});
  MG_make_level_matrices(lmgLow_S, lmgFinest_S, mg_level_state_S, MG_RELEASE, nullptr, nullptr, nullptr, &mg_solid,
                         mg_solid.mgas, mg_solid.j_imposed, false);
  g_built = false;
}

// The coarse rows of this step's two-point system on the set's
// aggregates, and the coarse structure of the solid-solid couplings.
void rebuild_solid_levels() {
  release_coarse_levels();
  bool built = false;
  if (solid_set_usable()) {
    forget_level_coefficients(mg_level_state_S);
    built = MG_make_level_matrices(lmgLow_S, lmgFinest_S, mg_level_state_S, MG_RESTRICT, MatT2, kT2, kDT2,
                                   &mg_solid, mg_solid.mgas, mg_solid.j_imposed, false) == 1;
    g_ss[lmgFinest_S] = fine_ss_lists();
    g_built = true;  // whatever was made is released with the levels
    g_built_low = lmgLow_S, g_built_finest = lmgFinest_S;
    built = built && MG_make_levels_SS(&mg_solid, lmgLow_S, lmgFinest_S, MG_BUILD, g_ss) >= 0;
  }
  if (!built) {
    slv_printf("\nWarning 2002\n");
    register_solver_warning(2);
    release_coarse_levels();
  }
  g_levels = LEVELS_VALID;
}

// The coarse rows made here are still those of the set: a new set-up of
// the solid levels releases them.
bool coarse_levels_current() {
  return g_built && solid_set_usable() && lmgLow_S == g_built_low && lmgFinest_S == g_built_finest &&
         mg_solid.mgas[lmgFinest_S - 1] != nullptr;
}

int solve_on_levels(const double* eps_abs) {
  double res0 = 0.0, res = 0.0;
  const int8_t finest = solid_finest();
  g_ss[finest] = fine_ss_lists();  // this step's lists
  const bool levels = coarse_levels_current() && MG_make_level_matrices_SS(lmgLow_S, finest, MG_RESTRICT, g_ss) == 1;
  const SMgtMedium solid{levels ? &mg_solid : nullptr, lmgLow_S, {MatT, jT, kT, kDT}, mg_solid.mgas,
                         mg_solid.j_imposed, static_cast<uint32_t>(nSCV), nullptr};
  const int n = MG_engine_MI(solid, g_ss, finest, MG_RESTRICT + 1, Temp_solid, rhs_solid, eps_abs, &res0, &res);
  slv_printf("mgT=%d\n", n);
  return n;
}

// Solves until a pass succeeds, rebuilding the coarse levels when they are
// stale, on the periodic iteration, or after a failed pass on old levels.
// The engine's last result.
int solve_heat_conduction(const double* eps_abs) {
  while (true) {
    const bool rebuild = g_levels != LEVELS_VALID || CurrentIteration % kRebuildPeriod == kRebuildPhase ||
                         (g_built && !coarse_levels_current());
    if (rebuild) rebuild_solid_levels();
    const int n = solve_on_levels(eps_abs);
    if (n == MG_SOLVE_NOTHING_OR_STOPPED) return n;
    if (n > 0) {
      if (rebuild) g_reference_count = n + kIterationMargin;
      else if (n > g_reference_count) g_levels = LEVELS_STALE;
      return n;
    }
    g_levels = LEVELS_STALE;
    if (rebuild) return n;
  }
}

// A run of heat conduction only takes the solid levels of the multigrid
// set-up; levels of another cell count (a mesh change) or none at all are
// set up again before the step's two-point system is assembled.
// The mesh (cell count and table) for which the step last ran the set-up:
// a set-up that made no coarse level is not repeated at every step.
int32_t g_setup_cells = -1;
CV* const* g_setup_table = nullptr;

void ensure_solid_set() {
  if (!SolidOnlyRun || solid_set_usable() || (g_setup_cells == nSCV && g_setup_table == pSCV)) return;
  release_coarse_levels();
  MG_setup_solid();
  g_setup_cells = nSCV, g_setup_table = pSCV;
  g_levels = LEVELS_STALE;
}

}  // namespace

void free_solid_levels() {
  g_setup_cells = -1, g_setup_table = nullptr;
  if (g_levels == LEVELS_NONE) return;
  MG_engine_MI({}, nullptr, solid_finest(), MG_RELEASE, nullptr, nullptr, nullptr, nullptr, nullptr);
  release_coarse_levels();
  g_levels = LEVELS_NONE;
}

int solid_T_step() {
  if ((!CHTRun && !SolidOnlyRun) || nSCV <= 0) return 1;
  ensure_solid_set();
  slv_printf("construct mg level matrices\n");
  if (!build_MatT2() || !build_MatT()) return 0;
  fix_solid_temperature();
  if (g_levels == LEVELS_NONE) g_levels = LEVELS_STALE;
  if (!SolidOnlyRun) return 1;  // the temperature group solve takes the system
  if (!neumann_subdomains(Temp_solid, rhs_solid)) return 0;
  std::vector<double> eps_abs(static_cast<size_t>(nRefMatTS)), range(static_cast<size_t>(nRefMatTS));
  solid_tolerances(Temp_solid, RefMatTS, eps_abs.data(), range.data());
  if (solve_heat_conduction(eps_abs.data()) == MG_SOLVE_NOTHING_OR_STOPPED) return 0;
  free_MatT();
  free_MatT2_rows();
  restore_heat_content(Temp_solid);
  // The solve gives the cells' new temperatures: the end of the step copies
  // the new values over the old ones, as after the conjugate solve.
  scatter_solid_par(1, SOLID_TEMPERATURE_SLOT, Temp_solid);
  return 1;
}
