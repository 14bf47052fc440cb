// The solid temperature step: assembles the solid system each step and, in
// a run that only computes heat conduction, solves it with the multigrid
// engine over the solid levels, keeping the heat content of Neumann
// subdomains. In a conjugate run the assembled system is left for the
// temperature group solve.
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/services/c_solver_log.h"
#include "solver/core/b_alloc_free.h"
#include "solver/core/b_main.h"
#include "solver/core/b_orthmin_solver.h"
#include "solver/core/b_read_config.h"
#include "solver/core/c_subdom.h"
#include "solver/core/c_tsolid.h"
#include "solver/core/ff_mg_dvgr_tools.h"
#include "solver/core/ff_mg_t_sweep_tools.h"
#include "solver/core/mg_core.h"
#include "solver/core/solver_warnings.h"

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
MGLevelSet g_set{};
uint8_t g_state[MG_STATE_BYTES] = {};
int8_t g_low = 0, g_finest = 0;
bool g_built = false;
// The solid-solid couplings on every level; the finest are the step's lists.
SMgtCouplings g_ss[MG_LEVELS] = {};

SMgtCouplings fine_ss_lists() { return {part_SS, kss, nullptr, iss, ass, n_ass, nullptr}; }

void rebuild_solid_levels() {
  free_solid_levels();
  g_low = 1, g_finest = MG_LEVELS - 1;
  // Coarse levels come from the two-point system; the fine sweeps use MatT.
  g_low = MG_make_levels(MG_SOLID, static_cast<uint32_t>(nSCV), &g_low, &g_finest, g_state, MG_BUILD, jT2, kT2, &g_set);
  const bool built = g_low > 0 && MG_make_level_matrices(g_low, g_finest, g_state, MG_RESTRICT, MatT2, kT2, kDT2,
                                                         &g_set, g_set.mgas, g_set.j_imposed, false) == 1;
  g_ss[g_finest] = fine_ss_lists();
  g_built = built && MG_make_levels_SS(&g_set, g_low, g_finest, MG_BUILD, g_ss) >= 0;
  if (!g_built) {
    slv_printf("\nWarning 2002\n");
    register_solver_warning(2);
  }
  g_levels = LEVELS_VALID;
}

int solve_on_levels(const double* eps_abs) {
  double res0 = 0.0, res = 0.0;
  g_ss[g_finest] = fine_ss_lists();  // this step's lists
  const bool levels = g_built && MG_make_level_matrices_SS(g_low, g_finest, MG_RESTRICT, g_ss) == 1;
  const SMgtMedium solid{levels ? &g_set : nullptr, g_low, {MatT, jT, kT, kDT}, g_set.mgas, g_set.j_imposed,
                         static_cast<uint32_t>(nSCV), nullptr};
  const int n = MG_engine_MI(solid, g_ss, g_finest, MG_RESTRICT + 1, Temp_solid, rhs_solid, eps_abs, &res0, &res);
  slv_printf("mgT=%d\n", n);
  return n;
}

// Solves until a pass succeeds, rebuilding the levels when they are stale,
// on the periodic iteration, or after a failed pass on old levels. The
// engine's last result.
int solve_heat_conduction(const double* eps_abs) {
  while (true) {
    // Levels of another cell count (a mesh change) are never used.
    const bool rebuild = g_levels != LEVELS_VALID || g_set.nmult[g_finest] != static_cast<uint32_t>(nSCV) ||
                         CurrentIteration % kRebuildPeriod == kRebuildPhase;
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

}  // namespace

void free_solid_levels() {
  if (g_levels == LEVELS_NONE) return;
  MG_engine_MI({}, nullptr, g_finest, MG_RELEASE, nullptr, nullptr, nullptr, nullptr, nullptr);
  MG_make_level_matrices_SS(g_low, g_finest, MG_RELEASE, g_ss);
  MG_make_levels_SS(&g_set, g_low, g_finest, MG_RELEASE, g_ss);
  std::fill(g_ss, g_ss + MG_LEVELS, SMgtCouplings{});
  g_built = false;
  MG_make_level_matrices(g_low, g_finest, g_state, MG_RELEASE, nullptr, nullptr, nullptr, &g_set, g_set.mgas,
                         g_set.j_imposed, false);
  MG_make_levels(MG_SOLID, 0, &g_low, &g_finest, g_state, MG_RELEASE, nullptr, nullptr, &g_set);
  g_set = MGLevelSet{};
  std::fill(g_state, g_state + MG_STATE_BYTES, uint8_t{0});
  g_levels = LEVELS_NONE;
}

int solid_T_step() {
  if ((!CHTRun && !SolidOnlyRun) || nSCV <= 0) return 1;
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
  scatter_solid_par(0, SOLID_TEMPERATURE_SLOT, Temp_solid);
  return 1;
}
