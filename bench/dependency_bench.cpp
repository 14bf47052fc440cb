// A table dependency evaluated through EvaluateDependency against a bare
// binary search with linear interpolation over the same table: 64 rows by
// x, 1000 points per pass. Both print the sum over one pass as a checksum.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/runtime/m_alloc.h"
#include "common/flowpar/s_commonstruct.h"

namespace {

// Times the same table lookup two ways, through the library's CDependency and through an inline
// search. Both benchmarks fill their tables from Arguments and ValueAt and walk the same Queries,
// so their checksums can be compared. The sum restarts at zero in each pass, which keeps the
// checksum independent of the iteration count.
constexpr int kRows = 64;
constexpr int kPoints = 1000;

std::vector<double> Arguments() {
  std::vector<double> a(kRows);
  for (int i = 0; i < kRows; ++i) a[size_t(i)] = i * 0.5 + 0.01 * i * i;
  return a;
}
double ValueAt(int i) { return 10.0 + 3.0 * i - 0.02 * i * i; }

std::vector<double> Queries() {
  std::vector<double> q(kPoints);
  // 7919 shares no factor with 1000, so the remainder visits each of 0 to 999 once in scattered
  // order. The queries span -1.0 to 73.925, past both table ends at 0 and 71.19, so clamping is
  // timed too.
  for (int i = 0; i < kPoints; ++i) q[size_t(i)] = -1.0 + (i * 7919 % kPoints) * 0.075;
  return q;
}

// The plain loop: the same search and interpolation, inline.
double Bare(double x, const double* a, const double* v, int n) {
  if (!(x > a[0])) return v[0];
  if (x >= a[n - 1]) return v[n - 1];
  // The search keeps x at or above a[lo] and below row hi, where hi = n stands for a row past the
  // end and is not read. As x is below a[n - 1], lo ends at n - 2 at most and lo + 1 stays in the
  // table. For x = 0.6 it ends at lo = 1, between 0.51 and 1.04.
  int lo = 0, hi = n;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (x >= a[mid]) lo = mid;
    else hi = mid;
  }
  return v[lo] + (v[lo + 1] - v[lo]) / (a[lo + 1] - a[lo]) * (x - a[lo]);
}

void BM_BareTable(benchmark::State& state) {
  const auto a = Arguments();
  std::vector<double> v(kRows);
  for (int i = 0; i < kRows; ++i) v[size_t(i)] = ValueAt(i);
  const auto q = Queries();
  double sum = 0.0;
  for (auto _ : state) {
    sum = 0.0;
    for (double x : q) sum += Bare(x, a.data(), v.data(), kRows);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["checksum"] = sum;
}

void BM_DependencyTable(benchmark::State& state) {
  const auto a = Arguments();
  CDependency d;
  d.kind = DEP_TABLE_X;
  d.count = kRows;
  d.m_pdblInput = static_cast<double*>(m_malloc(kRows * sizeof(double), mem__s_commonstruct__m_pdblInput));
  d.m_pdblOutput = static_cast<double*>(m_malloc(kRows * sizeof(double), mem__s_commonstruct__m_pdblOutput));
  for (int i = 0; i < kRows; ++i) {
    d.m_pdblInput[i] = a[size_t(i)];
    d.m_pdblOutput[i] = ValueAt(i);
  }
  const auto q = Queries();
  double sum = 0.0;
  for (auto _ : state) {
    sum = 0.0;
    for (double x : q) {
      const double point[6] = {x, 0, 0, 0, 0, 0};
      double out = 0.0;
      EvaluateDependency(&d, point, 0.0, &out);
      sum += out;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["checksum"] = sum;
}

BENCHMARK(BM_BareTable);
BENCHMARK(BM_DependencyTable);

}  // namespace

BENCHMARK_MAIN();
