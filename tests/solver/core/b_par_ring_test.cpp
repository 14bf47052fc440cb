// The per-ring decisions of the ring exchange: the pressure relaxation
// ramp, the upstream side with its special case, and the exchanged values.
#include "solver/core/b_par_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "blockfile/test_support.h"
#include "common/results/b_io_bcf_mesh.h"

namespace {

// At setting -1 the expected factors fit a half sine wave, 0.1 + 0.4 (1 - sin(pi (it - 70) /
// 100)), held flat outside iterations 20 to 120: 0.9 at 20, about 0.783 at 45, 0.5 at 70, 0.1 from
// 120 on.
TEST(BParRing, AutomaticPressureRelaxationRamp) {
  struct Case {
    // Zero or more is returned unchanged at the iterations tried, so 0.0 is a real setting and not
    // a request for the ramp.
    double setting;
    int32_t it;
    double relax;
  } cases[] = {
      {-1.0, 0, 0.9},  {-1.0, 20, 0.9},  {-1.0, 45, 0.1 + (1.0 - std::sin(-0.25 * std::numbers::pi)) * 0.4},
      {-1.0, 70, 0.5}, {-1.0, 120, 0.1}, {-1.0, 500, 0.1},
      {0.05, 70, 0.05}, {0.0, 3, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.it);
    EXPECT_NEAR(ring_relax_pressure(c.setting, c.it), c.relax, 1e-15);
  }
}

// The rows fit one rule: D = 1 reverses both signs, then a positive sum gives side 0 and a
// negative one side 1, and the case is special when F0 < 0 < F1. For {3, -2, 1} the flows become
// -3 and 2, the sum is -1, so side 1 and special.
TEST(BParRing, UpstreamSideAndSpecialCase) {
  struct Case {
    double F0, F1;
    int32_t D;
    int32_t side, special;
    const char* line;
  } cases[] = {
      {1, 2, 0, 0, 0, "                          --->                      --->\n"},
      {1, 2, 1, 1, 0, "                          <---                      <---\n"},
      {-1, -2, 0, 1, 0, "                          <---                      <---\n"},
      {-1, -2, 1, 0, 0, "                          --->                      --->\n"},
      {-1, 2, 0, 0, 1, "                          <-                       ---> (special case)\n"},
      {-3, 2, 0, 1, 1, "                          <---                     ->   (special case)\n"},
      {-1, 2, 1, 1, 0, "                          ->                       <---\n"},
      {3, -2, 1, 1, 1, "                          <---                     ->   (special case)\n"},
      {2, -3, 1, 0, 1, "                          <-                       ---> (special case)\n"},
      {3, -2, 0, 0, 0, "                          --->                     <-\n"},
      {0, -2, 0, 1, 0, "                          <---                      <---\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.F0 << " " << c.F1 << " D=" << c.D);
    const SRingUpstream u = ring_upstream_side(c.F0, c.F1, c.D);
    EXPECT_EQ(u.side, c.side);
    EXPECT_EQ(u.special, c.special);
    EXPECT_STREQ(u.line, c.line);
  }
}

class RingParTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    ring_.n = 6;
    ring_.Ring_Par = par_.data();
    // Tens digit tells the side and units digit the variable, so each expected value shows where
    // it came from.
    for (int i = 0; i < 6; ++i) {
      mean_[0][i] = 10.0 + i;
      mean_[1][i] = 20.0 + i;
    }
  }
  SRing ring_{};
  std::vector<double> par_ = std::vector<double>(6, -1.0);
  double mean_[2][RING_VARIABLES] = {};
};

TEST_F(RingParTest, PressureFromDownstreamTheRestFromUpstream) {
  fill_ring_par(ring_, 0, mean_, 1, false);
  EXPECT_EQ(par_, (std::vector<double>{10, 21, 22, 23, 24, 25}));
  EXPECT_EQ(ring_.flag, 0);
}

TEST_F(RingParTest, FlowFromBothSidesBlendsByTheTargetMassFlows) {
  ring_.TMF[0] = 1.0;
  ring_.TMF[1] = 3.0;  // K = |TMF[1 - c]| / 4 = 0.75 with c = 0
  fill_ring_par(ring_, 0, mean_, 0, true);
  // Variables 0, 1 and 3 give side 1 the weight K, the others side 0: 0.25 * 10 + 0.75 * 20 =
  // 17.5, but 0.75 * 12 + 0.25 * 22 = 14.5.
  EXPECT_EQ(par_, (std::vector<double>{17.5, 18.5, 14.5, 20.5, 16.5, 17.5}));
  EXPECT_EQ(ring_.flag, 1);
  EXPECT_EQ(log_text(), "");
}

TEST_F(RingParTest, WrongSpecialCaseIsReportedAndZeroFlowsBlendEvenly) {
  ring_.TMF[0] = ring_.TMF[1] = 0.0;
  fill_ring_par(ring_, 4, mean_, 1, true);
  // With no flow the weight would be 0 / 0; the even blend of 10 and 20 is expected instead.
  EXPECT_EQ(par_[0], 15.0);
  ring_.TMF[1] = -2.0;
  fill_ring_par(ring_, 4, mean_, 1, true);
  EXPECT_NE(log_text().find("ERROR: update_ParRing(): diagnosis of specialcase is wrong, nRing=4\n"),
            std::string::npos);
}

}  // namespace
