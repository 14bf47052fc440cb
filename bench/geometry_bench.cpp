// Axis rays against a tessellated body and the spatial hash behind them.
// Two bodies of about 100,000 triangles: an icosphere (82k, all directions)
// and a finely split box (99k, axis-aligned). Each body is one geometry
// record of the solver's geometry set, hashed and connected as the loader
// does it on a 20 x 20 x 20 base mesh; its faces are planar, so rays take
// the triangle pass without host calls. Fixed seeds; the checksum is the
// number of crossings of one batch of rays.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/geometry/geom_bench_bodies.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/c_ray_intersector.h"
#include "common/geometry/geom_log.h"
#include "common/geometry/geom_mesh_link.h"
#include "common/mesh/3d_mesh.h"
#include "common/geometry/v_triang_func.h"

namespace {

void quiet(const char*) {}

// Geometry 0 of the set: the body's triangles on one planar face, hashed
// and connected.
void load_geometry(int which) {
  geom_set_log_sink(quiet);
  geomtest::load_bench_body(which);
}

void BM_AxisRays(benchmark::State& state) {
  load_geometry(int(state.range(0)));
  const CGeometryTriangles& g = GeometrySet.items[0];
  constexpr int kRays = 4096;
  const std::vector<std::array<double, 3>> points = geomtest::bench_ray_points(g.m_TriangleHash, kRays);
  CRayIntersector ray;
  int64_t crossings = 0;
  for (auto _ : state) {
    crossings = 0;
    for (int i = 0; i < kRays; ++i) {
      int32_t count = 0;
      ray.Intersect(points[i].data(), i % 3, &count);
      crossings += count;
    }
    benchmark::DoNotOptimize(crossings);
  }
  state.SetItemsProcessed(state.iterations() * kRays);
  state.counters["triangles"] = double(g.TriangleCount());
  state.counters["hash"] = double(g.m_TriangleHash.cellCount[0]);
  state.counters["checksum"] = double(crossings);
  GeometrySet.Free();
  geom_set_log_sink(nullptr);
}
BENCHMARK(BM_AxisRays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The hash alone, with the record's own sizing and barycentric rows.
void BM_HashBuild(benchmark::State& state) {
  load_geometry(int(state.range(0)));
  CGeometryTriangles& g = GeometrySet.items[0];
  const int32_t n = g.TriangleCount();
  std::vector<double> matrices(size_t(9) * n);
  std::vector<int8_t> axes(n);
  for (int32_t i = 0; i < n; ++i) {
    double normal[3] = {0, 0, 0};
    calc_triangle_normal(g.m_Triangles.data + 9 * size_t(i), normal);
    int axis = 0;
    for (int k = 1; k < 3; ++k)
      if (std::fabs(normal[k]) > std::fabs(normal[axis])) axis = k;
    axes[i] = int8_t(axis);
    calc_triangle_bary_coefs(g.m_Triangles.data + 9 * size_t(i), axis, matrices.data() + 9 * size_t(i));
  }
  int32_t sizes[3] = {g.m_TriangleHash.cellCount[0], g.m_TriangleHash.cellCount[1], g.m_TriangleHash.cellCount[2]};
  int64_t listed = 0;
  for (auto _ : state) {
    CHashTable hash;
    for (int k = 0; k < 3; ++k) hash.cellCount[k] = sizes[k];
    hash.Build(g.m_Triangles, matrices.data(), axes.data());
    listed = hash.planes[0].m_lists.count + hash.planes[1].m_lists.count + hash.planes[2].m_lists.count;
    benchmark::DoNotOptimize(listed);
  }
  state.counters["triangles"] = double(n);
  state.counters["hash"] = double(sizes[0]);
  state.counters["checksum"] = double(listed);
  GeometrySet.Free();
  geom_set_log_sink(nullptr);
}
BENCHMARK(BM_HashBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Hash sizing, hash and connectivity together, as a geometry is loaded.
void BM_PrepareTriangles(benchmark::State& state) {
  load_geometry(int(state.range(0)));
  CGeometryTriangles& g = GeometrySet.items[0];
  for (auto _ : state) {
    CHashTable hash;
    CSwapTriangles adjacency;
    benchmark::DoNotOptimize(g.PrepareTriangles(g.m_Triangles, hash, adjacency, 0));
  }
  state.counters["triangles"] = double(g.TriangleCount());
  GeometrySet.Free();
  geom_set_log_sink(nullptr);
}
BENCHMARK(BM_PrepareTriangles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
