// Flow trajectories of the results library, run in this process on the
// rigid rotation (u = -3y, v = 3x, w = 0) in the box [-1,1] x [-1,1] x
// [0,0.25] of 32 x 32 x 2 whole fluid cells:
//   - BM_TraceOneWorker: FlowPath_mt with one worker, 256 starts on rings,
//     forward for 2 s, no thinning; reports traced points per second;
//   - BM_PlainLoop: the evaluations a step makes (three velocities at
//     points, interpolate_at_point) along the same rings, as many as the
//     traced points, for the cost per point a trace adds to them;
//   - BM_Workers/N: the same request on N workers (setting 109 = N - 1),
//     with the process's CPU time a point and its waits, preemptions and
//     page faults a request (see benchfield::SUsage), the calling
//     thread's CPU time releasing a request's results (free_cpu_us), and
//     the bits of one request as the label;
//   - BM_WorkersAgainstOne/N: requests on one worker and on N alternated in
//     short blocks, so that both meet the same machine (its load, and the
//     core the calling thread is on): the medians of both and their ratio
//     (speedup), with the process's CPU time a point of each;
//   - BM_RequestOverhead/N: the request without tracing (every start stops
//     at its first point): the trajectories' records, waking the workers
//     (kept from the request before) and their first evaluation, and
//     releasing the results; the CPU column is the calling thread's;
//   - BM_WriteFile / BM_PlainFprintf: the flow-path writer against a plain
//     fprintf loop of the same lines (a 200,000-point trajectory);
//   - BM_ThinTrajectory / BM_PlainMove: thinning a 200,000-point path
//     against a loop that moves its points down by one place.
// BM_TraceOneWorker also reports the evaluator pools' hit rate, their
// misses and the cells entered a step, and the per-point arrays' allocated
// bytes a stored point, unthinned and thinned.
// Each benchmark reports a checksum of what it computed.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "platform/win/wtext.h"
#include "services/fake_host.h"
#include "support/field_fixture.h"
#include "rotation_field.h"
#include "common/results/flowpath_records.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/paths/fp_evaluator_pool.h"
#include "viewer/paths/w_flowpath2.h"
#include "viewer/paths/w_flowpath_file.h"
#include "viewer/paths/w_flowpath_mt.h"


namespace {

namespace fs = std::filesystem;

constexpr int kStarts = benchfield::kRingStarts;
constexpr double kTime = 2.0;

benchfield::SRotationField Field;


// How far a request's trajectories stayed on their rings: the largest
// relative radius error at a trajectory's last point, and the mean step
// length in units of the cell width (2 / 32).
struct SRingError {
  double radius = 0;
  double step_cells = 0;
  double hit_rate = 0;         // evaluator requests served by an evaluator already set to the target
  double bytes_per_point = 0;  // the per-point arrays' allocated bytes over the stored points
  double heap_per_point = 0;   // the heap blocks behind those arrays over the stored points
  double misses_per_step = 0;  // evaluator requests that set an evaluator anew, a step
  double cells_per_step = 0;   // cells entered between consecutive stored points, a step
};

// The cell of the 32 x 32 columns that holds (x, y).
int64_t ColumnOf(double x, double y) {
  const auto index = [](double v) { return int64_t(std::floor((v + 1.0) / (2.0 / 32.0))); };
  return index(x) * 64 + index(y);
}

// CPU seconds the calling thread has run.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Traces the rings on `workers` workers for `time` seconds; the points
// traced and a checksum (and, when asked, how far they left their rings,
// and the calling thread's CPU seconds releasing the results, added to
// `released`).
int64_t Trace(int32_t workers, double* checksum, double time = kTime, SRingError* error = nullptr,
              benchfield::SBits* bits = nullptr, int32_t extra_flags = 0, double* released = nullptr) {
  std::vector<FP_START> starts = benchfield::RingStarts();
  FLOW_PATH r = benchfield::RingRequest(starts, time, workers);
  r.options.flags |= extra_flags;
  int64_t points = 0;
  double length = 0;
  int64_t steps = 0;
  double uses = 0, hits = 0, bytes = 0, heap = 0, cells = 0;
  const auto block = [](const void* data) {
    return data != nullptr ? double(malloc_usable_size(const_cast<void*>(data))) : 0.0;
  };
  if (FlowPath_mt(&r) == 1)
    for (size_t i = 0; i < r.trajectories->size(); ++i) {
      const FP_TRAJECTORY& t = (*r.trajectories)[i];
      points += t.point_count;
      if (t.point_count > 0) *checksum += t.positions.data[3 * (t.point_count - 1)];
      if (bits != nullptr && t.point_count > 0) {
        bits->Add(t.positions.data, 3 * sizeof(float) * size_t(t.point_count));
        bits->Add(t.times.data, sizeof(float) * size_t(t.point_count));
        bits->Add(t.lengths.data, sizeof(float) * size_t(t.point_count));
        bits->Add(&t.stop_code, sizeof t.stop_code);
      }
      if (error == nullptr) continue;
      if (t.pool != nullptr) uses += t.pool->uses, hits += t.pool->hits;
      bytes += double(t.positions.capacity) * sizeof(float) + double(t.times.capacity) * sizeof(float) +
               double(t.lengths.capacity) * sizeof(float) + double(t.flags.capacity) +
               double(t.values.capacity) * sizeof(double) + double(t.particle_values.capacity) * sizeof(double);
      heap += block(t.positions.data) + block(t.times.data) + block(t.lengths.data) + block(t.flags.data) +
              block(t.values.data) + block(t.particle_values.data);
      if (t.point_count < 2) continue;
      const float* p = t.positions.data;
      const double r0 = std::hypot(double(starts[i].position[0]), double(starts[i].position[1]));
      const int64_t last = 3 * int64_t(t.point_count - 1);
      const double r1 = std::hypot(double(p[last]), double(p[last + 1]));
      error->radius = std::max(error->radius, std::fabs(r1 - r0) / r0);
      for (int64_t k = 3; k <= last; k += 3) {
        length += std::hypot(double(p[k] - p[k - 3]), double(p[k + 1] - p[k - 2]), double(p[k + 2] - p[k - 1]));
        cells += ColumnOf(p[k], p[k + 1]) != ColumnOf(p[k - 3], p[k - 2]) ? 1 : 0;
      }
      steps += t.point_count - 1;
    }
  if (error != nullptr && steps > 0) {
    error->step_cells = length / double(steps) / (2.0 / 32.0);
    error->misses_per_step = (uses - hits) / double(steps);
    error->cells_per_step = cells / double(steps);
  }
  if (error != nullptr && uses > 0) error->hit_rate = hits / uses;
  if (error != nullptr && points > 0) {
    error->bytes_per_point = bytes / double(points);
    error->heap_per_point = heap / double(points);
  }
  const double before = released != nullptr ? ThreadSeconds() : 0.0;
  FREE_FlowPath_mt(&r);
  if (released != nullptr) *released += ThreadSeconds() - before;
  return points;
}

void BM_TraceOneWorker(benchmark::State& state) {
  if (!Field.Load()) return state.SkipWithError("the field did not load");
  double sum = 0;
  int64_t points = 0;
  for (auto _ : state) points += Trace(1, &sum);
  state.counters["points"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
  state.counters["checksum"] = sum / double(state.iterations());
  // Outside the timed loop: the ring error and step length of one request.
  SRingError error;
  double ignored = 0;
  benchfield::SBits bits;
  Trace(1, &ignored, kTime, &error, &bits);
  state.SetLabel(bits.Label());
  state.counters["radius_error"] = error.radius;
  state.counters["step_cells"] = error.step_cells;
  state.counters["pool_hit_rate"] = error.hit_rate;
  state.counters["bytes_point"] = error.bytes_per_point;
  state.counters["heap_point"] = error.heap_per_point;
  state.counters["miss_step"] = error.misses_per_step;
  state.counters["cells_step"] = error.cells_per_step;
  // The same request thinned, as the post-processor asks by default:
  // thinning fits the arrays to the points it keeps.
  SRingError thinned;
  Trace(1, &ignored, kTime, &thinned, nullptr, FP_FLAG_THIN);
  state.counters["bytes_point_thin"] = thinned.bytes_per_point;
  state.counters["heap_point_thin"] = thinned.heap_per_point;
}
BENCHMARK(BM_TraceOneWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three velocity evaluations per traced point, at points along the rings.
void BM_PlainLoop(benchmark::State& state) {
  if (!Field.Load()) return state.SkipWithError("the field did not load");
  double sum = 0;
  const std::vector<FP_START> starts = benchfield::RingStarts();
  double ignored = 0;
  const int64_t points = Trace(1, &ignored);
  const int64_t perRing = points / kStarts;
  int64_t evaluated = 0;
  for (auto _ : state) {
    for (int i = 0; i < kStarts; ++i) {
      const double x = starts[size_t(i)].position[0], y = starts[size_t(i)].position[1];
      for (int64_t k = 0; k < perRing; ++k) {
        const double a = 3.0 * kTime * double(k) / double(perRing);
        for (int e = 0; e < 3; ++e) {
          const double b = a + 0.001 * e;
          const double p[3] = {x * std::cos(b) - y * std::sin(b), x * std::sin(b) + y * std::cos(b), 0.1};
          double U[kPointValues] = {};
          if (interpolate_at_point(p, U, EVAL_FLOW, nullptr, 0, 0) == 1) sum += U[1];
        }
        ++evaluated;
      }
    }
  }
  state.counters["points"] = benchmark::Counter(double(evaluated), benchmark::Counter::kIsRate);
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

void BM_Workers(benchmark::State& state) {
  if (!Field.Load()) return state.SkipWithError("the field did not load");
  double sum = 0;
  int64_t points = 0;
  benchfield::SUsage usage;
  double released = 0;
  for (auto _ : state) {
    usage.Start();
    points += Trace(int32_t(state.range(0)), &sum, kTime, nullptr, nullptr, 0, &released);
    usage.Add();
  }
  state.counters["points"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
  state.counters["checksum"] = sum / double(state.iterations());
  state.counters["free_cpu_us"] = 1e6 * released / double(state.iterations());
  usage.Report(state, points);
  // Outside the timed loop: what one request stored, to compare between
  // worker counts (equal labels: the same bits).
  benchfield::SBits bits;
  double ignored = 0;
  Trace(int32_t(state.range(0)), &ignored, kTime, nullptr, &bits);
  state.SetLabel(bits.Label());
}
// Wall seconds since some fixed time.
double WallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Requests a block holds for each worker count; one more before them is
// not measured (it starts the threads of the new count).
constexpr int kBlockRequests = 4;

void BM_WorkersAgainstOne(benchmark::State& state) {
  if (!Field.Load()) return state.SkipWithError("the field did not load");
  const int32_t counts[2] = {1, int32_t(state.range(0))};
  std::vector<double> wall[2], cpuPerPoint[2];
  double sum = 0;
  int64_t requests = 0;
  for (auto _ : state) {
    for (int c = 0; c < 2; ++c) {
      Trace(counts[c], &sum);
      for (int q = 0; q < kBlockRequests; ++q) {
        benchfield::SUsage usage;
        const double start = WallSeconds();
        usage.Start();
        const int64_t points = Trace(counts[c], &sum);
        usage.Add();
        wall[c].push_back(WallSeconds() - start);
        cpuPerPoint[c].push_back(points > 0 ? usage.cpu / double(points) : 0.0);
      }
      requests += kBlockRequests + 1;
    }
  }
  const double one = Median(wall[0]), many = Median(wall[1]);
  state.counters["one_ms"] = 1e3 * one;
  state.counters["n_ms"] = 1e3 * many;
  state.counters["speedup"] = many > 0 ? one / many : 0.0;
  state.counters["cpu_us_point_1"] = 1e6 * Median(cpuPerPoint[0]);
  state.counters["cpu_us_point_n"] = 1e6 * Median(cpuPerPoint[1]);
  state.counters["checksum"] = requests > 0 ? sum / double(requests) : 0.0;
}
BENCHMARK(BM_WorkersAgainstOne)->Arg(8)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cost of a request without tracing: every start stops at once.
void BM_RequestOverhead(benchmark::State& state) {
  if (!Field.Load()) return state.SkipWithError("the field did not load");
  double sum = 0;
  for (auto _ : state) Trace(int32_t(state.range(0)), &sum, 1e-12);
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_RequestOverhead)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_Workers)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One trajectory of 200,000 points with one recorded value.
struct SLongPath {
  std::vector<FP_TRAJECTORY> list;
  FLOW_PATH request{};
  std::u16string path;
  SLongPath() : list(1) {
    constexpr int32_t n = 200000;
    FP_TRAJECTORY& t = list[0];
    t.positions.SetSize(3 * n);
    t.times.SetSize(n);
    t.lengths.SetSize(n);
    t.values.SetSize(n);
    for (int32_t i = 0; i < n; ++i) {
      t.positions[3 * i] = float(std::cos(1e-4 * i));
      t.positions[3 * i + 1] = float(std::sin(1e-4 * i));
      t.positions[3 * i + 2] = 0.1f;
      t.lengths[i] = float(1e-4 * i);
      t.times[i] = float(3.3e-5 * i);
      t.values[i] = 101325.0 + i;
    }
    t.point_count = n;
    request.trajectories = &list;
    request.options.recorded_count = 1;
    path = qv::to_utf16(qv::from_utf8((fs::temp_directory_path() / "qv_trajbench_paths.txt").string()));
    request.file_path = path.c_str();
    request.write_file = 1;
  }
};

void BM_WriteFile(benchmark::State& state) {
  SLongPath p;
  int32_t ok = 0;
  for (auto _ : state) ok += WriteFlowPathFile(&p.request);
  state.counters["points"] = benchmark::Counter(double(p.list[0].point_count) * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
  state.counters["checksum"] = double(ok) / double(state.iterations());
  fs::remove(qv::to_utf8(qv::from_utf16(p.path)));
}
BENCHMARK(BM_WriteFile)->Unit(benchmark::kMillisecond);

void BM_PlainFprintf(benchmark::State& state) {
  SLongPath p;
  const FP_TRAJECTORY& t = p.list[0];
  const std::string path = qv::to_utf8(qv::from_utf16(p.path));
  long bytes = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return state.SkipWithError("cannot open the file");
    for (int32_t i = 0; i < t.point_count; ++i)
      std::fprintf(f, "%f\t%f\t%f\t%f\t%f\t%g\r\n", double(t.positions.data[3 * i]),
                   double(t.positions.data[3 * i + 1]), double(t.positions.data[3 * i + 2]),
                   double(t.lengths.data[i]), double(t.times.data[i]), t.values.data[i]);
    bytes += std::ftell(f);
    std::fclose(f);
  }
  state.counters["points"] =
      benchmark::Counter(double(t.point_count) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["checksum"] = double(bytes) / double(state.iterations());
  fs::remove(path);
}
BENCHMARK(BM_PlainFprintf)->Unit(benchmark::kMillisecond);

// Thinning a 200,000-point streamline without recorded values (a slow
// turn: most points lie on the chord of their neighbours), against a plain
// loop that moves every point's position, time, length and flag down by
// one place, the data movement any thinning pass makes.
struct SThinPath {
  FP_TRAJECTORY t;
  FP_OPTIONS options{};
  static constexpr int32_t kPoints = 200000;
  SThinPath() {
    options.colour_param = -1;
    Reset();
  }
  // Thinning fits the arrays to the points it keeps: they grow back here.
  void Reset() {
    if (!t.positions.SetSize(3 * kPoints) || !t.times.SetSize(kPoints) || !t.lengths.SetSize(kPoints) ||
        !t.flags.SetSize(kPoints))
      std::abort();
    for (int32_t i = 0; i < kPoints; ++i) {
      t.positions[3 * i] = float(std::cos(1e-4 * i));
      t.positions[3 * i + 1] = float(std::sin(1e-4 * i));
      t.positions[3 * i + 2] = 0.1f;
      t.lengths[i] = float(1e-4 * i);
      t.times[i] = float(3.3e-5 * i);
      t.flags[i] = 1;
    }
    t.point_count = kPoints;
  }
};

void BM_ThinTrajectory(benchmark::State& state) {
  // The library's allocator is set up with the field.
  if (!Field.Load()) return state.SkipWithError("the field did not load");
  SThinPath p;
  int64_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    p.Reset();
    state.ResumeTiming();
    ThinTrajectory(&p.options, &p.t);
    kept += p.t.point_count;
  }
  state.counters["points"] = benchmark::Counter(double(SThinPath::kPoints) * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
  state.counters["kept"] = double(kept) / double(state.iterations());
}
BENCHMARK(BM_ThinTrajectory)->Unit(benchmark::kMillisecond);

void BM_PlainMove(benchmark::State& state) {
  // The library's allocator is set up with the field.
  if (!Field.Load()) return state.SkipWithError("the field did not load");
  SThinPath p;
  double sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    p.Reset();
    state.ResumeTiming();
    FP_TRAJECTORY& t = p.t;
    for (int32_t i = 1; i < SThinPath::kPoints; ++i) {
      for (int k = 0; k < 3; ++k) t.positions.data[3 * (i - 1) + k] = t.positions.data[3 * i + k];
      t.times.data[i - 1] = t.times.data[i];
      t.lengths.data[i - 1] = t.lengths.data[i];
      t.flags.data[i - 1] = t.flags.data[i];
    }
    benchmark::DoNotOptimize(t.positions.data);
    sum += t.positions.data[0];
  }
  state.counters["points"] = benchmark::Counter(double(SThinPath::kPoints) * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
  state.counters["checksum"] = sum / double(state.iterations());
}
BENCHMARK(BM_PlainMove)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
