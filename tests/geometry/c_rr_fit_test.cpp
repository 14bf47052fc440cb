// The section curve through a cell face: the checks of the samples, the
// straight and the degenerate cases, and the curvature of a circular section
// traced on an exact sphere.
#include "common/geometry/c_rr_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/geometry/geom_kernels.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/m_alloc.h"
#include "geometry/geom_model.h"

namespace {

using geomtest::Model;

// The crossings of geometry 0's triangles with the line along axis `along`
// through the point whose other coordinates are y and z, ascending, with
// their triangles and sphere parameters. On a sphere of radius 1 at the
// origin, `exact` moves each crossing onto the sphere itself.
struct SLine {
  std::vector<double> x, uv;
  std::vector<int32_t> tind;
  xs line{};

  SLine(const CGeometryTriangles& g, double y, double z, int along, bool exact = false) {
    double p[3] = {0, 0, 0};
    p[(along + 1) % 3] = along == 0 ? y : z;
    p[(along + 2) % 3] = along == 0 ? z : y;
    std::vector<std::pair<double, int32_t>> hits;
    for (int32_t t = 0; t < g.TriangleCount(); ++t) {
      double hit[3];
      if (axis_line_hits_triangle(p, along, &g.m_Triangles[9 * t], hit)) hits.emplace_back(hit[along], t);
    }
    std::sort(hits.begin(), hits.end());
    for (auto [c, t] : hits) {
      if (!x.empty() && c - x.back() < 1e-12) continue;
      if (exact) c = std::copysign(std::sqrt(1 - y * y - z * z), c);
      x.push_back(c);
      tind.push_back(t);
      double q[3] = {p[0], p[1], p[2]};
      q[along] = c;
      uv.push_back(std::atan2(q[1], q[0]));
      uv.push_back(std::asin(std::clamp(q[2] / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]), -1.0, 1.0)));
    }
    line.n = int32_t(x.size());
    line.x = x.data();
    line.tind = tind.data();
    line.uv = uv.data();
  }
};

// The four sides of the fit: a line with its second crossing (one
// crossing from index 1, inOut 1) or, for a null count, none.
::testing::AssertionResult add_sides(CRRFit* fit, const SLine* sides[4], const bool crossed[4]) {
  for (int s = 0; s < 4; ++s) {
    if (fit->AddSample(s, &sides[s]->line, crossed[s] ? 1 : 0, crossed[s] ? 1 : 0) != 1)
      return ::testing::AssertionFailure() << "side " << s;
  }
  return ::testing::AssertionSuccess();
}

class CRRFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const double centre[3] = {0, 0, 0};
    model_.add_sphere(centre, 1.0, 4);
    ASSERT_EQ(model_.build(), 1);
  }
  CGeometryTriangles& geometry() { return GeometrySet.items[0]; }
  Model model_;
};

// The circle of the sphere's section z = 0.05 (radius 0.99875) cuts the
// corner of the rectangle [0.9, 1.1] x [0.3, 0.5] between its low y side
// and its low x side. The plane misses the triangulation's vertices.
TEST_F(CRRFitTest, CircularSectionGivesTheCurvatureOfItsRadius) {
  SLine low(geometry(), 0.3, 0.05, 0, true), high(geometry(), 0.5, 0.05, 0);
  SLine right(geometry(), 1.1, 0.05, 1), left(geometry(), 0.9, 0.05, 1, true);
  ASSERT_EQ(low.line.n, 2);
  ASSERT_EQ(left.line.n, 2);
  // The stored normals point away from the centre, then (face reversed)
  // towards it.
  for (int16_t reversed : {0, 1}) {
    SCOPED_TRACE(reversed);
    geometry().m_FaceInfo[0].faceFlag = reversed;
    CRRFit fit(&geometry());
    fit.Reset();
    fit.SetAxes(2, 0.05);
    const double rect[4] = {0.9, 1.1, 0.3, 0.5};
    fit.CopyCorners(rect);
    const SLine* sides[4] = {&low, &right, &left, &high};
    const bool crossed[4] = {true, false, true, false};
    ASSERT_TRUE(add_sides(&fit, sides, crossed));
    EXPECT_FALSE(fit.Solve());
    EXPECT_FALSE(fit.IsDegenerate());
    double curvature = 0;
    int32_t status = 0;
    fit.Run(&curvature, &status);
    ASSERT_NE(status, 0);
    EXPECT_NEAR(curvature, (reversed ? -1 : 1) / 0.99875, 0.05);
    // The loop runs from the low side's crossing along the circle to the
    // left side's crossing and back along the sides.
    ASSERT_GE(fit.Loop().size(), 4u);
    EXPECT_DOUBLE_EQ(fit.Loop().front().y, 0.3);
    EXPECT_DOUBLE_EQ(fit.Loop().back().x, fit.Loop().front().x);
  }
}

TEST_F(CRRFitTest, CrossingWithoutParametersOnACurvedFaceIsRefused) {
  CRRFit fit(&geometry());
  fit.SetAxes(2, 0.0);
  const double rect[4] = {0.8, 1.1, -0.15, 0.15};
  fit.CopyCorners(rect);
  SLine low(geometry(), -0.15, 0.0, 0);
  low.uv[2] = low.uv[3] = 1e6;
  EXPECT_EQ(fit.AddSample(0, &low.line, 1, 1), 0);
  low.tind[1] = -1;
  low.uv[2] = low.uv[3] = 0;
  EXPECT_EQ(fit.AddSample(0, &low.line, 1, 1), 0);
  EXPECT_EQ(fit.AddSample(0, &low.line, 1, 5), 0);  // beyond the line
}

// Planar faces: a box's sides. Two crossings on one side of the box make one
// straight cut; crossings on two sides are degenerate but not one cut.
TEST(CRRFitPlanar, StraightAndDegenerateCuts) {
  Model model;
  const double lo[3] = {0, 0, -1}, hi[3] = {1, 1, 1};
  model.add_box(lo, hi, 1);
  ASSERT_EQ(model.build(), 1);
  CGeometryTriangles& g = GeometrySet.items[0];
  CRRFit fit(&g);
  fit.SetAxes(2, 0.0);
  const double rect[4] = {0.9, 1.2, 0.2, 0.4};
  fit.CopyCorners(rect);
  SLine low(g, 0.2, 0.0, 0), high(g, 0.4, 0.0, 0), none(g, 5.0, 0.0, 1);
  ASSERT_EQ(low.line.n, 2);
  const SLine* straight[4] = {&low, &none, &none, &high};
  const bool crossed[4] = {true, false, false, true};
  ASSERT_TRUE(add_sides(&fit, straight, crossed));
  EXPECT_TRUE(fit.Solve());
  EXPECT_TRUE(fit.IsDegenerate());
  // The corner (1, 1): crossings on the x = 1 and the y = 1 faces.
  const double corner[4] = {0.9, 1.2, 0.9, 1.2};
  fit.Reset();
  fit.CopyCorners(corner);
  SLine bottom(g, 0.9, 0.0, 0), side(g, 0.9, 0.0, 1);
  const SLine* corner_sides[4] = {&bottom, &none, &side, &none};
  const bool corner_crossed[4] = {true, false, true, false};
  ASSERT_TRUE(add_sides(&fit, corner_sides, corner_crossed));
  EXPECT_FALSE(fit.Solve());
  EXPECT_TRUE(fit.IsDegenerate());
}

}  // namespace
