// The solver's per-item loops on the pool beside the plain loop on one
// thread, at the sizes of a step's passes (a few hundred to a few thousand
// items of about a microsecond), alone and with serial work between them
// as in a step. The counters give the wall time a loop (`loop_us`) and the
// process's CPU time a loop over all threads (`cpu_us`), so the pool's
// cost shows as the difference from the plain loop's.
#include "common/runtime/c_threads.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

// About a microsecond of arithmetic an item, its result kept by index.
double item_work(int64_t i) {
  double x = 1.0 + static_cast<double>(i % 97) * 1e-3;
  for (int k = 0; k < 120; ++k) x = x * 0.999 + std::sqrt(x) * 1e-3;
  return x;
}

// Serial work between loops, as a step's stages: `steps` thousand steps of
// a dependent chain (about 2 to 3 us a thousand on the bench machine).
double serial_work(int64_t steps, double x) {
  for (int64_t k = 0; k < steps * 1000; ++k) x = x * 0.999 + 1e-6;
  return x;
}

double process_cpu_us() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// One loop of `n` items on `threads` threads (1: the plain loop), then the
// serial work; the checksum of the items is the same for any count. The
// counters take in the serial work, so the pool's cost is the difference
// from the plain loop's figures at the same arguments.
void run_loops(benchmark::State& state, int threads) {
  const int64_t n = state.range(0);
  const int64_t gap = state.range(1);
  std::vector<double> out(static_cast<size_t>(n));
  double checksum = 0.0, carry = 1.0;
  const double cpu0 = process_cpu_us();
  const auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    parallel_loop(n, threads, 32, [&out](int64_t i) { out[static_cast<size_t>(i)] = item_work(i); });
    for (double v : out) checksum += v;
    carry = serial_work(gap, carry);
  }
  const double wall_us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall0).count();
  const double loops = static_cast<double>(state.iterations());
  benchmark::DoNotOptimize(carry);
  state.counters["loop_us"] = wall_us / loops;
  state.counters["cpu_us"] = (process_cpu_us() - cpu0) / loops;
  state.counters["checksum"] = checksum / loops;
}

void BM_PlainLoop(benchmark::State& state) { run_loops(state, 1); }
void BM_PoolLoop2(benchmark::State& state) { run_loops(state, 2); }
void BM_PoolLoop8(benchmark::State& state) { run_loops(state, 8); }

// Items, thousands of serial steps between loops.
void Sizes(benchmark::internal::Benchmark* b) {
  for (const int64_t n : {256, 2048, 8192})
    for (const int64_t gap : {0, 100, 1000}) b->Args({n, gap});
  b->UseRealTime();
}

}  // namespace

BENCHMARK(BM_PlainLoop)->Apply(Sizes);
BENCHMARK(BM_PoolLoop2)->Apply(Sizes);
BENCHMARK(BM_PoolLoop8)->Apply(Sizes);

BENCHMARK_MAIN();
