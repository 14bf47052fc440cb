// The goal step with 50 goals over a history of 10^3 and of 10^4 rows: its
// cost must not grow with the history (the automatic criterion keeps the
// finished rows' spreads in running sums). Beside it, a plain loop over the
// same goals doing the per-row work that cannot be avoided: the window mean,
// minimum and maximum of every goal over its last 0.5 travels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "common/results/b_io_2005.h"
#include "solver/core/models/sw_goals.h"

namespace {

constexpr int kGoals = 50;

int fake_pass(int) {
  for (size_t k = 0; k < SolverGoals.goals.size(); ++k)
    SolverGoals.goals[k].value = 10.0 + std::sin(0.37 * GoalRun.iteration + static_cast<double>(k));
  return 1;
}

// A run of 8000 cells (0.025 travels per iteration) with `rows` rows written.
void build_history(int32_t rows) {
  I_arr[88] = 1;
  I_arr[46] = rows + 10;
  GoalRun.history_divisor = 1;
  GoalRun.cells = 8000;
  ProjectGoals[0].assign(kGoals, SProjectGoal{});
  for (int k = 0; k < kGoals; ++k) ProjectGoals[0][static_cast<size_t>(k)].type = 20;
  init_goals(rows + 10);
  GoalEvaluation = fake_pass;
  for (int32_t it = 1; it <= rows; ++it) {
    GoalRun.iteration = it;
    Travels = it / 40.0;
    goals_step(0);
  }
}

void BM_GoalStep(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  build_history(rows);
  for (auto _ : state) {
    GoalRun.iteration = rows + 1;
    Travels = (rows + 1) / 40.0;
    benchmark::DoNotOptimize(goals_step(0));
    SolverGoals.n_rows = rows;
  }
  free_goals();
}
BENCHMARK(BM_GoalStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PlainWindowLoop(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  build_history(rows);
  const SGoalsData& d = SolverGoals;
  const int32_t a = rows - 1;
  for (auto _ : state) {
    double sum = 0.0;
    for (const SGoalRecord& g : d.goals) {
      double mean = 0.0, lo = g.goals_Values[a], hi = lo;
      int32_t n = 0;
      for (int32_t i = a; i >= 0 && d.Volumes[a] - d.Volumes[i] < 0.5; --i, ++n) {
        mean += g.goals_Values[i];
        lo = std::min(lo, g.goals_Values[i]);
        hi = std::max(hi, g.goals_Values[i]);
      }
      sum += mean / n + hi - lo;
    }
    benchmark::DoNotOptimize(sum);
  }
  free_goals();
}
BENCHMARK(BM_PlainWindowLoop)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
