/*
 * Keeps two separate records of trouble in a run. The registry notes which numerical warnings
 * occurred and in which iterations: init_solver_warnings prepares its lists,
 * register_solver_warning extends them and free_solver_warnings releases them. The list for the
 * user is rebuilt at each warnings_step from the pressure statistics, opening flows and goals
 * gathered beforehand, then sent to the terminal. Its wording comes from the tables that
 * load_warning_texts fills, so that call has to come before a warning is formatted.
 */
#include "solver/core/solver_warnings.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "common/properties/UnitBase.h"
#include "common/services/c_terminal.h"
#include "solver/core/sw_goals.h"

#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/b_main.h"

SSolverWarning SolverWarnings[SOLVER_WARNING_KINDS];
int32_t occur_kinds = 0;

namespace {

// The lists are kept out of the memory statistics: the diagnostic level
// (I_arr entry 15) and the tracking switch are off while the registry
// allocates, grows or frees them, and come back as they were.
class CUntrackedScope {
 public:
  CUntrackedScope() : level_(I_arr[15]), tracking_(MemTrackingSwitch.load()) {
    I_arr[15] = 0;
    MemTrackingSwitch.store(0);
  }
  ~CUntrackedScope() {
    MemTrackingSwitch.store(tracking_);
    I_arr[15] = level_;
  }
  // A copy would put the saved values back a second time, over whatever had been set since.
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
  // One doubling is enough because callers ask for at most one element more than the capacity:
  // with 4 allocated, the fourth iteration needs 5 and gets 8.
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
    // With the capacity at 0 the next reserve allocates afresh instead of taking the freed room as
    // still there.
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
      // The other kinds are still set up, so one failed list costs only that kind its iterations.
      ok = 0;
      continue;
    }
    w.occur_list[0] = SOLVER_WARNING_NONE;
  }
  occur_kinds = 0;
  return ok;
}

void register_solver_warning(int32_t kind) {
  if (kind < 0 || kind >= SOLVER_WARNING_KINDS) return;
  CUntrackedScope untracked;
  SSolverWarning& w = SolverWarnings[kind];
  // Numbers start at 1 in order of first occurrence. Order and flag are set before the list is
  // touched, so they hold even when the iteration cannot be stored.
  if (w.occur_order < 0) w.occur_order = ++occur_kinds;
  w.occur_flag = 1;
  if (w.occur_list == nullptr) return;  // the run's registry could not be made
  // The trailing element repeats the last iteration, so this one look finds a duplicate.
  // Registering in iterations 7, 7 and 9 leaves 7, 9, 9 with a count of 2.
  if (w.occur_list[w.occur_count] == CurrentIteration) return;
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

void add_flow_warnings() {
  const SWarningStats& s = WarningStats;
  const double fluid = WarningRun.fluid_cells;
  // Strictly more than one percent: of 1000 fluid cells, 10 with negative pressure stay silent and
  // 11 warn.
  if (fluid > 0 && s.negative_cells > 0.01 * fluid)
    add_line(0, {number_text(SiToUnit(s.min_negative_pressure, 14)), number_text(s.negative_measure / std::max(total_fluid_measure(), 1e-300))});
  std::vector<std::wstring> openings;
  for (const SOpeningFlow& o : OpeningFlows)
    if (opening_has_two_directions(o) && !o.name.empty() && o.name.size() <= 256)
      openings.push_back(format_warning(4, {o.name, number_text(o.positive / std::fabs(o.negative))}));
  // All such openings share one item, a line for each.
  if (!openings.empty()) add_item(4, std::move(openings));
}

void add_goal_warnings() {
  std::vector<std::wstring> invalid;
  for (const SGoalRecord& g : SolverGoals.goals)
    if (!g.service && g.invalid) invalid.push_back(format_warning(16, {g.name}));
  if (!invalid.empty()) add_item(16, std::move(invalid));
}

}  // namespace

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
    // Placeholders are filled from left to right and inserted text is not scanned again. Those
    // without an argument stay as written: "%s of %s" with only "3" gives "3 of %s".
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
  if (first != nullptr) args.push_back(*first);
  // With a null first, the second text fills the first placeholder.
  if (second != nullptr) args.push_back(*second);
  SWarningItem item{id, id >= 0 && id < WARNING_TEXTS ? WarningNames[id] : std::wstring(), {format_warning(id, args)}};
  send_warning_list({item});
}

bool opening_has_two_directions(const SOpeningFlow& opening) {
  const double a = std::fabs(opening.negative), b = opening.positive;
  const double hi = std::max(a, b), lo = std::min(a, b);
  // The floor comes first so that two zero flows never divide. Flows of -2 and 0.02 give 0.01 and
  // count as two directions; -2 and 0.002 give 0.001 and do not.
  return hi >= kOpeningFloor && lo / hi > kOpeningShare;
}

void collect_warning_stats(double pressure, double, double measure) {
  if (no_flow_mode() || pressure >= 0.0) return;
  WarningStats.min_negative_pressure = std::min(WarningStats.min_negative_pressure, pressure);
  WarningStats.negative_measure += measure;
  ++WarningStats.negative_cells;
}

void warnings_step() {
  LiveWarnings.clear();
  if (!no_flow_mode()) add_flow_warnings();
  add_goal_warnings();
  send_warning_list(LiveWarnings);
  // Cleared only after sending, so the next step reports just what is collected from here on.
  // LiveWarnings keeps the sent items until then.
  WarningStats = SWarningStats{};
  OpeningFlows.clear();
}
