// The section history (block 104) and the boundary-layer table (block 128):
// their layouts and versions, and damaged blocks.
#include "common/results/b_io_field_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "results/hand_blocks.h"

namespace {

using namespace resultstest::hand;

// Block 104 of a 2 x 3 table over a mesh of `nx` x-intervals; `cut` bytes
// are left off the end.
Bytes history_block(int32_t nx, int32_t rows = 2, int32_t columns = 3, int32_t m = 2, size_t cut = 0) {
  // The order of the put calls is the layout of the block: six totals, the two table sizes and the
  // used count, the table, one iteration per column, the number of plane arrays, then the arrays
  // over the mesh planes. Rows, columns and m are written as given while the table data stays the
  // same, so a case can name sizes that the data does not back.
  SItemWriter w(false);
  for (int i = 0; i < 6; ++i) w.put<double>(0.5 * i);
  w.put<int32_t>(rows);
  w.put<int32_t>(columns);
  w.put<int32_t>(1);
  for (int i = 0; i < 6; ++i) w.put<double>(i == 4 ? std::nan("") : 10.0 + i);
  for (int i = 0; i < 3; ++i) w.put<int32_t>(100 + i);
  w.put<int32_t>(m);
  // A mesh of nx intervals has nx + 1 planes, and the three arrays hold two, three and one double
  // per plane: 6, 9 and 3 doubles for nx = 2, but only 4, 6 and 2 for nx = 1.
  for (int i = 0; i < 2 * (nx + 1); ++i) w.put<double>(20.0 + i);
  for (int i = 0; i < 3 * (nx + 1); ++i) w.put<double>(30.0 + i);
  for (int i = 0; i < nx + 1; ++i) w.put<double>(40.0 + i);
  // The payload is trimmed before it is wrapped as a block; a cut of 8 bytes takes away the last
  // flow area.
  w.bytes.resize(w.bytes.size() - cut);
  return block_bytes(104, w.bytes);
}

class BIoFieldTables : public ::testing::Test {
 protected:
  void SetUp() override {
    mesh_set_log_sink(quiet_log);
    // The reader sizes the plane arrays by this interval count, so it has to match the nx of the
    // block.
    nBase[0] = 2;
  }
  void TearDown() override {
    free_section_history();
    free_boundary_layer_table();
    nBase[0] = 0;
    mesh_set_log_sink(nullptr);
  }
};

TEST_F(BIoFieldTables, SectionHistoryWithThePlaneValuesOfTheMesh) {
  HandFile f({history_block(2)});
  ASSERT_EQ(ReadSectionHistory(&f.file), 1);
  const SSectionHistory& h = SectionHistory;
  EXPECT_EQ(values(h.totals, 6), (std::vector<double>{0.0, 0.5, 1.0, 1.5, 2.0, 2.5}));
  EXPECT_EQ(h.rows, 2);
  EXPECT_EQ(h.columns, 3);
  EXPECT_EQ(h.used, 1);
  EXPECT_EQ(values(h.table, 6), (std::vector<double>{10.0, 11.0, 12.0, 13.0, 0.0, 15.0}));  // NaN read as 0
  EXPECT_EQ(std::vector<int32_t>(h.column_iterations, h.column_iterations + 3), (std::vector<int32_t>{100, 101, 102}));
  EXPECT_EQ(h.plane_arrays, 2);
  EXPECT_EQ(values(h.plane_values, 6), (std::vector<double>{20.0, 21.0, 22.0, 23.0, 24.0, 25.0}));
  // Nine centres are three for each of three planes, so the last one is 30 + 8.
  EXPECT_EQ(values(h.flow_centres, 9).back(), 38.0);
  EXPECT_EQ(values(h.flow_areas, 3), (std::vector<double>{40.0, 41.0, 42.0}));
}

TEST_F(BIoFieldTables, DamagedSectionHistoriesLeaveNoTable) {
  struct Case {
    const char* what;
    Bytes block;
    int32_t nx;
  } cases[] = {
      {"written for a coarser mesh", history_block(1), 2},
      {"last plane value cut", history_block(2, 2, 3, 2, 8), 2},
      {"table beyond the block", history_block(2, 2, std::numeric_limits<int32_t>::max()), 2},
      {"negative rows", history_block(2, -2, 3), 2},
      {"too many plane arrays", history_block(2, 2, 3, 1000), 2},
      {"no mesh", history_block(2), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A good read comes first, so that the null checks below show that the failed read dropped the
    // old table. It needs the count back at 2, which the case before may have changed.
    nBase[0] = 2;
    HandFile good({history_block(2)});
    ASSERT_EQ(ReadSectionHistory(&good.file), 1);
    nBase[0] = c.nx;
    HandFile f({c.block});
    const int result = ReadSectionHistory(&f.file);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(SectionHistory.table, nullptr);
    EXPECT_EQ(SectionHistory.flow_areas, nullptr);
    EXPECT_EQ(SectionHistory.rows, 0);
  }
}

Bytes layer_block(int32_t version, int32_t count, int arrays, size_t cut = 0) {
  SItemWriter w(false);
  w.put<int32_t>(version);
  if (version >= 4) w.put<int32_t>(count);
  // Item i of array a is 10 a + i, so a value tells which array it was read from: 31 is item 1 of
  // the fourth array.
  for (int a = 0; a < arrays; ++a)
    for (int i = 0; i < count; ++i) w.put<double>(a * 10.0 + i);
  w.bytes.resize(w.bytes.size() - cut);
  return block_bytes(128, w.bytes);
}

TEST_F(BIoFieldTables, BoundaryLayerTableByVersion) {
  // Versions before 4 take the partial-cell count (here 2) as theirs.
  struct Case {
    int32_t version;
    Bytes block;
    bool t_thick, v_wall;
  } cases[] = {
      {4, layer_block(4, 2, 6), true, true},
      {3, layer_block(3, 2, 6), true, true},
      {2, layer_block(2, 2, 3), true, false},
      {1, layer_block(1, 2, 2), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    HandFile f({c.block});
    ASSERT_EQ(ReadBoundaryLayer(&f.file, 2), 1);
    const SBoundaryLayerTable& t = BoundaryLayerTable;
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(values(t.bl_thick, 2), (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(values(t.sigma, 2), (std::vector<double>{10.0, 11.0}));
    // An array that the version does not hold stays null and is not filled with zeros.
    EXPECT_EQ(t.bl_t_thick != nullptr, c.t_thick);
    EXPECT_EQ(t.v_wall != nullptr, c.v_wall);
    if (c.v_wall) {
      // The wall velocity takes the last three of the six arrays, two items each, as one run of
      // six values.
      EXPECT_EQ(values(t.v_wall, 6), (std::vector<double>{30.0, 31.0, 40.0, 41.0, 50.0, 51.0}));
    }
  }
}

TEST_F(BIoFieldTables, DamagedBoundaryLayerTablesLeaveNone) {
  struct Case {
    const char* what;
    Bytes block;
    int32_t partial_cells;
  } cases[] = {
      {"last value cut", layer_block(4, 2, 6, 8), 0},
      {"count beyond the block", layer_block(4, std::numeric_limits<int32_t>::max() / 2, 0), 0},
      {"negative count", layer_block(4, -3, 0), 0},
      {"older file of more partial cells", layer_block(3, 2, 6), 5},
      {"no version", block_bytes(128, Bytes{}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandFile good({layer_block(4, 2, 6)});
    ASSERT_EQ(ReadBoundaryLayer(&good.file, 0), 1);
    HandFile f({c.block});
    // The partial-cell count matters only to the version 3 case: five items of six doubles need 30
    // doubles, and the block holds 12.
    EXPECT_EQ(ReadBoundaryLayer(&f.file, c.partial_cells), 0);
    EXPECT_EQ(BoundaryLayerTable.count, 0);
    EXPECT_EQ(BoundaryLayerTable.bl_thick, nullptr);
    EXPECT_EQ(BoundaryLayerTable.v_wall, nullptr);
  }
}

}  // namespace
