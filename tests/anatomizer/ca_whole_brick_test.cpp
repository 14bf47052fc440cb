// The check for bricks that no surface crosses against the anatomizer:
// wherever the check answers, the anatomizer gives the same whole brick.
#include <cmath>
#include <map>

#include "anatomizer/anatomizer_fixture.h"
#include "common/anatomizer/ca_whole_brick.h"
#include "common/mesh/corner_marks.h"

namespace {

using anatomtest::AnatomizerTest;
using anatomtest::SPlane;

// A 6 x 6 x 6 grid over [-1, 1]^3.
std::vector<double> grid_planes() {
  std::vector<double> planes;
  for (int i = 0; i <= 6; ++i) planes.push_back(-1.0 + i / 3.0);
  return planes;
}

class CaWholeBrick : public AnatomizerTest {
 protected:
  void grid(int geometries) {
    const std::vector<double> p = grid_planes();
    const std::vector<double> planes[3] = {p, p, p};
    build_grid(planes, geometries);
  }

  // Checks every leaf, then runs the anatomizer on it: where the check
  // answers, the anatomizer's slot holds that index with the status of the
  // geometry and logs nothing. The check read off the rays' marks at the
  // base bricks' corners (made before the first brick, as the topology
  // build makes them) answers the same. Returns the check's answers by
  // geometry (-1: left to the anatomizer).
  std::map<int32_t, int> compare_every_leaf() {
    anatomizer_create_instance();
    const SWholeBrickRules rules = whole_brick_rules(*g_pAnatomizer);
    CCornerMarks marks;
    EXPECT_TRUE(whole_brick_marks(rules, &marks));
    std::map<int32_t, int> answers;
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
      SCOPED_TRACE(testing::Message() << "brick " << b->ix << " " << b->iy << " " << b->iz);
      const int32_t whole = whole_brick_geometry(rules, &b->ix, b->level);
      EXPECT_EQ(whole_brick_geometry(rules, marks, &b->ix, b->level), whole);
      ++answers[whole];
      const size_t logged = log().size();
      SAnatomStat stat{};
      const int32_t status = anatomizer_run_on_brick(b, nullptr, &stat);
      if (whole < 0) continue;
      EXPECT_EQ(log().size(), logged) << log().substr(logged);
      EXPECT_TRUE(b->mb.is_index());
      EXPECT_EQ(b->mb.index(), whole);
      EXPECT_EQ(status, get_geometry_sign(whole) == -1 ? -1 : 0);
      EXPECT_EQ(stat.attempt, 0);
      // The store gives the same slot and status.
      const int8_t state = b->state;
      b->mb.set_index(-2);
      EXPECT_EQ(whole_brick_store(b, whole), status);
      EXPECT_EQ(b->mb.index(), whole);
      EXPECT_EQ(b->state, state);
    }
    return answers;
  }
};

// In these fixtures a geometry's region is the part of every line before
// its first crossing: outside the box for geometry 0, outside the sphere
// for geometry 1, and past the last geometry the sphere's inside. On an
// 12 x 12 x 12 grid over [-1, 1]^3 each of the three fills whole bricks, and
// the box and the sphere cut others.
TEST_F(CaWholeBrick, BoxAroundASphereGivesWholeBricksOfEachGeometry) {
  std::vector<double> p;
  for (int i = 0; i <= 12; ++i) p.push_back(-1.0 + i / 6.0);
  const std::vector<double> planes[3] = {p, p, p};
  build_grid(planes, 2);
  const double lo[3] = {-0.75, -0.75, -0.75}, hi[3] = {0.78, 0.75, 0.75};
  set_geometry_box(0, lo, hi);
  const double centre[3] = {0.013, 0.021, 0.017};
  set_geometry_sphere(1, centre, 0.4, 24, 48);
  Geometries.pGeom[0].type = 0;
  Geometries.pGeom[1].type = 1;
  const std::map<int32_t, int> answers = compare_every_leaf();
  for (int32_t g : {-1, 0, 1, 2}) EXPECT_GT(answers.count(g), 0u) << g;
}

// Planes placed against the grid: on a grid plane (the crossings fall on
// corners, which the anatomizer warns about, so the check must leave those
// bricks to it), a hair past a grid plane (inside the corner snap: the
// bricks before it see no crossing on their edges, but their far corners
// count it, a tie of four against four), a hair before one, and a slanted
// plane.
TEST_F(CaWholeBrick, PlanesAgainstTheGridAgreeWithTheAnatomizer) {
  const double on_grid = grid_planes()[4];
  const struct {
    const char* name;
    SPlane plane;
  } cases[] = {
      {"on a grid plane", {{1, 0, 0}, -on_grid}},
      {"a hair past a grid plane", {{1, 0, 0}, -(on_grid + 1e-9)}},
      {"a hair before a grid plane", {{1, 0, 0}, -(on_grid - 1e-9)}},
      {"slanted", {{0.6, 0.64, 0.48}, -0.1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    grid(1);
    set_geometry_planes(0, {c.plane});
    const std::map<int32_t, int> answers = compare_every_leaf();
    EXPECT_GT(answers.count(-1), 0u);
    EXPECT_GT(answers.count(0), 0u);
    EXPECT_GT(answers.count(1), 0u);
    TearDown();
    SetUp();
  }
}

// In a two-dimensional run (z normal to the plane) a corner's bit along z
// follows the two in-plane bits where they agree, so that a surface across
// z alone (the plane z = 0.1) changes no corner's region.
TEST_F(CaWholeBrick, TwoDimensionalRunAgreesWithTheAnatomizer) {
  const double r = 1 / std::sqrt(1.04);
  const struct {
    const char* name;
    SPlane plane;
    bool region_only;  // every whole brick lies in the geometry's region
  } cases[] = {
      {"along z", {{r, 0.2 * r, 0}, -0.05 * r}, false},
      {"across z", {{0, 0, 1}, -0.1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    symmetry_2d_setting = 3;
    grid(1);
    set_geometry_planes(0, {c.plane});
    const std::map<int32_t, int> answers = compare_every_leaf();
    EXPECT_GT(answers.count(-1), 0u);
    EXPECT_GT(answers.count(0), 0u);
    EXPECT_EQ(answers.count(1) == 0, c.region_only);
    TearDown();
    SetUp();
  }
  symmetry_2d_setting = 0;
}

}  // namespace
