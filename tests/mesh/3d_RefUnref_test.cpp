// Refinement of the solver's mesh: the split of a leaf, the 2:1 balance of
// a marked brick, the coordinate stack raised on the way, the failures that
// leave the brick alone, and the 2-D symmetry check.
#include "common/mesh/3d_RefUnref.h"

#include <gtest/gtest.h>

#include <string>

#include "common/geometry/c_new_brick_rays.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/m_alloc.h"
#include "support/box_mesh.h"

namespace {

using namespace refunref;

std::string g_log;
void capture(const char* text) { g_log += text; }

int count_leaf(BRICK*, void* arg) {
  ++*static_cast<int32_t*>(arg);
  return 1;
}

int32_t leaf_count() {
  int32_t n = 0;
  scan_mesh(count_leaf, &n, SCAN_LEAVES);
  return n;
}

class MeshRefUnref : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    mesh_set_log_sink(capture);
    refine_depth = 0;
    symmetry_2d_setting = 0;
    NewBrickRays.Clear();
  }
  void TearDown() override {
    m_alloc_fail_after(-1);
    symmetry_2d_setting = 0;
    NewBrickRays.Clear();
    testsupport::free_box_mesh();
    mesh_set_log_sink(nullptr);
  }

  static void build(int32_t nx, int32_t ny, int32_t nz, int32_t level) {
    ASSERT_TRUE(testsupport::build_unit_box_mesh(nx, ny, nz, level));
    nCells = leaf_count();
  }
};

TEST_F(MeshRefUnref, SplitMakesEightNewChildrenAndRegistersThemForRays) {
  build(1, 1, 1, 2);
  BRICK* b = testsupport::box_brick(0, 0, 0);
  b->refinements = 2;
  b->ref_level = 3;
  ASSERT_EQ(refine_brick(b), 1);
  EXPECT_EQ(b->level, -1);
  EXPECT_EQ(b->md, nullptr);
  EXPECT_EQ(nCells, 8);
  EXPECT_EQ(NewBrickRays.Count(), 8);
  for (int c = 0; c < 8; ++c) {
    SCOPED_TRACE(c);
    const BRICK& child = b->next[c];
    EXPECT_EQ(child.level, 1);
    EXPECT_EQ(child.state, NEW_BRICK_STATE);
    EXPECT_EQ(child.mark, 0);
    EXPECT_EQ(child.refinements, 3);
    EXPECT_EQ(child.ref_level, 3);
    EXPECT_EQ(child.ix, (c & 1) * 2);
    EXPECT_EQ(child.iy, ((c >> 1) & 1) * 2);
    EXPECT_EQ(child.iz, ((c >> 2) & 1) * 2);
  }
}

// A brick that cannot be split is left exactly as it was, and says so.
TEST_F(MeshRefUnref, FailedSplitLeavesTheBrickUntouched) {
  build(1, 1, 1, 7);
  BRICK* deepest = testsupport::box_brick(0, 0, 0);
  for (int l = 0; l < 7; ++l) {
    ASSERT_EQ(refine_brick(deepest), 1);
    deepest = &deepest->next[0];
  }
  ASSERT_EQ(deepest->level, 7);
  EXPECT_EQ(refine_brick(deepest), 0);
  EXPECT_TRUE(deepest->is_leaf());

  BRICK* leaf = &testsupport::box_brick(0, 0, 0)->next[7];
  ASSERT_NE(leaf->new_md(), nullptr);
  MD* const md = leaf->md;
  const int32_t cells = nCells;
  m_alloc_fail_after(0);
  EXPECT_EQ(refine_brick(leaf), 0);
  m_alloc_fail_after(-1);
  EXPECT_TRUE(leaf->is_leaf());
  EXPECT_EQ(leaf->md, md);
  EXPECT_EQ(leaf->level, 1);
  EXPECT_EQ(nCells, cells);
  EXPECT_NE(g_log.find("3d_RefUnref("), std::string::npos);
  EXPECT_NE(g_log.find("):Not enough memory\n"), std::string::npos);
}

TEST_F(MeshRefUnref, UnmarkedBrickIsLeftAloneOutsideARefinement) {
  build(1, 1, 1, 1);
  BRICK* b = testsupport::box_brick(0, 0, 0);
  EXPECT_EQ(refine_marked(b), 1);
  EXPECT_TRUE(b->is_leaf());
  b->mark = REFINE_MARK;
  EXPECT_EQ(refine_marked(b), 1);
  EXPECT_FALSE(b->is_leaf());
  EXPECT_EQ(refine_depth, 0);
}

// A marked level-1 brick beside an unmarked level-0 leaf: the neighbour is
// refined first, so the two never differ by two levels.
TEST_F(MeshRefUnref, CoarserSideNeighbourIsRefinedFirst) {
  build(2, 1, 1, 2);
  BRICK* left = testsupport::box_brick(0, 0, 0);
  BRICK* right = testsupport::box_brick(1, 0, 0);
  ASSERT_EQ(refine_brick(left), 1);
  BRICK* touching = &left->next[1];  // x-high child, beside `right`
  BRICK* inner = &left->next[0];
  touching->mark = REFINE_MARK;
  inner->mark = 0;
  ASSERT_EQ(refine_marked(touching), 1);
  EXPECT_FALSE(touching->is_leaf());
  EXPECT_FALSE(right->is_leaf());
  EXPECT_TRUE(inner->is_leaf());
  EXPECT_EQ(nCells, 2 + 7 + 7 + 7);
  EXPECT_EQ(leaf_count(), nCells);
}

TEST_F(MeshRefUnref, StackLevelIsRaisedBeforeTheSplit) {
  build(1, 1, 1, 1);
  BRICK* b = testsupport::box_brick(0, 0, 0);
  ASSERT_EQ(refine_brick(b), 1);
  BRICK* child = &b->next[6];
  child->mark = REFINE_MARK;
  ASSERT_EQ(refine_marked(child), 1);
  EXPECT_EQ(xsl.level, 2);
  EXPECT_EQ(MaxLevel, 2);
  EXPECT_FALSE(child->is_leaf());
  EXPECT_EQ(child->next[0].level, 2);
  // Positions follow the finer stack: child 6 sits at (0, 2, 2) of 4.
  EXPECT_EQ(child->next[7].ix, 1);
  EXPECT_EQ(child->next[7].iy, 3);
  EXPECT_EQ(child->next[7].iz, 3);
}

TEST_F(MeshRefUnref, InitBrickStoresTheCutRecordOfACutState) {
  build(1, 1, 1, 1);
  BRICK* b = testsupport::box_brick(0, 0, 0);
  double record[10];
  double fractions[12];
  int8_t types[12];
  for (int i = 0; i < 10; ++i) record[i] = 0.1 * i;
  for (int i = 0; i < 12; ++i) {
    fractions[i] = 0.05 * i;
    types[i] = static_cast<int8_t>(1 + i % 4);
  }
  const int32_t key_pos[3] = {1, 0, 1};
  int32_t key[BRICK_KEY_SIZE];
  position_to_key(1, key_pos, key);
  init_brick(b, record, 1, key, BRICK_PARTIAL, REFINE_MARK, fractions, types, nullptr);
  EXPECT_EQ(b->state, BRICK_PARTIAL);
  EXPECT_EQ(b->mark, REFINE_MARK);
  EXPECT_EQ(b->ix, 1);
  EXPECT_EQ(b->iz, 1);
  ASSERT_NE(b->md, nullptr);
  ASSERT_NE(b->md->mr, nullptr);
  const MFW& item = b->md->mr->items[0];
  EXPECT_EQ(item.side[5], 0.5);
  EXPECT_EQ(item.normal[2], record[8]);
  EXPECT_EQ(item.dist, record[9]);
  EXPECT_EQ(item.edge[11], fractions[11]);
  EXPECT_EQ(item.edge_state[3], 4);

  init_brick(b, record, 0, key, BRICK_SOLID, 0, fractions, types, nullptr);
  EXPECT_TRUE(b->md == nullptr || b->md->mr == nullptr);
}

struct S2dCase {
  const char* id;
  int32_t setting;
  bool refine_lower;
  bool refine_upper;
  const char* log;
};

// Two bricks along z; refining the lower one leaves the upper one with four
// leaves across its low side. Only the low side is looked at, so a refined
// upper brick is no asymmetry.
TEST_F(MeshRefUnref, SymmetryCheckOf2dTasks) {
  const S2dCase cases[] = {
      {"3d task", 0, true, false, ""},
      {"symmetric", 3, false, false, "Check for symmetry in 2D plane...OK\n"},
      {"refined below", 3, true, false,
       "Check for symmetry in 2D plane..."
       "-------------------------------------------------------------------------------\n"
       "WARNING!!! Mesh has assymmetry in 2D plane!!!\n"
       "2 iterations was made to make symmetric plane\n"},
      {"refined above", 3, false, true, "Check for symmetry in 2D plane...OK\n"},
  };
  for (const S2dCase& c : cases) {
    SCOPED_TRACE(c.id);
    build(1, 1, 2, 2);
    if (c.refine_lower) {
      ASSERT_EQ(refine_brick(testsupport::box_brick(0, 0, 0)), 1);
    }
    if (c.refine_upper) {
      ASSERT_EQ(refine_brick(testsupport::box_brick(0, 0, 1)), 1);
    }
    nCells = leaf_count();
    symmetry_2d_setting = c.setting;
    g_log.clear();
    check_2d_symmetry();
    std::string log = g_log;
    // Raising the stack or casting rays may log on the way; the check's
    // own lines are what matters here.
    for (const char* noise : {"\nIncreasing xsl"}) {
      const size_t at = log.find(noise);
      if (at != std::string::npos) log.erase(at, log.find("OK\n", at) + 3 - at);
    }
    EXPECT_EQ(log, c.log);
    const bool upper_split = !testsupport::box_brick(0, 0, 1)->is_leaf();
    EXPECT_EQ(upper_split, c.refine_upper || (c.setting != 0 && c.refine_lower));
    if (c.setting != 0) {
      EXPECT_EQ(nCells, leaf_count());
    }
    testsupport::free_box_mesh();
  }
}

// New bricks get rays and cut data per geometry: geometry 0 by the
// caller's pass, the further geometries by update_new_bricks, which then
// returns to geometry 0 with the cells numbered in scan order.
TEST_F(MeshRefUnref, NewBricksAreCutForEveryGeometry) {
  testsupport::SBoxMeshSetup setup;
  setup.level = 1;
  setup.geometries = 2;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  const double everywhere[6] = {-1, 2, -1, 2, -1, 2};
  testsupport::add_solid_box(1, everywhere);
  switch_mesh_geometry(0);  // casting the solid left geometry 1 active
  nCells = 1;
  BRICK* b = testsupport::box_brick(0, 0, 0);
  b->mark = REFINE_MARK;
  ASSERT_EQ(refine_marked(b), 1);
  NewBrickRays.Process();
  scan_mesh(update_new_brick_cut, nullptr, SCAN_LEAVES);
  update_new_bricks();
  EXPECT_EQ(Geometries.current, 0);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(b->next[c].state, BRICK_FLUID) << c;
    EXPECT_EQ(b->next[c].cell, c);
  }
  switch_mesh_geometry(1);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(b->next[c].state, BRICK_SOLID) << c;
  switch_mesh_geometry(0);
}

// The rays through the grid points a split adds are cast and kept in the
// coordinate stack (here: no surface, so they are known and empty).
TEST_F(MeshRefUnref, RaysOfNewGridPointsAreStored) {
  build(1, 1, 1, 0);
  BRICK* b = testsupport::box_brick(0, 0, 0);
  b->mark = REFINE_MARK;
  ASSERT_EQ(refine_marked(b), 1);
  const int32_t middle[3] = {1, 1, 0};
  xs* line = nullptr;
  EXPECT_EQ(xsl_get_line(middle, 2, &line), 0);
  NewBrickRays.Process();
  EXPECT_NE(xsl_get_line(middle, 2, &line), 0);
  EXPECT_EQ(NewBrickRays.Count(), 0);
}

}  // namespace
