// The face-normal velocity of an a-face and its direction code.
#include "solver/core/c_face_stencil.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "solver/core/opening_box.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

TEST(FaceDirection, FromTheTwoOneSidedValues) {
  struct Case {
    double S, Q;
    int8_t dir;
    double t, un;
  };
  const std::vector<Case> cases = {
      {2.0, -2.0, FACE_MIXED, 0.5, 0.0},  {3.0, -1.0, FACE_MIXED, 0.75, 2.0},
      {0.0, 0.0, FACE_MIXED, 0.5, 0.0},   {-1.0, 3.0, FACE_MIXED, 0.75, 2.0},
      {2.0, 1.0, FACE_FROM_LOW, 1.0, 2.0}, {-2.0, -1.0, FACE_FROM_HIGH, 0.0, -1.0},
      {0.0, -1.0, FACE_FROM_HIGH, 0.0, -1.0},
  };
  for (const Case& c : cases) {
    int8_t dir = 0;
    double t = -1.0, un = -1.0;
    face_direction(c.S, c.Q, &dir, &t, &un);
    EXPECT_EQ(dir, c.dir) << c.S << " " << c.Q;
    EXPECT_DOUBLE_EQ(t, c.t) << c.S << " " << c.Q;
    EXPECT_DOUBLE_EQ(un, c.un) << c.S << " " << c.Q;
  }
}

// A row of unit cells between walls: at the first face the low side has
// nothing upstream and a full wall, so its value is (3/2) u_C + (1/6) u_D;
// a linear profile that is 0 at the wall gives exactly 2 u_C there.
TEST(FaceUnInterp, WallSideOfAUniformRow) {
  SBoxCellsSetup s;
  s.n[0] = 4;
  OpeningBox box(s);
  const double u[] = {1.0, 3.0, 5.0, 7.0};
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[1] = u[i], pFCV[i]->U[4] = 1.0;
  int8_t dir = 0;
  double t = 0.0, un = 0.0;
  face_Un_interp(pFCV[0], pFCV[1], 0, 1.0, &dir, &t, &un);
  EXPECT_EQ(dir, FACE_FROM_LOW);
  EXPECT_NEAR(un, 1.5 * 1.0 + 3.0 / 6.0, 1e-7);
  EXPECT_NEAR(un, 2.0, 1e-7);
  face_Un_interp(pFCV[1], pFCV[2], 0, 1.0, &dir, &t, &un);
  EXPECT_NEAR(un, 4.0, 1e-7);  // the linear profile at the face
}

}  // namespace
