// The multigrid hierarchy on numbered box meshes: level sizes, the octree
// grouping, connected splitting, and the coarse structure checked by
// restricting a matrix through add_tos against a plain Galerkin sum.
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "blockfile/test_support.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/numbered_box.h"
#include "solver/core/refined_cells.h"

namespace {

using coretest::NumberedBox;

class MgLevelsTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    set_ = MGLevelSet{};
    for (uint8_t& s : state_) s = 0;
  }
  void TearDown() override {
    MG_make_levels(MG_FLUID, 0, &low_, &finest_, state_, MG_RELEASE, nullptr, nullptr, &set_);
    m_alloc_fail_after(-1);
    MemTrackingSwitch.store(0);
    // Structure B of this mesh, made before the tracking began; a later
    // mesh builds its own.
    free_kB_kDB();
    LogTest::TearDown();
  }
  // Releases the set and starts a clean one and a clean log.
  void Reset() {
    MG_make_levels(MG_FLUID, 0, &low_, &finest_, state_, MG_RELEASE, nullptr, nullptr, &set_);
    set_ = MGLevelSet{};
    for (uint8_t& s : state_) s = 0;
    restart();
  }
  // Builds the fluid hierarchy over structure B of the box.
  int8_t Build(int8_t low = 1, int8_t finest = 31) {
    EXPECT_EQ(alloc_mem_n_def_B(), 1);
    low_ = low;
    finest_ = finest;
    return MG_make_levels(MG_FLUID, static_cast<uint32_t>(nFCV), &low_, &finest_, state_, MG_BUILD, jB, kB,
                          &set_);
  }

  // Row I of coarse level L as (column -> position).
  std::vector<int32_t> coarse_row(int L, uint32_t I) {
    uint32_t start = 0;
    for (uint32_t r = 0; r < I; ++r) start += set_.ka[L][r];
    return std::vector<int32_t>(set_.jas[L] + start, set_.jas[L] + start + set_.ka[L][I]);
  }

  // Restricts level L's matrix (rows a, columns given) through add_tos and
  // compares with the plain sum over members; returns the coarse matrix.
  std::vector<std::map<int32_t, double>> CheckRestriction(int L, const std::vector<std::vector<int32_t>>& cols,
                                                          const std::vector<std::vector<double>>& a) {
    const uint32_t K = set_.nmult[L - 1];
    std::vector<std::map<int32_t, double>> expected(K);
    for (size_t f = 0; f < cols.size(); ++f)
      for (size_t k = 0; k < cols[f].size(); ++k)
        expected[set_.jFR[L][f]][set_.jFR[L][cols[f][k]]] += a[f][k];
    std::vector<double> coarse(static_cast<size_t>(set_.nEntries[L - 1]), 0.0);
    uint32_t p = 0, member = 0, row_start = 0;
    for (uint32_t I = 0; I < K; ++I) {
      for (uint32_t m = 0; m < set_.kRF[L][I]; ++m) {
        const int32_t f = set_.iRFs[L][member + m];
        for (size_t k = 0; k < cols[f].size(); ++k) {
          const uint16_t place = set_.add_tos[L - 1][p++];
          EXPECT_LT(place, set_.ka[L - 1][I]);  // a place within the member's own coarse row
          coarse[row_start + place] += a[f][k];
        }
      }
      member += set_.kRF[L][I];
      row_start += set_.ka[L - 1][I];
    }
    std::vector<std::map<int32_t, double>> got(K);
    uint32_t start = 0;
    for (uint32_t I = 0; I < K; ++I) {
      const std::vector<int32_t> row = coarse_row(L - 1, I);
      EXPECT_EQ(row[0], static_cast<int32_t>(I));  // diagonal first
      for (size_t c = 2; c < row.size(); ++c) EXPECT_LT(row[c - 1], row[c]);
      for (size_t c = 0; c < row.size(); ++c) got[I][row[c]] = coarse[start + c];
      start += set_.ka[L - 1][I];
      for (const auto& [J, v] : expected[I]) EXPECT_DOUBLE_EQ(got[I][J], v) << "row " << I << " col " << J;
    }
    return got;
  }

  // Restricts a random matrix on structure B level by level down to C.
  void CheckAllLevels(int C, std::mt19937& random) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<std::vector<int32_t>> cols(nFCV);
    std::vector<std::vector<double>> a(nFCV);
    for (int32_t i = 0; i < nFCV; ++i)
      for (uint16_t k = 0; k < kB[i]; ++k) {
        cols[i].push_back(jB[i][k]);
        a[i].push_back(value(random));
      }
    for (int L = 31; L > C; --L) {
      SCOPED_TRACE(L);
      uint32_t members = 0;
      for (uint32_t I = 0; I < set_.nmult[L - 1]; ++I) members += set_.kRF[L][I];
      EXPECT_EQ(members, set_.nmult[L]);
      const auto coarse = CheckRestriction(L, cols, a);
      cols.assign(coarse.size(), {});
      a.assign(coarse.size(), {});
      for (size_t I = 0; I < coarse.size(); ++I)
        for (const int32_t J : coarse_row(L - 1, static_cast<uint32_t>(I))) {
          cols[I].push_back(J);
          a[I].push_back(coarse[I].at(J));
        }
    }
  }

  MGLevelSet set_{};
  uint8_t state_[MG_STATE_BYTES] = {};
  int8_t low_ = 1, finest_ = 31;
};

TEST_F(MgLevelsTest, UniformCubeHalvesEachAxisPerLevel) {
  NumberedBox box(8, 8, 8);
  EXPECT_EQ(Build(), 28);
  EXPECT_EQ(set_.nmult[31], 512u);
  EXPECT_EQ(set_.nmult[30], 64u);
  EXPECT_EQ(set_.nmult[29], 8u);
  EXPECT_EQ(set_.nmult[28], 1u);
  const std::string log = log_text();
  EXPECT_NE(log.find("\nMG_make_levels:  task_mg=  0 lmgLow=  1 lmgFinest= 31\n"), std::string::npos);
  EXPECT_NE(log.find("INHERIT: nmult[lmgLow]=1 \n"
                     "nmult[29]=8 nmult[28]=1 ratio=        8 \n"
                     "nmult[30]=64 nmult[29]=8 ratio=        8 \n"
                     "nmult[31]=512 nmult[30]=64 ratio=        8 \n"),
            std::string::npos);
  EXPECT_EQ(state_[31], MG_LEVEL_STRUCTURE);
  EXPECT_EQ(state_[29], MG_LEVEL_STRUCTURE);
  EXPECT_EQ(state_[28], MG_LEVEL_LAST);
  // Each coarse unknown of level 30 is a 2x2x2 block of cells with one parent.
  for (uint32_t I = 0; I < 64; ++I) {
    std::set<int32_t> parents;
    for (uint32_t m = 0; m < 8; ++m) parents.insert(set_.iRFs[31][8 * I + m] / 8);
    EXPECT_EQ(set_.kRF[31][I], 8u);
    EXPECT_EQ(parents, std::set<int32_t>{static_cast<int32_t>(I)});
  }
  // The 4x4x4 level 30 couples like a 7-point stencil.
  EXPECT_EQ(coarse_row(30, 7), (std::vector<int32_t>{7, 3, 5, 6, 14, 21, 35}));
}

// Uneven grids: every level's coarse structure restricts a random matrix
// exactly as the plain Galerkin sum does.
TEST_F(MgLevelsTest, RestrictionThroughAddTosIsTheGalerkinSum) {
  const int32_t grids[][3] = {{3, 5, 2}, {8, 8, 8}, {6, 1, 1}};
  std::mt19937 random(7);
  for (const auto& g : grids) {
    SCOPED_TRACE(testing::Message() << g[0] << "x" << g[1] << "x" << g[2]);
    NumberedBox box(g[0], g[1], g[2]);
    const int8_t C = Build();
    ASSERT_GT(C, 0);
    CheckAllLevels(C, random);
    EXPECT_EQ(set_.nmult[C], 1u);
    Reset();
    free_kB_kDB();
  }
}

// A refined sibling first gathers its children (pair (its base code, 1))
// while the unrefined one moves to the parent node; they meet one level
// later.
TEST_F(MgLevelsTest, RefinedSiblingGathersItsChildrenFirst) {
  const int32_t n[3] = {2, 1, 1};
  coretest::RefinedCells cells(n, {{1, 0, 0}});
  EXPECT_EQ(Build(), 29);
  EXPECT_EQ(set_.nmult[31], 9u);
  EXPECT_EQ(set_.nmult[30], 2u);
  EXPECT_EQ(set_.nmult[29], 1u);
  EXPECT_EQ(set_.jFR[31][0], 0);
  for (int32_t i = 1; i < 9; ++i) EXPECT_EQ(set_.jFR[31][i], 1);
}

// Refined meshes restrict exactly as the Galerkin sum too.
TEST_F(MgLevelsTest, RefinedMeshRestrictsAsTheGalerkinSum) {
  const int32_t n[3] = {4, 3, 2};
  coretest::RefinedCells cells(n, {{1, 1, 0}, {2, 1, 1}, {3, 0, 0}});
  const int8_t C = Build();
  ASSERT_GT(C, 0);
  std::mt19937 random(11);
  CheckAllLevels(C, random);
  EXPECT_EQ(set_.nmult[C], 1u);
}

// Cells of one parent that the matrix does not couple stay apart.
TEST_F(MgLevelsTest, UncoupledSiblingsBecomeSeparateUnknowns) {
  NumberedBox box(2, 1, 1);
  int32_t diag0[] = {0}, diag1[] = {1};
  int32_t* rows[] = {diag0, diag1};
  const uint16_t lengths[] = {1, 1};
  EXPECT_EQ(MG_make_levels(MG_FLUID, 2, &low_, &finest_, state_, MG_BUILD, rows, lengths, &set_), 30);
  EXPECT_EQ(set_.nmult[30], 2u);
  EXPECT_NE(set_.jFR[31][0], set_.jFR[31][1]);
  // coupled, they merge
  Reset();
  EXPECT_EQ(Build(), 30);
  EXPECT_EQ(set_.nmult[30], 1u);
}

TEST_F(MgLevelsTest, SmallAndDegenerateCases) {
  {
    SCOPED_TRACE("no unknowns");
    EXPECT_EQ(MG_make_levels(MG_FLUID, 0, &low_, &finest_, state_, MG_BUILD, nullptr, nullptr, &set_), 0);
    EXPECT_EQ(set_.nmult[31], 0u);
    EXPECT_EQ(state_[1], 0);
  }
  {
    SCOPED_TRACE("one base brick: a root flock, one candidate, level 30 last");
    NumberedBox box(1, 1, 1);
    EXPECT_EQ(Build(), 30);
    EXPECT_EQ(set_.nmult[30], 1u);
    EXPECT_EQ(state_[30], MG_LEVEL_LAST);
  }
  Reset();
  {
    SCOPED_TRACE("one level only");
    NumberedBox box(4, 4, 4);
    EXPECT_EQ(Build(31, 31), 31);
    EXPECT_EQ(set_.jFR[31], nullptr);
    EXPECT_EQ(log_text().find("ratio="), std::string::npos);
  }
  Reset();
  {
    SCOPED_TRACE("the walk counts other than the caller");
    NumberedBox box(2, 2, 2);
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    EXPECT_EQ(MG_make_levels(MG_FLUID, 7, &low_, &finest_, state_, MG_BUILD, jB, kB, &set_), 31);
    EXPECT_EQ(set_.jFR[31], nullptr);
  }
}

// A failed allocation at any step returns -1; the release then frees
// everything the build made.
TEST_F(MgLevelsTest, FailureAtAnyStepIsReleasedWhole) {
  NumberedBox box(4, 4, 2);
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  MemTrackingSwitch.store(1);
  const uint32_t before = Count_mem;
  for (int32_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    set_ = MGLevelSet{};
    for (uint8_t& s : state_) s = 0;
    low_ = 1;
    finest_ = 31;
    m_alloc_fail_after(k);
    const int8_t r = MG_make_levels(MG_FLUID, static_cast<uint32_t>(nFCV), &low_, &finest_, state_, MG_BUILD,
                                    jB, kB, &set_);
    m_alloc_fail_after(-1);
    MG_make_levels(MG_FLUID, 0, &low_, &finest_, state_, MG_RELEASE, nullptr, nullptr, &set_);
    EXPECT_EQ(Count_mem, before);
    for (int L = 0; L < MG_LEVELS; ++L) EXPECT_EQ(set_.jas[L], nullptr);
    if (r != MG_OUT_OF_MEMORY) {
      EXPECT_EQ(r, 29);  // 32 cells, 4, 1
      break;
    }
    EXPECT_NE(log_text().find("\nmg(): ERROR: Can not allocate memory source/SOLVER/solver/ff_mg_dvgr_tools ("),
              std::string::npos);
  }
  // The box goes at the end of the test; made untracked, it must go untracked.
  MemTrackingSwitch.store(0);
}

}  // namespace
