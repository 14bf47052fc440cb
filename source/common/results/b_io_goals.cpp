// The goal history of a results file (see b_io_goals.h).
//
// The block is plain items. Before anything is allocated the goal and row
// counts are charged against the payload: a goal takes at least its fixed
// fields and its value arrays, the iteration table 24 bytes per row, so a
// hostile count fails the read instead of sizing an allocation.
#include "common/results/b_io_goals.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_block.h"

GOALS_DATA GoalsData;

namespace {

const char kModule[] = "b_io_goals";
constexpr int32_t kGoalsBlock = 11;
constexpr int32_t kFirstReadVersion = 7;

// What the goal records point into.
struct SGoalsStore {
  std::vector<GOAL_RECORD> goals;
  std::vector<double> values;  // 4 x N per goal, goal after goal
  std::vector<int32_t> cpu_times, iterations;
  std::vector<double> phys_times, volumes;
};
SGoalsStore Store;

// The layout of one version: which optional fields a goal carries.
struct SGoalLayout {
  int32_t version;
  int ints() const { return 7 + (version >= 8) + (version >= 9); }
  bool dropped_byte() const { return version >= 13; }
  bool criterion() const { return version >= 11; }
  int stored_arrays() const { return version >= 12 ? 4 : 1; }
  int64_t fixed_bytes() const {
    return 2 * (GOAL_NAME_CHARS + GOAL_IDENTIFIER_CHARS) + 4 * ints() + (dropped_byte() ? 1 : 0) +
           (criterion() ? 17 : 0);
  }
};

int damaged(int line, const char* what) {
  mesh_printf("ERROR: %s(%d): bad block %d: %s\n", kModule, line, kGoalsBlock, what);
  free_goals_data();
  return 0;
}

// G goals and N rows fit in what the block holds behind the counts.
bool counts_fit(const SGoalLayout& layout, int64_t goals, int64_t rows, int64_t left) {
  if (goals < 0 || rows < 0 || rows > left / 24) return false;
  const int64_t table = rows * 24 + 8;
  const int64_t per_goal = layout.fixed_bytes() + rows * 8 * layout.stored_arrays();
  return table <= left && goals <= (left - table) / per_goal;
}

// The eleven words from the integers in the file's order; the ones an older
// version lacks keep their defaults.
void place_ints(const int32_t* v, int n, GOAL_RECORD* g) {
  g->type = v[0];
  g->subscript = v[1];
  g->value_kind = v[2];
  g->goal_class = v[3];
  g->service = v[4];
  g->project_flag = v[5];
  g->progress = v[6];
  g->unit_kind = n > 7 ? v[7] : 42;
  g->use_for_convergence = n > 8 ? v[8] : 1;
}

bool read_goal(SPlainBlock* b, const SGoalLayout& layout, int32_t rows, GOAL_RECORD* g, double* arrays) {
  int32_t ints[9];
  uint8_t dropped = 0;
  if (!b->shorts(g->name, GOAL_NAME_CHARS) || !b->shorts(g->identifier, GOAL_IDENTIFIER_CHARS) ||
      !b->ints(ints, layout.ints()))
    return false;
  // A name that fills its field keeps its last character as the terminator.
  g->name[GOAL_NAME_CHARS - 1] = 0;
  g->identifier[GOAL_IDENTIFIER_CHARS - 1] = 0;
  place_ints(ints, layout.ints(), g);
  if (layout.dropped_byte() && !b->bytes(&dropped, 1)) return false;
  if (layout.criterion() && (!b->bytes(&g->user_criterion, 1) || !b->dbls(&g->delta, 1) || !b->dbls(&g->criterion, 1)))
    return false;
  return b->dbls(arrays, rows * layout.stored_arrays());
}

// Window statistics of files that do not store them: for row i the rows
// j = i, i-1, ... whose travels lie less than the window before row i's.
// Row i itself always counts, so a window of 0 or less gives the row's
// own value instead of an empty mean.
void compute_window_statistics(GOAL_RECORD* g, int32_t rows, const double* travels, double window) {
  for (int32_t i = 0; i < rows; ++i) {
    double sum = 0.0, lo = g->goal_Values[i], hi = lo;
    int32_t n = 0;
    for (int32_t j = i; j >= 0 && (j == i || travels[i] - travels[j] < window); --j) {
      sum += g->goal_Values[j];
      lo = std::min(lo, g->goal_Values[j]);
      hi = std::max(hi, g->goal_Values[j]);
      ++n;
    }
    g->goal_AvValues[i] = sum / n;
    g->goal_MinValues[i] = lo;
    g->goal_MaxValues[i] = hi;
  }
}

void point_into_store(int32_t rows) {
  GoalsData.goals = Store.goals.empty() ? nullptr : Store.goals.data();
  for (size_t k = 0; k < Store.goals.size(); ++k) {
    GOAL_RECORD& g = Store.goals[k];
    double* base = rows > 0 ? Store.values.data() + 4 * static_cast<size_t>(rows) * k : nullptr;
    g.goal_Values = base;
    g.goal_AvValues = base ? base + rows : nullptr;
    g.goal_MinValues = base ? base + 2 * rows : nullptr;
    g.goal_MaxValues = base ? base + 3 * rows : nullptr;
    g.value = rows > 0 ? base[rows - 1] : 0.0;
  }
  GoalsData.Goals_Iterations = rows > 0 ? Store.iterations.data() : nullptr;
  GoalsData.Goals_CPUTimes = rows > 0 ? Store.cpu_times.data() : nullptr;
  GoalsData.Goals_PhysTimes = rows > 0 ? Store.phys_times.data() : nullptr;
  GoalsData.Goals_Volumes = rows > 0 ? Store.volumes.data() : nullptr;
}

int read_body(SPlainBlock* b, const SGoalLayout& layout, double window) {
  int32_t counts[2];
  if (!b->ints(counts, 2)) return damaged(__LINE__, "truncated");
  const int32_t goals = counts[0], rows = counts[1];
  if (!counts_fit(layout, goals, rows, b->left())) return damaged(__LINE__, "goal or row count");
  Store.goals.assign(static_cast<size_t>(goals), GOAL_RECORD{});
  Store.values.assign(4 * static_cast<size_t>(rows) * static_cast<size_t>(goals), 0.0);
  Store.iterations.assign(static_cast<size_t>(rows), 0);
  Store.cpu_times.assign(static_cast<size_t>(rows), 0);
  Store.phys_times.assign(static_cast<size_t>(rows), 0.0);
  Store.volumes.assign(static_cast<size_t>(rows), 0.0);
  for (int32_t k = 0; k < goals; ++k) {
    double* arrays = rows > 0 ? Store.values.data() + 4 * static_cast<size_t>(rows) * static_cast<size_t>(k) : nullptr;
    if (!read_goal(b, layout, rows, &Store.goals[static_cast<size_t>(k)], arrays))
      return damaged(__LINE__, "truncated goal");
  }
  int32_t tail[2];
  if (!b->ints(Store.iterations.data(), rows) || !b->ints(Store.cpu_times.data(), rows) ||
      !b->dbls(Store.phys_times.data(), rows) || !b->dbls(Store.volumes.data(), rows) || !b->ints(tail, 2))
    return damaged(__LINE__, "truncated iteration table");
  GoalsData.n_goals = goals;
  GoalsData.n_iterations = rows;
  GoalsData.n_window_rows = tail[0];
  GoalsData.last_refinement_iteration = tail[1];
  point_into_store(rows);
  for (GOAL_RECORD& g : Store.goals) {
    if (g.service == 1) ++GoalsData.n_service_goals;
    if (layout.stored_arrays() == 1) compute_window_statistics(&g, rows, Store.volumes.data(), window);
  }
  return 1;
}

}  // namespace

int ReadGoals(CFldFile* file, double analysis_window) {
  free_goals_data();
  SPlainBlock b(file, kGoalsBlock);
  if (!b.found) return 0;
  int32_t version = 0;
  if (!b.ints(&version, 1)) return damaged(__LINE__, "truncated");
  if (version <= 0) return 1;
  if (version < kFirstReadVersion) return 0;
  try {
    return read_body(&b, SGoalLayout{version}, analysis_window);
  } catch (const std::bad_alloc&) {
    return damaged(__LINE__, "memory allocation");
  }
}

void free_goals_data() {
  Store = SGoalsStore{};
  GoalsData = GOALS_DATA{};
}
