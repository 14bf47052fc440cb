// The boundary fluxes of the compressible step: what openings let in or
// out, and the friction and heat flux of real walls, with their results
// rows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/results/b_io_utils3.h"
#include "solver/core/air_tube.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_init_cond.h"

namespace {

using coretest::AirTube;

class CompressBoundary : public AirTube {
 protected:
  void Rows() {
    rows_.assign(static_cast<size_t>(nFw_total), std::vector<double>(kValues, 0.0));
    for (auto& r : rows_) ptrs_.push_back(r.data());
    fw_U = ptrs_.data();
    fo_.assign(2 * static_cast<size_t>(Face_fo.count), 0.0);
    frw_.assign(2 * static_cast<size_t>(Face_frw.count), 0.0);
    FlowU_fo = fo_.data();
    FlowU_frw = frw_.data();
    FlowU_count[FLOWU_FO] = static_cast<int32_t>(fo_.size());
    FlowU_count[FLOWU_FRW] = static_cast<int32_t>(frw_.size());
  }
  void TearDown() override {
    fw_U = nullptr;
    FlowU_fo = FlowU_frw = nullptr;
    FlowU_count[FLOWU_FO] = FlowU_count[FLOWU_FRW] = 0;
    AirTube::TearDown();
  }
  double* row_of_opening(int32_t o) { return rows_[Face_fo.faces[o]->fid].data(); }
  double Step(double dt) {
    std::fill(tau_.begin(), tau_.end(), dt);
    EXPECT_EQ(compressible_step(), 1);
    return dt;
  }

  std::vector<std::vector<double>> rows_;
  std::vector<double*> ptrs_;
  std::vector<double> fo_, frw_;
};

// A flux opening lets in exactly its mass flux density G (rho* u* = G);
// a pressure opening below the cell's pressure lets mass out. Both fluxes
// go to the opening's results row, positive inward.
TEST_F(CompressBoundary, OpeningsMoveMassByTheirFlux) {
  const int8_t sides[6] = {3, 4, 0, 0, 0, 0};
  Build(1, 0.01, false, sides);
  Rows();
  set_state(cell(0)->U, 1e5, 1.2, 0.0);
  ASSERT_EQ(Face_fo.count, 2);
  const int32_t in = Face_fo.faces[0]->normal[0] > 0.0 ? 0 : 1, out = 1 - in;
  double* B = row_of_opening(in);
  set_state(B, 1e5, 1.2, 0.0);
  B[0] = 1e5;  // the boundary state carries the pressure
  B[1] = 6.0;  // G = 6 kg/(m^2 s) inward
  double* P = row_of_opening(out);
  set_state(P, 1e5, 1.2, 0.0);
  P[0] = 9e4;
  const double dt = Step(1e-6);
  const double A = 1e-4, V = 1e-6;
  EXPECT_NEAR(fo_[2 * in + 1], 6.0, 1e-9);
  EXPECT_LT(fo_[2 * out + 1], 0.0);
  const double expected = 1.2 + dt * A * (fo_[2 * in + 1] + fo_[2 * out + 1]) / V;
  EXPECT_NEAR(cell(0)->Us[4], expected, 1e-12);
}

// Openings whose boundary row has no density give no velocity instead of
// dividing by it: the step stays finite for the pressure and velocity
// codes, whose resolution takes the density from the cell.
TEST_F(CompressBoundary, OpeningRowWithoutDensity) {
  for (int8_t code : {4, 40, 30}) {
    SCOPED_TRACE(static_cast<int>(code));
    const int8_t sides[6] = {code, 0, 0, 0, 0, 0};
    Build(1, 0.01, false, sides);
    Rows();
    set_state(cell(0)->U, 1e5, 1.2, 0.0);
    double* B = rows_[Face_fo.faces[0]->fid].data();
    B[0] = 1e5;
    B[4] = 0.0;
    EXPECT_EQ(compressible_step(), 1);
    for (int k = 0; k < 7; ++k) EXPECT_TRUE(std::isfinite(cell(0)->Us[k])) << k;
    ptrs_.clear();
  }
  EXPECT_EQ(log_text().find("found in the cv"), std::string::npos);
}

// One cell, periodic along x, moving at 10 m/s between real walls on y
// (given temperature 400 K, heat transfer 10, friction 0.5) and plain
// walls on z: the walls take momentum a (m - rho w), the heat flux
// 10 (400 - T) enters, and the lost kinetic energy stays as heat.
TEST_F(CompressBoundary, RealWallFrictionAndHeat) {
  const int8_t sides[6] = {0, 0, -1, -1, 0, 0};
  Build(1, 0.01, true, sides);
  Rows();
  set_state(cell(0)->U, 1e5, 1.2, 10.0);
  for (auto& r : rows_) r[0] = 400.0;
  ASSERT_EQ(Face_frw.count, 2);
  std::vector<double> heat(2, 10.0), friction(2, 0.5);
  alpha_frw[0] = heat.data();
  alpha_frw[1] = friction.data();
  const double* U = cell(0)->U;
  const double T = calc_T_comp(U[0], U[4], U + kSpecies, nullptr);
  const double dt = Step(1e-5);
  const double A = 1e-4, V = 1e-6;
  const double* Us = cell(0)->Us;
  EXPECT_NEAR(Us[1], 12.0 - dt * 2.0 * A * 0.5 * 12.0 / V, 1e-12);
  const double q = 10.0 * (400.0 - T);
  EXPECT_NEAR(frw_[0], q, 1e-9);
  EXPECT_NEAR(frw_[1], 0.5 * 12.0, 1e-12);
  const double kinetic_lost = 0.5 * (U[1] * U[1] - Us[1] * Us[1]) / 1.2;
  EXPECT_NEAR(Us[0] - U[0], dt * 2.0 * A * q / V + kinetic_lost, 1e-6);
  EXPECT_EQ(Us[4], 1.2);
}

// The same cell between a lower wall turning about the z axis through
// (0.005, -0.005) at Omega = 1000 rad/s (5 m/s along x at its face) and an
// upper wall at rest, the air moving at 10 m/s: the air turns rigidly with
// the lower wall at the cell's distance from it. The momentum takes the
// friction against the wall's velocity at the face, a (m - rho w); the
// stress stored for the goals is the slip against the wall's motion at the
// cell, none here (against the face's velocity it read a 6 kg/(m2 s)).
TEST_F(CompressBoundary, ATurningWallStoresTheSlipAgainstItsMotionAtTheCell) {
  const int8_t sides[6] = {0, 0, -1, -1, 0, 0};
  Build(1, 0.01, true, sides);
  Rows();
  set_state(cell(0)->U, 1e5, 1.2, 10.0);
  ASSERT_EQ(Face_frw.count, 2);
  std::vector<double> heat(2, 0.0), friction(2, 0.5);
  alpha_frw[0] = heat.data();
  alpha_frw[1] = friction.data();
  FlowServices.wall_motion_at = [](const FACE_W* face, const double at[3], double v[3]) {
    constexpr double omega = 1000.0, o[2] = {0.005, -0.005};
    const bool turning = face->crd[1] < 0.005;
    v[0] = turning ? omega * (at[1] - o[1]) : 0.0;
    v[1] = turning ? -omega * (at[0] - o[0]) : 0.0;
    v[2] = 0.0;
  };
  FlowServices.wall_velocity = [](const FACE_W* face, double v[3]) { FlowServices.wall_motion_at(face, face->crd, v); };
  const double dt = Step(1e-5);
  FlowServices.wall_motion_at = nullptr;
  FlowServices.wall_velocity = nullptr;
  const double A = 1e-4, V = 1e-6;
  EXPECT_NEAR(cell(0)->Us[1], 12.0 - dt * A * (0.5 * (12.0 - 1.2 * 5.0) + 0.5 * 12.0) / V, 1e-9);
  for (int32_t j = 0; j < 2; ++j) {
    const bool turning = Face_frw.faces[j]->crd[1] < 0.005;
    EXPECT_NEAR(frw_[2 * j + 1], turning ? 0.0 : 0.5 * 12.0, 1e-9) << (turning ? "turning" : "resting");
  }
}

}  // namespace
