// The velocity derivatives of the viscous terms: the face kernels
// (differences and limited slopes) and the per-cell derivatives with the
// strain invariant, the strain-rate viscosity and the wall stress.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/properties/v_diffc_inc.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_face_aver.h"
#include "common/services/slv_run_state.h"
#include "solver/core/air_tube.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_compress_flux.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"
#include "support/thread_count.h"

namespace {

using coretest::AirTube;

double viscosity_of_first_derivative(const CV*, const double G[9]) { return 1e-3 * G[0]; }

class CompressGradients : public AirTube {
 protected:
  void SetUp() override {
    AirTube::SetUp();
    // The kernels read the cells' own velocities: no averaged velocities an
    // earlier run left behind.
    FreeDepositoryArrays();
  }
  // n cells of 1 m along x moving at u_i along x.
  void Tube(const std::vector<double>& u) {
    Build(static_cast<int32_t>(u.size()), 1.0);
    record().slot_energy = nBasePar - 1;  // the heat variable, as in incompressible runs
    for (size_t i = 0; i < u.size(); ++i) set_state(cell(static_cast<int32_t>(i))->U, 1e5, 1.2, u[i]);
  }
  void TearDown() override {
    store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
    SolverCells.flowFreezing = 0;
    flow_data_reset();
    AirTube::TearDown();
  }
  // The face between cells i and i + 1.
  const FACE_A* face(int32_t i) {
    const CV* c = cell(i);
    return c->fa[c->side_start[1]];
  }
};

// Differences are (R - L)/delta per entry; the limited slope of a side is
// the minmod of its list, or its mean in a strain-rate dependent medium.
TEST_F(CompressGradients, FaceKernels) {
  Tube({0.0, 1.0, 3.0, 4.0});
  double g1[5], g2[5], g3[5];
  face_grad_comp(face(1), 5, 1, g1, g2, g3);
  EXPECT_DOUBLE_EQ(g1[1], 2.0);
  EXPECT_DOUBLE_EQ(g2[1], 2.0);
  EXPECT_DOUBLE_EQ(g1[4], 0.0);
  EXPECT_DOUBLE_EQ(g3[1], 1.0);  // both sides: min(1, 2)
  face_slopes_comp(face(1), 5, 0, g1, g2);
  EXPECT_DOUBLE_EQ(g1[1], 1.0);
  record().NONNEWTON = 1;
  face_slopes_comp(face(1), 5, 0, g1, g2);
  EXPECT_DOUBLE_EQ(g1[1], 1.5);
  // The first face: only the right side has upstream cells.
  record().NONNEWTON = 0;
  face_slopes_comp(face(0), 5, 0, g1, g2);
  EXPECT_DOUBLE_EQ(g1[1], 1.0);  // right side: min(2, 1)
}

// u = 2x: every cell has du/dx = 2, S2 = (2/3)(4 + 0 + 4), and the end
// walls carry mu du/dx along their inward normals.
TEST_F(CompressGradients, CellDerivativesAndWallStress) {
  Tube({1.0, 3.0, 5.0, 7.0});
  std::vector<double> mu(4, 1.8e-5), lambda(4, 0.1), zero(4, 0.0);
  store_mju_lv = mu.data();
  store_mju_lt = lambda.data();
  store_mju_tv = store_mju_tt = zero.data();
  ASSERT_EQ(calc_velocity_gradients(), 1);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(Conv[0][i], 16.0 / 3.0, 1e-12) << i;
  // The kinetic energy diffuses between the cells and is kept.
  double kinetic = 0.0;
  for (uint32_t i = 0; i < 4; ++i) kinetic += Conv[1][i];
  EXPECT_NE(Conv[1][0], 0.0);
  EXPECT_NEAR(kinetic, 0.0, 1e-12);
  EXPECT_EQ(depository_arrays[0], nullptr);  // the work arrays are released
  int ends = 0;
  for (int32_t j = 0; j < Face_fw.count; ++j) {
    const FACE_W* w = Face_fw.faces[j];
    if (w->normal[0] == 0.0) {
      EXPECT_EQ(Conv_fw[0][j], 0.0);
      continue;
    }
    ++ends;
    EXPECT_NEAR(Conv_fw[0][j], 1.8e-5 * 2.0 * w->normal[0], 1e-15);
    EXPECT_EQ(Conv_fw[1][j], 0.0);
  }
  EXPECT_EQ(ends, 2);
  ASSERT_EQ(calc_velocity_slopes(), 1);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(Conv[0][i], 16.0 / 3.0, 1e-12) << i;
}

// A linear velocity field in a block of cells, u = 2x + 3y, v = 5x,
// w = -z: every face difference is exact, so every cell, at the block's
// sides as inside, has S2 = (2/3)((2 - 0)^2 + (0 + 1)^2 + (-1 - 2)^2) +
// (3 + 5)^2. Each axis's faces on both of a cell's sides take their own
// differences over their own distance, for any cell size.
TEST_F(CompressGradients, LinearFieldGivesItsStrainInEveryCellOfABlock) {
  for (const double h : {1.0, 0.25}) {
    SCOPED_TRACE(h);
    Build(3, h, false, nullptr, 3);
    record().slot_energy = nBasePar - 1;
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j)
        for (int32_t k = 0; k < 3; ++k) {
          const double x = i * h, y = j * h, z = k * h;
          double* U = cells_->cell(i, j, k)->U;
          set_state(U, 1e5, 1.2, 2.0 * x + 3.0 * y);
          U[2] = 1.2 * 5.0 * x;
          U[3] = 1.2 * -z;
        }
    std::vector<double> mu(27, 1.8e-5), lambda(27, 0.1), zero(27, 0.0);
    store_mju_lv = mu.data();
    store_mju_lt = lambda.data();
    store_mju_tv = store_mju_tt = zero.data();
    ASSERT_EQ(calc_velocity_gradients(), 1);
    store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
    for (uint32_t c = 0; c < 27; ++c) EXPECT_NEAR(Conv[0][c], 28.0 / 3.0 + 64.0, 1e-9) << c;
  }
}

// A block large enough for its cells to go to the threads, in two
// subdomains behind a plane of fluid/fluid wall faces (each in both its
// cells' lists, the later cell's stress left on it by the cell loop), with
// irregular velocities and viscosities: the strain invariants and the wall
// stresses are the one-thread run's, bit for bit, on any thread count.
TEST_F(CompressGradients, DerivativesAreTheSameOnAnyThreadCount) {
  struct SRun {
    std::vector<double> strain, stress;
  };
  std::vector<SRun> runs;
  for (const char* threads : {"1", "8", "3"}) {
    SCOPED_TRACE(threads);
    testsupport::ThreadCount count(threads);
    Build(8, 0.5, false, nullptr, 6, 4);
    ASSERT_GE(nFCV, kThreadedItemsMin);
    int shared = 0;
    const auto fluid = [](const CV* cv) { return cv_valid(cv) && !cv->is_solid(); };
    for (int32_t j = 0; j < Face_fw.count; ++j)
      shared += fluid(Face_fw.faces[j]->l_cv) && fluid(Face_fw.faces[j]->r_cv) ? 1 : 0;
    ASSERT_GT(shared, 0);
    std::vector<double> mu(static_cast<size_t>(nFCV)), lambda(static_cast<size_t>(nFCV), 0.1),
        zero(static_cast<size_t>(nFCV), 0.0);
    for (int32_t i = 0; i < nFCV; ++i) {
      double* U = pFCV[i]->U;
      set_state(U, 1e5, 1.2, 1.0 + 0.4 * std::sin(0.61 * i));
      U[2] = 0.3 * std::cos(0.47 * i);
      U[3] = 0.2 * std::sin(1.3 * i);
      mu[static_cast<size_t>(i)] = 1.8e-5 * (1.0 + 0.5 * std::sin(0.83 * i));
    }
    store_mju_lv = mu.data();
    store_mju_lt = lambda.data();
    store_mju_tv = store_mju_tt = zero.data();
    ASSERT_EQ(calc_velocity_gradients(), 1);
    SRun run;
    for (int32_t i = 0; i < nFCV; ++i) run.strain.push_back(Conv[0][static_cast<uint32_t>(i)]);
    for (const double* stress : Conv_fw) run.stress.insert(run.stress.end(), stress, stress + Face_fw.count);
    runs.push_back(run);
    store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
    compress_reset();
  }
  const auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
  };
  for (size_t r = 1; r < runs.size(); ++r) {
    EXPECT_TRUE(same(runs[r].strain, runs[0].strain)) << r;
    EXPECT_TRUE(same(runs[r].stress, runs[0].stress)) << r;
  }
}

// A strain-rate dependent medium takes its viscosity from the derivatives;
// while freezing the wall stress is left as it was.
TEST_F(CompressGradients, StrainRateViscosityAndFreezing) {
  Tube({1.0, 3.0, 5.0});
  record().NONNEWTON = 1;
  FlowServices.strain_rate_viscosity = viscosity_of_first_derivative;
  SolverCells.flowFreezing = 1;
  ASSERT_EQ(calc_velocity_gradients(), 1);
  for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(cell(i)->U[record().slot_visc], 2e-3, 1e-15);
  for (int32_t j = 0; j < Face_fw.count; ++j) EXPECT_EQ(Conv_fw[0][j], 0.0);
}

}  // namespace
