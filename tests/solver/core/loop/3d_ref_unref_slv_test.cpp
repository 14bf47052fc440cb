// Brick steps and side neighbours, leaf counting, and the split and merge
// passes of the in-run adaptation on box meshes.
#include "solver/core/loop/3d_ref_unref_slv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "blockfile/test_support.h"
#include "common/anatomizer/ca_brickstruct.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_read_config.h"
#include "support/box_mesh.h"

namespace {

using testsupport::box_brick;

// Exercises brick navigation, leaf counting and the split and merge passes on small box meshes
// whose leaves get their indicators by hand. Build leaves a mesh of fluid leaves with known
// thresholds; a test then sets criterion values, renumbers the leaves with count_cells, runs a
// pass and checks the brick tree against TotalCellCount. One split replaces a leaf by eight
// children, so each split adds seven to the count and each merge takes seven away. Mesh,
// thresholds and counters are globals, so TearDown has to put back what a test changed.
class RefUnrefSlvTest : public testsupport::LogTest {
 protected:
  void Build(int32_t nx, int32_t ny, int32_t nz, int32_t level = 3) {
    ASSERT_TRUE(testsupport::build_unit_box_mesh(nx, ny, nz, level));
    ref_unref_reset();
    // The depth limit of the adaptation: CandidatesNeedIndicatorLevelRoomAndDepthRoom shows that 0
    // switches refinement off.
    I_arr[47] = 2;
    RefinementThreshold = 1.0;
    UnrefinementThreshold = 0.5;
    AdaptationCycleCount = 1;
    // The states have to be set before count_cells below, which sorts the leaves into gas, solid
    // and partial by state.
    scan_mesh(
        [](BRICK* b, void*) {
          b->state = BRICK_FLUID;
          return 1;
        },
        nullptr, SCAN_ALL);
    reset_refinement_indicators();
    count_cells();
  }
  void TearDown() override {
    testsupport::free_box_mesh();
    ref_unref_reset();
    I_arr[47] = 0;
    // KeyStepsCarryWrapAndLeaveTheDomain makes x periodic; left set, the steps of a later test
    // would wrap instead of ending at the domain side.
    for (int a = 0; a < 3; ++a) Periodic[a] = 0;
    LogTest::TearDown();
  }
  // Splits a leaf as the solver does: the children count one adaptation
  // more than their parent.
  static void split(BRICK* leaf) {
    ASSERT_TRUE(testsupport::refine(leaf));
    for (int c = 0; c < 8; ++c) {
      // The merge pass reads this count: a child left at 0 is taken as not made by the solver and
      // keeps its parent from merging.
      leaf->next[c].refinements = static_cast<int8_t>(leaf->refinements + 1);
      leaf->next[c].state = BRICK_FLUID;
      // -1.0 marks an indicator as unset. It lies below both thresholds, so a new child neither
      // splits nor counts as rough until a test gives it a value.
      leaf->next[c].criterion = -1.0;
    }
    // The parent is no longer a leaf, so its old indicator is dropped too; a merge test must set
    // it again, because an unset parent is not merged.
    leaf->criterion = -1.0;
    count_cells();
  }
  static void key_of(const BRICK* b, int32_t key[BRICK_KEY_SIZE]) { testsupport::brick_key(b, key); }
};

TEST_F(RefUnrefSlvTest, KeyStepsCarryWrapAndLeaveTheDomain) {
  Build(3, 1, 1);
  split(box_brick(0, 0, 0));
  int32_t key[BRICK_KEY_SIZE];
  // Key entry 0 is the base brick's index and entry 1 the child digit of the first split, so this
  // key reads base 0, digit 1.
  key_of(&box_brick(0, 0, 0)->next[1], key);  // the +x child of base brick 0
  int32_t out[BRICK_KEY_SIZE];
  // The last digit carries into the base index: the next base brick.
  EXPECT_EQ(key_step_forward(0, 1, key, out), box_brick(1, 0, 0));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 0);
  // Staying inside the same parent, the step back from digit 1 reaches digit 0 without touching
  // the base index.
  EXPECT_EQ(key_step_backward(0, 1, key, out), &box_brick(0, 0, 0)->next[0]);
  key_of(box_brick(2, 0, 0), key);
  EXPECT_EQ(key_step_forward(0, 0, key, out), nullptr);
  // The box is one brick thick in y, so a single step along that axis already leaves the domain.
  EXPECT_EQ(key_step_forward(1, 0, key, out), nullptr);
  Periodic[0] = 1;
  EXPECT_EQ(key_step_forward(0, 0, key, out), box_brick(0, 0, 0));
  key_of(box_brick(0, 0, 0), key);
  EXPECT_EQ(key_step_backward(0, 0, key, out), box_brick(2, 0, 0));
}

TEST_F(RefUnrefSlvTest, FaceNeighboursByRelativeSize) {
  Build(3, 1, 1);
  split(box_brick(0, 0, 0));
  BRICK* out[4];
  int32_t key[BRICK_KEY_SIZE];
  key_of(box_brick(1, 0, 0), key);
  // Sides count as -x, +x, -y and so on, so side 0 of base brick 1 looks at the split brick 0. The
  // children that touch it are those in the +x half, whose index has its lowest bit set: 1, 3, 5
  // and 7.
  ASSERT_EQ(find_face_neighbours(box_brick(1, 0, 0), key, 0, out), 4);
  const int touching[4] = {1, 3, 5, 7};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], &box_brick(0, 0, 0)->next[touching[c]]) << c;
  ASSERT_EQ(find_face_neighbours(box_brick(1, 0, 0), key, 1, out), 1);
  EXPECT_EQ(out[0], box_brick(2, 0, 0));
  // Side 2 lies on the box boundary and y is not periodic, so there is no neighbour to return.
  EXPECT_EQ(find_face_neighbours(box_brick(1, 0, 0), key, 2, out), 0);
  BRICK* child = &box_brick(0, 0, 0)->next[1];
  key_of(child, key);
  ASSERT_EQ(find_face_neighbours(child, key, 1, out), 1);
  EXPECT_EQ(out[0], box_brick(1, 0, 0));  // the coarser leaf holding the step
}

TEST_F(RefUnrefSlvTest, CountCellsNumbersAndCountsByType) {
  Build(2, 2, 1);
  box_brick(0, 0, 0)->state = BRICK_SOLID;
  box_brick(1, 0, 0)->state = BRICK_IRREGULAR;
  box_brick(0, 1, 0)->state = 5;
  // Build has already counted these bricks as fluid; the array is released so that the count
  // starts again from the new states.
  free_cell_array();
  EXPECT_EQ(count_cells(), 4);
  EXPECT_EQ(GasLeafCount, 1);
  EXPECT_EQ(SolidLeafCount, 1);
  // An irregular leaf is counted twice, here and in IrregularLeafCount: the partial leaves are the
  // irregular one and the one with state 5.
  EXPECT_EQ(PartialLeafCount, 2);
  EXPECT_EQ(IrregularLeafCount, 1);
  // Numbers start at 0 and follow the base bricks, so the last of four gets 3.
  EXPECT_EQ(box_brick(1, 1, 0)->cell, 3);
}

TEST_F(RefUnrefSlvTest, OneLeafAboveTheThresholdAddsSeven) {
  Build(2, 2, 2);
  free_cell_array();
  ASSERT_EQ(count_cells(), 8);
  EXPECT_EQ(refinement_criteria_satisfied(), 0);
  box_brick(1, 0, 1)->criterion = 1.5;
  EXPECT_EQ(refinement_criteria_satisfied(), 1);
  flow_refinement();
  // Eight leaves, one of them replaced by eight children: 8 - 1 + 8 = 15. The fresh count below
  // must agree with the total the pass kept itself.
  EXPECT_EQ(TotalCellCount, 15);
  free_cell_array();
  EXPECT_EQ(count_cells(), 15);
  ASSERT_NE(box_brick(1, 0, 1)->next, nullptr);
  EXPECT_EQ(box_brick(1, 0, 1)->next[3].refinements, 1);
  EXPECT_NE(box_brick(1, 0, 1)->next[3].state, BRICK_TO_COMPUTE);
}

TEST_F(RefUnrefSlvTest, BalanceSplitsTheCoarserNeighbourFirst) {
  Build(3, 1, 1);
  split(box_brick(0, 0, 0));
  // The child already counts one refinement. A leaf with none is refused at cycle count 0 and
  // accepted at 1, so this one needs the count at 2 to be split again.
  AdaptationCycleCount = 2;
  BRICK* child = &box_brick(0, 0, 0)->next[1];  // touches base brick 1
  child->criterion = 2.0;
  free_cell_array();
  const int32_t before = count_cells();
  flow_refinement();
  // Splitting the child alone would put bricks two levels finer against base brick 1, so that
  // brick is split as well: 10 leaves plus 7 plus 7 gives 24.
  EXPECT_EQ(TotalCellCount, before + 14);
  EXPECT_NE(box_brick(1, 0, 0)->next, nullptr);
}

// Each refused case breaks one condition while the others hold. The comparison with the threshold
// of 1.0 is strict: 1.01 passes and 1.0 does not.
TEST_F(RefUnrefSlvTest, CandidatesNeedIndicatorLevelRoomAndDepthRoom) {
  Build(1, 1, 1);
  BRICK* b = box_brick(0, 0, 0);
  struct Case {
    const char* id;
    double indicator;
    int32_t cycles;
    int32_t max_depth;
    bool candidate;
  } cases[] = {
      {"above the threshold", 1.01, 1, 2, true},
      {"equal to the threshold", 1.0, 1, 2, false},
      {"no adaptation cycle yet", 5.0, 0, 2, false},
      {"adaptation switched off", 5.0, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    b->criterion = c.indicator;
    AdaptationCycleCount = c.cycles;
    I_arr[47] = c.max_depth;
    EXPECT_EQ(is_refinement_candidate(b), c.candidate);
  }
}

TEST_F(RefUnrefSlvTest, LimitedRefinementTakesTheLargestThenTheLowerNumber) {
  Build(4, 1, 1);
  free_cell_array();
  count_cells();
  box_brick(0, 0, 0)->criterion = 3.0;
  box_brick(2, 0, 0)->criterion = 3.0;
  box_brick(3, 0, 0)->criterion = 4.0;
  flow_refinement_limited(4);  // not above the count: nothing
  EXPECT_EQ(TotalCellCount, 4);
  // The limit is compared with the count before a split, so the result may pass it: 4 is below 5,
  // brick 3 with the largest indicator is split, and the total becomes 11.
  flow_refinement_limited(5);
  EXPECT_EQ(TotalCellCount, 11);
  EXPECT_NE(box_brick(3, 0, 0)->next, nullptr);
  EXPECT_EQ(box_brick(0, 0, 0)->next, nullptr);
  free_cell_array();
  count_cells();
  // With 11 leaves one more split is allowed. Bricks 0 and 2 tie at 3.0, and after the split of
  // brick 0 the total is 18, above the limit, so brick 2 stays whole.
  flow_refinement_limited(12);
  EXPECT_NE(box_brick(0, 0, 0)->next, nullptr);  // the tie goes to the lower number
  EXPECT_EQ(box_brick(2, 0, 0)->next, nullptr);
}

TEST_F(RefUnrefSlvTest, LimitedRefinementWithoutItsListIsSkipped) {
  Build(2, 1, 1);
  free_cell_array();
  count_cells();
  box_brick(0, 0, 0)->criterion = 3.0;
  // Makes the next allocation fail. The indicator is above the threshold and the limit far above
  // the count, so the missing list alone keeps the brick from splitting.
  m_alloc_fail_after(0);
  flow_refinement_limited(100);
  m_alloc_fail_after(-1);
  EXPECT_EQ(TotalCellCount, 2);
  EXPECT_EQ(box_brick(0, 0, 0)->next, nullptr);
  EXPECT_NE(log_text().find("the limited refinement is skipped"), std::string::npos);
}

TEST_F(RefUnrefSlvTest, MergeNeedsSmoothSolverChildrenAndQuietNeighbours) {
  struct Case {
    const char* id;
    void (*setup)(BRICK* parent);
    bool merged;
  } cases[] = {
      {"smooth children", [](BRICK*) {}, true},
      {"a child at the threshold", [](BRICK* p) { p->next[4].criterion = 1.0; }, false},
      {"a child not made by the solver", [](BRICK* p) { p->next[2].refinements = 0; }, false},
      {"parent indicator unset", [](BRICK* p) { p->criterion = -1.0; }, false},
      {"parent indicator above the unrefinement threshold", [](BRICK* p) { p->criterion = 0.6; }, false},
      {"a refined neighbour child on the touching face",
       [](BRICK*) {
         split(box_brick(1, 0, 0));
         split(&box_brick(1, 0, 0)->next[0]);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Build(2, 1, 1);
    BRICK* parent = box_brick(0, 0, 0);
    split(parent);
    // Children at 0.2 and parent at 0.3 lie below both thresholds, so the basic case merges and
    // each setup then spoils one condition.
    for (int k = 0; k < 8; ++k) parent->next[k].criterion = 0.2;
    parent->criterion = 0.3;
    c.setup(parent);
    free_cell_array();
    // The count is taken after the setup because the neighbour case adds leaves of its own: 9
    // grows by two splits to 23. That neighbour's child 0 touches the parent, and a merge would
    // set its level 2 children against a level 0 leaf.
    const int32_t before = count_cells();
    unrefinement();
    EXPECT_EQ(parent->next == nullptr, c.merged);
    EXPECT_EQ(TotalCellCount, c.merged ? before - 7 : before);
    if (c.merged) {
      EXPECT_EQ(parent->level, 0);
      EXPECT_EQ(parent->criterion, -1.0);
      // The joined brick is a leaf again but has no number until the next count_cells.
      EXPECT_EQ(parent->cell, -1);
      EXPECT_EQ(parent->state, BRICK_FLUID);
    }
    testsupport::free_box_mesh();
  }
}

// A merge lets the cut-cell structures of the children it drops go, and
// the one the parent kept from its time as a leaf.
TEST_F(RefUnrefSlvTest, MergeFreesTheStructuresOfTheBricksItJoins) {
  // The hook is a lambda without captures, so the vector it fills has to be static; it is cleared
  // because it outlives the test body.
  static std::vector<const void*> freed;
  freed.clear();
  m_alloc_set_free_hook([](const char*, const void* block, uint32_t) { freed.push_back(block); });
  m_alloc_create_watcher();
  MemTrackingSwitch.store(1);
  Build(2, 1, 1);
  BRICK* parent = box_brick(0, 0, 0);
  split(parent);
  for (int k = 0; k < 8; ++k) parent->next[k].criterion = 0.2;
  parent->criterion = 0.3;
  std::vector<const void*> made;
  // One structure goes on the parent and two on children; the other six children have none, so the
  // merge also meets bricks with nothing to free.
  for (BRICK* b : {parent, &parent->next[0], &parent->next[5]}) {
    CBrickStruct* s = brickstruct_alloc(mem__ca_c_brickanatomizer__m_MBrick);
    ASSERT_NE(s, nullptr);
    b->mb.set_structure(s);
    made.push_back(s);
  }
  free_cell_array();
  unrefinement();
  // Tracking and hook are taken down before the checks, since a failing ASSERT_EQ leaves the test
  // at once and would skip them.
  MemTrackingSwitch.store(0);
  m_alloc_set_free_hook(nullptr);
  m_alloc_destroy_watcher();
  ASSERT_EQ(parent->next, nullptr);
  EXPECT_EQ(parent->mb.structure(), nullptr);
  // Only addresses are compared here; the structures are gone and must not be read.
  for (const void* s : made) EXPECT_NE(std::find(freed.begin(), freed.end(), s), freed.end());
}

TEST_F(RefUnrefSlvTest, SpreadsAreZeroWithoutFluidCells) {
  Build(1, 1, 1);
  // A value no spread would have by default: it shows that the function writes zeros rather than
  // returning early.
  PressureSpread = DensitySpread = VelocitySpread = 7.0;
  calc_flow_spreads();
  EXPECT_EQ(PressureSpread, 0.0);
  EXPECT_EQ(DensitySpread, 0.0);
  EXPECT_EQ(VelocitySpread, 0.0);
}

TEST_F(RefUnrefSlvTest, SolidTemperatureSpreadOnlyWithConductionAndSolids) {
  CV cells[3] = {};
  double T[3][1] = {{300.0}, {350.0}, {290.0}};
  CV* table[3] = {&cells[0], &cells[1], &cells[2]};
  for (int i = 0; i < 3; ++i) cells[i].U = T[i];
  // The global table points at local cells, so it is set back to null, with both counts, before
  // the test ends.
  CV_arr = table;
  nCV_fluid = 1;  // the first cell is fluid and does not count
  nCV_solid = 2;
  struct Case {
    const char* id;
    int32_t cht;
    double expected;
  } cases[] = {
      {"no heat conduction in solids: untouched", 0, -5.0},
      {"max - min over the solid cells", 1, 60.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A spread is never negative, so -5.0 still standing proves the function left the value alone;
    // with conduction on it becomes 350 - 290 = 60.
    TsVariation = -5.0;
    CHTRun = c.cht;
    Calc_Ts_variation();
    EXPECT_EQ(TsVariation, c.expected);
  }
  CHTRun = 0;
  CV_arr = nullptr;
  nCV_fluid = nCV_solid = 0;
}

TEST_F(RefUnrefSlvTest, XStackLevelIsCappedAtSeven) {
  Build(1, 1, 1, 1);
  I_arr[47] = 3;
  // The level follows the adaptation depth up to the cap: 3 stays 3, and 12 becomes 7.
  prepare_xsl_level();
  EXPECT_EQ(xsl.level, 3);
  I_arr[47] = 12;
  prepare_xsl_level();
  EXPECT_EQ(xsl.level, 7);
}

}  // namespace
