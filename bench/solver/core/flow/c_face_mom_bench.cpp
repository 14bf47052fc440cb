// The face-momentum and pressure-correction assemblies beside plain loops,
// on cubic channels of N^3 cells: the face momentum of the new state
// (upwind-biased stencils per face) against a two-point average per face,
// and the divergence-gradient assembly (gradient rows, wide rows and the
// compact matrix) against the two-point background assembly of MatB. The
// goals: the per-face work allocates nothing (its cost per face stays flat
// from 32^3 to 64^3) and the DvGr assembly takes at most 6 times the MatB
// assembly. Each run reports a checksum of its result.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/channel_flow.h"

namespace {

// A channel of N^3 cells moving along x with a gentle profile across it,
// the new state equal to the old, flow from low to high on every face.
class BenchChannel {
 public:
  explicit BenchChannel(int32_t n) : flow_(n, n, 1.0, 1.0) {
    for (int32_t i = 0; i < nFCV; ++i) {
      double c[3];
      pFCV[i]->get_center(c);
      pFCV[i]->U[1] = 1.2 * (1.0 + 10.0 * c[1] * c[2]);
      pFCV[i]->U[0] = 3.0 * c[0];
      for (int v = 0; v < 5; ++v) pFCV[i]->Us[v] = pFCV[i]->U[v];
    }
    for (double& t : flow_.tau_values()) t = 1e-3;
    cases_.assign(Fa_fluid.count, FACE_FROM_LOW);
    done_.assign(face_mark_words(Fa_fluid.count), 0);
    delta_.assign(1, 0.0);
    nCase = cases_.data();
    fa_done = done_.data();
    mass_delta = delta_.data();
  }
  ~BenchChannel() {
    nCase = nullptr;
    fa_done = nullptr;
    mass_delta = nullptr;
    free_MatB();
    free_kB_kDB();
    free_jGr_all();
  }
  BenchChannel(const BenchChannel&) = delete;
  BenchChannel& operator=(const BenchChannel&) = delete;

 private:
  coretest::ChannelFlow flow_;
  std::vector<int8_t> cases_;
  std::vector<double> delta_;
  std::vector<uint64_t> done_;
};

double mf_checksum() {
  double sum = 0.0;
  for (int32_t f = 0; f < Fa_fluid.count; ++f) sum += Mf[f];
  return sum;
}

void report_per_face(benchmark::State& state) {
  state.counters["faces_per_s"] =
      benchmark::Counter(static_cast<double>(Fa_fluid.count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TwoPointFaces(benchmark::State& state) {
  BenchChannel channel(static_cast<int32_t>(state.range(0)));
  std::vector<double> divr(nFCV);
  for (auto _ : state) {
    std::fill(divr.begin(), divr.end(), 0.0);
    for (int32_t f = 0; f < Fa_fluid.count; ++f) {
      const FACE_A& fa = Fa_fluid.faces[f];
      const int a = fa.get_axis();
      const double A = fa.get_area();
      const double m = 0.5 * (fa.cv0->Us[a + 1] + fa.cv1->Us[a + 1]);
      divr[fa.cv0->id] += A * m;
      divr[fa.cv1->id] -= A * m;
      Mf[f] = m;
    }
    benchmark::DoNotOptimize(divr.data());
  }
  state.counters["checksum"] = mf_checksum();
  report_per_face(state);
}
BENCHMARK(BM_TwoPointFaces)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_FaceMomentumFromState(benchmark::State& state) {
  BenchChannel channel(static_cast<int32_t>(state.range(0)));
  double L1 = 0.0, C = 0.0;
  int32_t cell = 0;
  for (auto _ : state) {
    calc_face_momentum_and_div(&L1, &C, &cell);
    benchmark::DoNotOptimize(L1);
  }
  state.counters["checksum"] = mf_checksum();
  report_per_face(state);
}
BENCHMARK(BM_FaceMomentumFromState)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_BackgroundMatB(benchmark::State& state) {
  BenchChannel channel(static_cast<int32_t>(state.range(0)));
  std::vector<double> r(nFCV);
  for (auto _ : state) {
    free_MatB();
    assemble_background_pressure_system(r.data());
    benchmark::DoNotOptimize(MatB);
  }
  double sum = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) sum += MatB[i][kDB[i]];
  state.counters["checksum"] = sum;
}
BENCHMARK(BM_BackgroundMatB)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// The gradient rows of the step, rebuilt as the step driver does.
bool build_gradient_rows() {
  if (alloc_mem_n_def_Gr() == 0) return false;
  free_Gr();
  return alloc_Gr() != 0;
}

void free_gradient_rows() {
  free_Gr();
  for (int a = 0; a < 3; ++a) free_array2d(&dV_Gr[a]);
  c_rows.Free(), jc_rows.Free();
  m_free(&c), m_free(&jc), m_free(&kcc);
}

void BM_DvGrAssembly(benchmark::State& state) {
  BenchChannel channel(static_cast<int32_t>(state.range(0)));
  for (int a = 0; a < 3; ++a) dV_Gr[a].Alloc(static_cast<uint32_t>(nFCV), 0);
  for (auto _ : state) {
    free_MatB();
    if (!build_gradient_rows()) {
      state.SkipWithError("gradient rows");
      break;
    }
    calc_Gr_terms();
    def_DvGr();
    benchmark::DoNotOptimize(MatB);
  }
  double sum = 0.0;
  for (int32_t i = 0; MatB != nullptr && i < nFCV; ++i) sum += MatB[i][kDB[i]] + c[i][0];
  state.counters["checksum"] = sum;
  free_gradient_rows();
}
BENCHMARK(BM_DvGrAssembly)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// def_DvGr alone: the gradient rows and terms are rebuilt outside the timing.
void BM_DefDvGrOnly(benchmark::State& state) {
  BenchChannel channel(static_cast<int32_t>(state.range(0)));
  for (int a = 0; a < 3; ++a) dV_Gr[a].Alloc(static_cast<uint32_t>(nFCV), 0);
  for (auto _ : state) {
    state.PauseTiming();
    free_MatB();
    if (!build_gradient_rows()) {
      state.SkipWithError("gradient rows");
      break;
    }
    calc_Gr_terms();
    state.ResumeTiming();
    def_DvGr();
    benchmark::DoNotOptimize(MatB);
  }
  double sum = 0.0;
  for (int32_t i = 0; MatB != nullptr && i < nFCV; ++i) sum += MatB[i][kDB[i]] + c[i][0];
  state.counters["checksum"] = sum;
  free_gradient_rows();
}
BENCHMARK(BM_DefDvGrOnly)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
