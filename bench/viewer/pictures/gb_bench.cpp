// The column-data plot of a 10^5-row table (the line plot's five columns
// L X Y Z value under its nine header lines, the value drawn against L) on
// a 1000 x 1000 picture, written as the canvas's uncompressed TIFF, beside
// parsing the same table with fgets and strtod. Each reports a checksum:
// the plot its value range, the parse the sum of the values.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "viewer/load/AdvancedField.h"
#include "viewer/pictures/gb.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

constexpr int kRows = 100000;

struct STable {
  std::string path;
  STable() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gb_benchXXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    path = pattern;
    FILE* f = std::fopen(path.c_str(), "w");
    for (int k = 0; k < 9; ++k) std::fprintf(f, "# header line %d\n", k);
    for (int r = 0; r < kRows; ++r) {
      const double d = r * 1e-5, x = 0.25 + d;
      std::fprintf(f, "%-15g%-15g%-15g%-15g%-15g\n", d, x, 0.5, 0.5, 101325 + 40 * std::sin(x * 60) - 3 * x);
    }
    std::fclose(f);
  }
  ~STable() { std::remove(path.c_str()); }
};

const STable& table() {
  static const STable t;
  return t;
}

void BM_PlotColumnsFromFile(benchmark::State& state) {
  const STable& t = table();
  v_int_arr[100] = 0;
  int32_t selection[PLOT_CURVES] = {};
  selection[4] = 1;
  for (auto _ : state) {
    PictureSettings s;
    s.x_title = "L";
    if (PlotColumnsFromFile(s, t.path, 0, selection) != 1) state.SkipWithError("the plot failed");
  }
  std::remove(picture_work_path("outp.tif").c_str());
  double range[4];
  plot_ranges(range);
  state.counters["y_range"] = range[3] - range[2];
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_PlotColumnsFromFile)->Unit(benchmark::kMillisecond);

// The read alone (the table into the plot's columns), as a breakdown.
void BM_ReadColumnData(benchmark::State& state) {
  const STable& t = table();
  int32_t selection[PLOT_CURVES] = {};
  selection[4] = 1;
  int32_t rows = 0;
  for (auto _ : state) rows = ReadColumnData(t.path, 0, selection);
  state.counters["rows"] = rows;
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_ReadColumnData)->Unit(benchmark::kMillisecond);

void BM_StrtodParse(benchmark::State& state) {
  const STable& t = table();
  double sum = 0;
  for (auto _ : state) {
    sum = 0;
    FILE* f = std::fopen(t.path.c_str(), "r");
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (line[0] == '#') continue;
      char* p = line;
      for (int k = 0; k < 5; ++k) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) break;
        if (k == 4) sum += v;
        p = end;
      }
    }
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["value_sum"] = sum;
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_StrtodParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
