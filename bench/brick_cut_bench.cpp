// Brick cuts of a tessellated sphere beside the axis rays they come from,
// and a geometry switch beside a plain scan of the mesh.
//
// The icosphere of tests/geometry/geom_bench_bodies.h (81,920 triangles,
// radius 1) in a 40^3 base mesh of the box [c - 1.07, c + 1.03]^3 around
// its centre c. The rays of every grid line are cast once with the system's
// ray tools into the coordinate stack; the cut benchmark then cuts every
// brick that the surface crosses, packed record included. The checksums are the crossings
// of all rays, the number of cut bricks, and the leaves of one scan.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/geometry/geom_bench_bodies.h"
#include "common/geometry/c_ray_intersector.h"
#include "common/geometry/geom_log.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/m_alloc.h"
#include "support/box_mesh.h"

namespace {

void quiet(const char*) {}

constexpr int kCells = 40;

// One grid line of the coordinate stack.
struct SLine {
  int axis;
  int32_t idx[3];
  double point[3];
};

std::vector<SLine> grid_lines() {
  std::vector<SLine> lines;
  for (int a = 0; a < 3; ++a) {
    const int j = (a + 1) % 3, l = (a + 2) % 3;
    for (int32_t u = 0; u < xsl.n[j]; ++u)
      for (int32_t v = 0; v < xsl.n[l]; ++v) {
        SLine line{a, {0, 0, 0}, {xsl.H[a][0], 0, 0}};
        line.idx[j] = u;
        line.idx[l] = v;
        line.point[a] = xsl.H[a][0];
        line.point[j] = xsl.H[j][u];
        line.point[l] = xsl.H[l][v];
        lines.push_back(line);
      }
  }
  return lines;
}

// The mesh with the sphere's rays in `geometries` geometry slots.
int64_t build_sphere_mesh(int32_t geometries) {
  geom_set_log_sink(quiet);
  mesh_set_log_sink(quiet);
  testsupport::SBoxMeshSetup setup;
  const double centre[3] = {0.1, -0.2, 0.3};
  for (int a = 0; a < 3; ++a) {
    setup.n[a] = kCells;
    setup.box[2 * a] = centre[a] - 1.07;
    setup.box[2 * a + 1] = centre[a] + 1.03;
  }
  setup.geometries = geometries;
  testsupport::build_box_mesh(setup);
  geomtest::load_bench_triangles(geomtest::bench_body(0));
  int64_t crossings = 0;
  for (const SLine& line : grid_lines()) {
    xs* ray = nullptr;
    RayAtPoint(line.point, line.axis, &ray);
    if (ray == nullptr) continue;
    crossings += ray->n;
    for (int32_t g = 0; g < geometries; ++g) {
      xs* copy = static_cast<xs*>(m_calloc(1, sizeof(xs), mem__3d_ray__xs));
      xs_copy(copy, ray);
      xsl_activate_geometry(g);
      xsl_add_line(line.idx, line.axis, copy);
    }
    xsl_activate_geometry(0);  // the rays are cast through geometry 0's record
    xs_destroy(ray);
  }
  xsl_activate_geometry(0);
  return crossings;
}

void release_sphere_mesh() {
  GeometrySet.Free();
  testsupport::free_box_mesh();
  geom_set_log_sink(nullptr);
  mesh_set_log_sink(nullptr);
}

void key_of(const BRICK* b, int32_t key[24]) { testsupport::brick_key(b, key); }

// The bricks that the surface crosses.
std::vector<BRICK*> cut_bricks() {
  std::vector<BRICK*> out;
  for (int32_t k = 0; k < kCells; ++k)
    for (int32_t j = 0; j < kCells; ++j)
      for (int32_t i = 0; i < kCells; ++i) {
        BRICK* b = base_brick(i, j, k);
        int32_t key[24], kind = 0, states[12];
        double sides[6], plane[4], fractions[12];
        key_of(b, key);
        calc_brick_cut(b, 0, key, &kind, sides, plane, fractions, states, nullptr);
        if (kind != BRICK_FLUID && kind != BRICK_SOLID) out.push_back(b);
      }
  return out;
}

// Casting every axis ray of the mesh through the sphere.
void BM_CastAxisRays(benchmark::State& state) {
  build_sphere_mesh(1);
  const std::vector<SLine> lines = grid_lines();
  int64_t crossings = 0;
  for (auto _ : state) {
    crossings = 0;
    for (const SLine& line : lines) {
      xs* ray = nullptr;
      RayAtPoint(line.point, line.axis, &ray);
      if (ray != nullptr) crossings += ray->n;
      xs_destroy(ray);
    }
    benchmark::DoNotOptimize(crossings);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(lines.size()));
  state.counters["rays"] = double(lines.size());
  state.counters["checksum"] = double(crossings);
  release_sphere_mesh();
}
BENCHMARK(BM_CastAxisRays)->Unit(benchmark::kMillisecond);

// Cutting every brick the sphere crosses, with its packed record; the
// tracked blocks that stay per cut brick are counted over one pass.
void BM_CutBricks(benchmark::State& state) {
  build_sphere_mesh(1);
  const std::vector<BRICK*> bricks = cut_bricks();
  std::vector<CTD*> records(bricks.size(), nullptr);
  for (auto _ : state) {
    for (size_t i = 0; i < bricks.size(); ++i) {
      int32_t key[24], kind = 0, states[12];
      double sides[6], plane[4], fractions[12];
      key_of(bricks[i], key);
      calc_brick_cut(bricks[i], 0, key, &kind, sides, plane, fractions, states, &records[i]);
      free_ctd(records[i]);
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(bricks.size()));
  // Allocations per cut brick: tracked blocks held after one pass that keeps them.
  MemTrackingSwitch = 1;
  m_alloc_create_watcher();
  auto blocks = [] {
    size_t n = 0;
    for (int32_t t = 0; t < MEM_OWNER_COUNT; ++t) n += MemWatcher->Stat(t).blocks.size();
    return n;
  };
  const size_t before = blocks();
  for (size_t i = 0; i < bricks.size(); ++i) {
    int32_t key[24], kind = 0, states[12];
    double sides[6], plane[4], fractions[12];
    key_of(bricks[i], key);
    calc_brick_cut(bricks[i], 0, key, &kind, sides, plane, fractions, states, &records[i]);
  }
  const size_t after = blocks();
  for (CTD* r : records) free_ctd(r);
  m_alloc_destroy_watcher();
  MemTrackingSwitch = 0;
  state.counters["cut_bricks"] = double(bricks.size());
  state.counters["allocs_per_brick"] = double(after - before) / double(bricks.size());
  release_sphere_mesh();
}
BENCHMARK(BM_CutBricks)->Unit(benchmark::kMillisecond);

int touch_leaf(BRICK* brick, void* arg) {
  *static_cast<int64_t*>(arg) += brick->state;
  return 1;
}

// A plain scan of every leaf.
void BM_PlainScan(benchmark::State& state) {
  build_sphere_mesh(1);
  int64_t sum = 0;
  for (auto _ : state) {
    sum = 0;
    scan_mesh(touch_leaf, &sum, SCAN_LEAVES);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kCells) * kCells * kCells);
  release_sphere_mesh();
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

int cut_leaf(BRICK* brick, void*) {
  int32_t key[24];
  key_of(brick, key);
  update_brick_cut(brick, key, brick->level, 0);
  return 1;
}

// Switching every leaf between two geometries that both hold the sphere.
void BM_SwitchGeometry(benchmark::State& state) {
  build_sphere_mesh(2);
  for (int32_t g = 0; g < 2; ++g) {
    ensure_mesh_geometry(g);
    scan_mesh(cut_leaf, nullptr, SCAN_LEAVES);
  }
  int32_t g = 0;
  for (auto _ : state) {
    g = 1 - g;
    switch_mesh_bricks(g);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kCells) * kCells * kCells);
  release_sphere_mesh();
}
BENCHMARK(BM_SwitchGeometry)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
