// Values at points of the results library: the control-volume interpolator
// cache against the point evaluator it stands in for, further points of a
// cell against the first, the cache build rate and size, and the cache read
// by several threads at once. Mesh: the interpolator tests' all-fluid box of
// whole-brick cvs with a-faces (24^3 for evaluations, 40^3 for the build),
// a smooth field. Each benchmark reports a checksum of its values.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "common/mesh/c_subdom_cmn.h"
#include "common/results/interpolator2.h"
#include "results/interp_fixture.h"
#include "viewer/load/cv_interpolator.h"
#include "viewer/load/point_evaluator.h"

namespace {

using interptest::UniformMesh;

constexpr int kPoints = 4096;

double Field(const double p[3]) { return 1.0 + p[0] * p[0] - 2 * p[1] * p[2] + std::sin(3 * p[2]); }

// One mesh with its cvs' region and, on request, its caches; rebuilt when
// another size is asked for.
struct SBenchField {
  std::unique_ptr<UniformMesh> mesh;
  SUBDOMAIN region{};
  int n = 0;
  std::vector<std::array<double, 3>> points;
  std::vector<CV*> cvs;

  void Use(int size) {
    if (n == size) return;
    free_cv_interpolators();
    mesh.reset();
    mesh = std::make_unique<UniformMesh>(size, 1.0 / size);
    n = size;
    region.n_total = UniformMesh::kValues;
    for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain = &region;
    mesh->Fill(Field);
    collect_interpolator_items();
    // The load requests the simple bits before the caches.
    FreeSimpleInterpolator();
    InitSimpleInterpolator(nullptr);
    std::mt19937 random(42);
    std::uniform_real_distribution<double> anywhere(0.0, 1.0);
    points.resize(kPoints);
    cvs.resize(kPoints);
    for (int i = 0; i < kPoints; ++i) {
      points[size_t(i)] = {anywhere(random), anywhere(random), anywhere(random)};
      cvs[size_t(i)] = find_cv_by_point(points[size_t(i)].data(), nullptr, nullptr);
    }
  }
  void WithCache(int size) {
    Use(size);
    if (cv_intrp_f == nullptr) build_cv_interpolators(nullptr);
  }
};
SBenchField Bench;

void BM_EvaluatorFallback(benchmark::State& state) {
  Bench.Use(24);
  double sum = 0.0;
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ % kPoints;
    CPointEvaluator e;
    double v[kPointValues] = {};
    e.SetTarget(Bench.cvs[k]->brick, Bench.cvs[k], nullptr, EVAL_FLOW, nullptr, 1, 0);
    e.Evaluate(Bench.points[k].data(), v, false);
    sum += v[0];
  }
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_EvaluatorFallback);

void BM_Cached(benchmark::State& state) {
  if (state.thread_index() == 0) Bench.WithCache(24);
  double sum = 0.0;
  size_t i = size_t(state.thread_index()) * 977;
  for (auto _ : state) {
    const size_t k = i++ % kPoints;
    SCvInterpCursor cursor;
    cv_interp_attach(&cursor, cv_intrp_f);
    double v[kPointValues] = {};
    cv_interp_evaluate(&cursor, Bench.cvs[k], nullptr, Bench.points[k].data(), v, EVAL_FLOW, nullptr, 1, 0);
    sum += v[0];
  }
  state.counters["checksum"] = benchmark::Counter(sum / double(state.iterations()), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_Cached)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

// Further points in the cell of the first: the neighbourhood and its tops
// are kept.
void BM_FurtherPointsSameCell(benchmark::State& state) {
  Bench.Use(24);
  const double centre[3] = {0.52, 0.52, 0.52};
  CV* cv = find_cv_by_point(centre, nullptr, nullptr);
  double box[6];
  cv->brick->get_bounds(box);
  CPointEvaluator e;
  e.SetTarget(cv->brick, cv, nullptr, EVAL_FLOW, nullptr, 1, 0);
  std::mt19937 random(7);
  std::vector<std::array<double, 3>> inside(kPoints);
  for (auto& p : inside)
    for (int a = 0; a < 3; ++a) p[size_t(a)] = std::uniform_real_distribution<double>(box[2 * a], box[2 * a + 1])(random);
  double sum = 0.0;
  size_t i = 0;
  for (auto _ : state) {
    double v[kPointValues] = {};
    e.Evaluate(inside[i++ % kPoints].data(), v, false);
    sum += v[0];
  }
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_FurtherPointsSameCell);

void BM_CacheBuild(benchmark::State& state) {
  Bench.Use(40);
  int64_t bytes = 0;
  for (auto _ : state) {
    free_cv_interpolators();
    build_cv_interpolators(nullptr);
    bytes = cv_intrp_f->Bytes();
  }
  state.counters["cvs_per_s"] = benchmark::Counter(double(nCells), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes_per_cv"] = double(bytes) / nCells;
  state.counters["tops"] = cv_intrp_f->TopCount();
}
BENCHMARK(BM_CacheBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
