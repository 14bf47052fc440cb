// The lookup of a face's first condition by face id (find_face_bc_entry)
// over 100000 faces, with the project holding 1 or 50 boundary conditions,
// beside a plain loop over a per-face array of the same condition records.
// The goal: the lookup with 50 conditions at most 2 times the lookup with
// 1, since the map is flat by face id. Each run reports a checksum so that
// both sides are seen to find the same conditions.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/dll/c_ProjectStructFunc.h"

namespace {

constexpr int32_t kFaces = 100000;

// A project of `conditions` boundary conditions, face f carrying condition
// f % conditions (an outflow of kind 100 + c % 4) with four doubles.
struct Project {
  std::vector<FACE_W> faces;
  std::vector<const CBoundaryCondition*> plain;
  explicit Project(int32_t conditions) : faces(kFaces), plain(kFaces) {
    g_pProjectData = new ProjectData();
    g_pProjectData->boundaryConditions.Create(conditions);
    for (int32_t c = 0; c < conditions; ++c) g_pProjectData->boundaryConditions[c].bcKind = 100 + c % 4;
    for (int32_t f = 0; f < kFaces; ++f) {
      faces[f].fid = f;
      CBoundaryCondition* bc = &g_pProjectData->boundaryConditions[f % conditions];
      g_pProjectData->faceConditions.Append(f, bc, 0, 4);
      plain[f] = bc;
    }
  }
  ~Project() {
    delete g_pProjectData;
    g_pProjectData = nullptr;
  }
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;
};

void BM_FindFaceBcEntry(benchmark::State& state) {
  const Project project(static_cast<int32_t>(state.range(0)));
  int64_t checksum = 0;
  for (auto _ : state) {
    checksum = 0;
    for (const FACE_W& face : project.faces) {
      int32_t subtype = 0;
      CFeatureParams* object = nullptr;
      double* values = nullptr;
      if (find_face_bc_entry(&face, &subtype, &object, &values)) checksum += subtype;
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.counters["checksum"] = static_cast<double>(checksum);
}
BENCHMARK(BM_FindFaceBcEntry)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_PlainPerFaceArray(benchmark::State& state) {
  const Project project(static_cast<int32_t>(state.range(0)));
  int64_t checksum = 0;
  for (auto _ : state) {
    checksum = 0;
    for (const CBoundaryCondition* bc : project.plain) checksum += bc->bcKind;
    benchmark::DoNotOptimize(checksum);
  }
  state.counters["checksum"] = static_cast<double>(checksum);
}
BENCHMARK(BM_PlainPerFaceArray)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
