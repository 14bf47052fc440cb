// The per-cell and per-face kernels of the physical model beside plain
// loops that compute the same formula inline over the same state arrays
// (100000 cells or faces). The goal: each kernel at most 2 times its plain
// loop, with no allocation per call. Each run reports a checksum so that
// both sides are seen to compute the same values.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "solver/core/models/v_cell_sources.h"
#include "solver/core/models/v_indata.h"
#include "solver/core/models/v_nonnewton.h"
#include "solver/core/models/v_refinement.h"
#include "solver/core/models/v_wall_velocity.h"

namespace {

constexpr int kCells = 100000;

// Inputs shared by every benchmark below. The densities, viscosities, g, rho_k and rho_eps all
// start above zero and only grow from there, so the plain loops divide by them without guards.
// Each array repeats with its own prime period (89, 53, 31, 997, 61, 67), which keeps neighbouring
// cells different and the checksums reproducible.
struct CellState {
  std::vector<double> rho, m, mu, g, rho_k, rho_eps;
  CellState() : rho(kCells), m(3 * kCells), mu(kCells), g(kCells), rho_k(kCells), rho_eps(kCells) {
    for (int i = 0; i < kCells; ++i) {
      rho[i] = 1.0 + 1e-3 * (i % 89);
      // Three components per cell, stored side by side: cell 0 gets 0.5, 0.57 and 0.64.
      for (int j = 0; j < 3; ++j) m[3 * i + j] = 0.5 + 1e-2 * ((i + 7 * j) % 53);
      mu[i] = 1e-3 * (1.0 + 1e-2 * (i % 31));
      g[i] = 1.0 + (i % 997);
      rho_k[i] = 0.01 + 1e-4 * (i % 61);
      rho_eps[i] = 0.001 + 1e-5 * (i % 67);
    }
  }
};

// Built once on the first call and read-only afterwards. Each benchmark calls it before its timed
// loop, so filling the arrays is not measured.
const CellState& cells() {
  static const CellState s;
  return s;
}

// Takes the checksum of the last pass alone, since the loops reset it on each iteration; it
// therefore does not depend on how many iterations were run and can be compared between the two
// sides.
void report(benchmark::State& state, double checksum) {
  state.counters["checksum"] = checksum;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCells);
}

// ---- porous tensor: axisymmetric, linear-plus-quadratic model ----

// Axes read at run time on both sides, so that the plain loop cannot fold
// the zeros of a constant matrix away.
const double* axes_at_run_time() {
  // Row-major, one unit axis per row (0.36 + 0.64 = 1), the third along z. Static because the
  // caller keeps the pointer, and not const so that the compiler has to assume the values may have
  // changed.
  static double axes[9] = {0.6, 0.8, 0, -0.8, 0.6, 0, 0, 0, 1};
  benchmark::DoNotOptimize(axes);
  return axes;
}

void BM_PorousTensor_Plain(benchmark::State& state) {
  const CellState& s = cells();
  const double* kAxes = axes_at_run_time();
  double checksum = 0.0;
  for (auto _ : state) {
    checksum = 0.0;
    for (int c = 0; c < kCells; ++c) {
      const double* m = &s.m[3 * c];
      // m is divided by the density to give the speed. In cell 0 the density is 1 and V =
      // sqrt(0.9845) = 0.992, so the two resistances are 4 * 0.992 + 2 = 5.97 along the axis and 8
      // * 0.992 + 6 = 13.94 across it.
      const double V = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) / s.rho[c];
      const double v[3] = {V * (4.0 / s.rho[c]) + 2.0 / s.rho[c], V * (8.0 / s.rho[c]) + 6.0 / s.rho[c], 0.0};
      // Axisymmetric: both transverse axes take the second value.
      const double values[3] = {v[0], v[1], v[1]};
      double t[9];
      // Sum over the axes of value times the axis's outer product with itself, which turns the
      // diagonal resistances into the global frame. For cell 0, t[0] = 0.36 * 5.97 + 0.64 * 13.94
      // = 11.07.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          t[3 * i + j] = kAxes[i] * values[0] * kAxes[j] + kAxes[3 + i] * values[1] * kAxes[3 + j] +
                         kAxes[6 + i] * values[2] * kAxes[6 + j];
      checksum += t[0] + t[1] + t[8];
    }
    // Makes the sum count as used, so that the pass cannot be dropped as dead code.
    benchmark::DoNotOptimize(checksum);
  }
  report(state, checksum);
}
BENCHMARK(BM_PorousTensor_Plain)->Unit(benchmark::kMicrosecond);

void BM_PorousTensor_Kernel(benchmark::State& state) {
  const CellState& s = cells();
  const double* kAxes = axes_at_run_time();
  // These coefficients repeat the literals 4, 2, 8 and 6 of the plain loop; change both together
  // or the checksums part. The third direction stays zero, as the plain loop reuses the second for
  // it.
  SPorousMaterial material{};
  material.direction_kind = 2;
  material.model = 1;
  material.direction[0].A = 4.0;
  material.direction[0].B = 2.0;
  material.direction[1].A = 8.0;
  material.direction[1].B = 6.0;
  double checksum = 0.0;
  for (auto _ : state) {
    checksum = 0.0;
    for (int c = 0; c < kCells; ++c) {
      SPorousCellValues v{s.rho[c], {s.m[3 * c], s.m[3 * c + 1], s.m[3 * c + 2]}, s.mu[c], {}};
      double t[9];
      porous_tensor(material, 0, kAxes, v, t);
      checksum += t[0] + t[1] + t[8];
    }
    benchmark::DoNotOptimize(checksum);
  }
  report(state, checksum);
}
BENCHMARK(BM_PorousTensor_Kernel)->Unit(benchmark::kMicrosecond);

// ---- non-Newtonian viscosity: Carreau ----

void BM_Carreau_Plain(benchmark::State& state) {
  const CellState& s = cells();
  double checksum = 0.0;
  for (auto _ : state) {
    checksum = 0.0;
    for (int c = 0; c < kCells; ++c) {
      const double lg = 1.0 * s.g[c];
      // With g = 1 the power is 2^-0.25 = 0.841 and the viscosity 0.001 + 0.999 * 0.841 = 0.841;
      // it falls towards 0.001 as g grows.
      checksum += 0.001 + (1.0 - 0.001) * std::pow(1.0 + lg * lg, (0.5 - 1.0) / 2.0);
    }
    benchmark::DoNotOptimize(checksum);
  }
  report(state, checksum);
}
BENCHMARK(BM_Carreau_Plain)->Unit(benchmark::kMicrosecond);

void BM_Carreau_Kernel(benchmark::State& state) {
  const CellState& s = cells();
  // Same limits, exponent and time factor as the literals of the plain loop, set once outside the
  // timed loop.
  SNonNewtonLiquid l{};
  l.model = 2;
  l.n = 0.5;
  l.mu0 = {1.0, 0, nullptr, nullptr};
  l.mu_inf = {0.001, 0, nullptr, nullptr};
  l.lambda = {1.0, 0, nullptr, nullptr};
  double checksum = 0.0;
  for (auto _ : state) {
    checksum = 0.0;
    for (int c = 0; c < kCells; ++c) checksum += nonnewton_liquid_viscosity(l, s.g[c], 300.0);
    benchmark::DoNotOptimize(checksum);
  }
  report(state, checksum);
}
BENCHMARK(BM_Carreau_Kernel)->Unit(benchmark::kMicrosecond);

// ---- turbulent energy sources ----

void BM_KSources_Plain(benchmark::State& state) {
  const CellState& s = cells();
  double checksum = 0.0;
  for (auto _ : state) {
    checksum = 0.0;
    for (int c = 0; c < kCells; ++c) {
      // Production from the eddy viscosity, 0.09 * rho_k^2 / rho_eps. In cell 0 it is 0.09 *
      // 0.0001 / 0.001 * 1 = 0.009, leaving S = 0.009 - 0.001 = 0.008.
      const double muP = 1.0 * 0.09 * s.rho_k[c] * s.rho_k[c] / s.rho_eps[c] * s.g[c];
      double S = muP - s.rho_eps[c], D = 0.0;
      // A net loss is moved into D as a rate per unit of rho_k, so D * rho_k gives back the loss
      // and S is never negative.
      if (S < 0.0) {
        D = -S / s.rho_k[c];
        S = 0.0;
      }
      checksum += S + D;
    }
    benchmark::DoNotOptimize(checksum);
  }
  report(state, checksum);
}
BENCHMARK(BM_KSources_Plain)->Unit(benchmark::kMicrosecond);

void BM_KSources_Kernel(benchmark::State& state) {
  const CellState& s = cells();
  const STurbulenceConstants k{0.09, 1.44, 1.92, 0.01};
  double checksum = 0.0;
  for (auto _ : state) {
    checksum = 0.0;
    for (int c = 0; c < kCells; ++c) {
      const STurbulenceCell cell{0, s.rho[c], s.rho_k[c], s.rho_eps[c], s.mu[c], 1.0, s.g[c], 0.0, 0.0, 1.0};
      double S, D, w, target;
      // Only S and D enter the checksum, as in the plain loop; w and target are further outputs of
      // the call.
      calc_k_sources(cell, k, false, &S, &D, &w, &target);
      checksum += S + D;
    }
    benchmark::DoNotOptimize(checksum);
  }
  report(state, checksum);
}
BENCHMARK(BM_KSources_Kernel)->Unit(benchmark::kMicrosecond);

// ---- face refinement criterion, ordinary mode (faces between cells c and c+1) ----

void BM_FaceCriterion_Plain(benchmark::State& state) {
  const CellState& s = cells();
  double checksum = 0.0;
  for (auto _ : state) {
    checksum = 0.0;
    // Stops one short of the last cell because each face also reads cell c + 1.
    for (int c = 0; c + 1 < kCells; ++c) {
      const double* a = &s.m[3 * c];
      const double* b = &s.m[3 * c + 3];
      const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
      const double D = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const double U = std::max(std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]),
                                std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
      // Jump of m relative to the larger of the two magnitudes; the guard covers two zero vectors.
      // Between cells 0 and 1 it is 0.0173 / 1.009 = 0.017, above R = 1 * 4 / 1000 = 0.004. Where
      // g wraps from 997 to 1, R = 3.984 wins instead.
      const double V = U > 0.0 ? D / U : 0.0;
      const double R = std::fabs(s.g[c] - s.g[c + 1]) * 4.0 / 1000.0;
      checksum += std::max(R, V);
    }
    benchmark::DoNotOptimize(checksum);
  }
  report(state, checksum);
}
BENCHMARK(BM_FaceCriterion_Plain)->Unit(benchmark::kMicrosecond);

void BM_FaceCriterion_Kernel(benchmark::State& state) {
  const CellState& s = cells();
  // Default weights, whereas the plain loop writes its factor 4 as a literal, so a change of the
  // defaults is not followed there.
  const SRefinementWeights w;
  const SRefinementScales scales{0, 0, 0};
  const SRefinementRun run{false, false, 1000.0};
  double checksum = 0.0;
  for (auto _ : state) {
    checksum = 0.0;
    for (int c = 0; c + 1 < kCells; ++c) {
      const double* a = &s.m[3 * c];
      const double* b = &s.m[3 * c + 3];
      const SRefinementCell A{s.g[c], s.rho[c], {a[0], a[1], a[2]}, 0.0};
      const SRefinementCell B{s.g[c + 1], s.rho[c + 1], {b[0], b[1], b[2]}, 0.0};
      checksum += face_refinement_criterion(A, B, w, scales, run);
    }
    benchmark::DoNotOptimize(checksum);
  }
  report(state, checksum);
}
BENCHMARK(BM_FaceCriterion_Kernel)->Unit(benchmark::kMicrosecond);

// ---- wall sliding, linear law (tau = (tau_s + c tau0) / (1 + c)) ----

const double kNormal[3] = {0, 0, 1};
// No wall motion, so the plain loop subtracts nothing from m; the z normal is why it simply zeroes
// the third component.
const double kStill[3] = {0, 0, 0};

void BM_WallSliding_Plain(benchmark::State& state) {
  const CellState& s = cells();
  double checksum = 0.0;
  for (auto _ : state) {
    checksum = 0.0;
    for (int c = 0; c < kCells; ++c) {
      const double* m = &s.m[3 * c];
      const double mt[3] = {m[0], m[1], 0.0};
      const double len = std::sqrt(mt[0] * mt[0] + mt[1] * mt[1]);
      // Shear stress if the fluid stuck to the wall, over a distance of 1e-4. In cell 0 it is
      // 0.001 * 0.758 / 1e-4 = 7.58.
      const double tau_s = s.mu[c] * (len / s.rho[c]) / 1e-4;
      // Below the threshold stress the wall does not slip and the cell adds nothing. The test also
      // skips a zero len, which would otherwise divide by zero below.
      if (!(tau_s > 0.001)) continue;
      const double cc = 1.0 * s.mu[c] / 1e-4;
      // Stress left once the sliding has relieved it. Cell 0 has cc = 10, so tau = (7.58 + 0.01) /
      // 11 = 0.690; the slip is 0.689 along m, and its x part adds 0.454.
      const double tau = (tau_s + cc * 0.001) / (1.0 + cc);
      checksum += (tau - 0.001) * mt[0] / len;
    }
    benchmark::DoNotOptimize(checksum);
  }
  report(state, checksum);
}
BENCHMARK(BM_WallSliding_Plain)->Unit(benchmark::kMicrosecond);

void BM_WallSliding_Kernel(benchmark::State& state) {
  const CellState& s = cells();
  const SWallFrictionLaw law{1.0, 1.0, 0.001};
  double checksum = 0.0;
  for (auto _ : state) {
    checksum = 0.0;
    for (int c = 0; c < kCells; ++c) {
      double out[3];
      // The distance 1e-4 must match the plain loop's literal. Only the x component is summed, as
      // there.
      calc_wall_friction_vector(law, &s.m[3 * c], s.rho[c], s.mu[c], 1e-4, kNormal, kStill, out);
      checksum += out[0];
    }
    benchmark::DoNotOptimize(checksum);
  }
  report(state, checksum);
}
BENCHMARK(BM_WallSliding_Kernel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
