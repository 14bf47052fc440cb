// The surface parameters, the face collection, the cell listings, the
// gradient fit and the wall-loads table of the results library, each beside
// what it is measured against, in one run:
// - sw_CollectSurfaceParameters for one face touching the 6144 wall faces
//   of the fixture cube (32^3 cells, walls on its six sides) against the
//   solver's ScanField over those faces with the query list the call built;
// - CollectFaces with 10 and 1000 selected faces over 1e5 w-face records
//   against one pass over the same records, with the host calls counted by
//   kind;
// - Get_bricks and Get_bricks_parameters over a uniform mesh of 100^3
//   leaves against a plain CBrickIterator walk that reads the same boxes,
//   centres and volumes into vectors sized beforehand; the growth requests
//   of the listings are counted (geometric growth: a few dozen for 1e6
//   cells, not one per cell);
// - calc_gradient_par of an interior cell against CollectRowNeighbours of
//   the same row, with 26 and 124 neighbours;
// - the wall-loads table of 1e5 wall faces (the cube's 6144 listed over
//   again) against writing the same rows with fprintf alone.
// Meshes: the interpolator tests' uniform meshes of whole fluid cvs and the
// test fixtures' cube loaded by the library's own load; the face records
// and the host model are built by hand. Each benchmark prints a checksum of
// the values it produced.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/flowpar/fpar_scan.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/runtime/m_alloc.h"
#include "hostapi/IQVHostModel.h"
#include "platform/com/safearray.h"
#include "results/interp_fixture.h"
#include "services/fake_host.h"
#include "support/field_fixture.h"
#include "viewer/eval/get_bricks.h"
#include "viewer/eval/gradient_par.h"
#include "viewer/eval/sw_scan_surfpar.h"
#include "viewer/eval/sw_surfpar.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/substance.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/modules/eval/surfpar_fakes.h"
#include "viewer/pictures/wall_tables.h"

extern "C" int32_t LoadFlowField(const void* path);
extern "C" void FreeMemory();
extern "C" int32_t set_v_int_arr(int32_t index, int32_t value);
extern "C" int32_t InitUserDLL3();
extern "C" int32_t SetProjectData(IUnknown* project);

namespace {

using interptest::UniformMesh;

// One mesh at a time: the fixture owns the mesh globals. 0 releases it.
UniformMesh* mesh_of(int n) {
  static std::unique_ptr<UniformMesh> mesh;
  static int side = 0;
  if (side != n) {
    mesh.reset();
    if (n > 0) mesh = std::make_unique<UniformMesh>(n, 1.0 / n);
    side = n;
  }
  return mesh.get();
}

constexpr int kListingSide = 100;  // 1e6 leaves

// ---- alternating pairs ----

// The thread's CPU time in seconds.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 != 0 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

// Each iteration runs `batch` calls of the reference, then as many of the
// measured code, each timed by the thread's CPU time; the counters give
// the medians over the iterations of the two times per call and of their
// ratio, so that a change of the machine's load between the two halves of
// one iteration is all that can move the ratio.
template <class Measured, class Reference>
void run_pairs(benchmark::State& state, int batch, Measured measured, Reference reference) {
  std::vector<double> ratios, times, references;
  for (auto _ : state) {
    const double t0 = thread_seconds();
    for (int i = 0; i < batch; ++i) reference();
    const double t1 = thread_seconds();
    for (int i = 0; i < batch; ++i) measured();
    const double t2 = thread_seconds();
    references.push_back((t1 - t0) / batch);
    times.push_back((t2 - t1) / batch);
    if (t1 > t0) ratios.push_back((t2 - t1) / (t1 - t0));
  }
  state.counters["median_ratio"] = median(ratios);
  state.counters["median_us"] = 1e6 * median(times);
  state.counters["reference_median_us"] = 1e6 * median(references);
}

// Growth requests of the tracked allocator while a listing runs.
int64_t g_requests = 0;
void count_request(uint32_t) { ++g_requests; }

void BM_PlainBrickWalk(benchmark::State& state) {
  mesh_of(kListingSide);
  double boxes = 0.0, values = 0.0;
  int64_t count = 0;
  for (auto _ : state) {
    std::vector<double> bounds, centre, volume;
    bounds.reserve(6 * size_t(nCells));
    centre.reserve(3 * size_t(nCells));
    volume.reserve(size_t(nCells));
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
      double box[6], c[3];
      b->get_bounds(box);
      bounds.insert(bounds.end(), box, box + 6);
      b->get_center(c);
      centre.insert(centre.end(), c, c + 3);
      volume.push_back(b->get_volume());
    }
    count = int64_t(volume.size());
    boxes = values = 0.0;
    for (size_t i = 0; i < volume.size(); ++i) {
      boxes += bounds[6 * i + 1];
      values += volume[i] + centre[3 * i];
    }
    benchmark::DoNotOptimize(boxes);
    benchmark::DoNotOptimize(values);
  }
  // The first as Get_bricks's checksum, the second as Get_bricks_parameters's.
  state.counters["checksum_boxes"] = boxes;
  state.counters["checksum_values"] = values;
  state.counters["cells"] = double(count);
}
BENCHMARK(BM_PlainBrickWalk)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_GetBricks(benchmark::State& state) {
  mesh_of(kListingSide);
  double sum = 0.0;
  int64_t count = 0;
  for (auto _ : state) {
    GET_BRICKS r{};
    g_requests = 0;
    m_set_heap_request_hook(count_request);
    if (Get_bricks(&r) != 1) return state.SkipWithError("listing failed");
    m_set_heap_request_hook(nullptr);
    count = r.count;
    sum = 0.0;
    for (int32_t i = 0; i < r.count; ++i) sum += r.boxes[i].bounds[1];
    free_Get_bricks(&r);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["checksum"] = sum;
  state.counters["cells"] = double(count);
  state.counters["growth_requests"] = double(g_requests);
}
BENCHMARK(BM_GetBricks)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_GetBricksParameters(benchmark::State& state) {
  mesh_of(kListingSide);
  double sum = 0.0;
  int64_t count = 0;
  for (auto _ : state) {
    BRICKS_PARAMETERS r{};
    g_requests = 0;
    m_set_heap_request_hook(count_request);
    if (Get_bricks_parameters(&r) != 1) return state.SkipWithError("listing failed");
    m_set_heap_request_hook(nullptr);
    count = r.count;
    sum = 0.0;
    for (int32_t i = 0; i < r.count; ++i) sum += r.brick_volume[i] + r.center[3 * i];
    free_bricks_parameters(&r);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["checksum"] = sum;
  state.counters["cells"] = double(count);
  state.counters["growth_requests"] = double(g_requests);
}
BENCHMARK(BM_GetBricksParameters)->Iterations(3)->Unit(benchmark::kMillisecond);

// A connectivity for one row, the measured cell's: one element per line
// along x of the cells within `reach` cells on each axis, each listing its
// cells in ascending id order (a row holds at most 63 elements).
class Neighbourhood {
 public:
  Neighbourhood(int n, int reach) : m_rows(size_t(nCells)) {
    m_c.kind = 1;
    context.connectivity = &m_c;
    context.rowCount = nCells;
    context.cells = SolverCells.fluid;
    context.cellCount = SolverCells.fluidCount;
    const double h = 1.0 / n;
    for (double& l : context.flatLength) l = h;
    const double middle[3] = {0.5 + 0.5 * h, 0.5 + 0.5 * h, 0.5 + 0.5 * h};
    cell = find_cv_by_point(middle, nullptr, nullptr);
    for (int dz = -reach; dz <= reach; ++dz)
      for (int dy = -reach; dy <= reach; ++dy) {
        std::vector<int32_t> line;
        for (int dx = -reach; dx <= reach; ++dx) {
          const double p[3] = {middle[0] + dx * h, middle[1] + dy * h, middle[2] + dz * h};
          if (CV* cv = find_cv_by_point(p, nullptr, nullptr)) line.push_back(cv->id);
        }
        std::sort(line.begin(), line.end());
        m_elements.push_back(int32_t(m_lines.size()));
        m_lines.push_back(std::move(line));
      }
    for (const std::vector<int32_t>& line : m_lines) {
      m_lists.push_back(line.data());
      m_counts.push_back(uint8_t(line.size()));
    }
    m_c.rows = m_rows.data();
    m_c.entryCounts = m_counts.data();
    m_c.entryLists = m_lists.data();
    m_rows[size_t(cell->id)] = {uint32_t(m_elements.size()) << kRowElementShift, m_elements.data()};
  }
  ~Neighbourhood() { free_gradient_context(&context); }

  SGradientContext context;
  CV* cell = nullptr;

 private:
  RowConnectivity m_c;
  std::vector<SConnectivityRow> m_rows;
  std::vector<std::vector<int32_t>> m_lines;
  std::vector<const int32_t*> m_lists;
  std::vector<uint8_t> m_counts;
  std::vector<int32_t> m_elements;
};

constexpr int kGradientSide = 12;

// T = 300 + 10x + 20y + 30z at every cell centre, by cv id.
std::vector<double> linear_values() {
  std::vector<double> v(size_t(SolverCells.fluidCount));
  for (int32_t id = 0; id < SolverCells.fluidCount; ++id) {
    double c[3];
    SolverCells.fluid[id]->get_center(c);
    v[size_t(id)] = 300 + 10 * c[0] + 20 * c[1] + 30 * c[2];
  }
  return v;
}

// Which build of the fit calc_gradient_par takes on this processor: the
// widest it has.
const char* fit_build_label() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) return "fit: AVX-512VL build";
  return __builtin_cpu_supports("avx2") ? "fit: AVX2 build" : "fit: two-lane build";
}

// Arg: the reach (1: 26 neighbours, 2: 124).
void BM_CollectRowNeighbours(benchmark::State& state) {
  mesh_of(kGradientSide);
  Neighbourhood hood(kGradientSide, int(state.range(0)));
  int32_t n = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    const int32_t* list = nullptr;
    n = CollectRowNeighbours(hood.context.connectivity, hood.cell->id, &list);
    sum = 0;
    for (int32_t j = 0; j < n; ++j) sum += list[j];
    benchmark::DoNotOptimize(sum);
  }
  state.counters["checksum"] = double(sum);
  state.counters["neighbours"] = n;
}
BENCHMARK(BM_CollectRowNeighbours)->Arg(1)->Arg(2);

// Where the fit's time goes: the neighbours, then their centres (by
// CV::get_center) and values gathered into rows, without the fit.
void BM_GatherOnly(benchmark::State& state) {
  mesh_of(kGradientSide);
  Neighbourhood hood(kGradientSide, int(state.range(0)));
  const std::vector<double> values = linear_values();
  std::vector<double> rows, f;
  double sum = 0.0;
  for (auto _ : state) {
    const int32_t* list = nullptr;
    const int32_t n = CollectRowNeighbours(hood.context.connectivity, hood.cell->id, &list);
    rows.resize(size_t(n) * 4);
    f.resize(size_t(n));
    for (int32_t j = 0; j < n; ++j) {
      SolverCells.fluid[list[j]]->get_center(&rows[size_t(j) * 4]);
      rows[size_t(j) * 4 + 3] = 1.0;
      f[size_t(j)] = values[size_t(list[j])];
    }
    sum = 0.0;
    for (double v : f) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["checksum"] = sum;
}
BENCHMARK(BM_GatherOnly)->Arg(1)->Arg(2);

void BM_CalcGradientPar(benchmark::State& state) {
  mesh_of(kGradientSide);
  Neighbourhood hood(kGradientSide, int(state.range(0)));
  const std::vector<double> values = linear_values();
  double g[3] = {0, 0, 0};
  for (auto _ : state) {
    if (calc_gradient_par(&hood.context, hood.cell, g, values.data()) != 1) return state.SkipWithError("no fit");
    benchmark::DoNotOptimize(g);
  }
  state.counters["checksum"] = g[0] + g[1] + g[2];  // 60 for the linear field
  state.counters["checksum_minus_60"] = (g[0] + g[1] + g[2]) - 60.0;  // what rounding left
  state.SetLabel(fit_build_label());
}
BENCHMARK(BM_CalcGradientPar)->Arg(1)->Arg(2);

// Where the call's time goes, beside the neighbour collection: the fit
// alone (solve_least_squares of the neighbours' rows, centre and 1.0,
// gathered beforehand), alternating with CollectRowNeighbours.
void BM_FitOnlyPairs(benchmark::State& state) {
  mesh_of(kGradientSide);
  Neighbourhood hood(kGradientSide, int(state.range(0)));
  const std::vector<double> values = linear_values();
  const int32_t* list = nullptr;
  const int32_t n = CollectRowNeighbours(hood.context.connectivity, hood.cell->id, &list);
  std::vector<double> rows(static_cast<size_t>(n) * 4), f(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    SolverCells.fluid[list[j]]->get_center(&rows[size_t(j) * 4]);
    rows[size_t(j) * 4 + 3] = 1.0;
    f[size_t(j)] = values[size_t(list[j])];
  }
  double x[4] = {0, 0, 0, 0};
  int64_t sum = 0;
  run_pairs(
      state, 2000,
      [&] {
        solve_least_squares(n, 4, reinterpret_cast<const double(*)[4]>(rows.data()), f.data(), x);
        benchmark::DoNotOptimize(x);
      },
      [&] {
        const int32_t* l = nullptr;
        const int32_t k = CollectRowNeighbours(hood.context.connectivity, hood.cell->id, &l);
        for (int32_t j = 0; j < k; ++j) sum += l[j];
        benchmark::DoNotOptimize(sum);
      });
  state.counters["checksum"] = x[0] + x[1] + x[2];  // 60 for the linear field
}
BENCHMARK(BM_FitOnlyPairs)->Arg(1)->Arg(2)->Iterations(41);

// calc_gradient_par against CollectRowNeighbours, alternating.
void BM_GradientPairs(benchmark::State& state) {
  mesh_of(kGradientSide);
  Neighbourhood hood(kGradientSide, int(state.range(0)));
  const std::vector<double> values = linear_values();
  double g[3] = {0, 0, 0};
  int64_t sum = 0;
  run_pairs(
      state, 2000,
      [&] {
        calc_gradient_par(&hood.context, hood.cell, g, values.data());
        benchmark::DoNotOptimize(g);
      },
      [&] {
        const int32_t* list = nullptr;
        const int32_t n = CollectRowNeighbours(hood.context.connectivity, hood.cell->id, &list);
        for (int32_t j = 0; j < n; ++j) sum += list[j];
        benchmark::DoNotOptimize(sum);
      });
  state.counters["checksum"] = g[0] + g[1] + g[2];
  state.counters["checksum_minus_60"] = (g[0] + g[1] + g[2]) - 60.0;
  state.SetLabel(fit_build_label());
}
BENCHMARK(BM_GradientPairs)->Arg(1)->Arg(2)->Iterations(41);

// ---- face collection ----

constexpr int32_t kWFaces = 100000;
constexpr int32_t kRefFaces = 2000;
constexpr int32_t kSelected = 1000;

// Host calls by kind.
struct SHostCalls {
  int64_t resolve = 0, bodyKey = 0, bodyCount = 0, faceParts = 0, tessellate = 0;
};
SHostCalls g_calls;

// Reference face r is model face r of the one body (key 0); each face has
// one part of two triangles.
class CountingModel final : public qv::ComObject<IQVHostModel> {
 public:
  CountingModel() {
    for (int32_t f = 0; f < kSelected; ++f) {
      const float x = 0.1f + 0.0005f * float(f);
      m_parts.push_back(new surfpartest::FakePart(surfpartest::square_at_x(x)));
    }
  }
  ~CountingModel() override {
    for (IUnknown* p : m_parts) p->Release();
  }
  HRESULT ResolveFace(int32_t id, VARIANT* refs, int16_t* known) override {
    ++g_calls.resolve;
    VariantInit(refs);
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 1);
    const LONG at = 0;
    SafeArrayPutElement(a, &at, &id);
    V_VT(refs) = VT_ARRAY | VT_I4;
    V_ARRAY(refs) = a;
    *known = 1;
    return S_OK;
  }
  HRESULT GetBodyCount(int32_t* count) override {
    ++g_calls.bodyCount;
    *count = 1;
    return S_OK;
  }
  HRESULT GetFaceParts(IUnknown* face, IUnknown*, int32_t, VARIANT* first, VARIANT* second) override {
    ++g_calls.faceParts;
    VariantInit(first);
    VariantInit(second);
    IModelFace* f = nullptr;
    int32_t id = -1;
    if (face->QueryInterface(IID_IModelFace, reinterpret_cast<void**>(&f)) == S_OK) {
      f->GetId(&id);
      f->Release();
    }
    if (id < 0 || id >= kSelected) return S_OK;
    SAFEARRAY* a = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    const LONG at = 0;
    SafeArrayPutElement(a, &at, m_parts[size_t(id)]);
    V_VT(first) = VT_ARRAY | VT_UNKNOWN;
    V_ARRAY(first) = a;
    return S_OK;
  }
  HRESULT GetBodyKey(int32_t, int32_t* key) override {
    ++g_calls.bodyKey;
    *key = 0;
    return S_OK;
  }

 private:
  std::vector<IUnknown*> m_parts;
};

class CountingGeometry final : public qv::ComObject<IGeometryService> {
 public:
  HRESULT GetFacePoints(IUnknown*, IPointSet**) override { return E_NOTIMPL; }
  HRESULT Tessellate(const std::vector<IUnknown*>&, int32_t, IHostTessellation**) override { return E_NOTIMPL; }
  HRESULT TessellateBody(IHostBody* body, IHostTessellation** out) override {
    ++g_calls.tessellate;
    *out = new surfpartest::FakeTessellation(static_cast<surfpartest::FakePart*>(body));
    return S_OK;
  }
};

// 1e5 w-face records: w-face w lies on reference face w % 2000 alone, or
// every third one shares with the next reference face; the selected faces
// are the model faces 0..999. The records and the host objects stand in
// for the loaded mesh's while a benchmark runs.
class FaceScene {
 public:
  FaceScene() {
    saved_ = RefFacesData;
    savedCount_ = nFw_total;
    items_.resize(size_t(kWFaces));
    for (int32_t w = 0; w < kWFaces; ++w) {
      RefFaceData& r = items_[size_t(w)];
      std::memset(&r, 0, sizeof r);
      r.Add(w % kRefFaces, 1.0 + 0.001 * (w % 7));
      if (w % 3 == 0) r.Add((w + 1) % kRefFaces, 0.5);
    }
    RefFacesData.items = items_.data();
    RefFacesData.count = kWFaces;
    nFw_total = kWFaces;
    for (int32_t f = 0; f < kSelected; ++f) faces_.push_back(new surfpartest::FakeFace(f));
    model_ = new CountingModel;
    geometry_ = new CountingGeometry;
    SurfparHostModel = model_;
    SurfparGeometry = geometry_;
  }
  ~FaceScene() {
    free_collected_faces();
    SurfparHostModel = nullptr;
    SurfparGeometry = nullptr;
    model_->Release();
    geometry_->Release();
    for (IUnknown* f : faces_) f->Release();
    for (RefFaceData& r : items_) {
      m_free(&r.ind);
      m_free(&r.ds);
    }
    RefFacesData = saved_;
    nFw_total = savedCount_;
  }
  FaceScene(const FaceScene&) = delete;
  FaceScene& operator=(const FaceScene&) = delete;

  const std::vector<IUnknown*>& faces() const { return faces_; }

 private:
  std::vector<RefFaceData> items_;
  std::vector<IUnknown*> faces_;
  CountingModel* model_ = nullptr;
  CountingGeometry* geometry_ = nullptr;
  SRefFacesSet saved_;
  int32_t savedCount_ = 0;
};

// One pass over the records: each w-face's share of the selected reference
// faces (all on the one body); the sum of the shares.
double plain_record_pass(const std::vector<char>& selected, std::vector<double>* areas) {
  areas->assign(size_t(kWFaces), 0.0);
  for (int32_t w = 0; w < RefFacesData.count; ++w) {
    const RefFaceData& r = RefFacesData.items[w];
    double all = 0.0, chosen = 0.0;
    for (int32_t e = 0; e < r.n; ++e) {
      all += r.ds[e];
      if (selected[size_t(r.ind[e])]) chosen += r.ds[e];
    }
    if (all > 0.0) (*areas)[size_t(w)] = chosen / all;
  }
  double sum = 0.0;
  for (double a : *areas) sum += a;
  return sum;
}

std::vector<char> first_faces_selected(int64_t count) {
  std::vector<char> selected(size_t(kRefFaces), 0);
  for (int64_t f = 0; f < count; ++f) selected[size_t(f)] = 1;
  return selected;
}

void BM_PlainRecordPass(benchmark::State& state) {
  FaceScene scene;
  const std::vector<char> selected = first_faces_selected(state.range(0));
  std::vector<double> areas;
  double sum = 0.0;
  for (auto _ : state) {
    sum = plain_record_pass(selected, &areas);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["checksum"] = sum;
}
BENCHMARK(BM_PlainRecordPass)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_CollectFaces(benchmark::State& state) {
  FaceScene scene;
  double sum = 0.0;
  SHostCalls calls;
  for (auto _ : state) {
    g_calls = SHostCalls{};
    int32_t resolved = 0, groups = 0;
    const int32_t count = int32_t(state.range(0));
    if (CollectFaces(scene.faces().data(), count, &resolved, &groups) != 1 || resolved != count)
      return state.SkipWithError("faces not collected");
    calls = g_calls;
    sum = 0.0;
    for (double a : CollectedFaces.w_areas) sum += a;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["checksum"] = sum;
  state.counters["model_area"] = CollectedFaces.model_area;
  state.counters["calls_resolve"] = double(calls.resolve);
  state.counters["calls_body_key"] = double(calls.bodyKey);
  state.counters["calls_body_count"] = double(calls.bodyCount);
  state.counters["calls_face_parts"] = double(calls.faceParts);
  state.counters["calls_tessellate"] = double(calls.tessellate);
  state.counters["calls_all"] =
      double(calls.resolve + calls.bodyKey + calls.bodyCount + calls.faceParts + calls.tessellate);
}
BENCHMARK(BM_CollectFaces)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// CollectFaces against the plain pass over the records, alternating; with
// `without_records` the call runs with the records left out (host calls,
// model areas, the zeroed arrays: where its time goes beside the record
// pass), and its checksum is 0.
void collect_faces_pairs(benchmark::State& state, bool without_records) {
  FaceScene scene;
  const int32_t count = int32_t(state.range(0));
  const std::vector<char> selected = first_faces_selected(count);
  std::vector<double> areas;
  const SRefFacesSet records = RefFacesData;
  double plain = 0.0, collected = 0.0;
  run_pairs(
      state, 5,
      [&] {
        int32_t resolved = 0, groups = 0;
        if (without_records) RefFacesData.items = nullptr;
        CollectFaces(scene.faces().data(), count, &resolved, &groups);
        RefFacesData = records;
        collected = 0.0;
        for (double a : CollectedFaces.w_areas) collected += a;
        benchmark::DoNotOptimize(collected);
      },
      [&] {
        plain = plain_record_pass(selected, &areas);
        benchmark::DoNotOptimize(plain);
      });
  state.counters["checksum"] = collected;
  state.counters["checksum_plain"] = plain;
}

void BM_CollectFacesPairs(benchmark::State& state) { collect_faces_pairs(state, false); }
BENCHMARK(BM_CollectFacesPairs)->Arg(10)->Arg(1000)->Iterations(41);

void BM_CollectFacesNoRecordsPairs(benchmark::State& state) { collect_faces_pairs(state, true); }
BENCHMARK(BM_CollectFacesNoRecordsPairs)->Arg(1000)->Iterations(41);

// ---- the wall-loads table ----

constexpr int kTableRows = 100000;

// The fixture cube with walls on every side, loaded by the library's own
// load in a private folder; the wall-face list stands for 1e5 faces by
// listing the cube's wall faces over again.
class WallScene {
 public:
  explicit WallScene(bool listedOver) {
    mesh_of(0);
    char pattern[] = "/tmp/qv_surfparbench_XXXXXX";
    folder = mkdtemp(pattern);
    if (chdir(folder.c_str()) != 0) return;
    testsupport::SFieldSetup setup = testsupport::default_field();
    setup.cells[0] = setup.cells[1] = setup.cells[2] = 32;
    for (int8_t& m : setup.side_wall_marker) m = -1;
    const std::string name = folder + "/cube.fld";
    if (testsupport::write_field_file(name, setup).empty()) return;
    if (!listedOver) {
      // The surface parameters ask the project for its model.
      project = new fake::FolderProject(folder);
      SetProjectData(project);
      if (InitUserDLL3() != 1) return;
    }
    set_v_int_arr(119, 1);  // quiet
    if (LoadFlowField(name.c_str()) != 1 || !create_visualization_parameters()) return;
    if (!listedOver) {
      ready = nFw_total > 0;
      return;
    }
    for (int32_t i = 0; Face_frw.faces != nullptr && int32_t(many.size()) < kTableRows; ++i)
      many.push_back(Face_frw.faces[i % Face_frw.count]);
    saved = Face_frw;
    Face_frw.faces = many.data();
    Face_frw.count = int32_t(many.size());
    const std::string table = folder + "/table.txt";
    OutputNames[1] = std::u16string(table.begin(), table.end());
    ready = Face_frw.count == kTableRows;
  }
  ~WallScene() {
    if (!many.empty()) Face_frw = saved;
    FreeMemory();
    if (project != nullptr) {
      SetProjectData(nullptr);
      project->Release();
    }
    std::filesystem::remove_all(folder);
  }
  WallScene(const WallScene&) = delete;
  WallScene& operator=(const WallScene&) = delete;

  std::string folder;
  bool ready = false;
  std::vector<FACE_W*> many;
  SFaceList saved;
  fake::FolderProject* project = nullptr;
};

double file_bytes(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1.0 : double(size);
}

void BM_WallLoadsTable(benchmark::State& state) {
  WallScene scene(true);
  if (!scene.ready) return state.SkipWithError("no wall field");
  for (auto _ : state)
    if (SurfaceForceDistribution() != 1) return state.SkipWithError("table not written");
  state.counters["rows"] = Face_frw.count;
  state.counters["bytes"] = file_bytes(scene.folder + "/table.txt");
}
BENCHMARK(BM_WallLoadsTable)->Unit(benchmark::kMillisecond);

// The same heads, rows and sum line from values gathered beforehand: the
// face's centre, area vector and pressure force (the cube's walls carry no
// wall records, so the friction is 0 in the table too).
// The rows of the table for fprintf alone: 9 values per face.
std::vector<double> wall_rows() {
  std::vector<double> rows;
  for (int32_t i = 0; i < Face_frw.count; ++i) {
    const FACE_W* f = Face_frw.faces[i];
    const CV* cv = f->r_cv != nullptr && !f->r_cv->is_solid() ? f->r_cv : f->l_cv;
    const double p = cv != nullptr && cv->U != nullptr ? cv->U[0] : 0.0;
    const double v[9] = {f->crd[0], f->crd[1], f->crd[2], f->area * f->normal[0], f->area * f->normal[1],
                         f->area * f->normal[2], -p * f->normal[0] * f->area, -p * f->normal[1] * f->area,
                         -p * f->normal[2] * f->area};
    rows.insert(rows.end(), v, v + 9);
  }
  return rows;
}

// Writes the table's heads, rows and sum line with fprintf alone; false
// when the file cannot be written.
bool write_plain_table(const std::string& path, const std::vector<double>& rows) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  std::fprintf(file, "Wall Loads Distribution\n%s\n\n", "cube.fld");
  std::fprintf(file, "%-10s%-15s%-15s%-15s%-15s%-15s%-15s%-15s%-15s%-15s\n\n", "N", "Xs", "Ys", "Zs", "d_Sx",
               "d_Sy", "d_Sz", "Fx", "Fy", "Fz");
  double sums[6] = {0, 0, 0, 0, 0, 0};
  for (int32_t i = 0; i < Face_frw.count; ++i) {
    const double* r = &rows[size_t(i) * 9];
    std::fprintf(file, "%-10d%-15g%-15g%-15g%-15g%-15g%-15g%-15g%-15g%-15g\n", i, r[0], r[1], r[2], r[3], r[4],
                 r[5], r[6], r[7], r[8]);
    for (int a = 0; a < 6; ++a) sums[a] += r[3 + a];
  }
  std::fprintf(file, "\n%-55s%-15g%-15g%-15g%-15g%-15g%-15g\n\n", "  SUM =", sums[0], sums[1], sums[2], sums[3],
               sums[4], sums[5]);
  return std::fclose(file) == 0;
}

void BM_FprintfRows(benchmark::State& state) {
  WallScene scene(true);
  if (!scene.ready) return state.SkipWithError("no wall field");
  const std::vector<double> rows = wall_rows();
  const std::string path = scene.folder + "/plain.txt";
  for (auto _ : state)
    if (!write_plain_table(path, rows)) return state.SkipWithError("cannot write");
  state.counters["rows"] = Face_frw.count;
  state.counters["bytes"] = file_bytes(path);
  // 1 when the table's file holds exactly these bytes.
  std::string a, b;
  if (SurfaceForceDistribution() == 1) {
    std::FILE* x = std::fopen((scene.folder + "/table.txt").c_str(), "rb");
    std::FILE* y = std::fopen(path.c_str(), "rb");
    for (int c; x != nullptr && (c = std::fgetc(x)) != EOF;) a.push_back(char(c));
    for (int c; y != nullptr && (c = std::fgetc(y)) != EOF;) b.push_back(char(c));
    if (x != nullptr) std::fclose(x);
    if (y != nullptr) std::fclose(y);
  }
  state.counters["same_bytes_as_table"] = !a.empty() && a == b ? 1 : 0;
}
BENCHMARK(BM_FprintfRows)->Unit(benchmark::kMillisecond);

// The wall-loads table against fprintf alone, alternating.
void BM_WallLoadsPairs(benchmark::State& state) {
  WallScene scene(true);
  if (!scene.ready) return state.SkipWithError("no wall field");
  const std::vector<double> rows = wall_rows();
  const std::string path = scene.folder + "/plain.txt";
  run_pairs(
      state, 1, [] { SurfaceForceDistribution(); }, [&] { write_plain_table(path, rows); });
  state.counters["bytes"] = file_bytes(scene.folder + "/table.txt");
}
BENCHMARK(BM_WallLoadsPairs)->Iterations(15);

// ---- the surface parameters of one face ----

// Every w-face of the cube's walls lies on model face 1 (reference face 1,
// body key 0), so the request's one face touches all W of them.
class OneFaceRecords {
 public:
  OneFaceRecords() {
    saved_ = RefFacesData;
    items_.resize(size_t(nFw_total));
    for (int32_t w = 0; w < nFw_total; ++w) {
      RefFaceData& r = items_[size_t(w)];
      std::memset(&r, 0, sizeof r);
      r.Add(1, Fw_total[w].area);
    }
    RefFacesData.items = items_.data();
    RefFacesData.count = nFw_total;
  }
  ~OneFaceRecords() {
    for (RefFaceData& r : items_) {
      m_free(&r.ind);
      m_free(&r.ds);
    }
    RefFacesData = saved_;
  }
  OneFaceRecords(const OneFaceRecords&) = delete;
  OneFaceRecords& operator=(const OneFaceRecords&) = delete;

 private:
  std::vector<RefFaceData> items_;
  SRefFacesSet saved_;
};

// The cube's walls count as fluid-side walls of the model (geometry type 0
// for the cells outside the geometry table) while a request runs.
struct SSurfaceRequest {
  surfpartest::FakeModel* model = new surfpartest::FakeModel;
  surfpartest::FakeFace face{1};
  IUnknown* faces[1] = {&face};
  int32_t savedType = Geometries.default_type;
  SSurfaceRequest() {
    model->body = {0, 0};
    SurfparHostModel = model;
    Geometries.default_type = 0;
  }
  ~SSurfaceRequest() {
    Geometries.default_type = savedType;
    SurfparHostModel = nullptr;
    model->Release();
  }
  FPAR_LIST List() {
    FPAR_LIST list{};
    list.name = L"bench";
    list.faces = faces;
    list.n_faces = 1;
    for (int a = 0; a < 3; ++a) list.axes[4 * a] = 1.0;
    return list;
  }
};

double items_checksum(const FPAR_RESULTS* r) {
  double sum = 0.0;
  for (const FPAR_ITEM* it = r->begin; it != r->end; ++it)
    if (std::isfinite(it->value)) sum += it->value;
  return sum;
}

void BM_SurfaceParameters(benchmark::State& state) {
  WallScene scene(false);
  if (!scene.ready) return state.SkipWithError("no wall field");
  OneFaceRecords records;
  SSurfaceRequest request;
  double sum = 0.0;
  int64_t items = 0;
  for (auto _ : state) {
    FPAR_LIST list = request.List();
    if (sw_CollectSurfaceParameters(&list) != 1) return state.SkipWithError("not computed");
    sum = items_checksum(list.results);
    items = list.results->end - list.results->begin;
    FreeFparList(list.results);
  }
  state.counters["checksum"] = sum;
  state.counters["items"] = double(items);
  state.counters["w_faces"] = nFw_total;
}
BENCHMARK(BM_SurfaceParameters)->Unit(benchmark::kMillisecond);

// The list the scan evaluates; each place adds its evaluated values.
CFparQueryList* g_scanned = nullptr;
int64_t g_evaluated = 0;

int32_t sum_entries(SFpInfo*, int32_t, void* user) {
  auto* sum = static_cast<double*>(user);
  for (const SFparEntry& e : g_scanned->entries)
    if (e.active && std::isfinite(e.value)) {
      *sum += e.value;
      ++g_evaluated;
    }
  return 0;
}

// The query list of the request's main pass: one entry per item of the
// call's results, as the call builds it. False when the call fails.
bool main_pass_query(SSurfaceRequest& request, CFparQueryList* query) {
  FPAR_LIST list = request.List();
  if (sw_CollectSurfaceParameters(&list) != 1) return false;
  query->Clear(results_fpar_slots());
  for (const FPAR_ITEM* it = list.results->begin; it != list.results->end; ++it) query->AddParam(it->id, it->option);
  query->BuildIndex();
  FreeFparList(list.results);
  return true;
}

// The solver's field scan of the same faces with the query list of the
// call's main pass: one entry per item of its results, as the call builds
// it.
void BM_ScanFieldSameList(benchmark::State& state) {
  WallScene scene(false);
  if (!scene.ready) return state.SkipWithError("no wall field");
  OneFaceRecords records;
  SSurfaceRequest request;
  CFparQueryList query;
  if (!main_pass_query(request, &query)) return state.SkipWithError("not computed");
  g_scanned = &query;
  double sum = 0.0;
  for (auto _ : state) {
    sum = 0.0;
    g_evaluated = 0;
    ScanField(&query, sum_entries, SCAN_FACES, nullptr, &sum);
    benchmark::DoNotOptimize(sum);
  }
  g_scanned = nullptr;
  state.counters["checksum"] = sum;
  state.counters["values_per_scan"] = double(g_evaluated);
  state.counters["w_faces"] = nFw_total;
  state.counters["query_entries"] = double(query.entries.size());
}
BENCHMARK(BM_ScanFieldSameList)->Unit(benchmark::kMillisecond);

// The call against the scan with its main pass's list, alternating.
void BM_SurfacePairs(benchmark::State& state) {
  WallScene scene(false);
  if (!scene.ready) return state.SkipWithError("no wall field");
  OneFaceRecords records;
  SSurfaceRequest request;
  CFparQueryList query;
  if (!main_pass_query(request, &query)) return state.SkipWithError("not computed");
  g_scanned = &query;
  double scanned = 0.0, items = 0.0;
  run_pairs(
      state, 1,
      [&] {
        FPAR_LIST l = request.List();
        if (sw_CollectSurfaceParameters(&l) == 1) items = items_checksum(l.results);
        FreeFparList(l.results);
      },
      [&] {
        scanned = 0.0;
        ScanField(&query, sum_entries, SCAN_FACES, nullptr, &scanned);
        benchmark::DoNotOptimize(scanned);
      });
  g_scanned = nullptr;
  state.counters["checksum"] = items;
  state.counters["checksum_scan"] = scanned;
}
BENCHMARK(BM_SurfacePairs)->Iterations(41);

// The face collection of that request alone: the share of the call that
// is not the scan.
void BM_CollectOneFace(benchmark::State& state) {
  WallScene scene(false);
  if (!scene.ready) return state.SkipWithError("no wall field");
  OneFaceRecords records;
  SSurfaceRequest request;
  double sum = 0.0;
  for (auto _ : state) {
    int32_t resolved = 0, groups = 0;
    if (CollectFaces(request.faces, 1, &resolved, &groups) != 1) return state.SkipWithError("not collected");
    sum = 0.0;
    for (double a : CollectedFaces.w_areas) sum += a;
    benchmark::DoNotOptimize(sum);
  }
  free_collected_faces();
  state.counters["checksum"] = sum;
}
BENCHMARK(BM_CollectOneFace)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
