// The figure's depth order and work files at 10^5 records: SortByDepth
// beside std::stable_sort of the same (record, depth) pairs, and the view
// file made from the model file (read, turned, written, sorted) beside a
// plain fread and fwrite of the same bytes. Each reports a checksum.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "viewer/pictures/figure_files.h"

namespace {

constexpr int kRecords = 100000;

// The fixed seed gives both sort benchmarks the same input. 100000 records share 1000 levels, so
// about 100 tie at each depth; a level of 250 becomes depth 0.25. Record numbers rise with the
// index, which makes the order among ties visible after a sort.
std::vector<SFigureDepth> depths() {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> level(0, 999);  // many ties, as faces of a brick share one
  std::vector<SFigureDepth> d(kRecords);
  for (int i = 0; i < kRecords; ++i) d[size_t(i)] = {i, level(random) * 1e-3};
  return d;
}

void BM_SortByDepth(benchmark::State& state) {
  const std::vector<SFigureDepth> start = depths();
  PictureSettings s;
  // Each pass needs the unsorted pairs back, since the sort works in place; the copy is kept out
  // of the timing.
  for (auto _ : state) {
    state.PauseTiming();
    s.figure_depths = start;
    s.figure_visible = kRecords;
    state.ResumeTiming();
    SortByDepth(s);
    benchmark::DoNotOptimize(s.figure_depths.data());
  }
  state.counters["first"] = s.figure_depths.front().record;
}
BENCHMARK(BM_SortByDepth)->Unit(benchmark::kMillisecond);

void BM_StableSortPairs(benchmark::State& state) {
  const std::vector<SFigureDepth> start = depths();
  std::vector<std::pair<double, int32_t>> pairs(start.size());
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < start.size(); ++i) pairs[i] = {start[i].depth, start[i].record};
    state.ResumeTiming();
    // Only the depth is compared, so records of equal depth stay in rising order through the
    // sort's stability.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(pairs.data());
  }
  // The front pair is the smallest depth and, among its ties, the lowest record number.
  state.counters["first"] = pairs.front().second;
}
BENCHMARK(BM_StableSortPairs)->Unit(benchmark::kMillisecond);

// A one-brick base mesh and a model file of kRecords quadrilaterals in it.
struct SModelFile {
  std::string all, view, copy;
  // Storage behind the global BasePlanes pointers: it must stay alive and unresized while the mesh
  // is in use.
  std::vector<double> planes[3];
  SModelFile() {
    const std::string folder = std::filesystem::temp_directory_path().string();
    // The process id in the names keeps runs at the same time from sharing files.
    all = folder + "/figure_bench_all_" + std::to_string(getpid()) + ".dat";
    view = folder + "/figure_bench_viz_" + std::to_string(getpid()) + ".dat";
    copy = folder + "/figure_bench_copy_" + std::to_string(getpid()) + ".dat";
    for (int a = 0; a < 3; ++a) {
      planes[a] = {0.0, 1.0};
      BasePlanes[a] = planes[a].data();
      nBase[a] = 1;
    }
    std::FILE* f = std::fopen(all.c_str(), "wb");
    if (f == nullptr) std::abort();
    uint8_t bytes[kFigureRecordBytes];
    for (int n = 0; n < kRecords; ++n) {
      SFigureRecord r;
      // Heights cycle through 997 steps from 0 to 996/997: record 498 lies at about 0.4995, and
      // record 997 is back at 0.
      const double z = (n % 997) / 997.0;
      const double square[4][3] = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
      for (int i = 0; i < 4; ++i)
        for (int a = 0; a < 3; ++a) r.points[i][a] = square[i][a];
      r.count = 4;
      r.normal[2] = 1.0;
      // The extra 1e-3 keeps the box from being flat at z = 0, and the highest top, 996/997 +
      // 0.001, or about 0.999997, still lies inside the unit brick.
      const double bounds[6] = {0, 1, 0, 1, 0, z + 1e-3};
      std::copy(bounds, bounds + 6, r.bounds);
      r.face = n;
      PackFigureRecord(r, bytes);
      std::fwrite(bytes, 1, sizeof bytes, f);
    }
    std::fclose(f);
  }
  ~SModelFile() {
    for (const std::string& p : {all, view, copy}) std::remove(p.c_str());
    // The planes are this fixture's, not the library's to free.
    for (int a = 0; a < 3; ++a) BasePlanes[a] = nullptr, nBase[a] = 0;
  }
};

// Built on the first call, so a run of the sorts alone writes no file and leaves the base mesh
// untouched; the destructor cleans up at exit.
const SModelFile& model() {
  static const SModelFile m;
  return m;
}

void BM_BuildFigureView(benchmark::State& state) {
  const SModelFile& m = model();
  PictureSettings s;
  s.figure_left = 120, s.figure_top = 20, s.figure_width = 870, s.figure_height = 940;
  for (int a = 0; a < 3; ++a) s.zoom_first[a] = 0, s.zoom_last[a] = 1;
  for (auto _ : state) {
    // Set before each build, so that every pass starts from the full count whatever the last one
    // left in the settings.
    s.figure_records = kRecords;
    if (BuildFigureView(s, m.all, m.view) != 1) state.SkipWithError("the view file failed");
  }
  state.counters["kept"] = s.figure_visible;
  state.counters["deepest"] = s.figure_depths.back().depth;
}
BENCHMARK(BM_BuildFigureView)->Unit(benchmark::kMillisecond);

void BM_PlainReadWrite(benchmark::State& state) {
  const SModelFile& m = model();
  std::vector<uint8_t> bytes(size_t(kRecords) * kFigureRecordBytes);
  double sum = 0;
  for (auto _ : state) {
    std::FILE* in = std::fopen(m.all.c_str(), "rb");
    std::FILE* out = std::fopen(m.copy.c_str(), "wb");
    uint8_t record[kFigureRecordBytes];
    for (int n = 0; n < kRecords; ++n) {
      if (std::fread(record, 1, sizeof record, in) != sizeof record) state.SkipWithError("short read");
      std::fwrite(record, 1, sizeof record, out);
      sum += record[304];
    }
    // Closing inside the loop puts the flush of the buffered output in the measured time.
    std::fclose(in);
    std::fclose(out);
  }
  // Every pass adds the same bytes, so the division gives one pass's total, independent of the
  // iteration count.
  state.counters["counts"] = sum / double(state.iterations());
}
BENCHMARK(BM_PlainReadWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
