// Travels, the refinement, saving and freezing schedules (see sw_schedules.h).
#include "solver/core/models/sw_schedules.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/properties/UnitBase.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/settings/run_slots.h"
#include "platform/win/clock.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/models/sw_goal_conv.h"
#include "solver/core/models/sw_goals.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_util.h"

// Each iteration this code advances the Travels count and decides from it, from the iteration
// number or from physical time whether to refine the mesh, save results or freeze the flow. The
// decisions come from numbered words and reals of the options record and are left in the globals
// below, which the functions share. Travels must be updated before the refinement and freezing
// schedules are asked, since both may compare against it. The freezing decision also acts on
// refinement through FreezingActive. reset_schedules returns this state to its start.
double PreviousMoment = 0.0;
int32_t RefineNow = 0;
int32_t RefinePending = 0;
int32_t PendingCount = 0;
int32_t Frozen = 0;
int32_t FreezingActive = 0;
// Saving goes through this pointer, so assigning another writer replaces Store_Res without
// touching schedule_saving.
ResultsWriter WriteIntermediateResults = Store_Res;

namespace {

constexpr int kWindow = 10;

// A sliding window of the last ten iteration durations and progress fractions. The field count is
// the index of the newest sample, so -1 means empty and 9 means full.
struct SRemainingTime {
  double result = -1.0;
  double last_time = 0.0;
  int32_t last_iteration = -1;
  int32_t count = -1;
  double seconds[kWindow] = {};
  double fractions[kWindow] = {};
};
SRemainingTime Estimator;

const ConvergenceOptionsRecord& options() { return ConvergenceRun.record; }

// Unit 0 measures in travels and 2 in physical time. Unit 1 counts iterations, which the callers
// handle separately, so it yields 0 here.
double moment_value(int32_t unit) {
  return unit == 0 ? Travels : (unit == 2 ? GoalRun.physical_time : 0.0);
}

struct SMoment {
  bool now = false, pending = false;
};

// The next moment is found by rounding up to a whole period: with s=10, period=5 and it=12 it is
// 10+5*((2+4)/5)=15. With r=2 the refinement is pending from iteration 13 and due at 15.
SMoment periodic_iterations(int32_t it, int32_t s, int32_t period, int32_t r) {
  SMoment m;
  if (period <= 0) return m;
  const int32_t next = it < s ? s : s + period * ((it - s + period - 1) / period);
  m.pending = it >= r && it >= next - r;
  m.now = it - s >= 0 && (it - s) % period == 0;
  return m;
}

// A continuous measure rarely lands on a moment exactly, so the test is whether a period boundary
// was crossed since the previous value p. With s=1, period=0.5, p=1.4 and v=1.6 the interval index
// goes from 0 to 1, so the moment 1.5 is due. A step that crosses several boundaries still gives
// one refinement.
SMoment periodic_measure(double v, double p, double s, double period, double r) {
  SMoment m;
  if (!(period > 0.0)) return m;
  const double h = std::floor((p - s) / period), o = std::floor((v - s) / period);
  const double next = h + 1 >= 0 ? s + period * (h + 1) : s;
  m.pending = v >= r && v >= next - r;
  m.now = h < o && o >= 0;
  return m;
}

SMoment table_iterations(int32_t it, int32_t r) {
  SMoment m;
  bool found = false;
  int32_t next = 0;
  for (double t : ConvergenceRun.p_td) {
    // Table entries are doubles and lose their fraction here, so 20.7 means iteration 20. The
    // table need not be sorted, because the whole of it is searched for the nearest coming moment.
    const int32_t moment = static_cast<int32_t>(t);
    if (moment == it) m.now = true;
    if (moment >= it && (!found || moment < next)) next = moment, found = true;
  }
  m.pending = found && it >= r && it >= next - r;
  return m;
}

SMoment table_measure(double v, double p, double r) {
  SMoment m;
  bool found = false;
  double next = 0.0;
  for (double t : ConvergenceRun.p_td) {
    // The interval is open at p and closed at v, so an entry met exactly at the end of one step
    // does not fire again in the next.
    if (t > p && t <= v) m.now = true;
    if (t >= v && (!found || t < next)) next = t, found = true;
  }
  m.pending = found && v >= r && v >= next - r;
  return m;
}

SMoment refinement_moment() {
  const ConvergenceOptionsRecord& o = options();
  const int32_t unit = o.word(16), it = GoalRun.iteration;
  const double s = o.real(20), period = o.real(22), r = o.real(24);
  // Word 17 chooses between a periodic schedule (0) and the table. The lead r, by which pending
  // precedes the moment, applies to both.
  if (o.word(17) == 0) {
    if (unit == 1)
      return periodic_iterations(it, static_cast<int32_t>(s), static_cast<int32_t>(period), static_cast<int32_t>(r));
    return periodic_measure(moment_value(unit), PreviousMoment, s, period, r);
  }
  if (unit == 1) return table_iterations(it, static_cast<int32_t>(r));
  return table_measure(moment_value(unit), PreviousMoment, r);
}

void set_frozen(int32_t frozen, int32_t active) {
  Frozen = frozen;
  FreezingActive = active;
  Terminal.Notify(19, active);
  Terminal.Notify(18, frozen);
}

// Alternates n1 frozen iterations with n2 flowing ones, starting frozen. With n1=2 and n2=3 the
// states run 1,1,0,0,0 and repeat. Only one of the two counters is above zero at a time, and that
// one tells which phase is running.
void periodic_freezing(SFreezingState* st, int32_t n1, int32_t n2) {
  const ConvergenceOptionsRecord& o = options();
  const int32_t it = GoalRun.iteration;
  // A start iteration of 0 counts as not started, just like -1, so a zero-filled state also begins
  // a new cycle.
  if (it == 0 || st->start_iteration == 0) st->start_iteration = -1;
  const bool ahead = o.word(56) == 0 ? Travels < o.real(58) : it < o.word(60);
  if (ahead) return set_frozen(0, 0);
  if (st->start_iteration == -1) {
    st->start_iteration = it;
    st->flow_count = 0;
    st->frozen_count = 1;
    Frozen = 1;
  } else if (st->frozen_count >= n1) {
    st->flow_count += 1;
    st->frozen_count = 0;
    Frozen = 0;
  } else if (st->flow_count >= n2) {
    st->frozen_count += 1;
    st->flow_count = 0;
    Frozen = 1;
  } else {
    if (st->frozen_count > 0) Frozen = 1, st->frozen_count += 1;
    if (st->flow_count > 0 && st->flow_count < n2) Frozen = 0, st->flow_count += 1;
  }
  set_frozen(Frozen, 1);
}

// The one temperature an isothermal task has: the first constant value met
// sets it and every later one must equal it.
class CommonTemperature {
 public:
  // False when the record lacks the parameter, gives a value that is not
  // constant, or gives another value than the ones met before.
  bool Take(const CFeatureParams& record, int32_t id) {
    CDependency* value = nullptr;
    if (!record.GetParam(id, &value) || value == nullptr) return false;
    if (value->kind != DEP_CONSTANT && value->kind != DEP_CONSTANT_1) return false;
    if (!known_) {
      known_ = true;
      value_ = value->constant;
    }
    // The comparison is exact, with no tolerance: 293.2 followed by 293.21 makes the task
    // non-isothermal. The first value is compared with itself and passes.
    return value->constant == value_;
  }

 private:
  bool known_ = false;
  double value_ = 0.0;
};

// Default wall conditions of the initial state: adiabatic, or a given wall
// temperature (parameter 401); the heat-flow, heat-flux and transfer-
// coefficient walls bring heat in or out.
constexpr int32_t kAdiabaticWalls = 0, kWallTemperatureGiven = 100, kWallTemperatureParam = 401;

// A two-sided fan that keeps the temperature of the fluid passing through
// it: its temperature parameter is a placeholder, not a given value.
bool passes_temperature_through(const CFan& fan) { return fan.fanType == 2 && fan.fixedTemperature; }

// Stops at the first record refused; an empty list passes, so a feature the project lacks does not
// prevent an isothermal task.
template <class Record, class Accept>
bool all_records(const RecordArray<Record>& records, Accept accept) {
  for (int32_t i = 0; i < records.count; ++i)
    if (!accept(records[i])) return false;
  return true;
}

bool sources_isothermal(const RecordArray<CSource>& sources, CommonTemperature* t) {
  return all_records(sources, [t](const CSource& s) { return !s.timeDependent && t->Take(s, PID_TEMPERATURE); });
}

// Solid temperatures matter only with conduction on; then both the local initial conditions and
// the global one must agree with the fluid's common temperature.
bool solids_isothermal(const ProjectData& data, const CInitialData& global, CommonTemperature* t) {
  if (!GoalRun.conduction) return true;
  return all_records(data.initialConditions,
                     [t](const CInitialCondition& ic) { return t->Take(ic, PID_SOLID_TEMPERATURE); }) &&
         t->Take(global, PID_SOLID_TEMPERATURE);
}

bool default_walls_isothermal(const CInitialData& global, CommonTemperature* t) {
  if (global.wallChoice == kAdiabaticWalls) return true;
  return global.wallChoice == kWallTemperatureGiven && t->Take(global, kWallTemperatureParam);
}

bool is_pressure_opening(int32_t kind) { return kind >= 200 && kind <= 202; }
bool is_opening(int32_t kind) {
  return (kind >= 0 && kind <= 3) || (kind >= 100 && kind <= 103) || is_pressure_opening(kind);
}

template <class Test>
bool any_boundary_condition(Test test) {
  if (g_pProjectData == nullptr) return false;
  const RecordArray<CBoundaryCondition>& list = g_pProjectData->boundaryConditions;
  for (int32_t i = 0; i < list.count; ++i)
    if (test(list[i].bcKind)) return true;
  return false;
}

bool project_has_fan() { return g_pProjectData != nullptr && g_pProjectData->fans.count > 0; }

bool any_periodic_axis() { return Periodic[0] != 0 || Periodic[1] != 0 || Periodic[2] != 0; }

bool project_has_zoom_condition() {
  return g_pProjectData != nullptr && g_pProjectData->zoomConditions.count > 0;
}

// Cells along the domain's longest extent: the base cells of its longest
// axis, or the cube root of the cell count when refinement makes more.
double cells_across() {
  const int32_t* b = GoalRun.base_cells;
  const double base = std::max({b[0], b[1], b[2]});
  // A 40x10x10 base mesh has 4000 cells, whose cube root is about 16, so 40 is used. Refined to
  // 125000 cells, the cube root of 50 takes over.
  return std::max(base, std::pow(static_cast<double>(GoalRun.cells), 0.333333333));
}

void print_task_banners() {
  if (is_isothermal()) slv_printf("//-------------------------Isotermic task-------------------//\n");
  if (!energy_mode() && !any_boundary_condition(is_pressure_opening) && !project_has_fan())
    slv_printf("//-------------------------Fast mass flow--------------------//\n");
  if (openings_present()) return;
  slv_printf("//-------------There are no openings in task--------------//\n");
  if (!energy_mode()) slv_printf("//-------------------------Using size criteria--------------//\n");
}

double now_seconds() { return static_cast<double>(GetTickCount64()) / 1000.0; }

// Divides by n, so at least one sample is needed; estimate_remaining_time calls it only after
// storing one.
double mean(const double* v, int32_t n) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += v[i];
  return sum / n;
}

}  // namespace

double next_travels() {
  if (no_flow_mode()) return Travels + (GoalRun.radiation ? 1.0 / 120.0 : 0.025);
  // Here the value is computed afresh from the iteration number instead of being added to, and
  // stays unchanged while TravelBase is not positive.
  if (energy_mode()) return TravelBase > 0.0 ? GoalRun.iteration / TravelBase : Travels;
  double c = 1.0;
  if (GoalRun.special_fluid) c = GoalRun.problem_type == 1 ? 0.04 : 0.2;
  double k = 2.0;
  if (GoalRun.transient && total_fluid_measure() != 0.0) {
    if (manual_step_on() && GoalRun.manual_step > 0.0)
      return Travels + c * 0.04 * GoalRun.step_estimate / GoalRun.manual_step;
    k = 5.0;
  }
  // No flow passes through a closed domain: its travel is the time in which
  // the run's own flow crosses the domain. The local steps move a
  // disturbance one cell in about k iterations whatever its speed, so
  // that time is k iterations per cell along the domain's longest extent.
  const double n = closed_domain() ? cells_across() : std::pow(static_cast<double>(GoalRun.cells), 0.333333333);
  // With a million cells, k=2 and c=1, a step is 1/200, or 200 iterations per travel. The floor of
  // 40 keeps small meshes from advancing by more than c/40 per iteration.
  return Travels + c / std::max(k * n, 40.0);
}

void update_travels(int first) {
  if (ConvergenceRun.reread) {
    ConvergenceRun.reread = 0;
    read_and_apply_options();
    // The unit may have changed with the options, so this follows the reading. Starting from the
    // present measure keeps moments already passed from firing at once under the new schedule.
    PreviousMoment = moment_value(options().word(16));
    print_task_banners();
  }
  Travels = first ? 0.0 : next_travels();
  const SGoalsData& d = SolverGoals;
  int32_t rows = 1;
  // Walks back from the newest stored row while rows are younger than the window, relying on
  // Volumes growing with the index. At Travels 2.0 with a window of 0.5, rows at 1.4, 1.6 and 1.8
  // give 3: two rows plus the initial one.
  for (int32_t i = std::min(d.n_rows, d.capacity) - 1; i >= 0 && Travels - d.Volumes[i] < AnalysisWindow; --i) ++rows;
  SolverGoals.n_window_rows = rows;
}

bool is_isothermal() {
  if (energy_mode() || g_pProjectData == nullptr || g_pProjectData->initialData == nullptr) return false;
  const ProjectData& data = *g_pProjectData;
  const CInitialData& global = *data.initialData;
  // One object is passed through every check below, so sources, conditions, fans, solids and walls
  // are all held to the same temperature.
  CommonTemperature t;
  const auto gives_t = [&t](const CFeatureParams& r) { return t.Take(r, PID_TEMPERATURE); };
  return sources_isothermal(data.volumeSources, &t) && sources_isothermal(data.surfaceSources, &t) &&
         all_records(data.initialConditions, gives_t) && all_records(data.boundaryConditions, gives_t) &&
         all_records(data.fans, [&gives_t](const CFan& f) { return passes_temperature_through(f) || gives_t(f); }) &&
         gives_t(global) && solids_isothermal(data, global, &t) && default_walls_isothermal(global, &t);
}

bool openings_present() { return I_arr[i_slot::kNoMeshTriangles] != 1 || project_has_fan() || any_boundary_condition(is_opening); }

bool closed_domain() {
  if (g_pProjectData == nullptr || static_cast<int32_t>(a_arr[a_slot::kExternal]) != 0) return false;
  return !project_has_fan() && !project_has_zoom_condition() && !any_periodic_axis() &&
         !any_boundary_condition(is_opening);
}

void schedule_refinement() {
  RefineNow = 0;
  RefinePending = 0;
  if (options().word(18) <= 0 || GoalRun.periodic_refinement_test) return;
  const SMoment m = refinement_moment();
  RefineNow = m.now;
  RefinePending = m.pending;
  const int32_t unit = options().word(16);
  // Must follow refinement_moment, which needs the old value to detect a crossing. It moves on
  // even when nothing is due.
  if (unit == 0 || unit == 2) PreviousMoment = moment_value(unit);
  // Freezing cancels a due refinement rather than postponing it. FreezingActive is tested instead
  // of Frozen, so the flowing phases of periodic freezing block it as well.
  if (RefineNow && FreezingActive) {
    RefineNow = 0;
    Terminal.NotifyFlag(9, 1);
  }
  // A moment can be due without being pending: with s=10 and r=20, iteration 10 is due but still
  // below r. This keeps a due refinement always marked pending.
  if (RefineNow && !RefinePending) RefinePending = 1;
  if (RefinePending) ++PendingCount;
}

// Either schedule is enough, and a match in both still gives one save. Start 100 with period 50
// saves at 100, 150 and so on; the periodic part skips iteration 0, while the table may name it.
int saving_due() {
  const ConvergenceOptionsRecord& o = options();
  const int32_t it = GoalRun.iteration;
  if (o.flag(47, 0) && o.word(52) == 1) {
    const int32_t period = static_cast<int32_t>(o.real(48)), s = static_cast<int32_t>(o.real(50));
    if (period > 0 && it >= s && it != 0 && (it - s) % period == 0) return 1;
  }
  if (o.word(53) == 1)
    for (double t : ConvergenceRun.conv_inf_save_table)
      if (static_cast<int32_t>(t) == it) return 1;
  return 0;
}

void schedule_saving() {
  if (saving_due()) WriteIntermediateResults(STORE_NUMBERED);
}

void update_freezing(SFreezingState* state) {
  const ConvergenceOptionsRecord& o = options();
  const int32_t n1 = o.word(54), n2 = o.word(55), mode = o.word(65);
  // A non-positive n1 switches freezing off in every mode, including mode 2, which otherwise does
  // not use it.
  if (mode == 0 || n1 <= 0) {
    Frozen = 0;
    FreezingActive = 0;
    Terminal.Notify(19, 0);
  } else if (mode == 1) {
    periodic_freezing(state, n1, n2);
  } else if (mode == 2) {
    // Mode 2 has no cycle: the flow is frozen from the start moment on, given in travels or
    // iterations by word 56.
    const bool started = o.word(56) == 0 ? Travels >= o.real(62) : GoalRun.iteration >= o.word(64);
    set_frozen(started ? 1 : 0, started ? 1 : 0);
  }
  if (Frozen != state->reported) {
    slv_printf("Freezing state is changed Tstep=%d prev.state=%d current state=%d\n", GoalRun.iteration,
               state->reported, Frozen);
    state->reported = Frozen;
  }
}

double estimate_remaining_time() {
  SRemainingTime& e = Estimator;
  const int32_t it = GoalRun.iteration;
  // Repeated calls within one iteration return the stored result, so they add no near-zero
  // durations to the window.
  if (it == e.last_iteration) return e.result;
  e.last_iteration = it;
  // The first iterations only record the time, because a duration needs a last_time left by an
  // earlier call.
  const bool take = run_first_iteration() + 1 < it;
  const double now = now_seconds();
  if (take) {
    if (e.count > 8) {
      std::copy(e.seconds + 1, e.seconds + kWindow, e.seconds);
      std::copy(e.fractions + 1, e.fractions + kWindow, e.fractions);
    } else {
      ++e.count;
    }
    e.seconds[e.count] = now - e.last_time;
    e.fractions[e.count] = SolverGoals.progress * 0.001;
  }
  e.last_time = now;
  if (!take) return e.result = -1.0;
  const double h = mean(e.seconds, e.count + 1);
  const double f = std::max(mean(e.fractions, e.count + 1), e.fractions[e.count]);
  // Scales the elapsed iterations by the work left: at iteration 100, with 2 s per iteration and a
  // fraction of 0.25, it gives (4-1)*100*2 = 600 s. The result -1 means no estimate.
  return e.result = f > 0.0 ? (1.0 / f - 1.0) * it * h : -1.0;
}

void send_run_values() {
  Terminal.NotifyDouble(30, static_cast<double>(get_cpu_time()));
  Terminal.Notify(6, GoalRun.iteration);
  Terminal.NotifyDouble(28, Travels);
  Terminal.NotifyDouble(32, estimate_remaining_time());
  Terminal.NotifyDouble(29, GoalRun.mass_imbalance);
  if (GoalRun.transient) Terminal.NotifyDouble(31, SiToUnit(GoalRun.physical_time, 22));
}

void reset_schedules() {
  PreviousMoment = 0.0;
  RefineNow = RefinePending = PendingCount = 0;
  Frozen = FreezingActive = 0;
  // Assigning a fresh object restores the -1 markers; zeros would claim one stored sample and
  // treat iteration 0 as already estimated.
  Estimator = SRemainingTime{};
}
