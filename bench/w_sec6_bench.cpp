// The triangle-brick scanner side by side with a brute-force clip: for each
// triangle, every leaf brick in the triangle's box is clipped against the
// triangle (Sutherland-Hodgman over the brick's six planes) and counted
// when a piece remains. Mesh: 40 x 40 x 40 base bricks over [0, 1]^3.
// Triangles: 2000 random ones in the unit cube with edges of about `size`
// (arg: size in brick widths); counters: triangles per second and bricks
// per triangle. The scanner reuses its item arrays, so a triangle costs no
// allocation once the arrays have grown.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/w_sec6.h"
#include "support/box_mesh.h"

namespace {

constexpr int kCells = 40;
constexpr int kTriangles = 2000;

void quiet(const char*) {}

void build_mesh() {
  mesh_set_log_sink(quiet);
  testsupport::SBoxMeshSetup setup;
  for (int a = 0; a < 3; ++a) setup.n[a] = kCells;
  testsupport::build_box_mesh(setup);
}

std::vector<double> random_triangles(double size) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> out;
  const double edge = size / kCells;
  while (out.size() < 9 * size_t(kTriangles)) {
    double p[9];
    for (int a = 0; a < 3; ++a) p[a] = edge + (1.0 - 2.0 * edge) * unit(random);
    for (int v = 1; v < 3; ++v)
      for (int a = 0; a < 3; ++a) p[3 * v + a] = p[a] + edge * (2.0 * unit(random) - 1.0);
    out.insert(out.end(), p, p + 9);
  }
  return out;
}

// Clips the polygon to x[axis] <= c (sign 1) or x[axis] >= c (sign -1).
int clip(const double* in, int n, int axis, double c, double sign, double* out) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const double* p = &in[3 * i];
    const double* q = &in[3 * ((i + 1) % n)];
    const double dp = sign * (p[axis] - c), dq = sign * (q[axis] - c);
    if (dp <= 0.0) {
      for (int a = 0; a < 3; ++a) out[3 * m + a] = p[a];
      ++m;
    }
    if ((dp < 0.0) != (dq < 0.0) && dp != dq) {
      const double t = dp / (dp - dq);
      for (int a = 0; a < 3; ++a) out[3 * m + a] = p[a] + t * (q[a] - p[a]);
      ++m;
    }
  }
  return m;
}

bool piece_in_box(const double* triangle, const double box[6]) {
  double a[3 * 16], b[3 * 16];
  for (int i = 0; i < 9; ++i) a[i] = triangle[i];
  int n = 3;
  for (int side = 0; side < 6 && n > 0; ++side) {
    n = clip(a, n, side / 2, box[side], side % 2 == 0 ? -1.0 : 1.0, b);
    for (int i = 0; i < 3 * n; ++i) a[i] = b[i];
  }
  return n >= 3;
}

int32_t brute_force(const double* t) {
  int32_t lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    const double mn = std::fmin(t[a], std::fmin(t[3 + a], t[6 + a]));
    const double mx = std::fmax(t[a], std::fmax(t[3 + a], t[6 + a]));
    lo[a] = std::max(0, int(std::floor(mn * kCells)));
    hi[a] = std::min(kCells - 1, int(std::floor(mx * kCells)));
  }
  int32_t found = 0;
  for (int k = lo[2]; k <= hi[2]; ++k)
    for (int j = lo[1]; j <= hi[1]; ++j)
      for (int i = lo[0]; i <= hi[0]; ++i) {
        double box[6];
        base_brick(i, j, k)->get_bounds(box);
        found += piece_in_box(t, box) ? 1 : 0;
      }
  return found;
}

void BM_Scanner(benchmark::State& state) {
  build_mesh();
  const std::vector<double> triangles = random_triangles(double(state.range(0)));
  CTriangleBrickScanner scanner;
  int64_t bricks = 0;
  for (auto _ : state) {
    for (int t = 0; t < kTriangles; ++t) {
      if (!scanner.Start(&triangles[9 * size_t(t)])) continue;
      while (scanner.Next()) ++bricks;
    }
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  state.counters["bricks_per_triangle"] = double(bricks) / double(state.iterations() * kTriangles);
  testsupport::free_box_mesh();
}

void BM_BruteForceClip(benchmark::State& state) {
  build_mesh();
  const std::vector<double> triangles = random_triangles(double(state.range(0)));
  int64_t bricks = 0;
  for (auto _ : state) {
    for (int t = 0; t < kTriangles; ++t) bricks += brute_force(&triangles[9 * size_t(t)]);
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  state.counters["bricks_per_triangle"] = double(bricks) / double(state.iterations() * kTriangles);
  testsupport::free_box_mesh();
}

BENCHMARK(BM_Scanner)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForceClip)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
