// A finest visit of the pressure solve on structure B, three relaxation
// sweeps and the residuals after them, in three forms side by side: the
// rows read through their row pointers with a separate residual pass (the
// earlier form), the rows walked as runs with a separate residual pass,
// and the runs with the residuals made during the last sweep, at lags of
// 128 kB, 512 kB and 2 MB of rows. The box has about the refined duct's
// 177,000 cells in the solver's numbering; the rows lie in the row store
// as the step lays them. Each form reports a checksum of x and of the
// residuals (the same in all forms) and the time per row visit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/multigrid/mg_row_products.h"
#include "solver/core/multigrid/mg_row_runs.h"
#include "solver/core/numbered_box.h"

namespace {

constexpr double kRelax = 1.75;
constexpr int kSweeps = 3;

// A 60 x 54 x 54 channel held at 100 and 0 one cell beyond its x ends.
struct SChannel {
  std::unique_ptr<coretest::NumberedBox> box = std::make_unique<coretest::NumberedBox>(60, 54, 54);
  std::vector<double> rhs;

  SChannel() {
    alloc_mem_n_def_B();
    alloc_MatB();
    rhs.assign(static_cast<size_t>(nFCV), 0.0);
    for (int32_t k = 0; k < 54; ++k)
      for (int32_t j = 0; j < 54; ++j)
        for (int32_t i = 0; i < 60; ++i) {
          const int32_t c = box->id(i, j, k);
          const int ends = (i == 0) + (i == 59);
          for (uint16_t e = 0; e < kB[c]; ++e) MatB[c][e] = e == kDB[c] ? double(kB[c] - 1 + ends) : -1.0;
          rhs[c] = (i == 0 ? 100.0 : 0.0) + std::sin(0.37 * c);
        }
  }
  uint32_t Rows() const { return static_cast<uint32_t>(nFCV); }
};

SChannel& channel() {
  static SChannel c;
  return c;
}

// The earlier form: every row's pointers read from the tables.
double sweep_through_pointers(uint32_t n, double* x, const double* b) {
  double sum = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    const double rho = b[i] - run_products<false>(0.0, MatB[i], jB[i], kB[i], x);
    x[i] += kRelax * rho / MatB[i][kDB[i]];
    sum += rho * rho;
  }
  return sum;
}
double residuals_through_pointers(uint32_t n, const double* x, const double* b, double* w) {
  double sum = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    const double r = b[i] - run_products<false>(0.0, MatB[i], jB[i], kB[i], x);
    w[i] = r;
    sum += r * r;
  }
  return sum;
}

// Form 0 through the pointers, 1 along runs, 2 along runs with the
// residuals in the last sweep (range(1): the lag in kB).
void BM_FinestVisit(benchmark::State& state) {
  SChannel& c = channel();
  const uint32_t n = c.Rows();
  const int form = static_cast<int>(state.range(0));
  const uint32_t kept_lag = CRowRuns::LagBytes;
  CRowRuns::LagBytes = static_cast<uint32_t>(state.range(1)) << 10;
  CRowRuns runs;
  if (!runs.Build(MatB, jB, kB, n)) {
    state.SkipWithError("the rows lie in no runs");
    return;
  }
  std::vector<double> x(n, 0.0), w(n, 0.0);
  std::vector<uint8_t> late(n, 0);
  double sums = 0.0;
  for (auto _ : state) {
    std::fill(x.begin(), x.end(), 0.0);
    sums = 0.0;
    for (int s = 0; s < kSweeps; ++s) {
      if (form == 0)
        sums += sweep_through_pointers(n, x.data(), c.rhs.data());
      else if (form == 1 || s + 1 < kSweeps)
        sums += sweep_b_along_runs(runs, kB, kDB, kRelax, x.data(), c.rhs.data());
      else {
        double r2 = 0.0;
        sums += sweep_b_then_residuals_along_runs(runs, kB, kDB, kRelax, x.data(), c.rhs.data(), w.data(),
                                                  late.data(), &r2);
        sums += r2;
      }
    }
    if (form == 0) sums += residuals_through_pointers(n, x.data(), c.rhs.data(), w.data());
    if (form == 1) sums += residuals_along_runs(runs, kB, x.data(), c.rhs.data(), w.data());
    benchmark::DoNotOptimize(w.data());
  }
  double xs = 0.0;
  for (double v : x) xs += v;
  state.counters["checksum"] = sums + xs;
  state.counters["runs"] = runs.Count();
  state.counters["ns_row_visit"] = benchmark::Counter(
      double(state.iterations()) * n * (kSweeps + 1), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  CRowRuns::LagBytes = kept_lag;
}
BENCHMARK(BM_FinestVisit)
    ->ArgNames({"form", "lag_kB"})
    ->Args({0, 512})
    ->Args({1, 512})
    ->Args({2, 128})
    ->Args({2, 512})
    ->Args({2, 2048})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
