// Brick face contours: filing cut polygons, closing the brick faces along
// them and grouping polygons into parts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/geometry/v_triang_func.h"

namespace {

const double kUnitBox[6] = {0, 1, 0, 1, 0, 1};

// Area of a planar polygon by its vector area.
double area(const SFaceRecord& r) {
  double s[3] = {0, 0, 0};
  for (int32_t i = 0; i < r.count; ++i) {
    const double* p = &r.points[3 * i];
    const double* q = &r.points[3 * ((i + 1) % r.count)];
    s[0] += p[1] * q[2] - p[2] * q[1];
    s[1] += p[2] * q[0] - p[0] * q[2];
    s[2] += p[0] * q[1] - p[1] * q[0];
  }
  return 0.5 * std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
}

// The brick-face polygon on face d (axis d / 2 at bound d, outward), or null.
const SFaceRecord* on_face(const SBrickFaceLists& lists, int d) {
  for (const SFaceRecord* r = lists.brickFaces; r != nullptr; r = r->next)
    if (r->normal[d / 2] == ((d & 1) != 0 ? 1.0 : -1.0) && r->points[d / 2] == kUnitBox[d]) return r;
  return nullptr;
}

class BrickFaceContours : public ::testing::Test {
 protected:
  void TearDown() override {
    free_face_list(&lists_.brickFaces);
    free_face_list(&lists_.inner);
  }
  void file(const std::vector<double>& points, const double normal[3]) {
    ASSERT_TRUE(new_face_record(kUnitBox, int32_t(points.size() / 3), points.data(), normal, &lists_));
  }
  SBrickFaceLists lists_{nullptr, nullptr};
};

TEST_F(BrickFaceContours, PolygonsOnAFacePlaneGoToTheBrickFaceList) {
  const double n[3] = {-1, 0, 0};
  file({0, 0.1, 0.1, 0, 0.9, 0.1, 0, 0.5, 0.8}, n);
  ASSERT_NE(lists_.brickFaces, nullptr);
  EXPECT_EQ(lists_.inner, nullptr);
  file({0, 0.1, 0.1, 0.01, 0.9, 0.1, 0, 0.5, 0.8}, n);  // one point off the plane
  ASSERT_NE(lists_.inner, nullptr);
  EXPECT_EQ(lists_.inner->count, 3);
}

TEST_F(BrickFaceContours, AddingPointsClosesOnAnEarlierOne) {
  SFaceRecord* r = nullptr;
  const double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  EXPECT_EQ(face_add_point(&r, p[0]), 1);
  EXPECT_EQ(face_add_point(&r, p[0]), 1);  // same as the last: not added
  EXPECT_EQ(face_add_point(&r, p[1]), 1);
  EXPECT_EQ(face_add_point(&r, p[2]), 1);
  EXPECT_EQ(r->count, 3);
  EXPECT_EQ(face_add_point(&r, p[0]), 0);
  EXPECT_EQ(r->count, 3);
  free_face_list(&r);
}

TEST_F(BrickFaceContours, ContourPointsAreFoundOnTheFlaggedCoordinatesOnly) {
  const double n[3] = {0, 0, 1};
  file({0.2, 0.3, 0.5, 1.0, 0.3, 0.6, 0.2, 0.9, 0.7}, n);
  const int xOnly[3] = {1, 0, 0};
  const double probe[3] = {1.0, 7.0, 7.0};
  SFaceRecord* node = lists_.inner;
  int32_t index = -1;
  ASSERT_EQ(find_contour_point(xOnly, probe, &node, &index, nullptr, -1), 1);
  EXPECT_EQ(index, 1);
  node = lists_.inner;
  EXPECT_EQ(find_contour_point(xOnly, probe, &node, &index, lists_.inner, 1), 0);
  const int all[3] = {1, 1, 1};
  node = lists_.inner;
  EXPECT_EQ(find_contour_point(all, probe, &node, &index, nullptr, -1), 0);
}

// The body x + y < 1.2 cuts the unit brick along a vertical plane: the
// faces close around the part inside, and the part's volume follows from
// the divergence theorem over its surface and its high faces.
TEST_F(BrickFaceContours, FacesCloseAroundThePartInside) {
  const double n[3] = {M_SQRT1_2, M_SQRT1_2, 0};
  file({1, 0.2, 0, 1, 0.2, 1, 0.2, 1, 1, 0.2, 1, 0}, n);
  ASSERT_TRUE(triangulate_face_contours(kUnitBox, &lists_));
  const double expected[6] = {1.0, 0.2, 1.0, 0.2, 0.68, 0.68};
  for (int d = 0; d < 6; ++d) {
    SCOPED_TRACE(d);
    const SFaceRecord* face = on_face(lists_, d);
    ASSERT_NE(face, nullptr);
    EXPECT_NEAR(area(*face), expected[d], 1e-12);
  }
  double s = area(*lists_.inner) * (1.0 * n[0] + 0.2 * n[1]);
  for (int d : {1, 3, 5}) s += area(*on_face(lists_, d));
  EXPECT_NEAR(s / 3.0, 0.68, 1e-12);
}

// Only the corner x, y, z > 0.7 lies outside: each high face loses a
// triangle, the low faces are whole.
TEST_F(BrickFaceContours, ACutCornerLeavesPentagonsAndWholeFaces) {
  const double k = 1.0 / std::sqrt(3.0);
  const double n[3] = {k, k, k};
  file({1, 1, 0.7, 1, 0.7, 1, 0.7, 1, 1}, n);
  ASSERT_TRUE(triangulate_face_contours(kUnitBox, &lists_));
  for (int d = 0; d < 6; ++d) {
    SCOPED_TRACE(d);
    const SFaceRecord* face = on_face(lists_, d);
    ASSERT_NE(face, nullptr);
    EXPECT_NEAR(area(*face), (d & 1) != 0 ? 1.0 - 0.045 : 1.0, 1e-12);
  }
}

TEST_F(BrickFaceContours, PolygonsSharingAPointFormOnePart) {
  const double n[3] = {0, 0, 1};
  file({0.1, 0.1, 0.5, 0.4, 0.1, 0.5, 0.1, 0.4, 0.5}, n);
  file({0.4, 0.1, 0.5, 0.6, 0.2, 0.5, 0.5, 0.5, 0.5}, n);  // shares (0.4, 0.1, 0.5)
  file({0.8, 0.8, 0.2, 0.9, 0.8, 0.2, 0.9, 0.9, 0.2}, n);  // apart
  SFaceChains chains{nullptr, 0, 0};
  ASSERT_TRUE(clist_to_array(&lists_.inner, &chains));
  EXPECT_EQ(lists_.inner, nullptr);
  ASSERT_EQ(chains.count, 2);
  int sizes[2] = {0, 0};
  for (int c = 0; c < 2; ++c)
    for (const SFaceRecord* r = chains.data[c].first; r != nullptr; r = r->next) ++sizes[c];
  EXPECT_EQ(sizes[0] + sizes[1], 3);
  EXPECT_EQ(sizes[0] * sizes[1], 2);
  free_face_chains(&chains);
}


// The body's face lies just below the brick's top: thin strips on the four
// sides, the whole top face.
TEST_F(BrickFaceContours, ASliverUnderTheTopGivesThinStrips) {
  const double e = 1e-9;
  const double n[3] = {0, -1, 0};
  file({0, 1 - e, 0, 1, 1 - e, 0, 1, 1 - e, 1, 0, 1 - e, 1}, n);
  ASSERT_TRUE(triangulate_face_contours(kUnitBox, &lists_));
  double s = 1.0 * (1 - e) * -1.0;  // the piece: area 1, (p0 - c) . n
  for (int d : {1, 3, 5}) {
    SCOPED_TRACE(d);
    const SFaceRecord* face = on_face(lists_, d);
    ASSERT_NE(face, nullptr);
    EXPECT_NEAR(area(*face), d == 3 ? 1.0 : e, 1e-15);
    s += area(*face);
  }
  EXPECT_NEAR(std::fabs(s) / 3.0, e, 1e-15);
}


// The plane x = 0.3 cut as two pieces along a diagonal: every face closes
// around the part x > 0.3.
TEST_F(BrickFaceContours, APlaneInTwoPiecesClosesAsOne) {
  const double n[3] = {-1, 0, 0};
  file({0.3, 0, 0, 0.3, 1, 0, 0.3, 1, 0.4, 0.3, 0, 0.7}, n);
  file({0.3, 0, 0.7, 0.3, 1, 0.4, 0.3, 1, 1, 0.3, 0, 1}, n);
  ASSERT_TRUE(triangulate_face_contours(kUnitBox, &lists_));
  const double expected[6] = {0.0, 1.0, 0.7, 0.7, 0.7, 0.7};
  for (int d = 1; d < 6; ++d) {
    SCOPED_TRACE(d);
    const SFaceRecord* face = on_face(lists_, d);
    ASSERT_NE(face, nullptr);
    EXPECT_NEAR(area(*face), expected[d], 1e-12);
  }
}


// A piece may hold three collinear vertices on a face (a triangle's edge
// ends just beside the face's corner): its whole edge bounds the face.
TEST_F(BrickFaceContours, CollinearVerticesOnAFaceMakeOneEdge) {
  const double n[3] = {-1, 0, 0};
  const double e = 1e-7;
  file({0.3, 1, 0, 0.3, 1, e, 0.3, 1, 1, 0.3, 0, 1, 0.3, 0, 0.6}, n);
  file({0.3, 0, 0, 0.3, 1, 0, 0.3, 1, e, 0.3, 0, 0.6}, n);
  ASSERT_TRUE(triangulate_face_contours(kUnitBox, &lists_));
  for (int d = 1; d < 6; ++d) {
    SCOPED_TRACE(d);
    const SFaceRecord* face = on_face(lists_, d);
    ASSERT_NE(face, nullptr);
    EXPECT_NEAR(area(*face), d == 1 ? 1.0 : 0.7, 1e-12);
  }
}

}  // namespace
