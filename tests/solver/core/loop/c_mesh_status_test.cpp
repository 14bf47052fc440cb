// The snapshot of the old mesh and its queries after a refinement and a
// merge.
#include "solver/core/loop/c_mesh_status.h"

#include <gtest/gtest.h>

#include "solver/core/leaf_cells.h"
#include "support/box_mesh.h"

namespace {

using testsupport::box_brick;

// Fixture for comparing the snapshot that MeshAdaptStatus.Build takes with the mesh as it stands
// after later splits and merges. What a query calls old depends only on where a test places Build
// among those steps.
class MeshStatusTest : public coretest::AdaptTest {
 protected:
  void SetUp() override {
    // The qualified call passes over any SetUp of AdaptTest itself, so the mesh comes from the
    // Build(2) below.
    LogTest::SetUp();
    Build(2);
  }
  // Splitting changes only the brick tree here; Rebuild must follow so that cell_of finds cells
  // for the new leaves. The snapshot is not renewed, which leaves its moment to the test.
  void split_and_number(BRICK* leaf) {
    split(leaf);
    cells_->Rebuild();
  }
};

TEST_F(MeshStatusTest, SameAndRefinedBricksFindTheirOldCell) {
  // Taken before the split, so the snapshot still knows brick 0 as one leaf with number 0.
  MeshAdaptStatus.Build();
  split_and_number(box_brick(0, 0, 0));
  int kind = -1;
  EXPECT_EQ(MeshAdaptStatus.FindOldCell(cells_->cell_of(box_brick(1, 0, 0)), &kind), 1);
  EXPECT_EQ(kind, CV_SAME);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(MeshAdaptStatus.FindOldCell(cells_->cell_of(&box_brick(0, 0, 0)->next[c]), &kind), 0) << c;
    EXPECT_EQ(kind, CV_REFINED);
  }
  SOldBrick leaf;
  // next[7] lies away from the parent's corner, yet the answer is the old parent itself: level 0,
  // position 0.
  ASSERT_EQ(MeshAdaptStatus.FindOldLeaf(&box_brick(0, 0, 0)->next[7], &leaf), 1);
  EXPECT_EQ(leaf.level, 0);
  EXPECT_EQ(leaf.number, 0);
  EXPECT_EQ(leaf.count, 1);
  EXPECT_EQ(leaf.position[0], 0);
  EXPECT_EQ(leaf.position[2], 0);
}

TEST_F(MeshStatusTest, MergedBrickListsItsEightOldChildren) {
  // The order is reversed here: the split comes before the snapshot, so the eight children are the
  // old cells 0 to 7.
  split_and_number(box_brick(0, 0, 0));
  MeshAdaptStatus.Build();
  merge(box_brick(0, 0, 0));
  cells_->Rebuild();
  CV* merged = cells_->cell_of(box_brick(0, 0, 0));
  int kind = -1;
  // Eight old cells match the merged one, so no single number can be returned; -1 sends the caller
  // to CollectOldCells.
  EXPECT_EQ(MeshAdaptStatus.FindOldCell(merged, &kind), -1);
  EXPECT_EQ(kind, CV_CONCATENATED);
  EXPECT_EQ(MeshAdaptStatus.CountOldLeaves(merged), 8);
  int32_t olds[8] = {};
  ASSERT_TRUE(MeshAdaptStatus.CollectOldCells(merged, olds, 8));
  for (int c = 0; c < 8; ++c) EXPECT_EQ(olds[c], c);
  // Room for seven is one short of the eight old cells, and the call reports failure.
  EXPECT_FALSE(MeshAdaptStatus.CollectOldCells(merged, olds, 7));
  SOldBrick children[8];
  ASSERT_EQ(MeshAdaptStatus.ListOldChildren(box_brick(0, 0, 0), children), 8);
  EXPECT_EQ(children[7].level, 1);
  EXPECT_EQ(children[7].number, 7);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(children[7].position[a], 4);  // half a base brick at level 3
  SOldBrick leaf;
  EXPECT_EQ(MeshAdaptStatus.FindOldLeaf(box_brick(0, 0, 0), &leaf), 0);  // the old mesh was finer
}

TEST_F(MeshStatusTest, TwoMergedLevelsAreReported) {
  split_and_number(box_brick(0, 0, 0));
  split_and_number(&box_brick(0, 0, 0)->next[0]);
  MeshAdaptStatus.Build();
  BRICK* p = box_brick(0, 0, 0);
  free_brick_cvs(&p->next[0].next[0]);
  scan_mesh(
      [](BRICK* b, void*) {
        free_brick_cvs(b);
        return 1;
      },
      nullptr, SCAN_ALL);
  // The inner array goes first, because its pointer is stored inside the block that the next line
  // frees.
  m_free(&p->next[0].next);
  m_free(&p->next);
  p->level = 0;
  cells_->Rebuild();
  SOldBrick children[8];
  EXPECT_EQ(MeshAdaptStatus.ListOldChildren(p, children), 0);
  EXPECT_NE(log_text().find("ERROR: bricks were concatenated more than 1 level source/SOLVER/solver/c_mesh_status(785)"),
            std::string::npos);
}

TEST_F(MeshStatusTest, ClustersAndTheirConnectedCells) {
  split_and_number(box_brick(0, 0, 0));
  // The children of brick 0 are cells 0 to 7, so index 8 is brick 1. While this entry is 1,
  // FindComponent(3, 3) gives 8 connected cells; after it is set to 0 and the snapshot built
  // again, it gives 0.
  I_arr[8] = 1;
  MeshAdaptStatus.Build();
  EXPECT_EQ(MeshAdaptStatus.ClusterCount(), 1);
  const SCellComponent* component = nullptr;
  EXPECT_EQ(MeshAdaptStatus.FindComponent(3, 3, &component), 8);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(MeshAdaptStatus.FindComponent(8, 8, &component), 0);  // brick 1 is in no cluster
  I_arr[8] = 0;
  MeshAdaptStatus.Build();
  EXPECT_EQ(MeshAdaptStatus.FindComponent(3, 3, &component), 0);
  // One child of the eight with a zero count is enough to drop the whole cluster from the next
  // snapshot.
  box_brick(0, 0, 0)->next[5].refinements = 0;  // not all made by the solver
  MeshAdaptStatus.Build();
  EXPECT_EQ(MeshAdaptStatus.ClusterCount(), 0);
}

}  // namespace
