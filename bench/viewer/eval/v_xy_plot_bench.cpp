// XY plots through the results library loaded in process, on the test
// fixture's field over a channel 0.1 m long (64 x 16 x 16 whole fluid cells,
// no walls): one curve along the channel, one parameter (Temperature,
// linear), every sample kept. Time per output sample against one point
// interpolation in a cv found beforehand (the cv cache's case); the curve
// at half and at the full length (amortised appends); and thinning of
// about 10^5 samples (a zigzag curve, X-velocity) against the plot that
// makes them without thinning, and the thinning timed alone. Each
// benchmark reports a checksum.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "support/field_fixture.h"
#include "viewer/eval/point_locate.h"
#include "viewer/eval/v_xy_plot.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"

extern "C" int32_t LoadFlowField(const void* path);
extern "C" int32_t set_v_int_arr(int32_t index, int32_t value);

namespace {

constexpr int32_t kTemperatureId = 3, kVxId = 6;
constexpr double kLength = 0.1, kSide = 0.025;

struct SBenchField {
  std::string folder, path;
  bool loaded = false;
  std::u16string temperature, vx;
  SBenchField() {
    char pattern[] = "/tmp/qv_xybench_XXXXXX";
    folder = mkdtemp(pattern);
    testsupport::SFieldSetup setup = testsupport::default_field();
    setup.cells[0] = 64;
    setup.cells[1] = setup.cells[2] = 16;
    const double box[6] = {0.0, kLength, 0.0, kSide, 0.0, kSide};
    for (int k = 0; k < 6; ++k) setup.box[k] = box[k];
    path = testsupport::write_field_file(folder + "/channel.fld", setup);
    if (chdir(folder.c_str()) != 0) path.clear();
  }
  ~SBenchField() { std::filesystem::remove_all(folder); }
  static std::u16string Guid(int32_t id) {
    const CVisualizationParameter* p = VisParams != nullptr ? VisParams->FindByID(id, false) : nullptr;
    return p != nullptr ? std::u16string(p->m_guidText.begin(), p->m_guidText.end()) : std::u16string();
  }
  bool Load() {
    if (loaded) return true;
    setenv("QV_TEST_DEPOSITORY", "1", 1);
    set_v_int_arr(119, 1);  // quiet
    loaded = !path.empty() && LoadFlowField(path.c_str()) == 1 && create_visualization_parameters();
    if (!loaded) return false;
    // The fixture's writer leaves the region's temperature slot unset.
    for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain->slot_T = testsupport::FIELD_SLOT_T;
    temperature = Guid(kTemperatureId);
    vx = Guid(kVxId);
    return !temperature.empty() && !vx.empty() && WarmUp();
  }
  // One plot first: the library makes its interpolation data on the first
  // evaluation, which no benchmark should pay for.
  bool WarmUp();
};

SBenchField& bench_field() {
  static SBenchField field;
  return field;
}

// One request over a polyline, every sample kept unless `thin`.
struct SCurve {
  std::vector<double> points, lx;
  std::vector<int32_t> domain;
  std::vector<POINT_REF_FACES> faces;
  const char16_t* id;
  XY_PLOT xy{};
  SCurve(std::vector<double> p, const char16_t* param, bool thin) : points(std::move(p)), id(param) {
    const size_t n = points.size() / 3;
    lx.assign(n, 0.0);
    for (size_t i = 1; i < n; ++i) {
      double s = 0.0;
      for (int a = 0; a < 3; ++a) s += (points[3 * i + a] - points[3 * i - 3 + a]) * (points[3 * i + a] - points[3 * i - 3 + a]);
      lx[i] = lx[i - 1] + std::sqrt(s);
    }
    domain.assign(n, 1);
    faces.assign(n, POINT_REF_FACES{0, nullptr, 0});
    xy.points = points.data();
    xy.point_lx = lx.data();
    xy.n_points = int32_t(n);
    xy.ref_faces = faces.data();
    xy.point_domain = domain.data();
    xy.param_ids.items = &id;
    xy.param_ids.count = 1;
    xy.interpolate = 1;
    xy.model_size = kLength;
    xy.simplify = thin ? 1 : 0;
    xy.simplify_accuracy = 0.5;
  }
  // The sample count, and the sum of the values into `sum`.
  int32_t Run(double* sum) {
    int32_t n = 0;
    if (get_XY_Plot(&xy) == 1 && xy.n_params == 1) {
      n = xy.result_x_n[0];
      for (int32_t i = 0; i < n; ++i) *sum += xy.result_val[0][i];
    }
    FREE_XY_Plot(&xy);
    return n;
  }
};

// A zigzag of 220 legs along the channel, its corners alternately at the
// two ends.
std::vector<double> Zigzag() {
  constexpr int kLegs = 220;
  std::vector<double> pts;
  for (int k = 0; k <= kLegs; ++k) {
    const double x = k % 2 == 0 ? 1e-4 : kLength - 1e-4;
    pts.insert(pts.end(), {x, 0.0011 + 0.0229 * k / double(kLegs), 0.0117});
  }
  return pts;
}

// Every cell the benchmarks' curves pass, once for each parameter.
bool SBenchField::WarmUp() {
  double sum = 0.0;
  return SCurve({1e-4, 0.0101, 0.0117, kLength - 1e-4, 0.0101, 0.0117}, temperature.c_str(), false).Run(&sum) > 0 &&
         SCurve(Zigzag(), vx.c_str(), false).Run(&sum) > 0;
}

// Arg: the curve's length in per mille of the channel's (500, 1000).
void BM_XyPlotAlongChannel(benchmark::State& state) {
  SBenchField& f = bench_field();
  if (!f.Load()) return state.SkipWithError("field not loaded");
  const double L = kLength * double(state.range(0)) / 1000.0;
  double sum = 0.0;
  int64_t samples = 0;
  for (auto _ : state) {
    SCurve c({1e-4, 0.0101, 0.0117, 1e-4 + L * 0.998, 0.0101, 0.0117}, f.temperature.c_str(), false);
    samples += c.Run(&sum);
  }
  state.counters["samples"] = double(samples) / double(state.iterations());
  state.counters["per_sample"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["checksum"] = sum / double(samples > 0 ? samples : 1);
}
BENCHMARK(BM_XyPlotAlongChannel)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One interpolated value at a point in a cv found beforehand.
void BM_CachedPointInterpolation(benchmark::State& state) {
  SBenchField& f = bench_field();
  if (!f.Load()) return state.SkipWithError("field not loaded");
  // Temperature is evaluated as the fluid temperature, as the plot and the
  // build do in fluid cvs.
  CVisualizationParameter* p = VisParams->FindByID(kTemperatureId, false);
  if (p != nullptr && p->m_location == 0) p = VisParams->Special(SP_FLUID_TEMPERATURE);
  if (p == nullptr) return state.SkipWithError("no temperature");
  SPointParameter sp;
  sp.object = p;
  sp.location = p->m_location;
  sp.vector = p->m_vector;
  constexpr int kPoints = 512;
  std::vector<double> pts(3 * kPoints);
  std::vector<CV*> cvs(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    pts[3 * size_t(i)] = 1e-4 + (kLength - 2e-4) * (i + 0.5) / kPoints;
    pts[3 * size_t(i) + 1] = 0.0101;
    pts[3 * size_t(i) + 2] = 0.0117;
    cvs[size_t(i)] = find_cv_by_point(&pts[3 * size_t(i)], nullptr, nullptr);
    if (cvs[size_t(i)] == nullptr) return state.SkipWithError("point outside the mesh");
  }
  size_t i = 0;
  double sum = 0.0;
  for (auto _ : state) {
    const size_t k = i++ % kPoints;
    double v[3] = {};
    evaluate_points(cvs[k]->brick, cvs[k], nullptr, &pts[3 * k], 1, v, EVAL_PARAM, &sp, 5);
    sum += v[0];
  }
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_CachedPointInterpolation);

// About 10^5 samples along a zigzag through the channel; arg 0 keeps every
// sample, 1 thins them.
void BM_ZigzagThinning(benchmark::State& state) {
  SBenchField& f = bench_field();
  if (!f.Load()) return state.SkipWithError("field not loaded");
  const std::vector<double> pts = Zigzag();
  double sum = 0.0;
  int64_t samples = 0;
  for (auto _ : state) {
    SCurve c(pts, f.vx.c_str(), state.range(0) != 0);
    samples += c.Run(&sum);
  }
  state.counters["samples"] = double(samples) / double(state.iterations());
  state.counters["checksum"] = sum / double(samples > 0 ? samples : 1);
}
BENCHMARK(BM_ZigzagThinning)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The index of the first sample of each curve segment in a plot's list:
// the first curve point's sample starts the list; an inner curve point's
// sample ends the segment before it, and the next sample starts its own.
std::vector<int32_t> SegmentStarts(const XY_PLOT& xy) {
  const int32_t n = xy.result_x_n[0];
  const double* x = xy.result_x[0];
  std::vector<int32_t> starts(size_t(xy.n_points), n);
  starts[0] = 0;
  int32_t i = 0;
  for (int32_t k = 1; k + 1 < xy.n_points; ++k) {
    const double* P = xy.points + 3 * k;
    auto at = [&](int32_t j) { return x[3 * j] == P[0] && x[3 * j + 1] == P[1] && x[3 * j + 2] == P[2]; };
    while (i < n && !at(i)) ++i;
    while (i < n && at(i)) ++i;
    starts[size_t(k)] = i;
  }
  return starts;
}

// Whether a thinned list is the one the plot itself thins to.
bool SameSamples(const XY_PLOT& thinned, const std::vector<double>& pts, const char16_t* id) {
  SCurve c(pts, id, true);
  bool same = get_XY_Plot(&c.xy) == 1 && c.xy.n_params == 1 && c.xy.result_x_n[0] == thinned.result_x_n[0];
  for (int32_t i = 0; same && i < thinned.result_x_n[0]; ++i) {
    same = c.xy.result_val[0][i] == thinned.result_val[0][i] && c.xy.result_lx[0][i] == thinned.result_lx[0][i];
  }
  FREE_XY_Plot(&c.xy);
  return same;
}

// The thinning alone: the zigzag's samples made untimed, every sample kept,
// then thinned as the plot thins them (the same samples and sum as
// BM_ZigzagThinning/1).
void BM_ZigzagThinningAlone(benchmark::State& state) {
  SBenchField& f = bench_field();
  if (!f.Load()) return state.SkipWithError("field not loaded");
  const std::vector<double> pts = Zigzag();
  double sum = 0.0;
  int64_t samples = 0, before = 0;
  int same = -1;
  for (auto _ : state) {
    state.PauseTiming();
    SCurve c(pts, f.vx.c_str(), false);
    c.xy.simplify_accuracy = 0.5;
    if (get_XY_Plot(&c.xy) != 1 || c.xy.n_params != 1) {
      FREE_XY_Plot(&c.xy);
      return state.SkipWithError("plot failed");
    }
    before += c.xy.result_x_n[0];
    const std::vector<std::vector<int32_t>> corr{SegmentStarts(c.xy)};
    state.ResumeTiming();
    const bool thinned = xy_thin(&c.xy, corr);
    state.PauseTiming();
    if (!thinned) {
      FREE_XY_Plot(&c.xy);
      return state.SkipWithError("thinning failed");
    }
    samples += c.xy.result_x_n[0];
    for (int32_t i = 0; i < c.xy.result_x_n[0]; ++i) sum += c.xy.result_val[0][i];
    if (same < 0) same = SameSamples(c.xy, pts, f.vx.c_str()) ? 1 : 0;
    FREE_XY_Plot(&c.xy);
    state.ResumeTiming();
  }
  state.counters["same_as_plot"] = same;
  state.counters["thinned_from"] = double(before) / double(state.iterations());
  state.counters["samples"] = double(samples) / double(state.iterations());
  state.counters["checksum"] = sum / double(samples > 0 ? samples : 1);
}
BENCHMARK(BM_ZigzagThinningAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
