// The face-averaged velocities: swapped into the cells and back, subdomains
// that stay out of the averaging, energy runs, a missing averaging routine
// and freeing while swapped in.
#include "common/results/c_face_aver.h"

#include <gtest/gtest.h>

#include <string>

#include "blockfile/test_support.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/slv_run_state.h"

namespace {

constexpr int kCells = 3;
int g_averaged = 0;

// Averages that tell the cell and the component: 100 * (cell + 1) + axis.
void fake_average(int32_t mode, double* arrays[3]) {
  ++g_averaged;
  ASSERT_EQ(mode, 0);
  for (int a = 0; a < 3; ++a)
    for (int i = 0; i < kCells; ++i) arrays[a][i] = 100.0 * (i + 1) + a;
}

class CFaceAver : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    g_averaged = 0;
    face_aver_bind_routine(fake_average);
    nCV = kCells;
    averaging_ = SUBDOMAIN{};
    excluded_ = SUBDOMAIN{};
    excluded_.face_averaging = 1;
    for (int i = 0; i < kCells; ++i) {
      cvs_[i] = CV{};
      cvs_[i].id = i;
      cvs_[i].subdomain = i == 1 ? &excluded_ : &averaging_;
      cvs_[i].U = values_[i];
      for (int k = 0; k < 5; ++k) values_[i][k] = 10.0 * i + k;
      fluid_[i] = &cvs_[i];
    }
    SolverCells.fluid = fluid_;
    SolverCells.fluidCount = kCells;
    SolverCells.energy = 0;
  }
  void TearDown() override {
    FreeDepositoryArrays();
    face_aver_bind_routine(nullptr);
    SolverCells = SSolverCells{};
    nCV = 0;
    LogTest::TearDown();
  }
  bool cell_holds_own_velocity(int i) const {
    for (int a = 0; a < 3; ++a)
      if (values_[i][1 + a] != 10.0 * i + 1 + a) return false;
    return true;
  }

  SUBDOMAIN averaging_{}, excluded_{};
  CV cvs_[kCells];
  CV* fluid_[kCells];
  double values_[kCells][5];
};

TEST_F(CFaceAver, SwapInAndBackLeavesExcludedSubdomainsAlone) {
  SwapFaceAveraged(1);
  EXPECT_EQ(face_aver_state, FACE_AVER_SWAPPED);
  EXPECT_EQ(g_averaged, 1);
  EXPECT_EQ(values_[0][1], 100.0);
  EXPECT_EQ(values_[2][3], 302.0);
  EXPECT_EQ(values_[2][0], 20.0);  // pressure untouched
  EXPECT_TRUE(cell_holds_own_velocity(1));
  SwapFaceAveraged(1);  // already in: nothing moves
  EXPECT_EQ(values_[0][1], 100.0);
  SwapFaceAveraged(0);
  EXPECT_EQ(face_aver_state, FACE_AVER_COMPUTED);
  for (int i = 0; i < kCells; ++i) EXPECT_TRUE(cell_holds_own_velocity(i)) << i;
  SwapFaceAveraged(1);  // computed once: the averages are reused
  EXPECT_EQ(g_averaged, 1);
  EXPECT_EQ(values_[2][1], 300.0);
}

TEST_F(CFaceAver, EnergyRunsAndMissingAveragingSwapNothing) {
  SolverCells.energy = 1;
  SwapFaceAveraged(1);
  EXPECT_EQ(face_aver_state, FACE_AVER_NONE);
  SolverCells.energy = 0;
  face_aver_bind_routine(nullptr);
  SwapFaceAveraged(1);
  EXPECT_NE(face_aver_state, FACE_AVER_SWAPPED);
  for (int i = 0; i < kCells; ++i) EXPECT_TRUE(cell_holds_own_velocity(i)) << i;
  EXPECT_NE(log_text().find("the face averaging is not available"), std::string::npos);
}

TEST_F(CFaceAver, FreeingWhileSwappedInGivesTheCellsTheirVelocitiesBack) {
  SwapFaceAveraged(1);
  ASSERT_EQ(face_aver_state, FACE_AVER_SWAPPED);
  FreeDepositoryArrays();
  EXPECT_EQ(face_aver_state, FACE_AVER_NONE);
  EXPECT_EQ(depository_arrays[0], nullptr);
  for (int i = 0; i < kCells; ++i) EXPECT_TRUE(cell_holds_own_velocity(i)) << i;
}

// Arrays read with the results count as computed: no averaging runs.
TEST_F(CFaceAver, ArraysReadWithTheResultsAreNotAveragedAgain) {
  ASSERT_EQ(AllocDepositoryArrays(kCells), 1);
  for (int a = 0; a < 3; ++a)
    for (int i = 0; i < kCells; ++i) depository_arrays[a][i] = -1.0;
  MarkFaceAveragedComputed();
  SwapFaceAveraged(1);
  EXPECT_EQ(g_averaged, 0);
  EXPECT_EQ(values_[0][2], -1.0);
}

// The results' release frees the arrays behind this module's back: the
// next swap averages again instead of reaching into freed arrays.
TEST_F(CFaceAver, ArraysFreedElsewhereAreMadeAgain) {
  SwapFaceAveraged(1);
  SwapFaceAveraged(0);
  ASSERT_EQ(face_aver_state, FACE_AVER_COMPUTED);
  for (double*& d : depository_arrays) m_free(&d);
  SwapFaceAveraged(1);
  EXPECT_EQ(g_averaged, 2);
  EXPECT_EQ(face_aver_state, FACE_AVER_SWAPPED);
  EXPECT_EQ(values_[1 + 1][1], 300.0);
}

// Arrays kept from a smaller mesh are made anew at the larger count a
// caller asks for; a smaller or equal count keeps them.
TEST_F(CFaceAver, ALargerCountMakesTheArraysAnew) {
  MemTrackingSwitch.store(1);
  const uint32_t base = Count_mem;
  ASSERT_EQ(AllocDepositoryArrays(kCells), 1);
  const uint32_t small = Count_mem - base;
  ASSERT_EQ(AllocDepositoryArrays(kCells - 1), 1);
  EXPECT_EQ(Count_mem - base, small);
  ASSERT_EQ(AllocDepositoryArrays(4 * kCells), 1);
  EXPECT_GE(Count_mem - base - small, 3u * 3 * kCells * sizeof(double));  // 3 arrays, 3 kCells more each
  EXPECT_EQ(face_aver_state, FACE_AVER_ALLOCATED);
  FreeDepositoryArrays();
  MemTrackingSwitch.store(0);
}

}  // namespace
