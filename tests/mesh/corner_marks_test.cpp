// The rays' marks at the base bricks' corners: what one walk along a ray
// gives each corner and stretch, and the uncut check read off the marks
// against the same check reading the rays brick by brick.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/corner_marks.h"
#include "common/mesh/sparse_x_stack.h"
#include "support/box_mesh.h"

namespace {

const xs* line_of(int32_t g, const int32_t at[3], int axis) { return xsl_find_line_of(g, at, axis); }

class CornerMarks : public ::testing::Test {
 protected:
  void TearDown() override {
    testsupport::free_box_mesh();
    symmetry_2d_setting = 0;
  }
};

// Corners 0..3 along x of a row of three unit bricks: per corner the parity
// bit along x ('1' odd), per stretch the crossed bit, or "ask" when the
// bricks' corners are to be asked of the ray itself.
struct SLineMarks {
  std::string parity, crossed;
};

SLineMarks marks_along_x(const CCornerMarks& marks) {
  SLineMarks out;
  uint8_t bits[8];
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t position[3] = {i, 0, 0};
    if (!marks.CornerBits(position, 0, bits)) return {"ask", "ask"};
    out.parity += (bits[0] & CORNER_PARITY) != 0 ? '1' : '0';
    out.crossed += (bits[0] & CORNER_CROSSED) != 0 ? '1' : '0';
    if (i == 2) out.parity += (bits[1] & CORNER_PARITY) != 0 ? '1' : '0';
  }
  return out;
}

// The uncut check counts crossings at or before a corner and those after a
// stretch's low end; the whole-brick check adds a snap past the corner and
// takes a crossing at the low end as on the stretch.
TEST_F(CornerMarks, OneWalkAlongARayMarksItsCornersAndStretches) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<double> crossings;
    SLineMarks uncut, whole;  // snap 0, low end out; snap 0.01, low end in
  } cases[] = {
      {"no ray", {}, {"0000", "000"}, {"0000", "000"}},
      {"inside a stretch", {1.5}, {"0011", "010"}, {"0011", "010"}},
      {"on a corner", {1.0}, {"0111", "100"}, {"0111", "110"}},
      {"within the snap past a corner", {1.005}, {"0011", "010"}, {"0111", "010"}},
      {"two in one stretch", {1.2, 1.7}, {"0000", "010"}, {"0000", "010"}},
      {"outside the row", {-0.5, 3.5}, {"1111", "000"}, {"1111", "000"}},
      {"at both ends", {0.0, 3.0}, {"1110", "001"}, {"1110", "101"}},
      {"not ascending", {2.5, 0.5}, {"ask", "ask"}, {"ask", "ask"}},
      {"not a number", {0.5, nan}, {"ask", "ask"}, {"ask", "ask"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = 3;
    setup.box[1] = 3.0;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    const int32_t idx[3] = {0, 0, 0};
    testsupport::set_ray(0, 0, idx, c.crossings);
    CCornerMarks marks;
    ASSERT_TRUE(marks.Build(1, 1, {{0.0, 0.0, 0.0}, false}, line_of));
    SLineMarks got = marks_along_x(marks);
    EXPECT_EQ(got.parity, c.uncut.parity);
    EXPECT_EQ(got.crossed, c.uncut.crossed);
    ASSERT_TRUE(marks.Build(1, 1, {{0.01, 0.01, 0.01}, true}, line_of));
    got = marks_along_x(marks);
    EXPECT_EQ(got.parity, c.whole.parity);
    EXPECT_EQ(got.crossed, c.whole.crossed);
    testsupport::free_box_mesh();
  }
}

TEST_F(CornerMarks, OnlyBaseBricksInsideTheGridAreCovered) {
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = setup.n[1] = setup.n[2] = 2;
  setup.level = 1;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  CCornerMarks marks;
  ASSERT_TRUE(marks.Build(1, 2, {{0.0, 0.0, 0.0}, false}, line_of));
  const int32_t base[3] = {2, 0, 2}, child[3] = {1, 0, 0}, outside[3] = {4, 0, 0}, below[3] = {-2, 0, 0};
  EXPECT_TRUE(marks.Covers(base, 2));
  EXPECT_FALSE(marks.Covers(base, 1));     // a child's size
  EXPECT_FALSE(marks.Covers(child, 2));    // off the base grid
  EXPECT_FALSE(marks.Covers(outside, 2));  // past the last corner
  EXPECT_FALSE(marks.Covers(below, 2));
  marks.Clear();
  EXPECT_TRUE(marks.Empty());
  EXPECT_FALSE(marks.Covers(base, 2));
}

TEST_F(CornerMarks, RulesAndStacksThatCannotBeMarkedMakeNoMarks) {
  ASSERT_TRUE(testsupport::build_box_mesh({}));
  CCornerMarks marks;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(marks.Build(1, 1, {{0.0, -1e-9, 0.0}, true}, line_of));
  EXPECT_FALSE(marks.Build(1, 1, {{nan, 0.0, 0.0}, true}, line_of));
  EXPECT_FALSE(marks.Build(1, 0, {{0.0, 0.0, 0.0}, true}, line_of));
  EXPECT_FALSE(marks.Build(0, 1, {{0.0, 0.0, 0.0}, true}, line_of));
  EXPECT_FALSE(marks.Build(1, 1, {{0.0, 0.0, 0.0}, true}, nullptr));
  EXPECT_TRUE(marks.Empty());
  testsupport::free_box_mesh();
  EXPECT_EQ(CCornerMarks::BytesFor(1, 1), 0u);
  EXPECT_FALSE(marks.Build(1, 1, {{0.0, 0.0, 0.0}, true}, line_of));
  EXPECT_TRUE(marks.Empty());
}

// Every leaf's uncut kind read off the marks is the kind read off its rays:
// bricks away from the shapes, cut ones, corners on a shape's face (which
// need a ray correction), refined leaves (left to the rays) and a
// two-dimensional run.
TEST_F(CornerMarks, UncutKindFromTheMarksIsTheKindFromTheRays) {
  const struct {
    const char* name;
    int32_t level;  // coordinate stack level
    bool refined;   // one base brick split
    bool box_on_grid;
    int symmetry;
  } cases[] = {
      {"sphere", 0, false, false, 0},
      {"sphere, stack one level finer, a brick refined", 1, true, false, 0},
      {"box with faces on grid planes", 0, false, true, 0},
      {"sphere, two-dimensional run", 0, false, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = setup.n[1] = setup.n[2] = 10;
    setup.level = c.level;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    if (c.box_on_grid) {
      const double box[6] = {0.2, 0.6, 0.3, 0.7, 0.2, 0.9};
      testsupport::add_solid_box(0, box);
    } else {
      const double centre[3] = {0.47, 0.52, 0.55};
      testsupport::add_solid_sphere(0, centre, 0.31);
    }
    if (c.refined) {
      ASSERT_TRUE(testsupport::refine(testsupport::box_brick(3, 4, 5)));
    }
    symmetry_2d_setting = c.symmetry;
    CCornerMarks marks;
    ASSERT_TRUE(uncut_kind_marks(&marks));
    int by_marks = 0, cut = 0, uncut = 0;
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
      SCOPED_TRACE(testing::Message() << "brick " << b->ix << " " << b->iy << " " << b->iz << " level "
                                      << int{b->level});
      int32_t key[24];
      testsupport::brick_key(b, key);
      int32_t position[3];
      const int32_t size = key_to_position(b->level, key, position);
      by_marks += marks.Covers(position, size) ? 1 : 0;
      const int32_t kind = uncut_brick_kind(b->level, key);
      EXPECT_EQ(uncut_brick_kind(b->level, key, marks), kind);
      (kind < 0 ? cut : uncut) += 1;
    }
    EXPECT_GT(by_marks, 0);
    EXPECT_GT(cut, 0);
    EXPECT_GT(uncut, 0);
    symmetry_2d_setting = 0;
    testsupport::free_box_mesh();
  }
}

}  // namespace
