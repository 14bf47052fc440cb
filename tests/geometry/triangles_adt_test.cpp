// The triangle box tree against a plain scan of every triangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "common/geometry/c_hash_tables.h"
#include "common/geometry/geom_kernels.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_fw_crd.h"
#include "geometry/geom_fixtures.h"

namespace {

// Corners holds nine doubles per triangle (x, y, z of its three vertices in turn) and normals
// three, so triangle i starts at corners[9 * i] and normals[3 * i]. Count() looks at corners
// alone, so code that adds a triangle has to append to both vectors.
struct STriangles {
  std::vector<double> corners, normals;
  int32_t Count() const { return static_cast<int32_t>(corners.size() / 9); }
};

// n small triangles scattered in the unit cube, with their unit normals.
STriangles RandomTriangles(int32_t n, uint32_t seed) {
  // The caller's seed fixes the random sequence, so a failing query comes up again on the next run
  // of the same build.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> where(0.0, 1.0), offset(-0.08, 0.08);
  STriangles t;
  for (int32_t i = 0; i < n; ++i) {
    const double c[3] = {where(random), where(random), where(random)};
    double v[9];
    // k % 3 picks the coordinate, which keeps all three vertices within 0.08 of one centre per
    // axis. Corners can therefore lie a little outside the unit cube, between -0.08 and 1.08.
    for (int k = 0; k < 9; ++k) v[k] = c[k % 3] + offset(random);
    t.corners.insert(t.corners.end(), v, v + 9);
    const double e1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]}, e2[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
    // The cross product of the two edges leaving vertex 0, so the normal follows the vertex order
    // by the right-hand rule.
    double n3[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double length = std::sqrt(n3[0] * n3[0] + n3[1] * n3[1] + n3[2] * n3[2]);
    for (double& x : n3) x /= length;
    t.normals.insert(t.normals.end(), n3, n3 + 3);
  }
  return t;
}

// The triangles meeting the box by a scan of all of them, clipped to the
// triangles' bounding box as the tree clips its queries.
std::vector<int32_t> Scan(const STriangles& t, const double box[6]) {
  // Each axis has its minimum at 2 * axis and its maximum at 2 * axis + 1. The bounds start
  // inverted so that the first corner replaces both. Corner value 4, for example, is a y (4 % 3 =
  // 1) and updates bound[2] and bound[3].
  double bound[6] = {1e300, -1e300, 1e300, -1e300, 1e300, -1e300};
  for (size_t i = 0; i < t.corners.size(); ++i) {
    bound[2 * (i % 3)] = std::min(bound[2 * (i % 3)], t.corners[i]);
    bound[2 * (i % 3) + 1] = std::max(bound[2 * (i % 3) + 1], t.corners[i]);
  }
  double clipped[6];
  for (int k = 0; k < 3; ++k) {
    // A gap on one axis is enough to rule out a meeting. The comparisons are strict, so boxes that
    // just touch go on, and past this check the clipped box has no minimum above its maximum.
    if (box[2 * k] > bound[2 * k + 1] || bound[2 * k] > box[2 * k + 1]) return {};
    clipped[2 * k] = std::max(box[2 * k], bound[2 * k]);
    clipped[2 * k + 1] = std::min(box[2 * k + 1], bound[2 * k + 1]);
  }
  double corners[8][3];
  get_box_corners(clipped, corners);
  std::vector<int32_t> found;
  for (int32_t i = 0; i < t.Count(); ++i) {
    double points[33 * 3];
    int count = 0;
    // Only the number of contact points matters here. Ids are pushed in ascending order, which is
    // why the tests sort the tree's answer but not this one.
    triangle_box_points(corners, clipped, &t.corners[9 * static_cast<size_t>(i)], points, &count);
    if (count > 0) found.push_back(i);
  }
  return found;
}

TEST(TrianglesADT, FindsWhatAScanFindsInRandomBoxes) {
  const STriangles t = RandomTriangles(600, 7);
  TrianglesADT tree;
  ASSERT_TRUE(tree.Create(t.corners.data(), t.normals.data(), t.Count()));
  // The scattered triangles have extent along all three axes, so no axis is reported as flat; the
  // square at constant z further down reports axis 2.
  EXPECT_EQ(tree.FlatAxis(), -1);
  std::mt19937 random(11);
  // Boxes may start beyond the triangles, for example at 1.15 on an axis where no corner exceeds
  // 1.08, so empty answers are tested along with the others.
  std::uniform_real_distribution<double> where(-0.2, 1.2), size(0.0, 0.3);
  int nonEmpty = 0;
  for (int q = 0; q < 300; ++q) {
    double box[6];
    for (int k = 0; k < 3; ++k) {
      box[2 * k] = where(random);
      box[2 * k + 1] = box[2 * k] + size(random);
    }
    std::vector<int32_t> found;
    const int32_t count = tree.GetTriangles(t.corners.data(), box, &found);
    ASSERT_EQ(count, static_cast<int32_t>(found.size()));
    std::sort(found.begin(), found.end());
    const std::vector<int32_t> expected = Scan(t, box);
    // Comparing whole sorted lists catches a missed id, an extra one and one reported twice.
    ASSERT_EQ(found, expected) << "query " << q;
    EXPECT_EQ(tree.HasTriangle(t.corners.data(), box), !expected.empty());
    nonEmpty += expected.empty() ? 0 : 1;
  }
  EXPECT_GT(nonEmpty, 100);  // the queries do meet triangles
}

// One tree object is built again and again here, so each Create must also replace what the
// previous one left.
TEST(TrianglesADT, SingleTriangleFlatSurfacesAndLines) {
  const STriangles one = RandomTriangles(1, 3);
  TrianglesADT tree;
  ASSERT_TRUE(tree.Create(one.corners.data(), one.normals.data(), 1));
  EXPECT_EQ(tree.NodeCount(), 1u);
  EXPECT_EQ(tree.StackSize(), 2u);  // the largest depth, 1, plus one
  const double everything[6] = {-1, 2, -1, 2, -1, 2}, outside[6] = {3, 4, 3, 4, 3, 4};
  EXPECT_TRUE(tree.HasTriangle(one.corners.data(), everything));
  EXPECT_FALSE(tree.HasTriangle(one.corners.data(), outside));

  // a tessellated square in the plane z = 0.5: the planar tree across z
  STriangles flat;
  // Two triangles per cell give 200 in all, with ids 2 * (10 * i + j) and the next one: cell i =
  // 1, j = 2 holds triangles 24 and 25.
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) {
      const double x = 0.1 * i, y = 0.1 * j;
      // Both halves share the cell's diagonal and run counter-clockwise seen from +z, in agreement
      // with the normal (0, 0, 1) stored for them.
      const double a[9] = {x, y, 0.5, x + 0.1, y, 0.5, x + 0.1, y + 0.1, 0.5};
      const double b[9] = {x, y, 0.5, x + 0.1, y + 0.1, 0.5, x, y + 0.1, 0.5};
      flat.corners.insert(flat.corners.end(), a, a + 9);
      flat.corners.insert(flat.corners.end(), b, b + 9);
      flat.normals.insert(flat.normals.end(), {0, 0, 1, 0, 0, 1});
    }
  ASSERT_TRUE(tree.Create(flat.corners.data(), flat.normals.data(), flat.Count()));
  EXPECT_EQ(tree.FlatAxis(), 2);
  // The box lies within the first cell in x and y, and spans z from 0 to 1. Scan clips that z
  // range to the surface, leaving a box of no thickness at 0.5.
  const double corner[6] = {0.0, 0.05, 0.0, 0.05, 0.0, 1.0};
  std::vector<int32_t> found;
  tree.GetTriangles(flat.corners.data(), corner, &found);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, Scan(flat, corner));

  // all corners on one line: no tree, and an empty tree answers nothing
  const std::vector<double> line = {0, 0, 0, 1, 0, 0, 2, 0, 0}, normal = {0, 0, 1};
  // The tree still holds the square at this point, so a refused Create has to drop the old nodes
  // and not just return false.
  EXPECT_FALSE(tree.Create(line.data(), normal.data(), 1));
  EXPECT_EQ(tree.NodeCount(), 0u);
  EXPECT_EQ(tree.GetTriangles(line.data(), everything, &found), 0);
}

TEST(TrianglesADT, RecordRoundTripsAndHostileRecordsLeaveNoTree) {
  const STriangles t = RandomTriangles(200, 5);
  TrianglesADT tree;
  ASSERT_TRUE(tree.Create(t.corners.data(), t.normals.data(), t.Count()));
  geomtest::MemFile good;
  ASSERT_EQ(tree.Write(good), 1);
  // N, N nodes, M, M codes, P, D, the flat axis, box and root region
  const size_t n = tree.NodeCount();
  // The fixed fields take 161 bytes and each node adds 10, so 100 nodes would make 1161 bytes. The
  // patch offsets below rely on this layout.
  ASSERT_EQ(good.bytes.size(), 4 + 8 * n + 4 + 2 * n + 4 + 4 + 1 + 18 * 8);
  TrianglesADT back;
  ASSERT_EQ(back.Read(good, t.Count()), 1);
  EXPECT_EQ(back.StackSize(), tree.StackSize());
  const double box[6] = {0.2, 0.6, 0.1, 0.5, 0.3, 0.4};
  std::vector<int32_t> a, b;
  // The two answers are compared unsorted: the tree read back must report the same ids in the same
  // order.
  tree.GetTriangles(t.corners.data(), box, &a);
  back.GetTriangles(t.corners.data(), box, &b);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.empty());

  // Each call patches its own copy of the good record, so a case differs from it in one four-byte
  // field only.
  auto patched = [&](size_t offset, int32_t value) {
    geomtest::MemFile f = good;
    std::memcpy(f.bytes.data() + offset, &value, 4);
    return f;
  };
  // These are the offsets of M and of P, with D four bytes after P. For 100 nodes they would be
  // 804 and 1008; offset 0 is N and offset 4 the start of the first node.
  const size_t afterNodes = 4 + 8 * n, afterCodes = afterNodes + 4 + 2 * n;
  struct {
    const char* id;
    geomtest::MemFile file;
  } cases[] = {
      {"truncated", [&] { geomtest::MemFile f = good; f.bytes.resize(f.bytes.size() - 5); return f; }()},
      {"more nodes than triangles", patched(0, t.Count() + 1)},
      {"a child beyond the nodes", patched(4, static_cast<int32_t>(n))},
      {"code count not the triangles'", patched(afterNodes, 3)},
      {"stack of no depth", patched(afterCodes, 0)},
      {"bound stacks not six longer", patched(afterCodes + 4, 2)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    TrianglesADT read;
    // A refused record must leave an empty tree that can still be queried, not one with part of
    // the nodes in it.
    EXPECT_EQ(read.Read(c.file, t.Count()), 0);
    EXPECT_EQ(read.NodeCount(), 0u);
    EXPECT_FALSE(read.HasTriangle(t.corners.data(), box));
  }

  TrianglesADT empty;
  geomtest::MemFile zero;
  ASSERT_EQ(empty.Write(zero), 1);
  EXPECT_EQ(zero.bytes.size(), 4u);
  // An empty tree's record is its node count alone. Reading it succeeds, and must clear the
  // 200-triangle tree that back held until now.
  EXPECT_EQ(back.Read(zero, t.Count()), 1);
  EXPECT_EQ(back.NodeCount(), 0u);
}


// The edge rows of every triangle, in the plane of its normal's dominant axis.
std::vector<double> EdgeRows(const STriangles& t) {
  // Nine values per triangle, at the same stride as the corners. Rows belong to the axis they were
  // computed for, so later point tests must pass the same dominant axis of the normal.
  std::vector<double> rows(t.corners.size());
  for (int32_t i = 0; i < t.Count(); ++i) {
    const size_t s = static_cast<size_t>(i);
    calc_triangle_bary_coefs(&t.corners[9 * s], get_max_abs_index(&t.normals[3 * s], 3), &rows[9 * s]);
  }
  return rows;
}

// Lines along each axis through random points: the tree finds the crossings
// that a scan of every triangle finds, with the coordinate and the side.
TEST(TrianglesADT, RayCrossingsAsAScanFindsThem) {
  const STriangles t = RandomTriangles(800, 5);
  const std::vector<double> rows = EdgeRows(t);
  TrianglesADT tree;
  ASSERT_TRUE(tree.Create(t.corners.data(), t.normals.data(), t.Count()));
  std::mt19937 random(13);
  std::uniform_real_distribution<double> where(-0.1, 1.1);
  int crossed = 0;
  for (int q = 0; q < 300; ++q) {
    const int axis = q % 3;
    const double point[3] = {where(random), where(random), where(random)};
    double p0[3] = {point[0], point[1], point[2]}, p1[3] = {point[0], point[1], point[2]};
    // The triangles stay within -0.08 to 1.08, so a segment from -10 to 10 stands for the whole
    // line.
    p0[axis] = -10.0, p1[axis] = 10.0;
    std::vector<std::pair<int32_t, double>> expected;
    for (int32_t i = 0; i < t.Count(); ++i) {
      const size_t s = static_cast<size_t>(i);
      double at[3];
      // The crossing is first found on the triangle's plane, then tested against its edges in the
      // projection of its own dominant axis, which need not be the line's axis. The expected sign
      // is -1 when the normal's component along the line is zero or negative, otherwise 1.
      if (axis_segment_plane_crossing(&t.corners[9 * s], &t.normals[3 * s], p0, p1, axis, at) &&
          is_point_in_triangle(at, &rows[9 * s], get_max_abs_index(&t.normals[3 * s], 3)))
        expected.emplace_back(i, t.normals[3 * s + axis] <= 0.0 ? -1.0 : 1.0);
    }
    std::vector<int32_t> ids;
    std::vector<STriangleCrossing> crossings;
    const int32_t count =
        tree.GetRayCrossings(t.corners.data(), t.normals.data(), rows.data(), point, axis, &ids, &crossings);
    ASSERT_EQ(count, static_cast<int32_t>(ids.size()));
    ASSERT_EQ(ids.size(), crossings.size());
    std::vector<std::pair<int32_t, double>> found;
    for (size_t k = 0; k < ids.size(); ++k) {
      found.emplace_back(ids[k], crossings[k].sign);
      // Putting the reported coordinate back into the query point gives the crossing in space,
      // which must lie in the triangle with the matching id; ids and crossings run in parallel.
      double on[3] = {point[0], point[1], point[2]};
      on[axis] = crossings[k].coordinate;
      ASSERT_TRUE(is_point_in_triangle(on, &rows[9 * static_cast<size_t>(ids[k])],
                                       get_max_abs_index(&t.normals[3 * static_cast<size_t>(ids[k])], 3)));
    }
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found, expected) << "line " << q << " along axis " << axis;
    crossed += expected.empty() ? 0 : 1;
  }
  EXPECT_GT(crossed, 100);  // the lines do cross triangles
}

// No crossing without a tree, with the line beside the box, or from a tree
// built across a flat axis.
TEST(TrianglesADT, RayCrossingsOfEmptyBesideAndPlanarTrees) {
  const STriangles t = RandomTriangles(50, 9);
  const std::vector<double> rows = EdgeRows(t);
  TrianglesADT tree;
  // Both lists start with a stale entry, so the first call shows that they are emptied even when
  // there is no tree.
  std::vector<int32_t> ids = {7};
  std::vector<STriangleCrossing> crossings = {{1.0, 1.0}};
  const double centre[3] = {0.5, 0.5, 0.5}, beside[3] = {0.5, 5.0, 0.5};
  EXPECT_EQ(tree.GetRayCrossings(t.corners.data(), t.normals.data(), rows.data(), centre, 0, &ids, &crossings), 0);
  EXPECT_TRUE(ids.empty() && crossings.empty());
  ASSERT_TRUE(tree.Create(t.corners.data(), t.normals.data(), t.Count()));
  EXPECT_EQ(tree.GetRayCrossings(t.corners.data(), t.normals.data(), rows.data(), beside, 0, &ids, &crossings), 0);
  // Axis 3 does not exist, and the call answers with no crossings.
  EXPECT_EQ(tree.GetRayCrossings(t.corners.data(), t.normals.data(), rows.data(), centre, 3, &ids, &crossings), 0);
  const std::vector<double> flat = {0, 0, 0.5, 1, 0, 0.5, 1, 1, 0.5, 0, 0, 0.5, 1, 1, 0.5, 0, 1, 0.5};
  const std::vector<double> up = {0, 0, 1, 0, 0, 1};
  STriangles square{flat, up};
  const std::vector<double> squareRows = EdgeRows(square);
  ASSERT_TRUE(tree.Create(flat.data(), up.data(), 2));
  ASSERT_EQ(tree.FlatAxis(), 2);
  // The line along z through (0.5, 0.5) does meet the square, on its diagonal, yet a tree
  // flattened across z reports nothing for it.
  EXPECT_EQ(tree.GetRayCrossings(flat.data(), up.data(), squareRows.data(), centre, 2, &ids, &crossings), 0);
}

}  // namespace
