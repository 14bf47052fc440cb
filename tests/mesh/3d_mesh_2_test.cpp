// The BCF corrector: side closure and the recomputed cut faces.
#include "common/mesh/3d_mesh_2.h"

#include <gtest/gtest.h>

#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/b_ray_parcon.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

class Mesh2 : public MeshTest {
 protected:
  // The BCF data built from the mesh is released while the mesh still exists.
  void TearDown() override {
    free_bcf();
    MeshTest::TearDown();
  }
  void grid(int nx) {
    build_grid(nx, 1, 1);
    Geometries.pGeom[0].type = 1;
    Geometries.default_type = 0;
    for (int64_t b = 0; b < base_brick_count(); ++b) {
      BaseBricks[b].state = BRICK_FLUID;
      BaseBricks[b].mb.set_index(1);
    }
  }
  static void cut(BRICK* b, const double sides[6]) {
    MFW item{};
    for (int s = 0; s < 6; ++s) item.side[s] = sides[s];
    // A failed ASSERT leaves this helper but not the calling test, which then goes on with a brick
    // that is still fluid.
    ASSERT_EQ(add_md_mr(b, item, BRICK_PARTIAL, 0), 1);
    b->md->gi = 1;
    b->state = BRICK_PARTIAL;
  }
};

TEST_F(Mesh2, AnAlmostAxialCutFaceGetsTheExactAxis) {
  grid(1);
  // The low and high x sides differ by 1, the y sides by 3e-8 and the z sides by 1e-9. The normal
  // follows these differences, and its two tiny components must become exactly 0, hence the exact
  // comparisons below.
  const double solid_part[6] = {0.0, 1.0, 0.5, 0.5 + 3e-8, 0.5, 0.5 + 1e-9};
  cut(base_brick(0, 0, 0), solid_part);
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  const FACE_W& f = Fw_total[0];
  EXPECT_EQ(f.normal[0], -1.0);
  EXPECT_EQ(f.normal[1], 0.0);
  EXPECT_EQ(f.normal[2], 0.0);
  EXPECT_NE(log().find("\t\tSide normalizations      0\n"), std::string::npos) << log();
  EXPECT_NE(log().find("\t\tCorrected cv             0\n"), std::string::npos);
}

TEST_F(Mesh2, ASideThatTheCvsDoNotCloseIsScaledToTheSideArea) {
  grid(2);
  // the solid's half of side x+ meets no solid across it: only the fluid a-face covers that side
  const double solid_part[6] = {0.5, 0.5, 0.0, 1.0, 0.5, 0.5};
  cut(base_brick(0, 0, 0), solid_part);
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  EXPECT_NE(log().find("\t\tSide normalizations      1\n"), std::string::npos) << log();
  ASSERT_EQ(Fa_fluid.count, 1);
  // The fluid a-face covers half of the 1 x 1 side. Since nothing else closes that side, its area
  // is scaled from 0.5 to the full 1.0.
  EXPECT_DOUBLE_EQ(Fa_fluid.faces[0].get_area(), 1.0);
}

}  // namespace
