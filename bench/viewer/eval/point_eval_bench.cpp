// Point evaluations of the results library against the queries they are
// built on: the medium bits at a point against the cell search alone, the
// domain wrap of a far point against one inside, a particle step against
// the interpolation at its end, and the w-face triangle cache (a first
// query that fills it against a second that reads it, and the fill at two
// sizes). Mesh: the interpolator tests' all-fluid box of whole-brick cvs,
// 32^3 over the unit cube, a smooth field. Each benchmark reports a
// checksum of its values.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "common/mesh/c_subdom_cmn.h"
#include "results/interp_fixture.h"
#include "viewer/eval/domain_wrap.h"
#include "viewer/eval/face_distance.h"
#include "viewer/eval/point_val.h"
#include "viewer/eval/ptk_exchange.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"

namespace {

using interptest::UniformMesh;

constexpr int kPoints = 4096;

double Field(const double p[3]) { return 1.0 + p[0] * p[0] - 2 * p[1] * p[2] + std::sin(3 * p[2]); }

struct SBenchField {
  std::unique_ptr<UniformMesh> mesh;
  SUBDOMAIN region{};
  std::vector<std::array<double, 3>> points;

  void Use() {
    if (mesh) return;
    mesh = std::make_unique<UniformMesh>(32, 1.0 / 32);
    region.n_total = UniformMesh::kValues;
    for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain = &region;
    mesh->Fill(Field);
    std::mt19937 random(42);
    std::uniform_real_distribution<double> inside(0.01, 0.99);
    points.resize(kPoints);
    for (auto& p : points) p = {inside(random), inside(random), inside(random)};
  }
};
SBenchField Bench;

void BM_CellSearch(benchmark::State& state) {
  Bench.Use();
  size_t i = 0;
  double sum = 0.0;
  for (auto _ : state) {
    const CV* cv = find_cv_by_point(Bench.points[i++ % kPoints].data(), nullptr, nullptr);
    sum += cv != nullptr ? cv->id : -1;
  }
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_CellSearch);

void BM_MediumBits(benchmark::State& state) {
  Bench.Use();
  size_t i = 0;
  double sum = 0.0;
  for (auto _ : state) sum += get_brick_is_inflow4(Bench.points[i++ % kPoints].data(), 1.0, 0);
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_MediumBits);

// Arg 0: a point inside; arg 1: a point 10^6 periods outside.
void BM_DomainWrap(benchmark::State& state) {
  Bench.Use();
  Periodic[0] = 1;
  const double shift = state.range(0) == 0 ? 0.0 : 1e6;
  double sum = 0.0;
  size_t i = 0;
  for (auto _ : state) {
    double p[3] = {Bench.points[i % kPoints][0] + shift, 0.5, 0.5};
    ++i;
    sum += wrap_point_to_domain(p) ? p[0] : -1.0;
  }
  Periodic[0] = 0;
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_DomainWrap)->Arg(0)->Arg(1);

void BM_InterpolateAtPoint(benchmark::State& state) {
  Bench.Use();
  size_t i = 0;
  double sum = 0.0;
  for (auto _ : state) {
    double v[kPointValues] = {};
    interpolate_at_point(Bench.points[i++ % kPoints].data(), v, EVAL_FLOW, nullptr, REGION_FLUID, 0);
    sum += v[0];
  }
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_InterpolateAtPoint);

void BM_ParticleStep(benchmark::State& state) {
  Bench.Use();
  size_t i = 0;
  double sum = 0.0;
  for (auto _ : state) {
    const auto& s = Bench.points[i++ % kPoints];
    double x0 = s[0], y0 = s[1], z0 = s[2], x1 = s[0] + 0.001, y1 = s[1], z1 = s[2];
    double u, v, w, p, T, outside;
    int32_t code, cell;
    PTK_GET_GAS(&x0, &y0, &z0, &x1, &y1, &z1, &u, &v, &w, &p, &T, &outside, &code, &cell);
    sum += p + code;
  }
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_ParticleStep);

// A face of n triangles in the cache: arg 0 the first query (the cache is
// filled, then read), arg 1 the second (read only).
void FillFan(SFaceTriangleCache* cache, int n) {
  cache->count = 0;
  for (int t = 0; t < n; ++t) {
    const double a = 2 * M_PI * t / n, b = 2 * M_PI * (t + 1) / n;
    const double tri[9] = {0, 0, 0, std::cos(a), std::sin(a), 0, std::cos(b), std::sin(b), 0};
    AddFaceTriangle(tri, cache);
  }
}

void BM_FaceCache(benchmark::State& state) {
  Bench.Use();
  const int n = int(state.range(0));
  const bool second = state.range(1) != 0;
  FACE_W face{};
  SFaceTriangleCache cache;
  const double box[6] = {-2, 2, -2, 2, -2, 2}, P[3] = {0.3, 0.2, 0.5};
  double sum = 0.0;
  for (auto _ : state) {
    if (!second) FillFan(&cache, n);
    else if (cache.count == 0) FillFan(&cache, n);
    cache.face = &face;
    double d = 0.0, N[3];
    NearestOnFace(P, &face, &d, N, box, &cache);
    sum += d;
  }
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_FaceCache)->Args({20000, 0})->Args({20000, 1})->Args({40000, 0});

}  // namespace

BENCHMARK_MAIN();
