// Whole laminar steps of the pressure-based driver on cubic channels of
// water (n^3 cells of 1 mm, a flux inlet at x-, a pressure opening at x+,
// plain walls elsewhere, the fluid at rest at the start), beside a plain
// Gauss-Seidel sweep over seven-point rows of the same number of cells.
// The goals: a step's cost per cell grows at most 1.5x from 32^3 to 64^3,
// and the peak heap of the run per fluid cell is at most 1.3x the tally of
// the arrays the step keeps: the mesh's records and cell values as built,
// plus the peak of the solver's tracked arrays (every array the step
// allocates through its allocator is tracked under its own name).
// Each run reports a checksum of the cells' momentum.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "solver/core/ff_mg_dvgr_tools.h"
#include "solver/core/flow_channel.h"

// The live bytes of the process's heap and their peak since the last mark.
static std::atomic<long> g_live{0};
static std::atomic<long> g_peak{0};
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
static void count_in(void* p) {
  if (p == nullptr) return;
  const long now = g_live += static_cast<long>(malloc_usable_size(p));
  long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
static void count_out(void* p) {
  if (p != nullptr) g_live -= static_cast<long>(malloc_usable_size(p));
}
extern "C" void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  count_in(p);
  return p;
}
extern "C" void* calloc(size_t n, size_t s) {
  void* p = __libc_calloc(n, s);
  count_in(p);
  return p;
}
extern "C" void* realloc(void* old, size_t n) {
  count_out(old);
  void* p = __libc_realloc(old, n);
  count_in(p != nullptr ? p : (n != 0 ? old : nullptr));
  return p;
}
extern "C" void free(void* p) {
  count_out(p);
  __libc_free(p);
}

namespace {

constexpr int32_t kWarmSteps = 3;  // the first steps also set up the cell sequence and levels

// The channel fixture outside a test run.
class CBenchChannel : public coretest::FlowChannel {
 public:
  explicit CBenchChannel(int32_t n) {
    SetUp();
    FlowServices.face_bc_values = coretest::channel_sides;
    const long before = g_live.load();
    MemTrackingSwitch.store(1);
    Build(n, n, 0.001, n);
    Start(n, n);
    mesh_bytes_ = g_live.load() - before - static_cast<long>(Count_mem);
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[1] = pFCV[i]->Us[1] = 0.0;
    g_peak.store(g_live.load());
    Pick_mem = Count_mem;
    base_ = before;
  }
  ~CBenchChannel() override {
    MemTrackingSwitch.store(0);
    TearDown();
  }
  void TestBody() override {}
  using FlowChannel::Steps;

  // Peak heap of the run so far and the tally, per fluid cell.
  double PeakPerCell() const { return static_cast<double>(g_peak.load() - base_) / nFCV; }
  double TallyPerCell() const { return static_cast<double>(mesh_bytes_ + static_cast<long>(Pick_mem)) / nFCV; }
  static double Checksum() {
    double sum = 0.0;
    for (int32_t i = 0; i < nFCV; ++i) sum += pFCV[i]->U[1];
    return sum / nFCV;
  }

 private:
  long mesh_bytes_ = 0;
  long base_ = 0;
};

// Seconds per cell of one iteration.
benchmark::Counter per_cell(double cells) {
  return benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LaminarStep(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  CBenchChannel channel(n);
  channel.Steps(kWarmSteps);
  double visits = 0.0, sweeps = 0.0;
  for (auto _ : state) {
    mg_cycle_total = 0;
    channel.Steps(1);
    visits += mg_cycle_total;
    sweeps += mg_it_through;
  }
  state.counters["mg visits"] = benchmark::Counter(visits, benchmark::Counter::kAvgIterations);
  state.counters["mg sweeps"] = benchmark::Counter(sweeps, benchmark::Counter::kAvgIterations);
  state.counters["cells"] = nFCV;
  state.counters["time/cell"] = per_cell(nFCV);
  state.counters["peak B/cell"] = channel.PeakPerCell();
  state.counters["tally B/cell"] = channel.TallyPerCell();
  state.counters["peak/tally"] = channel.PeakPerCell() / channel.TallyPerCell();
  state.counters["checksum"] = CBenchChannel::Checksum();
}
BENCHMARK(BM_LaminarStep)->Arg(32)->Arg(48)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(4);

// One Gauss-Seidel sweep over n^3 rows of a seven-point Laplacian (plain
// arrays, x fastest), the unit of a memory-bound pass over the cells.
void BM_PlainSevenPointSweep(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const size_t cells = static_cast<size_t>(n) * n * n;
  std::vector<double> x(cells, 0.0), b(cells, 1.0), diag(cells, 6.0), off(6 * cells, -1.0);
  const int32_t stride[3] = {1, n, n * n};
  for (auto _ : state) {
    for (int32_t k = 0; k < n; ++k)
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
          const int32_t c = i + n * (j + n * k), at[3] = {i, j, k};
          double r = b[static_cast<size_t>(c)];
          for (int a = 0; a < 3; ++a) {
            if (at[a] > 0) r -= off[6 * static_cast<size_t>(c) + 2 * a] * x[static_cast<size_t>(c - stride[a])];
            if (at[a] < n - 1) r -= off[6 * static_cast<size_t>(c) + 2 * a + 1] * x[static_cast<size_t>(c + stride[a])];
          }
          x[static_cast<size_t>(c)] = r / diag[static_cast<size_t>(c)];
        }
    benchmark::DoNotOptimize(x.data());
  }
  double sum = 0.0;
  for (double v : x) sum += v;
  state.counters["time/cell"] = per_cell(static_cast<double>(cells));
  state.counters["checksum"] = sum / static_cast<double>(cells);
}
BENCHMARK(BM_PlainSevenPointSweep)->Arg(32)->Arg(48)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
