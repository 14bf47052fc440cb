// The explicit compressible step: the shock tube against its exact
// solution, conservation in a closed tube, the local step limit, the
// clipping of mixture components and the refill of partial cells.
#include "solver/core/flow/c_compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/results/b_io_2005.h"
#include "solver/core/air_tube.h"
#include "solver/core/flow/c_subdom.h"

namespace {

using coretest::AirTube;

class CompressStep : public AirTube {
 protected:
  // Runs the explicit step with one global step per iteration (Courant
  // number `cfl` on the fastest cell, ramped up over the first 40 steps,
  // where the initial jump would otherwise make the step limit act) up to
  // time `end`. The number of cell steps that the limit shortened.
  int32_t RunTo(double end, double h, double cfl) {
    int32_t shortened = 0;
    for (double t = 0.0, step = 0; t < end; ++step) {
      double fastest = 0.0;
      for (int32_t i = 0; i < nFCV; ++i) {
        const double* U = pFCV[i]->U;
        fastest = std::max(fastest, std::fabs(U[1] / U[4]) + sound(U));
      }
      const double dt = std::min(std::min(1.0, (step + 1) / 40.0) * cfl * h / fastest, end - t);
      std::fill(tau_.begin(), tau_.end(), dt);
      if (compressible_step() != 1) {
        ADD_FAILURE() << "step rejected at t=" << t;
        return shortened;
      }
      shortened += static_cast<int32_t>(std::count_if(tau_.begin(), tau_.end(), [&](double v) { return v < dt; }));
      accept_step();
      t += dt;
    }
    return shortened;
  }

  static double total_energy() {
    double sum = 0.0;
    for (int32_t i = 0; i < nFCV; ++i) {
      const double* U = pFCV[i]->U;
      sum += (U[0] + 0.5 * (U[1] * U[1] + U[2] * U[2] + U[3] * U[3]) / U[4]) * pFCV[i]->brick->get_volume();
    }
    return sum;
  }

  void SetSod() {
    for (int32_t i = 0; i < nFCV; ++i) {
      const bool left = cell(i)->get_center_crd(0) < 0.5;
      set_state(cell(i)->U, left ? 1e5 : 1e4, left ? 1.0 : 0.125, 0.0);
    }
  }

  double MeanOver(double x0, double x1, bool velocity) {
    double sum = 0.0;
    int n = 0;
    for (int32_t i = 0; i < nFCV; ++i) {
      const double x = cell(i)->get_center_crd(0);
      if (x < x0 || x > x1) continue;
      const double* U = cell(i)->U;
      sum += velocity ? U[1] / U[4] : pressure(U);
      ++n;
    }
    return sum / n;
  }
};

// Sod's tube: 400 cells over 1 m at t = 6.3246e-4 s. The exact solution
// has p* = 30313 Pa and u* = 293.3 m/s between the contact (0.685 m) and
// the shock (0.850 m).
TEST_F(CompressStep, ShockTubeMatchesTheExactSolution) {
  constexpr int32_t n = 400;
  const double h = 1.0 / n;
  Build(n, h);
  SetSod();
  const double mass0 = total(4), energy0 = total_energy();
  EXPECT_EQ(RunTo(6.3246e-4, h, 0.4), 0);
  const double p_star = MeanOver(0.72, 0.82, false);
  const double u_star = MeanOver(0.60, 0.82, true);
  EXPECT_NEAR(p_star, 30313.0, 0.02 * 30313.0);
  EXPECT_NEAR(u_star, 293.3, 0.03 * 293.3);
  double shock = 0.0;
  for (int32_t i = 0; i < nFCV; ++i)
    if (pressure(cell(i)->U) > 0.5 * (p_star + 1e4)) shock = cell(i)->get_center_crd(0);
  EXPECT_NEAR(shock, 0.850, 0.01);
  // Closed ends: nothing leaves, and the step conserves what it moves.
  EXPECT_NEAR(total(4), mass0, 1e-12 * mass0);
  EXPECT_NEAR(total_energy(), energy0, 1e-12 * energy0);
  EXPECT_EQ(log_text().find("found in the cv"), std::string::npos);
  ASSERT_NE(Tem_new, nullptr);
  EXPECT_NEAR(Tem_new[0], calc_T_comp(cell(0)->U[0], 1.0, cell(0)->U + kSpecies, nullptr), 1e-9);
}

// Air at rest stays at rest to the last bit, walls and all, and a mixture
// component that is zero everywhere stays zero (no 0/0).
TEST_F(CompressStep, UniformAirAtRestStaysAtRest) {
  Build(4, 0.01);
  for (int32_t i = 0; i < nFCV; ++i) {
    set_state(cell(i)->U, 101325.0, 1.2, 0.0);
    cell(i)->U[kSpecies] = 0.0;
  }
  std::fill(tau_.begin(), tau_.end(), 1e-5);
  ASSERT_EQ(compressible_step(), 1);
  for (int32_t i = 0; i < nFCV; ++i) {
    SCOPED_TRACE(i);
    const double* U = cell(i)->U;
    const double* Us = cell(i)->Us;
    for (int k : {1, 2, 3}) EXPECT_EQ(Us[k], 0.0);
    EXPECT_DOUBLE_EQ(Us[0], U[0]);
    EXPECT_DOUBLE_EQ(Us[4], U[4]);
    EXPECT_EQ(Us[kSpecies], 0.0);
    EXPECT_EQ(tau_[i], 1e-5);
  }
}

// A cell whose pressure would fall by more than a tenth in its step gets a
// shorter step; the cell whose pressure and density grow keeps its own.
TEST_F(CompressStep, StepShortenedOnlyWhereAVariableFalls) {
  Build(2, 0.01);
  set_state(cell(0)->U, 2e5, 2.0, 0.0);
  set_state(cell(1)->U, 1e5, 1.0, 0.0);
  std::fill(tau_.begin(), tau_.end(), 1e-4);  // a Courant number near 4
  ASSERT_EQ(compressible_step(), 1);
  EXPECT_LT(tau_[0], 1e-4);
  EXPECT_EQ(tau_[1], 1e-4);
  const double drop = 1.0 - pressure(cell(0)->Us) / 2e5;
  EXPECT_GT(drop, 0.0);
  EXPECT_LE(drop, 0.11);
}

// A partial cell whose pressure has collapsed against its neighbour's is
// refilled from the neighbour's new state: mass is kept, its momentum is
// cleared and the message comes once.
TEST_F(CompressStep, SpatialFilterRefillsFromTheNeighbourKeepingMass) {
  Build(2, 0.01);
  set_state(cell(0)->Us, 1e3, 0.01, 5.0);
  set_state(cell(1)->Us, 1e5, 1.0, 0.0);
  const double V = cell(0)->brick->get_volume();
  const double mass = (cell(0)->Us[4] + cell(1)->Us[4]) * V;
  EXPECT_EQ(spatial_filter(cell(0)), 0);
  EXPECT_EQ(cell(0)->Us[4], 0.01);  // a whole cell is never filtered
  cell(0)->partial = 0;
  spatial_filter(cell(0));
  EXPECT_NEAR((cell(0)->Us[4] + cell(1)->Us[4]) * V, mass, 1e-15);
  EXPECT_DOUBLE_EQ(cell(0)->Us[4], 0.1);
  EXPECT_EQ(cell(0)->Us[1], 0.0);
  EXPECT_NEAR(pressure(cell(0)->Us), 0.1 * 1e5, 1e-6 * 1e5);
  spatial_filter(cell(0));
  EXPECT_EQ(SpatialFilterCount, 1);  // now above a tenth: left alone
  const std::string log = log_text();
  EXPECT_NE(log.find("spatial_filter() is used\n"), std::string::npos);
}

// A step that produces a non-finite state is rejected with the cell's report.
TEST_F(CompressStep, NonFiniteStateEndsTheStep) {
  Build(2, 0.01);
  set_state(cell(0)->U, 1e5, 1.0, 0.0);
  set_state(cell(1)->U, 1e5, 1.0, 0.0);
  cell(1)->U[5] = std::nan("");
  std::fill(tau_.begin(), tau_.end(), 1e-6);
  EXPECT_EQ(compressible_step(), 0);
  EXPECT_NE(log_text().find("Error (5) found in the cv"), std::string::npos);
}

// A partial cell whose new kinetic energy passes its new energy less 0.8
// of its old internal energy has its momentum scaled by sqrt(f); whole
// cells are never touched.
TEST_F(CompressStep, KineticEnergyFilterOfPartialCells) {
  Build(2, 0.01);
  for (int32_t i = 0; i < 2; ++i) {
    double* U = cell(i)->U;
    double* Us = cell(i)->Us;
    U[4] = Us[4] = 1.2;
    U[5] = Us[5] = 1.2 * 1000.0;  // total specific energy 1000 J/kg
    Us[1] = 1.2 * 50.0;           // kinetic 1250 J/kg
  }
  cell(0)->partial = 0;
  EXPECT_EQ(filter_partial_cell_momentum(), 1);
  EXPECT_EQ(FilteredPartialCells, 1);
  // f = (1000 - 0.8 * 1000) / 1250 = 0.16
  EXPECT_NEAR(cell(0)->Us[1], 1.2 * 50.0 * 0.4, 1e-12);
  EXPECT_EQ(cell(1)->Us[1], 1.2 * 50.0);
  cell(0)->Us[1] = 1.2 * 10.0;  // within the energy: left alone
  filter_partial_cell_momentum();
  EXPECT_EQ(FilteredPartialCells, 0);
  EXPECT_EQ(cell(0)->Us[1], 1.2 * 10.0);
}

// Turbulent cells: k at least 1e-40, the dissipation capped by k^2
// C211 / (0.01 mu) and raised to the wall-distance value.
TEST_F(CompressStep, TurbulenceBoundsOfTheFilter) {
  Build(3, 0.01);
  SUBDOMAIN& sd = record();
  sd.turb_model = 0;
  sd.n_turb = 2;
  sd.first_turb = 11;
  a_arr[211] = 0.09;
  std::vector<double> distance(3, 0.01);
  wall_dist = distance.data();
  const double cap = 0.01 * 0.01 * 0.09 / (0.01 * 1.8e-5);
  const double floor = 0.4057 * 1.2 * std::pow(0.01 / 1.2, 1.5) / 0.01;
  struct Case {
    double k, eps, k_out, eps_out;
  };
  const Case cases[] = {{0.01, 1e9, 0.01, cap}, {0.01, 0.0, 0.01, floor}, {-1.0, 0.0, 1e-40, 0.0}};
  for (int32_t i = 0; i < 3; ++i) {
    double* Us = cell(i)->Us;
    Us[4] = 1.2;
    Us[11] = cases[i].k;
    Us[12] = cases[i].eps;
    cell(i)->U[9] = 1.8e-5;
  }
  filter_partial_cell_momentum();
  wall_dist = nullptr;
  a_arr[211] = 0.0;
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cell(i)->Us[11], cases[i].k_out);
    EXPECT_NEAR(cell(i)->Us[12], cases[i].eps_out, 1e-9 * (cases[i].eps_out + 1e-30));
  }
}

}  // namespace
