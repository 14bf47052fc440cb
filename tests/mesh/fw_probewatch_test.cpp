// W-face outlines in the debug viewer's polygon list.
#include "common/mesh/fw_probewatch.h"

#include <gtest/gtest.h>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "support/box_mesh.h"

namespace {

TEST(FwProbewatch, WFacesAreDrawnRedOnASideAndGreenAcrossTheBrick) {
  // The size check of 3 below counts from an empty list, so polygons left by an earlier test must
  // go first.
  ProbeWatchReset();
  ASSERT_TRUE(testsupport::build_box_mesh({}));
  BRICK* brick = testsupport::box_brick(0, 0, 0);
  CV cv{};
  cv.brick = brick;
  cv.partial = -1;
  // The brick borrows a cell on this test's stack, linked both ways, so each face reaches its
  // brick through the one cell it names.
  brick->cv = &cv;
  brick->n_cv = brick->n_fluid = 1;
  FACE_W side{};
  side.type = FW_FE + 1;  // the x-high side
  side.l_cv = &cv;
  ASSERT_EQ(ProbeWatchAddWFace(&side, nullptr), 1);
  FACE_W cut{};
  cut.type = FW_FF;
  cut.r_cv = &cv;
  cut.normal[0] = 1;
  // With the normal along x this puts the cut at x = 0.25, the x expected of all four of its
  // corners.
  cut.crd[0] = 0.25;
  ASSERT_EQ(ProbeWatchAddWFace(&cut, nullptr), 1);
  ASSERT_EQ(ProbeWatchAddWFaceColoured(&cut, 8), 1);
  const auto& list = ProbeWatchPolygons();
  ASSERT_EQ(list.size(), 3u);
  const struct { int red, green, blue; double x; } expected[] = {{255, 0, 0, 1.0}, {0, 255, 0, 0.25}, {131, 191, 245, 0.25}};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(list[k].header.colour.red, expected[k].red);
    EXPECT_EQ(list[k].header.colour.green, expected[k].green);
    EXPECT_EQ(list[k].header.colour.blue, expected[k].blue);
    EXPECT_EQ(list[k].header.flag, 1);
    // Stops here on a wrong count, since the loop reads up to points[9].
    ASSERT_EQ(list[k].PointCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(list[k].points[3 * i], expected[k].x);
  }
  EXPECT_EQ(ProbeWatchAddWFace(nullptr, nullptr), 0);
  // Detach the stack cell before the mesh is freed, as the mesh does not own it.
  brick->cv = nullptr;
  brick->n_cv = brick->n_fluid = 0;
  testsupport::free_box_mesh();
  ProbeWatchReset();
}

}  // namespace
