// The interpolator overhead test (see rt_interpolator_time_test.h).
#include "common/results/rt_interpolator_time_test.h"

#include <chrono>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/results/interpolator2.h"
#include "common/services/rt_config.h"
#include "common/services/rt_profiler.h"
#include "common/services/slv_run_state.h"
#include "platform/win/clock.h"

namespace {

// Share of the brick size by which the two points leave the cell centre.
constexpr double kShift = 0.3;
constexpr int32_t kDefaultSlots = 10;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Runs in one iteration only and times two separate loops: stencil builds on their own, then
// interpolations that go through the cache.
void rt_interpolator_time_test() {
  if (!RtTestSettings.interpTestOn || SolverRunState.iteration != RtTestSettings.interpIteration) return;
  rt_log_block_begin("rt_interpolator_time");
  ResetInterpolatorCache(kDefaultSlots);
  const uint32_t started = GetTickCount();
  rt_log_printf("!MESSAGE:   %s\n", "/* Test of overhead interpolator */");
  rt_log_value("sizeof(CInterpolator2)", uint32_t(sizeof(CInterpolator2)), "", "", 6);
  for (int32_t id = 0; id < SolverCells.fluidCount; ++id) {
    // A fresh slot for each cell, so no stencil carries over from the cell before. The result of
    // IsSimple is dropped because only the time counts.
    CInterpolator2 slot;
    if (SolverCells.fluid[id] != nullptr) slot.IsSimple(SolverCells.fluid[id]);
  }
  // Ticks are milliseconds, and the unsigned difference stays right when the counter wraps: from
  // 4294967290 to 10 gives 16, logged as 0.016.
  rt_log_value("Test_oint_time", (GetTickCount() - started) * 0.001, "sec", "Simple interpolator test time", 5);
  const auto counted = std::chrono::steady_clock::now();
  // At least one element, so data() points at real storage even when valueCount is 0.
  std::vector<double> values(size_t(SolverCells.valueCount > 0 ? SolverCells.valueCount : 1));
  for (int32_t id = 0; id < SolverCells.fluidCount; ++id) {
    CV* cv = SolverCells.fluid[id];
    if (cv == nullptr || cv->brick == nullptr) continue;
    double centre[3];
    cv->get_center(centre);
    const double h = cv->brick->get_size(0);
    // Two points on either side of the centre along x: with a centre at 5 and a size of 2 they lie
    // at 5.6 and 4.4.
    for (double sign : {1.0, -1.0}) {
      const double p[3] = {centre[0] + sign * kShift * h, centre[1], centre[2]};
      InterpolateAtPoint(p, values.data(), 0, 0);
    }
  }
  rt_log_value("test_interpolator_time", seconds_since(counted), "sec", "Test work time", 5);
  rt_log_block_begin("Interpolator cache:");
  int32_t total = 0, optimised = 0;
  InterpolatorCacheStats(&total, &optimised, nullptr);
  rt_log_value("total_calls", total, "", "total calls", 3);
  rt_log_value("opt_calls", optimised, "", "optimised calls", 3);
  // Without calls the share is logged as 100, which avoids a division by zero; 30 optimised calls
  // of 40 give 75.
  rt_log_value("proc_optimised", total > 0 ? optimised * 100.0 / total : 100.0, "%",
                        "Procent of optimised calls", 3);
  ResetInterpolatorCache(1);
  // Closes the inner cache block; the next call closes the block opened at the start.
  rt_log_block_end();
  rt_log_block_end();
}
