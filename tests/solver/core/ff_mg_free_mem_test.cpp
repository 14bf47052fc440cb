// The fluid multigrid set-up, the arrays of the coupled momentum system and
// the release of all multigrid memory; the release of the triangulated
// geometry set: shared buffers go with their last reference, borrowed ones
// never, and a second clear finds nothing.
#include "solver/core/ff_mg_free_mem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "blockfile/test_support.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/c_im_rhs.h"
#include "solver/core/c_matrix.h"
#include "solver/core/ff_coupled_mg_momentum.h"
#include "solver/core/numbered_box.h"

namespace {

class TriBodySetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemTrackingSwitch.store(1);
    before_ = Count_mem;
  }
  void TearDown() override {
    set_.Clear();
    MemTrackingSwitch.store(0);
  }
  // An item with filled leading arrays, values and two lists.
  static void fill(CTriBodyItem& item) {
    for (CTriBodyData& part : item.part) {
      ASSERT_TRUE(part.a0.Alloc(3, mem__c_triangulated_geometries__buff_v));
      ASSERT_TRUE(part.b0.Alloc(2, mem__c_triangulated_geometries__buff_v));
    }
    ASSERT_TRUE(item.values.Alloc(4, mem__c_triangulated_geometries__buff_v));
    ASSERT_TRUE(item.lists.Alloc(2, mem__c_triangulated_geometries__buff_v));
    for (int32_t i = 0; i < 2; ++i) {
      item.lists[i].Init();
      ASSERT_TRUE(item.lists[i].Alloc(5, mem__c_triangulated_geometries__buff_v));
    }
  }
  CTriBodySet set_;
  uint32_t before_ = 0;
};

TEST_F(TriBodySetTest, ClearFreesEverythingAndTwiceIsHarmless) {
  set_.items = new CTriBodyItem[2];
  fill(set_.items[0]);
  fill(set_.items[1]);
  ASSERT_TRUE(set_.blocks.Alloc(3, mem__c_triangulated_geometries__buff_v));
  set_.blocks[0] = m_malloc(64, mem__c_triangulated_geometries__buff_v);
  set_.blocks[1] = nullptr;
  set_.blocks[2] = m_malloc(8, mem__c_triangulated_geometries__buff_v);
  ASSERT_TRUE(set_.arrays[2].Alloc(7, mem__c_triangulated_geometries__buff_v));
  ASSERT_TRUE(set_.last.Alloc(1, mem__c_triangulated_geometries__buff_v));
  set_.Clear();
  EXPECT_EQ(set_.items, nullptr);
  EXPECT_EQ(set_.blocks.data, nullptr);
  EXPECT_EQ(Count_mem, before_);
  set_.Clear();
  EXPECT_EQ(Count_mem, before_);
}

// Two items sharing their value buffer and list array: the first release
// leaves the shared buffers to the second.
TEST_F(TriBodySetTest, SharedBuffersGoWithTheLastReference) {
  set_.items = new CTriBodyItem[2];
  fill(set_.items[0]);
  set_.items[1].values.Share(set_.items[0].values);
  set_.items[1].lists.Share(set_.items[0].lists);
  double* values = set_.items[0].values.data;
  set_.items[0].~CTriBodyItem();
  new (&set_.items[0]) CTriBodyItem();
  EXPECT_EQ(set_.items[1].values.data, values);
  EXPECT_EQ(set_.items[1].values.Counter(), 1);
  EXPECT_EQ(set_.items[1].lists[1].Counter(), 1);  // the lists survived
  set_.Clear();
  EXPECT_EQ(Count_mem, before_);
}

TEST_F(TriBodySetTest, BorrowedAndSpentHandlesAreLeftAlone) {
  double local[4] = {};
  CRefArray<double> borrowed;
  borrowed.data = local;
  borrowed.count = 3;
  borrowed.Release();
  EXPECT_EQ(borrowed.data, local);
  CRefArray<double> spent;
  ASSERT_TRUE(spent.Alloc(2, mem__c_triangulated_geometries__buff_v));
  spent.SetCounter(0);
  double* data = spent.data;
  spent.Release();
  EXPECT_EQ(spent.data, data);
  spent.SetCounter(1);
  spent.Release();
  EXPECT_EQ(spent.data, nullptr);
  borrowed.Init();
}

// The fluid set-up on a 4x4x4 box, with memory tracking to see that the
// release returns every byte.
class MgSetupTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    box_ = std::make_unique<coretest::NumberedBox>(4, 4, 4);
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    nSpecPar = 2;
    MemTrackingSwitch.store(1);
    before_ = Count_mem;
  }
  void TearDown() override {
    MG_free_mem();
    MemTrackingSwitch.store(0);
    nSpecPar = 0;
    solid_conduction_flag = 0;
    ME_block_mode = 0;
    box_.reset();
    LogTest::TearDown();
  }
  std::unique_ptr<coretest::NumberedBox> box_;
  uint32_t before_ = 0;
};

TEST_F(MgSetupTest, FluidSetUpBuildsTheLevelsAndTheMemberTables) {
  for (int32_t conduction : {0, 1}) {
    SCOPED_TRACE(conduction);
    solid_conduction_flag = conduction;
    ASSERT_EQ(MG_setup_fluid(), 1);
    EXPECT_NE(log_text().find("MG_make_levels for fluid returned " + std::to_string(lmgLow) + "\n"),
              std::string::npos);
    EXPECT_LT(lmgLow, lmgFinest);
    EXPECT_EQ(mg_fluid.nmult[lmgFinest], 64u);
    EXPECT_EQ(mg_level_state[MG_FLAG_FLUID], 1);
    EXPECT_EQ(mg_level_state[MG_FLAG_MOMENTUM], 0);
    ASSERT_EQ(mg_slot_count, 3);
    for (int32_t s = 0; s < mg_slot_count; ++s) {
      ASSERT_NE(mga_par[s], nullptr);
      ASSERT_NE(mgj_imp_par[s], nullptr);
      EXPECT_EQ(length_dR[s], 0);
    }
    // Without conduction in solids nothing reads the coarse-cell maps later.
    EXPECT_EQ(mg_fluid.jFR[lmgFinest] == nullptr, conduction == 0);
    MG_free_mem();
    EXPECT_EQ(mga_par, nullptr);
    EXPECT_EQ(mg_level_state[MG_FLAG_FLUID], 0);
    EXPECT_EQ(mg_level_state[lmgFinest], MG_LEVEL_NONE);
    EXPECT_EQ(Count_mem, before_);
    restart();
  }
}

// Any failed allocation of the set-up stops it with 0 and keeps nothing; a
// table failure says "MG INITIALIZATION ERROR" (the run must not go on into
// the missing tables).
TEST_F(MgSetupTest, EveryFailedAllocationStopsTheSetUp) {
  for (int32_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    m_alloc_fail_after(k);
    const int r = MG_setup_fluid();
    m_alloc_fail_after(-1);
    if (r == 1) {
      EXPECT_GT(k, 10);
      break;
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(mga_par, nullptr);
    EXPECT_EQ(mg_level_state[MG_FLAG_FLUID], 0);
    EXPECT_EQ(Count_mem, before_);
    if (k < 10) {
      EXPECT_NE(log_text().find("MG INITIALIZATION ERROR\n"), std::string::npos);
    }
    restart();
  }
}

// Symmetric blocks keep six arrays, the upper entries reading the lower
// ones; full blocks nine. Every failure keeps nothing.
TEST_F(MgSetupTest, MomentumBlocksByBlockMode) {
  for (uint8_t mode : {ME_BLOCKS_SYMMETRIC, ME_BLOCKS_FULL}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ME_block_mode = mode;
    for (int32_t k = 0;; ++k) {
      m_alloc_fail_after(k);
      const int r = alloc_add_3();
      m_alloc_fail_after(-1);
      if (r == 1) break;
      EXPECT_EQ(add_3, nullptr);
      EXPECT_EQ(Count_mem, before_);
    }
    ASSERT_NE(add_3, nullptr);
    EXPECT_EQ(alloc_add_3(), 1);
    for (int r = 0; r < 3; ++r)
      for (int c = r + 1; c < 3; ++c) EXPECT_EQ(add_3[r][c] == add_3[c][r], mode == ME_BLOCKS_SYMMETRIC);
    add_3[1][0][5] = 2.5;
    EXPECT_EQ(add_3[0][1][5], mode == ME_BLOCKS_SYMMETRIC ? 2.5 : 0.0);
    free_ME_arrays();
    EXPECT_EQ(add_3, nullptr);
    EXPECT_EQ(Count_mem, before_);
  }
}

TEST_F(MgSetupTest, RightHandSidesAndDiagonalAdditions) {
  double** table = nullptr;
  m_alloc_fail_after(2);
  EXPECT_EQ(alloc_rhs3_me(&table), 0);
  m_alloc_fail_after(-1);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(Count_mem, before_);
  ASSERT_EQ(alloc_rhs3_me(&table), 1);
  double** kept = table;
  EXPECT_EQ(alloc_rhs3_me(&table), 1);
  EXPECT_EQ(table, kept);
  EXPECT_EQ(table[2][63], 0.0);
  free_rhs3_me(&table);
  EXPECT_EQ(table, nullptr);

  ASSERT_EQ(MG_setup_fluid(), 1);
  dR[1] = static_cast<double*>(m_calloc(4, sizeof(double), 0));
  jdR[1] = static_cast<int32_t*>(m_calloc(4, sizeof(int32_t), 0));
  length_dR[1] = 4;
  free_dR_slot(1);
  EXPECT_EQ(dR[1], nullptr);
  EXPECT_EQ(length_dR[1], 0);
}

// The release after a run with the momentum multigrid frees its coarse
// blocks and their tables too.
TEST_F(MgSetupTest, ReleaseAfterMomentumSolves) {
  ASSERT_EQ(MG_setup_fluid(), 1);
  ME_block_mode = ME_BLOCKS_SYMMETRIC;
  ASSERT_EQ(alloc_add_3(), 1);
  alloc_add_3_lvl();
  EXPECT_EQ(mg_level_state[MG_FLAG_MOMENTUM], 1);
  ASSERT_EQ(ME_restrict_blocks(&mg_fluid, lmgLow, lmgFinest, ME_BUILD_BLOCKS), 1);
  free_ME_arrays();
  MG_free_mem();
  for (auto* table : add_3_lvl) EXPECT_EQ(table, nullptr);
  EXPECT_EQ(mg_level_state[MG_FLAG_MOMENTUM], 0);
  EXPECT_EQ(Count_mem, before_);
}

}  // namespace
