// The blocks of the diagnostic mode: region bytes (303), the real-wall
// face records of block 130 and the gap sizes (112), each sized by the
// mesh held and refused when its count does not fit it.
#include "common/results/b_io_support_blocks.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_rr.h"
#include "results/hand_blocks.h"

namespace {

using namespace resultstest::hand;

// Feeds hand-made blocks to ReadRegionsInfo, ReadRR and ReadGapSizes and checks the global arrays
// they fill. The readers take the expected sizes from the mesh globals, so the fixture sets 3
// cells and 2 real-wall faces without building a mesh, and puts them back afterwards.
class BIoSupportBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    mesh_set_log_sink(quiet_log);
    nCells = 3;
    Face_frw.count = 2;
  }
  void TearDown() override {
    free_regions_info();
    free_support_values();
    nCells = 0;
    Face_frw = SFaceList{};
    mesh_set_log_sink(nullptr);
  }
};

// The face count and the number of floats are separate arguments, so a block can contradict
// itself. Values run 0, 0.5, 1.0 and so on; two faces take 10 floats, the last being 0.5 * 9 =
// 4.5.
Bytes rr_block(int32_t version, int32_t count, int floats) {
  SItemWriter w(false);
  w.put<int32_t>(version);
  w.put<int32_t>(count);
  for (int i = 0; i < floats; ++i) w.put<float>(0.5f * i);
  return block_bytes(130, resultstest::deflated(w.bytes));
}

// The block carries no count, so its length alone tells how many values there are.
Bytes doubles_block(int32_t id, int n) {
  SItemWriter w(false);
  for (int i = 0; i < n; ++i) w.put<double>(1.0 + i);
  return block_bytes(id, w.bytes);
}

TEST_F(BIoSupportBlocks, EachBlockSizedByTheMesh) {
  HandFile f({block_bytes(303, Bytes{7, 8, 9}), rr_block(3, 2, 10), doubles_block(112, 2)});
  ASSERT_EQ(ReadRegionsInfo(&f.file), 1);
  EXPECT_EQ(std::vector<uint8_t>(regions_info, regions_info + 3), (std::vector<uint8_t>{7, 8, 9}));
  ASSERT_EQ(ReadRR(&f.file), 1);
  EXPECT_EQ(RR[9], 4.5f);
  ASSERT_EQ(ReadGapSizes(&f.file), 1);
  EXPECT_EQ(values(gap_sizes, 2), (std::vector<double>{1.0, 2.0}));
}

TEST_F(BIoSupportBlocks, BlocksThatDoNotFitTheMeshLeaveNoArray) {
  // The second block agrees with itself, 3 faces with 5 floats each, and is refused only because
  // the mesh has 2.
  HandFile f({block_bytes(303, Bytes{7, 8}), rr_block(3, 3, 15), doubles_block(112, 1)});
  EXPECT_EQ(ReadRegionsInfo(&f.file), 0);
  EXPECT_EQ(regions_info, nullptr);
  EXPECT_EQ(ReadRR(&f.file), 0);
  EXPECT_EQ(RR, nullptr);
  EXPECT_EQ(ReadGapSizes(&f.file), 0);
  EXPECT_EQ(gap_sizes, nullptr);
  HandFile old({rr_block(2, 2, 10)});
  EXPECT_EQ(ReadRR(&old.file), 0);
  // One float short of the 10 that two faces need.
  HandFile cut({rr_block(3, 2, 9)});
  EXPECT_EQ(ReadRR(&cut.file), 0);
  EXPECT_EQ(RR, nullptr);
}

}  // namespace
