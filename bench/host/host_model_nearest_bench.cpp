// The nearest points of a feature's surface, as the solver asks them at
// set-up, on the duct example's model (examples/duct/duct.step, meshed as
// a project meshes it): 64 x 64 points on each model face, each asked of
// all the model's faces.
//   - BM_PointByPoint: NearestPointAndNormal point after point, the plain
//     loop that the host ran before;
//   - BM_Batch/N: NearestPointsAndNormals over the same points with
//     TEVLOR_THREADS=N.
// Both report the points per second of wall time, the process's CPU time
// a point (all threads) and a checksum of the answers (equal in every row:
// each answer is that of the point asked alone).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/cad/host_model.h"

namespace {

constexpr int kPerSide = 64;
constexpr double kTessellationRelative = 1e-3;

struct SCase {
  std::shared_ptr<qvhost::CHostModel> model;
  std::vector<int32_t> faces;
  std::vector<double> points;
};

const SCase* DuctCase() {
  static const std::unique_ptr<SCase> made = [] {
    auto c = std::make_unique<SCase>();
    std::string error;
    c->model = qvhost::CHostModel::Load(QV_SOURCE_DIR "/examples/duct/duct.step", &error);
    if (!c->model || !c->model->Tessellate(kTessellationRelative * c->model->Diagonal(), &error)) return
        std::unique_ptr<SCase>();
    for (int32_t f = 0; f < c->model->FaceCount(); ++f) {
      c->faces.push_back(f);
      // Points across the face's box, which for the duct's planar faces
      // along the axes is the face itself.
      const std::array<double, 6>& box = c->model->FaceAt(f).box;
      for (int i = 0; i < kPerSide; ++i)
        for (int j = 0; j < kPerSide; ++j) {
          const double s = (i + 0.5) / kPerSide, t = (j + 0.5) / kPerSide;
          double p[3];
          int flat = 0;
          for (int a = 1; a < 3; ++a)
            if (box[a + 3] - box[a] < box[flat + 3] - box[flat]) flat = a;
          const int u = (flat + 1) % 3, v = (flat + 2) % 3;
          p[flat] = 0.5 * (box[flat] + box[flat + 3]);
          p[u] = box[u] + s * (box[u + 3] - box[u]);
          p[v] = box[v] + t * (box[v + 3] - box[v]);
          c->points.insert(c->points.end(), p, p + 3);
        }
    }
    return c;
  }();
  return made.get();
}

double Checksum(const std::vector<double>& out) {
  double sum = 0.0;
  for (double v : out) sum += v;
  return sum;
}

void Report(benchmark::State& state, size_t points, const std::vector<double>& out, std::clock_t cpu) {
  state.counters["cpu_us_per_point"] =
      1e6 * static_cast<double>(cpu) / CLOCKS_PER_SEC / static_cast<double>(points * state.iterations());
  state.counters["points_per_s"] =
      benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["checksum"] = Checksum(out);
}

void BM_PointByPoint(benchmark::State& state) {
  const SCase* c = DuctCase();
  if (c == nullptr) return state.SkipWithError("the duct's model cannot be read");
  const size_t n = c->points.size() / 3;
  std::vector<double> out(6 * n);
  const std::clock_t start = std::clock();
  for (auto _ : state)
    for (size_t k = 0; k < n; ++k)
      if (!c->model->NearestPointAndNormal(&c->points[3 * k], c->faces, &out[6 * k]))
        return state.SkipWithError("a point without an answer");
  Report(state, n, out, std::clock() - start);
}
BENCHMARK(BM_PointByPoint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Batch(benchmark::State& state) {
  const SCase* c = DuctCase();
  if (c == nullptr) return state.SkipWithError("the duct's model cannot be read");
  const std::string threads = std::to_string(state.range(0));
  setenv("TEVLOR_THREADS", threads.c_str(), 1);
  const size_t n = c->points.size() / 3;
  std::vector<double> out(6 * n);
  const std::clock_t start = std::clock();
  for (auto _ : state)
    if (!c->model->NearestPointsAndNormals(c->points.data(), n, c->faces, out.data()))
      return state.SkipWithError("a point without an answer");
  const std::clock_t cpu = std::clock() - start;
  unsetenv("TEVLOR_THREADS");
  Report(state, n, out, cpu);
}
BENCHMARK(BM_Batch)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
