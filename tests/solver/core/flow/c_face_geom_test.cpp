// The face geometry kept between steps: the same areas and sizes as the
// mesh gives, and nothing of a mesh that is gone.
#include "solver/core/flow/c_face_geom.h"

#include <gtest/gtest.h>

#include <memory>

#include "blockfile/test_support.h"
#include "common/mesh/sparse_x_stack.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_face_limiter.h"

namespace {

using coretest::BoxCells;
using coretest::SBoxCellsSetup;

class KeptGeometryTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    free_kept_face_geometry();
    box_.reset();
    LogTest::TearDown();
  }
  // n cells along each axis, each axis with its own cell size.
  void Build(int32_t nx, int32_t ny, int32_t nz, double hx, double hy, double hz) {
    box_.reset();
    SBoxCellsSetup s;
    s.n[0] = nx, s.n[1] = ny, s.n[2] = nz;
    s.size[0] = hx, s.size[1] = hy, s.size[2] = hz;
    box_ = std::make_unique<BoxCells>(s);
  }
  std::unique_ptr<BoxCells> box_;
};

// Every fluid a-face and every cell reads to the bit what the mesh gives,
// and so do the face stencils' side geometry that is built on them.
TEST_F(KeptGeometryTest, ReadsWhatTheMeshGives) {
  Build(4, 3, 2, 1e-3, 2e-3, 5e-4);
  SFaceSide before;
  const FACE_A& middle = Fa_fluid.faces[1];  // an x-face with a cell upstream of each side
  gather_face_side(middle.cv0, middle.cv1, 0, middle.get_area(), &before);
  ASSERT_TRUE(keep_face_geometry());
  ASSERT_EQ(KeptFaceGeometry.epoch, MeshEpoch);
  for (int32_t f = 0; f < Fa_fluid.count; ++f) {
    const FACE_A* fa = &Fa_fluid.faces[f];
    ASSERT_EQ(kept_fa_area(fa), fa->get_area()) << f;
  }
  for (int32_t i = 0; i < nFCV; ++i)
    for (int a = 0; a < 3; ++a) ASSERT_EQ(kept_cv_size(pFCV[i], a), pFCV[i]->brick->get_size(a)) << i << " " << a;
  EXPECT_DOUBLE_EQ(kept_fa_area(&Fa_fluid.faces[0]), 2e-3 * 5e-4);
  EXPECT_DOUBLE_EQ(kept_cv_size(pFCV[0], 1), 2e-3);

  SFaceSide after;
  gather_face_side(middle.cv0, middle.cv1, 0, middle.get_area(), &after);
  ASSERT_EQ(after.m, before.m);
  EXPECT_EQ(after.hC, before.hC);
  EXPECT_EQ(after.hD, before.hD);
  EXPECT_EQ(after.g, before.g);
  for (int i = 0; i < after.m; ++i) {
    EXPECT_EQ(after.up[i], before.up[i]);
    EXPECT_EQ(after.h_up[i], before.h_up[i]);
    EXPECT_EQ(after.r[i], before.r[i]);
  }
  // Keeping again on the same mesh keeps what is there.
  const double* area = KeptFaceGeometry.area;
  ASSERT_TRUE(keep_face_geometry());
  EXPECT_EQ(KeptFaceGeometry.area, area);
}

// A mesh built after the kept one, with the same counts and so likely at
// the same addresses, is read as it is, before and after it is kept.
TEST_F(KeptGeometryTest, ANewMeshIsNotReadFromTheOldOne) {
  Build(3, 2, 2, 1e-3, 1e-3, 1e-3);
  ASSERT_TRUE(keep_face_geometry());
  ASSERT_DOUBLE_EQ(kept_fa_area(&Fa_fluid.faces[0]), 1e-6);
  Build(3, 2, 2, 2e-3, 1e-3, 1e-3);
  EXPECT_NE(KeptFaceGeometry.epoch, MeshEpoch);
  EXPECT_DOUBLE_EQ(kept_fa_area(&Fa_fluid.faces[0]), 1e-6);  // an x-face: y and z sizes
  EXPECT_DOUBLE_EQ(kept_cv_size(pFCV[0], 0), 2e-3);
  const FACE_A& y_face = Fa_fluid.faces[Fa_fluid.start[1]];
  EXPECT_DOUBLE_EQ(kept_fa_area(&y_face), 2e-3 * 1e-3);
  ASSERT_TRUE(keep_face_geometry());
  EXPECT_DOUBLE_EQ(kept_fa_area(&y_face), 2e-3 * 1e-3);
  EXPECT_DOUBLE_EQ(kept_cv_size(pFCV[0], 0), 2e-3);
  // Freed, the readers go back to the mesh.
  free_kept_face_geometry();
  EXPECT_DOUBLE_EQ(kept_cv_size(pFCV[5], 0), 2e-3);
}

// Cells that share a number but not a size (a numbering not made yet)
// keep no sizes: each cell reads its own.
TEST_F(KeptGeometryTest, SharedNumbersOfCellsOfOtherSizesAreNotKept) {
  Build(2, 1, 1, 1e-3, 1e-3, 1e-3);
  xsl.H[0][1] = 0.6e-3;  // the line between the two cells moves: 0.6 and 1.4 mm
  pFCV[1]->number = pFCV[0]->number;
  ASSERT_TRUE(keep_face_geometry());
  EXPECT_EQ(kept_cv_size(pFCV[0], 0), pFCV[0]->brick->get_size(0));
  EXPECT_EQ(kept_cv_size(pFCV[1], 0), pFCV[1]->brick->get_size(0));
  EXPECT_NE(kept_cv_size(pFCV[0], 0), kept_cv_size(pFCV[1], 0));
  EXPECT_DOUBLE_EQ(kept_fa_area(&Fa_fluid.faces[0]), 1e-6);  // the areas are kept all the same
  pFCV[1]->number = 1;
}

}  // namespace
