// The field across an adaptation that changes nothing (snapshot of the old
// mesh, relation of every new cell to its old cell, transfer of the values)
// beside a plain loop that only hands every cell's values over to a new
// array; and one split pass with level balance beside the mesh core's plain
// split of the same leaves. Box mesh of 24 x 24 x 24 unit bricks, one fluid
// cell per leaf with 8 values. Prints a checksum of the transferred field.
// Also the refinement indicator pass beside a plain loop over the faces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/3d_ref_unref_slv.h"
#include "solver/core/3d_trans_par.h"
#include "solver/core/c_mesh_status.h"
#include "solver/core/v_refinement.h"
#include "solver/core/leaf_cells.h"
#include "support/box_mesh.h"

namespace {

constexpr int32_t kN = 24;
constexpr int kValues = 8;

void fill_cells() {
  for (int32_t c = 0; c < nCV_fluid; ++c)
    for (int i = 0; i < kValues; ++i) CV_arr[c]->U[i] = c + 0.125 * i;
}

double checksum() {
  double sum = 0.0;
  for (int32_t c = 0; c < nCV_fluid; ++c)
    for (int i = 0; i < kValues; ++i) sum += CV_arr[c]->U[i];
  return sum;
}

void BM_TransferUnchangedMesh(benchmark::State& state) {
  testsupport::build_unit_box_mesh(kN, kN, kN, 3);
  {
    coretest::LeafCells cells(kValues);
    cells.Rebuild();
    fill_cells();
    for (auto _ : state) {
      MemorizeParamsField();
      TransferParamsField();
    }
    std::printf("checksum %.6e\n", checksum());
    state.counters["cells"] = nCV_fluid;
  }
  testsupport::free_box_mesh();
}

// The least any transfer does: every cell's values go to a new array.
void BM_PlainHandOver(benchmark::State& state) {
  testsupport::build_unit_box_mesh(kN, kN, kN, 3);
  {
    coretest::LeafCells cells(kValues);
    cells.Rebuild();
    fill_cells();
    std::vector<double*> kept(static_cast<size_t>(nCV_fluid));
    for (auto _ : state) {
      for (int32_t c = 0; c < nCV_fluid; ++c) kept[c] = CV_arr[c]->U, CV_arr[c]->U = nullptr;
      for (int32_t c = 0; c < nCV_fluid; ++c) {
        CV* cv = CV_arr[c];
        cv->U = static_cast<double*>(m_calloc(kValues, sizeof(double), mem__3d_brick__brick_cv));
        for (int i = 0; i < kValues; ++i) cv->U[i] = kept[c][i];
        m_free(&kept[c]);
      }
    }
    std::printf("checksum %.6e\n", checksum());
  }
  testsupport::free_box_mesh();
}

// Every eighth base brick is a refinement candidate.
void mark_candidates() {
  ref_unref_reset();
  I_arr[47] = 1;
  AdaptationCycleCount = 1;
  RefinementThreshold = 1.0;
  reset_refinement_indicators();
  for (int32_t k = 0; k < kN; k += 2)
    for (int32_t j = 0; j < kN; j += 2)
      for (int32_t i = 0; i < kN; i += 2) base_brick(i, j, k)->criterion = 2.0;
  count_cells();
}

void BM_FlowRefinement(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    testsupport::build_unit_box_mesh(kN, kN, kN, 3);
    mark_candidates();
    state.ResumeTiming();
    flow_refinement();
    state.PauseTiming();
    benchmark::DoNotOptimize(TotalCellCount);
    testsupport::free_box_mesh();
    state.ResumeTiming();
  }
}

void BM_PlainSplit(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    testsupport::build_unit_box_mesh(kN, kN, kN, 3);
    mark_candidates();
    std::vector<BRICK*> marked;
    for (int32_t k = 0; k < kN; k += 2)
      for (int32_t j = 0; j < kN; j += 2)
        for (int32_t i = 0; i < kN; i += 2) marked.push_back(base_brick(i, j, k));
    state.ResumeTiming();
    for (BRICK* b : marked) split_brick(b);
    state.PauseTiming();
    testsupport::free_box_mesh();
    state.ResumeTiming();
  }
}

// Cells of the full state (momentum at 1..3, density at 4, temperature at
// 8) with a flux and a temperature that vary along x.
constexpr int kStateValues = 14;

void fill_states() {
  for (int32_t c = 0; c < nCV_fluid; ++c) {
    double* U = CV_arr[c]->U;
    U[1] = 1.0 + 0.01 * CV_arr[c]->brick->ix;
    U[4] = 1.2;
    U[8] = 300.0 + 0.1 * CV_arr[c]->brick->ix;
  }
}

// The indicator pass: spreads, parents (none mergeable here) and the
// criterion of every leaf from its faces.
void BM_IndicatorPass(benchmark::State& state) {
  testsupport::build_unit_box_mesh(kN, kN, kN, 3);
  {
    coretest::LeafCells cells(kStateValues);
    cells.record().slot_T = 8;
    cells.record().state_size = kStateValues;
    cells.Rebuild();
    fill_states();
    reset_refinement_indicators();
    for (auto _ : state) benchmark::DoNotOptimize(calc_refinement_indicators());
    double sum = 0.0;
    for (int32_t c = 0; c < nCV_fluid; ++c) sum += CV_arr[c]->brick->criterion;
    std::printf("indicator sum %.6e\n", sum);
    state.counters["cells"] = nCV_fluid;
  }
  testsupport::free_box_mesh();
}

// The least a face-based indicator does: for every cell, the relative
// flux difference over each of its faces, summed.
void BM_PlainFaceLoop(benchmark::State& state) {
  testsupport::build_unit_box_mesh(kN, kN, kN, 3);
  {
    coretest::LeafCells cells(kStateValues);
    cells.Rebuild();
    fill_states();
    std::vector<double> indicator(static_cast<size_t>(nCV_fluid));
    for (auto _ : state) {
      for (int32_t c = 0; c < nCV_fluid; ++c) {
        const CV* cv = CV_arr[c];
        double sum = 0.0;
        for (int f = 0; f < cv->n_fa(); ++f) {
          const double a = cv->fa[f]->cv0->U[1], b = cv->fa[f]->cv1->U[1];
          sum += std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b));
        }
        indicator[static_cast<size_t>(c)] = std::max(indicator[static_cast<size_t>(c)], 2.0 * sum);
      }
      benchmark::DoNotOptimize(indicator.data());
    }
  }
  testsupport::free_box_mesh();
}

BENCHMARK(BM_IndicatorPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFaceLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferUnchangedMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainHandOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowRefinement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSplit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
