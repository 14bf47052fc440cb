// The release of every solver array: on a numbered box with its matrix
// structure, multigrid levels and per-subdomain arrays made, nothing the
// set-up took is left, every pointer is null, and a second release frees
// nothing more.
#include "solver/core/loop/b_alloc_free.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"
#include "common/results/b_io_utils3.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/numbered_box.h"
#include "solver/dll/s_global.h"

namespace {

// Tracking on for the test's allocations, off again after, with a watcher
// of its own: one left by an earlier test still holds the blocks that were
// released while tracking was off.
class TrackedMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    m_alloc_destroy_watcher();
    m_alloc_create_watcher();
    MemTrackingSwitch = 1;
  }
  void TearDown() override {
    MemTrackingSwitch = 0;
    m_alloc_destroy_watcher();
  }
  // The tags that hold memory now.
  static std::set<std::string> live_tags() {
    std::set<std::string> tags;
    for (int32_t i = 0; i < MEM_OWNER_COUNT; ++i)
      if (MemWatcher->Stat(i).current > 0) tags.insert(mem_owner_names[i].name);
    return tags;
  }
  // The tags that hold memory now and held none at `before`.
  static std::set<std::string> new_tags(const std::set<std::string>& before) {
    std::set<std::string> added;
    for (const std::string& t : live_tags())
      if (before.count(t) == 0) added.insert(t);
    return added;
  }
};

TEST_F(TrackedMemory, SolverArraysLeaveNothingBehind) {
  {
    coretest::NumberedBox box(4, 4, 4);
    ASSERT_EQ(box.result(), 1);
    // The box's mesh stays; its cell list goes with the solver arrays.
    std::set<std::string> mesh = live_tags();
    mesh.erase("mem__cv_geom_init__pFCV");
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(alloc_MatB(), 1);
    ASSERT_EQ(alloc_sol_rhs(), 1);
    ASSERT_EQ(alloc_Subdom_arrays(), 1);
    ASSERT_EQ(MG_setup_fluid(), 1);
    ASSERT_FALSE(new_tags(mesh).empty());
    // The fixture's subdomain records are its own, not the allocator's.
    SUBDOMAIN* records = Subdom;
    const int32_t count = nSubdom;
    Subdom = nullptr;
    nSubdom = 0;
    free_solver_arrays();
    EXPECT_EQ(new_tags(mesh), std::set<std::string>{});
    EXPECT_EQ(MemWatcher->Stat(mem_owner_index(mem__cv_geom_init__pFCV)).current, 0u);
    for (const void* p : {static_cast<const void*>(pFCV), static_cast<const void*>(MatB),
                          static_cast<const void*>(sol), static_cast<const void*>(EpsAbsPr),
                          static_cast<const void*>(mga_par)})
      EXPECT_EQ(p, nullptr);
    EXPECT_EQ(nFCV, 0);
    EXPECT_EQ(CellTable, nullptr) << "the cell table was the fluid list";
    EXPECT_EQ(mg_level_state[MG_FLAG_FLUID], 0);
    free_solver_arrays();
    EXPECT_EQ(new_tags(mesh), std::set<std::string>{});
    Subdom = records;
    nSubdom = count;
  }
}

// The face flow rows follow the face lists: sized per list and stride,
// zero-filled; rows that already fit (read with the results) keep their
// values; rows of other lists are made anew; all go with the face arrays.
TEST_F(TrackedMemory, FaceFlowRowsFollowTheFaceLists) {
  const SFaceList fo = Face_fo, frw = Face_frw, srw = Face_srw, ss = Face_ss;
  Face_fo.count = 3, Face_frw.count = 2, Face_srw.count = 0, Face_ss.count = 1;
  FlowU_ss_layout = 2;
  ASSERT_EQ(alloc_FlowU(), 1);
  EXPECT_EQ(FlowU_count[FLOWU_FO], 3 * FlowU_stride);
  EXPECT_EQ(FlowU_count[FLOWU_FRW], 2 * FlowU_stride);
  EXPECT_EQ(FlowU_count[FLOWU_SRW], 0);
  EXPECT_EQ(FlowU_srw, nullptr);
  EXPECT_EQ(FlowU_count[FLOWU_SS], 2);
  for (int32_t i = 0; i < FlowU_count[FLOWU_FO]; ++i) EXPECT_EQ(FlowU_fo[i], 0.0);
  FlowU_fo[1] = 0.75;
  ASSERT_EQ(alloc_FlowU(), 1);
  EXPECT_EQ(FlowU_fo[1], 0.75) << "rows that fit keep their values";
  Face_fo.count = 4;
  ASSERT_EQ(alloc_FlowU(), 1);
  EXPECT_EQ(FlowU_count[FLOWU_FO], 4 * FlowU_stride);
  EXPECT_EQ(FlowU_fo[1], 0.0);
  EXPECT_EQ(FlowU_ss_layout, 2);
  free_solver_arrays();
  for (const double* p : {FlowU_fo, FlowU_frw, FlowU_ss}) EXPECT_EQ(p, nullptr);
  for (const char* tag : {"mem__b_alloc_free__FlowU_fo", "mem__b_alloc_free__FlowU_frw", "mem__b_alloc_free__FlowU_ss"})
    EXPECT_EQ(live_tags().count(tag), 0u) << tag;
  Face_fo = fo, Face_frw = frw, Face_srw = srw, Face_ss = ss;
  FlowU_ss_layout = 1;
}

}  // namespace
