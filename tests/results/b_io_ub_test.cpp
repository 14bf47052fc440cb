// The boundary records of the fluid-solid faces (block 129): one record per
// face of the mesh's list, and blocks of another version, another face list
// or with bad counts leave no table.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "results/hand_blocks.h"

namespace {

using namespace resultstest::hand;

// Reads hand-made blocks 129 with ReadUb and checks the global table Ub and its size nUb. The
// reader compares the stored face count with Face_fs, which the fixture points at two blank faces
// of its own. ub_block writes the blocks, including ones whose first count disagrees with the
// values that follow.
class BIoUb : public ::testing::Test {
 protected:
  void SetUp() override {
    mesh_set_log_sink(quiet_log);
    Face_fs.faces = m_list;
    Face_fs.count = 2;
  }
  void TearDown() override {
    free_Ub_table();
    Face_fs = SFaceList{};
    mesh_set_log_sink(nullptr);
  }
  FACE_W m_faces[2] = {};
  // Face_fs borrows this list, so TearDown must reset it before the fixture's members are gone.
  FACE_W* m_list[2] = {&m_faces[0], &m_faces[1]};
};

// Block 129: version, face count, per face a count and its values.
Bytes ub_block(int32_t version, int32_t faces, const std::vector<std::vector<double>>& records,
               std::optional<int32_t> first_count = std::nullopt) {
  SItemWriter w(false);
  w.put<int32_t>(version);
  w.put<int32_t>(faces);
  for (size_t i = 0; i < records.size(); ++i) {
    // Only the stored count of the first record is replaced; its values stay. A count of 2 over
    // {1.5} promises 16 bytes for that record where 8 were written.
    w.put<int32_t>(i == 0 && first_count ? *first_count : static_cast<int32_t>(records[i].size()));
    w.put_all(records[i]);
  }
  return block_bytes(129, w.bytes);
}

TEST_F(BIoUb, OneRecordPerFluidSolidFace) {
  HandFile f({ub_block(7, 2, {{1.5, 2.5}, {}})});
  ASSERT_EQ(ReadUb(&f.file), 1);
  ASSERT_EQ(nUb, 2);
  EXPECT_EQ(values(Ub[0], 2), (std::vector<double>{1.5, 2.5}));
  // A record with no values leaves a null entry but still counts in nUb, so users of the table
  // must test the pointer.
  EXPECT_EQ(Ub[1], nullptr);
}

TEST_F(BIoUb, OtherLayoutsAndBadCountsLeaveNoTable) {
  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"version 6", ub_block(6, 2, {{1.5}, {}})},
      {"version 8", ub_block(8, 2, {{1.5}, {}})},
      {"another face list", ub_block(7, 3, {{1.5}, {}, {}})},
      {"more values than a state holds", ub_block(7, 2, {std::vector<double>(26, 1.0), {}})},
      {"negative count", ub_block(7, 2, {{}, {}}, -1)},
      {"values cut", ub_block(7, 2, {{1.5}, {}}, 2)},
      {"huge count", ub_block(7, 2, {{}, {}}, std::numeric_limits<int32_t>::max())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A full table is read before each bad block, so that the checks below show it being dropped.
    HandFile good({ub_block(7, 2, {{1.5}, {2.5}})});
    ASSERT_EQ(ReadUb(&good.file), 1);
    HandFile f({c.block});
    EXPECT_EQ(ReadUb(&f.file), 0);
    EXPECT_EQ(Ub, nullptr);
    EXPECT_EQ(nUb, 0);
  }
}

}  // namespace
