/*
 * Two independent records of trouble in a run are kept here. The first notes, per numerical kind,
 * the iterations in which it was registered, in lists that init_solver_warnings must make before
 * registering can store iterations. The second is the user's list: collect_warning_stats adds up
 * one cell at a time, warnings_step turns the sums, run values and goals into items, sends them
 * through Terminal and clears the sums for the next pass. Names and formats come from
 * load_warning_texts, so it has to run before texts are formatted.
 */
#include "solver/dll/solver_warnings.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "common/properties/UnitBase.h"
#include "common/services/c_terminal.h"
#include "common/settings/run_slots.h"
#include "solver/core/models/sw_goal_conv.h"
#include "solver/core/models/sw_goals.h"

#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_main.h"

SSolverWarning SolverWarnings[SOLVER_WARNING_KINDS];
int32_t occur_kinds = 0;

namespace {

// The lists are kept out of the memory statistics: the diagnostic level
// (I_arr entry 15) and the tracking switch are off while the registry
// allocates, grows or frees them, and come back as they were.
class CUntrackedScope {
 public:
  CUntrackedScope() : level_(I_arr[i_slot::kDiagnostics]), tracking_(MemTrackingSwitch.load()) {
    I_arr[i_slot::kDiagnostics] = 0;
    MemTrackingSwitch.store(0);
  }
  ~CUntrackedScope() {
    MemTrackingSwitch.store(tracking_);
    I_arr[i_slot::kDiagnostics] = level_;
  }
  // A copy would write the saved values back a second time, perhaps after someone else had changed
  // them.
  CUntrackedScope(const CUntrackedScope&) = delete;
  CUntrackedScope& operator=(const CUntrackedScope&) = delete;

 private:
  int32_t level_;
  int32_t tracking_;
};

// Makes room for `needed` elements, doubling the capacity; 0 when the
// memory cannot be had (the list is then unchanged).
int reserve_occurrences(SSolverWarning& w, int32_t needed) {
  if (needed <= w.occur_capacity) return 1;
  // The capacity doubles once, not until it fits, so a caller may ask for at most twice the
  // present capacity, or 4 from nothing. register_solver_warning keeps to this: with 4 elements in
  // use it asks for 5 and gets 8.
  const int32_t capacity = w.occur_capacity > 0 ? 2 * w.occur_capacity : 4;
  void* grown = m_realloc(w.occur_list, static_cast<uint32_t>(capacity) * sizeof(int32_t),
                          mem__solver_warnings__occur_list);
  if (grown == nullptr) return 0;
  w.occur_list = static_cast<int32_t*>(grown);
  w.occur_capacity = capacity;
  return 1;
}

void free_lists() {
  for (SSolverWarning& w : SolverWarnings) {
    m_free(&w.occur_list);
    // The capacity must fall to 0 with the list, or the next reserve_occurrences would take the
    // freed room as still there.
    w.occur_capacity = 0;
    w.occur_count = 0;
  }
}

}  // namespace

int init_solver_warnings() {
  CUntrackedScope untracked;
  free_lists();
  int ok = 1;
  for (SSolverWarning& w : SolverWarnings) {
    w.occur_flag = 0;
    w.occur_order = -1;
    w.occur_count = 0;
    if (!reserve_occurrences(w, 1)) {
      ok = 0;
      // One failed list does not stop the others: its kind can still be flagged and numbered, only
      // without iterations.
      continue;
    }
    // Gives the duplicate test in register_solver_warning a valid element to read before anything
    // is recorded.
    w.occur_list[0] = SOLVER_WARNING_NONE;
  }
  occur_kinds = 0;
  return ok;
}

// The element at occur_count repeats the last recorded iteration. From {888888}, calls in
// iterations 5, 9 and 9 give {5, 5}, then {5, 9, 9} with occur_count 2; the third call finds 9 at
// index 2 and adds nothing.
void register_solver_warning(int32_t kind) {
  if (kind < 0 || kind >= SOLVER_WARNING_KINDS) return;
  CUntrackedScope untracked;
  SSolverWarning& w = SolverWarnings[kind];
  // Numbers start at 1 and are given once, so later occurrences keep the kind's place in the
  // order.
  if (w.occur_order < 0) w.occur_order = ++occur_kinds;
  w.occur_flag = 1;
  if (w.occur_list == nullptr) return;  // the run's registry could not be made
  if (w.occur_list[w.occur_count] == CurrentIteration) return;
  // Room is needed for the new iteration and its trailing repeat. On failure the iteration is
  // dropped, but flag and order are already set.
  if (!reserve_occurrences(w, w.occur_count + 2)) return;
  w.occur_list[w.occur_count] = CurrentIteration;
  ++w.occur_count;
  w.occur_list[w.occur_count] = CurrentIteration;
}

void free_solver_warnings() {
  CUntrackedScope untracked;
  free_lists();
}

// ---- the warnings list shown to the user ----

std::vector<SWarningItem> LiveWarnings;
std::wstring WarningNames[WARNING_TEXTS], WarningFormats[WARNING_TEXTS];
SWarningStats WarningStats;
// warnings_step does not clear this with the statistics, so it outlasts the pass that set it.
int32_t ExtremePressure = 0;
std::vector<SOpeningFlow> OpeningFlows;
SWarningRun WarningRun;

namespace {

constexpr double kOpeningFloor = 2.220446e-16;
constexpr double kOpeningShare = 0.005;

std::wstring number_text(double value) {
  wchar_t buffer[64];
  std::swprintf(buffer, 64, L"%g", value);
  return buffer;
}

void add_item(int32_t id, std::vector<std::wstring> comments) {
  SWarningItem item;
  item.id = id;
  item.name = id >= 0 && id < WARNING_TEXTS ? WarningNames[id] : std::wstring();
  item.comments = std::move(comments);
  LiveWarnings.push_back(std::move(item));
}

void add_line(int32_t id, const std::vector<std::wstring>& args) { add_item(id, {format_warning(id, args)}); }

std::wstring time_text(double seconds) { return number_text(SiToUnit(seconds, 22)); }

// The tiny floor keeps a zero total from dividing by zero; a zero measure then gives 0.
double fluid_fraction(double measure) { return measure / std::max(total_fluid_measure(), 1e-300); }

void add_time_step_warnings() {
  if (!manual_step_requested() || !manual_step_on()) return;
  const double step = GoalRun.manual_step, estimate = GoalRun.step_estimate;
  // Equal steps give neither warning.
  if (step > estimate) add_line(20, {time_text(step), time_text(estimate)});
  if (step < estimate) add_line(22, {time_text(step), time_text(estimate)});
}

bool density_goal_converges() {
  for (const SGoalRecord& g : SolverGoals.goals)
    if (g.type == 2 && g.goal_class == 0 && g.value_kind == 10 && g.use_for_convergence) return true;
  return false;
}

void add_mach_warnings() {
  const SWarningStats& s = WarningStats;
  const SWarningRun& run = WarningRun;
  if (run.mach_check && s.pressure_ratio_measure > 0.0) {
    add_item(18, {format_warning(18, {})});
    ExtremePressure = 1;
  }
  if (run.mach_check && s.max_frozen_mach > 0.1) add_line(19, {number_text(s.max_frozen_mach)});
  // More than a tenth of the fluid cells is needed: of 1000 cells, 101.
  if (run.mach_check && s.supersonic_cells > 0.1 * run.fluid_cells) add_item(21, {format_warning(21, {})});
  if (GoalRun.special_fluid && !density_goal_converges()) add_item(29, {format_warning(29, {})});
  if ((energy_mode() || run.mach_check) && s.max_mach >= 1.0 && !run.supersonic_condition.empty())
    add_line(17, {run.supersonic_condition});
  // Warnings 17 and 2 can appear together: in energy mode a maximum of 1.2, with a supersonic
  // condition named, passes both tests.
  if (energy_mode() && s.max_mach < 1.5) add_line(2, {number_text(s.max_mach)});
  // These limits match those in collect_warning_stats, which outside energy mode records only
  // cells above them. Change both together, or the maximum and its measure no longer fit the test.
  if (!energy_mode() && s.max_mach > (GoalRun.transient ? 1.0 : 3.0))
    add_line(1, {number_text(s.max_mach), number_text(fluid_fraction(s.high_mach_measure))});
  if (s.mach10_measure > 0.0) add_line(3, {number_text(fluid_fraction(s.mach10_measure))});
}

void add_flow_warnings() {
  const SWarningStats& s = WarningStats;
  const double fluid = WarningRun.fluid_cells;
  if (fluid > 0 && s.negative_cells > 0.01 * fluid)
    add_line(0, {number_text(SiToUnit(s.min_negative_pressure, 14)), number_text(fluid_fraction(s.negative_measure))});
  if (s.problem) add_item(23, {format_warning(23, {})});
  add_mach_warnings();
  if (WarningRun.flag6) add_item(6, {format_warning(6, {})});
  if (s.marked_cells > 0.25 * WarningRun.partial_cells && s.marked_cells > 0)
    add_line(7, {number_text(WarningRun.partial_cells > 0 ? double(s.marked_cells) / WarningRun.partial_cells : 1.0)});
  std::vector<std::wstring> openings;
  // The direction test must come first: it rejects an opening whose negative flow is 0, which
  // keeps the ratio below from dividing by zero.
  for (const SOpeningFlow& o : OpeningFlows)
    if (opening_has_two_directions(o) && !o.name.empty() && o.name.size() <= 256)
      openings.push_back(format_warning(4, {o.name, number_text(o.positive / std::fabs(o.negative))}));
  if (!openings.empty()) add_item(4, std::move(openings));
}

void add_body_warnings() {
  if (!GoalRun.conduction) return;
  std::vector<std::wstring> lines;
  // The marker alone decides; temperature and limit only fill the text.
  for (const SWarningRun::SBody& b : WarningRun.bodies)
    if (b.marker)
      lines.push_back(format_warning(5, {b.name, number_text(SiToUnit(b.max_temperature, 20)), number_text(SiToUnit(b.limit, 20))}));
  if (!lines.empty()) add_item(5, std::move(lines));
}

// Project-item problems: warning id by item kind, in this order.
void add_project_item_warnings() {
  // Each pair is {warning id, item kind}: items of kind 10 become the lines of one warning 11.
  const int32_t pairs[9][2] = {{9, 0}, {11, 10}, {12, 1}, {13, 12}, {14, 9}, {15, 5}, {10, 18}, {26, 31}, {27, 32}};
  for (const auto& p : pairs) {
    std::vector<std::wstring> lines;
    for (const auto& [kind, name] : WarningRun.project_items)
      if (kind == p[1]) lines.push_back(format_warning(p[0], {name}));
    if (!lines.empty()) add_item(p[0], std::move(lines));
  }
}

void add_goal_warnings() {
  std::vector<std::wstring> invalid;
  for (const SGoalRecord& g : SolverGoals.goals)
    if (!g.service && g.invalid) invalid.push_back(format_warning(16, {g.name}));
  if (!invalid.empty()) add_item(16, std::move(invalid));
}

}  // namespace

// An empty list still sends the begin and end calls. An item without comment lines sends nothing,
// not even its name.
void send_warning_list(const std::vector<SWarningItem>& list) {
  Terminal.BeginTextMessage();
  for (const SWarningItem& w : list)
    for (const std::wstring& line : w.comments) Terminal.SendTextMessage(w.id, w.name, line);
  Terminal.EndTextMessage();
}

void load_warning_texts() {
  for (int32_t id = 0; id < WARNING_TEXTS; ++id) Terminal.GetTextMessage(id, &WarningNames[id], &WarningFormats[id]);
}

std::wstring format_warning(int32_t id, const std::vector<std::wstring>& args) {
  const std::wstring format = id >= 0 && id < WARNING_TEXTS ? WarningFormats[id] : std::wstring();
  std::wstring out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // Surplus arguments are ignored and a "%s" without one stays as written. Inserted text is not
    // scanned again, so a name containing "%s" takes no argument.
    if (format.compare(i, 2, L"%s") == 0 && next < args.size()) {
      out += args[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void immediate_warning(int32_t id, const std::wstring* first, const std::wstring* second) {
  std::vector<std::wstring> args;
  // A null argument is left out, not replaced by an empty text, so `second` alone fills the first
  // "%s".
  if (first != nullptr) args.push_back(*first);
  if (second != nullptr) args.push_back(*second);
  SWarningItem item{id, id >= 0 && id < WARNING_TEXTS ? WarningNames[id] : std::wstring(), {format_warning(id, args)}};
  send_warning_list({item});
}

bool opening_has_two_directions(const SOpeningFlow& opening) {
  const double a = std::fabs(opening.negative), b = opening.positive;
  const double hi = std::max(a, b), lo = std::min(a, b);
  // The floor is tested first, so two zero flows never reach the division. The smaller flow must
  // exceed 0.5% of the larger: -3 against 1000 gives 0.003 and fails, -10 gives 0.01 and passes.
  return hi >= kOpeningFloor && lo / hi > kOpeningShare;
}

void collect_warning_stats(const SWarningCell& c) {
  SWarningStats& s = WarningStats;
  // Counted before the no-flow return, unlike everything below.
  if (c.marked) ++s.marked_cells;
  if (no_flow_mode()) return;
  if (c.pressure < 0.0) {
    s.min_negative_pressure = std::min(s.min_negative_pressure, c.pressure);
    s.negative_measure += c.measure;
    ++s.negative_cells;
  }
  if (c.mach_check && c.pressure >= 1e9 * c.reference_pressure) {
    s.max_pressure = std::max(s.max_pressure, c.pressure);
    s.pressure_ratio_measure += c.measure;
  }
  if (c.mach_check && c.mach > 0.1 && ConvergenceRun.record.word(65) != 0)
    s.max_frozen_mach = std::max(s.max_frozen_mach, c.mach);
  const bool subsonic_region = c.mach_check && !c.supersonic;
  if (subsonic_region && c.mach > 1.0) ++s.supersonic_cells;
  // Energy mode needs the true maximum, since warning 2 reports a low one; otherwise only cells
  // over the limit count.
  if (energy_mode()) {
    s.max_mach = std::max(s.max_mach, c.mach);
  } else if (subsonic_region && c.mach > (GoalRun.transient ? 1.0 : 3.0)) {
    s.max_mach = std::max(s.max_mach, c.mach);
    s.high_mach_measure += c.measure;
  }
  if (!c.supersonic && c.mach > 10.0) s.mach10_measure += c.measure;
}

void warnings_step() {
  LiveWarnings.clear();
  add_time_step_warnings();
  if (!no_flow_mode()) add_flow_warnings();
  add_body_warnings();
  add_project_item_warnings();
  add_goal_warnings();
  send_warning_list(LiveWarnings);
  // The collector only accumulates, so the sums must be cleared, and only after the list is built
  // from them. Bodies and project items in WarningRun stay, so their warnings return at the next
  // step unless changed elsewhere.
  WarningStats = SWarningStats{};
  WarningRun.flag6 = 0;
  OpeningFlows.clear();
}
