// The plot builders' geometry kernel: normals, ordering by angle with and
// without duplicates, interpolation over a triangle (degenerate ones
// included) and the clipping of a triangle by a box.
#include "viewer/cell_clipping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/mesh/3d_hd.h"

namespace {

// Gives small hand-worked shapes to free functions that write into the caller's arrays, and
// compares the results with exact numbers. Points travel as flat x, y, z runs, so point i starts
// at 3 * i and a triangle is nine doubles. The clipping function returns nothing: it passes each
// resulting triangle to the callback collect, which copies it into a Collected for the test to
// measure. Tests share no state.
TEST(CellClipping, NormalsOfPolygonsAndTriangles) {
  const double square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  double n[3];
  polygon_unit_normal(square, 4, n);
  EXPECT_DOUBLE_EQ(n[2], 1.0);
  // Points on one line span no area, so there is no direction to normalise: the polygon version
  // writes a zero vector, and the triangle version reports it by returning 0.
  const double line[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  polygon_unit_normal(line, 3, n);
  EXPECT_EQ(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 0.0);
  EXPECT_EQ(triangle_unit_normal(line, n), 0);
  const double tri[9] = {0, 0, 0, 0, 2, 0, 0, 0, 2};
  ASSERT_EQ(triangle_unit_normal(tri, n), 1);
  EXPECT_DOUBLE_EQ(n[0], 1.0);
}

TEST(CellClipping, SortingByAngleAppendsTheCentreOnlyBeyondATriangle) {
  // Room for four points although three are used, since the sort may write the centre behind the
  // last point.
  double tri[12] = {1, 0, 0, 0, 1, 0, -1, -1, 0};
  int count = 3;
  sort_polygon_points_by_angle(tri, &count, nullptr, 2, false);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(tri[9], 0.0);
  // Five points about the centroid (0.2, 2e-5): (1, 0) and the point 1e-4
  // rad above it lie 1.25e-4 rad apart; (-1, 0) lies just below -pi.
  const double close = 1e-4;
  const double pts[15] = {-1, 0, 0, 0, -1, 0, 1, 0, 0, std::cos(close), std::sin(close), 0, 0, 1, 0};
  for (bool dedupe : {false, true}) {
    SCOPED_TRACE(dedupe);
    double p[18] = {};
    std::copy(pts, pts + 15, p);
    // n goes in as the point count and comes back as the count kept; idx receives each kept
    // point's position in the input.
    int n = 5, idx[5] = {};
    sort_polygon_points_by_angle(p, &n, idx, 2, dedupe);
    const std::vector<int> order(idx, idx + n);
    // Points 2 and 3 are the close pair. Removing duplicates keeps the earlier one, so index 3
    // disappears and four points remain.
    EXPECT_EQ(order, dedupe ? std::vector<int>({0, 1, 2, 4}) : std::vector<int>({0, 1, 2, 3, 4}));
    // The centroid of the points kept follows them.
    double cx = 0.0;
    for (int i = 0; i < n; ++i) cx += p[3 * i] / n;
    EXPECT_DOUBLE_EQ(p[3 * n], cx);
  }
}

struct TriangleCase {
  const char* id;
  double points[9];
  double x[3];
  double expected;
};

TEST(CellClipping, InterpolationOnTriangles) {
  // The value rises by 3 along P0P1 and by 6 along P0P2. In the skew case x = P0 + 0.25 P0P1 + 0.5
  // P0P2, which gives 1 + 0.75 + 3 = 4.75. The vertex mean is 12 / 3 = 4.
  const double values[3] = {1.0, 4.0, 7.0};
  const TriangleCase cases[] = {
      {"vertex 1", {0, 0, 0, 2, 0, 0, 0, 3, 0}, {2, 0, 0}, 4.0},
      {"vertex 2", {0, 0, 0, 2, 0, 0, 0, 3, 0}, {0, 3, 0}, 7.0},
      {"inside", {0, 0, 0, 2, 0, 0, 0, 3, 0}, {1, 1.5, 0}, 1.0 + 1.5 + 3.0},
      {"skew", {0, 0, 0, 2, 0, 0, 1, 1, 0}, {1, 0.5, 0}, 1.0 + 3.0 * 0.25 + 6.0 * 0.5},
      // No area: the vertex mean instead of a division by zero.
      {"zero edge from P0", {0, 0, 0, 0, 0, 0, 0, 3, 0}, {0, 1, 0}, 4.0},
      {"collinear", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {0.5, 0, 0}, 4.0},
      {"opposite", {0, 0, 0, 1, 0, 0, -2, 0, 0}, {0.5, 0, 0}, 4.0},
  };
  for (const TriangleCase& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_NEAR(interpolate_on_triangle(c.points, values, c.x), c.expected, 1e-12);
  }
}

TEST(CellClipping, MediumFilterByMode) {
  CV fluid{}, solid{}, dummy{};
  solid.flags = dummy.flags = CV_SOLID;
  // An id of -1 shuts a cell out of mode 1 even though its solid flag is set.
  dummy.id = -1;
  EXPECT_EQ(cv_matches_medium(&fluid, nullptr, 0), 1);
  EXPECT_EQ(cv_matches_medium(&fluid, nullptr, 2), 1);
  EXPECT_EQ(cv_matches_medium(&solid, nullptr, 0), 0);
  EXPECT_EQ(cv_matches_medium(&solid, nullptr, 1), 1);
  EXPECT_EQ(cv_matches_medium(&dummy, nullptr, 1), 0);
  EXPECT_EQ(cv_matches_medium(&fluid, nullptr, 3), 0);
}

// The two lists run in step only if the callback gets values each time, because a null v adds a
// triangle alone.
struct Collected {
  std::vector<std::vector<double>> triangles;
  std::vector<std::vector<double>> values;
};

void collect(const double* p, const double* v, void* context) {
  auto* c = static_cast<Collected*>(context);
  c->triangles.emplace_back(p, p + 9);
  if (v != nullptr) c->values.emplace_back(v, v + 3);
}

double area(const std::vector<double>& t) {
  const double a[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]}, b[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
  const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

TEST(CellClipping, TriangleClippedByABox) {
  // The limits are a minimum and a maximum for each axis in turn.
  const double box[6] = {0, 1, 0, 1, 0, 1};
  const double values[3] = {0.0, 2.0, 2.0};
  {
    SCOPED_TRACE("inside: unchanged, once");
    const double tri[9] = {0.1, 0.1, 0.5, 0.9, 0.1, 0.5, 0.1, 0.9, 0.5};
    Collected c;
    clip_triangle_by_box(collect, tri, nullptr, box, values, &c);
    ASSERT_EQ(c.triangles.size(), 1u);
    EXPECT_EQ(c.triangles[0], std::vector<double>(tri, tri + 9));
    EXPECT_EQ(c.values[0], std::vector<double>(values, values + 3));
  }
  {
    SCOPED_TRACE("half out: the part inside, values linear in x");
    const double tri[9] = {0, 0, 0.5, 2, 0, 0.5, 0, 2, 0.5};  // value = x + y
    Collected c;
    clip_triangle_by_box(collect, tri, nullptr, box, values, &c);
    double total = 0.0;
    // The number of pieces is left open; only their total area is fixed. The whole triangle has
    // area 2, and half of it lies inside.
    for (const auto& t : c.triangles) total += area(t);
    EXPECT_NEAR(total, 1.0, 1e-12);  // x + y <= 2 covers the whole unit square
    for (size_t i = 0; i < c.values.size(); ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(c.values[i][size_t(k)], c.triangles[i][size_t(3 * k)] + c.triangles[i][size_t(3 * k + 1)], 1e-12);
  }
  {
    SCOPED_TRACE("touching in one point: nothing");
    // Only the corner (1, 1, 0.5) belongs to the box, so a piece would have no area and the
    // callback must not run.
    const double tri[9] = {1, 1, 0.5, 2, 1, 0.5, 1, 2, 0.5};
    Collected c;
    clip_triangle_by_box(collect, tri, nullptr, box, values, &c);
    EXPECT_TRUE(c.triangles.empty());
  }
}

}  // namespace
