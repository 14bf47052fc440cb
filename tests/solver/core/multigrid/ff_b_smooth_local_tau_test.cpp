// Smoothing of local time steps on box meshes of unit cells (scaled step
// = 3 dt): uniform steps stay, a spike is limited to twice its neighbours'
// scaled step and averaged, and the limit travels one layer per iteration
// for at most 120 iterations.
#include "solver/core/multigrid/ff_b_smooth_local_tau.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_brick.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/numbered_box.h"
#include "support/thread_count.h"

namespace {

using coretest::NumberedBox;

class SmoothLocalTauTest : public testsupport::LogTest {};

TEST_F(SmoothLocalTauTest, UniformStepsStay) {
  NumberedBox box(3, 4, 2);
  std::vector<double> dt(static_cast<size_t>(nFCV), 0.25);
  smooth_local_tau(dt.data());
  for (double v : dt) EXPECT_DOUBLE_EQ(v, 0.25);
}

TEST_F(SmoothLocalTauTest, SpikeIsLimitedThenAveraged) {
  NumberedBox box(5, 5, 5);
  std::vector<double> dt(static_cast<size_t>(nFCV), 1.0);
  const int32_t centre = box.id(2, 2, 2);
  dt[centre] = 100.0;
  smooth_local_tau(dt.data());
  // centre limited to 2 dt, then (2 + 6 * 1) / 7 of its row
  EXPECT_DOUBLE_EQ(dt[centre], 8.0 / 7.0);
  EXPECT_DOUBLE_EQ(dt[box.id(2, 2, 1)], 8.0 / 7.0);
  EXPECT_DOUBLE_EQ(dt[box.id(0, 0, 0)], 1.0);
}

TEST_F(SmoothLocalTauTest, LimitTravelsAtMost120Layers) {
  NumberedBox box(130, 1, 1);
  std::vector<double> dt(130, 1.0);
  dt[0] = 1e-40;
  smooth_local_tau(dt.data());
  const auto limited = [](int k) { return 1e-40 * std::ldexp(1.0, k); };  // dt of the limited cell k
  EXPECT_NEAR(dt[60], (limited(59) + limited(60) + limited(61)) / 3.0, 1e-12 * limited(60));
  EXPECT_NEAR(dt[121], (limited(120) + 2.0) / 3.0, 1e-12);
  EXPECT_DOUBLE_EQ(dt[122], 1.0);
}

// Two limits travel towards each other along a line; the stronger one
// overtakes cells the weaker one limited iterations before and carries on
// past them, so a cell limited once is limited again later.
TEST_F(SmoothLocalTauTest, AStrongerLimitOvertakesCellsLimitedBefore) {
  constexpr int kCells = 10;
  NumberedBox box(kCells, 1, 1);
  std::vector<double> dt(kCells, 1.0);
  dt[0] = 1e-6;
  dt[kCells - 1] = 1e-12;
  smooth_local_tau(dt.data());
  std::vector<double> limited(kCells);  // scaled steps of the unit cells after the limits
  for (int i = 0; i < kCells; ++i)
    limited[static_cast<size_t>(i)] =
        3.0 * std::fmin(1.0, std::fmin(1e-6 * std::ldexp(1.0, i), 1e-12 * std::ldexp(1.0, kCells - 1 - i)));
  for (int i = 0; i < kCells; ++i) {
    SCOPED_TRACE(i);
    double sum = 0.0;
    int count = 0;
    for (int j = std::max(0, i - 1); j <= std::min(kCells - 1, i + 1); ++j) sum += limited[static_cast<size_t>(j)], ++count;
    const double want = sum / count / 3.0;
    EXPECT_NEAR(dt[static_cast<size_t>(i)], want, 1e-12 * want);
  }
}

// On a box large enough for the cells to go to the threads, with steps
// that vary and spikes the limit must travel from: the smoothed steps are
// the one-thread run's to the bit.
TEST_F(SmoothLocalTauTest, SmoothingIsTheSameOnAnyThreadCount) {
  std::vector<std::vector<double>> runs;
  for (const char* threads : {"1", "8"}) {
    testsupport::ThreadCount count(threads);
    NumberedBox box(10, 8, 6);
    ASSERT_GE(nFCV, kThreadedItemsMin);
    std::vector<double> dt(static_cast<size_t>(nFCV));
    for (int32_t i = 0; i < nFCV; ++i) dt[static_cast<size_t>(i)] = 1.0 + 0.37 * ((i * 7) % 11) / 11.0;
    dt[static_cast<size_t>(box.id(5, 4, 3))] = 1e-3;
    dt[static_cast<size_t>(box.id(0, 7, 0))] = 50.0;
    smooth_local_tau(dt.data());
    runs.push_back(dt);
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t i = 0; i < runs[0].size(); ++i) ASSERT_EQ(runs[1][i], runs[0][i]) << "cell " << i;
}

// Without structure B the smoothing reads each cell's row from its a-faces
// and makes no structure; with it, from the structure. Either way its row
// average adds the same terms in the same order as one over the cell's row
// of structure B, to the bit. The steps lie within a factor two of each
// other, so nothing is limited.
TEST_F(SmoothLocalTauTest, RowAverageAddsInTheOrderOfStructureB) {
  NumberedBox box(4, 3, 3);
  std::vector<double> before(static_cast<size_t>(nFCV));
  for (int32_t i = 0; i < nFCV; ++i) before[static_cast<size_t>(i)] = 1.0 + 0.37 * ((i * 7) % 11) / 11.0;
  std::vector<double> from_faces = before, from_rows = before;
  smooth_local_tau(from_faces.data());
  ASSERT_EQ(kB, nullptr);
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  smooth_local_tau(from_rows.data());
  for (int32_t i = 0; i < nFCV; ++i) {
    SCOPED_TRACE(i);
    double weighted = 0.0, volume = 0.0;
    for (uint16_t k = 0; k < kB[i]; ++k) {
      const int32_t j = jB[i][k];
      weighted += 1.0 * (before[static_cast<size_t>(j)] * 3.0);
      volume += 1.0;
    }
    EXPECT_EQ(from_faces[static_cast<size_t>(i)], weighted / volume / 3.0);
    EXPECT_EQ(from_rows[static_cast<size_t>(i)], weighted / volume / 3.0);
  }
  free_kB_kDB();
}

// The row average weighs each cell by its volume: a cut cell with a quarter
// of its brick's fluid volume counts a quarter. The steps stay within a
// factor two of each other, so nothing is limited.
TEST_F(SmoothLocalTauTest, RowAverageWeighsCellsByTheirVolume) {
  NumberedBox box(3, 1, 1);
  CV* cut = box.cell(0, 0, 0);
  double record[4] = {0.25};
  cut->get_center(record + 1);
  PartCvFluid = record;
  NF_pid = 1;
  cut->partial = 0;
  std::vector<double> dt(3, 1.0);
  const int32_t middle = box.id(1, 0, 0);
  dt[static_cast<size_t>(middle)] = 1.5;
  smooth_local_tau(dt.data());
  EXPECT_DOUBLE_EQ(dt[static_cast<size_t>(cut->id)], (0.25 * 1.0 + 1.5) / 1.25);
  EXPECT_DOUBLE_EQ(dt[static_cast<size_t>(middle)], (0.25 * 1.0 + 1.5 + 1.0) / 2.25);
  cut->partial = -1;
  PartCvFluid = nullptr;
  NF_pid = 0;
}

}  // namespace
