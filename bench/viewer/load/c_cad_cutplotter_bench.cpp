// The triangle walk of plots on model faces for n and 2n triangles, side by
// side with a plain loop that scans the same triangles in index order. The
// surface: a k x k grid of squares, two triangles each, on a tilted plane
// through a 16 x 16 x 16 box mesh over [0, 1]^3; every triangle shares its
// corners with its neighbours, so the walk goes by marked vertices after
// the first. Counters: triangles per second and brick visits per second
// (the plot steps only count the bricks).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "support/box_mesh.h"
#include "viewer/load/c_cad_cutplotter.h"

namespace {

void quiet(const char*) {}

class CountingSteps : public ICadCutSteps {
 public:
  void SetTriangle(int32_t, double* vertices[3]) override {
    for (int c = 0; c < 3; ++c) vertices[c][3] = 1.0;
  }
  int32_t Brick(const CTriangleBrickScanner::Item&) override {
    ++bricks;
    return 1;
  }
  int32_t Finish(CTriangleBrickScanner&) override { return 1; }
  int64_t bricks = 0;
};

void build_mesh() {
  static bool built = false;
  if (built) return;
  mesh_set_log_sink(quiet);
  testsupport::SBoxMeshSetup setup;
  for (int a = 0; a < 3; ++a) setup.n[a] = 16;
  built = testsupport::build_box_mesh(setup);
}

// About n triangles on the plane z = 0.3 + 0.4 x over [0.05, 0.95]^2.
std::vector<SCadTriangleRecord> grid_triangles(int32_t n) {
  const int k = int(std::ceil(std::sqrt(n / 2.0)));
  const double h = 0.9 / k;
  auto z = [](double x) { return float(0.3 + 0.4 * x); };
  std::vector<SCadTriangleRecord> records;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const float x0 = float(0.05 + i * h), x1 = float(0.05 + (i + 1) * h);
      const float y0 = float(0.05 + j * h), y1 = float(0.05 + (j + 1) * h);
      records.push_back({{x0, y0, z(x0), x1, y0, z(x1), x1, y1, z(x1)}, 0, 0});
      records.push_back({{x0, y0, z(x0), x1, y1, z(x1), x0, y1, z(x0)}, 0, 0});
    }
  return records;
}

void report(benchmark::State& state, int64_t triangles, int64_t bricks) {
  state.counters["triangles_per_s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
  state.counters["brick_visits_per_s"] = benchmark::Counter(double(bricks), benchmark::Counter::kIsRate);
  state.counters["checksum"] = double(bricks) / double(state.iterations());
}

// Loads the grid and walks it (walkOrder) or runs it in index order.
void run(benchmark::State& state, bool walkOrder) {
  build_mesh();
  std::vector<SCadTriangleRecord> records = grid_triangles(int32_t(state.range(0)));
  SCadTriangleTable table{int32_t(records.size()), records.data(), 0};
  CountingSteps steps;
  int64_t triangles = 0;
  for (auto _ : state) {
    CCadCutTriangles walk;
    walk.steps = &steps;
    walk.plotBuilder = true;
    walk.Load(&table);
    if (walkOrder) {
      benchmark::DoNotOptimize(walk.Walk());
    } else {
      for (int32_t t = 0; t < table.count; ++t) benchmark::DoNotOptimize(walk.ProcessTriangle(t));
    }
    triangles += table.count;
  }
  report(state, triangles, steps.bricks);
}

void BM_CadWalk(benchmark::State& state) { run(state, true); }
// The plain loop: the same load, then every triangle in index order.
void BM_IndexOrder(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_CadWalk)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexOrder)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
