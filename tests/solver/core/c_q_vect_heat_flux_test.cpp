// Heat flux vectors of solid cells on a solid box with a linear temperature
// field: the area-weighted mean of the face heat flows, no imbalance inside
// the body, nothing at iteration 0, and a flux array that follows the solid
// cell count.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "blockfile/test_support.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_utils3.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/c_q_vect.h"
#include "solver/core/c_tsolid.h"
#include "solver/core/solid_box.h"

namespace {

using coretest::SolidBox;
using coretest::SSolidBoxSetup;

class HeatFluxTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    m_free(&Heat_flux_U);
    nHeat_flux_U = 0;
    RunState.iteration = 0;
    box_.reset();
    LogTest::TearDown();
  }
  // n x 2 x 2 aluminium cells of 5 mm with T = 300 + g . centre.
  void Box(int32_t n, const double g[3]) {
    SSolidBoxSetup s;
    s.n[0] = n, s.n[1] = s.n[2] = 2;
    s.size[0] = s.size[1] = s.size[2] = 0.005;
    box_.reset();
    box_ = std::make_unique<SolidBox>(s);
    for (int32_t i = 0; i < nSCV; ++i) {
      double c[3];
      pSCV[i]->get_center(c);
      pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 300.0 + g[0] * c[0] + g[1] * c[1] + g[2] * c[2];
    }
  }
  std::unique_ptr<SolidBox> box_;
};

TEST_F(HeatFluxTest, LinearFieldGivesMinusLambdaTimesTheGradient) {
  const double g[3] = {1000.0, -200.0, 0.0};
  Box(4, g);
  RunState.iteration = 1;
  calc_solid_heat_fluxes();
  ASSERT_NE(Heat_flux_U, nullptr);
  for (int32_t i = 0; i < nSCV; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(Heat_flux_U[3 * i], -237.0 * g[0], 1e-6 * 237.0 * g[0]);
    EXPECT_NEAR(Heat_flux_U[3 * i + 1], -237.0 * g[1], 1e-6 * 237.0 * g[0]);
    EXPECT_EQ(Heat_flux_U[3 * i + 2], 0.0);  // no flow: the sum stays 0
  }
  // Along x alone an inner cell passes on what it receives.
  const double along_x[3] = {1000.0, 0.0, 0.0};
  Box(4, along_x);
  EXPECT_NEAR(calc_solid_heat_imbalance(box_->cell(1, 0, 0)), 0.0, 1e-12);
  // A cell at the x end sees one x face: its flow is not balanced there.
  EXPECT_GT(calc_solid_heat_imbalance(box_->cell(0, 0, 0)), 1e-6);
}

TEST_F(HeatFluxTest, NothingAtIterationZeroAndInvalidCellsGiveZero) {
  const double g[3] = {1000.0, 0.0, 0.0};
  Box(3, g);
  RunState.iteration = 0;
  calc_solid_heat_fluxes();
  EXPECT_EQ(Heat_flux_U, nullptr);
  double q[3] = {1, 1, 1};
  CV* cell = box_->cell(1, 0, 0);
  cell->id = -1;
  EXPECT_EQ(calc_cell_heat_flux(cell, q, nullptr), 0);
  EXPECT_EQ(q[0], 0.0);
  EXPECT_EQ(calc_solid_heat_imbalance(cell), 0.0);
}

TEST_F(HeatFluxTest, TheArrayFollowsTheSolidCellCount) {
  const double g[3] = {1000.0, 0.0, 0.0};
  Box(2, g);
  RunState.iteration = 1;
  calc_solid_heat_fluxes();
  EXPECT_EQ(nHeat_flux_U, 3 * 8);
  Box(6, g);  // more solid cells after a mesh change
  RunState.iteration = 2;
  calc_solid_heat_fluxes();
  EXPECT_EQ(nHeat_flux_U, 3 * 24);
  EXPECT_NEAR(Heat_flux_U[3 * 23], -237.0 * g[0], 1e-3);
}

}  // namespace
