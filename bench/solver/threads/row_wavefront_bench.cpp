// The finest sweeps' two forms side by side: the serial Gauss-Seidel
// sweeps and the pipeline of row chunks on the solver's threads
// (CRowWavefront), over a 27-point operator on a 309 x 27 x 21 grid in
// row order (175,203 rows, about the refined duct's finest level), three
// or nine sweeps a call as the pressure solve's visits make them. The
// answer is the same bits either way (checked once per benchmark); the
// counter `row_ns` is the wall time a row and sweep.
//   row_wavefront_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "solver/core/multigrid/mg_row_wavefront.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kNx = 309, kNy = 27, kNz = 21;

struct SGrid {
  std::vector<int32_t> cols;
  std::vector<double> a, b;
  std::vector<uint32_t> first;
  std::vector<int32_t*> j;
  std::vector<uint16_t> len;
  static constexpr uint32_t n = kNx * kNy * kNz;

  SGrid() : b(n) {
    first.push_back(0);
    for (int z = 0; z < kNz; ++z)
      for (int y = 0; y < kNy; ++y)
        for (int x = 0; x < kNx; ++x) {
          const int32_t i = (z * kNy + y) * kNx + x;
          cols.push_back(i);
          a.push_back(0.0);
          const size_t diagonal = a.size() - 1;
          for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                const int X = x + dx, Y = y + dy, Z = z + dz;
                if ((dx | dy | dz) == 0 || X < 0 || Y < 0 || Z < 0 || X >= kNx || Y >= kNy || Z >= kNz) continue;
                cols.push_back((Z * kNy + Y) * kNx + X);
                a.push_back(-1.0 / (1.0 + std::abs(dx) + std::abs(dy) + std::abs(dz)));
                a[diagonal] += 1.1 * -a.back();
              }
          b[static_cast<size_t>(i)] = std::sin(0.01 * i);
          first.push_back(static_cast<uint32_t>(cols.size()));
        }
    for (uint32_t i = 0; i < n; ++i) {
      j.push_back(&cols[first[i]]);
      len.push_back(static_cast<uint16_t>(first[i + 1] - first[i]));
    }
  }

  void Relax(uint32_t i, double* x) const {
    double q = b[i];
    for (uint32_t k = first[i] + 1; k < first[i + 1]; ++k) q -= a[k] * x[cols[k]];
    x[i] = q / a[first[i]];
  }
};

const SGrid& grid() {
  static const SGrid g;
  return g;
}

std::vector<double> serial(const SGrid& g, int sweeps) {
  std::vector<double> x(g.n, 0.0);
  for (int s = 0; s < sweeps; ++s)
    for (uint32_t i = 0; i < g.n; ++i) g.Relax(i, x.data());
  return x;
}

void BM_SerialSweeps(benchmark::State& state) {
  const SGrid& g = grid();
  const int sweeps = static_cast<int>(state.range(0));
  std::vector<double> x(g.n, 0.0);
  for (auto _ : state) {
    for (int s = 0; s < sweeps; ++s)
      for (uint32_t i = 0; i < g.n; ++i) g.Relax(i, x.data());
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["row_ns"] = benchmark::Counter(static_cast<double>(g.n) * sweeps,
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

// range(0) sweeps, range(1) threads taking part, range(2) chunks.
void BM_PipelinedSweeps(benchmark::State& state) {
  const SGrid& g = grid();
  const int sweeps = static_cast<int>(state.range(0));
  CRowWavefront wave;
  if (!wave.Build(g.n, g.j.data(), g.len.data(), static_cast<int>(state.range(2)))) {
    state.SkipWithError("no pipeline");
    return;
  }
  std::vector<double> x(g.n, 0.0);
  wave.Run(static_cast<int>(state.range(1)), sweeps, [&](uint32_t i) {
    g.Relax(i, x.data());
    return true;
  });
  if (std::memcmp(x.data(), serial(g, sweeps).data(), g.n * sizeof(double)) != 0) {
    state.SkipWithError("not the serial sweeps' bits");
    return;
  }
  for (auto _ : state) {
    wave.Run(static_cast<int>(state.range(1)), sweeps, [&](uint32_t i) {
      g.Relax(i, x.data());
      return true;
    });
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["row_ns"] = benchmark::Counter(static_cast<double>(g.n) * sweeps,
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_SerialSweeps)->Arg(3)->Arg(9)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelinedSweeps)
    ->Args({3, 2, 8})
    ->Args({3, 4, 8})
    ->Args({3, 8, 8})
    ->Args({3, 4, 16})
    ->Args({9, 4, 8})
    ->Args({9, 8, 8})
    ->Args({9, 8, 16})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
