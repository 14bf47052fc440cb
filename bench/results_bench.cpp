// The interpolator's stencil cache and the stored brick neighbourhood
// lists, each against what it saves: a cached interpolation against a
// rebuild of the stencil, and reading the lists back against building them.
// Mesh: an all-fluid base grid of 24^3 whole-brick cvs with a-faces, the
// stack at level 1. Each benchmark prints a checksum of its results.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/interpolator2.h"
#include "common/runtime/mem_owners.h"
#include "common/services/slv_run_state.h"

namespace {

constexpr int kBase = 24;
constexpr int kValues = 5;

// The mesh of the benchmarks, built once.
struct SBenchMesh {
  std::vector<CV> cvs;
  std::vector<double> values;
  std::vector<CV*> fluid;
  std::vector<FACE_A> faces;
  std::vector<std::vector<FACE_A*>> lists;

  SBenchMesh() {
    nBase[0] = nBase[1] = nBase[2] = kBase;
    MaxLevel = 1;
    alloc_base_mesh();
    for (int a = 0; a < 3; ++a)
      for (int i = 0; i <= kBase; ++i) BasePlanes[a][i] = i * 0.01;
    alloc_geometries(1, mem__3d_sw_mgeo__Geometries_pGeom);
    xsl.level = MaxLevel;
    xsl.BuildLines();
    xsl_activate_geometry(0);
    calc_brick_positions();
    nCells = renumber_bricks();
    make_cell_array();
    for (int a = 0; a < 3; ++a) domain_box[2 * a + 1] = kBase * 0.01;
    cvs.resize(size_t(nCells));
    values.resize(size_t(nCells) * kValues);
    for (int32_t c = 0; c < nCells; ++c) {
      CV& cv = cvs[size_t(c)];
      cv.number = cv.id = c;
      cv.partial = -1;
      cv.brick = Cells[c];
      cv.U = &values[size_t(c) * kValues];
      double centre[3];
      Cells[c]->get_center(centre);
      const double v = 3 + 2 * centre[0] - centre[1] + 0.5 * centre[2];
      const double state[kValues] = {v, v, v, v, 1.0};
      std::copy(state, state + kValues, cv.U);
      Cells[c]->cv = &cv;
      Cells[c]->n_cv = Cells[c]->n_fluid = 1;
      fluid.push_back(&cv);
    }
    MakeFaces();
    SolverCells.fluid = fluid.data();
    SolverCells.fluidCount = nCells;
    SolverCells.valueCount = kValues;
  }

  // One a-face across each high side with a neighbour.
  void MakeFaces() {
    faces.reserve(size_t(nCells) * 3);
    std::vector<std::vector<FACE_A*>> bySide(size_t(nCells) * 6);
    for (CV& cv : cvs)
      for (int a = 0; a < 3; ++a) {
        BRICK* n = cv.brick->get_neighbour(2 * a + 1);
        if (n == nullptr) continue;
        faces.push_back(FACE_A{&cv, n->cv});
        bySide[size_t(cv.number) * 6 + 2 * a + 1].push_back(&faces.back());
        bySide[size_t(n->cv->number) * 6 + 2 * a].push_back(&faces.back());
      }
    lists.resize(cvs.size());
    for (CV& cv : cvs) {
      auto& list = lists[size_t(cv.number)];
      for (int s = 0; s < 6; ++s) {
        cv.side_start[s] = static_cast<uint8_t>(list.size());
        for (FACE_A* f : bySide[size_t(cv.number) * 6 + s]) list.push_back(f);
      }
      cv.side_start[6] = static_cast<uint8_t>(list.size());
      cv.fa = list.data();
    }
  }
};

SBenchMesh& Mesh() {
  static SBenchMesh mesh;
  return mesh;
}

// Points in the inner cells, two per cell, cell after cell.
std::vector<std::array<double, 3>> Points() {
  std::vector<std::array<double, 3>> points;
  for (int k = 1; k < kBase - 1; ++k)
    for (int j = 1; j < kBase - 1; ++j)
      for (int i = 1; i < kBase - 1; ++i)
        for (double shift : {0.2, 0.7}) points.push_back({(i + shift) * 0.01, (j + 0.4) * 0.01, (k + 0.6) * 0.01});
  return points;
}

void Interpolate(benchmark::State& state, int32_t slots) {
  Mesh();
  const auto points = Points();
  double checksum = 0.0, values[kValues];
  for (auto _ : state) {
    ResetInterpolatorCache(slots);
    checksum = 0.0;
    for (const auto& p : points) {
      InterpolateAtPoint(p.data(), values, 0, 0);
      checksum += values[0];
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
  state.counters["checksum"] = checksum;
}

// Half the calls reuse the stencil of the call before (the second point of
// each cell) with the cache on; with one slot every call builds.
void BM_InterpolateCached(benchmark::State& state) { Interpolate(state, 10); }
void BM_InterpolateRebuild(benchmark::State& state) { Interpolate(state, 1); }

// Every call after the first of a cell is a hit: the same points as above,
// each asked ten times in a row.
void BM_InterpolateHit(benchmark::State& state) {
  Mesh();
  const auto points = Points();
  double checksum = 0.0, values[kValues];
  ResetInterpolatorCache(10);
  for (auto _ : state) {
    checksum = 0.0;
    for (const auto& p : points)
      for (int repeat = 0; repeat < 10; ++repeat) {
        InterpolateAtPoint(p.data(), values, 0, 0);
        checksum += values[0];
      }
    benchmark::DoNotOptimize(checksum);
  }
  int32_t total = 0, optimised = 0;
  InterpolatorCacheStats(&total, &optimised, nullptr);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()) * 10);
  state.counters["checksum"] = checksum;
  state.counters["hit_share"] = total > 0 ? double(optimised) / total : 0.0;
}

void BM_NeighboursBuild(benchmark::State& state) {
  Mesh();
  for (auto _ : state) benchmark::DoNotOptimize(CBrickNeighbours::Build());
  BRICK** list = nullptr;
  int32_t count = 0;
  CBrickNeighbours::Get(nCells / 2, &list, &count);
  state.counters["checksum"] = count;
}

void BM_NeighboursRead(benchmark::State& state) {
  Mesh();
  CBrickNeighbours::Build();
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/nb_bench.bin";
  CFldFile out;
  out.Open(path.c_str(), "wb");
  CBrickNeighbours::Write(&out);
  out.Close();
  for (auto _ : state) {
    CFldFile in;
    in.Open(path.c_str(), "rb");
    benchmark::DoNotOptimize(CBrickNeighbours::Read(&in));
    in.Close();
  }
  std::remove(path.c_str());
  BRICK** list = nullptr;
  int32_t count = 0;
  CBrickNeighbours::Get(nCells / 2, &list, &count);
  state.counters["checksum"] = count;
}

BENCHMARK(BM_InterpolateCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpolateRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpolateHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NeighboursBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NeighboursRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
