// Goal records, goal set-up and the per-iteration goal step (see sw_goals.h).
#include "solver/core/models/sw_goals.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "common/properties/UnitBase.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "solver/core/loop/b_orthmin_solver.h"
#include "solver/dll/solver_warnings.h"
#include "solver/core/models/sw_goal_conv.h"
#include "solver/core/models/sw_goal_equations.h"
#include "solver/core/models/sw_goal_tables.h"
#include "solver/dll/sw_goalscan.h"
#include "solver/core/models/sw_goalscan_pass.h"
#include "solver/core/models/sw_schedules.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_util.h"

std::vector<SProjectGoal> ProjectGoals[4];
SGoalRunSettings GoalRun;
SGoalsData SolverGoals;
double Travels = 0.0;
double TravelBase = 0.0;
int32_t GoalsFinished = 0;
double MinimumTravels = 1.0;
double AnalysisWindow = 0.5;
GoalEvaluator GoalEvaluation = scan_goals;

namespace {

const char kModule[] = "source/SOLVER/solver/sw_goals";
constexpr size_t kMaxText = 127;
// Rows added each time the history fills: a history of 30 rows becomes one of 530.
constexpr int32_t kHistoryGrowth = 500;

// Columns are type, subscript, unit kind, name and identifier. For type 12 the subscript is a
// species index, which service_goal_available compares with the species count. The row order is
// also the order of the service records behind the project goals.
const std::vector<SServiceGoal> kServiceGoals = {
    {29, 0, 42, "dm/m", "D0257971-F792-11d4-9143-0050040086D5"},
    {30, 0, 29, "Calculate_inc time/NC_Fluid", "288A2BBB-5C02-4d3e-A8E6-A4F904D902A0"},
    {0, 0, 14, "Serv Press", "CB76F071-F78E-11d4-9143-0050040086D5"},
    {1, 0, 20, "Serv Temp", "CB76F072-F78E-11d4-9143-0050040086D5"},
    {6, 0, 8, "Serv Heatf", "CB76F073-F78E-11d4-9143-0050040086D5"},
    {3, 0, 12, "Serv Mflow", "CB76F074-F78E-11d4-9143-0050040086D5"},
    {11, 0, 20, "Serv Tsolid", "CB76F075-F78E-11d4-9143-0050040086D5"},
    {12, 0, 32, "Serv MassFract 0", "CB76F076-F78E-11d4-9143-0050040086D5"},
    {12, 1, 32, "Serv MassFract 1", "CB76F077-F78E-11d4-9143-0050040086D5"},
    {12, 2, 32, "Serv MassFract 2", "CB76F078-F78E-11d4-9143-0050040086D5"},
    {12, 3, 32, "Serv MassFract 3", "CB76F079-F78E-11d4-9143-0050040086D5"},
    {12, 4, 32, "Serv MassFract 4", "CB76F07A-F78E-11d4-9143-0050040086D5"},
    {12, 5, 32, "Serv MassFract 5", "CB76F07B-F78E-11d4-9143-0050040086D5"},
    {12, 6, 32, "Serv MassFract 6", "CB76F07C-F78E-11d4-9143-0050040086D5"},
    {12, 7, 32, "Serv MassFract 7", "CB76F07D-F78E-11d4-9143-0050040086D5"},
    {12, 8, 32, "Serv MassFract 8", "CB76F07E-F78E-11d4-9143-0050040086D5"},
    {12, 9, 32, "Serv MassFract 9", "CB76F07F-F78E-11d4-9143-0050040086D5"},
    {32, 0, 8, "Radiation Energy Delta", "8CDB59EB-0A5C-439e-A0CA-42DD14F373DD"},
    {2, 0, 4, "Serv Density", "C7586D47-5181-46db-AA21-CD7C93F0B081"},
};

// Flow parameter requested by each goal type 0 to 63; -1 none.
constexpr int32_t kParamOfType[64] = {
    0,   3,   4,   200, 202, 129, 136, 203, 204, 205, 206, 211, 212, 208, 213, 209,  // 0-15
    201, 1,   2,   207, 5,   204, 205, 206, -1,  -1,  -1,  -1,  9,   -1,  -1,  -1,   // 16-31
    -1,  221, 220, 55,  54,  225, 226, 227, 231, 228, 229, 230, 6,   7,   8,   234,  // 32-47
    122, 123, 124, 125, 10,  11,  12,  13,  14,  15,  130, 131, 132, 137, 138, 139,  // 48-63
};

bool in(int32_t t, int32_t lo, int32_t hi) { return t >= lo && t <= hi; }

// Goal types whose records take axes and an origin from the project goal. setup_goal leaves both
// at their defaults for the other types, whatever matrix the source holds.
bool carries_frame(int32_t t) {
  return in(t, 7, 10) || t == 19 || in(t, 21, 23) || in(t, 37, 46) || in(t, 58, 63);
}

// Widens one char at a time with no code page, which is enough for the ASCII texts of the
// service-goal table.
std::wstring widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// axes = M; origin = -(M^-1 t).
void set_frame(SGoalRecord* goal, const SProjectGoal& source) {
  std::memcpy(goal->axes, source.matrix, sizeof goal->axes);
  double x[3] = {0.0, 0.0, 0.0};
  // With M the identity and t = (1, 2, 3), x is t and the origin becomes (-1, -2, -3).
  solve_3x3(source.matrix, source.translation, x);
  for (int k = 0; k < 3; ++k) goal->origin[k] = -x[k];
}

// Counts with the same test that fill_goals applies when it fills the records. If the two
// differed, the record array would be too short or would end in blank records.
int32_t count_service_goals() {
  return static_cast<int32_t>(std::count_if(kServiceGoals.begin(), kServiceGoals.end(), service_goal_available));
}

// The convergence flag set here is provisional: apply_convergence_default decides it once all
// records exist.
void setup_service_goal(SGoalRecord* goal, const SServiceGoal& row) {
  goal->type = row.type;
  goal->subscript = row.subscript;
  goal->unit_kind = row.unit_kind;
  goal->name = widen(row.name);
  goal->identifier = widen(row.identifier);
  goal->value_kind = 10;
  goal->service = 1;
  goal->goal_class = 0;
  goal->project_flag = -1;
  goal->use_for_convergence = 0;
  goal->group = goal_group(row.type, GoalRun.species_count);
  goal->status = 7;
}

// The five histories of one goal in a fixed order. grow_goal_history goes through them twice and
// pairs copies with originals by that order alone.
std::array<std::vector<double>*, 5> history_arrays(SGoalRecord* g) {
  return {&g->goals_Values, &g->goals_AvValues, &g->goals_MinValues, &g->goals_MaxValues, &g->goals_dGMaxMin};
}

bool announced(const SGoalRecord& goal) { return !goal.service || GoalRun.service_output; }

void register_goals() {
  // The number sent is the goal's index in the records, so service goals that are passed over do
  // not renumber the others.
  for (int32_t k = 0; k < SolverGoals.n_goals; ++k) {
    const SGoalRecord& g = SolverGoals.goals[static_cast<size_t>(k)];
    if (announced(g))
      Terminal.SendGoalInfo(k, g.unit_kind, static_cast<int8_t>(g.use_for_convergence), g.name, g.identifier);
  }
}

void assign_goal_params() {
  for (SGoalRecord& g : SolverGoals.goals) {
    // A negative type falls back to parameter 0 and a type above 63 gets -1, so the table is never
    // read outside its 64 entries. Type 4 gives 202, type 24 gives -1.
    g.param_id = g.type < 0 ? 0 : (g.type < 64 ? kParamOfType[g.type] : -1);
    // No query-list entry yet: request_goal_params fills it in, and the scan pass skips a goal
    // while it is -1.
    g.param_index = -1;
  }
}

// Builds all records from ProjectGoals and the service table. On 0 or an exception the records are
// left half built, and init_goals frees them.
int fill_goals(int32_t capacity) {
  SGoalsData& d = SolverGoals;
  d.n_service_goals = count_service_goals();
  d.n_goals = d.n_service_goals;
  for (const auto& list : ProjectGoals) d.n_goals += static_cast<int32_t>(list.size());
  // Sized once for all goals, before GoalRecords or any formula takes an address into it. Adding a
  // record later could move the array and leave those addresses dangling.
  d.goals.assign(static_cast<size_t>(d.n_goals), SGoalRecord{});
  if (!grow_goal_history(capacity)) return 0;
  for (SGoalRecord& g : d.goals) g.project_flag = -1;
  size_t k = 0;
  // Records follow the lists: global, surface, volume, equation, then service. The scan pass finds
  // a goal by these offsets: with 2 global and 3 surface goals, the first volume goal is record 5.
  for (int32_t c = 0; c < 4; ++c)
    for (const SProjectGoal& source : ProjectGoals[c]) setup_goal(&d.goals[k++], source, c);
  for (const SServiceGoal& row : kServiceGoals)
    if (service_goal_available(row)) setup_service_goal(&d.goals[k++], row);
  return 1;
}

bool has_reported_goal() {
  return std::any_of(SolverGoals.goals.begin(), SolverGoals.goals.end(), announced);
}

// Sends the general notice first, then one for each condition whose bit is set, since several can
// be met in the same step. FINISH_GOALS with FINISH_TRAVELS sends 10, 11 and 15.
void notify_finish(int32_t bits) {
  GoalsFinished = 1;
  Terminal.NotifyFlag(10, 1);
  const int32_t kinds[5][2] = {{FINISH_GOALS, 11}, {FINISH_ITERATIONS, 14}, {FINISH_PHYSICAL_TIME, 12},
                               {FINISH_CPU_TIME, 13}, {FINISH_TRAVELS, 15}};
  for (const auto& k : kinds)
    if (bits & k[0]) Terminal.NotifyFlag(k[1], 0);
  print_goal_values();
}

// Fills the shared columns of row n_rows without advancing it. The caller must have made sure that
// n_rows is below the capacity.
void record_row() {
  SGoalsData& d = SolverGoals;
  const size_t a = static_cast<size_t>(d.n_rows);
  d.Iterations[a] = GoalRun.iteration;
  d.CPUTimes[a] = LastRowCPUTime = get_cpu_time();
  d.PhysTimes[a] = GoalRun.physical_time;
  // Despite its name, this column holds the travels.
  d.Volumes[a] = Travels;
}

}  // namespace

const std::vector<SServiceGoal>& service_goal_table() { return kServiceGoals; }

// The answer rests on the run settings, so these must not change between the count and the filling
// of the records.
bool service_goal_available(const SServiceGoal& row) {
  switch (row.type) {
    case 30: return true;
    case 11: return GoalRun.conduction != 0;
    // With 3 species the rows with subscripts 0 to 2 are available; with a single species none is.
    case 12: return GoalRun.species_count > 1 && row.subscript < GoalRun.species_count;
    case 32: return GoalRun.radiation != 0;
    case 2: return GoalRun.special_fluid != 0;
    default: return no_flow_mode() == 0;
  }
}

std::wstring goal_text(const std::wstring& text) { return text.substr(0, std::min(text.size(), kMaxText)); }

// A type in neither list, such as 31, gives -1.
int32_t goal_group(int32_t t, int32_t species_count) {
  if (t == 2) return species_count != 1 ? 1 : 0;
  if (t == 0 || t == 3 || in(t, 7, 10) || in(t, 16, 20) || in(t, 28, 30) || in(t, 37, 46) || in(t, 48, 51)) return 0;
  if (t == 1 || in(t, 4, 6) || in(t, 11, 15) || in(t, 32, 36) || t == 47 || in(t, 52, 63)) return 1;
  return -1;
}

// The pair matches the key under which finish_statistics stores a domain record. On false, *param
// is left as it was, so callers must test the result first. Type 14 has a range only with more
// than one species.
bool goal_range_key(const SGoalRecord& goal, int32_t* param, int32_t* sub) {
  const int32_t t = goal.type;
  *sub = 0;
  if (t == 12 || (t == 14 && GoalRun.species_count > 1)) {
    *param = t == 12 ? 212 : 213;
    *sub = goal.subscript;
    return true;
  }
  // kParamOfType gives these types 130 to 132, but their range is keyed by 129, the slot
  // goal_request also asks for them.
  if (in(t, 58, 60)) {
    *param = 129;
    return true;
  }
  const bool keyed = in(t, 0, 2) || t == 5 || t == 11 || t == 17 || t == 18 || t == 20 || t == 28 || t == 35 ||
                     t == 36 || in(t, 52, 57);
  if (keyed) *param = kParamOfType[t];
  return keyed;
}

void setup_goal(SGoalRecord* goal, const SProjectGoal& source, int32_t goal_class) {
  goal->name = goal_text(source.name);
  goal->identifier = goal_text(source.identifier);
  goal->type = source.type;
  goal->value_kind = source.value_kind;
  goal->subscript = source.subscript;
  goal->unit_kind = source.unit_kind;
  goal->project_flag = source.project_flag;
  goal->use_for_convergence = source.use_for_convergence;
  goal->goal_class = goal_class;
  goal->service = 0;
  goal->group = goal_group(source.type, GoalRun.species_count);
  goal->status = 7;
  goal->user_criterion = 0;
  if (carries_frame(source.type)) set_frame(goal, source);
}

void apply_convergence_default() {
  const bool user = std::any_of(SolverGoals.goals.begin(), SolverGoals.goals.end(),
                                [](const SGoalRecord& g) { return !g.service && g.use_for_convergence; });
  // Both outcomes are written, so a repeated call after the flags change gives the right result.
  // Equation goals count as user goals here.
  for (SGoalRecord& g : SolverGoals.goals)
    if (g.service) g.use_for_convergence = user ? 0 : 1;
}

int grow_goal_history(int32_t capacity) {
  SGoalsData& d = SolverGoals;
  // A negative capacity counts as 0. A capacity below the rows already written would cut them off.
  const size_t n = static_cast<size_t>(std::max(capacity, 0));
  try {
    // Everything is sized on copies first, so a failure keeps the old
    // history; the goal records themselves stay where they are, since the
    // formula language holds the addresses of their values.
    std::vector<int32_t> cpu(d.CPUTimes), iterations(d.Iterations);
    std::vector<double> phys(d.PhysTimes), volumes(d.Volumes);
    // Added rows start as zero.
    cpu.resize(n), iterations.resize(n), phys.resize(n), volumes.resize(n);
    std::vector<std::vector<double>> arrays;
    arrays.reserve(5 * d.goals.size());
    for (SGoalRecord& g : d.goals)
      for (auto* v : history_arrays(&g)) {
        arrays.emplace_back(*v);
        arrays.back().resize(n);
      }
    // Swaps do not allocate, so from here on nothing can fail and all columns change length
    // together.
    d.CPUTimes.swap(cpu), d.Iterations.swap(iterations), d.PhysTimes.swap(phys), d.Volumes.swap(volumes);
    size_t k = 0;
    for (SGoalRecord& g : d.goals)
      for (auto* v : history_arrays(&g)) v->swap(arrays[k++]);
  } catch (const std::bad_alloc&) {
    slv_printf("ERROR: %s(%d): no memory for %d rows of goal history\n", kModule, __LINE__, capacity);
    return 0;
  }
  d.capacity = static_cast<int32_t>(n);
  // Published again on each call, and null when there are no goals, so that readers never see the
  // address of an empty array.
  GoalRecords = d.goals.empty() ? nullptr : d.goals.data();
  GoalCount = d.n_goals;
  return 1;
}

// The tables and the equation goals are released while the records still exist, since the formulas
// hold addresses of goal values. The shared pointer and count are cleared before the records go.
void free_goals() {
  close_goal_tables();
  release_equation_goals();
  release_goal_requests();
  forget_criterion_spreads();
  GoalRecords = nullptr;
  GoalCount = 0;
  SolverGoals = SGoalsData{};
}

// Starts the goals of a run afresh, dropping any earlier ones. GoalRun, the settings arrays and
// ProjectGoals must be filled beforehand. On 0 no goals are left.
int init_goals(int32_t capacity) {
  const int32_t* b = GoalRun.base_cells;
  // The largest base cell count times 20, or times 40 for problem type 1: cells of 30, 20 and 10
  // give 600 or 1200.
  TravelBase = std::max({b[0], b[1], b[2]}) * (GoalRun.problem_type == 1 ? 40.0 : 20.0);
  GoalsFinished = 0;
  RefinePending = 0;
  ExtremePressure = 0;
  free_goals();
  const int32_t divisor = GoalRun.history_divisor != 0 ? GoalRun.history_divisor : 30;
  // The larger of the two row counts wins: 1000 iterations with divisor 30 give 33 rows, unless
  // the caller asks for more. If neither is positive, 30 rows are taken.
  int32_t rows = std::max(history_step() / divisor, capacity);
  if (rows <= 0) rows = 30;
  try {
    if (!fill_goals(rows)) {
      free_goals();
      return 0;
    }
  } catch (const std::bad_alloc&) {
    free_goals();
    return 0;
  }
  // Must precede register_goals, which sends each goal's convergence flag to the host.
  apply_convergence_default();
  setup_equation_goals();
  register_goals();
  PreviousCPUTime = 0;
  Travels = 0.0;
  assign_goal_params();
  assign_goal_callbacks();
  MinimumTravels = 1.0;
  AnalysisWindow = 0.5;
  for (SGoalRecord& g : SolverGoals.goals) g.converge_travels = 1.0;
  ConvergenceRun.reread = 1;
  return 1;
}

// The expression stays empty here; take_project_goals adds it for equation goals.
SProjectGoal project_goal_of(const GoalDefinition& definition) {
  SProjectGoal goal;
  goal.name = definition.name;
  goal.identifier = definition.secondName;
  goal.type = definition.parameter;
  goal.value_kind = definition.valueKind;
  goal.subscript = definition.subIndex;
  goal.unit_kind = definition.unitKind;
  goal.use_for_convergence = static_cast<int16_t>(definition.convergenceFlag);
  goal.project_flag = static_cast<int16_t>(definition.projectFlag);
  std::copy(definition.coordinates, definition.coordinates + 9, goal.matrix);
  std::copy(definition.coordinates + 9, definition.coordinates + 12, goal.translation);
  return goal;
}

void take_project_goals() {
  for (int32_t c = 0; c < 4; ++c) {
    const RecordArray<GoalDefinition>& definitions = GoalLists[c];
    ProjectGoals[c].clear();
    for (int32_t i = 0; i < definitions.count; ++i) ProjectGoals[c].push_back(project_goal_of(definitions[i]));
  }
  // Formulas pair with equation goals by position. Surplus formulas are ignored, and a goal
  // without one keeps an empty expression.
  for (int32_t i = 0; i < EquationGoalFormulas.count && i < static_cast<int32_t>(ProjectGoals[3].size()); ++i)
    ProjectGoals[3][static_cast<size_t>(i)].expression = EquationGoalFormulas[i].text;
}

// Fills row n_rows, evaluates the goals, judges them, then reports and advances the row. With
// `first` set it stops after the judging. It also returns 0 when a full history cannot grow.
int goals_step(int first) {
  SGoalsData& d = SolverGoals;
  if (d.n_goals == 0) return 0;
  // A history that could not grow keeps its rows and takes no more.
  if (d.n_rows >= d.capacity && !grow_goal_history(d.capacity + kHistoryGrowth)) return 0;
  record_row();
  if (GoalEvaluation == nullptr) return slv_stage_missing(kModule, __LINE__, "The goal evaluation pass");
  GoalEvaluation(first);
  // Equation goals are left out of the unit conversion; eval_equation_goals handles them
  // afterwards.
  for (SGoalRecord& g : d.goals)
    if (g.goal_class != 3) g.value_user = SiToUnit(g.value, g.unit_kind);
  if (!ProjectGoals[3].empty()) eval_equation_goals();
  // Sends the iterations per travel: 150 iterations over 2.5 travels give 60. The test on Travels
  // avoids a division by zero, and the one below skips quotients that do not fit an int32_t, as
  // when Travels is still tiny.
  if (GoalRun.iteration > 0 && Travels > 0.0) {
    const double per_travel = GoalRun.iteration / Travels;
    if (per_travel < 2147483647.0) Terminal.Notify(17, static_cast<int32_t>(per_travel));
  }
  // Goes from the last record to the first, so the service goals are judged before the project's.
  for (auto g = d.goals.rbegin(); g != d.goals.rend(); ++g) {
    goal_window_statistics(&*g);
    auto_criterion(&*g);
    goal_range(&*g);
    if (!first) goal_progress(&*g);
  }
  // n_rows is not advanced on this path, so the next step writes over the same row.
  if (first) return 1;
  // Tables and host rows both use n_rows as the row just filled, so they must come before the
  // increment.
  write_goal_tables();
  if (const int32_t bits = finishing_test(0)) notify_finish(bits);
  if (has_reported_goal()) send_goal_rows(d.n_rows);
  // Grows ahead of need. A failure here is not final: the next step finds the history full and
  // tries again before it writes.
  if (++d.n_rows >= d.capacity) grow_goal_history(d.capacity + kHistoryGrowth);
  return 1;
}
