// Point values through get_Point_Value against the point interpolator
// object (IGetParamInterpolator) at the same fluid points, one point and one
// parameter (X-velocity) a call. Field: the test fixture's fluid cube with
// 64^3 cells, one cv each (QV_BENCH_CELLS to change it), loaded by the
// results library's own load. Each benchmark prints a checksum.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/field_fixture.h"
#include "viewer/eval/point_val.h"
#include "viewer/load/IParamPoint.h"
#include "viewer/load/visualizationparameters.h"

// Times two ways of reading one parameter at a point, over the same fixed-seed points. Both
// benchmarks share one lazily built fixture, which writes a field file into a private temporary
// folder; the first successful Load reads it into the library's global state and later calls reuse
// it. Each timed pass includes obtaining and releasing its result, so allocation cost counts on
// both sides.
extern "C" int32_t LoadFlowField(const void* path);
extern "C" void FreeMemory();
extern "C" int32_t set_v_int_arr(int32_t index, int32_t value);
extern "C" int32_t IGetParamInterpolator(const double* point, IParamInterpolator** out);

namespace {

constexpr int kPoints = 4096;
constexpr int32_t kVxId = 6;
const char16_t kVx[] = u"12E844D2-B70E-441c-AB35-32B7B56810BD";

struct SBenchField {
  std::string folder;
  std::string path;
  std::vector<std::array<double, 3>> points;
  bool loaded = false;
  SBenchField() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/qv_pvbench_XXXXXX";
    folder = mkdtemp(pattern);
    const char* cells = std::getenv("QV_BENCH_CELLS");
    testsupport::SFieldSetup setup = testsupport::default_field();
    // Cells per axis, so 64 gives 262,144 cells. Text that atoi reads as 0 ends up as 2.
    const int n = cells != nullptr ? std::max(2, std::atoi(cells)) : 64;
    setup.cells[0] = setup.cells[1] = setup.cells[2] = n;
    path = testsupport::write_field_file(folder + "/cube.fld", setup);
    // An empty path marks the failed setup: Load then returns false and the benchmarks are skipped
    // with an error.
    if (chdir(folder.c_str()) != 0) path.clear();
    std::mt19937 random(42);
    std::uniform_real_distribution<double> inside(0.01, 0.99);
    points.resize(kPoints);
    for (auto& p : points) p = {inside(random), inside(random), inside(random)};
  }
  ~SBenchField() { std::filesystem::remove_all(folder); }
  bool Load() {
    if (loaded) return true;
    setenv("QV_TEST_DEPOSITORY", "1", 1);
    set_v_int_arr(119, 1);  // quiet
    // The && order matters: the parameters are created only once the load has returned 1. A
    // failure leaves the flag false, so the next benchmark tries again.
    loaded = !path.empty() && LoadFlowField(path.c_str()) == 1 && create_visualization_parameters();
    return loaded;
  }
};

// Built on the first call, so no folder or file is written until a benchmark body runs; the
// destructor removes the folder at exit.
SBenchField& bench_field() {
  static SBenchField field;
  return field;
}

void BM_InterpolatorObject(benchmark::State& state) {
  SBenchField& f = bench_field();
  if (!f.Load()) return state.SkipWithError("field not loaded");
  // The first call builds what the object reads; it is left out.
  IParamInterpolator* first = nullptr;
  double warm = 0.0;
  VARIANT_BOOL warmed = 0;
  if (IGetParamInterpolator(f.points[0].data(), &first) == 1 && first != nullptr) {
    first->Interpolate(kVxId, &warm, &warmed);
    first->Release();
  }
  size_t i = 0;
  double sum = 0.0;
  for (auto _ : state) {
    IParamInterpolator* object = nullptr;
    double value = 0.0;
    VARIANT_BOOL done = 0;
    if (IGetParamInterpolator(f.points[i++ % kPoints].data(), &object) == 1 && object != nullptr) {
      object->Interpolate(kVxId, &value, &done);
      object->Release();
    }
    sum += value;
  }
  // A mean per iteration, with failed points counted as 0. It covers the points evenly only when
  // the iterations are a multiple of 4096: 6144 would count the first 2048 points twice.
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_InterpolatorObject);

void BM_PointValue(benchmark::State& state) {
  SBenchField& f = bench_field();
  if (!f.Load()) return state.SkipWithError("field not loaded");
  const char16_t* ids[1] = {kVx};
  const int32_t flags = POINT_FLAG_FLUID;
  size_t i = 0;
  double sum = 0.0;
  for (auto _ : state) {
    POINT_VALUE pv{};
    pv.points = f.points[i++ % kPoints].data();
    pv.point_flags = &flags;
    pv.n_points = 1;
    pv.param_ids.items = ids;
    pv.param_ids.count = 1;
    if (get_Point_Value(&pv) == 1 && pv.result_val != nullptr) sum += pv.result_val[0];
    // Outside the condition, so it also runs after a failed call.
    FREE_Point_Value(&pv);
  }
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_PointValue);

}  // namespace

BENCHMARK_MAIN();
