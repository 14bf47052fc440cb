// Cell geometry from base planes and paths, the leaf scan, and the
// section's base layer and arrow grid.
#include "viewer/load/w_r_ort2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "support/box_mesh.h"
#include "viewer/section_picture_record.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/w_main.h"

namespace {

// Base planes x: 0, 1, 3; y: 0, 2; z: 0, 4.
class CellGeometry : public ::testing::Test {
 protected:
  // The spacing is uneven in x and differs between axes, so a mixed-up axis or a wrong cell width
  // shows in the expected numbers.
  void SetUp() override {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = 2;
    setup.box[1] = 3.0;
    setup.box[3] = 2.0;
    setup.box[5] = 4.0;
    setup.level = 2;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    // Moved only after the build has set up the planes: the two base bricks become 1 and 2 wide.
    BasePlanes[0][1] = 1.0;
  }
  // The mesh lives in globals such as BasePlanes, so each test has to give it back before the next
  // one builds its own.
  void TearDown() override { testsupport::free_box_mesh(); }
};

// Index a is the axis and l the level, base brick first. Levels not given stay 0 through the value
// initialisation.
SCellPath path_of(std::vector<int32_t> x, std::vector<int32_t> y, std::vector<int32_t> z) {
  SCellPath p{};
  const std::vector<int32_t>* axes[3] = {&x, &y, &z};
  for (int a = 0; a < 3; ++a)
    for (size_t l = 0; l < axes[a]->size(); ++l) p.xyz[a][l] = (*axes[a])[l];
  return p;
}

// Each level below the base halves the interval, 0 taking the lower half and 1 the upper. For
// "level 2" in x, {0, 0, 1} goes from [0, 1] to [0, 0.5] to [0.25, 0.5], centre 0.375. A ghost
// cell repeats the width of the mesh cell it borders: 1 below, 2 above.
TEST_F(CellGeometry, CentresAndBoundsFollowThePath) {
  struct Case {
    const char* id;
    uint8_t level;
    SCellPath path;
    double centre[3];
    double bounds[6];
  } cases[] = {
      {"base brick", 0, path_of({1}, {0}, {0}), {2, 1, 2}, {1, 3, 0, 2, 0, 4}},
      {"level 1, upper x", 1, path_of({1, 1}, {0, 0}, {0, 0}), {2.5, 0.5, 1}, {2, 3, 0, 1, 0, 2}},
      {"level 2", 2, path_of({0, 0, 1}, {0, 1, 0}, {0, 1, 1}), {0.375, 1.25, 3.5}, {0.25, 0.5, 1, 1.5, 3, 4}},
      {"ghost below", 0, path_of({-1}, {0}, {0}), {-0.5, 1, 2}, {-1, 0, 0, 2, 0, 4}},
      {"ghost above", 0, path_of({2}, {0}, {0}), {4, 1, 2}, {3, 5, 0, 2, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    double b[6];
    cell_bounds_from_path(c.level, &c.path, b, b + 2, b + 4);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(b[i], c.bounds[i]) << i;
    if (c.path.xyz[0][0] < 0 || c.path.xyz[0][0] > 1) continue;  // centres of mesh cells only
    double centre[3];
    // The returned pointer must be the caller's own buffer.
    EXPECT_EQ(cell_center_from_path(c.level, &c.path, centre), centre);
    for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(centre[a], c.centre[a]) << a;
  }
}

void collect(int32_t kind, void* user) { static_cast<std::vector<int32_t>*>(user)->push_back(kind); }

TEST_F(CellGeometry, LeafScanVisitsChildrenInOrderAndSkipsNegativeKinds) {
  ASSERT_TRUE(testsupport::refine(testsupport::box_brick(0, 0, 0)));
  BRICK* parent = testsupport::box_brick(0, 0, 0);
  // Distinct kinds make the visiting order visible; child 5 gets the negative one and has to be
  // missing from the list.
  for (int c = 0; c < 8; ++c) parent->next[c].state = static_cast<int8_t>(c == 5 ? -1 : 10 + c);
  testsupport::box_brick(1, 0, 0)->state = 3;
  std::vector<int32_t> kinds;
  EXPECT_EQ(scan_leaf_cells(collect, &kinds), 0);
  EXPECT_EQ(kinds, (std::vector<int32_t>{10, 11, 12, 13, 14, 16, 17, 3}));
  EXPECT_EQ(neighbour_across(testsupport::box_brick(0, 0, 0), 0, 1), testsupport::box_brick(1, 0, 0));
  EXPECT_EQ(neighbour_across(testsupport::box_brick(0, 0, 0), 3, 1), nullptr);
}

TEST(SectionTraversal, BaseLayerAndChildHalf) {
  const double planes[4] = {0, 1, 2, 3};
  const struct {
    double c;
    int32_t layer;
  } cases[] = {{-1, 0}, {0.5, 0}, {1, 1}, {1.999, 1}, {2, 2}, {3, 2}, {10, 2}};
  // A position on an inner plane belongs to the layer above it, and positions outside the planes
  // are clamped to the first or last layer.
  for (const auto& c : cases) EXPECT_EQ(section_base_layer(planes, 3, c.c), c.layer) << c.c;
  EXPECT_EQ(section_child_half(0.5, 0.5), 1);
  EXPECT_EQ(section_child_half(0.5, 0.49), 0);
}

// For this rectangle the step is 1 / (4 + 16 factor), so factor 1 gives 1 / 20. Factor -0.25 makes
// the divisor 0 and -3 makes it negative; both answer as factor 0 does.
TEST(SectionTraversal, RegularArrowGridEndsForEveryFactor) {
  const double rect[4] = {0, 2, 0, 1};
  const struct {
    double factor;
    double step;
    size_t points;
  } cases[] = {
      {0, 0.25, 8 * 4},
      {1, 0.05, 40 * 20},
      {-0.25, 0.25, 8 * 4},  // would divide by zero
      {-3, 0.25, 8 * 4},     // would step backwards
      {1000, 1.0 / 16004, size_t(kMaxArrowsPerAxis) * kMaxArrowsPerAxis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    EXPECT_DOUBLE_EQ(regular_arrow_step(rect, c.factor), c.step);
    const std::vector<double> points = regular_arrow_points(rect, c.factor);
    // Points are stored flat as coordinate pairs, hence twice the count. With step 0.25 the sides
    // 2 and 1 hold 8 and 4 points, the upper ends not included. At factor 1000 the step stays
    // uncapped and only the number per axis is limited.
    EXPECT_EQ(points.size(), 2 * c.points);
    EXPECT_EQ(points[0], 0.0);
  }
  const double flat[4] = {0, 1, 0.5, 0.5};
  EXPECT_TRUE(regular_arrow_points(flat, 0).empty());
}

}  // namespace

namespace {

using RecordingPicture = viewertest::SectionPictureRecord;

// Unit cube in 2 x 2 x 2 bricks, brick (0, 0, 0) refined; sections normal to z.
class SectionCells : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = setup.n[1] = setup.n[2] = 2;
    setup.level = 1;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    ASSERT_TRUE(testsupport::refine(testsupport::box_brick(0, 0, 0)));
    state_.section_axis = 2;
    // A pair of base plane indices per axis; 0 to 2 takes in both bricks.
    const int32_t window[6] = {0, 2, 0, 2, 0, 2};
    std::copy_n(window, 6, state_.window);
    v_int_arr[66] = v_int_arr[114] = 0;
  }
  void TearDown() override { testsupport::free_box_mesh(); }
  SViewerState state_;
};

TEST_F(SectionCells, MeshLinesOfEveryBrickOnTheWayAndTheHalfThatHoldsThePlane) {
  // Below z = 0.5 the four base bricks are outlined, plus the four children in the half that holds
  // the plane, which makes 8. At 0.5 the plane already belongs to the upper, unrefined layer, so 4
  // remain.
  struct Case {
    double c;
    size_t outlines;
  } cases[] = {{0.25, 8}, {0.2, 8}, {0.75, 4}, {0.5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    RecordingPicture picture;
    state_.section_position = c.c;
    ASSERT_EQ(draw_section_cells(state_, 'M', &picture), 1);
    EXPECT_EQ(picture.outlines.size(), c.outlines);
    const std::array<double, 4> first = {0, 0.5, 0, 0.5}, quarter = {0, 0.25, 0, 0.25};
    EXPECT_EQ(picture.outlines[0], first);
    if (c.outlines == 8) {
      EXPECT_EQ(picture.outlines[1], quarter);
    }
  }
  // Only the window's bricks: x from plane 1 on.
  state_.window[0] = 1;
  // The position is still 0.5 from the last case, so these are the two unrefined bricks at x = 1.
  RecordingPicture picture;
  ASSERT_EQ(draw_section_cells(state_, 'M', &picture), 1);
  EXPECT_EQ(picture.outlines.size(), 2u);
}

TEST_F(SectionCells, ArrowsOfTheFluidControlVolumesAtThePlane) {
  BRICK* leaf = testsupport::box_brick(1, 0, 0);
  // The values 2, 4, 6 divided by 2 give the velocity (1, 2, 3) expected in the arrows.
  double U[5] = {0, 2.0, 4.0, 6.0, 2.0};
  CV cv{};
  cv.brick = leaf;
  cv.partial = -1;
  cv.U = U;
  leaf->cv = &cv;
  leaf->n_fluid = leaf->n_cv = 1;
  RecordingPicture picture;
  state_.section_position = 0.3;
  ASSERT_EQ(draw_section_cells(state_, 'A', &picture), 1);
  ASSERT_EQ(picture.arrows.size(), 1u);
  EXPECT_EQ(picture.arrows[0], (std::array<double, 4>{0.75, 0.25, 1.0, 2.0}));
  state_.section_axis = 0;
  state_.section_position = 0.6;
  picture.arrows.clear();
  ASSERT_EQ(draw_section_cells(state_, 'A', &picture), 1);
  ASSERT_EQ(picture.arrows.size(), 1u);
  EXPECT_EQ(picture.arrows[0], (std::array<double, 4>{0.25, 0.25, 2.0, 3.0}));  // (y, z) and (v, w)
  // cv and U live on this test's stack, so the brick drops them before TearDown frees the mesh.
  leaf->cv = nullptr;
  leaf->n_fluid = leaf->n_cv = 0;
}

// Leaves are numbered base brick by base brick, the refined brick's eight
// children first, and the cell list follows the numbers.
TEST_F(SectionCells, LeavesRenumberedInIterationOrder) {
  BRICK* refined = testsupport::box_brick(0, 0, 0);
  // Wiped first, so that numbers left from building and refining cannot satisfy the checks.
  for (int32_t n = 0; n < nCells; ++n) Cells[n]->cell = -1;
  // Seven unrefined base bricks and eight children; the refined parent itself gets no number.
  ASSERT_EQ(renumber_leaf_bricks(), 15);
  ASSERT_EQ(nCells, 15);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(Cells[c], &refined->next[c]) << c;
  EXPECT_EQ(Cells[8], testsupport::box_brick(1, 0, 0));
  EXPECT_EQ(Cells[14], testsupport::box_brick(1, 1, 1));
  for (int32_t n = 0; n < nCells; ++n) EXPECT_EQ(Cells[n]->cell, n);
}

}  // namespace
