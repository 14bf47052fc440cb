// Face flow values (block 315) and heat flux (block 142): their layouts,
// the sign turn of older files, and damaged blocks.
#include "common/results/b_io_utils3.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "results/hand_blocks.h"

namespace {

using namespace resultstest::hand;

// Tests three readers that fill global arrays: ReadFlowU with its four flow arrays, ReadHeatFluxU
// and ReadWallTypes. Small builders write each block with counts that can be set apart from the
// data, and the tests compare the arrays with the expected values. Mesh globals such as nFw_total
// and the face lists steer what the readers accept or change, so tests set them before reading.
// SFlowContent describes one flow block, valid by default.
struct SFlowContent {
  int32_t version = 2;
  std::vector<double> arrays[4] = {{1.0, 2.0}, {3.0}, {4.0, 5.0}, {6.0, 7.0, 8.0, 9.0}};
  int32_t layout = 2;
  // An empty entry stores the true size of the array. A set one changes only the stored count,
  // never the values written after it.
  std::optional<int32_t> counts[4];  // stored counts of damaged blocks
};

Bytes flow_block(const SFlowContent& s) {
  SItemWriter w(false);
  w.put<int32_t>(s.version);
  for (int k = 0; k < 4; ++k) {
    w.put<int32_t>(s.counts[k].value_or(static_cast<int32_t>(s.arrays[k].size())));
    // The layout word stands between the fourth count and its values, and only when there are
    // values and the version is above 0. By default the fourth array is written as 4, 2, then 6,
    // 7, 8, 9.
    if (k == 3 && !s.arrays[k].empty() && s.version > 0) w.put<int32_t>(s.layout);
    w.put_all(s.arrays[k]);
  }
  return block_bytes(315, resultstest::deflated(w.bytes));
}

int read_flow(const Bytes& block) {
  HandFile f({block});
  return ReadFlowU(&f.file);
}

class BIoUtils3 : public ::testing::Test {
 protected:
  void SetUp() override { mesh_set_log_sink(quiet_log); }
  void TearDown() override {
    free_flow_u();
    free_heat_flux_u();
    m_free(&fw_WType);
    nFw_total = 0;
    mesh_set_log_sink(nullptr);
  }
};

TEST_F(BIoUtils3, FourArraysWithTheLayoutOfTheSsValues) {
  ASSERT_EQ(read_flow(flow_block(SFlowContent{})), 1);
  EXPECT_EQ(values(FlowU_fo, FlowU_count[FLOWU_FO]), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(values(FlowU_frw, FlowU_count[FLOWU_FRW]), (std::vector<double>{3.0}));
  EXPECT_EQ(values(FlowU_srw, FlowU_count[FLOWU_SRW]), (std::vector<double>{4.0, 5.0}));
  EXPECT_EQ(values(FlowU_ss, FlowU_count[FLOWU_SS]), (std::vector<double>{6.0, 7.0, 8.0, 9.0}));
  EXPECT_EQ(FlowU_ss_layout, 2);

  SFlowContent bad_layout;
  bad_layout.layout = 5;  // taken as 1, with the log line
  // An unknown layout does not fail the read: the four values are kept and only the layout falls
  // back.
  ASSERT_EQ(read_flow(flow_block(bad_layout)), 1);
  EXPECT_EQ(FlowU_ss_layout, 1);
  EXPECT_EQ(FlowU_count[FLOWU_SS], 4);

  SFlowContent empty;
  for (auto& a : empty.arrays) a.clear();
  ASSERT_EQ(read_flow(flow_block(empty)), 1);
  // Empty arrays are a success with null pointers, so callers must go by the counts.
  EXPECT_EQ(FlowU_fo, nullptr);
  EXPECT_EQ(FlowU_count[FLOWU_SS], 0);
}

// Files before version 2 stored the solid faces' values with the other sign:
// the srw values of faces with a real-wall record, and the first value of
// each ss face.
TEST_F(BIoUtils3, OlderFilesTurnTheSignsOfTheSolidFaces) {
  FACE_W faces[2] = {};
  FACE_W* srw[2] = {&faces[0], &faces[1]};
  // Face 0 has no real-wall record and face 1 has record 0, so of the srw values 4 and 5 only the
  // second turns.
  int32_t frw_map[2] = {-1, 0};
  Fw_total = faces;
  nFw_total = 2;
  Face_srw.faces = srw;
  Face_srw.count = 2;
  Face_frw.fid_map = frw_map;
  // Two faces share four values. With layout 2 the faces start at 6 and 8, giving -6, 7, -8, 9;
  // with layout 1 the first two values belong to the two faces, giving -6, -7, 8, 9.
  Face_ss.count = 2;
  struct Case {
    int32_t version, layout;
    std::vector<double> srw, ss;
  } cases[] = {
      {1, 2, {4.0, -5.0}, {-6.0, 7.0, -8.0, 9.0}},
      {1, 1, {4.0, -5.0}, {-6.0, -7.0, 8.0, 9.0}},
      {0, 2, {4.0, -5.0}, {-6.0, -7.0, 8.0, 9.0}},  // version 0 stores no layout: 1 per face
      {2, 2, {4.0, 5.0}, {6.0, 7.0, 8.0, 9.0}},
  };
  for (const Case& c : cases) {
    // Version and layout in one number: 12 means version 1 with layout 2.
    SCOPED_TRACE(c.version * 10 + c.layout);
    SFlowContent content;
    content.version = c.version;
    content.layout = c.layout;
    ASSERT_EQ(read_flow(flow_block(content)), 1);
    EXPECT_EQ(values(FlowU_srw, FlowU_count[FLOWU_SRW]), c.srw);
    EXPECT_EQ(values(FlowU_ss, FlowU_count[FLOWU_SS]), c.ss);
  }
  // The mesh globals point at arrays local to this test and must not keep those addresses after it
  // returns.
  Fw_total = nullptr;
  nFw_total = 0;
  Face_srw = SFaceList{};
  Face_frw = SFaceList{};
  Face_ss = SFaceList{};
}

TEST_F(BIoUtils3, DamagedFlowBlocksLeaveNoArrays) {
  SFlowContent huge, negative, cut;
  huge.counts[1] = std::numeric_limits<int32_t>::max();
  negative.counts[2] = -1;
  // Forty is a modest count, unlike the huge one, but the stream holds just four values, so the
  // shortage shows only while reading.
  cut.counts[3] = 40;
  Bytes not_deflated = block_bytes(315, Bytes(64, 0x33));
  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"count beyond what the stream can hold", flow_block(huge)},
      {"negative count", flow_block(negative)},
      {"stream ends early", flow_block(cut)},
      {"not a compressed stream", not_deflated},
      {"empty payload", block_bytes(315, Bytes{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fills the arrays first, so that zero counts and null pointers below mean the failed read
    // emptied them.
    ASSERT_EQ(read_flow(flow_block(SFlowContent{})), 1);
    EXPECT_EQ(read_flow(c.block), 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(FlowU_count[k], 0);
    EXPECT_EQ(FlowU_fo, nullptr);
    EXPECT_EQ(FlowU_ss, nullptr);
  }
  // A file without block 315 also gives 0.
  HandFile none({block_bytes(7, Bytes(400, 0))});
  EXPECT_EQ(ReadFlowU(&none.file), 0);
}

// Unlike the flow block, this payload is stored plain. The count is written as given, whatever the
// length of v.
Bytes heat_block(int32_t version, int32_t count, const std::vector<double>& v) {
  SItemWriter w(false);
  w.put<int32_t>(version);
  w.put<int32_t>(count);
  w.put_all(v);
  return block_bytes(142, w.bytes);
}

TEST_F(BIoUtils3, HeatFluxOfVersion0Only) {
  struct Case {
    const char* what;
    Bytes block;
    int result;
    std::vector<double> held;
  } cases[] = {
      {"three values", heat_block(0, 3, {1.5, 2.5, 3.5}), 1, {1.5, 2.5, 3.5}},
      {"none", heat_block(0, 0, {}), 1, {}},
      {"version 1", heat_block(1, 3, {1.5, 2.5, 3.5}), 0, {}},
      {"count beyond the block", heat_block(0, 4, {1.5, 2.5, 3.5}), 0, {}},
      {"negative count", heat_block(0, -1, {}), 0, {}},
      {"no count", block_bytes(142, Bytes(4, 0)), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One value is held before each case: a good block must replace it, and a refused one must
    // remove it as well.
    HandFile held({heat_block(0, 1, {9.0})});
    ASSERT_EQ(ReadHeatFluxU(&held.file), 1);
    HandFile f({c.block});
    EXPECT_EQ(ReadHeatFluxU(&f.file), c.result);
    EXPECT_EQ(values(Heat_flux_U, nHeat_flux_U), c.held);
  }
}

// The count is separate from the bytes that follow, so a stream can hold fewer than it claims.
Bytes wall_types_block(int32_t count, const std::vector<int8_t>& types) {
  SItemWriter w(false);
  w.put<int32_t>(0);
  w.put<int32_t>(count);
  w.put_all(types);
  return block_bytes(316, resultstest::deflated(w.bytes));
}

// One wall-type byte per w-face of the mesh, or none at all.
TEST_F(BIoUtils3, WallTypesOfEveryWFace) {
  // The reader needs only the number of faces here, so no face array is set up.
  nFw_total = 3;
  struct Case {
    const char* what;
    Bytes block;
    int result;
    std::vector<int8_t> held;
  } cases[] = {
      {"one per face", wall_types_block(3, {-1, 2, 0}), 1, {-1, 2, 0}},
      {"fewer than the faces", wall_types_block(2, {-1, 2}), 0, {}},
      {"more than the faces", wall_types_block(4, {-1, 2, 0, 5}), 0, {}},
      {"count beyond the stream", wall_types_block(3, {-1}), 0, {}},
      {"no block", block_bytes(7, Bytes(400, 0)), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandFile f({c.block});
    EXPECT_EQ(ReadWallTypes(&f.file), c.result);
    // The good case comes first and nothing is freed between rounds, so the next, refused block
    // must also drop the three bytes already held.
    EXPECT_EQ(fw_WType ? std::vector<int8_t>(fw_WType, fw_WType + 3) : std::vector<int8_t>{}, c.held);
  }
}

}  // namespace
