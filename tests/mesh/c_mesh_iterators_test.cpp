// The leaf-brick iterator walks the leaves in scan order.
#include <gtest/gtest.h>

#include <vector>

#include "common/mesh/c_mesh_iterators.h"
#include "mesh/mesh_fixture.h"

namespace {

class CMeshIterators : public meshtest::MeshTest {};

int collect(BRICK* b, void* arg) {
  static_cast<std::vector<BRICK*>*>(arg)->push_back(b);
  return 1;
}

TEST_F(CMeshIterators, LeavesInScanOrderWithAndWithoutCellTable) {
  build_grid(2, 2, 1, 2);
  ASSERT_EQ(split_brick(base_brick(1, 0, 0)), 1);
  ASSERT_EQ(split_brick(&base_brick(1, 0, 0)->next[5]), 1);
  std::vector<BRICK*> expected;
  scan_mesh(collect, &expected, SCAN_LEAVES);
  for (bool with_cells : {false, true}) {
    SCOPED_TRACE(with_cells);
    if (with_cells) {
      ASSERT_EQ(make_cell_array(), 1);
    }
    CBrickIterator it;
    it.InitWholeMesh();
    std::vector<BRICK*> got;
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) got.push_back(b);
    EXPECT_EQ(got, expected);
    it.Restart();
    EXPECT_EQ(it.NextLeaf(), expected[0]);
  }
}

TEST_F(CMeshIterators, BoxOfBaseBricks) {
  build_grid(3, 2, 2);
  const int32_t box[6] = {1, 2, 1, 1, 0, 1};
  CBrickIterator it;
  it.SetBox(box);
  std::vector<BRICK*> got;
  for (BRICK* b = it.NextBaseBrick(); b != nullptr; b = it.NextBaseBrick()) got.push_back(b);
  const std::vector<BRICK*> want = {base_brick(1, 1, 0), base_brick(2, 1, 0), base_brick(1, 1, 1), base_brick(2, 1, 1)};
  EXPECT_EQ(got, want);
}

int polls = 0;
int count_poll() { return ++polls; }

// The walk over the tree polls at each base-brick step, not per leaf; the
// walk over the cell table does not poll.
TEST_F(CMeshIterators, PollsOncePerBaseBrickStep) {
  build_grid(2, 1, 1, 2);
  ASSERT_EQ(split_brick(base_brick(0, 0, 0)), 1);
  mesh_set_pause_poll(count_poll);
  for (bool with_cells : {false, true}) {
    SCOPED_TRACE(with_cells);
    if (with_cells) {
      ASSERT_EQ(make_cell_array(), 1);
    }
    polls = 0;
    CBrickIterator it;
    it.InitWholeMesh();
    int leaves = 0;
    while (it.NextLeaf() != nullptr) ++leaves;
    EXPECT_EQ(leaves, 9);
    EXPECT_EQ(polls, with_cells ? 0 : 3) << "two base bricks and the step past the last";
  }
  mesh_set_pause_poll(nullptr);
}

// An empty box yields nothing, not even the brick at its low corner.
TEST_F(CMeshIterators, AnEmptyBoxYieldsNothing) {
  build_grid(2, 2, 2);
  const int32_t boxes[][6] = {{1, 0, 0, 1, 0, 1}, {0, 1, 1, 0, 0, 1}, {0, 1, 0, 1, 1, 0}};
  for (const auto& box : boxes) {
    CBrickIterator it;
    it.SetBox(box);
    EXPECT_EQ(it.NextLeaf(), nullptr) << box[0] << box[1] << box[2] << box[3] << box[4] << box[5];
    it.Restart();
    EXPECT_EQ(it.NextBaseBrick(), nullptr);
  }
}

// Over the cell table the walk ends at the table's own count and stays
// ended.
TEST_F(CMeshIterators, TheCellTableWalkEndsAtItsCount) {
  build_grid(2, 1, 1, 2);
  ASSERT_EQ(split_brick(base_brick(1, 0, 0)), 1);
  ASSERT_EQ(make_cell_array(), 1);
  CBrickIterator it;
  it.InitWholeMesh();
  int leaves = 0;
  while (it.NextLeaf() != nullptr) ++leaves;
  EXPECT_EQ(leaves, nCells);
  EXPECT_EQ(it.NextLeaf(), nullptr);
}

}  // namespace
