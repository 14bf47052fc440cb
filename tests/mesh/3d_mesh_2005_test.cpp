// The view of a brick's packed cut record: both record sizes of two-layer
// bricks, the records-only form, and damaged records.
#include "common/mesh/3d_mesh_2005.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/mesh/3d_msh_rfd.h"
#include "common/runtime/m_alloc.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

// A packed record: header for `nel` layers, then `records` layer records.
std::vector<uint8_t> packed(int nel, int records) {
  // The fixed part is 39 bytes: format, layer count, start corner, 12 one-byte counts and 12
  // two-byte first crossings, 3 + 12 + 24. Each layer adds a flag and a status, and each record 80
  // bytes. Two layers thus give 43 bytes, or 123 with one record.
  std::vector<uint8_t> d(39 + 2 * nel + 80 * records, 0);
  d[1] = static_cast<uint8_t>(nel);
  for (int i = 0; i < nel; ++i) {
    d[2 + i] = static_cast<uint8_t>(i % 2);  // flags
    d[2 + nel + i] = 7;                      // statuses
  }
  d[2 + 2 * nel] = 5;   // start corner
  d[3 + 2 * nel] = 2;   // edge 0: two crossings left
  // The crossing is stored low byte first.
  d[15 + 2 * nel] = 0x34;
  d[16 + 2 * nel] = 0x12;  // edge 0 first crossing 0x1234
  for (int r = 0; r < records; ++r) {
    // Each record starts with a different value, 0.25 for the first, so a test can tell where a
    // record was read from.
    const double v = 0.25 * (r + 1);
    std::memcpy(&d[39 + 2 * nel + 80 * r], &v, sizeof v);
  }
  return d;
}

class Mesh2005 : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    build_grid(1, 1, 1);
    brick_ = base_brick(0, 0, 0);
  }
  void set_ctd(const std::vector<uint8_t>& bytes) {
    if (brick_->md == nullptr) brick_->new_md();
    // Tests call this repeatedly on one brick, so the previous record is released before the
    // pointer is replaced.
    free_ctd(brick_->md->ctd);
    brick_->md->ctd = static_cast<CTD*>(m_calloc(1, sizeof(CTD), mem__3d_ray__ctd));
    brick_->md->ctd->size = static_cast<int32_t>(bytes.size());
    brick_->md->ctd->data = static_cast<uint8_t*>(m_malloc(static_cast<uint32_t>(bytes.size()), mem__3d_ray__ctd_data));
    std::memcpy(brick_->md->ctd->data, bytes.data(), bytes.size());
  }
  BRICK* brick_ = nullptr;
};

// With no packed record the format is -1 and the single layer's flag comes from the brick state: 0
// for solid, 1 for fluid.
TEST_F(Mesh2005, WithoutARecordTheBrickIsOneLayerOfItsState) {
  CELL_TOPOL_DATA t;
  brick_->state = BRICK_SOLID;
  ASSERT_EQ(get_cell_topology(brick_, &t), 1);
  EXPECT_EQ(t.format, -1);
  EXPECT_EQ(t.nel, 1);
  EXPECT_EQ(t.flags[0], 0);
  brick_->state = BRICK_FLUID;
  ASSERT_EQ(get_cell_topology(brick_, &t), 1);
  EXPECT_EQ(t.flags[0], 1);
  EXPECT_FALSE(t.has_crossings);
}

TEST_F(Mesh2005, BothSizesOfATwoLayerRecordAreRead) {
  brick_->state = BRICK_PARTIAL;
  MFW item{};
  // This value differs from the 0.25 in the packed record, so the first value read shows which of
  // the two sources was used.
  item.side[0] = 0.75;
  item.dist = 0.125;
  ASSERT_EQ(add_md_mr(brick_, item, 1, 0), 1);
  struct Case {
    const char* id;
    int records;
    double first_record_value;
  } cases[] = {{"older 123 bytes: record stored", 1, 0.25}, {"newer 43 bytes: record of the cut item", 0, 0.75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    set_ctd(packed(2, c.records));
    CELL_TOPOL_DATA t;
    ASSERT_EQ(get_cell_topology(brick_, &t), 1);
    EXPECT_EQ(t.format, 0);
    EXPECT_EQ(t.nel, 2);
    EXPECT_EQ(t.flags[1], 1);
    EXPECT_EQ(t.statuses[0], 7);
    EXPECT_EQ(t.start_corner, 5);
    EXPECT_EQ(t.remaining[0], 2);
    EXPECT_EQ(t.first[0], 0x1234);
    ASSERT_EQ(t.n_records, 1);
    EXPECT_EQ(t.records[0][0], c.first_record_value);
  }
}

TEST_F(Mesh2005, DamagedRecordsAreRefusedWithoutReadingPastThem) {
  // The packed form carries its own layer count, while the records-only form at the end of the
  // test takes the three layers from this state.
  brick_->state = BRICK_IRREGULAR + 1;  // a three-layer brick
  std::vector<uint8_t> short_record = packed(2, 0);
  // For two layers the crossing array starts at byte 19, so 20 bytes end after the first half of
  // the first crossing.
  short_record.resize(20);
  struct Case {
    const char* id;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"four layers", packed(4, 0)},
      {"no layer", packed(0, 0)},
      {"cut short inside the crossing array", short_record},
      {"only the first byte", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    set_ctd(c.bytes);
    CELL_TOPOL_DATA t;
    // The log is emptied for each case, so the message found below must come from this record.
    meshtest::captured_log().clear();
    EXPECT_EQ(get_cell_topology(brick_, &t), 0);
    EXPECT_NE(log().find("CELL_TOPOL_DATA : nel="), std::string::npos);
  }
  // the records-only form takes the layers from the state, as many records as fit
  std::vector<uint8_t> older(1 + 80 * 2 + 7, 0);
  older[0] = 1;
  const double v = 0.5;
  // The second record starts at byte 1 + 80 = 81.
  std::memcpy(&older[1 + 80], &v, sizeof v);
  set_ctd(older);
  CELL_TOPOL_DATA t;
  ASSERT_EQ(get_cell_topology(brick_, &t), 1);
  EXPECT_EQ(t.format, 1);
  EXPECT_EQ(t.nel, 3);
  ASSERT_EQ(t.n_records, 2);
  EXPECT_EQ(t.records[1][0], 0.5);
}

}  // namespace
