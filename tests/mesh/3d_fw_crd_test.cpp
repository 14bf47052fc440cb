// W-face centres and outlines, and the polygon and plane kernels.
#include "common/mesh/3d_fw_crd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "support/box_mesh.h"

namespace {

// The log sink is a plain function with no user argument, so the collected text has to live at
// namespace scope. SetUp clears it, which lets a test compare it with the empty string.
std::string g_log;
void capture(const char* text) { g_log += text; }

TEST(Mesh3dFwCrd, PolygonCentres) {
  double c[3];
  const double two[6] = {0, 0, 0, 2, 4, 6};
  // Two points enclose no area, so the return value is 0 and the centre falls back to their mean,
  // (0 + 4) / 2 = 2 in y.
  EXPECT_EQ(calc_polygon_center(two, 2, c), 0.0);
  EXPECT_EQ(c[1], 2.0);
  // This variant has no fallback to the mean: for the same two points it overwrites the 2 left in
  // c[1] with 0.
  calc_polygon_area_center(two, 2, c);
  EXPECT_EQ(c[1], 0.0);
  const double square[12] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
  // The return value is the area of the polygon, 2 x 2 = 4.
  EXPECT_DOUBLE_EQ(calc_polygon_center(square, 4, c), 4.0);
  EXPECT_DOUBLE_EQ(c[0], 1.0);
  EXPECT_DOUBLE_EQ(c[1], 1.0);
  // Four points on a line have no area: the centre is their mean, not 0/0.
  const double line[12] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 5, 0, 0};
  EXPECT_EQ(calc_polygon_center(line, 4, c), 0.0);
  EXPECT_DOUBLE_EQ(c[0], 2.0);
}

TEST(Mesh3dFwCrd, SortingDropsNearDuplicatesAndStoresTheCentre) {
  // Five points go in, but the array has room for six because the centre is stored behind the last
  // point kept. The fifth point lies 1e-17 from the first, below the tolerance, and is dropped.
  double square[3 * 6] = {1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1e-17};
  int count = 5;
  sort_polygon_points(square, &count, 2, 2.220446049250313e-16);
  ASSERT_EQ(count, 4);
  // The corners run counter-clockwise seen from +z, starting at the origin; the last three values
  // are the centre.
  const double expected[15] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 0.5, 0};
  for (int i = 0; i < 15; ++i) EXPECT_NEAR(square[i], expected[i], 1e-15) << i;
  double pair[9] = {0, 0, 0, 1e-17, 0, 0};
  count = 2;
  sort_polygon_points(pair, &count, 0, 1e-16);
  EXPECT_EQ(count, 1);
}

TEST(Mesh3dFwCrd, PlaneAndVectorKernels) {
  const double box[6] = {0, 1, 0, 1, 0, 1};
  // The coefficients mean a*x + b*y + c*z + d = 0, so this is the plane x = 0.25. It crosses the
  // four box edges that run along x.
  const double plane[4] = {1, 0, 0, -0.25};
  double points[3 * 12];
  int count = 0;
  plane_box_edge_points(box, plane, points, &count);
  ASSERT_EQ(count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(points[3 * i], 0.25);
  double p[3];
  const double origin[3] = {0, 0.5, 0.5}, along[3] = {1, 0, 0}, across[3] = {0, 1, 0};
  ASSERT_TRUE(line_plane_point(plane, origin, along, p));
  EXPECT_EQ(p[0], 0.25);
  // A line along y is parallel to the plane, so there is no single crossing point to return.
  EXPECT_FALSE(line_plane_point(plane, origin, across, p));
  const double vs[3][3] = {{0, 0, 3}, {1, 2, 2}, {4, 0, 0}};
  for (const auto& v : vs) {
    double u[3];
    orthogonal_unit_vector(v, u);
    EXPECT_NEAR(u[0] * v[0] + u[1] * v[1] + u[2] * v[2], 0.0, 1e-15);
    EXPECT_NEAR(std::hypot(u[0], std::hypot(u[1], u[2])), 1.0, 1e-15);
  }
  const double a[4] = {1, -5, 5, 0};
  // -5 and 5 tie in magnitude, and the lower index wins.
  EXPECT_EQ(get_max_abs_index(a, 4), 1);
  EXPECT_EQ(get_max_index(a, 4), 2);
  EXPECT_EQ(get_min_index(a, 4), 1);
}

TEST(Mesh3dFwCrd, ShiftIntoBoxGuardsItsDivisions) {
  const double xs[2] = {0, 1}, ys[2] = {0, 1}, zs[2] = {0, 1};
  const double n[3] = {0, 0, 1};
  const double p[3] = {0.5, 0.0, 2.0};  // on the axis: y = 0
  fw_shift_setting = 1.0;
  double q[3];
  shift_point_into_box(p, 1.5, n, xs, ys, zs, q);
  // The setting is a global, so it goes back to 0 before the next call and the later tests.
  fw_shift_setting = 0.0;
  for (double x : q) EXPECT_TRUE(std::isfinite(x));
  const double inside[3] = {0.5, 0.5, 0.5};
  shift_point_into_box(inside, 0.25, n, xs, ys, zs, q);
  EXPECT_DOUBLE_EQ(q[2], 0.25);  // no corner lies beyond: q stays
}

// One unit brick with one cv and the faces of the test.
class FwCentres : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    mesh_set_log_sink(capture);
    ASSERT_TRUE(testsupport::build_box_mesh({}));
    brick = testsupport::box_brick(0, 0, 0);
    brick->state = BRICK_PARTIAL;
    cv.brick = brick;
    cv.partial = -1;
    brick->cv = &cv;
    brick->n_cv = brick->n_fluid = 1;
    fw_processing_mode = 0;
  }
  // The cv is a member of the fixture and the two edge arrays belong to a test's stack, so the
  // mesh has to let go of them before it is freed.
  void TearDown() override {
    brick->cv = nullptr;
    brick->n_cv = brick->n_fluid = 0;
    Sedg_fw = nullptr;
    Ntyp_fw = nullptr;
    testsupport::free_box_mesh();
    mesh_set_log_sink(nullptr);
  }
  BRICK* brick = nullptr;
  CV cv{};
};

TEST_F(FwCentres, SideFaceOfAWholeBrickCvIsTheSideCentre) {
  FACE_W side{};
  side.type = FW_FE + 1;
  side.l_cv = &cv;
  calc_fw_crd(&side);
  EXPECT_EQ(side.crd[0], 1.0);
  EXPECT_EQ(side.crd[1], 0.5);
  EXPECT_EQ(side.crd[2], 0.5);
}

TEST_F(FwCentres, CutFaceCentreAndTheStateItKeeps) {
  FACE_W cut{};
  cut.type = FW_FS;
  cut.r_cv = &cv;
  cut.normal[0] = 1;
  // On entry crd is just a point on the cut plane x = 0.25; on return it is the centre of the
  // plane's outline within the brick.
  cut.crd[0] = 0.25;
  calc_fw_crd(&cut);
  EXPECT_DOUBLE_EQ(cut.crd[0], 0.25);
  EXPECT_DOUBLE_EQ(cut.crd[1], 0.5);
  EXPECT_DOUBLE_EQ(cut.crd[2], 0.5);
  brick->state = BRICK_IRREGULAR;  // kept as the generator left it
  // An off-centre value makes a recomputation visible: it would bring y back to 0.5.
  cut.crd[1] = 0.1;
  calc_fw_crd(&cut);
  EXPECT_EQ(cut.crd[1], 0.1);
}

TEST_F(FwCentres, SideFaceOfAPartialCvFollowsItsCutFace) {
  // The cv is the part x > 0.25 of the brick, bounded by one cut face.
  double fractions[12] = {};
  int8_t types[12] = {4, 4, 1, 1, 3, 3, 3, 3, 4, 1, 4, 1};
  // Entries 4 to 7 are the edges along x, each crossed at a quarter of its length.
  for (int e = 4; e < 8; ++e) fractions[e] = 0.25;
  Sedg_fw = fractions;
  Ntyp_fw = types;
  FACE_W cut{};
  cut.type = FW_FS;
  cut.r_cv = &cv;
  cut.normal[0] = 1;
  cut.crd[0] = 0.25;
  FACE_W* faces[1] = {&cut};
  cv.fw = faces;
  cv.n_fw = 1;
  cv.partial = 0;
  FACE_W side{};
  side.type = FW_FE + 2;  // the y-low side
  side.l_cv = &cv;
  side.fid = 1;
  calc_fw_crd(&side);
  // The part of the side that belongs to the cv reaches from x = 0.25 to 1, so its centre is (0.25
  // + 1) / 2 = 0.625.
  EXPECT_DOUBLE_EQ(side.crd[0], 0.625);
  EXPECT_DOUBLE_EQ(side.crd[1], 0.0);
  EXPECT_DOUBLE_EQ(side.crd[2], 0.5);
  EXPECT_EQ(g_log, "");
  // The face list is a local array, and TearDown does not reset this pointer, so it is cleared
  // here.
  cv.fw = nullptr;
  cv.n_fw = 0;
}

TEST_F(FwCentres, OnlyClassDFacesHavePartners) {
  FACE_W cut{};
  cut.type = FW_FS;
  cut.r_cv = &cv;
  EXPECT_EQ(find_fw_twin(&cut), nullptr);
  EXPECT_EQ(get_twin_cv(&cut), nullptr);
}

}  // namespace
