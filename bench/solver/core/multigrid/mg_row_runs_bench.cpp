// A finest visit of the pressure solve, three sweeps and the residuals
// after them, with the rows read through their row pointers (form 0, the
// earlier loops) and walked as runs (form 1), side by side: on structure B
// (the relaxation sweeps of the background and initial solves) and on the
// wide rows with the diagonal first (the flagged sweeps of the pressure
// pass). The box has about the refined duct's 177,000 cells in the
// solver's numbering; the rows lie in the row store as the step lays
// them. Each form reports a checksum of x and of the sums (the same in
// both forms) and the time per row visit.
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

// A 60 x 54 x 54 channel held at 100 and 0 one cell beyond its x ends,
// with a source that keeps rows flagged; its rows also as wide rows (the
// diagonal first) in a row store of their own, laid by a capacity of up
// to three entries above their length as the step lays them.
struct SChannel {
  std::unique_ptr<coretest::NumberedBox> box = std::make_unique<coretest::NumberedBox>(60, 54, 54);
  std::vector<double> rhs, inv;
  std::vector<uint16_t> capacity;
  std::vector<double*> wide_a;
  std::vector<int32_t*> wide_j;
  CRowArray wide_a_rows, wide_j_rows;

  SChannel() {
    alloc_mem_n_def_B();
    alloc_MatB();
    const size_t n = static_cast<size_t>(nFCV);
    rhs.assign(n, 0.0);
    inv.assign(n, 0.0);
    wide_a.assign(n, nullptr);
    wide_j.assign(n, nullptr);
    for (int32_t k = 0; k < 54; ++k)
      for (int32_t j = 0; j < 54; ++j)
        for (int32_t i = 0; i < 60; ++i) {
          const int32_t c = box->id(i, j, k);
          const int ends = (i == 0) + (i == 59);
          for (uint16_t e = 0; e < kB[c]; ++e) MatB[c][e] = e == kDB[c] ? double(kB[c] - 1 + ends) : -1.0;
          rhs[c] = (i == 0 ? 100.0 : 0.0) + std::sin(0.37 * c);
        }
    capacity.assign(n, 0);
    for (size_t c = 0; c < n; ++c) capacity[c] = static_cast<uint16_t>(kB[c] + c % 4);
    wide_a_rows.AllocDoubles(capacity.data(), nFCV, wide_a.data(), mem__ff_mg_dvgr_tools__w);
    wide_j_rows.Alloc(capacity.data(), nFCV, wide_j.data(), mem__ff_mg_dvgr_tools__w);
    for (size_t c = 0; c < n; ++c) {
      wide_a[c][0] = MatB[c][kDB[c]];
      wide_j[c][0] = static_cast<int32_t>(c);
      inv[c] = 1.0 / wide_a[c][0];
      for (uint16_t e = 0, at = 1; e < kB[c]; ++e)
        if (e != kDB[c]) wide_a[c][at] = MatB[c][e], wide_j[c][at++] = jB[c][e];
    }
  }
  ~SChannel() {
    wide_a_rows.Free();
    wide_j_rows.Free();
  }
  uint32_t Rows() const { return static_cast<uint32_t>(nFCV); }
};

SChannel& channel() {
  static SChannel c;
  return c;
}

// The earlier loops: every row's pointers read from the tables.
double sweep_through_pointers(uint32_t n, double* x, const double* b) {
  double sum = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    const double rho = b[i] - run_products<false>(0.0, MatB[i], jB[i], kB[i], x);
    x[i] += kRelax * rho / MatB[i][kDB[i]];
    sum += rho * rho;
  }
  return sum;
}
double residuals_through_pointers(double* const* a, int32_t* const* j, uint32_t n, const double* x, const double* b,
                                  double* w) {
  double sum = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    const double r = b[i] - run_products<false>(0.0, a[i], j[i], kB[i], x);
    w[i] = r;
    sum += r * r;
  }
  return sum;
}
bool flagged_sweep_through_pointers(const SChannel& c, double threshold, double* x, uint8_t* flags) {
  bool any = false;
  for (uint32_t i = 0; i < c.Rows(); ++i) {
    if (flags[i] == 0) continue;
    any = true;
    const double* a = c.wide_a[i];
    const int32_t* j = c.wide_j[i];
    double q = c.rhs[i];
#pragma GCC unroll 4
    for (uint32_t k = 1; k < kB[i]; ++k) q -= a[k] * x[j[k]];
    const double before = q - a[0] * x[i];
    x[i] = q * c.inv[i];
    if (std::fabs(before) > threshold) {
#pragma GCC unroll 4
      for (uint32_t k = 1; k < kB[i]; ++k) flags[j[k]] = 1;
    } else {
      flags[i] = 0;
    }
  }
  return any;
}

void report(benchmark::State& state, const CRowRuns& runs, const std::vector<double>& x, double sums, uint32_t n) {
  double xs = 0.0;
  for (double v : x) xs += v;
  state.counters["checksum"] = sums + xs;
  state.counters["runs"] = runs.Count();
  state.counters["ns_row_visit"] = benchmark::Counter(
      double(state.iterations()) * n * (kSweeps + 1), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Structure B's relaxation sweeps and residuals.
void BM_StructureBVisit(benchmark::State& state) {
  SChannel& c = channel();
  const uint32_t n = c.Rows();
  const bool along_runs = state.range(0) == 1;
  CRowRuns runs;
  if (!runs.Build(MatB, jB, kB, n)) {
    state.SkipWithError("the rows lie in no runs");
    return;
  }
  std::vector<double> x(n, 0.0), w(n, 0.0);
  double sums = 0.0;
  for (auto _ : state) {
    std::fill(x.begin(), x.end(), 0.0);
    sums = 0.0;
    for (int s = 0; s < kSweeps; ++s)
      sums += along_runs ? sweep_b_along_runs(runs, kB, kDB, kRelax, x.data(), c.rhs.data())
                         : sweep_through_pointers(n, x.data(), c.rhs.data());
    sums += along_runs ? residuals_along_runs(runs, kB, x.data(), c.rhs.data(), w.data())
                       : residuals_through_pointers(MatB, jB, n, x.data(), c.rhs.data(), w.data());
    benchmark::DoNotOptimize(w.data());
  }
  report(state, runs, x, sums, n);
}
BENCHMARK(BM_StructureBVisit)->ArgName("form")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The wide rows' flagged sweeps and residuals.
void BM_WideFlaggedVisit(benchmark::State& state) {
  SChannel& c = channel();
  const uint32_t n = c.Rows();
  const bool along_runs = state.range(0) == 1;
  CRowRuns runs;
  if (!runs.Build(c.wide_a.data(), c.wide_j.data(), kB, n)) {
    state.SkipWithError("the rows lie in no runs");
    return;
  }
  std::vector<double> x(n, 0.0), w(n, 0.0);
  std::vector<uint8_t> flags(n, 1);
  double sums = 0.0;
  for (auto _ : state) {
    std::fill(x.begin(), x.end(), 0.0);
    std::fill(flags.begin(), flags.end(), 1);
    sums = 0.0;
    for (int s = 0; s < kSweeps; ++s)
      sums += along_runs ? flagged_sweep_along_runs(runs, kB, c.inv.data(), 0.5, x.data(), c.rhs.data(), flags.data())
                         : flagged_sweep_through_pointers(c, 0.5, x.data(), flags.data());
    sums += along_runs ? residuals_along_runs(runs, kB, x.data(), c.rhs.data(), w.data())
                       : residuals_through_pointers(c.wide_a.data(), c.wide_j.data(), n, x.data(), c.rhs.data(),
                                                    w.data());
    benchmark::DoNotOptimize(w.data());
  }
  report(state, runs, x, sums, n);
}
BENCHMARK(BM_WideFlaggedVisit)->ArgName("form")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
