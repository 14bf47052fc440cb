// The radiation ray walk beside a plain cell-to-cell loop, and the
// radiation step of a run, on two plates of N x N cells with symmetry
// sides and M fluid layers between them.
//
// - Walk: rays from the bottom plate's middle face over a fixed fan of
//   directions (walk_ray); the figure is cell steps per second. Beside it a
//   plain loop that steps the same number of cells straight up through the
//   brick side links. Run with and without the fluid volumes.
// - Step: one radiation step (new ray set, refinement levels, filter,
//   radiosity over every stored set) beside the ray set alone; the counter
//   "reread_bytes" is the size of the stored ray-set files the step reads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "platform/win/tempdir.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/rad_plates.h"
#include "solver/core/models/radiation/v_radiation_driver.h"
#include "solver/core/models/radiation/v_radiation_run.h"

namespace {

coretest::SRadPlatesSetup plates_setup(int32_t n, int32_t m) {
  coretest::SRadPlatesSetup s;
  s.n[0] = s.n[1] = n;
  s.n[2] = m + 2;
  s.size[2] = 1.0 / m;
  return s;
}

// A fan of directions into the upper half space.
std::vector<std::array<double, 3>> direction_fan() {
  std::vector<std::array<double, 3>> dirs;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 16; ++j) {
      const double theta = 0.1 + 1.3 * i / 8.0, phi = 6.283185307179586 * j / 16.0;
      dirs.push_back({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
    }
  return dirs;
}

void BM_RayWalk(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const bool volumes = state.range(1) != 0;
  coretest::RadPlates plates(plates_setup(n, n));
  CRadScope& scope = plates.Scoped();
  BuildClusters(RadSolver, scope);
  if (volumes) {
    rad_face_list = RadData.fid_rad;
    RadSolver.volumes.Collect();
  }
  const FACE_W* from = plates.plate_face(n / 2, n / 2, false);
  const std::vector<std::array<double, 3>> dirs = direction_fan();
  int64_t steps = 0, hits = 0;
  for (auto _ : state) {
    for (const auto& d : dirs) {
      const SRayEnd end = walk_ray(RadSolver, scope, from, from->crd, d.data(), rad_ray_step_cap());
      steps += end.steps;
      hits += end.kind == ERayEnd::Hit ? 1 : 0;
    }
  }
  state.counters["cell_steps_per_s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["steps_per_ray"] = static_cast<double>(steps) / (static_cast<double>(state.iterations()) * dirs.size());
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RayWalk)->Args({16, 0})->Args({16, 1})->Args({48, 0})->Args({48, 1})->Unit(benchmark::kMicrosecond);

// The same number of cell steps as the fan takes, straight up through the
// side links from the plate to the top and back to the bottom.
void BM_PlainColumnLoop(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  coretest::RadPlates plates(plates_setup(n, n));
  CRadScope& scope = plates.Scoped();
  BuildClusters(RadSolver, scope);
  const FACE_W* from = plates.plate_face(n / 2, n / 2, false);
  int64_t budget = 0;
  for (const auto& d : direction_fan())
    budget += walk_ray(RadSolver, scope, from, from->crd, d.data(), rad_ray_step_cap()).steps;
  int64_t steps = 0;
  for (auto _ : state) {
    const BRICK* brick = from->r_cv->brick;
    int side = 5;
    for (int64_t k = 0; k < budget; ++k) {
      const BRICK* next = brick->get_neighbour(side);
      if (next == nullptr || next->state == BRICK_SOLID) {
        side ^= 1;
        continue;
      }
      brick = next;
    }
    benchmark::DoNotOptimize(brick);
    steps += budget;
  }
  state.counters["cell_steps_per_s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainColumnLoop)->Arg(16)->Arg(48)->Unit(benchmark::kMicrosecond);

int64_t stored_bytes(const CRadScope& scope) {
  int64_t bytes = 0;
  for (const auto& file : scope.store.files) {
    std::error_code error;
    bytes += static_cast<int64_t>(std::filesystem::file_size(std::filesystem::path(file->path), error));
  }
  return bytes;
}

// One radiation step with the store full (the twenty sets are read and
// solved), and a ray set alone.
void BM_RadiationStep(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const bool setOnly = state.range(1) != 0;
  coretest::RadPlates plates(plates_setup(n, 4));
  CurrentIteration = 0;
  RadiationStartup();
  for (int32_t it = 0; it < kRadStoreLimit; ++it) {
    CurrentIteration = it;
    RadiationStep();
  }
  CRadScope& scope = *RadSolver.scopes[0];
  for (auto _ : state) {
    ++CurrentIteration;
    if (setOnly) {
      scope.ClearRows();
      TraceRays(RadSolver, scope, false);
    } else {
      RadiationStep();
    }
  }
  state.counters["clusters"] = scope.total();
  state.counters["reread_bytes"] = static_cast<double>(stored_bytes(scope));
  CurrentIteration = 0;
}
BENCHMARK(BM_RadiationStep)->Args({8, 0})->Args({8, 1})->Args({16, 0})->Args({16, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
