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
// Beside the whole step, its numerics alone: the momentum, pressure and
// transport solves as the profiler's scopes time them; the rest of the step
// is the driver's own bookkeeping, whose goal is at most 2 % of a step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "common/services/rt_profiler.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/loop/c_print_info.h"
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"
#include "solver/core/flow_channel.h"
#include "heap_counter.h"

using heapcount::g_count;
using heapcount::g_live;
using heapcount::g_peak;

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
    select_memory_scheme();  // pages above 580,000 cells, as a run lays its arrays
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

// The step's blocks as laid before the row stores' and paged arrays'
// blocks grew with the mesh: row stores in blocks of at most 16 chunks, a
// block per page of a paged array.
struct SEarlierBlocks {
  explicit SEarlierBlocks(bool on) {
    RowStoreBlockChunks = on ? 16 : 0;
    PagesPerBlockBound = on ? 1 : 0;
  }
  ~SEarlierBlocks() { RowStoreBlockChunks = PagesPerBlockBound = 0; }
};

void run_laminar_steps(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  CBenchChannel channel(n);
  channel.Steps(kWarmSteps);
  double visits = 0.0, sweeps = 0.0;
  const long calls_before = g_count.load();
  for (auto _ : state) {
    mg_cycle_total = 0;
    channel.Steps(1);
    visits += mg_cycle_total;
    sweeps += mg_it_through;
  }
  state.counters["allocs/step"] =
      benchmark::Counter(static_cast<double>(g_count.load() - calls_before), benchmark::Counter::kAvgIterations);
  state.counters["mg visits"] = benchmark::Counter(visits, benchmark::Counter::kAvgIterations);
  state.counters["mg sweeps"] = benchmark::Counter(sweeps, benchmark::Counter::kAvgIterations);
  state.counters["cells"] = nFCV;
  state.counters["time/cell"] = per_cell(nFCV);
  state.counters["peak B/cell"] = channel.PeakPerCell();
  state.counters["tally B/cell"] = channel.TallyPerCell();
  state.counters["peak/tally"] = channel.PeakPerCell() / channel.TallyPerCell();
  state.counters["checksum"] = CBenchChannel::Checksum();
}

// Second argument 1: the earlier layout of the blocks, for the comparison.
void BM_LaminarStep(benchmark::State& state) {
  const SEarlierBlocks earlier(state.range(1) != 0);
  run_laminar_steps(state);
}
// Each size with the earlier layout, then with the present one.
BENCHMARK(BM_LaminarStep)
    ->Args({32, 1})->Args({32, 0})->Args({48, 1})->Args({48, 0})->Args({64, 1})->Args({64, 0})
    ->Args({80, 1})->Args({80, 0})->Args({96, 1})->Args({96, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(4);

// The profiler's scopes of the numerics inside a step: the momentum solve
// with its convolutions and right-hand sides, the pressure system, its solve
// and correction, and the transport solves with the new densities.
constexpr const char* kNumericsScopes[] = {
    "Convolutions",       "MatAC rhs(grad) for 3m", "3m-solver",
    "DvGr rhs for dp",    "MatB(AC) rhs_H_y_",      "3m-correction",
    "MatAC Resolve H,y",  "MatAC rhs resolve K,E filter", "calc_rho()"};
// Stages of the step that no scope of the numerics covers, by their CPU
// monitor slots (whole milliseconds): the preparations (densities, boundary
// values, local time steps), the background momentum with its pressure
// correction, the wall layer and the transport solves' preparation (new
// face momentum, right-hand sides and level matrices).
struct SUnscopedStage {
  int slot;
  const char* counter;
};
constexpr SUnscopedStage kUnscopedStages[] = {
    {1, "prepare ms"}, {2, "background ms"}, {4, "wall layer ms"}, {9, "transport prep ms"}};

double scope_seconds(const char* name) {
  const auto& timers = GetFuncProfiler()->timers;
  const auto found = timers.find(name);
  return found == timers.end() ? 0.0 : found->second.total;
}

// A whole step timed by the driver's own scope beside the sum of its
// numerics' scopes; the difference is the bookkeeping of the driver.
void BM_StepBookkeepingShare(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  CBenchChannel channel(n);
  channel.Steps(kWarmSteps);
  profilingOn = true;
  GetFuncProfiler()->registerMode = 1;
  GetFuncProfiler()->timers.clear();
  int32_t slot_before[CPU_SLOTS];
  for (int k = 0; k < CPU_SLOTS; ++k) slot_before[k] = CpuSlots[k].per_run;
  for (auto _ : state) channel.Steps(1);
  const double steps = static_cast<double>(state.iterations());
  const double step = scope_seconds("Calculate_inc") / steps;
  double numerics = 0.0;
  for (const char* name : kNumericsScopes) numerics += scope_seconds(name);
  numerics /= steps;
  rt_profiler_reset();
  double unscoped = 0.0;
  for (const SUnscopedStage& stage : kUnscopedStages) {
    const double ms = (CpuSlots[stage.slot].per_run - slot_before[stage.slot]) / steps;
    state.counters[stage.counter] = ms;
    unscoped += ms * 1e-3;
  }
  state.counters["step ms"] = step * 1e3;
  state.counters["numerics ms"] = numerics * 1e3;
  state.counters["rest %"] = 100.0 * (step - numerics) / step;
  state.counters["unscoped stages ms"] = unscoped * 1e3;
  state.counters["bookkeeping %"] = 100.0 * (step - numerics - unscoped) / step;
  state.counters["checksum"] = CBenchChannel::Checksum();
}
BENCHMARK(BM_StepBookkeepingShare)->Arg(32)->Arg(48)->Unit(benchmark::kMillisecond)->Iterations(4);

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
