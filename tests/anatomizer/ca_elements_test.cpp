// The anatomizer's elements on their own: points, a-face areas, w-face
// side values, normals and the U-shaped centre, inside an instance whose
// brick has been set up by an uncut run.
#include <cmath>

#include "anatomizer/anatomizer_fixture.h"
#include "geometry/geom_fakes.h"

namespace {

using anatomtest::AnatomizerTest;

class CaElements : public AnatomizerTest {
 protected:
  // An uncut run sets the instance's brick: x 1.55-4.10 mm, y, z 0-1 mm.
  void SetUp() override {
    AnatomizerTest::SetUp();
    const std::vector<double> grid[3] = {{1.55e-3, 4.10e-3}, {0, 1e-3}, {0, 1e-3}};
    build_grid(grid, 1);
    set_geometry_planes(0, {{{1, 0, 0}, -9.0}});
    anatomizer_create_instance();
    an_ = g_pAnatomizer;
    an_->Anatomize(base_brick(0, 0, 0), ANATOM_TOPOLOGY_OPTIONS, nullptr, &stat_);
    for (int s = 0; s < 6; ++s) an_->facets[s].set_geometry(s, an_->bounds);
  }

  int32_t crossing(int edge, double x) {
    CPoint& p = an_->Points.append();
    for (int k = 0; k < 3; ++k) p.X[k] = an_->corners[kEdgeCorners[edge][0]][k];
    p.X[edge_axis(edge)] = x;
    p.edge = edge;
    p.mark_before = 0;
    p.Tind = -1;
    return an_->Points.count - 1;
  }

  CBrickAnatomizer* an_ = nullptr;
  SAnatomStat stat_{};
};

TEST_F(CaElements, ThirdTraceReplacesTheSecond) {
  CPoint& p = an_->Points[crossing(4, 2e-3)];
  p.set_trace(2, 20, 0, 0);
  p.set_trace(4, 21, 1, 1);
  p.set_trace(5, 22, 2, 0);
  EXPECT_EQ(p.trace_polyline[0], 0);
  EXPECT_EQ(p.trace_polyline[1], 2);
  EXPECT_EQ(p.trace_side[1], 5);
  EXPECT_NE(log().find("ca_c_point"), std::string::npos);
}

TEST_F(CaElements, CompareAlongEdgeOrdersCornersAndCrossings) {
  const int32_t a = crossing(4, 2e-3);
  const int32_t b = crossing(4, 2e-3 + 1e-9);
  EXPECT_EQ(compare_points_along_edge(an_->Points, a, 7, 4, an_->tolerance), -1);
  EXPECT_EQ(compare_points_along_edge(an_->Points, 0, a, 4, an_->tolerance), -1);
  EXPECT_EQ(compare_points_along_edge(an_->Points, a, b, 4, an_->tolerance), 0);
  // A point of another array (a geometry's record) finds its nearest.
  CPoint q;
  q.reset();
  q.copy_crossing(an_->Points[b]);
  q.X[0] = 3e-3;
  EXPECT_EQ(find_point_on_same_edge(an_->Points, q), b);
  an_->Points.count = 8;
  EXPECT_EQ(find_point_on_same_edge(an_->Points, q), -1);
}

// A sliver whose trace follows its chord gets the squared length of its
// edge stretch as a fraction of the side, like every other fraction.
TEST_F(CaElements, SliverAreaIsAFractionOfItsSide) {
  const int32_t a = crossing(4, 2.0e-3);
  const int32_t b = crossing(4, 2.2e-3);
  CConnect& c = an_->connects.append();
  c.p0 = a;
  c.p1 = b;
  c.side = 2;
  c.area_term = 0;
  an_->Points[a].add_connection(an_->connects.count - 1);
  an_->Points[b].add_connection(an_->connects.count - 1);
  CFaceA& f = an_->a_faces.append();
  f.side = 2;
  f.points = {a, b, a};
  f.calculate_area();
  EXPECT_NEAR(f.area, 0.2e-3 * 0.2e-3 / 2.55e-6, 1e-15);
}

TEST_F(CaElements, SideValuesAreSnappedOrReported) {
  CFaceW& w = an_->w_faces.append();
  w.points = {0, 1};
  const double v[6] = {1.0000000000001, -1e-13, 0.5, 0.5, 0.5, 0.5};
  w.finish(v, 0);
  EXPECT_EQ(w.side_values[0], 1.0);
  EXPECT_EQ(w.side_values[1], 0.0);
  EXPECT_EQ(log(), "");
  EXPECT_NEAR(w.normal[0], -1.0, 1e-15);
  const double bad[6] = {1.01, 0, 0, 0, 0, 0};
  w.finish(bad, 0);
  EXPECT_NE(log().find("ERROR! Assertion failed"), std::string::npos);
  const double equal[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  w.finish(equal, 0);
  for (double n : w.normal) EXPECT_EQ(n, 0.0);
}

// Two volumes without side area: the centre falls back to the brick's
// centre and the characteristic length is 0, never NaN.
TEST_F(CaElements, UShapedCentreWithoutSideAreaIsTheBrickCentre) {
  an_->cvs.append();
  an_->cvs.append();
  CFaceW& w = an_->w_faces.append();
  w.points = {0, 1};
  w.add_cv(0);
  w.add_cv(1);
  an_->current_fw = 0;
  an_->stat = &stat_;
  w.u_shaped_centre();
  EXPECT_NEAR(w.edge_data[3], 0.5 * (1.55e-3 + 4.10e-3), 1e-18);
  EXPECT_NEAR(w.edge_data[4], 0.5e-3, 1e-18);
  EXPECT_EQ(w.edge_data[6], 0.0);
  EXPECT_EQ(stat_.u_shaped, 1);
}

// A trace along a circular arc of radius 0.8 on a curved face: its
// curvature comes out close to 1/0.8 (a parabola through a short arc); on
// a planar face it is 0.
TEST_F(CaElements, CurvatureOfAnArcTrace) {
  an_->SelectGeometry(0);
  GeometrySet.items[0].m_FaceInfo[0].surfaceType = 4002;
  CInnerPoints line;
  line.reset();
  line.side = 4;
  const double zero[3] = {0, 0, 0};
  const double first[3] = {0.5 + 0.8 * std::cos(1.0), -0.3 + 0.8 * std::sin(1.0), 0};
  line.add_item(first, zero, 0);
  for (int i = 0; i <= 20; ++i) {
    const double th = 1.0 + 0.2 * i / 20;
    const double x[3] = {0.5 + 0.8 * std::cos(th), -0.3 + 0.8 * std::sin(th), 0};
    const double n[3] = {std::cos(th), std::sin(th), 0};
    line.add_item(x, n, 0);
  }
  line.add_item(line.items.back().X, zero, 0);
  line.calculate_curvature(std::sqrt(2.0));
  EXPECT_NEAR(std::fabs(line.curvature), 1.25, 0.01);
  GeometrySet.items[0].m_FaceInfo[0].surfaceType = 4001;
  line.calculate_curvature(std::sqrt(2.0));
  EXPECT_EQ(line.curvature, 0.0f);
  CInnerPoints chord;
  chord.reset();
  chord.side = 4;
  chord.add_item(first, zero, 0);
  chord.add_item(zero, zero, 0);
  chord.calculate_curvature(1.0);
  chord.calculate_area_term();
  EXPECT_EQ(chord.curvature, 0.0f);
  EXPECT_EQ(chord.area_term, 0.0);
}

// A connection chain that ends at a point without a further connection
// fails the w-face walk instead of taking a candidate that does not exist.
TEST_F(CaElements, WFaceWalkWithoutACandidateFails) {
  const int32_t a = crossing(4, 2.0e-3);
  const int32_t b = crossing(5, 2.0e-3);
  CConnect& c = an_->connects.append();
  c.p0 = a;
  c.p1 = b;
  c.side = 2;
  c.add_geometry(0);
  c.add_geometry(1);
  an_->Points[a].add_connection(0);
  an_->Points[b].add_connection(0);
  EXPECT_FALSE(an_->build_w_faces());
}

// A trace on a sphere's equator between the two crossings of edge 4 on
// side 4 (z = 0) is marched along the surface from the first one, into
// the side: the marched points lie on the trace's circle.
TEST_F(CaElements, TraceOnACurvedFaceIsMarchedAlongTheSurface) {
  static geomtest::FakeSurface sphere;
  sphere.sphere = true;
  sphere.radius = 0.6e-3;
  sphere.origin[0] = 2.8e-3;
  sphere.origin[1] = 0.5e-3;
  SFaceInfo& info = GeometrySet.items[0].m_FaceInfo[0];
  info.surface = &sphere;
  info.surfaceType = 4004;
  info.uvRange[0] = -M_PI, info.uvRange[1] = M_PI, info.uvRange[2] = -M_PI / 2, info.uvRange[3] = M_PI / 2;
  an_->SelectGeometry(0);
  const double dx = std::sqrt(0.36e-6 - 0.25e-6);
  const int32_t s = crossing(4, 2.8e-3 - dx);
  const int32_t e = crossing(4, 2.8e-3 + dx);
  for (int32_t p : {s, e}) {
    CPoint& pt = an_->Points[p];
    pt.face = 0;
    sphere.uv_of(pt.X, &pt.u, &pt.v);
  }
  an_->Points[s].slot = 2;
  CBrickFacet& facet = an_->facets[4];
  ASSERT_TRUE(facet.marches_along_surface(s, e));
  CInnerPoints line;
  line.reset();
  facet.march_along_surface(s, e, line);
  ASSERT_EQ(line.items.size(), 3u);
  for (const SPolylineItem& it : line.items) {
    EXPECT_NEAR(std::hypot(it.X[0] - 2.8e-3, it.X[1] - 0.5e-3), 0.6e-3, 1e-9);
    EXPECT_EQ(it.X[2], 0.0);
    EXPECT_LT(it.X[0], 2.8e-3 - dx);
    EXPECT_GT(it.X[1], 0.0);
  }
  // A start whose normal has no in-plane part across its slot gives no
  // direction: the trace stays a chord, with a report, never a division by 0.
  CPoint& flat = an_->Points[s];
  flat.X[0] = 3.4e-3;
  flat.X[1] = 0.5e-3;
  sphere.uv_of(flat.X, &flat.u, &flat.v);
  flat.slot = 0;
  CInnerPoints none;
  none.reset();
  facet.march_along_surface(s, e, none);
  EXPECT_TRUE(none.items.empty());
  EXPECT_NE(log().find("ca_c_brickfacet"), std::string::npos);
  info.surface = nullptr;
}

}  // namespace
