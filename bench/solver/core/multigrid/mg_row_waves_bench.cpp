// The flagged sweeps of the pressure solve's finest level (six sweeps from
// zero, every row flagged at the start, a row taken out once its residual
// is below the threshold) on the rows of a cube of cells in the solver's
// numbering: the ordered loop beside the same sweeps wave by wave on 1, 2,
// 4 and 8 threads (on 1 thread the waves run one after the other, which
// shows what the wave order alone costs). Wall and process CPU per six
// sweeps; the checksum (the sum of the answer) must be the same on every
// line of a side.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/multigrid/mg_row_waves.h"
#include "solver/core/numbered_box.h"

namespace {

constexpr int kSweeps = 6;
constexpr double kThreshold = 0.5;

// The rows of a cube of side n held at 100 and 0 one cell beyond its x
// ends, the diagonal first, as the finest pressure rows hold them.
struct SCube {
  std::vector<std::vector<double>> a;
  std::vector<std::vector<int32_t>> cols;
  std::vector<double> b;
  CRowWaves waves;

  explicit SCube(int32_t n) {
    coretest::NumberedBox box(n, n, n);
    alloc_mem_n_def_B();
    const size_t rows = static_cast<size_t>(nFCV);
    a.resize(rows);
    cols.resize(rows);
    b.assign(rows, 0.0);
    for (int32_t k = 0; k < n; ++k)
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
          const int32_t c = box.id(i, j, k);
          const int ends = (i == 0) + (i == n - 1);
          a[c].push_back(double(kB[c] - 1 + ends));
          cols[c].push_back(c);
          for (uint16_t e = 0; e < kB[c]; ++e)
            if (e != kDB[c]) {
              a[c].push_back(-1.0);
              cols[c].push_back(jB[c][e]);
            }
          if (i == 0) b[c] = 100.0;
        }
    waves.Build(static_cast<uint32_t>(rows), [this](uint32_t r, const int32_t** c) {
      *c = cols[r].data();
      return static_cast<uint32_t>(cols[r].size());
    });
  }
  uint32_t size() const { return static_cast<uint32_t>(a.size()); }

  // One row of the flagged sweep; false for a row not flagged.
  template <class Flag>
  bool Relax(uint32_t i, double* x, uint8_t* flags, Flag flag) const {
    if (flags[i] == 0) return false;
    const double* ai = a[i].data();
    const int32_t* ci = cols[i].data();
    const size_t len = a[i].size();
    double q = b[i];
    for (size_t k = 1; k < len; ++k) q -= ai[k] * x[ci[k]];
    const double before = q - ai[0] * x[i];
    x[i] = q / ai[0];
    if (std::fabs(before) > kThreshold)
      for (size_t k = 1; k < len; ++k) flag(&flags[ci[k]]);
    else
      flags[i] = 0;
    return true;
  }
};

SCube& cube(int32_t side) {
  static std::unique_ptr<SCube> cubes[2];
  std::unique_ptr<SCube>& c = cubes[side == 20 ? 0 : 1];
  if (c == nullptr) c = std::make_unique<SCube>(side);
  return *c;
}

void report(benchmark::State& state, const SCube& c, const std::vector<double>& x) {
  double sum = 0.0;
  for (const double v : x) sum += v;
  state.counters["rows"] = c.size();
  state.counters["waves"] = c.waves.waves();
  state.counters["checksum"] = sum;
}

void BM_OrderedSweeps(benchmark::State& state) {
  const SCube& c = cube(static_cast<int32_t>(state.range(0)));
  std::vector<double> x;
  std::vector<uint8_t> flags;
  for (auto _ : state) {
    x.assign(c.size(), 0.0);
    flags.assign(c.size(), 1);
    for (int s = 0; s < kSweeps; ++s)
      for (uint32_t i = 0; i < c.size(); ++i) c.Relax(i, x.data(), flags.data(), [](uint8_t* f) { *f = 1; });
  }
  report(state, c, x);
}
BENCHMARK(BM_OrderedSweeps)->Arg(20)->Arg(48)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_WaveSweeps(benchmark::State& state) {
  const SCube& c = cube(static_cast<int32_t>(state.range(0)));
  const int threads = static_cast<int>(state.range(1));
  std::vector<double> x;
  std::vector<uint8_t> flags;
  for (auto _ : state) {
    x.assign(c.size(), 0.0);
    flags.assign(c.size(), 1);
    for (int s = 0; s < kSweeps; ++s)
      c.waves.Run(threads, [&](const uint32_t* rows, uint32_t count) {
        for (uint32_t r = 0; r < count; ++r)
          c.Relax(rows[r], x.data(), flags.data(),
                  [](uint8_t* f) { std::atomic_ref<uint8_t>(*f).store(1, std::memory_order_relaxed); });
      });
  }
  report(state, c, x);
}
BENCHMARK(BM_WaveSweeps)
    ->ArgsProduct({{20, 48}, {1, 2, 4, 8}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
