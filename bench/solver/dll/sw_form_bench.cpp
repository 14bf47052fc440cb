// The cost of the run's pause-and-stop poll when nothing is requested,
// beside an empty call that the compiler cannot inline; and the leaf
// iterator over the tree and over the cell table, beside a plain loop over
// the cell table. The poll is bound to the mesh core's hook, as during a run.
#include <benchmark/benchmark.h>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "solver/dll/sw_form.h"
#include "support/box_mesh.h"

namespace {

__attribute__((noinline)) int empty_call() {
  benchmark::ClobberMemory();
  return 0;
}

void BM_EmptyCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(empty_call());
}
BENCHMARK(BM_EmptyCall);

void BM_IdlePoll(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(slv_check_pause_stop());
}
BENCHMARK(BM_IdlePoll);

// A 32 x 32 x 32 base grid with every eighth base brick split once.
void build_mesh(bool withCells) {
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = setup.n[1] = setup.n[2] = 32;
  setup.level = 2;
  testsupport::build_box_mesh(setup);
  for (int32_t k = 0; k < 32; k += 2)
    for (int32_t j = 0; j < 32; j += 2)
      for (int32_t i = 0; i < 32; i += 2) testsupport::refine(testsupport::box_brick(i, j, k));
  if (withCells) make_cell_array();
  mesh_set_pause_poll(slv_check_pause_stop);
}

void BM_PlainLoopOverCells(benchmark::State& state) {
  build_mesh(true);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t c = 0; c < nCells; ++c) sum += Cells[c]->level;
    benchmark::DoNotOptimize(sum);
  }
  testsupport::free_box_mesh();
}
BENCHMARK(BM_PlainLoopOverCells);

void walk(benchmark::State& state, bool withCells) {
  build_mesh(withCells);
  for (auto _ : state) {
    int64_t sum = 0;
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) sum += b->level;
    benchmark::DoNotOptimize(sum);
  }
  mesh_set_pause_poll(nullptr);
  testsupport::free_box_mesh();
}

void BM_IteratorListMode(benchmark::State& state) { walk(state, true); }
void BM_IteratorTreeMode(benchmark::State& state) { walk(state, false); }
BENCHMARK(BM_IteratorListMode);
BENCHMARK(BM_IteratorTreeMode);

}  // namespace

BENCHMARK_MAIN();
