// The boundary fluxes of the results: the upwinded opening fluxes by code
// and inlet state, their total, and the wall shear of real walls.
#include "solver/core/flow/c_flowu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/v_flow_data.h"
#include "common/results/b_io_2005.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/opening_box.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

// A row of 3 cells of 0.1 m: a flux opening at x-, a pressure opening at
// x+, given-temperature walls on y- and y+ and plain walls on z.
class FlowU : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    SBoxCellsSetup s;
    s.n[0] = 3;
    for (double& h : s.size) h = 0.1;
    s.side_type[0] = 3;
    s.side_type[1] = 4;
    s.side_type[2] = s.side_type[3] = -1;
    s.side_type[4] = s.side_type[5] = 0;
    box_ = std::make_unique<OpeningBox>(s);
    for (int32_t i = 0; i < nFCV; ++i) {
      double* U = pFCV[i]->U;
      U[1] = 1.2 * 3.0;
      U[4] = 1.2;
      U[5] = 1.2 * 300.0;
    }
    fo_.assign(2 * static_cast<size_t>(Face_fo.count), -1.0);
    frw_.assign(2 * static_cast<size_t>(Face_frw.count), -1.0);
    FlowU_fo = fo_.data();
    FlowU_frw = frw_.data();
    FlowU_count[FLOWU_FO] = static_cast<int32_t>(fo_.size());
    FlowU_count[FLOWU_FRW] = static_cast<int32_t>(frw_.size());
  }
  void TearDown() override {
    FlowU_fo = FlowU_frw = nullptr;
    FlowU_count[FLOWU_FO] = FlowU_count[FLOWU_FRW] = 0;
    OpeningFlowTotal = 0.0;
    compress_reset();
    flow_data_reset();
    box_.reset();
    LogTest::TearDown();
  }
  double* row(int32_t o) { return &fo_[2 * static_cast<size_t>(o)]; }

  std::unique_ptr<OpeningBox> box_;
  std::vector<double> fo_, frw_;
};

// The inner state is the boundary row of an inlet and the cell otherwise;
// the flux is taken from the side the normal velocity comes from.
TEST_F(FlowU, OpeningFluxByCodeAndInletState) {
  struct Case {
    const char* id;
    int side;
    uint8_t inlet;
    double uwn;     // normal mass flux density, positive inward
    double mass;    // expected slot 1
    double heat;    // expected slot 0
  };
  // Boundary rows: density 1.0 and heat variable 280 at both openings.
  const Case cases[] = {
      {"flux inlet", 0, 1, 2.0, 2.0, 2.0 / 1.0 * 280.0},
      {"flux outlet", 0, 0, -2.4, -2.4, -2.4 / 1.2 * 1.2 * 300.0},
      {"pressure inlet", 1, 1, 1.5, 1.5, 1.5 * 280.0},
      {"pressure outlet", 1, 0, -3.6, -3.6, -3.0 * 1.2 * 300.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const int32_t o = OpeningBox::slot(c.side);
    box_->fw_row(o)[4] = 1.0;
    box_->fw_row(o)[5] = 280.0;
    box_->inlet(o) = c.inlet;
    box_->uwn(o) = c.uwn;
    const double got = calc_FlowU_at_opening(OpeningBox::face(o));
    EXPECT_NEAR(row(o)[1], c.mass, 1e-12);
    EXPECT_NEAR(row(o)[0], c.heat, 1e-9);
    EXPECT_NEAR(got, std::fabs(c.mass) * 0.01, 1e-12);
  }
}

// An opening of another code logs the error and gets zero fluxes; the total
// counts every opening's magnitude.
TEST_F(FlowU, OtherCodesAndTheTotal) {
  const int32_t in = OpeningBox::slot(0), out = OpeningBox::slot(1);
  box_->fw_row(in)[4] = 1.2;
  box_->inlet(in) = 1;
  box_->uwn(in) = 2.4;
  box_->uwn(out) = -2.4;
  sum_opening_flow();
  EXPECT_NEAR(OpeningFlowTotal, 2 * 2.4 * 0.01, 1e-12);
  fw_WType[OpeningBox::face(out)->fid] = 31;
  EXPECT_EQ(calc_FlowU_at_opening(OpeningBox::face(out)), 0.0);
  EXPECT_EQ(row(out)[0], 0.0);
  EXPECT_EQ(row(out)[1], 0.0);
  EXPECT_NE(log_text().find("ERROR:source/SOLVER/solver/c_flowu(376): calc_FlowU_at_opening()\n"), std::string::npos);
}

// A row past the array's value count is never written.
TEST_F(FlowU, RowsBeyondTheCountStayUntouched) {
  FlowU_count[FLOWU_FO] = 2;
  const int32_t o = 1;
  box_->inlet(o) = 0;
  box_->uwn(o) = -2.4;
  calc_FlowU_at_opening(OpeningBox::face(o));
  EXPECT_EQ(row(o)[0], -1.0);
  EXPECT_EQ(row(o)[1], -1.0);
}

void moving_wall(const FACE_W*, double out[3]) {
  out[0] = 1.0;
  out[1] = 5.0;  // normal to the y walls: left out
  out[2] = 0.0;
}

// |(a - s)(m - rho w)| with the wall's tangential velocity; the shear of
// plain walls is not a real wall's and is not listed.
TEST_F(FlowU, WallShearOfRealWalls) {
  FlowServices.wall_velocity = moving_wall;
  std::vector<double> friction(static_cast<size_t>(Face_frw.count), 0.5), separated(friction.size(), 0.1);
  alpha_frw[1] = friction.data();
  EXPECT_EQ(calc_wall_shear_frw(), Face_frw.count);
  ASSERT_EQ(Face_frw.count, 6);  // the y walls of three cells
  for (int32_t j = 0; j < Face_frw.count; ++j) EXPECT_NEAR(frw_[2 * j + 1], 0.5 * (3.6 - 1.2), 1e-12);
  Separation_tau_frw = separated.data();
  calc_wall_shear_frw();
  Separation_tau_frw = nullptr;
  EXPECT_NEAR(frw_[1], 0.4 * 2.4, 1e-12);
  EXPECT_EQ(frw_[0], -1.0);  // the heat flux slot is not this routine's
}

// Given wall temperature: alpha (T_w - T) plus the boundary layer's extra
// flux. Called before the step's temperatures exist, the cells' stored
// temperatures serve and the call is reported.
TEST_F(FlowU, WallHeatFluxOfFluidRealWalls) {
  box_->record().slot_T = 6;
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[6] = 300.0;
  for (int32_t j = 0; j < Face_frw.count; ++j) fw_U[Face_frw.faces[j]->fid][0] = 320.0;
  std::vector<double> alpha(static_cast<size_t>(Face_frw.count), 10.0), extra(alpha.size(), 7.0);
  alpha_frw[0] = alpha.data();
  BL_source_frw = extra.data();
  EXPECT_EQ(calc_FlowU_0(), 0);
  for (int32_t j = 0; j < Face_frw.count; ++j) EXPECT_NEAR(frw_[2 * j], 10.0 * 20.0 + 7.0, 1e-12);
  EXPECT_NE(log_text().find("ERROR: calc_FlowU_0(): invalid place of call\n"), std::string::npos);
}

}  // namespace
