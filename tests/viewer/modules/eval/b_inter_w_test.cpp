// Walls in cut bricks on the fixture cube with wall triangles put into the
// depository's wall store (every triangle listed for every brick): the
// crossings of a piece with the walls, the nearest wall of a point, the
// edge of the boundary layer along a piece, and the XY plot's media of
// pieces that cross walls with the sides resolved along the curve.
#include "viewer/eval/b_inter_w.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/results/c_bl_data.h"
#include "loaded_cube_in_process.h"
#include "viewer/eval/boundary_fraction.h"
#include "viewer/eval/face_distance.h"
#include "viewer/eval/v_xy_plot.h"
#include "wall_store.h"

namespace {

using evaltest::STestTriangle;

// A square of the plane x = X over y, z in [y0, y1] x [-1, 2] as two
// triangles, the normal +x (or -x when flipped), of class `cls`.
std::vector<STestTriangle> Wall(float X, uint8_t cls, bool flipped, float y0 = -1.0f, float y1 = 2.0f) {
  STestTriangle a{{X, y0, -1, X, y1, -1, X, y0, 2}, cls};
  STestTriangle b{{X, y1, 2, X, y0, 2, X, y1, -1}, cls};
  if (flipped) {
    for (STestTriangle* t : {&a, &b})
      for (int k = 0; k < 3; ++k) std::swap(t->corners[3 + k], t->corners[6 + k]);
  }
  return {a, b};
}

std::vector<STestTriangle> operator+(std::vector<STestTriangle> a, const std::vector<STestTriangle>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class CutWalls : public evaltest::CubeInProcess {
 protected:
  void TearDown() override {
    BLData.Free();
    evaltest::CubeInProcess::TearDown();
  }
  // The cell of the brick that holds the point.
  int32_t CellAt(double x, double y, double z) {
    const double p[3] = {x, y, z};
    BRICK* b = find_brick_by_point(p, nullptr);
    return b != nullptr ? b->cell : -1;
  }
  BRICK* BrickAt(double x, double y, double z) {
    const double p[3] = {x, y, z};
    return find_brick_by_point(p, nullptr);
  }
};

struct SCrossings {
  std::vector<double> t;
  std::vector<int32_t> dir;
  std::vector<uint8_t> cls;
};

SCrossings Cross(const double A[3], const double B[3], int32_t cell) {
  double* pos = nullptr;
  int32_t* dir = nullptr;
  uint8_t* par = nullptr;
  int32_t n = -1;
  EXPECT_EQ(IntersectSegmentWithWalls(A, B, cell, &pos, &dir, &par, &n), 1);
  SCrossings out{std::vector<double>(pos, pos + n), std::vector<int32_t>(dir, dir + n),
                 std::vector<uint8_t>(par, par + n)};
  m_free(&pos);
  m_free(&dir);
  m_free(&par);
  return out;
}

TEST_F(CutWalls, CrossingsAreSortedWithTheirDirectionAndClass) {
  evaltest::fill_wall_store(Wall(0.35f, 1, false) + Wall(0.3f, 0, true));
  const int32_t cell = CellAt(0.3, 0.4, 0.4);
  const double A[3] = {0.26, 0.4, 0.4}, B[3] = {0.46, 0.4, 0.4};
  const SCrossings c = Cross(A, B, cell);
  ASSERT_EQ(c.t.size(), 2u);
  EXPECT_NEAR(c.t[0], 0.2, 1e-6);
  EXPECT_NEAR(c.t[1], 0.45, 1e-6);
  // A lies in front of the -x wall at 0.3 and behind the +x wall at 0.35.
  EXPECT_EQ(c.dir[0], 0);
  EXPECT_EQ(c.dir[1], 1);
  EXPECT_EQ(c.cls[0], 0);
  EXPECT_EQ(c.cls[1], 1);
  // Backwards: the same crossings from the other end.
  const SCrossings back = Cross(B, A, cell);
  ASSERT_EQ(back.t.size(), 2u);
  EXPECT_NEAR(back.t[0], 0.55, 1e-6);
  EXPECT_EQ(back.dir[0], 0);
  EXPECT_EQ(back.dir[1], 1);
}

TEST_F(CutWalls, TheSharedEdgeOfTwoTrianglesIsOneCrossingAndAMissIsNone) {
  evaltest::fill_wall_store(Wall(0.3f, 0, false));
  const int32_t cell = CellAt(0.3, 0.4, 0.4);
  const double A[3] = {0.26, 0.5, 0.5}, B[3] = {0.46, 0.5, 0.5};  // through the squares' diagonal
  EXPECT_EQ(Cross(A, B, cell).t.size(), 1u);
  const double C[3] = {0.31, 0.5, 0.5};
  EXPECT_TRUE(Cross(C, B, cell).t.empty());
  // A brick the store does not list: nothing, no arrays.
  EXPECT_TRUE(Cross(A, B, 100000).t.empty());
}

TEST_F(CutWalls, TheNearestWallIsSignedByItsSideAndPrefersClassZero) {
  evaltest::fill_wall_store(Wall(0.3f, 0, false) + Wall(0.45f, 1, true));
  const int32_t cell = CellAt(0.4, 0.4, 0.4);
  struct Case {
    double p[3];
    int32_t cls;
    double d;
    double nearest_x;
  };
  const Case cases[] = {
      {{0.34, 0.4, 0.4}, 0, 0.04, 0.3},    // in front of the class-0 wall
      {{0.28, 0.4, 0.4}, 0, -0.02, 0.3},   // behind it
      {{0.43, 0.4, 0.4}, 1, 0.02, 0.45},   // the class-1 wall is nearer
      {{0.28, 0.5, 0.5}, 0, -0.02, 0.3},   // on the shared edge: a look from inside decides
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.p[0]);
    SNearestWall near;
    EXPECT_EQ(NearestWallInCell(k.p, cell, &near), k.cls);
    EXPECT_NEAR(near.distance, k.d, 1e-6);
    EXPECT_NEAR(near.nearest[0], k.nearest_x, 1e-6);
  }
  SNearestWall none;
  const double p[3] = {0.4, 0.4, 0.4};
  EXPECT_EQ(NearestWallInCell(p, 100000, &none), -1);
  EXPECT_EQ(none.distance, 1e10);
}

TEST_F(CutWalls, TheLayerEdgeLiesWhereTheWallDistanceMeetsTheThickness) {
  // The wall ends at y = 0.35: along y = 0.4 the distance bends near it.
  evaltest::fill_wall_store(Wall(0.3f, 0, false, -1.0f, 0.35f));
  const int32_t cell = CellAt(0.4, 0.4, 0.4);
  const double points[6] = {0.8, 0.4, 0.4, 0.3, 0.4, 0.4};
  double d[2], Q[3];
  WallDistanceInBrick(points, cell, &d[0], Q);
  WallDistanceInBrick(points + 3, cell, &d[1], Q);
  const double t[2] = {0.1, 0.1};
  const double s = boundary_fraction(points, d, t, 0, 1, cell);
  ASSERT_GT(s, 0.0);
  ASSERT_LT(s, 1.0);
  const double X[3] = {0.8 - 0.5 * s, 0.4, 0.4};
  double dX = 0;
  WallDistanceInBrick(X, cell, &dX, Q);
  EXPECT_NEAR(dX, 0.1, 0.002);
  // Measured from the other end: the same place.
  const double r = boundary_fraction(points, d, t, 1, 0, cell);
  EXPECT_NEAR(1.0 - r, s, 0.01);
}

TEST_F(CutWalls, MediaOfPiecesAcrossWalls) {
  struct Case {
    const char* id;
    std::vector<STestTriangle> walls;
    double from, to;
    std::vector<int32_t> media;
  };
  const Case cases[] = {
      {"fluid into solid across a class-0 wall", Wall(0.3f, 0, false), 0.45, 0.26, {2, 6, 5, 1}},
      {"solid into fluid", Wall(0.3f, 0, false), 0.26, 0.45, {1, 5, 6, 2}},
      {"across a class-1 wall", Wall(0.3f, 1, false), 0.45, 0.26, {2, 2, 1, 1}},
      {"through a solid sheet", Wall(0.3f, 0, true) + Wall(0.35f, 0, false), 0.26, 0.45, {2, 6, 5, 5, 5, 5, 6, 2}},
      {"in front of the wall", Wall(0.3f, 0, false), 0.45, 0.32, {2, 2}},
      {"behind the wall: both solid", Wall(0.3f, 0, false), 0.29, 0.26, {1, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    evaltest::fill_wall_store(k.walls);
    const double p0[3] = {k.from, 0.4, 0.4}, p1[3] = {k.to, 0.4, 0.4};
    const auto m = xy_piece_media(p0, p1, BrickAt(0.3, 0.4, 0.4));
    ASSERT_EQ(m.size(), k.media.size());
    for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i].media, k.media[i]) << i;
    // Crossings sit on the wall with distance 0; the ends carry their own.
    if (m.size() >= 4) {
      EXPECT_NEAR(m[1].x[0], m[2].x[0], 1e-12);
      EXPECT_EQ(m[1].d, 0.0);
      EXPECT_EQ(m[2].d, 0.0);
    }
    if (k.walls.size() == 2) {
      EXPECT_NEAR(std::fabs(m.front().d), std::fabs(k.from - 0.3), 1e-6);
      EXPECT_NEAR(std::fabs(m.back().d), std::fabs(k.to - 0.3), 1e-6);
    }
  }
}

TEST_F(CutWalls, APressurePlotStopsAtTheWallWithABreak) {
  evaltest::fill_wall_store(Wall(0.3f, 0, false));
  std::vector<double> points = {0.45, 0.4, 0.4, 0.1, 0.4, 0.4};
  std::vector<double> lx = {0.0, 0.35};
  std::vector<int32_t> domain = {1, 1};
  std::vector<POINT_REF_FACES> faces(2, POINT_REF_FACES{0, nullptr, 0});
  const char16_t* ids[1] = {u"88A4B00C-3C32-4822-94C2-4682145D4F95"};
  XY_PLOT xy{};
  xy.points = points.data();
  xy.point_lx = lx.data();
  xy.n_points = 2;
  xy.ref_faces = faces.data();
  xy.point_domain = domain.data();
  xy.param_ids.items = ids;
  xy.param_ids.count = 1;
  xy.interpolate = 1;
  xy.model_size = 0.1;
  ASSERT_EQ(get_XY_Plot(&xy), 1);
  EXPECT_EQ(xy.no_geometry, 0);
  const int32_t n = xy.result_x_n[0];
  ASSERT_GT(n, 2);
  const double tol = 0.005 * 0.1;
  for (int32_t i = 0; i < n; ++i) EXPECT_GE(xy.result_x[0][3 * i], 0.3 - tol - 1e-12) << i;
  // The last sample lies just behind the wall, where the distance weighted
  // by the steep approach (factor 91 head-on) reaches the tolerance.
  EXPECT_NEAR(xy.result_x[0][3 * (n - 1)], 0.3 - tol / 91.0, 1e-7);  // the wall lies at 0.3f
  EXPECT_EQ(xy.result_break[0][n - 1], 1);
  for (int32_t i = 0; i + 1 < n; ++i) EXPECT_EQ(xy.result_break[0][i], 0) << i;
  FREE_XY_Plot(&xy);
}

TEST_F(CutWalls, UnknownSidesTakeTheSideOfTheNextKnownSample) {
  BRICK* b = BrickAt(0.4, 0.4, 0.4);
  struct Case {
    const char* id;
    std::vector<std::vector<int32_t>> codes;
    std::vector<BRICK*> bricks;
    std::vector<std::vector<int32_t>> resolved;
  };
  const Case cases[] = {
      {"from a later piece", {{8, 8}, {8, 8}, {1, 1}}, {b, b, b}, {{1, 1}, {1, 1}, {1, 1}}},
      {"from before", {{2, 2}, {8, 8}}, {b, b}, {{2, 2}, {2, 2}}},
      {"within the piece", {{8, 8, 6, 2}}, {b}, {{2, 2, 6, 2}}},
      // A gap between unknown samples of one piece ends in finite time.
      {"a gap between unknowns", {{8, 0, 8, 2}}, {b}, {{2, 0, 2, 2}}},
      // A piece without a cell ends the search: the medium at the points.
      {"up to a piece outside", {{8, 8}, {0, 0}}, {b, nullptr}, {{2, 2}, {0, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    auto codes = k.codes;
    xy_resolve_codes(&codes, k.bricks);
    EXPECT_EQ(codes, k.resolved);
  }
}

TEST_F(CutWalls, NearWallPiecesAreSampledByTheLayerAndNeverAtItsEdge) {
  evaltest::fill_wall_store(Wall(0.3f, 0, false));
  BRICK* brick = BrickAt(0.4, 0.4, 0.4);
  {
    SCOPED_TRACE("wholly inside a thin layer: five inner samples");
    const double S[3] = {0.31, 0.4, 0.4}, E[3] = {0.32, 0.4, 0.6};
    const auto m = xy_near_wall_samples(S, E, 0.01, 0.02, 0.05, 0.05, 0.1, brick);
    EXPECT_EQ(m.size(), 7u);
    for (const auto& s : m) EXPECT_EQ(s.media, 2);
  }
  {
    SCOPED_TRACE("entering the layer towards the wall");
    // d = x - 0.3; the layer thins from 0.04 to 0.02: its edge lies where
    // d equals the thickness, at x = 0.3 + 0.3/13.
    const double S[3] = {0.45, 0.4, 0.4}, E[3] = {0.3, 0.4, 0.4};
    const auto m = xy_near_wall_samples(S, E, 0.15, 0.0, 0.04, 0.02, 0.07, brick);
    const double edge = 0.3 + 0.3 / 13.0;
    ASSERT_EQ(m.size(), 15u);  // the ends, 10 by the cell size outside, 3 by the layer inside
    int outside = 0, inside = 0;
    for (size_t i = 1; i + 1 < m.size(); ++i) {
      EXPECT_GT(std::fabs(m[i].x[0] - edge), 1e-6) << "the edge is a sample";
      EXPECT_LT(m[i].x[0], m[i - 1].x[0]);
      if (m[i].x[0] > edge) {
        ++outside;
        EXPECT_EQ(m[i].par, 0);
      } else {
        ++inside;
        EXPECT_EQ(m[i].par, 1);
      }
    }
    EXPECT_EQ(outside, 10);
    EXPECT_EQ(inside, 3);
  }
  {
    SCOPED_TRACE("leaving the layer: the same points the other way");
    const double S[3] = {0.3, 0.4, 0.4}, E[3] = {0.45, 0.4, 0.4};
    const auto m = xy_near_wall_samples(S, E, 0.0, 0.15, 0.02, 0.04, 0.07, brick);
    ASSERT_EQ(m.size(), 15u);
  }
  {
    SCOPED_TRACE("thicknesses that are no length: the cell-size rule alone");
    const double S[3] = {0.31, 0.4, 0.4}, E[3] = {0.32, 0.4, 0.6};
    const auto m = xy_near_wall_samples(S, E, 0.01, 0.02, std::nan(""), 0.0, 0.1, brick);
    EXPECT_EQ(m.size(), size_t(2 + int(6.0 * std::sqrt(0.0001 + 0.04) / 0.1)));
  }
}

}  // namespace
