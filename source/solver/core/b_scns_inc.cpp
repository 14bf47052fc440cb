#include "solver/core/b_scns_inc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/services/rt_profiler.h"
#include "common/services/slv_run_state.h"
#include "platform/win/clock.h"
#include "common/mesh/c_subdom_cmn.h"
#include "solver/core/b_main.h"
#include "solver/core/b_par_ring.h"
#include "solver/core/b_read_config.h"
#include "solver/core/c_accuracy.h"
#include "solver/core/c_bl.h"
#include "solver/core/c_dt.h"
#include "solver/core/c_rho_press.h"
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
int momentum_pass() { return slv_stage_missing(kModule, __LINE__, "The coupled momentum solve"); }
int pressure_pass() { return slv_stage_missing(kModule, __LINE__, "The pressure-correction solve"); }
int correction_pass() { return slv_stage_missing(kModule, __LINE__, "The momentum correction"); }

// Phase 1 of every step up to the first stage this solver does not have.
int every_step_stages() {
  I_arr[22] = 0;
  if (SolidOnlyRun == 0) {
    std::vector<double> change(static_cast<size_t>(std::max(nSubdom, 0)), 0.0);
    if (!calc_subdom_mean_density(0, change.data())) return 0;
    apply_hydrostatic_shift(change.data());
    if (CompressibleRun == 0) {
      if (Var_KinE == nullptr || Var_KinE_GCS == nullptr || Var_Tem == nullptr || MinRho == nullptr ||
          MinCp == nullptr)
        return slv_stage_missing(kModule, __LINE__, "The per-subdomain arrays of the accuracy scales");
      calc_variation_ranges(Var_KinE, Var_KinE_GCS, Var_Tem, MinRho, MinCp);
    }
    if (!check_abnormal_cells()) return 0;
    update_ParRing();
  }
  return slv_stage_missing(kModule, __LINE__, "The wall and boundary-condition types of the faces");
}

int compressible_branch() { return slv_stage_missing(kModule, __LINE__, "The compressible transport step"); }

int incompressible_branch() {
  static const SFlowPasses kPasses{momentum_pass, pressure_pass, correction_pass};
  return run_flow_passes(kPasses);
}

void stagnation_pull_back() {
  CFStepCount = 0;
  CourantFactor *= CF_DECREASE;
  slv_printf("\nTstep=%ld, automatic control of dt: decrease dt and pull-back\n", static_cast<long>(CurrentIteration));
  slv_printf("             (due to stagnation of 3M-solver, CFL=%lg)\n", CourantFactor);
}

}  // namespace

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
  if (setup_due()) {
    if (CurrentIteration == 0) I_arr[22] = 0, a_arr[271] = 0.0;
    init_courant_factor(CurrentIteration == 0);
  }
  if (!every_step_stages()) return 0;
  raise_courant_factor();
  if ((CompressibleRun != 0 ? compressible_branch() : incompressible_branch()) == 0) return 0;
  end_step_courant();
  StepFigures.s_step = static_cast<double>(qv::clock_ms() - start) * 0.001;
  return 1;
}

void scns_inc_reset() {
  CFStepCount = CF_RAISE_MIN_STEPS;
  MomentumStatus = DtControlStatus = 1;
  MonitorDue = 0;
  StepFigures = SStepFigures{};
}
