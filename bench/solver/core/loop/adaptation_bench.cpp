// The field across an adaptation that changes nothing (snapshot of the old
// mesh, relation of every new cell to its old cell, transfer of the values)
// beside a plain loop that only hands every cell's values over to a new
// array; and one split pass with level balance beside the mesh core's plain
// split of the same leaves. Box mesh of 24 x 24 x 24 unit bricks, one fluid
// cell per leaf with 8 values. Prints a checksum of the transferred field.
// Also the refinement indicator pass beside a plain loop over the faces,
// and the peak memory of a whole adaptation of a run's field (tracked
// arrays and the whole heap) against the run's peak before it, beside the
// least any adaptation holds: the old and the new cells' values at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "heap_counter.h"
#include "solver/core/loop/3d_ref_unref_slv.h"
#include "solver/core/loop/3d_trans_par.h"
#include "solver/core/loop/b_main_adapt.h"
#include "solver/core/loop/c_mesh_status.h"
#include "solver/core/models/v_refinement.h"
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

// Every eighth base brick is a refinement candidate (none when `split` is
// false: an adaptation that changes nothing).
void mark_candidates(bool split = true) {
  ref_unref_reset();
  I_arr[47] = 1;
  AdaptationCycleCount = 1;
  RefinementThreshold = 1.0;
  UnrefinementThreshold = 0.5;
  reset_refinement_indicators();
  for (int32_t k = 0; split && k < kN; k += 2)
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

// Bytes held by tracked arrays and by the whole heap, and their peaks since
// the last mark, from a base taken before the mesh was built.
struct SMemoryMark {
  uint32_t tracked_base = Count_mem;
  long heap_base = heapcount::g_live.load();
  double TrackedNow() const { return static_cast<double>(Count_mem - tracked_base); }
  double TrackedPeak() const { return static_cast<double>(Pick_mem - tracked_base); }
  double HeapNow() const { return static_cast<double>(heapcount::g_live.load() - heap_base); }
  double HeapPeak() const { return static_cast<double>(heapcount::g_peak.load() - heap_base); }
  static void MarkPeaks() {
    Pick_mem = Count_mem;
    heapcount::mark_peak();
  }
};

// Peaks of tracked arrays and of the heap over a stretch of work.
struct SPeaks {
  double tracked = 0.0, heap = 0.0;
  static SPeaks Of(const SMemoryMark& mark) { return {mark.TrackedPeak(), mark.HeapPeak()}; }
  SPeaks Max(const SPeaks& other) const {
    return {std::max(tracked, other.tracked), std::max(heap, other.heap)};
  }
};

// The run before the adaptation: the mesh and the cells of the full state.
// Its peak is that of the tracked arrays and the heap while they were made.
void build_run(coretest::LeafCells* cells) {
  testsupport::build_unit_box_mesh(kN, kN, kN, 3);
  cells->record().slot_T = 8;
  cells->record().state_size = kStateValues;
  cells->Rebuild();
  fill_states();
}

// The peaks of the adaptation's phases against the run's peak; `after`
// is what the run holds once the adaptation is done.
struct SAdaptationPeaks {
  SPeaks run, mesh_change, new_cells, transfer;
  double cells_before = 0.0;
  SPeaks Whole() const { return mesh_change.Max(new_cells).Max(transfer); }
};

void report_peaks(benchmark::State& state, const SAdaptationPeaks& p, const SMemoryMark& mark) {
  const SPeaks whole = p.Whole();
  const SPeaks after{mark.TrackedNow(), mark.HeapNow()};
  state.counters["cells before"] = p.cells_before;
  state.counters["cells after"] = nCV_fluid;
  state.counters["run peak MB"] = p.run.tracked * 1e-6;
  state.counters["adapt peak MB"] = whole.tracked * 1e-6;
  state.counters["after MB"] = after.tracked * 1e-6;
  state.counters["peak/run"] = whole.tracked / p.run.tracked;
  state.counters["peak/max(run,after)"] = whole.tracked / std::max(p.run.tracked, after.tracked);
  state.counters["heap peak/run"] = whole.heap / p.run.heap;
  state.counters["heap peak/max(run,after)"] = whole.heap / std::max(p.run.heap, after.heap);
  state.counters["mesh change/run"] = p.mesh_change.tracked / p.run.tracked;
  state.counters["transfer/run"] = p.transfer.tracked / p.run.tracked;
  state.counters["heap: mesh change/run"] = p.mesh_change.heap / p.run.heap;
  state.counters["heap: new cells/run"] = p.new_cells.heap / p.run.heap;
  state.counters["heap: transfer/run"] = p.transfer.heap / p.run.heap;
}

// The peaks of one phase; the next phase's peaks start from here.
template <class Phase>
SPeaks measure_phase(const SMemoryMark& mark, Phase phase) {
  SMemoryMark::MarkPeaks();
  phase();
  return SPeaks::Of(mark);
}

// Builds the run with memory tracking on, lets `adapt` change it, reports
// the peaks and frees everything.
template <class Adapt>
void run_and_adapt(benchmark::State& state, Adapt adapt) {
  MemTrackingSwitch.store(1);
  const SMemoryMark mark;
  SMemoryMark::MarkPeaks();
  {
    coretest::LeafCells cells(kStateValues);
    build_run(&cells);
    SAdaptationPeaks peaks;
    peaks.run = SPeaks::Of(mark);
    peaks.cells_before = nCV_fluid;
    adapt(&cells, mark, &peaks);
    report_peaks(state, peaks, mark);
    MeshAdaptStatus.Free();
  }
  testsupport::free_box_mesh();
  ref_unref_reset();
  I_arr[47] = 0;
  MemTrackingSwitch.store(0);
}

// A whole adaptation of the run's field through the solver's phases: the
// old field memorised, merges and splits (the mesh change), the new cells
// made (by the fixture, as the solver's numbering would) and the field
// transferred. Argument 0: nothing to change; 1: every eighth base brick
// split.
void BM_AdaptationPeakMemory(benchmark::State& state) {
  const bool split = state.range(0) != 0;
  for (auto _ : state)
    run_and_adapt(state, [split](coretest::LeafCells* cells, const SMemoryMark& mark, SAdaptationPeaks* peaks) {
      mark_candidates(split);
      peaks->mesh_change = measure_phase(mark, [] {
        memorize_old_field();
        unrefine_phase();
        flow_refine_phase(-1);
      });
      peaks->new_cells = measure_phase(mark, [cells] { cells->Rebuild(); });
      peaks->transfer = measure_phase(mark, [] { TransferParamsField(); });
    });
}

// The least an adaptation holds at its fullest: the old cells' values and
// the new cells' values at once (here the same cells, every value handed
// over), beside the run that holds them.
void BM_PlainHandOverPeakMemory(benchmark::State& state) {
  for (auto _ : state)
    run_and_adapt(state, [](coretest::LeafCells*, const SMemoryMark& mark, SAdaptationPeaks* peaks) {
      peaks->transfer = measure_phase(mark, [] {
        std::vector<double*> kept(static_cast<size_t>(nCV_fluid));
        for (int32_t c = 0; c < nCV_fluid; ++c) kept[c] = CV_arr[c]->U;
        for (int32_t c = 0; c < nCV_fluid; ++c) {
          CV* cv = CV_arr[c];
          cv->U = static_cast<double*>(m_calloc(kStateValues, sizeof(double), mem__3d_brick__brick_cv));
          std::copy(kept[c], kept[c] + kStateValues, cv->U);
        }
        for (double*& old : kept) m_free(&old);
      });
    });
}

BENCHMARK(BM_IndicatorPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFaceLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferUnchangedMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainHandOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowRefinement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdaptationPeakMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainHandOverPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
