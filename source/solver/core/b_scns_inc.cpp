#include "solver/core/b_scns_inc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/services/rt_profiler.h"
#include "common/services/slv_run_state.h"
#include "common/runtime/m_alloc.h"
#include "common/flowpar/v_ub.h"
#include "platform/win/clock.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "solver/core/b_main.h"
#include "solver/core/b_par_ring.h"
#include "solver/core/b_read_config.h"
#include "solver/core/b_alloc_free.h"
#include "solver/core/c_accuracy.h"
#include "solver/core/c_bc.h"
#include "solver/core/c_bl.h"
#include "solver/core/c_compress.h"
#include "solver/core/c_dt.h"
#include "solver/core/c_flowu.h"
#include "solver/core/c_init_cond.h"
#include "solver/core/c_ihy.h"
#include "solver/core/c_im_solver.h"
#include "solver/core/c_matrix.h"
#include "solver/core/c_tsolid.h"
#include "solver/core/ff_mg_free_mem.h"
#include "solver/core/c_neumann.h"
#include "solver/core/c_print_info.h"
#include "solver/core/ff_coupled_mg_momentum.h"
#include "solver/core/v_wall_functions.h"
#include "solver/core/b_press_matrix.h"
#include "solver/core/c_subdom.h"
#include "solver/dll/s_global.h"
#include "solver/core/c_rho_press.h"
#include "solver/core/b_orthmin_solver.h"
#include "solver/core/c_dvgr.h"
#include "solver/core/c_subdom_build.h"
#include "solver/core/ff_mg_dvgr_tools.h"
#include "solver/core/mg_core.h"
#include "solver/core/solver_warnings.h"
#include "solver/dll/s_util.h"

int32_t CFStepCount = CF_RAISE_MIN_STEPS;
int32_t MomentumStatus = 1;
int32_t DtControlStatus = 1;
int32_t MonitorDue = 0;
SStepFigures StepFigures;

namespace {

const char kModule[] = "source/SOLVER/solver/b_scns_inc";
constexpr double kFrozenCourantMax = 1e40;
constexpr double kSteadyCourantMax = 25.0;
constexpr double kTransientCourantMax = 10.0;
constexpr double kManualStepCourantMax = 500.0;

bool flow_frozen() { return SolverCells.flowFreezing != 0; }

// The set-up of phase 1 runs on the first step of a run, of a continued
// run and after a change of the mesh.
bool setup_due() {
  return CurrentIteration == 0 || CurrentIteration == static_cast<int32_t>(a_arr[251]) || Flag_ReMeshering == 1;
}

void begin_step() {
  if (CompressibleRun == 0) {
    set_courant_factor_max();
    slv_printf("================== Tstep=%ld ===================\n", static_cast<long>(CurrentIteration));
  }
  if (flow_frozen()) {
    maxCourantFactor = kFrozenCourantMax;
    slv_printf("Freezing is switched ON, maxCourantFactor=%lg\n", maxCourantFactor);
  }
  MonitorDue = MonitorPeriod > 0 && CurrentIteration % MonitorPeriod == 0 ? 1 : 0;
}

// The stages of the step that this solver does not contain yet end the
// step with their message.
int inlet_ramp() { return slv_stage_missing(kModule, __LINE__, "The inlet ramp of transient runs"); }
int porous_resistance() { return slv_stage_missing(kModule, __LINE__, "The porous resistance"); }
int steady_solid_coupling() { return slv_stage_missing(kModule, __LINE__, "The steady coupling of the solid solver"); }

// Background momentum: the face momentum of the old state, corrected so
// that it carries no divergence, and the perturbation of the multigrid.
int background_momentum() { return slv_stage_missing(kModule, __LINE__, "The background momentum"); }

// Convolutions, wall surface parameters, the coupled momentum rows and
// their solve: 1 good, -1 stagnation, 0 failure.
int momentum_pass() { return slv_stage_missing(kModule, __LINE__, "The coupled momentum solve"); }

// After the flow passes: the face momentum of the new state, heat and
// species, turbulence, then the new densities and flow velocities.
int transport_stages() { return slv_stage_missing(kModule, __LINE__, "The heat and species transport of the step"); }

// The step's per-cell and per-subdomain arrays, made anew at every set-up.
int alloc_step_arrays() {
  m_free(&tau);
  if (!m_alloc_array_8(static_cast<uint32_t>(std::max(nFCV, 1)), &tau, mem__b_scns_inc__tau)) return 0;
  return SolidOnlyRun != 0 || alloc_Subdom_arrays();
}

// The variables that the implicit transport groups of the step solve.
int count_transport_groups() {
  nImplPar = make_impl_par_list(implPar);
  return 1;
}

// The face stencils take a neighbour at most one brick level apart; a merge
// that left a larger jump between fluid cells ends the run here.
int check_concatenation() {
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cell = pFCV[i];
    for (int k = 0; k < cell->n_fa(); ++k) {
      const FACE_A* face = cell->fa[k];
      if (std::abs(face->cv0->brick->level - face->cv1->brick->level) > 1) {
        slv_printf("ERROR: bricks were concatenated more than 1 level %s(%d)\n", kModule, __LINE__);
        return 0;
      }
    }
  }
  return 1;
}

// The pressure-based solution's groups, matrix structure, fluid multigrid
// and momentum block mode.
int pressure_setup() {
  if (!count_transport_groups() || !alloc_mem_n_def_B() || !MG_setup_fluid()) return 0;
  set_ME_block_mode();
  return check_concatenation();
}

int setup_stages() {
  set_cpu_slot_names();
  if (CurrentIteration == 0) I_arr[22] = 0, a_arr[271] = 0.0;
  init_courant_factor(CurrentIteration == 0);
  if (CurrentIteration == 0 && SolidOnlyRun == 0 && update_cell_properties() < 0) return 0;
  if (!alloc_step_arrays()) return 0;
  return CompressibleRun != 0 || pressure_setup();
}

// The pressure diagonal per subdomain and the subdomains whose pressure
// level nothing fixes.
void mark_neumann_subdomains() {
  calc_subdomain_pressure_diag();
  find_neumann_subdomains(Neumann_Subdom);
  for (int32_t s = 0; s < nSubdom; ++s)
    slv_printf("Neumann_Subdom[%d]=%d \n", static_cast<int>(s), static_cast<int>(Neumann_Subdom[s]));
}

// The face types, the opening values and, for the pressure-based solution,
// the inlets, the local time steps and the Neumann marks.
int boundary_stages() {
  if (!update_fw_WType()) return 0;
  if (SolidOnlyRun != 0) return 1;
  if (!update_opening_bc()) return 0;
  if (CompressibleRun != 0) return 1;
  Define_InletBC_and_Un();
  if (TransientRun != 0 && !inlet_ramp()) return 0;
  if (def_local_time_step(tau) == -1) return 0;
  mark_neumann_subdomains();
  return 1;
}

// Phase 1 of every step: densities, accuracy scales, the abnormal-cell
// check, the rings and the boundary stages.
int every_step_stages() {
  I_arr[22] = 0;
  if (SolidOnlyRun == 0) {
    std::vector<double> change(static_cast<size_t>(std::max(nSubdom, 0)), 0.0);
    if (!calc_subdom_mean_density(0, change.data())) return 0;
    apply_hydrostatic_shift(change.data());
    if (CompressibleRun == 0) {
      if (Var_KinE == nullptr) {  // a step whose set-up never ran
        slv_printf("ERROR: %s(%d): the per-subdomain arrays were not made\n", kModule, __LINE__);
        return 0;
      }
      calc_variation_ranges(Var_KinE, Var_KinE_GCS, Var_Tem, MinRho, MinCp);
    }
    if (!check_abnormal_cells()) return 0;
    update_ParRing();
  }
  return boundary_stages();
}

// The explicit branch, also taken by solid-only runs.
int compressible_branch() {
  if (setup_due() && TransientRun == 0 && CHTRun != 0 && !steady_solid_coupling()) return 0;
  if (def_local_time_step(tau) == -1) return 0;
  if (SolidOnlyRun == 0 && (!calc_boundary_layer() || !update_wall_functions())) return 0;
  if (CHTRun != 0 && !solid_T_step()) return 0;
  if (MonitorDue != 0) {
    a_arr[254] = 0.0;
    if (CurrentIteration == 0) a_arr[256] = 0.0;
  }
  if (SolidOnlyRun == 0) {
    if (static_cast<int32_t>(a_arr[111]) != 0 && !porous_resistance()) return 0;
    if (!compressible_step()) return 0;
  }
  if (CHTRun != 0) print_minmax_T_S(1);
  if (SolidOnlyRun == 1) {
    calc_FlowU_0();
    return 1;
  }
  const bool report_due = ReportPeriod > 0 && CurrentIteration % ReportPeriod == 0;
  if (report_due && CurrentIteration != static_cast<int32_t>(a_arr[251])) {
    print_minmax_M(1);
    print_minmax_V(1);
    print_minmax_Rho(1);
    print_minmax_T(1);
  }
  return 1;
}

// The pressure-based branch up to its first missing stage.
int incompressible_branch() {
  if (setup_due()) {
    if (PressureDensity == nullptr)
      return slv_stage_missing(kModule, __LINE__, "The densities of the pressure equation");
    if (!fill_MatB(1)) return 0;
    if (nSubdom <= 0) {
      slv_printf("\nError 1007\n");
      return 0;
    }
  }
  if (!background_momentum()) return 0;
  static const SFlowPasses kPasses{momentum_pass, pressure_pass, correction_pass};
  return run_flow_passes(kPasses) != 0 && transport_stages() != 0 ? 1 : 0;
}

// The end of a good step: the mass residual, the Courant bookkeeping, the
// step's time and the probe history.
int32_t LastSampledIteration = -1;
int end_of_step(int64_t start) {
  if (SolidOnlyRun == 0) StepFigures.dm_m = rel_mass_change();
  end_step_courant();
  StepFigures.s_step = static_cast<double>(qv::clock_ms() - start) * 0.001;
  if (MonitorDue == 0 || CurrentIteration == LastSampledIteration) return 1;
  LastSampledIteration = CurrentIteration;
  return record_probe_history(1);
}

void stagnation_pull_back() {
  CFStepCount = 0;
  CourantFactor *= CF_DECREASE;
  slv_printf("\nTstep=%ld, automatic control of dt: decrease dt and pull-back\n", static_cast<long>(CurrentIteration));
  slv_printf("             (due to stagnation of 3M-solver, CFL=%lg)\n", CourantFactor);
}

}  // namespace

/* ================= the pressure and correction passes ================= */

double rr0 = 0.0;
double rr1 = 0.0;
int32_t RelaxPressureMatrix = 0;

namespace {

// Tick of the start of the pressure phase, for the PS figure.
int64_t PressurePhaseStart = 0;

// Times the enclosing block in a slot of the CPU monitor.
class CCpuSlot {
 public:
  explicit CCpuSlot(int32_t slot) : slot_(slot) { cpu_start(slot_); }
  ~CCpuSlot() { cpu_stop(slot_); }
  CCpuSlot(const CCpuSlot&) = delete;
  CCpuSlot& operator=(const CCpuSlot&) = delete;

 private:
  int32_t slot_;
};

void warn_pressure_solver() {
  slv_printf("\nWarning 2002\n");
  register_solver_warning(2);
}

void print_velocity_ranges() {
  print_minmax_V(1);
  if (count_rotating_subdomains() > 0) print_minmax_V_GCS(1);
}

// The opening mass sources, the gradient structure and the divergence-
// gradient matrix with its right-hand side and MatB.
int build_dvgr_system() {
  if (Gr[0] == nullptr || tau == nullptr) {
    slv_printf("ERROR: %s(%d): the pressure correction needs the gradient rows and the time steps\n", kModule,
               __LINE__);
    return 0;
  }
  if (rhs == nullptr && !m_alloc_array_8(static_cast<uint32_t>(std::max(nFCV, 1)), &rhs, mem__b_scns_inc__rhs))
    return 0;
  m_free(&rhs_d_BC);
  if (!m_alloc_array_8(static_cast<uint32_t>(std::max(Face_fo.count, 1)), &rhs_d_BC, mem__b_scns_inc__rhs_d_BC))
    return 0;
  calc_opening_mass_sources();
  free_MatB();
  return alloc_mem_n_def_Gr() != 0 && def_DvGr() != 0 ? 1 : 0;
}

// The share of the closed subdomains' level in the right-hand side, the
// tolerances of the solve (from MatB before it is pinned) and the fix cells.
int prepare_pressure_solve() {
  if (Neumann_Subdom != nullptr && !neumann_fix_rhs(Neumann_Subdom, 1, rhs, dp_aver_Subdom, dH_aver_Subdom))
    return 0;
  calc_pressure_tolerance(EpsAbsPr);
  return ncv_fix != nullptr || find_fix_cells(&ncv_fix) != 0 ? 1 : 0;
}

// Level coefficients left from an earlier restriction are made anew.
void reset_level_states() {
  for (uint8_t& state : mg_level_state)
    if (state == MG_LEVEL_COEFFICIENTS) state = MG_LEVEL_STRUCTURE;
}

// The matrix of this pass is new, so it is relaxed towards the two-point
// matrix (when switched on), its fix cells are pinned in both matrices and
// the levels are restricted from MatB, which the restriction releases.
int make_pressure_levels() {
  if (RelaxPressureMatrix != 0) relax_matrix(static_cast<uint32_t>(nFCV), 0.02, c, jc, kcc, MatB, jB, kB);
  if (!neumann_mark_matrix(Neumann_Subdom, ncv_fix, &cFix, 1, c, jc, kcc, nullptr, rhs) ||
      !neumann_mark_matrix(Neumann_Subdom, ncv_fix, nullptr, 0, MatB, jB, kB, kDB, nullptr))
    return 0;
  reset_level_states();
  mg_relax_mode = 0;
  if (MG_make_level_matrices(lmgLow, lmgFinest, mg_level_state, MG_RESTRICT, MatB, kB, kDB, &mg_fluid,
                             mg_fluid.mgas, mg_fluid.j_imposed, true) > 0)
    return 1;
  warn_pressure_solver();
  return 0;
}

// The multigrid solve over the wide matrix. The solver leaves the increment
// in the cells' current pressure; it is moved into Us[0], where the
// correction reads it, and the current pressure is put back. The finest
// visits; 0 after a stop, negative when memory ran out.
int solve_pressure_increment() {
  std::vector<double> pressure(static_cast<size_t>(nFCV));
  for (int32_t i = 0; i < nFCV; ++i) pressure[static_cast<size_t>(i)] = pFCV[i]->U[0];
  rr0 = rr1 = 0.0;
  const SMgFineOperator wide{0, c, jc, kcc};
  const int visits =
      MG_dvgr_solve(&mg_fluid, lmgLow, lmgFinest, mg_level_state, 2, wide, nullptr, rhs, EpsAbsPr, &rr0, &rr1);
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cell = pFCV[i];
    if (visits > 0) cell->Us[0] = cell->U[0];
    cell->U[0] = pressure[static_cast<size_t>(i)];
  }
  return visits;
}

// Everything the pressure pass made, also after a failure: the solver's
// and the levels' arrays, saved fix rows, the wide matrix, MatB, the
// gradient structure and the opening sources. 1, or 0 when the release of
// the levels failed.
int release_pressure_tables() {
  MG_dvgr_solve(&mg_fluid, lmgLow, lmgFinest, mg_level_state, MG_RELEASE, {}, nullptr, nullptr, nullptr, nullptr,
                nullptr);
  const int released = MG_make_level_matrices(lmgLow, lmgFinest, mg_level_state, MG_RELEASE, nullptr, nullptr,
                                              nullptr, &mg_fluid, mg_fluid.mgas, mg_fluid.j_imposed, false);
  reset_level_states();
  free_fix_rows(&cFix);
  free_dvgr_matrices();
  free_MatB();
  free_jGr_all();
  m_free(&rhs_d_BC);
  return released;
}

// The system of the pressure increment and its levels (slot 7).
int dvgr_stage() {
  const CCpuSlot slot(7);
  const CProfileScope scope("DvGr rhs for dp");
  print_velocity_ranges();
  PressurePhaseStart = qv::clock_ms();
  return build_dvgr_system() != 0 && prepare_pressure_solve() != 0 && make_pressure_levels() != 0 ? 1 : 0;
}

// The solve, the fix cells' values with the closed subdomains' constant
// removed, and the release of the pressure tables (slot 8).
int pressure_solver_stage() {
  const CCpuSlot slot(8);
  const CProfileScope scope("MatB(AC) rhs_H_y_");
  if (solve_pressure_increment() <= 0) return 0;
  neumann_restore_fix(Neumann_Subdom, 0, ncv_fix, &cFix, jc, kcc, nullptr, nullptr);
  if (release_pressure_tables() <= 0) warn_pressure_solver();
  return 1;
}

// dM: the final pressure residual against the fluid mass per time step
// plus the flow through the openings.
double momentum_change_measure() {
  const double mass_rate = a_arr[276] * a_arr[277] / TimeStep + OpeningFlowTotal;
  return std::fabs(TimeStep * rr1 / mass_rate);
}

void log_pressure_residuals() {
  if (rr0 == 0.0)
    slv_printf("Tstep=%ld, rr0=%lg\n", static_cast<long>(CurrentIteration), rr0);
  else
    slv_printf("Tstep=%ld, rr0=%lg, rr1/rr0=%lg\n", static_cast<long>(CurrentIteration), rr0, rr1 / rr0);
}

void free_correction_tables() {
  free_jGr_all();
  free_Gr();
}

}  // namespace

int pressure_pass() {
  if (dvgr_stage() != 0 && pressure_solver_stage() != 0) return 1;
  release_pressure_tables();
  return 0;
}

int correction_pass() {
  {
    const CCpuSlot slot(12);
    const CProfileScope scope("3m-correction");
    StepFigures.dM = momentum_change_measure();
    log_pressure_residuals();
    StepFigures.cpu_PS = static_cast<double>(qv::clock_ms() - PressurePhaseStart) * 0.001;
    const int built = alloc_mem_n_def_Gr();
    if (built != 0) update_pressure_dp(Neumann_Subdom, dp_aver_Subdom);
    free_correction_tables();
    if (built == 0) return 0;
  }
  DtControlStatus = auto_dt_control(StepFigures.dM, &CFStepCount);
  return DtControlStatus;
}

/* ======================================================================= */

void set_courant_factor_max() {
  if (TransientRun == 0)
    maxCourantFactor = kSteadyCourantMax;
  else
    maxCourantFactor = I_arr[89] != 0 ? kManualStepCourantMax : kTransientCourantMax;
}

void init_courant_factor(bool fresh) {
  if (!fresh) CFStepCount = static_cast<int32_t>(a_arr[280]);
  if (fresh || a_arr[275] == 0.0) {
    CourantFactor = maxCourantFactor < 1.0 ? maxCourantFactor : 1.0;
    a_arr[275] = CourantFactor;
  } else {
    CourantFactor = a_arr[275];
  }
  if (fresh) CFStepCount = CF_RAISE_MIN_STEPS;
}

void raise_courant_factor() {
  a_arr[280] = CFStepCount;
  if (flow_frozen() || CFStepCount < CF_RAISE_MIN_STEPS) return;
  if (CurrentIteration == 0 || static_cast<uint32_t>(CurrentIteration) % CF_RAISE_PERIOD != 0) return;
  if (increase_CFL(CF_INCREASE))
    slv_printf("\nTstep=%ld, automatic control of dt: increase dt, CF=%lg\n", static_cast<long>(CurrentIteration),
               CourantFactor);
}

void end_step_courant() {
  if (!flow_frozen()) ++CFStepCount;
  a_arr[275] = CourantFactor;
}

int run_flow_passes(const SFlowPasses& passes) {
  DtControlStatus = 1;
  int32_t pullbacks = 0;
  for (;;) {
    MomentumStatus = 1;
    int result = passes.momentum();
    if (result == 0) return 0;
    if (result < 0) {
      MomentumStatus = -1;
      stagnation_pull_back();
    } else {
      if (passes.pressure() == 0) return 0;
      result = passes.correction();
      if (result == 0) return 0;
      if (result > 0) return 1;
      DtControlStatus = -1;
    }
    if (++pullbacks >= MAX_STEP_PULLBACKS) {
      slv_printf("\nERROR: %s(%d): Tstep=%ld: the step was pulled back %d times without converging, CF=%lg\n",
                 kModule, __LINE__, static_cast<long>(CurrentIteration), static_cast<int>(pullbacks), CourantFactor);
      return 0;
    }
  }
}

int Calculate_inc() {
  const CProfileScope scope("Calculate_inc");
  const int64_t start = qv::clock_ms();
  begin_step();
  cpu_step_reset();
  cpu_start(0);
  cpu_start(1);
  if (setup_due() && !setup_stages()) return 0;
  if (!every_step_stages()) return 0;
  raise_courant_factor();
  cpu_stop(1);
  if ((CompressibleRun != 0 ? compressible_branch() : incompressible_branch()) == 0) return 0;
  const int result = end_of_step(start);
  cpu_stop(0);
  return result;
}

// The run monitors no quantity at the probe point, so a sample has nothing
// to record and nothing to locate.
int record_probe_history(int /*sample*/) { return 1; }

int shift_cell_states() {
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cell = pFCV[i];
    std::copy(cell->Us, cell->Us + cell->subdomain->n_total, cell->U);
  }
  for (int32_t i = 0; i < nSCV; ++i) std::copy(pSCV[i]->Us, pSCV[i]->Us + US_DIM, pSCV[i]->U);
  update_ParRing();
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cell = pFCV[i];
    if (cell->subdomain->n_hyper != 0)
      return slv_stage_missing(kModule, __LINE__, "The derived values of hypersonic cells");
    calc_cv_secondary_params(cell->U, cell, nullptr, 0);
  }
  return 1;
}

void free_step_arrays() {
  m_free(&tau);
  free_Subdom_arrays();
  free_wall_function_arrays();
}

void scns_inc_reset() {
  free_step_arrays();
  CFStepCount = CF_RAISE_MIN_STEPS;
  MomentumStatus = DtControlStatus = 1;
  MonitorDue = 0;
  LastSampledIteration = -1;
  StepFigures = SStepFigures{};
}
