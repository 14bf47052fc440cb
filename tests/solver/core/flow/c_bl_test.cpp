// The checks of abnormal cell states: the per-step check of every fluid
// cell, the check of one produced state, their reports and the dump name.
#include "solver/core/flow/c_bl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "solver/core/air_tube.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/loop/b_read_config.h"
#include "support/thread_count.h"

namespace {

using coretest::AirTube;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class AbnormalCells : public AirTube {
 protected:
  void SetUp() override {
    AirTube::SetUp();
    Build(3, 0.01);
    for (int32_t i = 0; i < 3; ++i) set_state(cell(i)->U, 1e5, 1.2, 10.0);
    ResultsFolderPrefix = L"C:\\proj\\";
    fld_output_name.clear();
  }
  void TearDown() override {
    ResultsFolderPrefix.clear();
    fld_output_name.clear();
    velocity_limit_factor = 0.0;
    AirTube::TearDown();
  }
};

// The first abnormal cell is reported with its code and names the dump
// file; a NaN density is a density fault, not a non-finite value.
TEST_F(AbnormalCells, PerStepCheckReportsTheFirstAbnormalCell) {
  struct Case {
    const char* id;
    int slot;
    double value;
    int code;
  };
  const Case cases[] = {
      {"NaN density", 4, kNaN, 1004},
      {"negative density", 4, -1.0, 1004},
      {"overflow", 2, 1e38, 1005},
      {"infinite", 12, -kInf, 1006},
      {"not a number", 0, kNaN, 1006},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    restart_log();
    fld_output_name.clear();
    for (int32_t i = 0; i < 3; ++i) set_state(cell(i)->U, 1e5, 1.2, 10.0);
    cell(1)->U[c.slot] = c.value;
    cell(2)->U[4] = -5.0;  // a later cell is never reached
    EXPECT_EQ(check_abnormal_cells(), 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("\n Error (" + std::to_string(c.code) + ") found in the cv: nCV=1; 0x"), std::string::npos);
    EXPECT_EQ(log.find("Error (1004) found in the cv: nCV=2"), std::string::npos);
    EXPECT_EQ(fld_output_name, L"C:\\proj\\r_abnorm.fld");
  }
}

TEST_F(AbnormalCells, SoundCellsPassAndTheReportListsTheCell) {
  EXPECT_EQ(check_abnormal_cells(), 1);
  EXPECT_TRUE(fld_output_name.empty());
  report_abnormal_cv(cell(2), 7);
  const std::string log = log_text();
  EXPECT_NE(log.find("\n Iteration   "), std::string::npos);
  EXPECT_NE(log.find(" cv:  X=0.025  Y=0.005  Z=0.005\n brick:  dx=0.01  dy=0.01  dz=0.01\n\n\n  U[0]="),
            std::string::npos);
  EXPECT_NE(log.find("  U[4]=1.2;"), std::string::npos);
  // The addresses are printed whole, not cut to 32 bits.
  char expected[128];
  std::snprintf(expected, sizeof expected, "nCV=2; 0x%llX; U=0x%llX\n",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(cell(2))),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(cell(2)->U)));
  EXPECT_NE(log.find(expected), std::string::npos);
  EXPECT_GT(reinterpret_cast<uintptr_t>(cell(2)), 0xFFFFFFFFull);
}

// A subdomain with a velocity bound has its cells slowed to 3 (or 1000,
// or the global factor) times the bound value; others are left alone.
TEST_F(AbnormalCells, VelocityBoundSlowsCellsDown) {
  SUBDOMAIN& sd = record();
  sd.slot_bound = 11;
  for (int32_t i = 0; i < 3; ++i) cell(i)->U[11] = 2.0;
  EXPECT_EQ(check_abnormal_cells(), 1);
  EXPECT_DOUBLE_EQ(cell(0)->U[1] / cell(0)->U[4], 10.0);
  sd.velocity_bound = 1;
  EXPECT_EQ(check_abnormal_cells(), 1);
  EXPECT_NEAR(cell(0)->U[1] / cell(0)->U[4], 6.0, 1e-12);
  velocity_limit_factor = 2.0;
  EXPECT_EQ(check_abnormal_cells(), 1);
  EXPECT_NEAR(cell(0)->U[1] / cell(0)->U[4], 4.0, 1e-12);
}

// On a tube long enough for the cells to go to the threads, with a speed
// bound that slows every cell and two abnormal cells: every thread count
// reports the first of them alone, and bounds the cells up to it and none
// after it, as the one-thread sweep that stops there does.
TEST_F(AbnormalCells, PerStepCheckIsTheSameOnAnyThreadCount) {
  constexpr int32_t kCells = kCheckThreadedCellsMin + 100, kFirstBad = 250, kSecondBad = 400;
  std::vector<std::vector<double>> momenta;
  for (const char* threads : {"1", "8"}) {
    testsupport::ThreadCount count(threads);
    Build(kCells, 0.01);
    ASSERT_GE(nFCV, kCheckThreadedCellsMin);
    SUBDOMAIN& sd = record();
    sd.slot_bound = 11;
    sd.velocity_bound = 1;
    for (int32_t i = 0; i < nFCV; ++i) {
      set_state(pFCV[i]->U, 1e5, 1.2, 10.0 + i % 7);
      pFCV[i]->U[11] = 2.0;  // slowed to 3 x 2 m/s
    }
    pFCV[kFirstBad]->U[12] = kNaN;
    pFCV[kSecondBad]->U[2] = 1e38;  // an overflow
    restart_log();
    EXPECT_EQ(check_abnormal_cells(), 0) << threads;
    const std::string log = log_text();
    EXPECT_NE(log.find("Error (1006) found in the cv: nCV=" + std::to_string(kFirstBad) + ";"), std::string::npos)
        << threads;
    EXPECT_EQ(log.find("Error (1005)"), std::string::npos) << threads;
    std::vector<double> m;
    for (int32_t i = 0; i < nFCV; ++i) {
      const double u = pFCV[i]->U[1] / pFCV[i]->U[4];
      if (i <= kFirstBad) EXPECT_NEAR(u, 6.0, 1e-12) << "cell " << i << ", threads " << threads;
      else EXPECT_DOUBLE_EQ(u, 10.0 + i % 7) << "cell " << i << ", threads " << threads;
      m.insert(m.end(), pFCV[i]->U + 1, pFCV[i]->U + 4);
    }
    momenta.push_back(m);
  }
  ASSERT_EQ(momenta[0].size(), momenta[1].size());
  for (size_t k = 0; k < momenta[0].size(); ++k) ASSERT_EQ(momenta[0][k], momenta[1][k]) << "value " << k;
}

// State codes: negative density 2, negative turbulence values 3 and 4,
// overflow 6 (distinct from the negative dissipation's 4), non-finite 5.
TEST_F(AbnormalCells, StateCheckCodes) {
  SUBDOMAIN& sd = record();
  sd.turb_model = 0;
  sd.n_turb = 2;
  sd.first_turb = 7;
  struct Case {
    const char* id;
    int slot;
    double value;
    int code;  // 0: sound
  };
  const Case cases[] = {
      {"sound", 0, 2.5e5, 0},
      {"negative density", 4, -1.2, 2},
      {"negative k", 7, -1.0, 3},
      {"negative eps", 8, -1.0, 4},
      {"overflow", 5, 4e37, 6},
      {"not finite", 6, kNaN, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    restart_log();
    double state[14] = {};
    set_state(state, 1e5, 1.2, 10.0);
    state[7] = state[8] = 1.0;
    state[c.slot] = c.value;
    sd.n_active = 9;
    EXPECT_EQ(check_state_vector(cell(0), state), c.code == 0 ? 1 : -1);
    const std::string line = "Error (" + std::to_string(c.code) + ") found in the cv";
    EXPECT_EQ(log_text().find(line) != std::string::npos, c.code != 0);
  }
}

// A state faster than ten times its sound speed loses its momentum.
TEST_F(AbnormalCells, StateCheckClearsExcessiveMomentum) {
  double state[14] = {};
  set_state(state, 1e5, 1.2, 3000.0);
  EXPECT_EQ(check_state_vector(cell(0), state), 1);
  EXPECT_NEAR(state[1], 1.2 * 3000.0, 1e-9);
  set_state(state, 1e5, 1.2, 4000.0);
  EXPECT_EQ(check_state_vector(cell(0), state), 1);
  EXPECT_EQ(state[1], 0.0);
}

}  // namespace
