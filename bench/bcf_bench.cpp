// The conversion of a cut mesh into the boundary-cell-face structure, the
// memory it holds, and one pass of the geometry conservation against a
// plain scan of the same mesh. The mesh is the sphere fixture of the mesh
// tests: a box of n^3 base bricks around a solid sphere of radius 0.31 off
// the grid's symmetry, cut from its rays; geometry 0 is the fluid. The
// checksum is the fluid/solid face area.
#include <benchmark/benchmark.h>

#include "common/mesh/3c_consv.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_multi_cv.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/runtime/m_alloc.h"
#include "support/box_mesh.h"

namespace {

void quiet(const char*) {}

int cut_leaf(BRICK* b, void*) {
  int32_t key[24];
  testsupport::brick_key(b, key);
  update_brick_cut(b, key, b->level, 0);
  return 1;
}

// The sphere mesh, cut, conserved and merged, ready for the conversion.
void build_sphere(int n) {
  MemTrackingSwitch = 1;  // the tracked bytes are counted only while tracking is on
  mesh_set_log_sink(quiet);
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = setup.n[1] = setup.n[2] = n;
  testsupport::build_box_mesh(setup);
  const double centre[3] = {0.503, 0.497, 0.501};
  testsupport::add_solid_sphere(0, centre, 0.31);
  Geometries.pGeom[0].type = 0;
  Geometries.default_type = 1;
  scan_mesh(cut_leaf, nullptr, SCAN_LEAVES);
  conserve_geometry();
  multi_cv_constructor();
}

void release() {
  free_bcf();
  testsupport::free_box_mesh();
  mesh_set_log_sink(nullptr);
}

double wetted_area() {
  double sum = 0.0;
  for (int32_t f = 0; f < fw_kind_count(FW_KIND_FS); ++f) sum += Fw_total[fw_kind_start(FW_KIND_FS) + f].area;
  return sum;
}

int count_lists(BRICK* b, void* arg) {
  auto* entries = static_cast<double*>(arg);
  for (int c = 0; c < b->n_cv; ++c) *entries += b->cv[c].n_fa() + b->cv[c].n_fw;
  return 1;
}

// The bytes the structure needs by the sizes of its records.
double sizeof_tally() {
  double list_entries = 0.0;
  scan_mesh(count_lists, &list_entries, SCAN_LEAVES);
  double nb = 0.0;
  for (int32_t f = 0; f < nFw_total; ++f) nb += Fw_total[f].n_nb;
  const double n_cut = fw_kind_count(FW_KIND_FS) + fw_kind_count(FW_KIND_FF) + fw_kind_count(FW_KIND_SS);
  double ref = 0.0;
  for (int32_t i = 0; i < RefFacesData.count; ++i) ref += 12.0 * RefFacesData.items[i].n;
  const double cvs = static_cast<double>(nCV_fluid) + nCV_solid;
  return cvs * (sizeof(CV) + sizeof(CV*) + sizeof(int32_t)) + list_entries * sizeof(void*) +
         (Fa_fluid.count + Fa_solid.count) * sizeof(FACE_A) + nFw_total * (sizeof(FACE_W) + sizeof(double)) +
         nb * sizeof(FACE_W*) + n_cut * (12 * 9 + sizeof(RefFaceData)) + ref;
}

void BM_MeshToBcf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  build_sphere(n);
  const uint32_t before = Count_mem;
  double area = 0.0;
  for (auto _ : state) {
    mesh_to_bcf();
    area = wetted_area();
  }
  const double cells = renumber_bricks();
  refresh_mesh_statistics();
  state.counters["cells"] = cells;
  state.counters["tracked_B_per_cell"] = (static_cast<double>(Count_mem) - before) / cells;
  state.counters["sizeof_B_per_cell"] = sizeof_tally() / cells;
  state.counters["estimate32_B_per_cell"] = MeshStats.memory_bytes / cells;
  state.counters["checksum_area"] = area;
  release();
}
BENCHMARK(BM_MeshToBcf)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

int conserve_leaf(BRICK* b, void* arg) {
  *static_cast<int*>(arg) += match_neighbour_sides(b) + match_refined_neighbours(b);
  return 1;
}

int plain_leaf(BRICK* b, void* arg) {
  *static_cast<int*>(arg) += b->state;
  return 1;
}

// One conservation pass as conserve_geometry runs it: the leaves'
// neighbours kept, the leaves that cannot change skipped.
void BM_ConservationPass(benchmark::State& state) {
  build_sphere(static_cast<int>(state.range(0)));
  keep_leaf_neighbours(true);
  int warnings = 0;
  for (auto _ : state) warnings = conservation_pass();
  keep_leaf_neighbours(false);
  state.counters["checksum_warnings"] = warnings;
  release();
}
BENCHMARK(BM_ConservationPass)->Arg(40)->Unit(benchmark::kMillisecond);

// The first pass of a geometry, which refreshes the plane of every cut
// brick once (the table is rebuilt untimed before each).
void BM_ConservationFirstPass(benchmark::State& state) {
  build_sphere(static_cast<int>(state.range(0)));
  int warnings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    keep_leaf_neighbours(true);
    state.ResumeTiming();
    warnings = conservation_pass();
  }
  keep_leaf_neighbours(false);
  state.counters["checksum_warnings"] = warnings;
  release();
}
BENCHMARK(BM_ConservationFirstPass)->Arg(40)->Unit(benchmark::kMillisecond);

int count_marked(BRICK* b, void* arg) {
  auto* counts = static_cast<double*>(arg);
  if (b->state != BRICK_PARTIAL && b->state != BRICK_IRREGULAR) return 1;
  counts[0] += 1.0;
  const MFW* m = b->md != nullptr && b->md->mr != nullptr && b->md->mr->count > 0 ? mr_get_active(b->md->mr) : nullptr;
  if (m != nullptr && m->refresh == MFW_REFRESH_KEEPS) counts[1] += 1.0;
  return 1;
}

// The first pass straight after the brick cut, as the conservation of a
// captured mesh runs it: every leaf is cut again and the table rebuilt
// (untimed) before each. The counters give the cut bricks and the share of
// them whose item the cut marked as what a plane refresh gives.
void BM_ConservationFirstPassAfterCut(benchmark::State& state) {
  build_sphere(static_cast<int>(state.range(0)));
  int warnings = 0;
  double counts[2] = {0.0, 0.0};
  for (auto _ : state) {
    state.PauseTiming();
    scan_mesh(cut_leaf, nullptr, SCAN_LEAVES);
    counts[0] = counts[1] = 0.0;
    scan_mesh(count_marked, counts, SCAN_LEAVES);
    keep_leaf_neighbours(true);
    state.ResumeTiming();
    warnings = conservation_pass();
  }
  keep_leaf_neighbours(false);
  state.counters["checksum_warnings"] = warnings;
  state.counters["cut_bricks"] = counts[0];
  state.counters["marked_share"] = counts[0] > 0.0 ? counts[1] / counts[0] : 0.0;
  release();
}
BENCHMARK(BM_ConservationFirstPassAfterCut)->Arg(40)->Iterations(40)->Unit(benchmark::kMillisecond);

// The same steps brick by brick over the whole mesh, as the pass ran them
// before its leaf table; the second argument 1 keeps the leaves'
// neighbours, 0 searches them.
void BM_ConservationPassEveryLeaf(benchmark::State& state) {
  build_sphere(static_cast<int>(state.range(0)));
  keep_leaf_neighbours(state.range(1) != 0);
  int warnings = 0;
  for (auto _ : state) {
    warnings = 0;
    scan_mesh(conserve_leaf, &warnings, SCAN_LEAVES);
  }
  keep_leaf_neighbours(false);
  state.counters["checksum_warnings"] = warnings;
  release();
}
BENCHMARK(BM_ConservationPassEveryLeaf)->Args({40, 0})->Args({40, 1})->Unit(benchmark::kMillisecond);

// Building the neighbour table once, which the passes of a conservation share.
void BM_KeepLeafNeighbours(benchmark::State& state) {
  build_sphere(static_cast<int>(state.range(0)));
  for (auto _ : state) keep_leaf_neighbours(true);
  keep_leaf_neighbours(false);
  release();
}
BENCHMARK(BM_KeepLeafNeighbours)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_PlainScan(benchmark::State& state) {
  build_sphere(static_cast<int>(state.range(0)));
  int sum = 0;
  for (auto _ : state) {
    sum = 0;
    scan_mesh(plain_leaf, &sum, SCAN_LEAVES);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["checksum_states"] = sum;
  release();
}
BENCHMARK(BM_PlainScan)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
