// The multigrid engine on channels of fluid cells held at 100 and 0 beyond
// their x ends: the linear profile, a system that already meets its
// targets, skipped subdomains, rows without a diagonal, stops and empty
// levels.
#include "solver/core/mg_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/b_alloc_free.h"
#include "solver/core/mg_channel.h"
#include "solver/core/numbered_box.h"
#include "solver/core/solver_warnings.h"

namespace {

using coretest::NumberedBox;

// Countdown read by stop_when_asked: the poll that finds 0 asks for the stop. Starting at 1, the
// first poll returns 0 and the second returns 2; a negative count lets the solve run on.
int32_t stop_at_poll = -1;
int stop_when_asked() { return stop_at_poll-- == 0 ? 2 : 0; }

// A test calls Channel before Solve. Successive solves share x_, so each starts from the unknowns
// the last one left.
class MgEngineTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
    mg_skip_subdomain = nullptr;
    local_ome = nullptr;
  }
  void TearDown() override {
    mesh_set_pause_poll(nullptr);
    mg_skip_subdomain = nullptr;
    local_ome = nullptr;  // a test's own array, gone with it
    // Releases run in the reverse order of the setup: the engine's data, the level matrices, the
    // levels, and then the box they were built on.
    MG_engine(MG_FLUID, &set_, low_, finest_, MG_RELEASE, {}, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, nullptr);
    MG_make_level_matrices(low_, finest_, state_, MG_RELEASE, nullptr, nullptr, nullptr, &set_, set_.mgas,
                           set_.j_imposed, false);
    MG_make_levels(MG_FLUID, 0, &low_, &finest_, state_, MG_RELEASE, nullptr, nullptr, &set_);
    box_.reset();
    free_solver_warnings();
    LogTest::TearDown();
  }

  // An n x 4 x 4 channel: the Laplacian on structure B with the end values
  // one cell beyond the x ends; its levels and coefficients.
  void Channel(int32_t n, int32_t ff_plane = -1) {
    n_ = n;
    box_ = std::make_unique<NumberedBox>(n, 4, 4, ff_plane);
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(alloc_MatB(), 1);
    // Each row's off-diagonals are -1 and its diagonal is their number plus the open x ends, so a
    // row sums to 0 inside and to 1 in an end layer. That surplus, with 100 on the right at i = 0,
    // imposes the end values.
    coretest::fill_channel_laplacian(*box_, n, 4, &rhs_);
    low_ = MG_make_levels(MG_FLUID, static_cast<uint32_t>(nFCV), &low_, &finest_, state_, MG_BUILD, jB, kB, &set_);
    ASSERT_GT(low_, 0);
    ASSERT_EQ(MG_make_level_matrices(low_, finest_, state_, MG_RESTRICT, MatB, kB, kDB, &set_, set_.mgas,
                                     set_.j_imposed, false),
              1);
    x_.assign(static_cast<size_t>(nFCV), 0.0);
  }
  int Solve(double tolerance) {
    // One tolerance per subdomain; a channel split by ff_plane has two.
    const double tol[] = {tolerance, tolerance};
    return MG_engine(MG_FLUID, &set_, low_, finest_, 2, {MatB, jB, kB, kDB}, set_.mgas, set_.j_imposed, rhs_.data(),
                     tol, x_.data(), &res0_, &res_);
  }
  double Exact(int32_t i) const { return coretest::channel_exact(n_, i); }
  double ProfileError() { return coretest::channel_profile_error(*box_, n_, 4, x_); }

  std::unique_ptr<NumberedBox> box_;
  MGLevelSet set_{};
  uint8_t state_[MG_STATE_BYTES] = {};
  int8_t low_ = 1, finest_ = 31;
  int32_t n_ = 0;
  std::vector<double> rhs_, x_;
  double res0_ = -1.0, res_ = -1.0;
};

TEST_F(MgEngineTest, ChannelReachesTheLinearProfile) {
  Channel(32);
  // The engine must overwrite the -1 in every cell, or the range check below fails.
  std::vector<double> omega(static_cast<size_t>(nFCV), -1.0);
  local_ome = omega.data();
  EXPECT_GE(Solve(1e-6), 1);
  EXPECT_LE(ProfileError(), 0.05);
  EXPECT_GT(res0_, 0.0);
  EXPECT_LT(res_, 1e-3 * res0_);
  for (double w : omega) {
    EXPECT_GT(w, 0.0);
    EXPECT_LE(w, 1.0);
  }
  const std::string log = log_text();
  EXPECT_NE(log.find("MG_engine inner it set to  9\n"), std::string::npos);
  EXPECT_NE(log.find("MG_engine_it_through="), std::string::npos);
  EXPECT_EQ(log.find("Warning 2001"), std::string::npos);
}

TEST_F(MgEngineTest, ASolvedSystemTakesOneVisit) {
  Channel(8);
  // The profile solves each row up to rounding. For n = 8 the cells at i = 0 and 1 hold 88.89 and
  // 77.78, and 2 * 88.89 - 77.78 gives the 100 on the right.
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 0; i < n_; ++i) x_[box_->id(i, j, k)] = Exact(i);
  EXPECT_EQ(Solve(1e-6), 1);
  EXPECT_LE(ProfileError(), 1e-9);
}

TEST_F(MgEngineTest, SkippedSubdomainKeepsItsUnknowns) {
  Channel(16, 8);  // cells from x = 8 on form subdomain 1, joined by w-faces
  const int32_t skip[2] = {0, 1};
  mg_skip_subdomain = skip;
  // The marker goes everywhere first, then the layers of subdomain 0 return to 0. The final
  // comparison is exact, so even a tiny update of a skipped cell shows.
  for (double& v : x_) v = -7.0;
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 0; i < 8; ++i) x_[box_->id(i, j, k)] = 0.0;
  EXPECT_GE(Solve(1e-6), 1);
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 8; i < 16; ++i) EXPECT_EQ(x_[box_->id(i, j, k)], -7.0);
}

TEST_F(MgEngineTest, RowWithoutDiagonalStaysFinite) {
  Channel(8);
  const int32_t c = box_->id(3, 1, 1);
  // Channel has already restricted the intact matrix, so the coarse levels keep their coefficients
  // and just this fine row is empty. Its neighbours still refer to the cell.
  for (uint16_t e = 0; e < kB[c]; ++e) MatB[c][e] = 0.0;
  rhs_[c] = 0.0;
  Solve(1e-6);
  for (double v : x_) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(MgEngineTest, StopAndEmptyLevelReturnZero) {
  Channel(16);
  mesh_set_pause_poll(stop_when_asked);
  stop_at_poll = 1;  // the second finest visit
  EXPECT_EQ(Solve(1e-6), MG_SOLVE_NOTHING_OR_STOPPED);
  mesh_set_pause_poll(nullptr);
  EXPECT_GE(Solve(1e-6), 1);  // nothing was left behind to trip over
  EXPECT_LE(ProfileError(), 0.05);

  // The channel's matrix is still passed, but this set holds no levels, so there is nothing to
  // solve.
  MGLevelSet empty{};
  const double tol[] = {1e-6};
  EXPECT_EQ(MG_engine(MG_FLUID, &empty, 31, 31, 2, {MatB, jB, kB, kDB}, empty.mgas, empty.j_imposed, rhs_.data(),
                      tol, x_.data(), &res0_, &res_),
            MG_SOLVE_NOTHING_OR_STOPPED);
}

}  // namespace
