// The anatomizer over a whole mesh, side by side with casting that mesh's
// rays. The bodies of the axis-ray benchmark (an icosphere of 81,920 and a
// split box of 99,372 triangles, tests/geometry/geom_bench_bodies.h) are
// geometry 0 on a 40 x 40 x 40 base mesh over [-2, 2]^3 (planes shifted by
// 1e-4 so that no line runs exactly along a box face). BM_CastMeshRays casts
// every grid line of the mesh through the body with the ray intersector;
// BM_AnatomizeCutBricks anatomizes every cut brick of the mesh with the rays
// in the coordinate stack. Counters: cut bricks, the share that the first
// attempt splits, and the stored bytes of a cut brick with two cvs (its
// slot memory). The checksum is the number of cvs of all cut bricks.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/geometry/geom_bench_bodies.h"
#include "common/anatomizer/ca_brickstruct.h"
#include "common/anatomizer/ca_main.h"
#include "common/geometry/c_ray_intersector.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/sparse_x_stack.h"

namespace {

void quiet(const char*) {}

constexpr int kCells = 40;

// The body as geometry 0 (hashed on its own 20^3 grid, as the loader does),
// then the 40^3 mesh of the benchmark with an empty coordinate stack.
void load(int which) {
  geom_set_log_sink(quiet);
  mesh_set_log_sink(quiet);
  geomtest::load_bench_body(which);
  for (int k = 0; k < 3; ++k) BasePlanes[k] = nullptr;  // the loader's planes are static
  mesh_reset();
  for (int k = 0; k < 3; ++k) nBase[k] = kCells;
  alloc_base_mesh();
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i <= kCells; ++i) BasePlanes[k][i] = -2.0 + 4.0 * i / kCells + 1e-4;
  alloc_geometries(1, mem__sparse_x_stack__Geometries_pGeom);
  xsl.level = 0;
  xsl.BuildLines();
  xs_format = 2;
  calc_brick_positions();
  xsl_activate_geometry(0);
}

// Casts every grid line; with `store` the crossing lines go into the stack.
int64_t cast_all(bool store) {
  CRayIntersector ray;
  int64_t crossings = 0;
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    for (int32_t j = 0; j < xsl.n[b]; ++j) {
      for (int32_t k = 0; k < xsl.n[c]; ++k) {
        double p[3];
        p[a] = xsl.H[a][0] - 1;
        p[b] = xsl.H[b][j];
        p[c] = xsl.H[c][k];
        int32_t count = 0;
        ray.Intersect(p, a, &count);
        crossings += count;
        xs* line = nullptr;
        if (!store || count == 0 || !ray.MakeCrossingList(&line)) continue;
        int32_t at[3];
        at[a] = 0;
        at[b] = j;
        at[c] = k;
        xsl_add_line(at, a, line);
      }
    }
  }
  return crossings;
}

void unload() {
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) brickstruct_release_slot(&b->mb, -2);
  GeometrySet.Free();
  mesh_reset();
  geom_set_log_sink(nullptr);
  mesh_set_log_sink(nullptr);
}

void BM_CastMeshRays(benchmark::State& state) {
  load(int(state.range(0)));
  int64_t crossings = 0;
  for (auto _ : state) {
    crossings = cast_all(false);
    benchmark::DoNotOptimize(crossings);
  }
  state.counters["rays"] = 3.0 * (kCells + 1) * (kCells + 1);
  state.counters["checksum"] = double(crossings);
  unload();
}
BENCHMARK(BM_CastMeshRays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The cut bricks: those that a first run leaves with a structure (the mesh
// core marks them before the topology build).
std::vector<BRICK*> cut_bricks() {
  std::vector<BRICK*> out;
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    SAnatomStat stat{};
    anatomizer_run_on_brick(b, nullptr, &stat);
    if (b->mb.structure() != nullptr) out.push_back(b);
  }
  return out;
}

void BM_AnatomizeCutBricks(benchmark::State& state) {
  load(int(state.range(0)));
  cast_all(true);
  anatomizer_create_instance();
  const std::vector<BRICK*> bricks = cut_bricks();
  int64_t first_attempt = 0, cvs = 0, two_cv = 0, two_cv_bytes = 0;
  for (auto _ : state) {
    first_attempt = cvs = two_cv = two_cv_bytes = 0;
    for (BRICK* b : bricks) {
      SAnatomStat stat{};
      anatomizer_run_on_brick(b, nullptr, &stat);
      const CBrickStruct* s = b->mb.structure();
      first_attempt += stat.attempt == 0;
      if (s == nullptr) continue;
      cvs += s->n_cv;
      if (s->n_cv == 2) {
        ++two_cv;
        two_cv_bytes += slot_memory(b);
      }
    }
  }
  const double cut = double(bricks.size());
  state.counters["cut"] = cut;
  state.counters["attempt0_pct"] = cut > 0 ? 100.0 * double(first_attempt) / cut : 0;
  state.counters["bytes_2cv"] = two_cv > 0 ? double(two_cv_bytes) / double(two_cv) : 0;
  state.counters["checksum"] = double(cvs);
  anatomizer_free_instance();
  unload();
}
BENCHMARK(BM_AnatomizeCutBricks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
