// Local time steps, the global step, the mass limit, the Courant factor
// control and the alignment of the step with the moments of a run.
#include "solver/core/c_dt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/results/b_io_2005.h"
#include "solver/core/b_alloc_free.h"
#include "solver/core/b_main.h"
#include "solver/core/b_read_config.h"
#include "solver/core/c_accuracy.h"
#include "solver/core/c_face_mom.h"
#include "solver/core/c_wrap_dt.h"
#include "solver/core/opening_box.h"
#include "solver/dll/c_ambientpar.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

constexpr int kVisc = 6, kTemp = 7;

// An n x 4 x 4 channel of 0.01 m cells of air (rho 1.2, mu 1.8e-5) moving
// at `speed` along x, fed by a flux opening at x- and left through a
// pressure opening at x+; the arrays of the time step and the accuracy
// scales for one subdomain with a reference velocity of 1 m/s.
class TimeStepTest : public testsupport::LogTest {
 protected:
  void Build(int32_t n, double speed) {
    SBoxCellsSetup s;
    s.n[0] = n;
    s.n[1] = s.n[2] = 4;
    for (double& h : s.size) h = 0.01;
    s.values = 10;
    s.side_type[0] = 3;
    s.side_type[1] = 4;
    box_.reset();  // the box mesh is shared: release the old one first
    box_ = std::make_unique<OpeningBox>(s);
    SUBDOMAIN& sd = box_->record();
    sd.slot_visc = kVisc;
    sd.slot_T = kTemp;
    sd.turb_model = -1;
    sd.ref_velocity = 1.0;
    sd.rho_ref = 1.2;
    for (int32_t i = 0; i < nFCV; ++i) {
      double* U = pFCV[i]->U;
      U[1] = 1.2 * speed;
      U[4] = 1.2;
      U[kVisc] = 1.8e-5;
      U[kTemp] = 293.0;
      U[kTemp + 1] = 1005.0;
    }
    for (int side = 0; side < 2; ++side) {
      for (int32_t o = 0; o < Face_fo.count; ++o) {
        if (OpeningBox::face(o)->get_brick_side() != side) continue;
        box_->uwn(o) = side == 0 ? 1.2 * speed : -1.2 * speed;
        box_->inlet(o) = side == 0 ? 1 : 0;
        box_->fw_row(o)[4] = 1.2;
      }
    }
    tau_.assign(nFCV, 0.0);
    tau = tau_.data();
    mf_.assign(Fa_fluid.count, 0.0);
    for (int32_t f = 0; f < Fa_fluid.count; ++f)
      if (Fa_fluid.faces[f].get_axis() == 0) mf_[f] = 1.2 * speed;
    Mf = mf_.data();
    scales_.assign(6, 0.0);
    Var_KinE = &scales_[0];
    Var_KinE_GCS = &scales_[1];
    Var_Tem = &scales_[2];
    MinRho = &scales_[3];
    MinCp = &scales_[4];
    MWS = &scales_[5];
    CourantFactor = 1.0;
    CurrentIteration = 0;
  }
  void TearDown() override {
    tau = nullptr;
    Mf = nullptr;
    Var_KinE = Var_KinE_GCS = Var_Tem = MinRho = MinCp = MWS = nullptr;
    I_arr[89] = I_arr[93] = I_arr[99] = 0;
    TransientRun = 0;
    TimeMoments = STimeMoments{};
    box_.reset();
    LogTest::TearDown();
  }
  void Scales() {
    calc_variation_ranges(Var_KinE, Var_KinE_GCS, Var_Tem, MinRho, MinCp);
    calc_velocity_scale();
  }

  std::unique_ptr<OpeningBox> box_;
  std::vector<double> tau_, mf_, scales_;
};

TEST_F(TimeStepTest, GlobalStepOfAChannelAtOneMetrePerSecond) {
  Build(20, 1.0);
  Scales();
  EXPECT_NEAR(*MWS, 0.9999773, 1e-7);
  ASSERT_EQ(define_time_steps(tau), 0);
  EXPECT_NEAR(TimeStep, 1.2500072e-3, 1e-10);
  EXPECT_NE(log_text().find("LIMIT dt: num.of restricted=0,  min(maxdt/dt)=1e+30\n"), std::string::npos);
  EXPECT_NE(log_text().find("=1.00 , max dt/dtG(nCV="), std::string::npos);
  EXPECT_NE(log_text().find("=1.0    , dtG=0.00125001\n"), std::string::npos);
  EXPECT_EQ(kB, nullptr);  // the structure made for the smoothing is released
}

// One cell's step: the Courant limit r = 0.5 K / A and the viscous limit
// l = 50 K rho / (mu sum 1/h^2) combined harmonically; a limit that cannot
// be had is absent, and the excluded axis counts in neither sum.
TEST_F(TimeStepTest, StepOfOneCell) {
  Build(2, 0.0);
  struct Case {
    double v_x, mws, mu;
    int excluded;
    double dt;
  };
  const double r1 = 0.5 / (1.0 / 0.01), l1 = 50.0 * 1.2 / (1.8e-5 * 3e4);
  const std::vector<Case> cases = {
      {1.0, 0.0, 1.8e-5, 0, r1 * l1 / (r1 + l1)},
      {1.0, 0.0, 0.0, 0, r1},                                 // no viscosity: the Courant limit alone
      {0.0, 0.0, 1.8e-5, 0, l1},                              // at rest: the viscous limit alone
      {0.0, 1.0, 0.0, 3, 0.5 / (2.0 / 0.01)},                 // z left out of the Courant sum
      {0.0, 0.0, 1.8e-5, 3, 50.0 * 1.2 / (1.8e-5 * 2e4)},     // and of the viscous sum
  };
  const double h[3] = {0.01, 0.01, 0.01};
  for (const Case& c : cases) {
    *MWS = c.mws;
    I_arr[93] = c.excluded;
    pFCV[0]->U[kVisc] = c.mu;
    const double v[3] = {c.v_x, 0.0, 0.0};
    EXPECT_DOUBLE_EQ(local_time_step_of_cell(pFCV[0], pFCV[0]->U, v, h, DT_GROUP_TAU), c.dt) << c.v_x << c.mu;
  }
}

// Cells at rest without viscosity have no finite step: the search ends
// with an error instead of passing forever.
TEST_F(TimeStepTest, NoFiniteStepFails) {
  Build(2, 0.0);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[kVisc] = 0.0;
  EXPECT_EQ(def_local_time_step(tau), -1);
  EXPECT_NE(log_text().find("ERROR: no fluid cell has a finite local time step"), std::string::npos);
  double other = 0.0;
  EXPECT_EQ(def_local_time_step(&other), -1);
  EXPECT_NE(log_text().find("ERROR: calling def_local_time_step() with invalid parameter\n"), std::string::npos);
}

// A cell whose net outflow would empty it within its step is limited to
// V rho F / outflow (F = 100.5 steady, 2 transient, where every cell then
// takes the global step).
TEST_F(TimeStepTest, MassLimitOfAnEmptyingCell) {
  for (int transient : {0, 1}) {
    Build(4, 1.0);
    mf_[0] = 3.0;  // x-face between cells 0 and 1
    for (double& t : tau_) t = 1.0;
    TransientRun = transient;
    TimeStep = 1.0;
    EXPECT_EQ(limit_dt(tau), 2) << transient;
    const double F = transient != 0 ? 2.0 : 100.5;
    const double m = 1e-6 * 1.2 * F / (1e-4 * 1.8);
    EXPECT_DOUBLE_EQ(tau_[0], m);
    EXPECT_DOUBLE_EQ(tau_[2], transient != 0 ? m : 1.0);
  }
}

TEST_F(TimeStepTest, TransientGlobalStepNeverExceedsTheManualStep) {
  Build(4, 1.0);
  Scales();
  TransientRun = 1;
  I_arr[89] = 1;
  a_arr[247] = 1e-4;
  ASSERT_EQ(define_time_steps(tau), 0);
  EXPECT_DOUBLE_EQ(TimeStep, 1e-4);
  for (double t : tau_) EXPECT_DOUBLE_EQ(t, 1e-4);
}

TEST_F(TimeStepTest, PullBacksHalveTheFactorAndStopAfterEightPerStep) {
  Build(2, 1.0);
  CourantFactor = 8.0;
  int32_t good = 10;
  EXPECT_EQ(auto_dt_control(0.01, &good), 1);
  EXPECT_EQ(good, 10);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(auto_dt_control(0.1, &good), -1);
  EXPECT_EQ(good, 0);
  EXPECT_DOUBLE_EQ(CourantFactor, 8.0 / 256.0);
  EXPECT_EQ(auto_dt_control(0.1, &good), 1);
  CurrentIteration = 1;
  EXPECT_EQ(auto_dt_control(0.1, &good), -1);
  // A new state with momenta more than 1.5 times the old ones pulls back.
  CourantFactor = 8.0;
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->Us[1] = 2.0;
  EXPECT_EQ(auto_dt_control(0.0, &good), -1);
  EXPECT_NE(log_text().find("automatic control of dt (using relation of max momentums)"), std::string::npos);
  maxCourantFactor = 5.0;
  EXPECT_EQ(increase_CFL(2.0), 1);
  EXPECT_DOUBLE_EQ(CourantFactor, 5.0);
  EXPECT_EQ(increase_CFL(2.0), 0);
  maxCourantFactor = 10.0;
}

TEST_F(TimeStepTest, StepEndsOnTheMomentsOfTheRun) {
  struct Case {
    int switch_on;
    double t, step, t0, period, t_end;
    std::vector<double> moments;
    int result;
    double new_step;
  };
  const std::vector<Case> cases = {
      {0, 0.95, 0.1, 0.0, 1.0, 0.0, {}, 0, 0.1},        // switched off
      {1, 0.95, 2e20, 0.0, 1.0, 0.0, {}, 0, 2e20},      // no step yet
      {1, 0.95, 0.1, 0.0, 1.0, 0.0, {}, 1, 0.05},       // shortened to the periodic moment 1
      {1, 0.5, 0.1, 0.0, 1.0, 0.0, {}, 0, 0.1},         // no moment within reach
      {1, 0.5, 0.1, 0.0, 1.0, 0.603, {}, 1, 0.103},     // stretched to the final time
      {1, 0.5, 0.1, 0.0, 0.0, 0.0, {0.52, 0.55}, 1, 0.02},
  };
  for (const Case& c : cases) {
    I_arr[99] = c.switch_on;
    PhysicalTime = c.t;
    TimeStep = c.step;
    TimeMoments = {c.t_end, c.t0, c.period, c.moments};
    EXPECT_EQ(wrap_GTimeStep(), c.result) << c.t << " " << c.step;
    EXPECT_NEAR(TimeStep, c.new_step, 1e-12) << c.t << " " << c.step;
  }
  PhysicalTime = 0.0;
}

}  // namespace
