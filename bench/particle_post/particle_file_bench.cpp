// An injection's data file read into start points (the post-processor's
// reader, numbers in SI without a document) beside a plain strtod loop
// over the same file: lines per second. Figures: bench/particle_post.md.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/paths.h"
#include "post/tasks/particleclasses.h"

namespace {

constexpr int kLines = 100000;

// 10^5 start points, seven numbers a line (velocity mode 0).
const std::string& DataFile() {
  static const std::string path = [] {
    const std::string file = (std::filesystem::temp_directory_path() / "particle_file_bench.txt").string();
    std::ofstream out(file);
    for (int i = 0; i < kLines; ++i)
      out << 0.001 * (i % 97) << ' ' << 0.002 * (i % 89) << ' ' << 0.02 << ' ' << 1.5 << ' ' << 300.25 << ' '
          << 1e-4 << ' ' << 1e-6 << '\n';
    return file;
  }();
  return path;
}

void BM_PointsFromFile(benchmark::State& state) {
  CParticleInjection* injection = CParticleInjection::CreateObject();
  injection->m_strFilePath = qv::to_stored_path(DataFile());
  for (auto _ : state) {
    injection->ClearStartPoints();
    if (injection->PointsFromFile() != 0 || injection->GetStartPointCount() != kLines) state.SkipWithError("not read");
  }
  injection->ClearStartPoints();
  injection->Release();
  state.SetItemsProcessed(state.iterations() * kLines);
}

// The plain loop: fgets and seven strtod calls a line, the numbers summed.
void BM_StrtodLoop(benchmark::State& state) {
  for (auto _ : state) {
    std::FILE* file = std::fopen(DataFile().c_str(), "r");
    char line[512];
    double sum = 0.0;
    int lines = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
      char* at = line;
      for (int k = 0; k < 7; ++k) sum += std::strtod(at, &at);
      ++lines;
    }
    std::fclose(file);
    benchmark::DoNotOptimize(sum);
    if (lines != kLines) state.SkipWithError("not read");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_PointsFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrtodLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
