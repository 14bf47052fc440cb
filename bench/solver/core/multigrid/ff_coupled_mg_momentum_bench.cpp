// One fine sweep of the coupled momentum multigrid against a plain scalar
// Gauss-Seidel sweep of the three components over the same face rows
// (32^3 cells, one level). The goal: a coupled sweep costs at most three
// scalar sweeps (one per component).
//
// The coupled solve on a single level with a loose tolerance makes exactly
// 30 relaxation sweeps and 2 residual sweeps; the plain loop makes 32
// sweeps of each component on rows gathered once from the same face rows
// and diagonals. Each run reports a checksum of its result.
#include <benchmark/benchmark.h>

#include <vector>

#include "solver/core/me_system.h"

namespace {

constexpr int32_t kSide = 32;
constexpr int kSweeps = 32;

struct Bench {
  coretest::MeSystem sys{[] {
    coretest::SMeSetup s;
    s.n[0] = s.n[1] = s.n[2] = kSide;
    s.dense = false;
    return s;
  }()};
  std::vector<double> blocks[3][3];
  // Scalar rows per component: columns and coefficients besides the diagonal.
  std::vector<std::vector<int32_t>> cols;
  std::vector<std::vector<double>> coefs[3];
  std::vector<double> diag[3];

  Bench() {
    sys.low = sys.finest;
    sys.Prepare();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) blocks[r][c].assign(add_3[r][c], add_3[r][c] + nFCV);
    GatherRows();
  }
  void RestoreBlocks() {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) std::copy(blocks[r][c].begin(), blocks[r][c].end(), add_3[r][c]);
    for (int32_t i = 0; i < nFCV; ++i)
      for (int c = 0; c < 3; ++c) pFCV[i]->Us[1 + c] = 0.0;
  }
  // Each face row as two scalar rows (cv0 gains the row, cv1 loses it).
  void GatherRows() {
    const auto n = static_cast<size_t>(nFCV);
    cols.assign(n, {});
    for (auto& c : coefs) c.assign(n, {});
    for (int c = 0; c < 3; ++c) {
      diag[c].resize(n);
      for (size_t i = 0; i < n; ++i) diag[c][i] = add_3[c][c][i];
    }
    uint32_t o = 0;
    coretest::for_each_face_in_sweep_order(sys.order, [&](const FACE_A* f, int axis) {
      int32_t cells[ME_ROW_MAX];
      int m = 0;
      get_neighbour_cells(f->cv0, f->cv1, 2 * axis, nCase[f->get_index()], cells, &m);
      for (int j = 0; j < m; ++j) {
        if (j != 0) cols[static_cast<size_t>(cells[0])].push_back(cells[j]);
        if (j != 1) cols[static_cast<size_t>(cells[1])].push_back(cells[j]);
        for (int c = 0; c < 3; ++c) {
          const double a = face_rows[c][o + static_cast<uint32_t>(j)];
          if (j != 0) coefs[c][static_cast<size_t>(cells[0])].push_back(a);
          if (j != 1) coefs[c][static_cast<size_t>(cells[1])].push_back(-a);
        }
      }
      o += static_cast<uint32_t>(m);
    });
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

void BM_ScalarGaussSeidel(benchmark::State& state) {
  Bench& b = bench();
  const auto n = static_cast<size_t>(nFCV);
  std::vector<double> x[3] = {std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
  for (auto _ : state) {
    for (auto& v : x) v.assign(n, 0.0);
    for (int s = 0; s < kSweeps; ++s)
      for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < n; ++i) {
          double r = rhs3_me[c][i];
          const std::vector<int32_t>& col = b.cols[i];
          const std::vector<double>& a = b.coefs[c][i];
          for (size_t k = 0; k < col.size(); ++k) r -= a[k] * x[c][static_cast<size_t>(col[k])];
          x[c][i] = r / b.diag[c][i];
        }
    benchmark::DoNotOptimize(x[2].data());
  }
  double checksum = 0.0;
  for (const auto& v : x)
    for (double e : v) checksum += e;
  state.counters["checksum"] = checksum;
}
BENCHMARK(BM_ScalarGaussSeidel)->Unit(benchmark::kMillisecond);

void BM_CoupledMomentumSweeps(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    state.PauseTiming();
    b.RestoreBlocks();
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.sys.Run(1e30));
  }
  double checksum = 0.0;
  for (int32_t i = 0; i < nFCV; ++i)
    for (int c = 0; c < 3; ++c) checksum += b.sys.unknown(i, c);
  state.counters["checksum"] = checksum;
}
BENCHMARK(BM_CoupledMomentumSweeps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
