/*
 * Checks how triangles are joined to their neighbours across each side, and how the resulting
 * record is walked, saved and loaded. Most tests build a Connected from a list of nine doubles per
 * triangle, which hashes the triangles and runs Make, and then query its record by triangle and
 * side. Side s is the one opposite vertex s. Make finds exactly shared sides first and overlapping
 * collinear sides in a second pass, and several tests build the same triangles with and without
 * that second pass to tell the two apart.
 */
#include "common/geometry/c_triangles_connector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/geometry/geom_log.h"
#include "common/geometry/v_triang_func.h"
#include "geometry/geom_fixtures.h"

namespace {

// Global because the log sink is a plain function with no context argument. Each Connected clears
// it before Make, so it holds the text of the latest one.
std::string log_text;
void capture(const char* text) { log_text += text; }

// Hashes the triangles as the geometry records do and builds the record.
struct Connected {
  CRefArray<double> tris;
  CHashTable hash;
  std::vector<int8_t> axes;
  CSwapTriangles record;

  // Does the steps in the order they depend on each other: copy the triangles, find their axes,
  // build the hash, connect. A sameBodyOnly of 1 leaves out the second pass.
  explicit Connected(const std::vector<double>& values, int sameBodyOnly = 0) {
    tris.Alloc(int32_t(values.size()), mem__c_geometry_triangles__m_Triangles);
    std::copy(values.begin(), values.end(), tris.data);
    const int32_t n = tris.count / 9;
    axes.resize(n);
    for (int32_t t = 0; t < n; ++t) {
      double normal[3] = {0, 0, 0};
      calc_triangle_normal(tris.data + 9 * t, normal);
      // Picks the axis of the largest normal component: (0, 0, 1) gives 2. The comparison is
      // strict, so a tie goes to the lower axis and a zero normal gives 0.
      int axis = 0;
      for (int k = 1; k < 3; ++k)
        if (std::fabs(normal[k]) > std::fabs(normal[axis])) axis = k;
      axes[t] = int8_t(axis);
    }
    hash.cellCount[0] = hash.cellCount[1] = hash.cellCount[2] = 6;
    hash.Build(tris, nullptr, axes.data());
    log_text.clear();
    // The sink is set only around Make, so text logged while hashing is not captured.
    geom_set_log_sink(capture);
    made = record.Make(hash, tris, axes.data(), sameBodyOnly);
    geom_set_log_sink(nullptr);
  }
  int made = 0;

  // True when b is listed across side s of a.
  bool across(int32_t a, int s, int32_t b) const {
    // A triangle has one neighbour list, cut into a range per side. SideEnd is exclusive, so a
    // side without neighbours runs no pass.
    for (int32_t i = record.SideBegin(a, s); i < record.SideEnd(a, s); ++i)
      if (record.Neighbour(a, i) == b) return true;
    return false;
  }
};

TEST(CTrianglesConnector, ClosedBoxHasEveryEdgeSharedTwice) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
  Connected c(geomtest::tessellated_box(lo, hi, 4));
  ASSERT_EQ(c.made, 1);
  const int32_t n = c.record.Count();
  for (int32_t t = 0; t < n; ++t) {
    ASSERT_EQ(c.record.NeighbourCount(t), 3) << t;
    for (int s = 0; s < 3; ++s) {
      ASSERT_EQ(c.record.SideEnd(t, s) - c.record.SideBegin(t, s), 1);
      // Symmetric: the neighbour lists t back across the shared side.
      const int32_t nb = c.record.Neighbour(t, c.record.SideBegin(t, s));
      // AreNeighbours reports the shared side as each triangle numbers it. The two numbers can
      // differ, so the way back must be looked up with sideB, not s.
      int sideA, sideB;
      ASSERT_TRUE(AreNeighbours(c.tris.data + 9 * t, c.tris.data + 9 * nb, false, &sideA, &sideB));
      EXPECT_EQ(sideA, s);
      EXPECT_TRUE(c.across(nb, sideB, t));
    }
  }
  EXPECT_NE(log_text.find("100.00 % (good connect) - 0.00 % (bad connect). Min: 3. Max: 3."), std::string::npos)
      << log_text;
}

TEST(CTrianglesConnector, IcosphereIsClosed) {
  const double centre[3] = {1, 2, 3};
  Connected c(geomtest::icosphere(centre, 2.0, 3));
  ASSERT_EQ(c.made, 1);
  for (int32_t t = 0; t < c.record.Count(); ++t) EXPECT_EQ(c.record.NeighbourCount(t), 3) << t;
}

// Two triangles on the left share the long edge's line with one on the
// right: a T-junction at (1, 1, 0).
std::vector<double> t_junction() {
  return {0, 0, 0, 1, 0, 0, 1, 1, 0,   // 0: side 0 is (1,0)-(1,1)
          0, 0, 0, 1, 1, 0, 1, 2, 0,   // 1: side 0 is (1,1)-(1,2)
          1, 0, 0, 2, 1, 0, 1, 2, 0};  // 2: long side (1,2)-(1,0) opposite vertex 1
}

TEST(CTrianglesConnector, TJunctionIsConnectedInTheSecondPassOnly) {
  Connected c(t_junction());
  ASSERT_EQ(c.made, 1);
  // Triangle 2's long side (opposite vertex 1) overlaps the short sides of
  // 0 and 1 along x = 1.
  EXPECT_TRUE(c.across(2, 1, 0));
  EXPECT_TRUE(c.across(2, 1, 1));
  EXPECT_TRUE(c.across(0, 0, 2));
  EXPECT_TRUE(c.across(1, 0, 2));
  // Without the second pass, the vertex (1, 1, 0) in the middle of triangle 2's long side joins
  // nothing. Triangles 0 and 1 still meet, as both ends of their common side are equal.
  Connected firstPassOnly(t_junction(), 1);
  EXPECT_FALSE(firstPassOnly.across(2, 1, 0));
  EXPECT_FALSE(firstPassOnly.across(0, 0, 2));
  EXPECT_TRUE(firstPassOnly.across(0, 1, 1));  // the exact shared side (0,0)-(1,1)
  EXPECT_TRUE(firstPassOnly.across(1, 2, 0));
}

TEST(CTrianglesConnector, RoundOffSeamIsJoinedInTheSecondPassOnly) {
  // Two triangles whose shared side differs by round-off at one end.
  const std::vector<double> t = {0, 0, 0, 1, 0, 0, 0, 1, 0,  //
                                 1, 1e-16, 0, 1, 1, 0, 0, 1, 0};
  // 0 and 1e-16 are different doubles, so the exact match fails at that end and only the overlap
  // test joins the sides.
  Connected both(t);
  EXPECT_TRUE(both.across(0, 0, 1));
  EXPECT_TRUE(both.across(1, 1, 0));
  Connected exactOnly(t, 1);
  EXPECT_EQ(exactOnly.record.NeighbourCount(0), 0);
}

TEST(CTrianglesConnector, RepeatedVertexPairsTwoDistinctVertices) {
  // A pole triangle with a repeated vertex beside a regular one.
  const double base[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  const double pole[9] = {0, 0, 0, 0, 0, 0, 2, 0, 0};
  int a = -1, b = -1;
  ASSERT_TRUE(AreNeighbours(base, pole, false, &a, &b));
  // The common side (0,0)-(2,0) joins vertices 0 and 1 of base, hence side 2. In pole it joins
  // vertex 2 to either copy of the repeated vertex; the first copy counts, which leaves vertex 1
  // opposite and gives side 1.
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  // All three vertices coincide, so the triangle shares a point with base but no side.
  const double point[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(AreNeighbours(base, point, false, &a, &b));
  std::vector<double> t(base, base + 9);
  t.insert(t.end(), pole, pole + 9);
  Connected c(t);
  ASSERT_EQ(c.made, 1);
  EXPECT_TRUE(c.across(0, 2, 1));
}

TEST(CTrianglesConnector, PairTestCases) {
  // The lower side of base covers x from 0 to 2. A side from 2 to 3 has only a point in common
  // with it and is refused; one from 1 to 3 shares the stretch from 1 to 2 and is accepted.
  const double base[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  struct Case {
    const char* id;
    double other[9];
    bool overlap;
    bool expected;
  } cases[] = {
      {"exact side", {2, 0, 0, 0, 2, 0, 2, 2, 0}, false, true},
      {"round-off side", {2, 1e-15, 0, 0, 2, 0, 2, 2, 0}, false, false},
      {"collinear end to end", {2, 0, 0, 3, 0, 0, 2.5, -1, 0}, true, false},
      {"collinear overlap", {1, 0, 0, 3, 0, 0, 2, -1, 0}, true, true},
      {"collinear inside", {0.5, 0, 0, 1.5, 0, 0, 1, -1, 0}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    int a = -1, b = -1;
    EXPECT_EQ(AreNeighbours(base, c.other, c.overlap, &a, &b), c.expected);
  }
}

TEST(CTrianglesConnector, NonManifoldSideKeepsTheMostCoplanarNeighbour) {
  // Triangle 0 in z = 0; across its side (1,0)-(0,1): a coplanar triangle,
  // a steep fin and a shallow fin.
  const std::vector<double> t = {0, 0, 0, 1, 0, 0, 0, 1, 0,          // 0
                                 1, 0, 0, 1, 1, 0, 0, 1, 0,          // 1 coplanar
                                 1, 0, 0, 0, 1, 0, 0.5, 0.5, 1,      // 2 fin
                                 1, 0, 0, 0, 1, 0, 0.8, 0.8, 0.2,    // 3 shallow fin
                                 0, 0, 0, 0, 1, 0, -1, 0.5, 0,       // 4 side 1 of 0
                                 0, 0, 0, 0.5, -1, 0, 1, 0, 0};      // 5 side 2 of 0
  Connected c(t);
  ASSERT_EQ(c.made, 1);
  // Triangles 1, 2 and 3 all meet side 0, but one place is kept. Triangle 1 continues the plane,
  // while fin 2 stands at 90 degrees to it and fin 3 at about 25. With 4 and 5 on the other sides
  // the total is 3.
  EXPECT_EQ(c.record.SideEnd(0, 0) - c.record.SideBegin(0, 0), 1);
  EXPECT_TRUE(c.across(0, 0, 1));
  EXPECT_EQ(c.record.NeighbourCount(0), 3);
}

TEST(CTrianglesConnector, WalksAreBreadthFirstAndStayOnTheirComponent) {
  std::vector<double> t = {0, 0, 0, 1, 0, 0, 0, 1, 0,  //
                           1, 0, 0, 1, 1, 0, 0, 1, 0,  //
                           5, 5, 5, 6, 5, 5, 5, 6, 5};  // isolated
  Connected c(t);
  ASSERT_EQ(c.made, 1);
  ASSERT_EQ(c.record.BeginWalk(2), 1);
  int visited = 0;
  int32_t cur;
  while (c.record.PeekWalk(&cur)) {
    ++visited;
    // Returns 1 for success, not a number of neighbours: this triangle has none. It works on the
    // triangle at the head of the queue, so it must come before PopWalk.
    EXPECT_EQ(c.record.PushNeighbours(), 1);
    c.record.PopWalk();
  }
  EXPECT_EQ(visited, 1);
  ASSERT_EQ(c.record.BeginWalk(0), 1);
  std::vector<int32_t> order;
  while (c.record.PeekWalk(&cur)) {
    order.push_back(cur);
    c.record.PushNeighbours();
    c.record.PopWalk();
  }
  // Triangle 1 lists 0 as its neighbour, yet 0 is not queued again.
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1}));
  // The queue is empty by now, so there is nothing to pop or to push from. Start index 3 is one
  // past the last triangle.
  EXPECT_EQ(c.record.PopWalk(), 0);
  EXPECT_EQ(c.record.PushSideNeighbours(3), 0);
  EXPECT_EQ(c.record.BeginWalk(3), 0);
  CSwapTriangles empty;
  EXPECT_EQ(empty.BeginWalk(0), 0);
}

TEST(CTrianglesConnector, WalkOverALargeSurfaceGrowsTheQueue) {
  const double centre[3] = {0, 0, 0};
  Connected c(geomtest::icosphere(centre, 1.0, 3));
  // The surface has 20 * 4^3 = 1280 triangles. Starting again on the same record checks that marks
  // of an earlier walk don't make a later one skip triangles.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(c.record.BeginWalk(round), 1);
    int visited = 0;
    int32_t cur;
    while (c.record.PeekWalk(&cur)) {
      ++visited;
      c.record.PushNeighbours();
      c.record.PopWalk();
    }
    EXPECT_EQ(visited, c.record.Count());
  }
}

TEST(CTrianglesConnector, StreamFormsRoundTripAndRejectBadCounts) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  Connected c(geomtest::tessellated_box(lo, hi, 2));
  geomtest::MemFile file;
  ASSERT_EQ(c.record.Save(file), 1);
  CSwapTriangles back;
  // Writing to a MemFile leaves its read position at 0, so loading can follow at once. The copies
  // made after this load must set pos back themselves.
  ASSERT_EQ(back.Load(file, c.record.Count()), 1);
  ASSERT_EQ(back.Count(), c.record.Count());
  for (int32_t t = 0; t < back.Count(); ++t)
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(back.Neighbour(t, i), c.record.Neighbour(t, i));

  // A neighbour index beyond the triangles is refused.
  geomtest::MemFile bad = file;
  bad.pos = 0;
  const int32_t hostile = 999999;
  // The box has 6 * 2 * 2 * 2 = 48 triangles, so 47 is the largest valid index.
  std::memcpy(bad.bytes.data() + bad.bytes.size() - 4, &hostile, 4);
  CSwapTriangles refused;
  EXPECT_EQ(refused.Load(bad), 0);
  EXPECT_FALSE(refused.IsMade());
  geomtest::MemFile shortFile = file;
  shortFile.pos = 0;
  shortFile.bytes.resize(shortFile.bytes.size() / 2);
  EXPECT_EQ(refused.Load(shortFile), 0);

  // The older form: (5, -1, 7) for triangle 0 gives (5, 7), counts 1, 1, 2.
  geomtest::MemFile old;
  // Eight triangles make the indices 5 and 7 valid. The three arrays hold one neighbour per
  // triangle for sides 0, 1 and 2, and -1 means none.
  const int32_t n = 8;
  old.int_write(&n, 1);
  int32_t side0[8] = {5, 0, 0, 0, 0, 0, 0, 0}, side1[8] = {-1, 0, 0, 0, 0, 0, 0, 0},
          side2[8] = {7, 0, 0, 0, 0, 0, 0, 0};
  old.int_write(side0, 8);
  old.int_write(side1, 8);
  old.int_write(side2, 8);
  CTrianglesConnector converted;  // the mesh core's names of the same record
  ASSERT_EQ(converted.LoadTriples(old), 1);
  EXPECT_EQ(converted.NeighbourCount(0), 2);
  EXPECT_EQ(converted.Neighbour(0, 0), 5);
  EXPECT_EQ(converted.Neighbour(0, 1), 7);
  // Side 0 covers position 0, side 1 is the empty range from 1 to 1, and side 2 begins at position
  // 1.
  EXPECT_EQ(converted.SideEnd(0, 0), 1);
  EXPECT_EQ(converted.SideEnd(0, 1), 1);
}

TEST(CTrianglesConnector, NoTrianglesMakesNothing) {
  CRefArray<double> none;
  CHashTable hash;
  CSwapTriangles record;
  // Null axes are accepted here because there is no triangle to look up.
  EXPECT_EQ(record.Make(hash, none, nullptr, 0), 0);
  EXPECT_FALSE(record.IsMade());
}

}  // namespace
