// The run-time tests switched off, as in every ordinary run: one stand-in
// iteration step (a relaxation sweep over the values of 32^3 cells) on its
// own, and the same step with every hook of the run-time tests around it,
// as the main loop and the end-of-step driver call them. (The finite test
// hooks into the allocator only when it is switched on.)
#include <benchmark/benchmark.h>

#include <vector>

#include "common/results/rt_interpolator_time_test.h"
#include "common/results/rt_min_max_test.h"
#include "common/services/rt_config.h"
#include "common/services/rt_iter_mem_test.h"
#include "common/services/slv_run_state.h"

namespace {

constexpr int32_t kSide = 32;
constexpr int32_t kCells = kSide * kSide * kSide;
constexpr int32_t kValues = 5;

// Jacobi-like sweep along x: each value moves towards its neighbours' mean.
double sweep(std::vector<double>& values) {
  double change = 0.0;
  for (int32_t c = 1; c + 1 < kCells; ++c) {
    for (int32_t v = 0; v < kValues; ++v) {
      double& x = values[size_t(c) * kValues + v];
      const double target = 0.5 * (values[size_t(c - 1) * kValues + v] + values[size_t(c + 1) * kValues + v]);
      change += target - x;
      x += 0.5 * (target - x);
    }
  }
  return change;
}

std::vector<double> start_values() {
  std::vector<double> values(size_t(kCells) * kValues);
  for (size_t i = 0; i < values.size(); ++i) values[i] = double(i % 97) * 0.01;
  return values;
}

void step(std::vector<double>& values) { benchmark::DoNotOptimize(sweep(values)); }

void BM_IterationPlain(benchmark::State& state) {
  rt_config_reset();
  std::vector<double> values = start_values();
  for (auto _ : state) step(values);
  benchmark::DoNotOptimize(values[kCells]);
  state.counters["checksum"] = values[size_t(kCells / 2) * kValues];
}
BENCHMARK(BM_IterationPlain)->Unit(benchmark::kMicrosecond);

void BM_IterationWithTestsOff(benchmark::State& state) {
  rt_config_reset();
  std::vector<double> values = start_values();
  for (auto _ : state) {
    rt_iter_mem_test_begin();
    step(values);
    ++SolverRunState.iteration;
    rt_iter_mem_test();
    rt_end_of_step_tests();
    rt_interpolator_time_test();
  }
  benchmark::DoNotOptimize(values[kCells]);
  state.counters["checksum"] = values[size_t(kCells / 2) * kValues];
  slv_run_state_reset();
}
BENCHMARK(BM_IterationWithTestsOff)->Unit(benchmark::kMicrosecond);

// The hooks alone, for their share of a step.
void BM_HooksOff(benchmark::State& state) {
  rt_config_reset();
  for (auto _ : state) {
    rt_iter_mem_test_begin();
    ++SolverRunState.iteration;
    rt_iter_mem_test();
    rt_end_of_step_tests();
    rt_interpolator_time_test();
  }
  slv_run_state_reset();
}
BENCHMARK(BM_HooksOff);

}  // namespace

BENCHMARK_MAIN();
