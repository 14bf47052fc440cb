// The capture's triangle map: normals, the grid or tree choice, and the
// surface measures of a brick on a small box mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "capture/trianglesmap.h"
#include "common/geometry/geom_kernels.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "geometry/geom_fixtures.h"
#include "support/box_mesh.h"
#include "support/thread_count.h"

namespace {

TEST(TrianglesMapNormal, TakenAtTheRightAngleWithTheVertexOrdersSign) {
  struct Case {
    const char* what;
    double triangle[9];
    double normal[3];
  } cases[] = {
      {"right angle at vertex 1", {1, 0, 0, 0, 0, 0, 0, 1, 0}, {0, 0, -1}},
      {"right angle at vertex 0, reversed order", {0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, -1}},
      {"counter-clockwise in z", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1}},
      {"degenerate", {0, 0, 0, 1e-8, 0, 0, 0, 1e-8, 0}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
      {"collinear", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
  };
  for (const Case& c : cases) {
    double n[3];
    TrianglesMap::CalcNormal(c.triangle, n);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], c.normal[k], 1e-12) << c.what;
  }
}

bool box_points_found(const double box[6], const double* triangle) {
  double corners[8][3];
  get_box_corners(box, corners);
  double points[33 * 3];
  int count = 0;
  triangle_box_points(corners, box, triangle, points, &count);
  return count > 0;
}

// The early-out test answers as the full point collection on every axis
// order, for triangles placed on, one unit of the last place off, and
// well clear of the box's planes, in and across the box, half of them flat
// across one axis.
TEST(TrianglesMapMeetsBox, AnswersAsTheBoxPointsOnEveryAxisOrder) {
  const double box[6] = {0.1, 0.2, -0.05, 0.05, 0.3, 0.3125};
  const double planes[3][2] = {{0.1, 0.2}, {-0.05, 0.05}, {0.3, 0.3125}};
  std::vector<double> values[3];
  for (int a = 0; a < 3; ++a) {
    for (double plane : planes[a]) {
      values[a].push_back(plane);
      values[a].push_back(std::nextafter(plane, -1.0));
      values[a].push_back(std::nextafter(plane, 1.0));
      values[a].push_back(plane - 0.02);
      values[a].push_back(plane + 0.02);
    }
    values[a].push_back(0.5 * (planes[a][0] + planes[a][1]));
  }
  unsigned seed = 12345;
  auto pick = [&](int a) {
    seed = seed * 1103515245u + 12345u;
    return values[a][(seed >> 8) % values[a].size()];
  };
  int met = 0, missed = 0, clear = 0;
  for (int n = 0; n < 20000; ++n) {
    double t[9];
    for (int v = 0; v < 3; ++v)
      for (int a = 0; a < 3; ++a) t[3 * v + a] = pick(a);
    if (n % 2 == 0) {  // flat across an axis, as the faces of walls along the grid are
      const int a = (n / 2) % 3;
      t[a] = t[3 + a] = t[6 + a] = pick(a);
    }
    const bool expected = box_points_found(box, t);
    for (int first = 0; first < 3; ++first) ASSERT_EQ(triangle_meets_box(box, t, first), expected) << n;
    ++(expected ? met : missed);
    bool beyond = false;
    for (int a = 0; a < 3; ++a)
      beyond = beyond || std::max({t[a], t[3 + a], t[6 + a]}) < box[2 * a] ||
               std::min({t[a], t[3 + a], t[6 + a]}) > box[2 * a + 1];
    clear += beyond ? 1 : 0;
  }
  // the draw must hold all three kinds for the comparison to mean anything
  EXPECT_GT(met, 1000);
  EXPECT_GT(missed, 1000);
  EXPECT_GT(clear, 1000);
}

TEST(TrianglesMapMeetsBox, KnownCases) {
  const double box[6] = {0, 1, 0, 1, 0, 1};
  struct Case {
    const char* what;
    double triangle[9];
    bool meets;
  } cases[] = {
      {"vertex inside", {0.5, 0.5, 0.5, 3, 3, 3, 3, 4, 3}, true},
      {"large triangle through the box, no vertex in it", {-5, -5, 0.5, 5, -5, 0.5, 0, 10, 0.5}, true},
      {"on the box's face", {-5, -5, 1, 5, -5, 1, 0, 10, 1}, true},
      {"beyond a corner across its diagonal", {2, 0.5, 0.5, 0.5, 2, 0.5, 2, 2, 0.5}, false},
      {"clear on x", {1.5, 0, 0, 2, 0, 0, 2, 1, 1}, false},
      {"edge crossing two sides", {-1, 0.5, 0.5, 2, 0.5, 0.5, 2, 0.6, 3}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(box_points_found(box, c.triangle), c.meets) << c.what;
    for (int first = 0; first < 3; ++first) EXPECT_EQ(triangle_meets_box(box, c.triangle, first), c.meets) << c.what;
  }
}

TEST(TrianglesMapChoice, GridUpToOneHundredThousandTriangles) {
  EXPECT_FALSE(triangles_map_uses_tree(100000, 17));
  EXPECT_TRUE(triangles_map_uses_tree(100001, 17));
  EXPECT_TRUE(triangles_map_uses_tree(3, 4 | 1));
}

// A unit base cube split in 2 x 1 x 1 base cells, the stack two levels deep.
class TrianglesMapOnBox : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = 2;
    setup.box[1] = 2.0;
    setup.level = 2;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
  }
  void TearDown() override { testsupport::free_box_mesh(); }

  // Two triangles covering the square x = const over y, z in [lo, hi],
  // normal +x (or -x when flipped).
  static void AddSquareX(std::vector<double>* t, double x, double lo, double hi, bool flipped) {
    const double a[9] = {x, lo, lo, x, hi, lo, x, hi, hi};
    const double b[9] = {x, lo, lo, x, hi, hi, x, lo, hi};
    for (const double* tri : {a, b}) {
      if (!flipped) {
        t->insert(t->end(), tri, tri + 9);
      } else {
        const double r[9] = {tri[0], tri[1], tri[2], tri[6], tri[7], tri[8], tri[3], tri[4], tri[5]};
        t->insert(t->end(), r, r + 9);
      }
    }
  }

  TrianglesMap Map(const std::vector<double>& t, int32_t flags = 17) {
    TrianglesMap map;
    map.Init(t.data(), static_cast<int32_t>(t.size() / 9));
    EXPECT_TRUE(map.Setup(flags));
    return map;
  }
};

// Two parallel sheets of a thin wall with opposite normals in one brick.
TEST_F(TrianglesMapOnBox, ThinWallSpreadsTheNormalsFully) {
  std::vector<double> t;
  AddSquareX(&t, 0.4, -1.0, 2.0, false);
  AddSquareX(&t, 0.6, -1.0, 2.0, true);
  TrianglesMap map = Map(t);
  BRICK* cell = testsupport::box_brick(0, 0, 0);
  EXPECT_EQ(map.BrickTriangles(cell).size(), 4u);
  EXPECT_NEAR(map.NormalSpread(cell, 1.0), 4.0, 1e-12);
  EXPECT_EQ(map.NormalSpread(testsupport::box_brick(1, 0, 0), 1.0), 0.0) << "no triangle in the other cell";
  std::vector<double> one;
  AddSquareX(&one, 0.4, -1.0, 2.0, false);
  EXPECT_EQ(Map(one).NormalSpread(cell, 0.0), 0.0) << "one flat sheet";
}

TEST_F(TrianglesMapOnBox, FlatSurfaceDoesNotDeviateAFoldedOneDoes) {
  std::vector<double> flat;
  AddSquareX(&flat, 0.5, -1.0, 2.0, false);
  BRICK* cell = testsupport::box_brick(0, 0, 0);
  EXPECT_NEAR(Map(flat).SurfaceDeviation(cell), 0.0, 1e-12);
  // A roof over z: from x = 0.2 at y = 0 and y = 1 to x = 0.7 at y = 0.5.
  const std::vector<double> roof = {0.2, -1.0, -1.0, 0.7, 0.5, -1.0, 0.7, 0.5, 2.0,
                                    0.2, -1.0, -1.0, 0.7, 0.5, 2.0,  0.2, -1.0, 2.0,
                                    0.7, 0.5, -1.0, 0.2, 2.0, -1.0, 0.2, 2.0, 2.0,
                                    0.7, 0.5, -1.0, 0.2, 2.0, 2.0,  0.7, 0.5, 2.0};
  const double deviation = Map(roof).SurfaceDeviation(cell);
  EXPECT_GT(deviation, 0.1);
  EXPECT_LT(deviation, 0.5);
}

// In a two-dimensional task flat along z every brick sees the section
// through the middle of the domain: the slab one finest cell wide (the
// stack is two levels deep: z in [0.375, 0.625]) replaces the brick's own
// extent along z, and the normals are compared in x and y only.
TEST_F(TrianglesMapOnBox, TwoDimensionalSpreadSeesTheMiddleSectionInThePlane) {
  // A thin wall (x = 0.4 and 0.45, opposite normals) over z in [0.55, 0.6]
  // only: above the lower child's box, inside the middle slab.
  const std::vector<double> wall = {0.4,  -1.0, 0.55, 0.4,  2.0, 0.55, 0.4,  2.0, 0.6,
                                    0.45, -1.0, 0.55, 0.45, 2.0, 0.6,  0.45, 2.0, 0.55};
  // A sheet at z = 0.5 in both orientations: opposite normals along z only.
  const std::vector<double> flat = {0.1, 0.1, 0.5, 0.4, 0.1, 0.5, 0.1, 0.4, 0.5,
                                    0.1, 0.1, 0.5, 0.1, 0.4, 0.5, 0.4, 0.1, 0.5};
  BRICK* base = testsupport::box_brick(0, 0, 0);
  ASSERT_TRUE(testsupport::refine(base));
  BRICK* lower = &base->next[0];  // x, y, z in [0, 0.5]
  double box[6];
  TrianglesMap::BrickBox2D(lower, 2, box);
  const double expected[6] = {0.0, 0.5, 0.0, 0.5, 0.375, 0.625};
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(box[k], expected[k]) << k;
  for (const int32_t flags : {17, 17 | 4}) {
    SCOPED_TRACE(flags);
    TrianglesMap walls = Map(wall, flags);
    EXPECT_EQ(walls.NormalSpread(lower, 1.0), 0.0) << "the brick itself holds no triangle";
    EXPECT_NEAR(walls.NormalSpread2D(lower, 1.0, 2), 4.0, 1e-12);
    EXPECT_EQ(walls.NormalSpread2D(&base->next[1], 1.0, 2), 0.0) << "x in [0.5, 1]: no triangle";
    TrianglesMap sheet = Map(flat, flags);
    EXPECT_NEAR(sheet.NormalSpread(lower, 1.0), 4.0, 1e-12);
    EXPECT_EQ(sheet.NormalSpread2D(lower, 1.0, 2), 0.0) << "the normals differ only along the flat axis";
  }
}

// Set-up flag 4 answers through the box tree: the same triangles of every
// brick and the same measures as the grid hash.
TEST_F(TrianglesMapOnBox, BoxTreeAnswersAsTheGridHash) {
  std::vector<double> t;
  AddSquareX(&t, 0.4, -1.0, 2.0, false);
  AddSquareX(&t, 0.6, -1.0, 2.0, true);
  AddSquareX(&t, 1.5, 0.2, 0.7, false);
  TrianglesMap grid = Map(t), tree = Map(t, 17 | 4);
  EXPECT_FALSE(grid.UsesTree());
  EXPECT_TRUE(tree.UsesTree());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    BRICK* cell = testsupport::box_brick(i, 0, 0);
    std::vector<int32_t> a = grid.BrickTriangles(cell), b = tree.BrickTriangles(cell);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    EXPECT_FALSE(b.empty());
    EXPECT_EQ(grid.NormalSpread(cell, 5.0), tree.NormalSpread(cell, 5.0));
    EXPECT_EQ(grid.SurfaceDeviation(cell), tree.SurfaceDeviation(cell));
  }
}

// The closed surface of the box [lo, hi]^3, normals outwards: per axis a
// two triangles on each side, wound around a (or against it on the low side).
std::vector<double> ClosedCube(double lo, double hi) {
  std::vector<double> t;
  for (int a = 0; a < 3; ++a)
    for (const double side : {lo, hi}) {
      const int u = (a + 1) % 3, v = (a + 2) % 3;
      const double corners[4][2] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
      const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (const auto& tri : order)
        for (int c = 0; c < 3; ++c) {
          const int k = side == hi ? tri[c] : tri[2 - c];
          double p[3];
          p[a] = side, p[u] = corners[k][0], p[v] = corners[k][1];
          t.insert(t.end(), p, p + 3);
        }
    }
  return t;
}

// Two closed cubes over 12 x 10 x 8 base cells, the grid hash built with 1,
// 3 and 8 threads: every base cell lists the same triangles in triangle
// order.
TEST(TrianglesMapThreads, GridHashIsTheSameOnAnyThreadCount) {
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = 12;
  setup.n[1] = 10;
  setup.n[2] = 8;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  std::vector<double> t = ClosedCube(0.15, 0.65);
  const std::vector<double> outer = ClosedCube(0.05, 0.9);
  t.insert(t.end(), outer.begin(), outer.end());
  std::vector<std::vector<int32_t>> first;
  for (const char* threads : {"1", "3", "8"}) {
    SCOPED_TRACE(threads);
    const testsupport::ThreadCount count(threads);
    TrianglesMap map;
    map.Init(t.data(), static_cast<int32_t>(t.size() / 9));
    ASSERT_TRUE(map.Setup(17));
    ASSERT_FALSE(map.UsesTree());
    std::vector<std::vector<int32_t>> cells;
    size_t listed = 0;
    for (int32_t k = 0; k < 8; ++k)
      for (int32_t j = 0; j < 10; ++j)
        for (int32_t i = 0; i < 12; ++i) {
          cells.push_back(map.BrickTriangles(testsupport::box_brick(i, j, k)));
          listed += cells.back().size();
          EXPECT_TRUE(std::is_sorted(cells.back().begin(), cells.back().end()));
        }
    EXPECT_GT(listed, 200u);
    if (first.empty()) first = cells;
    else EXPECT_EQ(cells, first);
  }
  testsupport::free_box_mesh();
}

// The inside test answers alike through the grid and through the box tree,
// at points inside, beside and beyond a closed cube.
TEST_F(TrianglesMapOnBox, InsideTestAlikeThroughGridAndTree) {
  const std::vector<double> cube = ClosedCube(0.3, 0.7);
  TrianglesMap grid = Map(cube), tree = Map(cube, 17 | 4);
  ASSERT_TRUE(tree.UsesTree());
  const struct {
    double point[3];
    bool inside;
  } cases[] = {
      {{0.5, 0.5, 0.5}, true},   {{0.31, 0.69, 0.4}, true}, {{0.1, 0.5, 0.5}, false},
      {{0.9, 0.5, 0.5}, false},  {{0.5, 0.2, 0.5}, false},  {{0.5, 0.5, 0.95}, false},
      {{1.5, 0.5, 0.5}, false},  {{0.5, 0.5, -3.0}, false}, {{0.45, 0.55, 0.65}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point[0] << "," << c.point[1] << "," << c.point[2]);
    EXPECT_EQ(grid.IsInside(c.point), c.inside);
    EXPECT_EQ(tree.IsInside(c.point), c.inside);
  }
}

// The swap record brings back the same answers, in grid and in tree mode;
// a damaged record leaves an empty map.
TEST_F(TrianglesMapOnBox, SwapRecordRoundTripsAndDamageLeavesAnEmptyMap) {
  std::vector<double> t;
  AddSquareX(&t, 0.4, -1.0, 2.0, false);
  AddSquareX(&t, 0.6, -1.0, 2.0, true);
  AddSquareX(&t, 1.5, 0.2, 0.7, false);
  BRICK* cell = testsupport::box_brick(0, 0, 0);
  for (int32_t flags : {17, 17 | 4}) {
    SCOPED_TRACE(flags);
    TrianglesMap map = Map(t, flags);
    geomtest::MemFile file;
    ASSERT_EQ(map.Write(file), 1);
    TrianglesMap back;
    ASSERT_EQ(back.Read(file), 1);
    EXPECT_EQ(file.pos, file.bytes.size());
    EXPECT_EQ(back.UsesTree(), map.UsesTree());
    EXPECT_EQ(back.Count(), map.Count());
    EXPECT_EQ(back.BrickTriangles(cell), map.BrickTriangles(cell));
    EXPECT_EQ(back.NormalSpread(cell, 5.0), map.NormalSpread(cell, 5.0));
    // every cell's list, in its order: the read map writes the same record
    geomtest::MemFile again;
    ASSERT_EQ(back.Write(again), 1);
    EXPECT_EQ(again.bytes, file.bytes);
  }
  TrianglesMap map = Map(t);
  geomtest::MemFile good;
  ASSERT_EQ(map.Write(good), 1);
  const int32_t n = map.Count();
  const size_t hash = 3 * 4 + (9 + 3 + 9) * 8 * static_cast<size_t>(n);  // the grid hash's nx
  const size_t lists = hash + 12 + 2 * 4 + 4;  // the first listed triangle
  auto patched = [&](size_t offset, int32_t value) {
    geomtest::MemFile f = good;
    std::memcpy(f.bytes.data() + offset, &value, 4);
    return f;
  };
  struct {
    const char* id;
    geomtest::MemFile file;
  } cases[] = {
      {"truncated", [&] { geomtest::MemFile f = good; f.bytes.resize(f.bytes.size() - 9); return f; }()},
      {"a count beyond the file", patched(0, INT32_MAX / 8)},
      {"normals of other triangles", patched(4 + 72 * static_cast<size_t>(n), 3)},
      {"a grid of other cells", patched(hash, 5)},
      {"falling end positions", patched(hash + 12 + 4, 0)},
      {"a triangle beyond the map", patched(lists, n)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    TrianglesMap read;
    EXPECT_EQ(read.Read(c.file), 0);
    EXPECT_EQ(read.Count(), 0);
    EXPECT_TRUE(read.BrickTriangles(cell).empty());
  }
}

TEST_F(TrianglesMapOnBox, SurfaceCuttingOneEdgeDoesNotDeviate) {
  // A small triangle through the edge x = 0, y = 0 (along z) only.
  const std::vector<double> corner_cut = {-0.1, 0.05, 0.5, 0.05, -0.1, 0.5, 0.05, 0.05, 0.45};
  EXPECT_EQ(Map(corner_cut).SurfaceDeviation(testsupport::box_brick(0, 0, 0)), 0.0);
}

// The surface of a brick as planes: like normals (squared difference below
// 0.1) share a cluster whose normal is its first triangle's and whose
// centre is weighted by the clipped areas; a steeper normal opens a new
// cluster, and the part of a triangle outside the brick does not count.
TEST_F(TrianglesMapOnBox, SurfacePlanesClusterLikeNormalsByArea) {
  const std::vector<double> t = {
      0.1, 0.1, 0.2, 0.5, 0.1, 0.2, 0.1, 0.5, 0.2,   // 0: z = 0.2, area 0.08
      0.5, 0.5, 0.6, 0.9, 0.5, 0.6, 0.5, 0.9, 0.64,  // 1: tilted by about 0.1 rad
      0.2, 0.2, 0.3, 0.2, 0.6, 0.3, 0.2, 0.2, 0.7,   // 2: x = 0.2, normal +x
      0.6, 0.1, 0.8, 1.4, 0.1, 0.8, 0.6, 0.3, 0.8};  // 3: z = 0.8, half of it past x = 1
  TrianglesMap map = Map(t);
  BRICK* cell = testsupport::box_brick(0, 0, 0);
  std::vector<double> normals{9.0}, centres{9.0};
  ASSERT_TRUE(map.GetSurfacePlanes(cell, &normals, &centres));
  ASSERT_EQ(normals.size(), 6u);
  ASSERT_EQ(centres.size(), 6u);
  EXPECT_NEAR(normals[0], 0.0, 1e-12);
  EXPECT_NEAR(normals[1], 0.0, 1e-12);
  EXPECT_NEAR(normals[2], 1.0, 1e-12) << "the cluster keeps its first normal";
  EXPECT_NEAR(normals[3], 1.0, 1e-12);
  // Cluster 0: triangle 0, triangle 1 (area 0.5 |(0.4,0,0) x (0,0.4,0.04)|)
  // and the part x <= 1 of triangle 3 (a trapezoid of area 0.06, centre
  // (7/9, 8/45, 0.8)).
  const double a0 = 0.08, a1 = 0.5 * std::sqrt(0.016 * 0.016 + 0.16 * 0.16), a3 = 0.06;
  const double c0[3] = {0.7 / 3, 0.7 / 3, 0.2}, c1[3] = {1.9 / 3, 1.9 / 3, 1.84 / 3},
               c3[3] = {7.0 / 9, 8.0 / 45, 0.8};
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(centres[k], (a0 * c0[k] + a1 * c1[k] + a3 * c3[k]) / (a0 + a1 + a3), 1e-12) << k;
  const double c2[3] = {0.2, 1.0 / 3, 1.3 / 3};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(centres[3 + k], c2[k], 1e-12) << k;

  std::vector<double> weights;
  double box[6];
  cell->get_bounds(box);
  map.SurfacePlanes(box, {3, 0}, &normals, &centres, &weights);
  ASSERT_EQ(weights.size(), 1u);
  EXPECT_NEAR(weights[0], a3 + a0, 1e-12);

  normals.assign(3, 1.0);
  TrianglesMap first = Map(std::vector<double>(t.begin(), t.begin() + 9));
  EXPECT_FALSE(first.GetSurfacePlanes(testsupport::box_brick(1, 0, 0), &normals, &centres)) << "the other cell";
  EXPECT_TRUE(normals.empty());
}

// A bump poking through the side x = 1 of cell (0, 0, 0) away from the
// side's edges is seen only when the cell beside it is refined; a sheet that
// cuts the side's edges is seen by them already.
TEST_F(TrianglesMapOnBox, FacePiercedByABumpBesideARefinedNeighbour) {
  const std::vector<double> bump = {0.8, 0.5, 0.4, 1.2, 0.5, 0.6, 0.8, 0.5, 0.6};
  const std::vector<double> sheet = {0.8, 0.5, -1.0, 1.2, 0.5, 2.0, 0.8, 0.5, 2.0};
  BRICK* cell = testsupport::box_brick(0, 0, 0);
  TrianglesMap bumped = Map(bump), sheeted = Map(sheet);
  EXPECT_FALSE(bumped.FacePierced(cell)) << "no refined neighbour";
  ASSERT_TRUE(testsupport::refine(testsupport::box_brick(1, 0, 0)));
  EXPECT_TRUE(bumped.FacePierced(cell));
  EXPECT_FALSE(sheeted.FacePierced(cell)) << "the side's edges cut the sheet";
  EXPECT_FALSE(Map({0.2, 0.5, 0.4, 0.6, 0.5, 0.6, 0.2, 0.5, 0.6}).FacePierced(cell)) << "inside the cell";
}

// The measures with the brick's triangles taken in connected groups.
class TrianglesMapGroups : public TrianglesMapOnBox {
 protected:
  void TearDown() override {
    TrianglesGrouping = STrianglesGrouping{};
    TrianglesMapOnBox::TearDown();
  }
  // The plane x = const over y in [-1, 2], z in [-0.5, 2.5] as two
  // triangles, normal +x (or -x when flipped); their shared diagonal
  // passes through the sides y = 0 and y = 1 of cell (0, 0, 0).
  static void AddSheetX(std::vector<double>* t, double x, bool flipped) {
    const double a[9] = {x, -1.0, -0.5, x, 2.0, -0.5, x, 2.0, 2.5};
    const double b[9] = {x, -1.0, -0.5, x, 2.0, 2.5, x, -1.0, 2.5};
    for (const double* tri : {a, b}) {
      const int order[3] = {0, flipped ? 2 : 1, flipped ? 1 : 2};
      for (int v : order) t->insert(t->end(), tri + 3 * v, tri + 3 * v + 3);
    }
  }
  static std::vector<double> ThinWall() {
    std::vector<double> t;
    AddSheetX(&t, 0.4, false);
    AddSheetX(&t, 0.6, true);
    return t;
  }
  struct SMeasures {
    double spread, deviation;
  };
  static SMeasures Measure(TrianglesMap& map, BRICK* cell, bool grouped) {
    TrianglesGrouping.measures = grouped;
    return {map.NormalSpread(cell, 5.0), map.SurfaceDeviation(cell)};
  }
};

TEST_F(TrianglesMapGroups, SheetsJoinOnlyAcrossEdgesThroughTheBricksSides) {
  // A roof folded along a ridge that runs through the sides z = 0 and z = 1.
  const std::vector<double> roof = {0.2, -1.0, -1.0, 0.7, 0.5, -1.0, 0.7, 0.5, 2.0,
                                    0.2, -1.0, -1.0, 0.7, 0.5, 2.0,  0.2, -1.0, 2.0,
                                    0.7, 0.5, -1.0, 0.2, 2.0, -1.0, 0.2, 2.0, 2.0,
                                    0.7, 0.5, -1.0, 0.2, 2.0, 2.0,  0.7, 0.5, 2.0};
  // Two triangles folded along an edge that lies wholly inside the cell;
  // the lower pokes out through z = 0.
  const std::vector<double> inner_fold = {0.3, 0.2, 0.2, 0.3, 0.5, -1.0, 0.3, 0.8, 0.2,
                                          0.3, 0.2, 0.2, 0.3, 0.8, 0.2,  0.6, 0.5, 0.9};
  struct Case {
    const char* what;
    std::vector<double> triangles;
    bool one_group;
  };
  const std::vector<Case> cases = {
      {"two sheets of a thin wall", ThinWall(), false},
      {"a roof", roof, true},
      {"a fold inside the cell", inner_fold, false},
  };
  BRICK* cell = testsupport::box_brick(0, 0, 0);
  for (const Case& c : cases)
    for (const int32_t flags : {17, 17 | 4}) {
      SCOPED_TRACE(std::string(c.what) + (flags & 4 ? ", box tree" : ", grid"));
      TrianglesMap map = Map(c.triangles, flags);
      const SMeasures whole = Measure(map, cell, false);
      const SMeasures grouped = Measure(map, cell, true);
      EXPECT_GT(whole.spread, 0.1);
      if (c.one_group) {
        EXPECT_EQ(grouped.spread, whole.spread);
        EXPECT_EQ(grouped.deviation, whole.deviation);
        EXPECT_GT(grouped.deviation, 0.1);
      } else {
        EXPECT_EQ(grouped.spread, 0.0) << "each piece is flat";
      }
    }
}

// Without grouping the plane through the edge crossings runs between the
// sheets of a thin wall (x = 0.5); each sheet alone lies in its own plane.
TEST_F(TrianglesMapGroups, ThinWallNeitherSpreadsNorDeviatesSheetBySheet) {
  TrianglesMap map = Map(ThinWall());
  BRICK* cell = testsupport::box_brick(0, 0, 0);
  const SMeasures whole = Measure(map, cell, false);
  EXPECT_NEAR(whole.spread, 4.0, 1e-12);
  EXPECT_NEAR(whole.deviation, 0.1, 1e-12);
  const SMeasures grouped = Measure(map, cell, true);
  EXPECT_EQ(grouped.spread, 0.0);
  EXPECT_NEAR(grouped.deviation, 0.0, 1e-12);
  EXPECT_EQ(map.NormalSpread(testsupport::box_brick(1, 0, 0), 0.0), 0.0) << "no triangle in the other cell";
  EXPECT_EQ(map.SurfaceDeviation(testsupport::box_brick(1, 0, 0)), 0.0);
}

TEST_F(TrianglesMapGroups, SurfacePlanesClusterEachGroupApart) {
  // Two parallel sheets facing the same way: one cluster of the whole list
  // (centred between them), one per sheet when grouped.
  std::vector<double> t;
  AddSheetX(&t, 0.3, false);
  AddSheetX(&t, 0.7, false);
  TrianglesMap map = Map(t);
  BRICK* cell = testsupport::box_brick(0, 0, 0);
  std::vector<double> normals, centres;
  ASSERT_TRUE(map.GetSurfacePlanes(cell, &normals, &centres));
  ASSERT_EQ(centres.size(), 3u);
  EXPECT_NEAR(centres[0], 0.5, 1e-12);
  TrianglesGrouping.measures = true;
  ASSERT_TRUE(map.GetSurfacePlanes(cell, &normals, &centres));
  ASSERT_EQ(centres.size(), 6u);
  ASSERT_EQ(normals.size(), 6u);
  const double expected[6] = {0.3, 0.5, 0.5, 0.7, 0.5, 0.5};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(centres[k], expected[k], 1e-12) << k;
  for (int k = 0; k < 6; k += 3) EXPECT_NEAR(normals[k], 1.0, 1e-12) << k;
}

TEST_F(TrianglesMapGroups, TwoDimensionalSpreadHasItsOwnSwitch) {
  // The two single-triangle walls of the section test, x = 0.4 and 0.45.
  const std::vector<double> wall = {0.4,  -1.0, 0.55, 0.4,  2.0, 0.55, 0.4,  2.0, 0.6,
                                    0.45, -1.0, 0.55, 0.45, 2.0, 0.6,  0.45, 2.0, 0.55};
  BRICK* base = testsupport::box_brick(0, 0, 0);
  ASSERT_TRUE(testsupport::refine(base));
  BRICK* lower = &base->next[0];
  TrianglesMap map = Map(wall);
  TrianglesGrouping.measures = true;
  EXPECT_NEAR(map.NormalSpread2D(lower, 1.0, 2), 4.0, 1e-12);
  TrianglesGrouping = STrianglesGrouping{false, true};
  EXPECT_EQ(map.NormalSpread2D(lower, 1.0, 2), 0.0);
}

TEST_F(TrianglesMapGroups, GroupsSurviveTheSwapRecord) {
  TrianglesMap map = Map(ThinWall());
  BRICK* cell = testsupport::box_brick(0, 0, 0);
  TrianglesGrouping.measures = true;
  ASSERT_EQ(map.NormalSpread(cell, 5.0), 0.0);
  geomtest::MemFile file;
  ASSERT_EQ(map.Write(file), 1);
  TrianglesMap back;
  ASSERT_EQ(back.Read(file), 1);
  EXPECT_EQ(back.NormalSpread(cell, 5.0), 0.0);
  TrianglesGrouping.measures = false;
  EXPECT_NEAR(back.NormalSpread(cell, 5.0), 4.0, 1e-12);
}

}  // namespace
