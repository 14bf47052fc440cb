// Restriction of a structure-B matrix to every level, the pinning of rows
// with vanishing diagonals, and the diagonal fix.
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "blockfile/test_support.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/numbered_box.h"
#include "solver/dll/solver_warnings.h"
#include "support/thread_count.h"

namespace {

using coretest::NumberedBox;

class MgLevelMatricesTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
  }
  void TearDown() override {
    Release();
    flat_storage = 1;
    free_solver_warnings();
    LogTest::TearDown();
  }
  void Release() {
    MG_make_level_matrices(low_, finest_, state_, MG_RELEASE, nullptr, nullptr, nullptr, &set_, set_.mgas,
                           set_.j_imposed, false);
    MG_make_levels(MG_FLUID, 0, &low_, &finest_, state_, MG_RELEASE, nullptr, nullptr, &set_);
    box_.reset();
  }
  // A numbered box with its hierarchy and a zeroed MatB on structure B.
  void Box(int32_t n) {
    box_ = std::make_unique<NumberedBox>(n, n, n);
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(alloc_MatB(), 1);
    ASSERT_GT(MG_make_levels(MG_FLUID, static_cast<uint32_t>(nFCV), &low_, &finest_, state_, MG_BUILD, jB, kB,
                             &set_),
              0);
  }
  int Restrict(bool release_fine = false) {
    return MG_make_level_matrices(low_, finest_, state_, MG_RESTRICT, MatB, kB, kDB, &set_, set_.mgas,
                                  set_.j_imposed, release_fine);
  }
  std::vector<int32_t> imposed(int L) {
    return std::vector<int32_t>(set_.j_imposed[L] + 1, set_.j_imposed[L] + set_.j_imposed[L][0]);
  }
  // Fills MatB: diagonal d(i), off-diagonals off(i, j).
  template <class Diag, class Off>
  void Fill(Diag d, Off off) {
    for (int32_t i = 0; i < nFCV; ++i)
      for (uint16_t k = 0; k < kB[i]; ++k) MatB[i][k] = k == kDB[i] ? d(i) : off(i, jB[i][k]);
  }

  std::unique_ptr<NumberedBox> box_;
  MGLevelSet set_{};
  // Restricts the filled box and takes every coarse level's coefficients,
  // finest first, and whether the finest coarse level's entry places went
  // to pages; the fixture is left as a fresh one for the next box.
  std::vector<std::vector<double>> RestrictAndTakeLevels(bool* places_paged = nullptr) {
    std::vector<std::vector<double>> levels;
    EXPECT_EQ(Restrict(), 1);
    if (places_paged != nullptr) *places_paged = set_.add_tos[finest_ - 1].flat == nullptr;
    for (int L = finest_ - 1; L >= low_ && set_.mgas[L] != nullptr; --L)
      levels.emplace_back(set_.mgas[L], set_.mgas[L] + set_.nEntries[L]);
    Release();
    set_ = {};
    std::fill(std::begin(state_), std::end(state_), uint8_t{0});
    low_ = 1;
    finest_ = 31;
    return levels;
  }

  static void ExpectSameBits(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    ASSERT_GE(a.size(), 2u);
    ASSERT_EQ(b.size(), a.size());
    for (size_t L = 0; L < a.size(); ++L) {
      ASSERT_EQ(b[L].size(), a[L].size());
      for (size_t e = 0; e < a[L].size(); ++e)
        ASSERT_EQ(std::bit_cast<uint64_t>(b[L][e]), std::bit_cast<uint64_t>(a[L][e])) << "level " << L << " entry " << e;
    }
  }

  uint8_t state_[MG_STATE_BYTES] = {};
  int8_t low_ = 1, finest_ = 31;
};

// The Neumann Laplacian: coarse diagonals count the couplings leaving a
// block; the single coarsest unknown sums to zero and is pinned silently.
TEST_F(MgLevelMatricesTest, LaplacianRestrictsToBlockCouplings) {
  Box(4);
  Fill([](int32_t i) { return double(kB[i] - 1); }, [](int32_t, int32_t) { return -1.0; });
  ASSERT_EQ(Restrict(), 1);
  // level 30: 2x2x2 blocks of 8 cells, each with 12 couplings to 3 neighbours
  for (uint32_t I = 0; I < 8; ++I) {
    uint32_t start = 0;
    for (uint32_t r = 0; r < I; ++r) start += set_.ka[30][r];
    EXPECT_DOUBLE_EQ(set_.mgas[30][start], 12.0);
    for (uint32_t c = 1; c < set_.ka[30][I]; ++c) EXPECT_DOUBLE_EQ(set_.mgas[30][start + c], -4.0);
  }
  EXPECT_EQ(imposed(30), std::vector<int32_t>{});
  EXPECT_EQ(imposed(29), std::vector<int32_t>{0});
  EXPECT_DOUBLE_EQ(set_.mgas[29][0], 1e-4);
  EXPECT_EQ(state_[31], MG_LEVEL_COEFFICIENTS);
  EXPECT_EQ(state_[30], MG_LEVEL_COEFFICIENTS);
  EXPECT_EQ(log_text().find("Warning 2003"), std::string::npos);
  EXPECT_NE(MatB, nullptr);
}

// Rows whose members cancel inside their block vanish on the coarse level;
// with couplings left they are pinned with a warning each.
TEST_F(MgLevelMatricesTest, VanishingRowsWithCouplingsWarnOncePerRow) {
  Box(4);
  const int32_t* parent = set_.jFR[31];
  Fill([](int32_t) { return 1.0; },
       [&](int32_t i, int32_t j) {
         int32_t inside = 0;
         for (uint16_t k = 0; k < kB[i]; ++k) inside += jB[i][k] != i && parent[jB[i][k]] == parent[i];
         return parent[j] == parent[i] ? -1.0 / inside : 0.0;
       });
  ASSERT_EQ(Restrict(), 1);
  EXPECT_EQ(imposed(30), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  size_t warnings = 0;
  for (size_t at = log_text().find("\nWarning 2003\n"); at != std::string::npos;
       at = log_text().find("\nWarning 2003\n", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 8u);
  EXPECT_EQ(SolverWarnings[0].occur_flag, 1);
}

// A zero fine diagonal must not switch the pinning off.
TEST_F(MgLevelMatricesTest, ZeroFineDiagonalsStillPin) {
  Box(4);
  Fill([](int32_t i) { return i == 0 ? 8.0 : 0.0; }, [](int32_t, int32_t) { return 0.0; });
  ASSERT_EQ(Restrict(), 1);
  EXPECT_EQ(imposed(30), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_GT(set_.mgas[30][set_.ka[30][0]], 0.0);
}

// A diagonal that is not a number (an absurd boundary value can make one)
// is not below the threshold: it is neither listed nor pinned, and the
// list holds exactly the rows pinned. A diagonal of minus infinity is.
TEST_F(MgLevelMatricesTest, DiagonalsThatAreNoNumberAreNeitherListedNorPinned) {
  Box(4);
  const int32_t* parent = set_.jFR[31];
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  Fill([&](int32_t i) { return parent[i] == 0 ? nan : parent[i] == 1 ? -inf : double(kB[i] - 1); },
       [](int32_t, int32_t) { return -1.0; });
  ASSERT_EQ(Restrict(), 1);
  EXPECT_EQ(imposed(30), std::vector<int32_t>{1});
  EXPECT_TRUE(std::isnan(set_.mgas[30][0]));
  EXPECT_DOUBLE_EQ(set_.mgas[30][set_.ka[30][0]], 1e-4);
  EXPECT_EQ(imposed(29), std::vector<int32_t>{});
  EXPECT_TRUE(std::isnan(set_.mgas[29][0]));
}

// Entry places kept in pages give every coarse coefficient the bits of
// places kept in one block: each member's row is summed entry by entry
// into the places of its own entries.
TEST_F(MgLevelMatricesTest, PagedEntryPlacesRestrictAsOneBlock) {
  std::vector<std::vector<double>> levels[2];
  for (int paged = 0; paged < 2; ++paged) {
    flat_storage = paged == 1 ? 0 : 1;
    Box(5);
    Fill([](int32_t i) { return 7.0 + 0.37 * i; },
         [](int32_t i, int32_t j) { return -1.0 / (1.0 + 0.13 * i + 0.029 * j); });
    bool places_paged = false;
    levels[paged] = RestrictAndTakeLevels(&places_paged);
    ASSERT_EQ(places_paged, paged == 1);
  }
  ExpectSameBits(levels[0], levels[1]);
}

// On several threads the rows of a large level are summed each on its
// own: every coarse coefficient keeps the bits of one thread's sums, with
// the entry places in one block and in pages.
TEST_F(MgLevelMatricesTest, ThreadedRestrictionKeepsOneThreadsBits) {
  for (int paged = 0; paged < 2; ++paged) {
    SCOPED_TRACE(paged == 1 ? "paged places" : "flat places");
    std::vector<std::vector<double>> levels[2];
    for (int run = 0; run < 2; ++run) {
      const testsupport::ThreadCount count(run == 0 ? "1" : "4");
      flat_storage = paged == 1 ? 0 : 1;
      Box(14);  // level 30 holds 343 rows, enough to be shared out
      Fill([](int32_t i) { return 7.0 + 0.37 * i; },
           [](int32_t i, int32_t j) { return -1.0 / (1.0 + 0.13 * i + 0.029 * j); });
      levels[run] = RestrictAndTakeLevels();
    }
    ExpectSameBits(levels[0], levels[1]);
  }
}

TEST_F(MgLevelMatricesTest, ReleaseOfTheFineMatrixAndOfTheLevels) {
  Box(4);
  Fill([](int32_t i) { return double(kB[i] - 1); }, [](int32_t, int32_t) { return -1.0; });
  ASSERT_EQ(Restrict(true), 1);
  EXPECT_EQ(MatB, nullptr);
  EXPECT_EQ(kB, nullptr);
  EXPECT_NE(set_.mgas[30], nullptr);
  MG_make_level_matrices(low_, finest_, state_, MG_RELEASE, nullptr, nullptr, nullptr, &set_, set_.mgas,
                         set_.j_imposed, false);
  for (int L = 0; L < MG_LEVELS; ++L) {
    EXPECT_EQ(set_.mgas[L], nullptr);
    EXPECT_EQ(set_.j_imposed[L], nullptr);
  }
}

// Commands other than restrict and release only mark the built levels.
TEST_F(MgLevelMatricesTest, OtherCommandsOnlyMarkTheLevels) {
  Box(4);
  const int8_t coarsest = low_;
  low_ = 29;  // the coarsest level the build made
  EXPECT_EQ(MG_make_level_matrices(low_, finest_, state_, 5, MatB, kB, kDB, &set_, set_.mgas, set_.j_imposed, false),
            1);
  EXPECT_EQ(state_[31], MG_LEVEL_COEFFICIENTS);
  EXPECT_EQ(state_[30], MG_LEVEL_COEFFICIENTS);
  EXPECT_EQ(state_[29], MG_LEVEL_LAST);
  for (int L = 0; L < MG_LEVELS; ++L) EXPECT_EQ(set_.mgas[L], nullptr);
  low_ = coarsest;
}

TEST_F(MgLevelMatricesTest, DiagonalFixRaisesOnlyWeakRows) {
  Box(1);
  double row0[] = {-1.0, 2.0, 1.0};   // diagonal 2 equals the rest: unchanged
  double row1[] = {0.5, -3.0};        // |0.5| + |-3| - (-3) = 6.5 above -3
  double row2[] = {4.0};
  double* rows[] = {row0, row1, row2};
  const uint16_t lengths[] = {3, 2, 1}, diag[] = {1, 1, 0};
  std::vector<double> dR(3);
  std::vector<int32_t> jdR(3);
  dR_buffer = dR.data();
  jdR_buffer = jdR.data();
  nFCV = 3;
  make_diag_dominant(rows, lengths, diag);
  nFCV = 1;
  EXPECT_EQ(count_dR, 1);
  EXPECT_EQ(jdR[0], 1);
  EXPECT_DOUBLE_EQ(dR[0], 9.5);
  EXPECT_DOUBLE_EQ(row1[1], 6.5);
  EXPECT_DOUBLE_EQ(row0[1], 2.0);
  dR_buffer = nullptr;
  jdR_buffer = nullptr;
}

// On several threads the rows are raised apart and the raised ones
// gathered in row order: the rows, the rises and the list of one thread.
TEST_F(MgLevelMatricesTest, DiagonalFixSameOnFourThreads) {
  Box(1);
  constexpr int32_t kRows = 300;
  std::mt19937 random(3);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  std::vector<std::vector<double>> start(kRows);
  std::vector<uint16_t> lengths(kRows), diag(kRows);
  for (int32_t i = 0; i < kRows; ++i) {
    lengths[i] = static_cast<uint16_t>(1 + i % 7);
    diag[i] = static_cast<uint16_t>(i % lengths[i]);
    for (uint16_t k = 0; k < lengths[i]; ++k) start[i].push_back(value(random));
  }
  struct SFix {
    std::vector<std::vector<double>> rows;
    std::vector<double> dR;
    std::vector<int32_t> jdR;
  };
  const auto fix = [&](const char* threads) {
    const testsupport::ThreadCount count(threads);
    SFix out{start, std::vector<double>(kRows, 0.0), std::vector<int32_t>(kRows, -1)};
    std::vector<double*> rows;
    for (auto& row : out.rows) rows.push_back(row.data());
    dR_buffer = out.dR.data();
    jdR_buffer = out.jdR.data();
    const int32_t cells = nFCV;
    nFCV = kRows;
    make_diag_dominant(rows.data(), lengths.data(), diag.data());
    nFCV = cells;
    dR_buffer = nullptr;
    jdR_buffer = nullptr;
    out.dR.resize(static_cast<size_t>(count_dR));
    out.jdR.resize(static_cast<size_t>(count_dR));
    return out;
  };
  const SFix one = fix("1"), four = fix("4");
  ASSERT_GT(one.jdR.size(), 0u);
  ASSERT_LT(one.jdR.size(), static_cast<size_t>(kRows));  // raised rows and kept ones
  EXPECT_EQ(four.rows, one.rows);
  EXPECT_EQ(four.dR, one.dR);
  EXPECT_EQ(four.jdR, one.jdR);
}

}  // namespace

namespace {

// Released coefficients leave the levels with their structure; the set-up
// bytes after the level states (a momentum byte of 2 means its coarse
// blocks are built) are no level states and keep their values.
TEST(MgLevelStates, ForgettingCoefficientsLeavesTheSetupBytes) {
  uint8_t state[MG_STATE_BYTES] = {};
  state[3] = MG_LEVEL_COEFFICIENTS;
  state[4] = MG_LEVEL_STRUCTURE;
  state[MG_LEVELS + 5] = 2;
  forget_level_coefficients(state);
  EXPECT_EQ(state[3], MG_LEVEL_STRUCTURE);
  EXPECT_EQ(state[4], MG_LEVEL_STRUCTURE);
  EXPECT_EQ(state[0], MG_LEVEL_NONE);
  EXPECT_EQ(state[MG_LEVELS + 5], 2);
}

}  // namespace
