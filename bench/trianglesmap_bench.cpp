// The inside test of a large surface: the triangle map in box-tree mode
// (the line's crossings from the tree) beside the plain loop over every
// triangle that the map runs without a tree. The surface is an icosphere
// of 81,920 triangles; the points are drawn in its bounding box with a
// fixed seed. The checksum is the number of points found inside, which
// must agree between the two and come near the sphere's volume share.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "../tests/geometry/geom_fixtures.h"
#include "capture/trianglesmap.h"

namespace {

constexpr int kPoints = 256;

std::vector<std::array<double, 3>> points_in_box(const double centre[3]) {
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> offset(-1.0, 1.0);
  std::vector<std::array<double, 3>> points(kPoints);
  for (auto& p : points)
    for (int a = 0; a < 3; ++a) p[static_cast<size_t>(a)] = centre[a] + offset(random);
  return points;
}

void run_inside(benchmark::State& state, int32_t flags) {
  const double centre[3] = {0.1, -0.2, 0.3};
  const std::vector<double> sphere = geomtest::icosphere(centre, 1.0, 6);
  TrianglesMap map;
  map.Init(sphere.data(), static_cast<int32_t>(sphere.size() / 9));
  map.Setup(flags);
  const auto points = points_in_box(centre);
  int64_t inside = 0;
  for (auto _ : state) {
    inside = 0;
    for (const auto& p : points) inside += map.IsInside(p.data()) ? 1 : 0;
    benchmark::DoNotOptimize(inside);
  }
  state.counters["inside"] = static_cast<double>(inside);
  state.counters["points/s"] = benchmark::Counter(static_cast<double>(kPoints) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}

void BM_InsideThroughTree(benchmark::State& state) { run_inside(state, 17 | 4); }
void BM_InsideByPlainLoop(benchmark::State& state) { run_inside(state, 17); }

}  // namespace

BENCHMARK(BM_InsideThroughTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsideByPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
