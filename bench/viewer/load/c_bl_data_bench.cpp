// The results library's wall triangles (".wall_tr") over the stand-in
// host's pipe on a box mesh: computing them (the host's triangles
// collected, then assigned to the cells they cross) side by side with
// loading a stored copy (the host's triangles collected again, the lists
// read). Counters: triangle-brick visits per second (list entries made)
// and, for the load, the same entries per second read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_bl_data.h"
#include "host/addin/qv_project.h"
#include "support/box_mesh.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/c_bl_data.h"

namespace {

void quiet(const char*) {}

// The pipe, meshed in n x n x 3n base bricks around it; the project stays
// bound for the whole run.
qvhost::CQVProject* setup(int32_t n) {
  static qvhost::CQVProject* project = nullptr;
  static int32_t built = 0;
  if (project == nullptr) {
    std::string error;
    project = qvhost::CQVProject::Open(std::string(QV_SOURCE_DIR) + "/examples/pipe", nullptr, &error);
    FieldProject = project;
  }
  if (project != nullptr && built != n) {
    mesh_set_log_sink(quiet);
    const auto& model = project->Model();
    testsupport::SBoxMeshSetup setup;
    const int32_t cells[3] = {n, n, 3 * n};
    for (int a = 0; a < 3; ++a) {
      setup.n[a] = cells[a];
      setup.box[2 * a] = model->Box()[a] - 0.003;
      setup.box[2 * a + 1] = model->Box()[3 + a] + 0.003;
    }
    testsupport::build_box_mesh(setup);
    std::memset(mesh_identity, 0x5A, 16);
    std::memcpy(FieldMeshUuid, mesh_identity, 16);
    built = n;
  }
  return project;
}

int64_t list_entries() {
  int64_t entries = 0;
  for (int32_t b = 0; b < BLData.nBricks; ++b)
    if (const STriangleList* item = BLData.cellTriangles.Find(b))
      for (const int32_t* t = item->list; *t >= 0; ++t) ++entries;
  return entries;
}

void BM_ComputeWallTriangles(benchmark::State& state) {
  if (setup(int32_t(state.range(0))) == nullptr) {
    state.SkipWithError("the pipe project cannot be opened");
    return;
  }
  int64_t visits = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ComputeWallTriangles(nullptr));
    visits += list_entries();
  }
  state.counters["visits_per_s"] = benchmark::Counter(double(visits), benchmark::Counter::kIsRate);
  state.counters["checksum"] = double(visits) / double(state.iterations());
}

void BM_LoadWallTriangles(benchmark::State& state) {
  if (setup(int32_t(state.range(0))) == nullptr || ComputeWallTriangles(nullptr) != 1) {
    state.SkipWithError("the wall triangles cannot be built");
    return;
  }
  FILE* file = std::tmpfile();
  SaveWallTriangles(file);
  int64_t entries = 0;
  for (auto _ : state) {
    std::rewind(file);
    benchmark::DoNotOptimize(LoadWallTriangles(file));
    entries += list_entries();
  }
  std::fclose(file);
  state.counters["entries_per_s"] = benchmark::Counter(double(entries), benchmark::Counter::kIsRate);
  state.counters["checksum"] = double(entries) / double(state.iterations());
}

BENCHMARK(BM_ComputeWallTriangles)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWallTriangles)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
