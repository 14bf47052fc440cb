// The solid temperature step of a heat-conduction run beside a plain
// Gauss-Seidel sweep over the same rows: an aluminium cube of n^3 cells
// between walls at 300 and 400 K, each step solving from 300 K. The goals:
// the engine's pass count ("mgT=") flat from 32^3 to 96^3 (at most 3 more),
// no heap allocation per face once warmed up, and the bytes the step holds
// per solid cell reported. Each run reports a checksum of its temperatures.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/flow/cv_geom_init.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/solid_box.h"

// Every heap allocation of the process, counted.
static long g_allocations = 0;
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n) {
  ++g_allocations;
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t s) {
  ++g_allocations;
  return __libc_calloc(n, s);
}
extern "C" void* realloc(void* p, size_t n) {
  ++g_allocations;
  return __libc_realloc(p, n);
}

namespace {

using coretest::SolidBox;
using coretest::SSolidBoxSetup;

// The cube with its wall values and the run state of heat conduction only.
struct CCube {
  // walk: the cells numbered in the octree walk, as the solver numbers
  // them; else x-fastest, the box's own numbering.
  CCube(int32_t n, bool walk) {
    SSolidBoxSetup s;
    s.n[0] = s.n[1] = s.n[2] = n;
    s.size[0] = s.size[1] = s.size[2] = 1.0 / n;
    s.side_kind[0] = s.side_kind[1] = TS_WALL_TEMPERATURE;
    box = std::make_unique<SolidBox>(s);
    // The multigrid levels are built on the octree walk and take the cells
    // to be numbered in its order.
    if (walk) numerate_base_grid(NUMBER_SOLID);
    rows.assign(static_cast<size_t>(nFw_total), {0.0, 0.0});
    table.assign(static_cast<size_t>(nFw_total), nullptr);
    for (int32_t f = 0; f < nFw_total; ++f) {
      table[f] = rows[f].data();
      const FACE_W& w = Fw_total[f];
      if (w.type == FW_SE + 0) rows[f][0] = 300.0;
      if (w.type == FW_SE + 1) rows[f][0] = 400.0;
    }
    fw_U = table.data();
    FlowServices.face_thermal_resistance = [](const FACE_W*) { return 0.0; };
    SolidOnlyRun = CHTRun = 1;
    CurrentIteration = 300;  // past the pseudo-time ramp
  }
  ~CCube() {
    free_MatT_system();
    MG_free_mem();
    fw_U = nullptr;
    FlowServices.face_thermal_resistance = nullptr;
    SolidOnlyRun = CHTRun = 0;
    CurrentIteration = 0;
  }
  static void Reset() {
    for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 300.0;
  }
  static double Checksum() {
    double sum = 0.0;
    for (int32_t i = 0; i < nSCV; ++i) sum += pSCV[i]->U[SOLID_TEMPERATURE_SLOT];
    return sum / nSCV;
  }
  std::unique_ptr<SolidBox> box;
  std::vector<std::vector<double>> rows;
  std::vector<double*> table;
};

// The solver log goes to a private file whose last "mgT=" is read back.
class CRunLog {
 public:
  CRunLog() {
    char pattern[] = "/tmp/tsolidXXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/run.stdout";
    slv_log_set_run_path(std::wstring(path_.begin(), path_.end()));
  }
  ~CRunLog() {
    slv_log_reset();
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  int LastPasses() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const size_t at = s.rfind("mgT=");
    return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + 4);
  }

 private:
  std::string dir_, path_;
};

// range(1) = 1: every step starts again from 300 K (the first step of a
// run); 0: each step goes on from the last one (the steps that follow).
void BM_SolidStep(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const bool from_rest = state.range(1) != 0;
  CRunLog log;
  CCube cube(n, state.range(2) != 0);
  CCube::Reset();
  // Tracked from the warm-up on, so that the structures and levels the
  // steps keep count with what each step makes and frees.
  MemTrackingSwitch.store(1);
  const uint32_t before_solid = Count_mem;
  solid_T_step();  // warm-up: structures, levels, work arrays
  long allocations = 0, steps = 0;
  uint32_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (from_rest) CCube::Reset();
    Pick_mem = Count_mem;
    const long before = g_allocations;
    state.ResumeTiming();
    if (solid_T_step() != 1) state.SkipWithError("the step failed");
    state.PauseTiming();
    allocations += g_allocations - before;
    peak = std::max(peak, Pick_mem - before_solid);
    ++steps;
    state.ResumeTiming();
  }
  MemTrackingSwitch.store(0);
  const double faces = Fa_solid.count + nFw_total;
  state.counters["cells"] = nSCV;
  state.counters["mgT"] = log.LastPasses();
  state.counters["alloc/face"] = steps > 0 ? allocations / (steps * faces) : 0.0;
  state.counters["alloc/step"] = steps > 0 ? static_cast<double>(allocations) / steps : 0.0;
  state.counters["bytes/cell"] = static_cast<double>(peak) / nSCV;
  state.counters["checksum"] = CCube::Checksum();
}
BENCHMARK(BM_SolidStep)
    ->ArgsProduct({{32, 48, 64, 96}, {1, 0}, {1}})
    ->Args({32, 1, 0})
    ->Args({48, 1, 0})
    ->ArgNames({"n", "from_rest", "walk"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// One plain Gauss-Seidel sweep over the rows of the same system, the unit
// the step's cost is measured in.
void BM_PlainSweep(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  CRunLog log;
  CCube cube(n, true);
  CCube::Reset();
  build_MatT();
  std::vector<double> T(Temp_solid, Temp_solid + nSCV);
  for (auto _ : state) {
    for (int32_t i = 0; i < nSCV; ++i) {
      double s = rhs_solid[i];
      for (int k = 1; k < kT[i]; ++k) s -= MatT[i][k] * T[jT[i][k]];
      T[i] = s / MatT[i][kDT[i]];
    }
    benchmark::DoNotOptimize(T.data());
  }
  double sum = 0.0;
  for (double v : T) sum += v;
  state.counters["checksum"] = sum / nSCV;
}
BENCHMARK(BM_PlainSweep)->Arg(32)->Arg(48)->Arg(64)->Arg(96)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
