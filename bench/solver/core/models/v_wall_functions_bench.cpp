// The wall law of near-wall cells and the boundary-layer march, each side
// by side with a plain loop doing the textbook work: the wall law against
// a Newton inversion of the log law for the friction velocity, the march
// against the closed-form flat-plate thickness and friction per face, and
// the wall kernel of a step (update_wall_functions over a channel's walls)
// against a plain loop taking the laminar coefficients of the same faces.
// Counters: faces per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_bl_streamlines.h"
#include "solver/core/models/v_bl_march.h"
#include "solver/core/models/v_wall_functions.h"
#include "solver/core/wall_channel.h"

namespace {

constexpr double kNu = 1.5e-5, kRho = 1.2;

// Cells at y+ from 1 to about 3000 in a log-law field with u_tau = 0.5.
std::vector<WallLawInputs> cells(int n) {
  std::vector<WallLawInputs> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double yPlus = std::exp(8.0 * i / n);
    WallLawInputs& in = out[static_cast<size_t>(i)];
    in.rho = kRho;
    in.mu = kNu * kRho;
    in.y = yPlus * kNu / 0.5;
    in.U = 0.5 * (yPlus < 11.0 ? yPlus : 2.5 * std::log(yPlus) + 5.5);
    in.dp = 2.0 * in.y;
  }
  return out;
}

void BM_WallLaw(benchmark::State& state) {
  const std::vector<WallLawInputs> in = cells(static_cast<int>(state.range(0)));
  double sum = 0.0;
  for (auto _ : state) {
    for (const WallLawInputs& c : in) sum += calc_wall_law(c, 0.7).tau;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["faces/s"] = benchmark::Counter(static_cast<double>(in.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// Plain loop: u_tau from U = u_tau (2.5 ln(y u_tau / nu) + 5.5) by Newton.
void BM_LogLawNewton(benchmark::State& state) {
  const std::vector<WallLawInputs> in = cells(static_cast<int>(state.range(0)));
  double sum = 0.0;
  for (auto _ : state) {
    for (const WallLawInputs& c : in) {
      double ut = std::sqrt(c.mu * c.U / c.y / c.rho);
      for (int k = 0; k < 6; ++k) {
        const double f = ut * (2.5 * std::log(c.y * ut / kNu) + 5.5) - c.U;
        const double df = 2.5 * std::log(c.y * ut / kNu) + 8.0;
        ut = std::max(1e-12, ut - f / df);
      }
      sum += c.rho * ut * ut;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["faces/s"] = benchmark::Counter(static_cast<double>(in.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BlEdgeValues plate_edge() {
  BlEdgeValues e;
  e.U = 10.0;
  e.rho = kRho;
  e.mu = kNu * kRho;
  e.Pr = 0.7;
  e.Cp = 1005.0;
  e.Te = 300.0;
  e.Tw = 310.0;
  return e;
}

// A streamline of n faces 1 mm apart from the leading edge.
void BM_MarchPlate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const BlEdgeValues e = plate_edge();
  double sum = 0.0;
  for (auto _ : state) {
    double up[kBoundaryLayerStateSize] = {0, 0, 1, 1, 0, 0, 0, 0, 0}, next[kBoundaryLayerStateSize];
    BlResults r;
    march_boundary_layer(1, 1, up, 0.001, e, next, r);
    for (int i = 1; i < n; ++i) {
      std::copy(next, next + kBoundaryLayerStateSize, up);
      march_boundary_layer(0, 1, up, 0.001, e, next, r);
      sum += r.tau;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["faces/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}

// Plain loop: the similarity solution's thickness and friction per face.
void BM_PlateClosedForm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double sum = 0.0;
  for (auto _ : state) {
    for (int i = 1; i <= n; ++i) {
      const double x = 0.001 * i, Re = 10.0 * x / kNu;
      sum += 5.0 * x / std::sqrt(Re) + 0.5 * kRho * 100.0 * 0.664 / std::sqrt(Re);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["faces/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}

// A channel of n x 1 x n water cells 2 mm high between two real walls
// (2 n^2 wall faces), each cell at y+ = 100 of the log law.
struct Channel {
  coretest::WallChannel channel;
  explicit Channel(int32_t n) : channel(n) {
    using W = coretest::WallChannel;
    const double uTau = 100.0 * W::kMu / (W::kRho * W::kDelta), U = uTau * (2.5 * std::log(100.0) + 5.22);
    for (int32_t i = 0; i < nFCV; ++i) W::SetState(pFCV[i], W::kRho, W::kMu, U);
  }
};

void BM_UpdateWallFunctions(benchmark::State& state) {
  const Channel channel(static_cast<int32_t>(state.range(0)));
  double sum = 0.0;
  for (auto _ : state) {
    update_wall_functions();
    sum += alpha_frw[1][0] + alpha_frw[0][Face_frw.count - 1];
    benchmark::DoNotOptimize(sum);
  }
  state.counters["faces/s"] = benchmark::Counter(Face_frw.count, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["checksum"] = alpha_frw[1][0] + alpha_frw[0][0];
}

// Plain loop: the laminar friction and heat coefficients mu / (rho y) and
// lambda / y of the same faces from their fluid cells.
void BM_LaminarWallCoefficients(benchmark::State& state) {
  const Channel channel(static_cast<int32_t>(state.range(0)));
  std::vector<double> friction(static_cast<size_t>(Face_frw.count)), heat(friction.size());
  double sum = 0.0;
  for (auto _ : state) {
    for (int32_t j = 0; j < Face_frw.count; ++j) {
      const FACE_W* face = Face_frw.faces[j];
      double n[3];
      const CV* cv = wall_fluid_cell(face, n);
      const double y = cv == face->r_cv ? face->get_dist_cv1() : face->get_dist_cv0();
      const double* U = cv->U;
      using W = coretest::WallChannel;
      friction[static_cast<size_t>(j)] = U[W::kSlotVisc] / (U[4] * y);
      heat[static_cast<size_t>(j)] = U[W::kSlotVisc] * U[W::kSlotCp] / U[W::kSlotPr] / y;
    }
    sum += friction[0] + heat.back();
    benchmark::DoNotOptimize(sum);
  }
  state.counters["faces/s"] = benchmark::Counter(Face_frw.count, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_WallLaw)->Arg(4096)->Arg(65536);
BENCHMARK(BM_LogLawNewton)->Arg(4096)->Arg(65536);
BENCHMARK(BM_MarchPlate)->Arg(4096);
BENCHMARK(BM_PlateClosedForm)->Arg(4096);
BENCHMARK(BM_UpdateWallFunctions)->Arg(32)->Arg(128);
BENCHMARK(BM_LaminarWallCoefficients)->Arg(32)->Arg(128);

}  // namespace

BENCHMARK_MAIN();
