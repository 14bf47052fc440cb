// Volumes of the cut cells that the conversion into the face structure
// gives solids cast into the rays: every brick's solid part against its
// exact overlap with the solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "common/mesh/3c_consv.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_multi_cv.h"
#include "common/mesh/b_ray_parcon.h"
#include "mesh/mesh_fixture.h"
#include "support/box_mesh.h"

namespace {

int cut_leaf(BRICK* b, void*) {
  int32_t key[24];
  testsupport::brick_key(b, key);
  update_brick_cut(b, key, b->level, 0);
  return 1;
}

double box_overlap(const double a[6], const double b[6]) {
  double v = 1.0;
  for (int k = 0; k < 3; ++k) v *= std::max(0.0, std::min(a[2 * k + 1], b[2 * k + 1]) - std::max(a[2 * k], b[2 * k]));
  return v;
}

// Volume of the slab {d0 < n.x < d1} inside a box: exact segments along z
// summed at the midpoints of a fine x-y grid.
double slab_overlap(const double b[6], const double n[3], double d0, double d1) {
  constexpr int kSteps = 200;
  double length = 0.0;
  for (int i = 0; i < kSteps; ++i)
    for (int j = 0; j < kSteps; ++j) {
      const double x = b[0] + (b[1] - b[0]) * (i + 0.5) / kSteps, y = b[2] + (b[3] - b[2]) * (j + 0.5) / kSteps;
      const double za = (d0 - n[0] * x - n[1] * y) / n[2], zb = (d1 - n[0] * x - n[1] * y) / n[2];
      length += std::max(0.0, std::min(b[5], std::max(za, zb)) - std::max(b[4], std::min(za, zb)));
    }
  return length * (b[1] - b[0]) * (b[3] - b[2]) / (kSteps * kSteps);
}

struct SVolumeCheck {
  std::function<double(const double[6])> exact_of;
  double solid = 0.0, exact = 0.0;
  double worst = 0.0;  // largest error of one brick, relative to the brick
};

int check_brick(BRICK* b, void* arg) {
  auto* c = static_cast<SVolumeCheck*>(arg);
  double bounds[6];
  b->get_bounds(bounds);
  double solid = 0.0;
  for (int i = 0; i < b->n_cv; ++i)
    if (b->cv[i].is_solid()) solid += b->cv[i].get_volume();
  const double exact = c->exact_of(bounds);
  c->solid += solid;
  c->exact += exact;
  c->worst = std::max(c->worst, std::fabs(solid - exact) / b->get_volume());
  return 1;
}

class CutCellVolume : public meshtest::MeshTest {
 protected:
  void TearDown() override {
    free_bcf();
    testsupport::free_box_mesh();
    MeshTest::TearDown();
  }
  // A 10^3 box mesh of the unit cube, geometry 0 solid where `cast` puts
  // it, cut, conserved, merged and converted into the face structure.
  void build(const std::function<void()>& cast, int level = 0) {
    testsupport::SBoxMeshSetup setup;
    setup.level = level;
    setup.n[0] = setup.n[1] = setup.n[2] = 10;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    cast();
    Geometries.pGeom[0].type = 0;
    Geometries.default_type = 1;
    scan_mesh(cut_leaf, nullptr, SCAN_LEAVES);
    conserve_geometry();
    multi_cv_constructor();
    ASSERT_EQ(mesh_to_bcf(), 1) << log();
  }
  SVolumeCheck check(const std::function<double(const double[6])>& exact_of) {
    SVolumeCheck c{exact_of};
    scan_mesh(check_brick, &c, SCAN_LEAVES);
    return c;
  }
};

// Planar cuts, parallel to the sides or oblique to every axis, give each
// brick its exact solid part.
TEST_F(CutCellVolume, PlaneCutsGiveEveryBrickItsExactPart) {
  const double across[6] = {0.23, 0.71, -1.0, 2.0, -1.0, 2.0};
  build([&] { testsupport::add_solid_box(0, across); });
  const SVolumeCheck aligned = check([&](const double b[6]) { return box_overlap(b, across); });
  EXPECT_LT(aligned.worst, 1e-9);
  EXPECT_NEAR(aligned.solid, 0.48, 1e-9);
}

TEST_F(CutCellVolume, ObliquePlaneCutsGiveEveryBrickItsExactPart) {
  const double n[3] = {0.3, 0.5, 0.81};
  build([&] { testsupport::add_solid_slab(0, n, 0.41, 0.93); });
  const SVolumeCheck oblique = check([&](const double b[6]) { return slab_overlap(b, n, 0.41, 0.93); });
  EXPECT_LT(oblique.worst, 1e-5);  // the reference's own sampling error
  EXPECT_NEAR(oblique.solid, oblique.exact, 1e-5);
}

// A box inside the bricks: the rays beyond each cut side show the box's
// faces meeting inside it, so a brick on an edge of the box is a prism of
// the corner region and one on a corner holds a box. Before, the brick's
// twelve edges alone read as a plane through the crossings and the box
// lost 11 % of its volume.
TEST_F(CutCellVolume, BoxEdgesAndCornersInsideBricksKeepTheirVolume) {
  const double box[6] = {0.23, 0.71, 0.32, 0.64, 0.27, 0.58};
  build([&] { testsupport::add_solid_box(0, box); });
  const SVolumeCheck c = check([&](const double b[6]) { return box_overlap(b, box); });
  EXPECT_NEAR(c.solid, c.exact, 1e-9);
  EXPECT_LT(c.worst, 1e-9);
}

// A cylinder along z: with rays four to a brick the trace's bend across
// the bricks' ends follows the circle, and the bricks on the circular edges
// of its ends are the circle's section extruded to the end; with rays only on the bricks' edges
// the bend is left out (tangents taken a brick away overshoot it) and the
// circle is read by its chords.
TEST_F(CutCellVolume, CylinderWallsFollowTheFinerRays) {
  const struct {
    int level;
    double z0, z1;      // the cylinder's ends
    double low, high;  // relative error of the cylinder's volume
  } cases[] = {{0, -1.0, 2.0, -0.016, -0.014}, {2, -1.0, 2.0, -0.001, 0.001}, {2, 0.27, 0.73, -0.002, 0.002}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.z0);
    const double exact = M_PI * 0.31 * 0.31 * (std::min(c.z1, 1.0) - std::max(c.z0, 0.0));
    build([&] { testsupport::add_solid_cylinder_z(0, 0.503, 0.497, 0.31, c.z0, c.z1); }, c.level);
    const SVolumeCheck v = check([](const double[6]) { return 0.0; });
    EXPECT_GT(v.solid / exact - 1, c.low);
    EXPECT_LT(v.solid / exact - 1, c.high);
    free_bcf();
  }
}

}  // namespace
