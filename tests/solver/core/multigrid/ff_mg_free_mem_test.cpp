// The fluid multigrid set-up, the arrays of the coupled momentum system and
// the release of all multigrid memory; the release of the triangulated
// geometry set: shared buffers go with their last reference, borrowed ones
// never, and a second clear finds nothing.
#include "solver/core/multigrid/ff_mg_free_mem.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_im_rhs.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_ihy.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/multigrid/ff_coupled_mg_momentum.h"
#include "solver/core/multigrid/ff_mg_t_sweep_tools.h"
#include "solver/core/numbered_box.h"
#include "solver/core/solid_box.h"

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
    CHTRun = 0;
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
    CHTRun = conduction;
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
    // The group solves find the levels and each member's tables.
    EXPECT_EQ(impl_group_mg.set, &mg_fluid);
    EXPECT_EQ(impl_group_mg.finest, lmgFinest);
    EXPECT_EQ(impl_group_mg.member[2].mgas, mga_par[2]);
    MG_free_mem();
    EXPECT_EQ(impl_group_mg.set, nullptr);
    EXPECT_EQ(impl_group_mg.member[2].mgas, nullptr);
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

// Two aluminium regions of 4x4x4 cells side by side along x, parted by a
// plane of contact faces; heat conduction in solids is on.
class SolidSetupTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    coretest::SSolidBoxSetup setup;
    setup.n[0] = 8, setup.n[1] = 4, setup.n[2] = 4;
    setup.size[0] = setup.size[1] = setup.size[2] = 0.01;
    setup.contact_plane = 4;
    setup.regions = true;
    box_ = std::make_unique<coretest::SolidBox>(setup);
    nSolidSubdom = 2;
    CHTRun = 1;
    MemTrackingSwitch.store(1);
    before_ = Count_mem;
  }
  void TearDown() override {
    MG_free_mem();
    free_MatT_system();
    MemTrackingSwitch.store(0);
    CHTRun = 0;
    nSolidSubdom = 0;
    box_.reset();
    LogTest::TearDown();
  }
  // The region of every unknown of level L, from the finest level down.
  std::vector<int32_t> Regions(int L) const {
    std::vector<int32_t> region(static_cast<size_t>(nSCV));
    for (int32_t i = 0; i < nSCV; ++i) region[i] = pSCV[i]->subdomain->index;
    for (int l = lmgFinest_S; l > L; --l) {
      std::vector<int32_t> coarse(mg_solid.nmult[l - 1], -1);
      uint32_t at = 0;
      for (uint32_t J = 0; J < mg_solid.nmult[l - 1]; ++J)
        for (uint32_t k = 0; k < mg_solid.kRF[l][J]; ++k, ++at) {
          const int32_t r = region[static_cast<size_t>(mg_solid.iRFs[l][at])];
          EXPECT_TRUE(coarse[J] == -1 || coarse[J] == r) << "level " << l - 1 << " unknown " << J;
          coarse[J] = r;
        }
      region = coarse;
    }
    return region;
  }
  void ExpectReleased() {
    EXPECT_EQ(lmgLow_S, 0);
    for (int L = 0; L < MG_LEVELS; ++L) {
      EXPECT_EQ(mg_solid.jas[L], nullptr) << L;
      EXPECT_EQ(mg_solid.jFR[L], nullptr) << L;
      EXPECT_EQ(mg_solid.mgas[L], nullptr) << L;
      EXPECT_EQ(mg_level_state_S[L], MG_LEVEL_NONE) << L;
    }
    EXPECT_EQ(skip_domain_S, nullptr);
    for (const SMgtMedium& m : mgt_media) EXPECT_EQ(m.set, nullptr);
    EXPECT_EQ(impl_group_mg.set, nullptr);
    EXPECT_EQ(mg_level_state[MG_FLAG_TEMPERATURE], 0);
  }

  std::unique_ptr<coretest::SolidBox> box_;
  uint32_t before_ = 0;
};

// Every coarse unknown keeps to one region, and both regions reach the
// coarsest level: the two bodies are solved side by side, never merged.
TEST_F(SolidSetupTest, TwoRegionsGetLevelsOfTheirOwn) {
  MG_setup_solid();
  EXPECT_NE(log_text().find("MG_make_levels for solid returned " + std::to_string(lmgLow_S) + "\n"),
            std::string::npos)
      << log_text();
  ASSERT_GT(lmgLow_S, 0);
  ASSERT_LT(lmgLow_S, lmgFinest_S);
  EXPECT_EQ(mg_solid.nmult[lmgFinest_S], 128u);
  EXPECT_GE(mg_solid.nmult[lmgLow_S], 2u);
  const std::vector<int32_t> lowest = Regions(lmgLow_S);
  EXPECT_EQ(std::set<int32_t>(lowest.begin(), lowest.end()), (std::set<int32_t>{0, 1}));
  // The coarse-cell maps wait for the couplings of the temperature multigrid.
  EXPECT_NE(mg_solid.jFR[lmgFinest_S], nullptr);
}

// The temperature set-up links the solid levels, carries the solid-solid
// couplings down and drops the coarse-cell maps; the release leaves every
// table empty and returns every byte, and a second set-up builds the same.
TEST_F(SolidSetupTest, ReleaseEmptiesEverythingAndASecondSetUpWorks) {
  int8_t first_low = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    MG_setup_solid();
    ASSERT_GT(lmgLow_S, 0);
    if (round == 0) first_low = lmgLow_S;
    EXPECT_EQ(lmgLow_S, first_low);
    ASSERT_EQ(build_MatT2(), 1);
    ASSERT_EQ(build_MatT(), 1);
    MG_set_fluid_data();
    ASSERT_NE(skip_domain_S, nullptr);
    EXPECT_EQ(skip_domain_S[1], 0);
    MG_setup_temperature();
    EXPECT_EQ(mg_level_state[MG_FLAG_TEMPERATURE], 1);
    EXPECT_EQ(mgt_media[1].set, &mg_solid);
    EXPECT_EQ(mgt_media[1].low, lmgLow_S);
    EXPECT_EQ(mgt_media[0].set, nullptr) << "no fluid levels were built";
    EXPECT_EQ(mg_solid.jFR[lmgFinest_S], nullptr);
    EXPECT_EQ(log_text().find("MG INITIALIZATION ERROR"), std::string::npos) << log_text();
    // The 16 contact faces between the regions, merged on the coarsest level.
    ASSERT_EQ(n_ass, 32);
    EXPECT_GT(mgt_couplings[1][1][lmgLow_S].total, 0);
    EXPECT_LT(mgt_couplings[1][1][lmgLow_S].total, n_ass);
    MG_free_mem();
    free_MatT_system();
    ExpectReleased();
    EXPECT_EQ(mgt_couplings[1][1][first_low].add_to, nullptr);
    EXPECT_EQ(Count_mem, before_);
  }
}

// A set-up that runs out of memory at any point logs its result and keeps
// no levels; the run goes on with the finest level alone.
TEST_F(SolidSetupTest, AFailedBuildKeepsNoLevels) {
  for (int32_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    m_alloc_fail_after(k);
    MG_setup_solid();
    m_alloc_fail_after(-1);
    if (lmgLow_S > 0) break;
    EXPECT_NE(log_text().find("MG_make_levels for solid returned "), std::string::npos);
    MG_link_temperature_levels();
    EXPECT_EQ(mgt_media[1].set, nullptr);
    free_MatT_system();
    MG_free_mem();
    EXPECT_EQ(Count_mem, before_);
    restart();
  }
}

}  // namespace
