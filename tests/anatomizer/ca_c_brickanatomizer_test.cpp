// The anatomizer on bricks cut by planes: control volumes, a-faces, w-faces,
// the stored brick structure and the statistics of a run.
#include <cmath>

#include "anatomizer/anatomizer_fixture.h"
#include "geometry/geom_fakes.h"

namespace {

using anatomtest::AnatomizerTest;
using anatomtest::SPlane;

class CaBrickAnatomizer : public AnatomizerTest {
 protected:
  // One brick x 1.55-4.10 mm, y and z 0-1 mm.
  void one_brick(const std::vector<SPlane>& planes, int geometries = 1) {
    const std::vector<double> grid[3] = {{1.55e-3, 4.10e-3}, {0, 1e-3}, {0, 1e-3}};
    build_grid(grid, geometries);
    set_geometry_planes(0, planes);
    anatomizer_create_instance();
  }

  int32_t run(BRICK* b) {
    stat_ = SAnatomStat{};
    return anatomizer_run_on_brick(b, nullptr, &stat_);
  }

  // The unit brick [0, 1]^3.
  void unit_brick(int geometries = 1) {
    const std::vector<double> grid[3] = {{0, 1}, {0, 1}, {0, 1}};
    build_grid(grid, geometries);
  }

  // Area fractions per side and cv number of the stored structure.
  static void fractions(const CBrickStruct* s, double out[6][4]) {
    for (int f = 0; f < s->n_a; ++f) {
      const int side = g_pAnatomizer->a_faces[f].side;
      out[side][s->mface_a[f].cv] += s->mface_a[f].area / g_pAnatomizer->facets[side].side_area;
    }
  }

  // Geometry 0 holds x < first, geometry 1 x < second and the default
  // medium the rest of the unit brick: the first attempt must give three
  // cvs whose shares of sides 2-5 are those stretches, with nothing
  // reported. The brick's structure, or null when that failed.
  const CBrickStruct* three_slabs(double first, double second) {
    unit_brick(2);
    set_geometry_planes(0, {{{1, 0, 0}, -first}});
    set_geometry_planes(1, {{{1, 0, 0}, -second}});
    anatomizer_create_instance();
    BRICK* b = base_brick(0, 0, 0);
    const bool ran = run(b) == 1;
    EXPECT_TRUE(ran);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(stat_.attempt, 0);
    const CBrickStruct* s = b->mb.structure();
    if (!ran || s == nullptr || s->n_cv != 3) {
      ADD_FAILURE() << "no three cvs";
      return nullptr;
    }
    double f[6][4] = {};
    fractions(s, f);
    for (int side = 2; side < 6; ++side) {
      EXPECT_NEAR(f[side][0], first, 1e-12) << side;
      EXPECT_NEAR(f[side][1], second - first, 1e-12) << side;
      EXPECT_NEAR(f[side][2], 1.0 - second, 1e-12) << side;
    }
    return s;
  }

  SAnatomStat stat_{};
};

// The mid-wall acceptance case: a plane at x = 2 mm cuts the brick into two
// cvs; sides 0 and 1 stay whole, sides 2-5 split 0.176471 / 0.823529.
TEST_F(CaBrickAnatomizer, WallAtTwoMillimetresSplitsTheBrickInTwo) {
  one_brick({{{1, 0, 0}, -2e-3}});
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(run(b), 1) << log();
  EXPECT_EQ(log(), "");
  EXPECT_EQ(b->state, 1);
  EXPECT_EQ(stat_.attempt, 0);
  const CBrickStruct* s = b->mb.structure();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->n_cv, 2);
  EXPECT_EQ(s->mcv_geom_ind[0], 0);
  EXPECT_EQ(s->mcv_geom_ind[1], 1);
  ASSERT_EQ(s->n_w, 1);
  EXPECT_EQ(s->mface_w[0].cv0, 1);  // the cv of the larger geometry index
  EXPECT_EQ(s->mface_w[0].cv1, 0);
  ASSERT_EQ(s->n_a, 10);
  const double side_area[3] = {1e-6, 2.55e-6, 2.55e-6};
  double per_side[6][2] = {};
  int faces_on_side[6] = {};
  for (int f = 0; f < s->n_a; ++f) {
    const MFACE_A& a = s->mface_a[f];
    const CFaceA& fa = g_pAnatomizer->a_faces[f];
    per_side[fa.side][a.cv] += a.area / side_area[fa.side / 2];
    ++faces_on_side[fa.side];
    EXPECT_EQ(a.nb, 251);
  }
  EXPECT_EQ(faces_on_side[0], 1);
  EXPECT_EQ(faces_on_side[1], 1);
  EXPECT_DOUBLE_EQ(per_side[0][0], 1.0);
  EXPECT_DOUBLE_EQ(per_side[1][1], 1.0);
  for (int side = 2; side < 6; ++side) {
    SCOPED_TRACE(side);
    EXPECT_NEAR(per_side[side][0], 0.176471, 5e-7);
    EXPECT_NEAR(per_side[side][1], 0.823529, 5e-7);
  }
  // Edges along x carry two parts, the others one.
  for (int e = 0; e < 12; ++e) EXPECT_EQ(s->rib_count[e], edge_axis(e) == 0 ? 2 : 1) << e;

  CFaceW& w = g_pAnatomizer->w_faces[0];
  EXPECT_NEAR(std::fabs(w.normal[0]), 1.0, 1e-12);
  EXPECT_NEAR(w.normal[1], 0.0, 1e-12);  // the traces' area terms leave rounding only
  EXPECT_NEAR(w.normal[2], 0.0, 1e-12);
  w.calculate_crd();
  EXPECT_NEAR(w.crd[0], 2.000e-3, 1e-12);
  EXPECT_NEAR(w.crd[1], 0.5e-3, 1e-12);
  EXPECT_NEAR(w.crd[2], 0.5e-3, 1e-12);
}

// A cv matcher may create and free the instance while a topology build
// holds it: only the last free releases it.
TEST_F(CaBrickAnatomizer, InstanceLivesUntilItsLastUserFreesIt) {
  unit_brick();
  anatomizer_create_instance();
  CBrickAnatomizer* first = g_pAnatomizer;
  anatomizer_create_instance();
  EXPECT_EQ(g_pAnatomizer, first);
  anatomizer_free_instance();
  EXPECT_EQ(g_pAnatomizer, first);
  EXPECT_NE(pAnatomPolygon, nullptr);
  anatomizer_free_instance();
  EXPECT_EQ(g_pAnatomizer, nullptr);
  EXPECT_EQ(pAnatomPolygon, nullptr);
  anatomizer_free_instance();
  SAnatomStat stat{};
  EXPECT_EQ(anatomizer_run_on_brick(base_brick(0, 0, 0), nullptr, &stat), -3);
}

TEST_F(CaBrickAnatomizer, BrickThatNoSurfaceCrossesIsWhole) {
  one_brick({{{1, 0, 0}, -5e-3}});
  Geometries.pGeom[0].type = 0;
  BRICK* b = base_brick(0, 0, 0);
  EXPECT_EQ(run(b), 0);
  EXPECT_EQ(b->state, 0);
  ASSERT_TRUE(b->mb.is_index());
  EXPECT_EQ(b->mb.index(), 0);
  EXPECT_EQ(g_pAnatomizer->cut, 0);
}

TEST_F(CaBrickAnatomizer, MidPlaneHalvesEverySideItCrosses) {
  unit_brick();
  set_geometry_planes(0, {{{0, 0, 1}, -0.5}});
  anatomizer_create_instance();
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(run(b), 1) << log();
  EXPECT_EQ(log(), "");
  const CBrickStruct* s = b->mb.structure();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->n_cv, 2);
  ASSERT_EQ(s->n_w, 1);
  double f[6][4] = {};
  fractions(s, f);
  EXPECT_DOUBLE_EQ(f[4][0], 1.0);  // the low side lies in geometry 0
  EXPECT_DOUBLE_EQ(f[5][1], 1.0);
  for (int side = 0; side < 4; ++side) {
    EXPECT_DOUBLE_EQ(f[side][0], 0.5) << side;
    EXPECT_DOUBLE_EQ(f[side][1], 0.5) << side;
  }
  CFaceW& w = g_pAnatomizer->w_faces[0];
  // Edges 0-3 (along z) are crossed, the others lie wholly on one side.
  for (int e = 0; e < 12; ++e) {
    if (e < 4) EXPECT_TRUE(w.edge_state[e] == 2 || w.edge_state[e] == 3) << e;
    else EXPECT_TRUE(w.edge_state[e] == 1 || w.edge_state[e] == 4) << e;
  }
  EXPECT_NEAR(std::fabs(w.normal[2]), 1.0, 1e-15);
  w.calculate_crd();
  EXPECT_NEAR(w.crd[0], 0.5, 1e-12);
  EXPECT_NEAR(w.crd[1], 0.5, 1e-12);
  EXPECT_NEAR(w.crd[2], 0.5, 1e-12);
}

// A plane that cuts off corner 0 leaves triangles of area 1/8 on the three
// sides at that corner; its w-face crosses edges 0, 4 and 8.
TEST_F(CaBrickAnatomizer, PlaneCuttingOffACornerMakesTriangularAFaces) {
  unit_brick();
  const double r = 1 / std::sqrt(3.0);
  set_geometry_planes(0, {{{r, r, r}, -0.5 * r}});
  anatomizer_create_instance();
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(run(b), 1) << log();
  EXPECT_EQ(log(), "");
  const CBrickStruct* s = b->mb.structure();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->n_cv, 2);
  ASSERT_EQ(s->n_w, 1);
  EXPECT_EQ(s->n_a, 9);
  double f[6][4] = {};
  fractions(s, f);
  for (int side : {0, 2, 4}) {
    EXPECT_NEAR(f[side][0], 0.125, 1e-12) << side;
    EXPECT_NEAR(f[side][1], 0.875, 1e-12) << side;
  }
  for (int side : {1, 3, 5}) EXPECT_DOUBLE_EQ(f[side][1], 1.0) << side;
  // The triangle's centre on side 0 (x = 0): the centroid of (0,0,0),
  // (0,0.5,0), (0,0,0.5).
  for (int a = 0; a < s->n_a; ++a) {
    if (g_pAnatomizer->a_faces[a].side != 0 || s->mface_a[a].cv != 0) continue;
    EXPECT_EQ(s->mface_a[a].crd[0], 0.0);
    EXPECT_NEAR(s->mface_a[a].crd[1], 1.0 / 6, 1e-12);
    EXPECT_NEAR(s->mface_a[a].crd[2], 1.0 / 6, 1e-12);
  }
  const CFaceW& w = g_pAnatomizer->w_faces[0];
  for (int e : {0, 4, 8}) EXPECT_TRUE(w.edge_state[e] == 2 || w.edge_state[e] == 3) << e;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::fabs(w.normal[k]), r, 1e-12);
}

// Two parallel faces of one geometry: three cvs, two w-faces, the cvs
// numbered by geometry.
TEST_F(CaBrickAnatomizer, TwoParallelPlanesGiveThreeCvs) {
  unit_brick();
  set_geometry_planes(0, {{{0, 0, 1}, -0.3}, {{0, 0, 1}, -0.7}});
  anatomizer_create_instance();
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(run(b), 1) << log();
  EXPECT_EQ(log(), "");
  const CBrickStruct* s = b->mb.structure();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->n_cv, 3);
  EXPECT_EQ(s->mcv_geom_ind[0], 0);
  EXPECT_EQ(s->mcv_geom_ind[1], 0);
  EXPECT_EQ(s->mcv_geom_ind[2], 1);
  ASSERT_EQ(s->n_w, 2);
  for (int w = 0; w < 2; ++w) {
    EXPECT_EQ(s->mface_w[w].cv0, 2);
    EXPECT_LT(s->mface_w[w].cv1, 2);
  }
  for (int e = 0; e < 4; ++e) EXPECT_EQ(s->rib_count[e], 3) << e;
}

// With a merge request on, a cut brick is stored as one cv of the requested
// geometry with all its a-faces and no w-face.
TEST_F(CaBrickAnatomizer, MergeRequestKeepsOneCvOfTheRequestedGeometry) {
  unit_brick();
  set_geometry_planes(0, {{{0, 0, 1}, -0.3}, {{0, 0, 1}, -0.7}});
  anatomizer_create_instance();
  BRICK* b = base_brick(0, 0, 0);
  int32_t request[2] = {1, 1};
  stat_ = SAnatomStat{};
  anatomizer_run_on_brick(b, request, &stat_);
  const CBrickStruct* s = b->mb.structure();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n_cv, 1);
  EXPECT_EQ(s->mcv_geom_ind[0], 1);
  EXPECT_EQ(s->n_w, 0);
  EXPECT_EQ(s->n_a, 14);
  for (int f = 0; f < s->n_a; ++f) EXPECT_EQ(s->mface_a[f].cv, 0) << f;
}

// Where two geometries claim the same stretch of an edge the lower index
// keeps it: geometry 0 holds x < 0.3, geometry 1 the rest below x = 0.6,
// the default medium the remainder.
TEST_F(CaBrickAnatomizer, LowerGeometryIndexWinsOverlaps) {
  const CBrickStruct* s = three_slabs(0.3, 0.6);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mcv_geom_ind[0], 0);
  EXPECT_EQ(s->mcv_geom_ind[1], 1);
  EXPECT_EQ(s->mcv_geom_ind[2], 2);
  EXPECT_EQ(s->n_w, 2);
}

// A stretch of an edge thinner than the anatomizer's tolerance (0.001 of
// the brick) beside a corner is still a stretch of its own geometry: its
// crossing lies inside the edge however close to the corner, so the brick
// keeps three cvs with the exact side fractions and nothing is reported.
TEST_F(CaBrickAnatomizer, StretchThinnerThanTheToleranceBesideACornerKeepsItsCv) {
  const struct {
    double first, second;  // geometry 0 holds x < first, geometry 1 x < second
  } cases[] = {{0.0004, 0.6}, {0.3, 0.9996}, {0.0004, 0.9996}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
    EXPECT_NE(three_slabs(c.first, c.second), nullptr);
    TearDown();  // a fresh mesh for the next case
    SetUp();
  }
}

// Two bodies touching along x = 0.5: one crossing point per edge, one
// w-face between cvs of geometries 0 and 1, no default medium.
TEST_F(CaBrickAnatomizer, TouchingGeometriesShareTheirCrossings) {
  unit_brick(2);
  set_geometry_planes(0, {{{1, 0, 0}, -0.5}});
  set_geometry_planes(1, {{{1, 0, 0}, 0.5}, {{1, 0, 0}, -0.5}});
  anatomizer_create_instance();
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(run(b), 1) << log();
  EXPECT_EQ(log(), "");
  const CBrickStruct* s = b->mb.structure();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->n_cv, 2);
  EXPECT_EQ(s->mcv_geom_ind[0], 0);
  EXPECT_EQ(s->mcv_geom_ind[1], 1);
  ASSERT_EQ(s->n_w, 1);
  EXPECT_EQ(g_pAnatomizer->Points.count, 8 + 4);
  const CFaceW& w = g_pAnatomizer->w_faces[0];
  EXPECT_EQ(w.geometries[0], 0);
  EXPECT_EQ(w.geometries[1], 1);
}

// Two bodies that touch inside the outside medium: geometry 0 and geometry 1
// overlap and the lower index keeps the overlap, so three media meet along a
// line through the brick. Each side that line crosses holds a point where
// the three traces meet; every medium keeps its cv with its true share of
// each side, and the three faces round the line, which would close a cycle
// of volumes, keep two of them (cvs = w-faces + 1).
struct SThreeMediaCase {
  const char* name;
  SPlane first, second;  // geometry 0 and geometry 1 hold n.x + d < 0
  struct SShare {
    int side;
    double cv[3];
  } shares[3];
};

class ThreeMediaMeetingInsideTheBrick : public CaBrickAnatomizer,
                                        public ::testing::WithParamInterface<SThreeMediaCase> {};

TEST_P(ThreeMediaMeetingInsideTheBrick, KeepTheirCvsAndTheirSharesOfTheSides) {
  const SThreeMediaCase& c = GetParam();
  unit_brick(2);
  set_geometry_planes(0, {c.first});
  set_geometry_planes(1, {c.second});
  anatomizer_create_instance();
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(run(b), 1) << log();
  EXPECT_EQ(log(), "");
  EXPECT_EQ(stat_.attempt, 0);
  for (int32_t counter : stat_.counters) EXPECT_EQ(counter, 0);
  const CBrickStruct* s = b->mb.structure();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->n_cv, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(s->mcv_geom_ind[k], k);
  EXPECT_EQ(s->n_w, 2);
  double got[6][4] = {};
  fractions(s, got);
  for (const auto& share : c.shares) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[share.side][k], share.cv[k], 1e-9) << "side " << share.side << " cv " << k;
  }
  // the two w-faces join the outside medium's cv and geometry 1's to
  // geometry 0's, or make a chain through geometry 1's: a tree either way
  for (int w = 0; w < s->n_w; ++w) EXPECT_NE(s->mface_w[w].cv0, s->mface_w[w].cv1);
}

INSTANTIATE_TEST_SUITE_P(
    CaBrickAnatomizer, ThreeMediaMeetingInsideTheBrick,
    ::testing::Values(
        // geometry 0 y < 0.5, geometry 1 x < 0.5: the line runs along z
        // through the middle of both z sides
        SThreeMediaCase{"AtTheCentreOfTheZSides", {{0, 1, 0}, -0.5}, {{1, 0, 0}, -0.5},
                        {{4, {0.5, 0.25, 0.25}}, {0, {0.5, 0.5, 0}}, {3, {0, 0.5, 0.5}}}},
        // the line close to the corner x = 1, y = 0 of the z sides
        SThreeMediaCase{"NearACornerOfTheZSides", {{0, 1, 0}, -0.1}, {{1, 0, 0}, -0.9},
                        {{5, {0.1, 0.81, 0.09}}, {1, {0.1, 0, 0.9}}, {2, {1, 0, 0}}}},
        // geometry 0 z < 0.3, geometry 1 y < 0.6: the line runs along x
        SThreeMediaCase{"OnTheXSides", {{0, 0, 1}, -0.3}, {{0, 1, 0}, -0.6},
                        {{0, {0.3, 0.42, 0.28}}, {1, {0.3, 0.42, 0.28}}, {5, {0, 0.6, 0.4}}}},
        // geometry 1 x + 0.8 z < 0.5: the line enters through side z = 0
        // and leaves through side x = 0, so one z side holds a meeting point
        SThreeMediaCase{"OnOneZSideAndOneXSide",
                        {{0, 1, 0}, -0.5},
                        {{1 / std::sqrt(1.64), 0, 0.8 / std::sqrt(1.64)}, -0.5 / std::sqrt(1.64)},
                        {{4, {0.5, 0.25, 0.25}}, {5, {0.5, 0, 0.5}}, {0, {0.5, 0.3125, 0.1875}}}}),
    [](const ::testing::TestParamInfo<SThreeMediaCase>& info) { return std::string(info.param.name); });

// Geometry 0 holds y < 0.5 and geometry 1 x < 0, so geometry 1 touches the
// brick side x = 0 from outside and three media meet along the line
// x = 0, y = 0.5 in that side. The ray tools find the side on the x edges a
// rounding error (1e-10) inside the brick while the y and z edges in the
// side lie in geometry 1: the crossings are taken at the corners and the
// brick keeps the cvs of geometry 0 and of the outside medium, split at
// y = 0.5.
TEST_F(CaBrickAnatomizer, ThreeMediaMeetingOnABrickSideKeepTheirCvs) {
  unit_brick(2);
  set_geometry_planes(0, {{{0, 1, 0}, -0.5}});
  set_geometry_planes(1, {{{1, 0, 0}, 0}});
  xsl_activate_geometry(1);
  for (int32_t j = 0; j < 2; ++j) {
    for (int32_t k = 0; k < 2; ++k) {
      const int32_t at[3] = {0, j, k};
      xs* line = xsl_find_line(at, 0);
      ASSERT_NE(line, nullptr);
      ASSERT_EQ(line->n, 1);
      line->x[0] = 1e-10;
    }
  }
  xsl_activate_geometry(0);
  anatomizer_create_instance();
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(run(b), 1) << log();
  EXPECT_EQ(stat_.attempt, 0) << log();
  for (int32_t counter : stat_.counters) EXPECT_EQ(counter, 0);
  const CBrickStruct* s = b->mb.structure();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->n_cv, 2);
  EXPECT_EQ(s->n_w, 1);
}

// Two bodies that touch along x = c meet the outside medium (geometry 0,
// y < 0.5) along the rim of their contact, as two blocks end to end do:
// geometry 1 holds all but the second block x > c, y > 0.5, which the
// default medium fills, so geometry 1's trace bends round the block's edge
// and runs along geometry 0's trace to the brick side x = 1. Where the
// contact lies a grid line's shift (3e-4 of the brick) from that side, far
// closer than the tolerance, the traces still meet at the rim and every
// medium keeps its cv and its share of each side. Both blocks are solid:
// their contact keeps the area vector traced round it (the face dropped
// beside it would swell the one the side sums give).
TEST_F(CaBrickAnatomizer, ThreeMediaMeetingAtTheRimOfAContactKeepTheirCvs) {
  for (const double c : {0.6, 0.9997}) {
    SCOPED_TRACE(c);
    TearDown();
    SetUp();
    unit_brick(2);
    set_geometry_planes(0, {{{0, 1, 0}, -0.5}});
    const double lo[3] = {c, 0.5, -5}, hi[3] = {5, 5, 5};
    set_geometry_box(1, lo, hi);
    Geometries.pGeom[1].type = 1;  // the default medium is solid too
    anatomizer_create_instance();
    BRICK* b = base_brick(0, 0, 0);
    ASSERT_EQ(run(b), 1) << log();
    EXPECT_EQ(stat_.attempt, 0) << log();
    for (int32_t counter : stat_.counters) EXPECT_EQ(counter, 0);
    const CBrickStruct* s = b->mb.structure();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->n_cv, 3);
    EXPECT_EQ(s->n_w, 2);
    double got[6][4] = {};
    fractions(s, got);
    const struct {
      int side;
      double cv[3];
    } shares[] = {{4, {0.5, 0.5 * c, 0.5 * (1 - c)}}, {3, {0, c, 1 - c}}, {1, {0.5, 0, 0.5}}, {0, {0.5, 0.5, 0}}};
    for (const auto& share : shares) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[share.side][k], share.cv[k], 1e-9) << "side " << share.side << " cv " << k;
    }
    int contacts = 0;
    for (int w = 0; w < s->n_w; ++w) {
      const MFACE_W& m = s->mface_w[w];
      if (m.cv0 != 2 || m.cv1 != 1) continue;
      ++contacts;
      EXPECT_NEAR(std::fabs(m.surface[2]), 0.5, 1e-6);
      EXPECT_NEAR(m.surface[3], 0.0, 1e-6);
      EXPECT_NEAR(m.surface[4], 0.0, 1e-6);
    }
    EXPECT_EQ(contacts, 1);
  }
}

// Of the three faces round the line the smallest goes, unless it lies between
// two solids: two solid bodies keep their contact, however small its share.
TEST_F(CaBrickAnatomizer, ThreeMediaMeetingKeepTheContactBetweenTwoSolids) {
  for (const int32_t solid : {0, 1}) {
    SCOPED_TRACE(solid ? "solids" : "fluids");
    TearDown();
    SetUp();
    unit_brick(2);
    const double r = std::sqrt(1.64);
    set_geometry_planes(0, {{{0, 1, 0}, -0.5}});
    // the contact (y = 0.5 where x + 0.8 z < 0.5) is the smallest face
    set_geometry_planes(1, {{{1 / r, 0, 0.8 / r}, -0.5 / r}});
    Geometries.pGeom[0].type = Geometries.pGeom[1].type = solid;
    anatomizer_create_instance();
    BRICK* b = base_brick(0, 0, 0);
    ASSERT_EQ(run(b), 1) << log();
    const CBrickStruct* s = b->mb.structure();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->n_cv, 3);
    ASSERT_EQ(s->n_w, 2);
    bool contact = false;
    for (int w = 0; w < s->n_w; ++w) contact = contact || (s->mface_w[w].cv0 == 1 && s->mface_w[w].cv1 == 0);
    EXPECT_EQ(contact, solid == 1);
  }
}

// A two-dimensional run (z normal to the plane): a surface along z cuts the
// brick into two cvs whose w-face has no z component.
TEST_F(CaBrickAnatomizer, TwoDimensionalRunKeepsTheNormalInThePlane) {
  unit_brick();
  symmetry_2d_setting = 3;
  const double r = 1 / std::sqrt(1.04);
  set_geometry_planes(0, {{{r, 0.2 * r, 0}, -0.5 * r}});
  anatomizer_create_instance();
  EXPECT_EQ(g_pAnatomizer->two_d_axis, 2);
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(run(b), 1) << log();
  EXPECT_EQ(log(), "");
  const CBrickStruct* s = b->mb.structure();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n_cv, 2);
  ASSERT_EQ(s->n_w, 1);
  const CFaceW& w = g_pAnatomizer->w_faces[0];
  EXPECT_NEAR(w.normal[2], 0.0, 1e-12);
  EXPECT_NEAR(std::fabs(w.normal[0]), r, 1e-12);
}

TEST_F(CaBrickAnatomizer, CrossingAtACornerIsNotTakenAndWarned) {
  unit_brick();
  set_geometry_planes(0, {{{1, 0, 0}, -1.0}});
  anatomizer_create_instance();
  BRICK* b = base_brick(0, 0, 0);
  run(b);
  EXPECT_TRUE(b->mb.is_index());
  EXPECT_NE(log().find("Ray-intersection point and brick vertex are equal."), std::string::npos);
}

// A crossing that names a surface triangle of a geometry without triangle
// data fails the first attempt; the second makes the brick whole.
TEST_F(CaBrickAnatomizer, CrossingWithoutTriangleDataFailsTheAttempt) {
  unit_brick();
  set_geometry_planes(0, {{{0, 0, 1}, -0.5}});
  GeometrySet.items[0].m_Triangles.Release();
  anatomizer_create_instance();
  BRICK* b = base_brick(0, 0, 0);
  run(b);
  EXPECT_EQ(stat_.attempt, 1);
  EXPECT_TRUE(b->mb.is_index());
  EXPECT_NE(log().find("ERROR! Assertion failed"), std::string::npos);
}

// A surface that answers a fixed curvature record.
class CurvedSurface : public geomtest::FakeSurface {
 public:
  HRESULT GetCurvature(const double*, SSurfaceCurvature* result) override {
    *result = SSurfaceCurvature{{0, 0, 2, 2.0, 0.5}};
    return S_OK;
  }
};

// Between a fluid and a solid cv the w-face carries the means of the
// surface's principal curvatures and its unit normal.
TEST_F(CaBrickAnatomizer, FluidSolidWFaceCarriesTheSurfaceCurvatures) {
  static CurvedSurface surface;
  surface.e1[0] = 1;
  surface.e2[1] = 1;
  unit_brick();
  set_geometry_planes(0, {{{0, 0, 1}, -0.5}});
  Geometries.pGeom[0].type = 0;
  GeometrySet.items[0].m_FaceInfo[0].surface = &surface;
  anatomizer_create_instance();
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(run(b), 1) << log();
  const CBrickStruct* s = b->mb.structure();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->n_w, 1);
  const float expected[5] = {2.0f, 0.5f, 0, 0, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(s->mface_w[0].surface[k], expected[k]) << k;
  GeometrySet.items[0].m_FaceInfo[0].surface = nullptr;
}

// A w-face whose points all lie on faces with one common reference face
// stores that reference alone, with weight 1.
TEST_F(CaBrickAnatomizer, WFaceOnOneReferenceFaceStoresItWithWeightOne) {
  unit_brick();
  set_geometry_planes(0, {{{0, 0, 1}, -0.5}});
  CGeometryTriangles& t = GeometrySet.items[0];
  ASSERT_TRUE(t.m_RefFaceIds.Alloc(2, mem__Unknown));
  t.m_RefFaceIds[0] = 41;
  t.m_RefFaceIds[1] = 42;
  SFaceInfo& info = t.m_FaceInfo[0];
  info.RefFaceIndex = static_cast<int32_t*>(m_calloc(1, 4, mem__Unknown));
  info.RefFaceIndex[0] = 1;
  info.refFaceCount = 1;
  anatomizer_create_instance();
  BRICK* b = base_brick(0, 0, 0);
  ASSERT_EQ(run(b), 1) << log();
  const CBrickStruct* s = b->mb.structure();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->mface_w[0].n_refs, 1);
  EXPECT_EQ(s->mface_w[0].ref_ids[0], 42);
  EXPECT_EQ(s->mface_w[0].ref_weights[0], 1.0);
}

// Every cut brick of a 6^3 mesh around a triangulated sphere is split in
// its first attempt, within the limits, with cvs = w-faces + 1; the cut
// volumes' fractions of every side add up to 1.
TEST_F(CaBrickAnatomizer, SphereIsCutInTheFirstAttemptEverywhere) {
  std::vector<double> planes;
  for (int i = 0; i <= 6; ++i) planes.push_back(-1.0 + i / 3.0);
  const std::vector<double> grid[3] = {planes, planes, planes};
  build_grid(grid, 1);
  const double centre[3] = {0.013, 0.021, 0.017};
  set_geometry_sphere(0, centre, 0.77, 24, 48);
  anatomizer_create_instance();
  int cut = 0;
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    SCOPED_TRACE(b->cell);
    const int32_t status = run(b);
    EXPECT_EQ(stat_.attempt, 0);
    EXPECT_EQ(stat_.limit, 0);
    const CBrickStruct* s = b->mb.structure();
    if (s == nullptr) continue;
    ++cut;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(s->n_cv, s->n_w + 1);
    double sums[6] = {};
    for (int f = 0; f < s->n_a; ++f) {
      const int side = g_pAnatomizer->a_faces[f].side;
      sums[side] += s->mface_a[f].area / g_pAnatomizer->facets[side].side_area;
    }
    for (double v : sums) EXPECT_NEAR(v, 1.0, 1e-12);
  }
  EXPECT_GT(cut, 30);
  EXPECT_EQ(log().find("ERROR"), std::string::npos) << log().substr(0, 2000);
}

// A sphere that only dents edge 4 (crossing it twice) leaves a U-shaped
// w-face around a small cv; the small cv joins the other and the brick is
// whole.
TEST_F(CaBrickAnatomizer, SmallCvBehindAUShapedFaceIsMerged) {
  unit_brick();
  const double centre[3] = {0.5, -0.1, -0.1};
  set_geometry_sphere(0, centre, 0.25, 24, 48);
  Geometries.pGeom[0].type = 0;
  anatomizer_create_instance();
  BRICK* b = base_brick(0, 0, 0);
  run(b);
  EXPECT_EQ(stat_.attempt, 0) << log();
  EXPECT_EQ(stat_.u_shaped, 1);
  EXPECT_TRUE(b->mb.is_index());
  EXPECT_EQ(b->mb.index(), 0);
  EXPECT_EQ(b->state, 0);
}

// Crossings without triangles (a corrected x-stack line) give status 2.
TEST_F(CaBrickAnatomizer, CrossingsWithoutTrianglesGiveStatusTwo) {
  unit_brick();
  set_geometry_planes(0, {{{0, 0, 1}, -0.5}});
  xs_format = 1;
  anatomizer_create_instance();
  BRICK* b = base_brick(0, 0, 0);
  EXPECT_EQ(run(b), 2);
  EXPECT_EQ(stat_.counters[ANATOM_CORRECTED_XSTACK], 1);
  ASSERT_NE(b->mb.structure(), nullptr);
}

}  // namespace
