// A visualization parameter's values and range over a whole field, against
// a plain loop that calls the same evaluator at every cv, and reading the
// stored values (".par_val") back against computing them.
// Field: the test fixture's fluid cube with N^3 cells, one cv each
// (N = 100 by default, QV_BENCH_CELLS to change it), loaded by the
// results library's own load. Each benchmark prints a checksum.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "common/flowpar/fpar_eval.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "platform/com/bstr.h"
#include "support/field_fixture.h"
#include "viewer/load/visualizationparameters.h"

extern "C" int32_t LoadFlowField(const void* path);
extern "C" void FreeMemory();
extern "C" int32_t set_v_int_arr(int32_t index, int32_t value);

namespace {

constexpr const wchar_t* kVx = L"12E844D2-B70E-441c-AB35-32B7B56810BD";

// The field file, written once per run in a private folder that is also
// the depository's current folder.
struct SBenchField {
  std::string folder;
  std::string path;
  SBenchField() {
    char pattern[] = "/tmp/qv_visbench_XXXXXX";
    folder = mkdtemp(pattern);
    const char* cells = std::getenv("QV_BENCH_CELLS");
    testsupport::SFieldSetup setup = testsupport::default_field();
    const int n = cells != nullptr ? std::max(2, std::atoi(cells)) : 100;
    setup.cells[0] = setup.cells[1] = setup.cells[2] = n;
    path = testsupport::write_field_file(folder + "/cube.fld", setup);
    if (chdir(folder.c_str()) != 0) path.clear();
  }
  ~SBenchField() { std::filesystem::remove_all(folder); }
};

SBenchField& bench_field() {
  static SBenchField field;
  return field;
}

// Loads the field with the depository on or off.
bool load(bool depository) {
  if (depository) unsetenv("QV_TEST_DEPOSITORY");
  else setenv("QV_TEST_DEPOSITORY", "1", 1);
  FreeMemory();
  set_v_int_arr(119, 1);  // quiet
  return !bench_field().path.empty() && LoadFlowField(bench_field().path.c_str()) == 1 &&
         create_visualization_parameters();
}

double vx_range(benchmark::State& state) {
  qv::Bstr id(kVx);
  double lo = 0, hi = 0;
  VisParams->ResetMinMaxByGUID(id.get());
  if (VisParams->GetMinMaxByGUID(id.get(), &lo, &hi) != S_OK) state.SkipWithError("no range");
  return lo + hi;
}

void BM_ParameterValues(benchmark::State& state) {
  if (!load(false)) return state.SkipWithError("field not loaded");
  double checksum = 0;
  for (auto _ : state) checksum += vx_range(state);
  state.counters["cvs"] = nCV_fluid;
  state.counters["checksum"] = checksum / static_cast<double>(state.iterations());
}

void BM_PlainLoop(benchmark::State& state) {
  if (!load(false)) return state.SkipWithError("field not loaded");
  std::vector<double> values(static_cast<size_t>(nCV_fluid));
  double checksum = 0;
  for (auto _ : state) {
    double lo = std::numeric_limits<double>::max(), hi = -lo;
    for (int32_t i = 0; i < nCV_fluid; ++i) {
      SFpInfo q;
      q.cv = CV_arr[i];
      q.brick = q.cv->brick;
      const double v = values[static_cast<size_t>(i)] = fpar_Vx(&q);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    benchmark::DoNotOptimize(values.data());
    checksum += lo + hi;
  }
  state.counters["cvs"] = nCV_fluid;
  state.counters["checksum"] = checksum / static_cast<double>(state.iterations());
}

void BM_ParameterValuesRead(benchmark::State& state) {
  if (!load(true)) return state.SkipWithError("field not loaded");
  vx_range(state);  // computes and stores
  double checksum = 0;
  for (auto _ : state) checksum += vx_range(state);
  state.counters["checksum"] = checksum / static_cast<double>(state.iterations());
}

BENCHMARK(BM_ParameterValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParameterValuesRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
