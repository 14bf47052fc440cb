// The triangle-brick scanner: every crossed brick once, with the piece of
// the triangle inside it.
#include "common/mesh/w_sec6.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_fw_crd.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

// Area of the unordered piece points, ordered as the callers order them.
double piece_area(const CTriangleBrickScanner::Item& item, int axis) {
  std::vector<double> pts(3 * (item.n_points + 1));
  for (int i = 0; i < item.n_points; ++i)
    for (int a = 0; a < 3; ++a) pts[3 * i + a] = item.points[i][a];
  // The sort takes the count by address, so the area uses whatever n it leaves, not item.n_points.
  int n = item.n_points;
  sort_polygon_by_angle(pts.data(), &n, axis);
  double centre[3];
  return calc_polygon_area_center(pts.data(), n, centre);
}

class Sec6 : public MeshTest {};

TEST_F(Sec6, ATriangleInsideOneBrickIsOneItemWithItsVertices) {
  build_grid(2, 2, 2);
  // The coordinates run from 0.2 to 0.8, strictly inside the first brick, so no side cuts the
  // triangle and its piece keeps the three vertices.
  const double t[9] = {0.2, 0.2, 0.5, 0.8, 0.2, 0.5, 0.2, 0.8, 0.6};
  CTriangleBrickScanner s;
  ASSERT_TRUE(s.Start(t));
  ASSERT_TRUE(s.Next());
  EXPECT_EQ(s.current->brick, base_brick(0, 0, 0));
  EXPECT_EQ(s.current->n_points, 3);
  EXPECT_FALSE(s.Next());
  // A finished scan must stay finished: asking again after the end may not restart the walk or
  // deliver the last item twice.
  EXPECT_FALSE(s.Next());
}

TEST_F(Sec6, PiecesOfACrossingTriangleSumToItsAreaAndNoBrickRepeats) {
  build_grid(3, 3, 3, 1);
  // With the middle brick split, the triangle crosses bricks of two sizes. The is_leaf check below
  // then demands the children, not their parent.
  ASSERT_EQ(split_brick(base_brick(1, 1, 1)), 1);
  const double t[9] = {0.1, 0.3, 0.2, 2.7, 0.6, 1.9, 0.4, 2.8, 2.5};
  double n[3];
  ASSERT_NE(calc_triangle_normal(t, n), nullptr);
  // The sort gets the axis along which the normal is longest. Seen along that axis, the piece
  // cannot collapse into a line, so the angles around it stay distinct.
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (std::fabs(n[a]) > std::fabs(n[axis])) axis = a;
  const double u[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
  const double v[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
  const double w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  // Half the length of the cross product of two edges is the triangle's area, found without the
  // polygon code that measures the pieces.
  const double area = 0.5 * std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  CTriangleBrickScanner s;
  ASSERT_TRUE(s.Start(t));
  double sum = 0.0;
  std::set<const BRICK*> seen;
  while (s.Next()) {
    EXPECT_TRUE(seen.insert(s.current->brick).second);
    EXPECT_TRUE(s.current->brick->is_leaf());
    sum += piece_area(*s.current, axis);
  }
  EXPECT_GT(seen.size(), 5u);
  // A gap between pieces lowers the sum and an overlap raises it, so equality shows that the
  // pieces tile the triangle.
  EXPECT_NEAR(sum, area, 1e-9 * area);
}

// Points handed across shared sides, and vertices on brick edges and
// corners, appear once in a piece.
TEST_F(Sec6, PiecesHoldEachPointOnce) {
  build_grid(3, 3, 3, 1);
  ASSERT_EQ(split_brick(base_brick(1, 1, 1)), 1);
  const double triangles[][9] = {{0.1, 0.3, 0.2, 2.7, 0.6, 1.9, 0.4, 2.8, 2.5},
                                 {1.0, 1.0, 1.0, 2.5, 1.2, 1.3, 1.2, 2.6, 1.7},   // a vertex on a corner
                                 {0.5, 1.0, 0.5, 2.5, 1.0, 0.7, 1.5, 1.0, 2.5}};  // on a grid plane
  CTriangleBrickScanner s;
  for (const auto& t : triangles) {
    ASSERT_TRUE(s.Start(t));
    while (s.Next()) {
      const auto& item = *s.current;
      // Each pair is compared once and by exact equality; two points that differ only in the last
      // bit pass as distinct.
      for (int i = 0; i < item.n_points; ++i)
        for (int j = 0; j < i; ++j)
          EXPECT_FALSE(item.points[i][0] == item.points[j][0] && item.points[i][1] == item.points[j][1] &&
                       item.points[i][2] == item.points[j][2]);
    }
  }
}

// A scanner kept across a refinement of the mesh marks the new bricks as
// well: each is delivered once, and the walk ends.
TEST_F(Sec6, AScannerKeptAcrossARefinementDeliversEveryBrickOnce) {
  build_grid(3, 3, 3, 2);
  const double t[9] = {0.1, 0.3, 0.2, 2.7, 0.6, 1.9, 0.4, 2.8, 2.5};
  CTriangleBrickScanner s;
  ASSERT_TRUE(s.Start(t));
  size_t before = 0;
  while (s.Next()) ++before;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(split_brick(base_brick(i, i, i)), 1);
    // One child of each split brick is split again, so three brick sizes lie along the diagonal.
    ASSERT_EQ(split_brick(&base_brick(i, i, i)->next[i == 2 ? 0 : 7]), 1);
  }
  renumber_bricks();
  ASSERT_TRUE(s.Start(t));
  std::set<const BRICK*> seen;
  size_t items = 0;
  // The cap of 1000 stops the test from hanging if the walk runs in circles; the repeated bricks
  // then fail the checks.
  while (s.Next() && items < 1000) {
    ++items;
    EXPECT_TRUE(seen.insert(s.current->brick).second);
  }
  EXPECT_EQ(items, seen.size());
  EXPECT_GT(seen.size(), before);
}

TEST_F(Sec6, ATriangleOnAGridPlaneIsListedOnOneSideOnly) {
  build_grid(2, 1, 1);
  const double t[9] = {1.0, 0.1, 0.1, 1.0, 0.9, 0.1, 1.0, 0.5, 0.9};  // on the plane x = 1
  CTriangleBrickScanner s;
  ASSERT_TRUE(s.Start(t));
  int items = 0;
  while (s.Next()) ++items;
  // Both bricks touch the plane x = 1. Listing the triangle in each would count its area twice.
  EXPECT_EQ(items, 1);
}

TEST_F(Sec6, ATiltedTriangleOutsideTheMeshDoesNotStart) {
  build_grid(2, 2, 2);
  const double t[9] = {5, 5, 5, 6, 5, 5.5, 5, 6, 6};
  CTriangleBrickScanner s;
  EXPECT_FALSE(s.Start(t));
  // After a refused Start there is nothing to walk, so Next must return false too.
  EXPECT_FALSE(s.Next());
  // The three points lie on one line, so the triangle has no area and no normal.
  const double degenerate[9] = {0.1, 0.1, 0.1, 0.2, 0.2, 0.2, 0.3, 0.3, 0.3};
  EXPECT_FALSE(s.Start(degenerate));
}

}  // namespace
