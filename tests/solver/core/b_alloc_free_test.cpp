// The release of every solver array: on a numbered box with its matrix
// structure, multigrid levels and per-subdomain arrays made, nothing the
// set-up took is left, every pointer is null, and a second release frees
// nothing more.
#include "solver/core/b_alloc_free.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/c_init_cond.h"
#include "solver/core/c_matrix.h"
#include "solver/core/c_subdom.h"
#include "solver/core/ff_mg_free_mem.h"
#include "solver/core/numbered_box.h"
#include "solver/dll/s_global.h"

namespace {

// Tracking on for the test's allocations, off again after.
class TrackedMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    m_alloc_create_watcher();
    MemTrackingSwitch = 1;
  }
  void TearDown() override { MemTrackingSwitch = 0; }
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

}  // namespace
