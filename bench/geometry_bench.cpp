// Axis rays against a tessellated body and the spatial hash behind them.
// Two bodies of about 100,000 triangles: an icosphere (82k, all directions)
// and a finely split box (99k, axis-aligned). Each body is one geometry
// record of the solver's geometry set, hashed and connected as the loader
// does it on a 20 x 20 x 20 base mesh; its faces are planar, so rays take
// the triangle pass without host calls. Fixed seeds; the checksum is the
// number of crossings of one batch of rays.
//
// When Embree 3 is found at configure time (Debian's libembree-dev), the
// same rays go through the same triangles with Embree as a peer: one
// thread, every hit collected by an intersection filter, coincident hits
// counted once as the intersector does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#if defined(QV_WITH_EMBREE)
#include <embree3/rtcore.h>
#endif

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

// range(1) = 0 drops the hash's walk boxes first: every candidate of a
// column is then read and tested (the walk before the boxes).
void BM_AxisRays(benchmark::State& state) {
  load_geometry(int(state.range(0)));
  CGeometryTriangles& g = GeometrySet.items[0];
  if (state.range(1) == 0)
    for (CRefArrayPair& plane : g.m_TriangleHash.planes) plane.m_boxes.Release();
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
BENCHMARK(BM_AxisRays)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);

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

#if defined(QV_WITH_EMBREE)

// The hits of one ray, gathered by the filter, which rejects each hit so
// that the walk goes on to the next.
struct HitCollector {
  RTCIntersectContext context;  // first: the filter gets this pointer back
  int32_t count = 0;
  float t[512];
};

void collect_hit(const RTCFilterFunctionNArguments* args) {
  auto* collector = reinterpret_cast<HitCollector*>(args->context);
  for (unsigned k = 0; k < args->N; ++k) {
    if (args->valid[k] != -1) continue;
    if (collector->count < 512) collector->t[collector->count++] = RTCRayN_tfar(args->ray, args->N, k);
    args->valid[k] = 0;
  }
}

RTCScene embree_scene(RTCDevice device, const CGeometryTriangles& g) {
  const int32_t n = g.TriangleCount();
  RTCScene scene = rtcNewScene(device);
  RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                               3 * sizeof(float), 3 * size_t(n)));
  auto* indices = static_cast<unsigned*>(
      rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), size_t(n)));
  for (size_t i = 0; i < 9 * size_t(n); ++i) vertices[i] = float(g.m_Triangles.data[i]);
  for (unsigned i = 0; i < 3 * unsigned(n); ++i) indices[i] = i;
  rtcSetGeometryIntersectFilterFunction(geometry, collect_hit);
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(scene, geometry);
  rtcReleaseGeometry(geometry);
  rtcCommitScene(scene);
  return scene;
}

// The distinct crossings of one ray: hits closer than float rounding along
// the ray (a line through a shared edge or vertex) are one.
int32_t distinct_hits(HitCollector& c) {
  std::sort(c.t, c.t + c.count);
  int32_t n = 0;
  for (int32_t i = 0; i < c.count; ++i)
    if (i == 0 || c.t[i] - c.t[i - 1] > 1e-5f * std::max(1.0f, std::fabs(c.t[i]))) ++n;
  return n;
}

void BM_EmbreeAxisRays(benchmark::State& state) {
  load_geometry(int(state.range(0)));
  const CGeometryTriangles& g = GeometrySet.items[0];
  constexpr int kRays = 4096;
  const std::vector<std::array<double, 3>> points = geomtest::bench_ray_points(g.m_TriangleHash, kRays);
  RTCDevice device = rtcNewDevice("threads=1");
  RTCScene scene = embree_scene(device, g);
  HitCollector collector;
  int64_t crossings = 0;
  for (auto _ : state) {
    crossings = 0;
    for (int i = 0; i < kRays; ++i) {
      const int axis = i % 3;
      RTCRayHit rh{};
      float origin[3] = {float(points[i][0]), float(points[i][1]), float(points[i][2])};
      // From outside the hashed box, along the axis.
      origin[axis] = float(g.m_TriangleHash.box[axis][0] - 1.0);
      rh.ray.org_x = origin[0], rh.ray.org_y = origin[1], rh.ray.org_z = origin[2];
      rh.ray.dir_x = axis == 0 ? 1.0f : 0.0f;
      rh.ray.dir_y = axis == 1 ? 1.0f : 0.0f;
      rh.ray.dir_z = axis == 2 ? 1.0f : 0.0f;
      rh.ray.tnear = 0.0f;
      rh.ray.tfar = std::numeric_limits<float>::infinity();
      rh.ray.mask = 0xFFFFFFFFu;
      rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
      rtcInitIntersectContext(&collector.context);
      collector.count = 0;
      rtcIntersect1(scene, &collector.context, &rh);
      crossings += distinct_hits(collector);
    }
    benchmark::DoNotOptimize(crossings);
  }
  state.SetItemsProcessed(state.iterations() * kRays);
  state.counters["triangles"] = double(g.TriangleCount());
  state.counters["checksum"] = double(crossings);
  rtcReleaseScene(scene);
  rtcReleaseDevice(device);
  GeometrySet.Free();
  geom_set_log_sink(nullptr);
}
BENCHMARK(BM_EmbreeAxisRays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Embree's BVH build over the same triangles (scene commit), one thread.
void BM_EmbreeBuild(benchmark::State& state) {
  load_geometry(int(state.range(0)));
  const CGeometryTriangles& g = GeometrySet.items[0];
  RTCDevice device = rtcNewDevice("threads=1");
  for (auto _ : state) {
    RTCScene scene = embree_scene(device, g);
    benchmark::DoNotOptimize(scene);
    rtcReleaseScene(scene);
  }
  state.counters["triangles"] = double(g.TriangleCount());
  rtcReleaseDevice(device);
  GeometrySet.Free();
  geom_set_log_sink(nullptr);
}
BENCHMARK(BM_EmbreeBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#endif  // QV_WITH_EMBREE

}  // namespace

BENCHMARK_MAIN();
