// The injection data file read by an injection (PointsFromFile: the
// locale-independent scan of each line, the start points made and owned
// by the injection) beside a plain loop over the same file (fgets, seven
// strtod calls, the values kept in a vector). 10^3, 10^4 and 10^5 lines
// of seven numbers; lines per second. Figures in bench/particle_post.md.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/win/wtext.h"
#include "post/tasks/particleclasses.h"

namespace {

// A file of `lines` start points in velocity mode 0 in a private folder,
// written once per size.
std::string WriteFile(int64_t lines) {
  static std::string folder = [] {
    char pattern[] = "/tmp/injection_file_bench_XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  static std::map<int64_t, std::string> written;
  if (auto found = written.find(lines); found != written.end()) return found->second;
  const std::string path = folder + "/points_" + std::to_string(lines) + ".txt";
  written[lines] = path;
  FILE* file = std::fopen(path.c_str(), "w");
  for (int64_t i = 0; i < lines; ++i)
    std::fprintf(file, "%.6g %.6g %.6g 1.5 300 0.0001 %.6g\n", 0.001 * static_cast<double>(i % 97), -0.0025,
                 0.02 + 1e-5 * static_cast<double>(i % 13), 1e-6);
  std::fclose(file);
  return path;
}

void BM_PointsFromFile(benchmark::State& state) {
  const std::string path = WriteFile(state.range(0));
  CParticleInjection* injection = CParticleInjection::CreateObject();
  injection->m_strFilePath = qv::from_utf8(path);
  for (auto _ : state) {
    injection->ClearStartPoints();
    if (injection->PointsFromFile() != 0 || injection->GetStartPointCount() != state.range(0))
      state.SkipWithError("the file was not read");
    benchmark::DoNotOptimize(injection->GetStartPoint(0));
  }
  injection->Release();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

struct SPlainPoint {
  double values[7];
};

void BM_StrtodLoop(benchmark::State& state) {
  const std::string path = WriteFile(state.range(0));
  std::vector<SPlainPoint> points;
  for (auto _ : state) {
    points.clear();
    FILE* file = std::fopen(path.c_str(), "r");
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
      SPlainPoint p{};
      char* at = line;
      for (double& v : p.values) v = std::strtod(at, &at);
      points.push_back(p);
    }
    std::fclose(file);
    benchmark::DoNotOptimize(points.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PointsFromFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrtodLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
