// ORTHOMIN's cost per iteration against one plain matrix-vector product of
// the same matrix (a five-point Laplacian of 300 x 300 rows in the solver's
// row-wise layout), and the wall-distance search against the
// brute-force minimum over every wall point (46^3 cells, 12696 wall faces).
// The goals: an iteration costs at most 2.5 products; the search is at
// least 20 times faster than brute force with identical values.
//
// The per-iteration cost is the difference of two solves that stop after
// 10 and after 50 iterations, divided by 40, so the set-up (factorisation,
// first residual, allocations) cancels. Each run reports a checksum of its
// result.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/services/c_solver_log.h"
#include "solver/core/loop/3d_gap.h"
#include "solver/core/loop/b_orthmin_solver.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/box_cells.h"
#include "solver/core/core_fixture.h"

namespace {

constexpr int32_t kSide = 300;

struct LaplacianSystem {
  coretest::CellList cells{std::vector<int32_t>(kSide * kSide, 0), 1};
  coretest::SparseMatrix m{kSide * kSide};
  LaplacianSystem() {
    coretest::add_laplacian(m, 0, kSide, kSide);
    m.Build();
  }
};

LaplacianSystem& laplacian() {
  static LaplacianSystem system;
  return system;
}

void BM_CsrMatvec(benchmark::State& state) {
  LaplacianSystem& s = laplacian();
  const uint32_t n = s.m.n();
  double** A = s.m.A();
  int32_t** jA = s.m.jA();
  const uint16_t* kA = s.m.kA();
  std::vector<double> x(n), y(n);
  for (uint32_t i = 0; i < n; ++i) x[i] = 1.0 + 1e-3 * (i % 97);
  for (auto _ : state) {
    for (uint32_t i = 0; i < n; ++i) {
      double sum = 0.0;
      for (uint16_t k = 0; k < kA[i]; ++k) sum += A[i][k] * x[jA[i][k]];
      y[i] = sum;
    }
    benchmark::DoNotOptimize(y.data());
  }
  double checksum = 0.0;
  for (double v : y) checksum += v;
  state.counters["checksum"] = checksum;
}
BENCHMARK(BM_CsrMatvec)->Unit(benchmark::kMicrosecond);

void BM_Orthomin(benchmark::State& state) {
  LaplacianSystem& s = laplacian();
  const uint32_t n = s.m.n();
  const auto iterations = static_cast<int32_t>(state.range(0));
  const int32_t bandwidth = get_matrix_bandwidth(n, s.m.jA(), s.m.kA());
  CPagedArray D{};
  D.Alloc(n, mem__b_orthmin_solver__a);
  std::vector<double> x(n), r(n);
  const double eps_abs = 0.0;
  double R = 0.0, ratio = 0.0;
  int32_t it = 0;
  for (auto _ : state) {
    state.PauseTiming();
    x.assign(n, 0.0);
    r.assign(n, 1.0);
    s.m.Build();  // the restored diagonal is not bit for bit the first one
    state.ResumeTiming();
    orthomin(n, bandwidth, s.m.A(), s.m.jA(), s.m.kA(), s.m.kD(), x.data(), r.data(), &D, &eps_abs, 1e-30,
             iterations, &R, &ratio, &it, 0.0, 1);
  }
  free_array2d(&D);
  double checksum = 0.0;
  for (double v : x) checksum += v;
  state.counters["checksum"] = checksum;
  state.counters["iterations"] = it;
}
BENCHMARK(BM_Orthomin)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

/* ============================ wall distance ============================ */

coretest::SBoxCellsSetup cube() {
  coretest::SBoxCellsSetup s;
  for (int a = 0; a < 3; ++a) s.n[a] = 46;
  s.size[1] = 0.7;
  return s;
}

double checksum_of(const double* values) {
  double sum = 0.0;
  for (int32_t j = 0; j < nFCV; ++j) sum += values[j];
  return sum;
}

void BM_WallDistanceSearch(benchmark::State& state) {
  coretest::BoxCells mesh(cube());
  for (auto _ : state) calc_wall_distance();
  state.counters["checksum"] = checksum_of(wall_dist);
  state.counters["wall_points"] = Face_frw.count;
}
BENCHMARK(BM_WallDistanceSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every cell centre against every wall-face centre; cells at a wall take
// half their brick across it, as the search does.
void BM_WallDistanceBruteForce(benchmark::State& state) {
  coretest::BoxCells mesh(cube());
  std::vector<double> out(nFCV);
  for (auto _ : state) {
    for (int32_t j = 0; j < nFCV; ++j) {
      const CV* cv = pFCV[j];
      double c[3], s[3];
      cv->get_center(c);
      cv->brick->get_sizes(s);
      if (cv->n_fw > 0) {
        const double* n = cv->fw[0]->normal;
        out[j] = 0.5 * (std::fabs(n[2]) * s[2] + std::fabs(n[1]) * s[1] + std::fabs(n[0]) * s[0]);
        continue;
      }
      double best = std::numeric_limits<double>::max();
      for (int32_t g = 0; g < Face_frw.count; ++g) {
        const double* p = Face_frw.faces[g]->crd;
        const double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
        best = std::min(best, dx * dx + dy * dy + dz * dz);
      }
      out[j] = std::sqrt(best);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["checksum"] = checksum_of(out.data());
  calc_wall_distance();
  int32_t differ = 0;
  for (int32_t j = 0; j < nFCV; ++j) differ += out[j] != wall_dist[j];
  state.counters["cells_differing_from_search"] = differ;
}
BENCHMARK(BM_WallDistanceBruteForce)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
