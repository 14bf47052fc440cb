// The multigrid's building blocks beside plain loops: paged-array access
// against a flat array, structure B against one plain pass over the a-faces,
// and the time per unknown of building the levels and of the pressure solve
// (per 10^-4 residual reduction) at growing box sizes. The goals: paged
// access at most 1.1 times the flat loop, a B build at most 3 a-face passes,
// and the per-unknown times growing at most 1.5 times from the smallest to
// the largest box. Each run reports a checksum of its result.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"
#include "solver/core/numbered_box.h"

namespace {

constexpr uint32_t kPagedCount = 4u << 20;  // 32 MB of doubles

void fill_values(CPagedArray* a, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) *a->At(i) = 1.0 + 1e-3 * (i % 101);
}

void BM_FlatLoop(benchmark::State& state) {
  std::vector<double> v(kPagedCount);
  for (uint32_t i = 0; i < kPagedCount; ++i) v[i] = 1.0 + 1e-3 * (i % 101);
  double sum = 0.0;
  for (auto _ : state) {
    sum = 0.0;
    for (uint32_t i = 0; i < kPagedCount; ++i) sum += v[i];
    benchmark::DoNotOptimize(sum);
  }
  state.counters["checksum"] = sum;
}
BENCHMARK(BM_FlatLoop)->Unit(benchmark::kMillisecond);

// A paged array of the same values summed by `sum_of`.
template <class Sum>
void paged_sum(benchmark::State& state, Sum&& sum_of) {
  flat_storage = 0;
  CPagedArray a{};
  a.Alloc(kPagedCount, mem__ff_mg_dvgr_tools__w);
  fill_values(&a, kPagedCount);
  double sum = 0.0;
  for (auto _ : state) {
    sum = sum_of(a);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["checksum"] = sum;
  free_array2d(&a);
  flat_storage = 1;
}

// Page by page: the inner loop runs over one page's block.
void BM_PagedByPage(benchmark::State& state) {
  paged_sum(state, [](const CPagedArray& a) {
    double sum = 0.0;
    for (int32_t p = 0; p < a.page_count; ++p) {
      const double* page = a.pages[p];
      const uint32_t count = std::min<uint32_t>(a.page_size, kPagedCount - uint32_t(p) * a.page_size);
      for (uint32_t i = 0; i < count; ++i) sum += page[i];
    }
    return sum;
  });
}
BENCHMARK(BM_PagedByPage)->Unit(benchmark::kMillisecond);

// Element by element through At (a division and a modulo per element).
void BM_PagedAt(benchmark::State& state) {
  paged_sum(state, [](const CPagedArray& a) {
    double sum = 0.0;
    for (uint32_t i = 0; i < kPagedCount; ++i) sum += *a.At(i);
    return sum;
  });
}
BENCHMARK(BM_PagedAt)->Unit(benchmark::kMillisecond);

// ---- structure B against a plain pass over the a-faces ----

constexpr int32_t kStructureSide = 48;

// One box mesh at a time: each benchmark makes its own.
void BM_AFacePass(benchmark::State& state) {
  coretest::NumberedBox box(kStructureSide, kStructureSide, kStructureSide);
  int64_t sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (int32_t i = 0; i < nFCV; ++i) {
      const CV* cv = pFCV[i];
      for (int f = 0; f < cv->n_fa(); ++f) sum += cv->fa[f]->cv0->id + cv->fa[f]->cv1->id;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["checksum"] = static_cast<double>(sum);
}
BENCHMARK(BM_AFacePass)->Unit(benchmark::kMillisecond);

void BM_StructureB(benchmark::State& state) {
  coretest::NumberedBox box(kStructureSide, kStructureSide, kStructureSide);
  int64_t sum = 0;
  for (auto _ : state) {
    free_kB_kDB();
    alloc_mem_n_def_B();
    benchmark::DoNotOptimize(jB);
  }
  for (int32_t i = 0; i < nFCV; ++i)
    for (uint16_t k = 0; k < kB[i]; ++k) sum += jB[i][k];
  state.counters["checksum"] = static_cast<double>(sum);
}
BENCHMARK(BM_StructureB)->Unit(benchmark::kMillisecond);

// ---- levels and the pressure solve per unknown ----

// A cube of side n held at 100 and 0 one cell beyond its x ends.
struct PressureCube {
  std::unique_ptr<coretest::NumberedBox> box;
  MGLevelSet set{};
  uint8_t state[MG_STATE_BYTES] = {};
  int8_t low = 1, finest = 31;
  std::vector<double> rhs;

  explicit PressureCube(int32_t n) : box(std::make_unique<coretest::NumberedBox>(n, n, n)) {
    alloc_mem_n_def_B();
    alloc_MatB();
    rhs.assign(static_cast<size_t>(nFCV), 0.0);
    for (int32_t k = 0; k < n; ++k)
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
          const int32_t c = box->id(i, j, k);
          const int ends = (i == 0) + (i == n - 1);
          for (uint16_t e = 0; e < kB[c]; ++e) MatB[c][e] = e == kDB[c] ? double(kB[c] - 1 + ends) : -1.0;
          if (i == 0) rhs[c] = 100.0;
        }
  }
  ~PressureCube() { Release(); }
  // The same rows with the diagonal first, as the wide operator keeps them.
  void MakeWide() {
    wide.assign(static_cast<size_t>(nFCV), {});
    wide_cols.assign(static_cast<size_t>(nFCV), {});
    for (int32_t i = 0; i < nFCV; ++i) {
      wide[i].push_back(MatB[i][kDB[i]]);
      wide_cols[i].push_back(i);
      for (uint16_t e = 0; e < kB[i]; ++e)
        if (e != kDB[i]) {
          wide[i].push_back(MatB[i][e]);
          wide_cols[i].push_back(jB[i][e]);
        }
      rows.push_back(wide[i].data());
      cols.push_back(wide_cols[i].data());
      lengths.push_back(kB[i]);
    }
  }
  std::vector<std::vector<double>> wide;
  std::vector<std::vector<int32_t>> wide_cols;
  std::vector<double*> rows;
  std::vector<int32_t*> cols;
  std::vector<uint16_t> lengths;
  int8_t Build() {
    set = MGLevelSet{};
    for (uint8_t& s : state) s = 0;
    low = 1;
    finest = 31;
    low = MG_make_levels(MG_FLUID, static_cast<uint32_t>(nFCV), &low, &finest, state, MG_BUILD, jB, kB, &set);
    return low;
  }
  void Release() {
    MG_dvgr_solve(&set, low, finest, state, MG_RELEASE, {}, nullptr, nullptr, nullptr, nullptr, nullptr);
    MG_make_level_matrices(low, finest, state, MG_RELEASE, nullptr, nullptr, nullptr, &set, set.mgas,
                           set.j_imposed, false);
    MG_make_levels(MG_FLUID, 0, &low, &finest, state, MG_RELEASE, nullptr, nullptr, &set);
  }
};

void BM_MakeLevels(benchmark::State& state) {
  PressureCube cube(static_cast<int32_t>(state.range(0)));
  int8_t coarsest = 0;
  for (auto _ : state) {
    cube.Release();
    coarsest = cube.Build();
  }
  state.counters["ns_per_unknown"] =
      benchmark::Counter(double(nFCV), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["checksum"] = coarsest;
}
BENCHMARK(BM_MakeLevels)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// The solve to 10^-4 of the first residual, per unknown, on the wide
// operator (the step's own mode); x lands in the cells' first values.
void BM_DvgrSolve(benchmark::State& state) {
  PressureCube cube(static_cast<int32_t>(state.range(0)));
  cube.Build();
  MG_make_level_matrices(cube.low, cube.finest, cube.state, MG_RESTRICT, MatB, kB, kDB, &cube.set, cube.set.mgas,
                         cube.set.j_imposed, false);
  cube.MakeWide();
  double res0 = 0.0, res = 0.0;
  double r0 = 0.0;
  for (double v : cube.rhs) r0 += v * v;
  const double tol[] = {1e-4 * std::sqrt(r0)};  // asks for a reduction by 10^-4
  const SMgFineOperator wide{0, cube.rows.data(), cube.cols.data(), cube.lengths.data()};
  std::vector<double> rhs;
  for (auto _ : state) {
    state.PauseTiming();
    rhs = cube.rhs;
    state.ResumeTiming();
    MG_dvgr_solve(&cube.set, cube.low, cube.finest, cube.state, 2, wide, nullptr, rhs.data(), tol, &res0, &res);
  }
  state.counters["ns_per_unknown"] =
      benchmark::Counter(double(nFCV), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["reduction"] = res / res0;
  state.counters["checksum"] = pFCV[nFCV / 2]->U[0];
}
BENCHMARK(BM_DvgrSolve)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
