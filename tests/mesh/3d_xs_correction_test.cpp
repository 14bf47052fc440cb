// Correction of the coordinate stack by re-cast rays: the parity and
// section look-ups, which bricks lie on a line, which of them lose their
// cut when a line changes, and the order of the repairs of one brick.
#include "common/mesh/3d_xs_correction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "support/box_mesh.h"

namespace {

std::string g_log;
void capture(const char* text) { g_log += text; }

xs* make_line(const std::vector<double>& x) {
  if (x.empty()) return nullptr;
  auto* line = static_cast<xs*>(m_calloc(1, sizeof(xs), mem__b_ray_parcon__xs));
  m_alloc_array_8(static_cast<uint32_t>(x.size()), &line->x, mem__sparse_x_stack__x);
  std::copy(x.begin(), x.end(), line->x);
  line->n = static_cast<int32_t>(x.size());
  return line;
}

// The true surface of the fake caster: a solid box around the domain's
// low corner, cast as the box mesh's own add_solid_box casts it.
constexpr double kSolid[6] = {-1, 0.5, -1, 0.5, -1, 0.5};
int g_casts = 0;
bool g_caster_finds_nothing_new = false;
double g_cast_from[3] = {0, 0, 0};

int fake_caster(const double* point, int axis, int compare, xs** line) {
  ++g_casts;
  std::copy(point, point + 3, g_cast_from);
  if (g_caster_finds_nothing_new) return 0;
  std::vector<double> crossings;
  const int j = (axis + 1) % 3, l = (axis + 2) % 3;
  if (point[j] > kSolid[2 * j] && point[j] < kSolid[2 * j + 1] && point[l] > kSolid[2 * l] &&
      point[l] < kSolid[2 * l + 1])
    crossings = {kSolid[2 * axis], kSolid[2 * axis + 1]};
  const xs* old = *line;
  if (compare == 1 && old != nullptr && old->n == static_cast<int32_t>(crossings.size()) &&
      std::equal(crossings.begin(), crossings.end(), old->x))
    return 0;
  if (old == nullptr && crossings.empty()) return 0;
  xs_destroy(*line);
  *line = make_line(crossings);
  return 1;
}

class XsCorrection : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    mesh_set_log_sink(capture);
    xs_correction_set_caster(fake_caster);
    g_casts = 0;
    g_caster_finds_nothing_new = false;
    symmetry_2d_setting = 0;
  }
  void TearDown() override {
    xs_correction_set_caster(nullptr);
    testsupport::free_box_mesh();
    mesh_set_log_sink(nullptr);
  }

  // Two unit bricks along x over [0, 2] x [0, 1] x [0, 1] with the solid
  // cast into geometry 0; every brick starts fluid.
  static void two_bricks_with_solid() {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = 2;
    setup.box[1] = 2.0;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    testsupport::add_solid_box(0, kSolid);
  }
  static void drop_x_line_at_origin() {
    const int32_t origin[3] = {0, 0, 0};
    testsupport::set_ray(0, 0, origin, {});
  }
  static const xs* x_line_at_origin() {
    const int32_t origin[3] = {0, 0, 0};
    return xsl_find_line(origin, 0);
  }
};

TEST_F(XsCorrection, ParityAndSectionOfALine) {
  xs* line = make_line({1.0, 2.0, 3.0, 4.0});
  struct {
    const char* id;
    const xs* line;
    double x;
    int parity;
  } const cases[] = {
      {"no line", nullptr, 1.5, 0},         {"before", line, 0.5, 0},   {"on the first", line, 1.0, 0},
      {"after one", line, 1.5, 1},          {"on the second", line, 2.0, 1}, {"after two", line, 2.5, 0},
      {"after three", line, 3.5, 1},        {"on the last", line, 4.0, 0},  {"beyond", line, 9.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(line_parity_at(c.x, c.line), c.parity);
  }
  xpoints section{};
  line_section(2.0, 3.5, line, &section);
  ASSERT_EQ(section.n, 2);
  EXPECT_EQ(section.x[0], 2.0);
  EXPECT_EQ(section.x[1], 3.0);
  xpoints_free(&section);
  line_section(4.5, 5.0, line, &section);
  EXPECT_EQ(section.n, 0);
  EXPECT_EQ(section.x, nullptr);
  xs_destroy(line);
}

TEST_F(XsCorrection, BrickLiesOnTheLinesOfItsFourEdges) {
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = 2;
  setup.level = 1;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  const BRICK* b = testsupport::box_brick(1, 0, 0);  // x from 2 to 4 in grid units, y and z 0..2
  struct {
    int32_t indices[3];
    int axis;
    bool on;
  } const cases[] = {
      {{0, 0, 0}, 0, true},  {{7, 2, 2}, 0, true},  {{0, 1, 0}, 0, false}, {{2, 0, 2}, 1, true},
      {{4, 9, 0}, 1, true},  {{0, 0, 9}, 1, false}, {{3, 0, 0}, 2, false}, {{4, 2, 5}, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.indices[0] << "," << c.indices[1] << "," << c.indices[2] << " axis "
                                    << c.axis);
    EXPECT_EQ(brick_on_line(b, c.indices, c.axis), c.on);
  }
}

TEST_F(XsCorrection, AgreeingCornersNeedNoRecast) {
  two_bricks_with_solid();
  EXPECT_FALSE(brick_corners_disagree(testsupport::box_brick(0, 0, 0)));
  EXPECT_EQ(correct_brick_xs(testsupport::box_brick(0, 0, 0)), 0);
  EXPECT_EQ(g_casts, 0);
  EXPECT_EQ(testsupport::box_brick(0, 0, 0)->state, BRICK_FLUID);
}

// The x-ray through the solid corner lost its crossings: casting it again
// restores them; the brick whose crossings changed needs a new cut, its
// neighbour along the same line keeps its own.
TEST_F(XsCorrection, DissentingRayIsCastAgain) {
  two_bricks_with_solid();
  drop_x_line_at_origin();
  BRICK* changed = testsupport::box_brick(0, 0, 0);
  BRICK* beside = testsupport::box_brick(1, 0, 0);
  ASSERT_TRUE(brick_corners_disagree(changed));
  EXPECT_EQ(correct_brick_xs(changed), 1);
  EXPECT_EQ(g_casts, 1);
  const xs* line = x_line_at_origin();
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->n, 2);
  EXPECT_EQ(line->x[1], 0.5);
  EXPECT_EQ(changed->state, BRICK_TO_COMPUTE);
  EXPECT_EQ(beside->state, BRICK_FLUID);
  EXPECT_FALSE(brick_corners_disagree(changed));
}

// When re-casting changes nothing, the parity correction settles the
// corner after both re-cast passes have run once.
TEST_F(XsCorrection, UnresolvedDisagreementGoesToTheParityCorrection) {
  two_bricks_with_solid();
  drop_x_line_at_origin();
  g_caster_finds_nothing_new = true;
  BRICK* b = testsupport::box_brick(0, 0, 0);
  EXPECT_EQ(correct_brick_xs(b), 1);
  EXPECT_EQ(g_casts, 1 + 3);
  EXPECT_FALSE(brick_corners_disagree(b));
  EXPECT_EQ(b->state, BRICK_FLUID);
}

TEST_F(XsCorrection, OnlyBricksWhoseCrossingsChangeLoseTheirCut) {
  two_bricks_with_solid();
  const int32_t line_at[3] = {0, 0, 0};
  xs* old_line = make_line({-1.0, 0.5});
  xs* same = make_line({-1.0, 0.5});
  xs* pair_in_second = make_line({-1.0, 0.5, 1.2, 1.6});
  BRICK* first = testsupport::box_brick(0, 0, 0);
  BRICK* second = testsupport::box_brick(1, 0, 0);

  invalidate_bricks_on_line(line_at, 0, old_line, same);
  EXPECT_EQ(first->state, BRICK_FLUID);
  EXPECT_EQ(second->state, BRICK_FLUID);

  invalidate_bricks_on_line(line_at, 0, old_line, pair_in_second);
  EXPECT_EQ(first->state, BRICK_FLUID);
  EXPECT_EQ(second->state, BRICK_TO_COMPUTE);
  ASSERT_NE(second->md, nullptr);
  EXPECT_NE(second->md->cp, nullptr);

  // A brick already waiting for its cut is not looked at again.
  first->state = BRICK_TO_COMPUTE;
  xs* moved = make_line({-1.0, 0.25});
  invalidate_bricks_on_line(line_at, 0, old_line, moved);
  EXPECT_EQ(first->md, nullptr);
  for (xs* l : {old_line, same, pair_in_second, moved}) xs_destroy(l);
}

// Corner codes of a unit brick whose 12 edge lines are all the same line:
// bit a of a corner is the parity of its edge along a at that end.
TEST_F(XsCorrection, CornerCodesFromTheEdgeLines) {
  double corners[8][3];
  for (int c = 0; c < 8; ++c)
    for (int a = 0; a < 3; ++a) corners[c][a] = (c >> a) & 1;
  struct {
    const char* id;
    std::vector<double> line;
    int32_t setting;
    int codes[8];
  } const cases[] = {
      // Solid up to 0.5 on every edge: solid at the low ends only.
      {"3d", {-1.0, 0.5}, 0, {7, 6, 5, 4, 3, 2, 1, 0}},
      // In a plane normal to z the z bit follows x and y where they agree.
      {"2d", {-1.0, 0.5}, 3, {7, 6, 5, 0, 7, 2, 1, 0}},
      {"starts inside the edge", {0.25, 0.5}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"beyond the edge", {2.0, 3.0}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    symmetry_2d_setting = c.setting;
    xs* line = make_line(c.line);
    xs* lines[12];
    for (xs*& l : lines) l = line;
    int codes[8];
    EXPECT_EQ(corner_codes_from_lines(corners, lines, codes), 1);
    EXPECT_EQ(std::vector<int>(codes, codes + 8), std::vector<int>(c.codes, c.codes + 8));
    xs_destroy(line);
  }
  symmetry_2d_setting = 0;
}

// A 2-D task casts from the middle of the domain across its plane, from far
// outside along the ray, and never along the plane's normal.
TEST_F(XsCorrection, RaysOfA2dTaskStartInTheMiddleOfItsPlane) {
  two_bricks_with_solid();
  symmetry_2d_setting = 3;
  const double corner[3] = {0.0, 0.0, 0.0};
  const int32_t at[3] = {0, 0, 0};
  EXPECT_EQ(recast_ray(corner, at, 2, 1), 0);
  EXPECT_EQ(g_casts, 0);
  recast_ray(corner, at, 0, 1);
  ASSERT_EQ(g_casts, 1);
  EXPECT_EQ(g_cast_from[0], -1e10);
  EXPECT_EQ(g_cast_from[1], 0.0);
  EXPECT_EQ(g_cast_from[2], 0.5);
  symmetry_2d_setting = 0;
}

}  // namespace
