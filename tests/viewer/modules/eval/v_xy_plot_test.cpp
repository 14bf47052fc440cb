// XY plots on the fixture cube (4^3 whole fluid cells of 0.25, T = 300 +
// 10x + 20y + 30z): samples along a straight line with interpolated and
// cell values, thinning and resampling, curves that leave the mesh, and the
// requests the library refuses.
#include "viewer/eval/v_xy_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "loaded_cube_in_process.h"

namespace {

const char16_t kTemperature[] = u"F29A5B7A-DC60-4d0a-91F3-B3E0A073A6D9";
const char16_t kPressure[] = u"88A4B00C-3C32-4822-94C2-4682145D4F95";
const char16_t kUnknown[] = u"00000000-1111-2222-3333-444444444444";

// One curve's request with the caller's defaults, its arrays kept here.
struct SCurve {
  std::vector<double> points;
  std::vector<double> lx;
  std::vector<int32_t> domain;
  std::vector<POINT_REF_FACES> faces;
  std::vector<const char16_t*> ids;
  XY_PLOT xy{};

  SCurve(std::vector<double> p, std::vector<double> abscissa, std::vector<const char16_t*> params)
      : points(std::move(p)), lx(std::move(abscissa)), ids(std::move(params)) {
    const size_t n = lx.size();
    domain.assign(n, 1);
    faces.assign(n, POINT_REF_FACES{0, nullptr, 0});
    xy.points = points.data();
    xy.point_lx = lx.data();
    xy.n_points = int32_t(n);
    xy.ref_faces = faces.data();
    xy.point_domain = domain.data();
    xy.param_ids.items = ids.data();
    xy.param_ids.count = int32_t(ids.size());
    xy.interpolate = 1;
    xy.model_size = std::sqrt(3.0);
    xy.simplify = 0;
    xy.simplify_accuracy = 0.5;
    xy.resample_count = 100;
  }
  ~SCurve() { FREE_XY_Plot(&xy); }
  int32_t count(int p = 0) const { return xy.result_x_n[p]; }
  double x(int p, int i) const { return xy.result_x[p][3 * i]; }
  double lx_at(int p, int i) const { return xy.result_lx[p][i]; }
  double val(int p, int i) const { return xy.result_val[p][i]; }
  int brk(int p, int i) const { return xy.result_break[p][i]; }
};

// The line of the acceptance table: through the cells x in [0.25, 0.5]
// and [0.5, 0.75] at y = z = 0.4.
SCurve Line(std::vector<const char16_t*> params = {kTemperature}) {
  return SCurve({0.25, 0.4, 0.4, 0.75, 0.4, 0.4}, {0.0, 0.5}, std::move(params));
}

using XyPlot = evaltest::CubeInProcess;

TEST_F(XyPlot, InterpolatedSamplesRunSixPerCellSizeWithTheJointOnce) {
  SCurve c = Line();
  ASSERT_EQ(get_XY_Plot(&c.xy), 1);
  ASSERT_EQ(c.xy.n_params, 1);
  ASSERT_EQ(c.count(), 15);
  for (int k = 0; k < 15; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(c.x(0, k), 0.25 + k / 28.0, 1e-12);
    EXPECT_NEAR(c.val(0, k), 320.0 + 10.0 * c.x(0, k), 1e-9);
    EXPECT_NEAR(c.lx_at(0, k), c.x(0, k) - 0.25, 1e-12);
    EXPECT_EQ(c.brk(0, k), 0);
  }
  EXPECT_DOUBLE_EQ(c.xy.wall_tolerance, 0.005 * std::sqrt(3.0));
}

TEST_F(XyPlot, CellValuesShowTheJointTwiceWithEachCellsValue) {
  SCurve c = Line();
  c.xy.interpolate = 0;
  ASSERT_EQ(get_XY_Plot(&c.xy), 1);
  ASSERT_EQ(c.count(), 16);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(c.val(0, k), k < 8 ? 322.5 : 325.0, 1e-9) << k;
  EXPECT_NEAR(c.x(0, 7), 0.5, 1e-12);
  EXPECT_NEAR(c.x(0, 8), 0.5, 1e-12);
}

TEST_F(XyPlot, ThinningKeepsTheEndsOfALinearProfileAndTheJumpOfCellValues) {
  struct Case {
    const char* id;
    int32_t interpolate;
    std::vector<std::pair<double, double>> expected;  // (lx, value)
  };
  const Case cases[] = {
      {"interpolated", 1, {{0.0, 322.5}, {0.5, 327.5}}},
      {"cell values", 0, {{0.0, 322.5}, {0.25, 322.5}, {0.25, 325.0}, {0.5, 325.0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    SCurve c = Line();
    c.xy.interpolate = k.interpolate;
    c.xy.simplify = 1;
    ASSERT_EQ(get_XY_Plot(&c.xy), 1);
    ASSERT_EQ(c.count(), int32_t(k.expected.size()));
    for (int i = 0; i < c.count(); ++i) {
      EXPECT_NEAR(c.lx_at(0, i), k.expected[size_t(i)].first, 1e-12);
      EXPECT_NEAR(c.val(0, i), k.expected[size_t(i)].second, 1e-9);
    }
  }
}

TEST_F(XyPlot, ResamplingGivesEquallySpacedSamplesAndTakesPrecedence) {
  SCurve c = Line();
  c.xy.resample = 1;
  c.xy.simplify = 1;
  c.xy.resample_count = 11;
  ASSERT_EQ(get_XY_Plot(&c.xy), 1);
  ASSERT_EQ(c.count(), 11);
  for (int k = 0; k < 11; ++k) {
    EXPECT_NEAR(c.lx_at(0, k), 0.05 * k, 1e-12);
    EXPECT_NEAR(c.val(0, k), 322.5 + 0.5 * k, 1e-9);
    EXPECT_EQ(c.brk(0, k), 0);
  }
}

TEST_F(XyPlot, ResampleCountsOutsideTheirRangeAreBroughtIntoIt) {
  struct Case {
    int32_t given, stored;
  };
  for (const Case k : {Case{1, 2}, Case{-7, 2}, Case{2000000000, kXyMaxResample}}) {
    SCOPED_TRACE(k.given);
    SCurve c = Line();
    c.xy.resample = 1;
    c.xy.resample_count = k.given;
    ASSERT_EQ(get_XY_Plot(&c.xy), 1);
    EXPECT_EQ(c.xy.resample_count, k.stored);
    ASSERT_EQ(c.count(), k.stored);
    EXPECT_NEAR(c.lx_at(0, 0), 0.0, 1e-12);
    EXPECT_NEAR(c.lx_at(0, c.count() - 1), 0.5, 1e-12);
  }
}

TEST_F(XyPlot, ACurveEnteringTheDomainStartsOnItsFace) {
  SCurve c({-0.5, 0.4, 0.4, 0.5, 0.4, 0.4}, {0.0, 1.0}, {kTemperature});
  c.domain[0] = -1;
  ASSERT_EQ(get_XY_Plot(&c.xy), 1);
  ASSERT_GT(c.count(), 0);
  EXPECT_EQ(c.x(0, 0), 0.0);
  EXPECT_NEAR(c.lx_at(0, 0), 0.5, 1e-12);
  EXPECT_NEAR(c.x(0, c.count() - 1), 0.5, 1e-12);
  for (int i = 0; i < c.count(); ++i) EXPECT_EQ(c.brk(0, i), 0);
}

TEST_F(XyPlot, ACurveLeavingTheMeshBreaksAtItsLastSampleInside) {
  // The curve leaves through x = 1 and comes back: a gap between. Its
  // first point lies inside though the next one lies outside.
  SCurve c({0.6, 0.4, 0.4, 1.5, 0.4, 0.4, 0.8, 0.4, 0.4}, {0.0, 0.9, 1.6}, {kTemperature});
  c.domain[1] = -1;
  ASSERT_EQ(get_XY_Plot(&c.xy), 1);
  ASSERT_GT(c.count(), 0);
  EXPECT_NEAR(c.x(0, 0), 0.6, 1e-12);
  int gaps = 0;
  for (int i = 0; i < c.count(); ++i) {
    EXPECT_LE(c.x(0, i), 1.0);
    gaps += c.brk(0, i);
    if (c.brk(0, i)) {
      EXPECT_NEAR(c.x(0, i), 1.0, 1e-12);
    }
  }
  EXPECT_EQ(gaps, 1);
}

TEST_F(XyPlot, EdgeCases) {
  {
    SCurve c({2, 2, 2, 3, 3, 3}, {0.0, 1.0}, {kTemperature});
    ASSERT_EQ(get_XY_Plot(&c.xy), 1);
    ASSERT_NE(c.xy.result_x_n, nullptr);
    EXPECT_EQ(c.count(), 0);
  }
  {
    SCurve c({0.5, 0.5, 0.5}, {0.0}, {kTemperature});
    ASSERT_EQ(get_XY_Plot(&c.xy), 1);
    EXPECT_EQ(c.xy.result_x_n, nullptr);
    EXPECT_EQ(c.xy.result_x, nullptr);
  }
  {
    SCurve c = Line({kTemperature, kUnknown, kPressure});
    ASSERT_EQ(get_XY_Plot(&c.xy), 1);
    ASSERT_EQ(c.xy.n_params, 2);
    EXPECT_EQ(c.count(1), 15);
    EXPECT_NEAR(c.val(1, 3), 101325.0, 1e-6);
    FREE_XY_Plot(&c.xy);
    EXPECT_EQ(c.xy.result_x, nullptr);
    EXPECT_EQ(c.xy.result_x_n, nullptr);
    FREE_XY_Plot(&c.xy);  // harmless twice
  }
  {
    SCurve c = Line({kUnknown});
    ASSERT_EQ(get_XY_Plot(&c.xy), 1);
    EXPECT_EQ(c.xy.n_params, 0);
  }
}

TEST_F(XyPlot, RequestsThatCannotBeReadAreRefusedWithoutTouchingTheResults) {
  const auto refused = [](SCurve& c) {
    EXPECT_EQ(get_XY_Plot(&c.xy), 0);
    EXPECT_EQ(c.xy.result_x_n, nullptr);
    EXPECT_EQ(c.xy.result_x, nullptr);
  };
  {
    SCurve c = Line();
    c.xy.n_points = -5;
    refused(c);
  }
  {
    SCurve c = Line();
    c.xy.points = nullptr;
    refused(c);
  }
  {
    SCurve c = Line();
    c.xy.point_domain = nullptr;
    refused(c);
  }
  {
    SCurve c = Line();
    c.xy.ref_faces = nullptr;
    refused(c);
  }
  {
    SCurve c = Line();
    c.xy.param_ids.items = nullptr;
    refused(c);
  }
  {
    SCurve c = Line();
    c.points[4] = std::nan("");
    refused(c);
  }
  {
    SCurve c = Line();
    c.lx[1] = std::numeric_limits<double>::infinity();
    refused(c);
  }
  EXPECT_EQ(get_XY_Plot(nullptr), 0);
  FREE_XY_Plot(nullptr);
}

TEST_F(XyPlot, InnerSampleCountsStayBoundedForSizesThatAreNoLength) {
  EXPECT_EQ(xy_inner_count(6.0, 0.25, 0.225), 6);
  EXPECT_EQ(xy_inner_count(6.0, 1.0, 0.0), kXyMaxInnerSamples);
  EXPECT_EQ(xy_inner_count(6.0, 1.0, 1e-300), kXyMaxInnerSamples);
  EXPECT_EQ(xy_inner_count(6.0, 1.0, std::nan("")), 0);
  EXPECT_EQ(xy_inner_count(6.0, 1.0, -1.0), 0);
  EXPECT_EQ(xy_inner_count(10.0, 1.0, std::numeric_limits<double>::infinity()), 0);
}

}  // namespace

namespace {

// The cube with the cells x in [0.5, 0.75] turned solid at 400 K and heat
// conduction in solids on. (The field was loaded without solids, so it
// offers no "Solid Temperature" of its own.)
class XyPlotSolidSlab : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    evaltest::CubeInProcess::SetUp();
    if (HasFatalFailure()) return;
    kept_cht_ = a_arr[117];
    kept_solid_ = nCV_solid;
    a_arr[117] = 1.0;
    for (int32_t c = 0; c < nCells; ++c) {
      BRICK* b = Cells[c];
      double centre[3];
      b->get_center(centre);
      if (centre[0] < 0.5 || centre[0] > 0.75) continue;
      b->cv[0].flags |= CV_SOLID;
      b->cv[0].U[0] = 400.0;
      b->n_fluid = 0;
      ++nCV_solid;
    }
  }
  void TearDown() override {
    a_arr[117] = kept_cht_;
    nCV_solid = kept_solid_;
    evaltest::CubeInProcess::TearDown();
  }
  double kept_cht_ = 0.0;
  int32_t kept_solid_ = 0;
};

TEST_F(XyPlotSolidSlab, FluidParametersBreakAtTheSlabAndTemperatureRunsThroughIt) {
  for (int32_t interpolate : {1, 0}) {
    SCOPED_TRACE(interpolate);
    SCurve c({0.3, 0.4, 0.4, 0.95, 0.4, 0.4}, {0.0, 0.65}, {kPressure, kTemperature});
    c.xy.interpolate = interpolate;
    ASSERT_EQ(get_XY_Plot(&c.xy), 1);
    ASSERT_EQ(c.xy.n_params, 2);
    // Pressure: nothing inside the slab, a break on its sample at 0.5.
    bool broke_at_joint = false;
    for (int i = 0; i < c.count(0); ++i) {
      EXPECT_FALSE(c.x(0, i) > 0.5 + 1e-12 && c.x(0, i) < 0.75 - 1e-12) << c.x(0, i);
      if (c.brk(0, i)) {
        EXPECT_NEAR(c.x(0, i), 0.5, 1e-12);
        broke_at_joint = true;
      }
    }
    EXPECT_TRUE(broke_at_joint);
    // Temperature: no break, the solid's own temperature inside the slab.
    int inside = 0;
    for (int i = 0; i < c.count(1); ++i) {
      EXPECT_EQ(c.brk(1, i), 0) << c.x(1, i);
      if (c.x(1, i) > 0.5 + 1e-12 && c.x(1, i) < 0.75 - 1e-12) {
        ++inside;
        // The interpolated solid temperature needs a field loaded with its
        // solids; the cells' own values are the solid's here.
        if (interpolate == 0) {
          EXPECT_NEAR(c.val(1, i), 400.0, 1e-9) << c.x(1, i);
        }
      }
    }
    EXPECT_GT(inside, 0);
  }
}

}  // namespace

namespace {

const char16_t kSolidTemperature[] = u"FCD5C2E4-1ECA-47a3-BC2C-E56DF50A118B";

// The cube with its two high-x layers of base cells (x in [0.5, 1]) a
// conducting solid at 400 + 100x (cv centres), written and loaded with its
// solids, so that the solid interpolator and "Solid Temperature" are the
// field's own.
class XyPlotLoadedSolid : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    for (int32_t i = 2; i < 4; ++i)
      for (int32_t j = 0; j < 4; ++j)
        for (int32_t k = 0; k < 4; ++k) setup_.solid.push_back({i, j, k});
    setup_.solid_temperature = [](const double* c) { return 400.0 + 100.0 * c[0]; };
    evaltest::CubeInProcess::SetUp();
  }
};

// "Solid Temperature" along x through the fluid into the solid: samples
// only in the solid, without a break inside it; interpolated, the field's
// own solid temperature at each sample (rising along x), otherwise each
// cv's stored value.
TEST_F(XyPlotLoadedSolid, SolidTemperatureRunsOnlyThroughTheSolid) {
  ASSERT_GT(nCV_solid, 0);
  for (int32_t interpolate : {1, 0}) {
    SCOPED_TRACE(interpolate);
    SCurve c({0.1, 0.4, 0.4, 0.95, 0.4, 0.4}, {0.0, 0.85}, {kSolidTemperature, kTemperature});
    c.xy.interpolate = interpolate;
    ASSERT_EQ(get_XY_Plot(&c.xy), 1);
    ASSERT_EQ(c.xy.n_params, 2);
    ASSERT_GT(c.count(0), 2);
    int checked = 0;
    for (int i = 0; i < c.count(0); ++i) {
      const double x = c.x(0, i);
      SCOPED_TRACE(x);
      EXPECT_GE(x, 0.5 - 1e-12);
      EXPECT_LE(x, 0.95 + 1e-12);
      EXPECT_NEAR(c.lx_at(0, i), x - 0.1, 1e-12);
      if (i + 1 < c.count(0)) {
        EXPECT_EQ(c.brk(0, i), 0);
      }
      if (interpolate == 0) {
        if (std::fabs(x - 0.75) > 1e-12) {
          EXPECT_NEAR(c.val(0, i), x < 0.75 ? 462.5 : 487.5, 1e-9);
        }
        continue;
      }
      if (i > 0) {
        EXPECT_GE(c.val(0, i), c.val(0, i - 1) - 1e-9);
      }
      const double p[3] = {x, c.xy.result_x[0][3 * i + 1], c.xy.result_x[0][3 * i + 2]};
      double expected = 0.0;
      ASSERT_TRUE(evaltest::solid_temperature_at(p, &expected));
      ++checked;
      EXPECT_NEAR(c.val(0, i), expected, 1e-9);
    }
    if (interpolate == 1) {
      EXPECT_GT(checked, 4);
      EXPECT_GT(c.val(0, c.count(0) - 1), c.val(0, 0));
    }
    // Temperature runs on through the interface: the fluid's, then the solid's.
    bool solid_reached = false;
    for (int i = 0; i < c.count(1); ++i) {
      EXPECT_EQ(c.brk(1, i), 0) << c.x(1, i);
      if (c.x(1, i) > 0.5 + 1e-12) {
        solid_reached = true;
        EXPECT_GT(c.val(1, i), 400.0) << c.x(1, i);
      }
    }
    EXPECT_TRUE(solid_reached);
  }
}

}  // namespace

namespace {

// A copy of the cube's cell [0.25, 0.5]^3 holding two fluid cvs, the first
// with a type-d face on the cell's side x = 0.5 (the far cv is the next
// cell's).
class XyCvPieces : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    evaltest::CubeInProcess::SetUp();
    if (HasFatalFailure()) return;
    const double p[3] = {0.375, 0.375, 0.375};
    BRICK* real = find_brick_by_point(p, nullptr);
    ASSERT_NE(real, nullptr);
    brick_ = *real;
    brick_.n_fluid = brick_.n_cv = 2;
    brick_.cv = cvs_;
    for (CV& cv : cvs_) {
      cv = real->cv[0];
      cv.brick = &brick_;
      cv.partial = 0;
      cv.n_fw = 0;
      cv.fw = nullptr;
    }
    face_ = FACE_W{};
    face_.fid = -1;
    face_.r_cv = &cvs_[0];
    face_.type = FW_D;
    face_.normal[0] = 1.0;
    face_.crd[0] = 0.5, face_.crd[1] = 0.375, face_.crd[2] = 0.375;
    faces_[0] = &face_;
    cvs_[0].fw = faces_;
    cvs_[0].n_fw = 1;
  }
  BRICK brick_{};
  CV cvs_[2]{};
  FACE_W face_{};
  FACE_W* faces_[1] = {nullptr};
};

TEST_F(XyCvPieces, AFaceMetAtAnEndOfThePieceDoesNotDivideIt) {
  const double A[3] = {0.3, 0.375, 0.375}, B[3] = {0.5, 0.375, 0.375};
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward);
    const auto r = forward ? xy_fluid_piece_records(&brick_, &cvs_[1], A, B)
                           : xy_fluid_piece_records(&brick_, &cvs_[1], B, A);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].x[0], forward ? 0.3 : 0.5);
    EXPECT_EQ(r[1].x[0], forward ? 0.5 : 0.3);
    EXPECT_EQ(r[0].media, 1);  // the hint's cv
    EXPECT_EQ(r[0].par, 0xFF);
  }
}

}  // namespace
