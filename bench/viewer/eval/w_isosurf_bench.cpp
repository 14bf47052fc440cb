// Isosurfaces through the results library loaded in process, on the test
// fixture's field over the unit cube in 64^3 whole fluid cells, where the
// temperature T = 300 + 10x + 20y + 30z is linear. The whole build (prepare,
// every slab, free) of a level that crosses every slab (T = 330) and of one
// that crosses nothing (T = 1000), against evaluating the 27 sample points
// of every cv the level can cross in one call per cv (the evaluation the
// build cannot avoid). The build prints its triangles per second, the sum
// of the triangle areas as a checksum, and the pools' peak records against
// those of the largest slab.
#include <benchmark/benchmark.h>
#include <unistd.h>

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
#include "viewer/eval/w_isosurf.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"

extern "C" int32_t LoadFlowField(const void* path);
extern "C" int32_t set_v_int_arr(int32_t index, int32_t value);

namespace {

constexpr int32_t kTemperatureId = 3;
constexpr int kCells = 64;

// The pools' peaks over the slabs of one build: the most records any one
// slab took, and the most records the blocks held, per pool.
struct SPoolPeaks {
  int32_t samples_used = 0, samples_held = 0, groups_used = 0, groups_held = 0;
  double UsedBytes() const {
    return double(samples_used) * sizeof(ISO_CV_SAMPLES) + double(groups_used) * sizeof(ISO_POINT_GROUP);
  }
  double HeldBytes() const {
    return double(samples_held) * sizeof(ISO_CV_SAMPLES) + double(groups_held) * sizeof(ISO_POINT_GROUP);
  }
};

struct SBenchField {
  std::string folder, path;
  bool loaded = false;
  std::u16string temperature;
  SBenchField() {
    char pattern[] = "/tmp/qv_isobench_XXXXXX";
    folder = mkdtemp(pattern);
    testsupport::SFieldSetup setup = testsupport::default_field();
    setup.cells[0] = setup.cells[1] = setup.cells[2] = kCells;
    path = testsupport::write_field_file(folder + "/cube.fld", setup);
    if (chdir(folder.c_str()) != 0) path.clear();
  }
  ~SBenchField() { std::filesystem::remove_all(folder); }
  bool Load() {
    if (loaded) return true;
    setenv("QV_TEST_DEPOSITORY", "1", 1);
    set_v_int_arr(119, 1);  // quiet
    loaded = !path.empty() && LoadFlowField(path.c_str()) == 1 && create_visualization_parameters();
    if (!loaded) return false;
    // The fixture's writer leaves the region's temperature slot unset.
    for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain->slot_T = testsupport::FIELD_SLOT_T;
    const CVisualizationParameter* p = VisParams->FindByID(kTemperatureId, false);
    if (p == nullptr) return false;
    temperature.assign(p->m_guidText.begin(), p->m_guidText.end());
    // One build first: the library makes its interpolation data on the
    // first evaluation, which no benchmark should pay for.
    Build(330.0);
    return true;
  }
  // Prepare, every slab and free for one level: the triangles and the sum
  // of their areas into the counts.
  void Build(double level, int64_t* triangles = nullptr, double* area = nullptr, int32_t* slabs = nullptr,
             SPoolPeaks* peaks = nullptr);
};

SBenchField& bench_field() {
  static SBenchField field;
  return field;
}

double triangle_area(const float* t) {
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) u[k] = double(t[3 + k]) - t[k], v[k] = double(t[6 + k]) - t[k];
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

void SBenchField::Build(double level, int64_t* triangles, double* area, int32_t* slabs, SPoolPeaks* peaks) {
  ISO_SURFACE r{};
  r.param_guid = temperature.c_str();
  r.levels[0] = level;
  r.level_count = 1;
  r.clip_to_box = 1;
  for (int a = 0; a < 3; ++a) r.box[2 * a] = 0.0f, r.box[2 * a + 1] = 1.0f;
  const int32_t n = get_isosurface_prepare(&r);
  for (int32_t i = 0; i < n; ++i) get_isosurface_loop(i);
  if (slabs != nullptr) *slabs = n;
  if (peaks != nullptr) {
    const CIsoSurfaceBuilder& b = IsoSurfaceBuilder;
    *peaks = SPoolPeaks{b.samples_pool.PeakUsed(), b.samples_pool.PeakCapacity(), b.groups_pool.PeakUsed(),
                        b.groups_pool.PeakCapacity()};
  }
  if (r.results != nullptr && triangles != nullptr && area != nullptr) {
    const ISO_LEVEL_RESULT& result = r.results[0];
    *triangles += result.triangle_count;
    for (int32_t t = 0; t < result.triangle_count; ++t) *area += triangle_area(result.triangles + 9 * t);
  }
  FREE_isosurface(&r);
}

// Arg: the level (330 crosses every slab, 1000 none).
void BM_IsosurfaceBuild(benchmark::State& state) {
  SBenchField& f = bench_field();
  if (!f.Load()) return state.SkipWithError("field not loaded");
  int64_t triangles = 0;
  double area = 0.0;
  int32_t slabs = 0;
  SPoolPeaks peaks;
  for (auto _ : state) f.Build(double(state.range(0)), &triangles, &area, &slabs, &peaks);
  state.counters["slabs"] = slabs;
  // Pool memory: the records the blocks held at their peak against the
  // records of the largest slab (record bytes of both pools).
  state.counters["samples_records"] = peaks.samples_used;
  state.counters["samples_held"] = peaks.samples_held;
  state.counters["groups_records"] = peaks.groups_used;
  state.counters["groups_held"] = peaks.groups_held;
  state.counters["pool_ratio"] = peaks.UsedBytes() > 0 ? peaks.HeldBytes() / peaks.UsedBytes() : 0.0;
  state.counters["triangles"] = double(triangles) / double(state.iterations());
  state.counters["triangles_per_s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
  state.counters["area_checksum"] = area / double(state.iterations());
}
BENCHMARK(BM_IsosurfaceBuild)->Arg(330)->Arg(1000)->Unit(benchmark::kMillisecond);

// The 27 sample points of every cv whose temperature range holds 330, in
// one call per cv, as the build evaluates them.
void BM_TwentySevenPointsOfCrossedCvs(benchmark::State& state) {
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
  struct SGroup {
    CV* cv;
    double pts[27][3];
  };
  std::vector<SGroup> groups;
  for (int32_t c = 0; c < nCells; ++c) {
    double b[6];
    Cells[c]->get_bounds(b);
    const double lo = 300 + 10 * b[0] + 20 * b[2] + 30 * b[4], hi = 300 + 10 * b[1] + 20 * b[3] + 30 * b[5];
    if (!(lo <= 330.0 && 330.0 <= hi)) continue;
    SGroup g{&Cells[c]->cv[0], {}};
    for (int n = 0; n < 27; ++n)
      for (int a = 0; a < 3; ++a) {
        const int w = n % 3;  // any 27 distinct points of the cell: 3 x 3 x 3
        const int s = a == 0 ? w : a == 1 ? (n / 3) % 3 : n / 9;
        g.pts[n][a] = b[2 * a] + 0.5 * s * (b[2 * a + 1] - b[2 * a]);
      }
    groups.push_back(g);
  }
  std::vector<double> out(3 * 27);
  double sum = 0.0;
  for (auto _ : state) {
    for (SGroup& g : groups) {
      evaluate_points(g.cv->brick, g.cv, nullptr, &g.pts[0][0], 27, out.data(), 1, &sp, 5);
      sum += out[0];
    }
  }
  state.counters["cvs"] = double(groups.size());
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_TwentySevenPointsOfCrossedCvs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
