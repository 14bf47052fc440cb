// The local mesh settings: merging the records of a cell's regions, the
// composite table and the automatic settings of a region.
#include "capture/c_mesh_settings_base.h"

#include <gtest/gtest.h>

#include "capture/brick.h"
#include "support/box_mesh.h"

namespace {

class MeshSettingsComposites : public ::testing::Test {
 protected:
  void TearDown() override { release_mesh_settings(); }
};

SCaptureMeshSettings Region(int32_t capture, int32_t cell1) {
  SCaptureMeshSettings s{};
  s.capture_level = capture;
  s.refine_cells[1] = 1;
  s.cell_level[1] = cell1;
  return s;
}

TEST_F(MeshSettingsComposites, FirstHitCopiesLaterHitsTakeTheLargerLevels) {
  SCaptureMeshSettings d{}, a = Region(2, 3), b = Region(4, 1);
  a.triangulation_level = 2, a.triangulation_criterion = 0.5;
  b.triangulation_level = 1, b.triangulation_criterion = 0.2;
  b.ncr_on = 1, b.ncr_level = 3, b.ncr_max_height_on = 1, b.ncr_max_height = 0.01;
  merge_settings(&d, a, 8);  // a point region: no component marker
  EXPECT_EQ(d.component_marker, 0);
  EXPECT_EQ(d.kinds, 8);
  EXPECT_EQ(d.capture_level, 2);
  merge_settings(&d, b, 2);
  EXPECT_EQ(d.component_marker, 1);
  EXPECT_EQ(d.kinds, 10);
  EXPECT_EQ(d.capture_level, 4);
  EXPECT_EQ(d.cell_level[1], 3);
  EXPECT_EQ(d.triangulation_level, 2);
  EXPECT_EQ(d.triangulation_criterion, 0.2);
  EXPECT_EQ(d.ncr_on, 1);
  EXPECT_EQ(d.ncr_level, 3);
  // the channel height bound holds only when both ask for it
  EXPECT_EQ(d.ncr_max_height_on, 0);
  EXPECT_EQ(d.ncr_max_height, 0.0);
}

TEST_F(MeshSettingsComposites, EqualRecordsShareOneCompositeEqualKeysDoNot) {
  SCaptureMeshSettings a = Region(2, 3), b = Region(2, 3), c = Region(2, 3);
  c.tolerance_crit = 0.25;  // same key, another record
  EXPECT_EQ(composite_key(a), composite_key(c));
  EXPECT_FALSE(same_settings(a, c));
  EXPECT_EQ(find_or_add_composite(a), 1);
  EXPECT_EQ(find_or_add_composite(Region(1, 0)), 2);
  EXPECT_EQ(find_or_add_composite(b), 1);
  EXPECT_EQ(find_or_add_composite(c), 3);
  EXPECT_EQ(find_or_add_composite(c), 3);
  EXPECT_EQ(composite_count(), 3);
  release_mesh_settings();
  EXPECT_EQ(composite_count(), 0);
}

TEST(MeshSettingsAutomatic, LevelsFromTheLargestCellTheGapAndTheWall) {
  const struct {
    int32_t rrl;
    double wall, gap;
    uint8_t advanced;
    bool channels;
    int32_t capture, ncr, cells, tolerance;
    uint8_t on;
  } cases[] = {
      // D = 1: the gap of 0.1 is reached at level 4; 14 cells per channel
      // ask for level 7, held to 4 without advanced NCR
      {7, 0.2, 0.1, 0, true, 4, 4, 14, 3, 1},
      {7, 0.2, 0.1, 1, true, 7, 7, 14, 6, 1},
      // the wall is the smaller: it decides the capture level
      {2, 0.3, 0.6, 0, true, 2, 2, 5, 1, 1},
      // no channel refinement: no channel level
      {3, 0.2, 0.1, 0, false, 4, 0, 0, 0, 0},
      // a result resolution level from the host beyond 7 counts as 7, one
      // below 0 as 0 (whose limit brings the channel level to 0 after the
      // switch was decided)
      {40, 0.2, 0.1, 0, true, 4, 4, 14, 3, 1},
      {-3, 0.2, 0.1, 0, true, 4, 0, 2, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rrl " << c.rrl << " channels " << c.channels);
    SCaptureMeshSettings s{};
    s.rrl = c.rrl, s.wall_thickness = c.wall, s.gap_size = c.gap, s.advanced_ncr = c.advanced;
    s.capture_level = 9, s.refine_cells[0] = 1;  // cleared first
    auto_define_levels(&s, 1.0, c.channels, false);
    EXPECT_EQ(s.refine_cells[0], 0);
    EXPECT_EQ(s.capture_level, c.capture);
    EXPECT_EQ(s.ncr_level, c.ncr);
    EXPECT_EQ(s.ncr_on, c.on);
    EXPECT_EQ(s.ncr_cells_per_channel, c.cells);
    EXPECT_EQ(s.tolerance_ref_level, c.tolerance);
    EXPECT_DOUBLE_EQ(s.tolerance_crit, 0.25 * std::min(c.wall, c.gap));
    EXPECT_GE(s.capture_level, s.ncr_level);
  }
}

}  // namespace

namespace {

// The surface of a box (min x, max x, min y ...) as twelve triangles.
TriangleSet BoxSurface(const double b[6]) {
  TriangleSet set;
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      double corner[4][3];
      const int uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int c = 0; c < 4; ++c) {
        corner[c][axis] = b[2 * axis + side];
        corner[c][u] = b[2 * u + uv[c][0]];
        corner[c][v] = b[2 * v + uv[c][1]];
      }
      static const int kHalves[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (const auto& tri : kHalves) {
        for (int k = 0; k < 3; ++k) set.triangles.insert(set.triangles.end(), corner[tri[k]], corner[tri[k]] + 3);
        set.normals.insert(set.normals.end(), {0.0, 0.0, 0.0});
        ++set.count;
      }
    }
  return set;
}

// Five unit cells along x; a point region in cell 0, a volume region from
// x = 0.9 to 3.1 (its surface in cells 0 and 3, cells 1 and 2 inside it),
// a face crossing cell 3.
class MeshSettingsRegions : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = 5;
    setup.box[1] = 5.0;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    MeshSettings.assign(4, SCaptureMeshSettings{});
    MeshRegions.assign(4, MeshRegion{});
    MeshSettings[1].capture_level = 3;
    MeshRegions[1].points = {0.5, 0.5, 0.5};
    MeshSettings[2].refine_cells[0] = 1;
    MeshSettings[2].cell_level[0] = 2;
    const double volume[6] = {0.9, 3.1, -1.0, 2.0, -1.0, 2.0};
    MeshRegions[2].volume_triangles = BoxSurface(volume);
    MeshSettings[3].triangulation_level = 1;
    MeshRegions[3].faces = {{3.5, -1.0, 0.5, 3.5, 2.0, 0.5}};
    hash_regions();
  }
  void TearDown() override {
    release_mesh_settings();
    clear_mesh_settings();
    testsupport::free_box_mesh();
  }
  static int32_t Index(int i) { return composite_index(testsupport::box_brick(i, 0, 0)); }
};

TEST_F(MeshSettingsRegions, EachCellGetsTheCompositeOfTheRegionsMeetingIt) {
  const int32_t first = Index(0), inside = Index(1), face = Index(3);
  EXPECT_EQ(Index(4), 0) << "no region meets the last cell";
  EXPECT_EQ(Index(2), inside) << "two cells inside the volume share their composite";
  EXPECT_NE(first, inside);
  EXPECT_NE(face, inside);
  EXPECT_EQ(composite_count(), 3);
  BRICK* cell = testsupport::box_brick(0, 0, 0);
  set_settings_index(cell, static_cast<uint16_t>(first));
  const SCaptureMeshSettings& s = brick_settings(cell);
  EXPECT_EQ(s.kinds, 8 | 1);
  EXPECT_EQ(s.component_marker, 1);
  EXPECT_EQ(s.capture_level, 3);
  EXPECT_EQ(s.cell_level[0], 2);
  BRICK* last = testsupport::box_brick(3, 0, 0);
  set_settings_index(last, static_cast<uint16_t>(face));
  EXPECT_EQ(brick_settings(last).kinds, 1 | 4);
  EXPECT_EQ(brick_settings(last).triangulation_level, 1);
}

TEST_F(MeshSettingsRegions, APointAloneLeavesTheMarkerClear) {
  MeshRegions[2] = MeshRegion{};
  hash_regions();
  BRICK* cell = testsupport::box_brick(0, 0, 0);
  set_settings_index(cell, static_cast<uint16_t>(Index(0)));
  EXPECT_EQ(brick_settings(cell).component_marker, 0);
  EXPECT_EQ(marked_cell_level(cell), 0);
}

TEST_F(MeshSettingsRegions, AutomaticRegionMeasuresItsLargestCell) {
  MeshSettings[1].automatic = 1;
  MeshSettings[1].rrl = 3;
  MeshSettings[1].gap_size = MeshSettings[1].wall_thickness = 0.3;
  EXPECT_TRUE(define_automatic_regions());
  // the point's cell is 1 x 1 x 1: D = sqrt(3) reaches 0.3 at level 3
  EXPECT_EQ(MeshSettings[1].capture_level, 3);
  EXPECT_DOUBLE_EQ(MeshSettings[1].tolerance_crit, 0.075);
}

}  // namespace
