// Neighbour lists read from their stored form are made cell by cell as
// they are asked for: every cell's list is the built one, whichever thread
// asks first and in whatever order, and writing them back gives the bytes
// they were read from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "blockfile/test_support.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_mesh_iterators.h"
#include "mesh/mesh_fixture.h"

namespace {

class BrickNeighboursRead : public meshtest::MeshTest {
 protected:
  void TearDown() override {
    CBrickNeighbours::Free();
    MeshTest::TearDown();
  }
  bool write(const std::string& path) {
    CFldFile out;
    if (out.Open(path.c_str(), "wb") != 1) return false;
    const int written = CBrickNeighbours::Write(&out);
    out.Close();
    return written == 1;
  }
  bool read(const std::string& path) {
    CFldFile in;
    return in.Open(path.c_str(), "rb") == 1 && CBrickNeighbours::Read(&in) == 1;
  }
};

std::vector<BRICK*> list_of(int32_t cell) {
  BRICK** list = nullptr;
  int32_t count = 0;
  if (CBrickNeighbours::Get(cell, &list, &count) != 1) return {};
  return std::vector<BRICK*>(list, list + count);
}

TEST_F(BrickNeighboursRead, ListsReadBackAreTheBuiltOnesFromEveryThread) {
  testsupport::TempDir dir;
  build_grid(7, 6, 5, 2);
  ASSERT_EQ(split_brick(base_brick(3, 2, 2)), 1);
  renumber_bricks();
  ASSERT_EQ(make_cell_array(), 1);
  ASSERT_EQ(CBrickNeighbours::Build(), 1);
  std::vector<std::vector<BRICK*>> built;
  for (int32_t c = 0; c < nCells; ++c) built.push_back(list_of(c));
  const std::string path = dir.file("nb.bin");
  ASSERT_TRUE(write(path));
  const std::string stored = testsupport::read_file(path);
  CBrickNeighbours::Free();

  ASSERT_TRUE(read(path));
  // A count alone makes no list; four threads then ask for every cell,
  // each from its own starting cell, all at once.
  int32_t count = 0;
  ASSERT_EQ(CBrickNeighbours::Get(5, nullptr, &count), 1);
  EXPECT_EQ(size_t(count), built[5].size());
  std::vector<std::vector<std::vector<BRICK*>>> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &seen] {
      seen[size_t(t)].resize(size_t(nCells));
      for (int32_t k = 0; k < nCells; ++k) {
        const int32_t c = (k + t * nCells / 4) % nCells;
        seen[size_t(t)][size_t(c)] = list_of(c);
      }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(seen[size_t(t)] == built) << t;

  // Written back with only some lists made, the bytes are the same.
  CBrickNeighbours::Free();
  ASSERT_TRUE(read(path));
  EXPECT_EQ(list_of(3), built[3]);
  ASSERT_TRUE(write(path));
  EXPECT_EQ(testsupport::read_file(path), stored);
}

}  // namespace
