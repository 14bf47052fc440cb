// Cut plots and vector grids of the results library, each beside what it
// is measured against:
// - a cut plane z = 0.45 of the fixture cube with N^3 cells (N = 32 and
//   64: the cut cells grow 4x), the whole plot (SetCoordinates, every
//   GetPortion, FreeCoordinates);
// - the build alone against all GetPortion calls of the same plot;
// - the values pass's evaluation of all corners of a cell in one call
//   against one call per corner (a plain loop over the same points);
// - the memory and the allocations per work triangle of a build;
// - merging the mesh lines of a 256^2 section against adding them;
// - the adaptive vector grid in uniform flow against the simple grid.
// Field: the test fixture's fluid cube (T = 300 + 10x + 20y + 30z), loaded
// by the library's own load. Each benchmark prints a checksum.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "heap_counter.h"
#include "support/field_fixture.h"
#include "viewer/eval/point_locate.h"
#include "viewer/eval/probe_settings.h"
#include "viewer/eval/w_sec4.h"
#include "viewer/eval/w_sec5.h"
#include "viewer/eval/w_sec_lst.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"

extern "C" int32_t LoadFlowField(const void* path);
extern "C" void FreeMemory();
extern "C" int32_t set_v_int_arr(int32_t index, int32_t value);

namespace {

const char16_t kTemperature[] = u"F29A5B7A-DC60-4d0a-91F3-B3E0A073A6D9";

// The loaded field: N cells a side, in rotation (the fixture's) or in
// uniform flow along x. Written once per kind in a private folder that is
// also the depository's current folder.
struct SBenchFields {
  std::string folder;
  std::pair<int, bool> loaded{0, false};
  SBenchFields() {
    char pattern[] = "/tmp/qv_secbench_XXXXXX";
    folder = mkdtemp(pattern);
    if (chdir(folder.c_str()) != 0) folder.clear();
  }
  ~SBenchFields() { std::filesystem::remove_all(folder); }
  bool Load(int n, bool uniform) {
    if (loaded == std::make_pair(n, uniform)) return true;
    testsupport::SFieldSetup setup = testsupport::default_field();
    setup.cells[0] = setup.cells[1] = setup.cells[2] = n;
    if (uniform)
      for (auto& slot : setup.slots) {
        if (slot.slot == testsupport::FIELD_SLOT_MOMENTUM)
          slot.value = [](const double* c) { return testsupport::field_rho(c) * 2.0; };
        if (slot.slot == testsupport::FIELD_SLOT_MOMENTUM + 1) slot.value = [](const double*) { return 0.0; };
      }
    const std::string name = folder + "/cube" + std::to_string(n) + (uniform ? "u" : "") + ".fld";
    if (!std::filesystem::exists(name) && testsupport::write_field_file(name, setup).empty()) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return false;
    }
    FreeCoordinates();
    FreeMemory();
    set_v_int_arr(119, 1);  // quiet
    if (LoadFlowField(name.c_str()) != 1 || !create_visualization_parameters()) {
      std::fprintf(stderr, "cannot load %s\n", name.c_str());
      return false;
    }
    for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain->slot_T = testsupport::FIELD_SLOT_T;
    loaded = {n, uniform};
    return true;
  }
};

SBenchFields& fields() {
  static SBenchFields f;
  return f;
}

// The plane z = 0.45 over the whole domain, filled with T in N bands.
struct SPlane {
  PLOT_TRIANGLE t[2];
  SPlane() {
    const float tri[2][9] = {{0, 0, 0.45f, 1, 0, 0.45f, 1, 1, 0.45f}, {0, 0, 0.45f, 1, 1, 0.45f, 0, 1, 0.45f}};
    for (int k = 0; k < 2; ++k) {
      t[k] = PLOT_TRIANGLE{};
      for (int i = 0; i < 9; ++i) t[k].corners[i] = tri[k][i];
      t[k].vertex_normals[2] = 1;
      t[k].normal_mode = 1;
    }
  }
  SECTION_COORDINATES Request(int32_t levels) {
    SECTION_COORDINATES r{};
    r.section_kind = 1;
    r.body_filter = -1;
    r.triangle_count = 2;
    r.plot_triangles = t;
    r.keep_normals = 1;
    r.interpolate = 1;
    r.profile_scale = 0.1;
    r.fill_on = 1;
    r.fill_levels = levels;
    r.fill_param = kTemperature;
    r.fill_min = 300;
    r.fill_max = 360;
    r.clip_to_box = 1;
    const double box[6] = {0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 6; ++i) r.box[i] = box[i];
    return r;
  }
};

double tri_area(const float* a, const float* b, const float* c) {
  const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// All portions of a built plot; the band areas' checksum (area x band).
double portions(const SECTION_COORDINATES& r, int32_t* count) {
  double sum = 0;
  int32_t finished = 0;
  while (!finished) {
    double progress = 0;
    SECTION_PORTION* bands = nullptr;
    ISOLINE_PORTION* iso = nullptr;
    if (GetPortion(&progress, &bands, &iso, &finished) != 1) return -1;
    ++*count;
    for (int32_t i = 0; bands != nullptr && i <= r.fill_levels; ++i) {
      const auto* t = static_cast<const float*>(bands[i].triangles.items);
      for (int32_t k = 0; k < bands[i].triangles.count; ++k)
        sum += (i + 1) * tri_area(t + 9 * k, t + 9 * k + 3, t + 9 * k + 6);
      const auto* q = static_cast<const float*>(bands[i].quads.items);
      for (int32_t k = 0; k < bands[i].quads.count; ++k)
        sum += (i + 1) * (tri_area(q + 12 * k, q + 12 * k + 3, q + 12 * k + 6) +
                          tri_area(q + 12 * k, q + 12 * k + 6, q + 12 * k + 9));
    }
  }
  return sum;
}

// Arg: cells a side. The whole plot of 256 bands.
void BM_CutPlane(benchmark::State& state) {
  if (!fields().Load(int(state.range(0)), false)) return state.SkipWithError("no field");
  SPlane plane;
  double sum = 0;
  int64_t triangles = 0;
  for (auto _ : state) {
    SECTION_COORDINATES r = plane.Request(256);
    if (SetCoordinates(&r) != 1) return state.SkipWithError("not built");
    triangles = SectionBuilder.pushed;
    int32_t n = 0;
    sum = portions(r, &n);
    FreeCoordinates();
  }
  state.counters["checksum"] = sum;
  state.counters["work_triangles"] = double(triangles);
}
BENCHMARK(BM_CutPlane)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// Arg 0: SetCoordinates alone; arg 1: all GetPortion calls of that plot.
void BM_BuildOrPortions(benchmark::State& state) {
  if (!fields().Load(64, false)) return state.SkipWithError("no field");
  SPlane plane;
  double sum = 0;
  int32_t count = 0;
  for (auto _ : state) {
    SECTION_COORDINATES r = plane.Request(256);
    if (state.range(0) == 1) state.PauseTiming();
    if (SetCoordinates(&r) != 1) return state.SkipWithError("not built");
    if (state.range(0) == 1) state.ResumeTiming();
    if (state.range(0) == 0) state.PauseTiming();
    count = 0;
    sum = portions(r, &count);
    FreeCoordinates();
    if (state.range(0) == 0) state.ResumeTiming();
  }
  state.counters["checksum"] = sum;
  state.counters["portions"] = count;
}
BENCHMARK(BM_BuildOrPortions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The corners of the work triangles of a cut, grouped by their cell.
struct SCorners {
  std::vector<std::pair<CV*, std::vector<double>>> cells;
  size_t corners = 0;
  SPointParameter param;
  CVisualizationParameter* held = nullptr;
  bool Make() {
    if (!cells.empty()) return true;
    if (!fields().Load(64, false)) return false;
    SPlane plane;
    SECTION_COORDINATES r = plane.Request(256);
    if (SetCoordinates(&r) != 1) return false;
    std::map<CV*, size_t> at;
    for (int32_t i = 0; i < SectionBuilder.work_stack.count; ++i) {
      const SECTION_TRIANGLE* t = block_list_at<SECTION_TRIANGLE>(SectionBuilder.work_stack, i);
      double c[3];
      for (int a = 0; a < 3; ++a) c[a] = (double(t->vertices[a]) + t->vertices[3 + a] + t->vertices[6 + a]) / 3;
      CV* cv = find_cv_by_point(c, nullptr, nullptr);
      if (cv == nullptr) continue;
      auto [it, fresh] = at.emplace(cv, cells.size());
      if (fresh) cells.emplace_back(cv, std::vector<double>());
      for (int k = 0; k < 9; ++k) cells[it->second].second.push_back(t->vertices[k]);
      corners += 3;
    }
    held = SectionBuilder.fill_parameter;
    held->AddRef();
    FreeCoordinates();
    param.object = held;
    param.vector = held->m_vector;
    param.location = held->m_location;
    return true;
  }
};

SCorners& corners() {
  static SCorners c;
  return c;
}

// Arg 0: one evaluate_points call per cell with all its corners (the
// values pass); arg 1: one call per corner.
void BM_CornerValues(benchmark::State& state) {
  SCorners& c = corners();
  if (!c.Make()) return state.SkipWithError("no corners");
  std::vector<double> values;
  double sum = 0;
  // A 32-bit FNV-1a hash of the bytes of every value: a change that must
  // leave the values alone shows here.
  uint32_t hash = 2166136261u;
  for (auto _ : state) {
    sum = 0;
    hash = 2166136261u;
    for (auto& [cv, pts] : c.cells) {
      const int32_t n = int32_t(pts.size() / 3);
      values.assign(size_t(n), 0.0);
      if (state.range(0) == 0) {
        evaluate_points(cv->brick, cv, nullptr, pts.data(), n, values.data(), 1, &c.param, 4);
      } else {
        for (int32_t k = 0; k < n; ++k)
          evaluate_points(cv->brick, cv, nullptr, pts.data() + 3 * k, 1, values.data() + k, 1, &c.param, 4);
      }
      for (double v : values) sum += v;
      const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
      for (size_t b = 0; b < values.size() * sizeof(double); ++b) hash = (hash ^ bytes[b]) * 16777619u;
    }
  }
  state.counters["checksum"] = sum / double(c.corners);
  state.counters["values_hash"] = static_cast<double>(hash);
  state.counters["cells"] = double(c.cells.size());
  state.counters["corners"] = double(c.corners);
  state.counters["ns_per_corner"] =
      benchmark::Counter(double(c.corners), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CornerValues)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The heap a build holds per work triangle, and the allocations it made.
void BM_WorkTriangleMemory(benchmark::State& state) {
  if (!fields().Load(64, false)) return state.SkipWithError("no field");
  SPlane plane;
  double bytes = 0, allocs = 0, triangles = 0;
  for (auto _ : state) {
    SECTION_COORDINATES r = plane.Request(256);
    const long live = heapcount::g_live, count = heapcount::g_count;
    if (SetCoordinates(&r) != 1) return state.SkipWithError("not built");
    const long after = heapcount::g_live, made = heapcount::g_count - count;
    triangles = double(SectionBuilder.work_stack.count);
    bytes = double(after - live) / triangles;
    allocs = 1000.0 * double(made) / triangles;
    FreeCoordinates();
  }
  state.counters["work_triangles"] = triangles;
  state.counters["bytes_per_triangle"] = bytes;
  state.counters["allocs_per_1000"] = allocs;
  state.counters["checksum"] = triangles;
}
BENCHMARK(BM_WorkTriangleMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

// The lines of a 256 x 256 section as its cells give them (each cell's
// two minimum sides, the domain's maximum sides once): added only (arg 0),
// added and merged at once (arg 1), or added and merged bucket by bucket
// (arg 2, the same lines left). With a merge, the counters `add_ms` and
// `merge_ms` give the thread CPU time of the two steps within the same
// iterations, so that both meet the heap in the same state.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

void BM_MeshLines(benchmark::State& state) {
  constexpr int kN = 256;
  const double domain[6] = {0, 1, 0, 1, 0, 1};
  MESH_LINE_LIST list{};
  int64_t kept = 0;
  // A 32-bit FNV-1a hash of the ends, lengths and codes of the lines left,
  // in chain order: the same for every merge that leaves the same lines.
  uint32_t hash = 0;
  double add_ms = 0, merge_ms = 0;
  for (auto _ : state) {
    const double start = thread_cpu_ms();
    for (int j = 0; j <= kN; ++j)
      for (int i = 0; i <= kN; ++i) {
        const double x = double(i) / kN, y = double(j) / kN, dx = 1.0 / kN;
        const double p[3] = {x, y, 0.5}, px[3] = {x + dx, y, 0.5}, py[3] = {x, y + dx, 0.5};
        if (i < kN) mesh_line_add(&list, p, px, -1, domain);
        if (j < kN) mesh_line_add(&list, p, py, -1, domain);
      }
    const double added = thread_cpu_ms();
    if (state.range(0) == 1) mesh_line_merge_all(&list);
    if (state.range(0) == 2)
      for (int k = 0; k < 98; ++k) mesh_line_merge_bucket(&list, k);
    add_ms += added - start;
    merge_ms += thread_cpu_ms() - added;
    kept = 0;
    hash = 2166136261u;
    for (const MESH_LINE* l = list.first; l != nullptr; l = l->next) {
      ++kept;
      // What a line holds, its link left out.
      auto mix = [&hash](const void* at, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(at);
        for (size_t b = 0; b < size; ++b) hash = (hash ^ bytes[b]) * 16777619u;
      };
      mix(l->p1, sizeof l->p1);
      mix(l->p2, sizeof l->p2);
      mix(&l->length, sizeof l->length);
      mix(&l->bucket_code, sizeof l->bucket_code);
    }
    mesh_line_clear(&list);
  }
  state.counters["checksum"] = double(kept);
  state.counters["lines_hash"] = double(hash);
  if (state.range(0) != 0) {
    state.counters["add_ms"] = benchmark::Counter(add_ms, benchmark::Counter::kAvgIterations);
    state.counters["merge_ms"] = benchmark::Counter(merge_ms, benchmark::Counter::kAvgIterations);
  }
}
BENCHMARK(BM_MeshLines)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Vectors of the plane z = 0.45 in uniform flow, step 1/128 on the 64^3
// field: arg 0 the simple grid, arg 1 the adaptive grid.
void BM_VectorGrid(benchmark::State& state) {
  if (!fields().Load(64, true)) return state.SkipWithError("no field");
  probe_settings_reset();
  SProbeSettings& s = ProbeSettings;
  s.kind = 1;
  s.grid_step = 1.0 / 128;
  s.origin[2] = 0.45;
  s.normal[2] = 1.0;
  s.direction[0] = 1.0;
  s.grid_variant = int32_t(state.range(0));
  s.vector = VisParams->FindByID(5, true);
  if (s.vector == nullptr) return state.SkipWithError("no velocity");
  s.vector->AddRef();
  const float tri[2][9] = {{0, 0, 0.45f, 1, 0, 0.45f, 1, 1, 0.45f}, {0, 0, 0.45f, 1, 1, 0.45f, 0, 1, 0.45f}};
  const double box[6] = {0.001, 0.999, 0.001, 0.999, 0, 1};
  double sum = 0;
  int64_t count = 0;
  for (auto _ : state) {
    sum = 0;
    count = 0;
    for (const auto& t : tri) {
      LINE_LIST* l = get_from_triangle(t, 0, 0, box, PROBE_VECTORS | PROBE_BOX, nullptr);
      if (l == nullptr) return state.SkipWithError("no vectors");
      for (const VECT_U* v = l->first; v != nullptr; v = v->next, ++count) sum += v->vector[0];
      Free_List(l, 4);
    }
  }
  // A 32-bit FNV-1a hash of the bytes of every vector's point, vector,
  // length and value, from one more call outside the timing: a change that
  // must leave the vectors alone shows here.
  uint32_t hash = 2166136261u;
  auto hashBytes = [&hash](const void* p, size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (size_t b = 0; b < n; ++b) hash = (hash ^ bytes[b]) * 16777619u;
  };
  for (const auto& t : tri) {
    LINE_LIST* l = get_from_triangle(t, 0, 0, box, PROBE_VECTORS | PROBE_BOX, nullptr);
    for (const VECT_U* v = l != nullptr ? l->first : nullptr; v != nullptr; v = v->next) {
      hashBytes(v->point, sizeof v->point);
      hashBytes(v->vector, sizeof v->vector);
      hashBytes(&v->length, sizeof v->length);
      hashBytes(&v->value, sizeof v->value);
    }
    Free_List(l, 4);
  }
  probe_settings_reset();
  state.counters["checksum"] = sum;
  state.counters["vectors"] = double(count);
  state.counters["vectors_hash"] = static_cast<double>(hash);
}
BENCHMARK(BM_VectorGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
