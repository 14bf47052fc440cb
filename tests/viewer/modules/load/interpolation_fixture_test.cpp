// Interpolation on the shared results-file fixture, loaded into this test
// process through the library's own load export: linear fields come back
// exactly inside the cube, the cache agrees with the point evaluator, and
// the rigid rotation has vorticity 6 in every cell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "support/field_fixture.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/cv_interpolator.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/section_picture_record.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/viewer_fixture.h"
#include "viewer/load/w_main.h"
#include "viewer/load/w_r_ort2.h"

extern "C" {
int32_t InitUserDLL3();
int32_t LoadFlowField(const void* path);
int32_t set_v_int_arr(int32_t index, int32_t value);
int32_t SetProjectData(IUnknown* project);
int32_t SetCurPar2(int32_t id, int32_t own_range, double minimum, double maximum);
int32_t create_params_val_and_cv_intrp(void** parameters);
void FreeMemory();
}

namespace {

namespace fs = std::filesystem;
using testsupport::FIELD_SLOT_RHO;
using testsupport::FIELD_SLOT_T;

class FixtureInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_interp_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const std::string field = testsupport::write_field_file((dir_ / "cube.fld").string());
    ASSERT_FALSE(field.empty());
    project_ = new viewertest::FolderProject(dir_.string());
    SetProjectData(project_);
    ASSERT_EQ(InitUserDLL3(), 1);
    set_v_int_arr(106, 1);
    const std::u16string wide(field.begin(), field.end());
    ASSERT_EQ(LoadFlowField(wide.c_str()), 1);
  }
  void TearDown() override {
    FreeMemory();
    SetProjectData(nullptr);
    project_->Release();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  viewertest::FolderProject* project_ = nullptr;
};

TEST_F(FixtureInProcess, LinearFieldsInterpolateExactlyInsideTheCube) {
  ASSERT_NE(cv_intrp_f, nullptr);
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> inside(0.25, 0.75);
  for (int i = 0; i < 1000; ++i) {
    const double p[3] = {inside(random), inside(random), inside(random)};
    double v[kPointValues] = {};
    ASSERT_EQ(interpolate_at_point(p, v, EVAL_FLOW, nullptr, 1, 0), 1);
    ASSERT_NEAR(v[2] / v[FIELD_SLOT_RHO], 3 * p[0], 1e-12);
    ASSERT_NEAR(v[1] / v[FIELD_SLOT_RHO], -3 * p[1], 1e-12);
    ASSERT_NEAR(v[FIELD_SLOT_T], 300 + 10 * p[0] + 20 * p[1] + 30 * p[2], 1e-10);
  }
}

TEST_F(FixtureInProcess, CacheAndEvaluatorAgreeEverywhere) {
  ASSERT_NE(cv_intrp_f, nullptr);
  std::mt19937 random(99);
  std::uniform_real_distribution<double> anywhere(0.0, 1.0);
  for (int i = 0; i < 1000; ++i) {
    const double p[3] = {anywhere(random), anywhere(random), anywhere(random)};
    double cached[kPointValues] = {}, direct[kPointValues] = {};
    ASSERT_EQ(interpolate_at_point(p, cached, EVAL_FLOW, nullptr, 1, 0), 1);
    CV* cv = find_cv_by_point(p, nullptr, nullptr);
    CPointEvaluator e;
    ASSERT_EQ(e.SetTarget(cv->brick, cv, nullptr, EVAL_FLOW, nullptr, 1, 0), 1);
    ASSERT_EQ(e.Evaluate(p, direct, false), 1);
    for (int k = 0; k < e.ValueCount(); ++k) ASSERT_NEAR(cached[k], direct[k], 1e-9 * (1 + std::fabs(direct[k])));
  }
  const double outside[3] = {1.0001, 0.5, 0.5};
  double v[kPointValues] = {};
  EXPECT_EQ(interpolate_at_point(outside, v, EVAL_FLOW, nullptr, 1, 0), 0);
  const double onBound[3] = {1.0, 0.5, 0.5};
  EXPECT_EQ(interpolate_at_point(onBound, v, EVAL_FLOW, nullptr, 1, 0), 1);
}

// A parameter's stored values over the field interpolate through the cache
// as its evaluation does through the evaluator.
TEST_F(FixtureInProcess, StoredValuesInterpolateThroughTheCache) {
  SPointParameter vy;
  ASSERT_TRUE(find_set_parameter(7, false, &vy));
  std::mt19937 random(8);
  std::uniform_real_distribution<double> inside(0.25, 0.75);
  for (int i = 0; i < 200; ++i) {
    const double p[3] = {inside(random), inside(random), inside(random)};
    double cached[kPointValues] = {}, evaluated[kPointValues] = {};
    ASSERT_EQ(interpolate_at_point(p, cached, EVAL_PARAM_VALUES, &vy, 0, 0), 1);
    ASSERT_NEAR(cached[0], 3 * p[0], 1e-12);
    CV* cv = find_cv_by_point(p, nullptr, nullptr);
    CPointEvaluator e;
    ASSERT_EQ(e.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM, &vy, 0, 0), 1);
    ASSERT_EQ(e.Evaluate(p, evaluated, false), 1);
    ASSERT_NEAR(cached[0], evaluated[0], 1e-12);
  }
}

TEST_F(FixtureInProcess, RangeOfAnItemSpansItsValueAndItsTops) {
  SPointParameter vy;
  ASSERT_TRUE(find_set_parameter(7, false, &vy));
  const struct {
    double at[3];
    double minimum, maximum;
  } cases[] = {
      {{0.6, 0.6, 0.6}, 1.5, 2.25},    // v = 1.875 at the centre, corners at x = 0.5 and 0.75
      {{0.1, 0.6, 0.6}, 0.375, 0.75},  // beside the bound: the corner at x = 0 sees one cell
  };
  for (const auto& c : cases) {
    CV* cv = find_cv_by_point(c.at, nullptr, nullptr);
    double lo = 0, hi = 0;
    ASSERT_EQ(cv_interp_range(cv_intrp_f, cv->id, &lo, &hi, &vy), 1);
    EXPECT_NEAR(lo, c.minimum, 1e-12);
    EXPECT_NEAR(hi, c.maximum, 1e-12);
    // The parameter's own cv ranges (depository kind 10) hold the same pair.
    lo = hi = 0;
    ASSERT_EQ(vy.object->GetCVRange(cv, &lo, &hi), 1);
    EXPECT_NEAR(lo, c.minimum, 1e-12);
    EXPECT_NEAR(hi, c.maximum, 1e-12);
  }
  // The fluid cache serves no solid parameter.
  SPointParameter solidOnly = vy;
  solidOnly.location = 2;
  double lo = 0, hi = 0;
  EXPECT_EQ(cv_interp_range(cv_intrp_f, 0, &lo, &hi, &solidOnly), 0);
}

// The values kept while all items' ranges are taken give every item the
// range taken alone, bit for bit, in any order of the items.
TEST_F(FixtureInProcess, RangesFromKeptItemValuesEqualThoseTakenAlone) {
  SPointParameter vy;
  ASSERT_TRUE(find_set_parameter(7, false, &vy));
  CItemScalars kept(*cv_intrp_f, *vy.object);
  const int32_t n = cv_intrp_f->itemCount;
  ASSERT_GT(n, 8);
  for (int32_t i = n - 1; i >= -1; --i) {  // from the last, and one item before the first
    double lo = -1, hi = -1, kept_lo = -2, kept_hi = -2;
    const int alone = cv_interp_range(cv_intrp_f, i, &lo, &hi, &vy);
    ASSERT_EQ(cv_interp_range(cv_intrp_f, i, &kept_lo, &kept_hi, &vy, &kept), alone) << i;
    if (alone != 1) continue;
    EXPECT_EQ(kept_lo, lo) << i;
    EXPECT_EQ(kept_hi, hi) << i;
  }
  double value = 0;
  EXPECT_FALSE(kept.Get(n + 5, &value));  // beyond the items: no value
  EXPECT_FALSE(kept.Get(-1, &value));
}

TEST_F(FixtureInProcess, SpecialRangesAreComputedAheadBesideFluidWalls) {
  CVisualizationParameter* velocity = VisParams->Special(SP_VELOCITY);
  CVisualizationParameter* pressure = VisParams->Special(SP_PRESSURE);
  ASSERT_NE(velocity, nullptr);
  ASSERT_GT(Face_fw.count, 0);  // the cube's sides are fluid wall faces
  void* object = nullptr;
  // A field of solids only computes nothing ahead.
  I_arr[88] = 1;
  ASSERT_EQ(create_params_val_and_cv_intrp(&object), 1);
  EXPECT_EQ(velocity->m_cvRanges, nullptr);
  I_arr[88] = 0;
  ASSERT_EQ(create_params_val_and_cv_intrp(&object), 1);
  EXPECT_EQ(velocity->m_rangeValid, 1);
  EXPECT_NE(velocity->m_cvRanges, nullptr);
  EXPECT_EQ(pressure->m_cvRanges, nullptr);  // not among the six
  // The range in the first wall face's cell holds the cell's own value.
  const FACE_W* first = Face_fw.faces[0];
  const CV* cv = first->r_cv != nullptr ? first->r_cv : first->l_cv;
  double lo = 0, hi = 0, own = 0;
  ASSERT_EQ(velocity->GetCVRange(cv, &lo, &hi), 1);
  ASSERT_TRUE(parameter_array_values(*velocity, cv, &own));
  EXPECT_LE(lo, own);
  EXPECT_GE(hi, own);
  EXPECT_LT(lo, hi);
}

TEST_F(FixtureInProcess, TopValuesOfACellFollowTheCurrentParameter) {
  const double p[3] = {0.6, 0.6, 0.6};
  CV* cv = find_cv_by_point(p, nullptr, nullptr);
  double corners[8], edges[12], sides[6];
  ASSERT_EQ(SetCurPar2(7, 1, 0.0, 0.0), 1);
  ASSERT_EQ(get_cell_top_values(cv, corners, edges, sides), 1);
  for (int c = 0; c < 8; ++c) EXPECT_NEAR(corners[c], 3 * (c & 1 ? 0.75 : 0.5), 1e-12) << c;
  // Edges and sides of equal-level cells come from their corners.
  EXPECT_NEAR(edges[0], 1.5, 1e-12);  // along z at the low x
  EXPECT_NEAR(sides[1], 2.25, 1e-12);  // the high x side
}

// The cvs around a cv in the fluid cache are the cells of the 3 x 3 x 3
// block about its cell that lie in the cube, itself left out.
TEST_F(FixtureInProcess, NeighboursOfACvAreTheCellsThatShareItsTops) {
  const struct {
    double at[3];
    int32_t count;
  } cases[] = {{{0.4, 0.4, 0.4}, 26}, {{0.1, 0.1, 0.1}, 7}, {{0.1, 0.4, 0.4}, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const CV* cv = find_cv_by_point(c.at, nullptr, nullptr);
    ASSERT_NE(cv, nullptr);
    const int32_t* numbers = nullptr;
    ASSERT_EQ(cv_interp_neighbour_numbers(cv, &numbers), c.count);
    double centre[3];
    cv->get_center(centre);
    for (int32_t k = 0; k < c.count; ++k) {
      if (k > 0) {
        EXPECT_LT(numbers[k - 1], numbers[k]);
      }
      double other[3];
      CV_arr[numbers[k]]->get_center(other);
      for (int a = 0; a < 3; ++a) EXPECT_LE(std::fabs(other[a] - centre[a]), 0.25 + 1e-12);
      EXPECT_NE(CV_arr[numbers[k]], cv);
    }
  }
}

TEST_F(FixtureInProcess, RigidRotationHasVorticitySixInEveryCell) {
  int32_t cells = 0;
  for (int32_t c = 0; c < nCells; ++c) {
    CV* cv = &Cells[c]->cv[0];
    CPointEvaluator e;
    ASSERT_EQ(e.SetTarget(cv->brick, cv, nullptr, EVAL_FLOW, nullptr, 1, 0), 1);
    double w[3] = {};
    ASSERT_EQ(e.Vorticity(w), 1);
    EXPECT_NEAR(w[0], 0.0, 1e-9);
    EXPECT_NEAR(w[1], 0.0, 1e-9);
    EXPECT_NEAR(w[2], 6.0, 1e-9);
    ++cells;
  }
  EXPECT_EQ(cells, 64);
}

using PictureRecord = viewertest::SectionPictureRecord;

// Sections normal to x at x = 0.45, inside the layer of cv centres x =
// 0.375: an arrow from the cv's own values has (v, w) = (1.125, 0), one
// from values interpolated in the plane (1.35, 0); T = 300 + 10x + 20y +
// 30z.
class SectionPicture : public FixtureInProcess {
 protected:
  void SetUp() override {
    FixtureInProcess::SetUp();
    state_.section_axis = 0;
    state_.section_position = 0.45;
    const int32_t window[6] = {0, 4, 0, 4, 0, 4};
    std::copy_n(window, 6, state_.window);
  }
  void TearDown() override {
    v_int_arr[66] = v_int_arr[114] = 0;
    v_flt_arr[48] = 0.0;
    FixtureInProcess::TearDown();
  }
  // Arrows away from the domain's sides carry exact values.
  static void expect_inner_arrows(const std::vector<std::array<double, 4>>& arrows, double dv) {
    for (const auto& a : arrows) {
      if (a[0] < 0.25 || a[0] > 0.75 || a[1] < 0.25 || a[1] > 0.75) continue;
      EXPECT_NEAR(a[2], dv, 1e-10) << a[0] << ", " << a[1];
      EXPECT_NEAR(a[3], 0.0, 1e-10);
    }
  }
  SViewerState state_;
};

TEST_F(SectionPicture, OwnOrInterpolatedValuesAtTheCvCentres) {
  const struct {
    int32_t interpolated;
    double dv;
  } cases[] = {{0, 1.125}, {1, 1.35}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interpolated);
    v_int_arr[114] = c.interpolated;
    PictureRecord picture;
    ASSERT_EQ(draw_section_cells(state_, 'A', &picture), 1);
    ASSERT_EQ(picture.arrows.size(), 16u);
    EXPECT_EQ(picture.arrows[5][0], 0.375);  // (y, z) of the cv centre
    EXPECT_EQ(picture.arrows[5][1], 0.375);
    expect_inner_arrows(picture.arrows, c.dv);
  }
}

TEST_F(SectionPicture, RegularGridOfInterpolatedArrows) {
  v_int_arr[66] = 1;
  const struct {
    double factor;
    size_t arrows;
  } cases[] = {{0.0, 16}, {0.25, 64}};  // steps 1/4 and 1/8 from the corner (0, 0)
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    v_flt_arr[48] = c.factor;
    PictureRecord picture;
    ASSERT_EQ(draw_section_cells(state_, 'A', &picture), 1);
    ASSERT_EQ(picture.arrows.size(), c.arrows);
    EXPECT_EQ(picture.arrows[0][0], 0.0);
    EXPECT_EQ(picture.arrows[0][1], 0.0);
    expect_inner_arrows(picture.arrows, 1.35);
  }
  // Only the window's part of the section, y from 0.5 on: step 1/8.
  v_flt_arr[48] = 0.0;
  state_.window[2] = 2;
  PictureRecord picture;
  ASSERT_EQ(draw_section_cells(state_, 'A', &picture), 1);
  ASSERT_EQ(picture.arrows.size(), 32u);
  EXPECT_EQ(picture.arrows[0][0], 0.5);
}

const viewertest::SFillRecord* fill_of(const PictureRecord& picture, const std::array<double, 4>& quarter) {
  for (const auto& f : picture.fills)
    if (f.quarter == quarter) return &f;
  return nullptr;
}

// Temperature is drawn as Fluid Temperature (every cv here) and Solid
// Temperature (none), quarter by quarter, and is current again afterwards.
TEST_F(SectionPicture, TemperatureFilledByQuarters) {
  // The fixture's region has no property block: Fluid Temperature reads T
  // from the slot the fixture stores it in.
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain->slot_T = FIELD_SLOT_T;
  ASSERT_EQ(SetCurPar2(3, 0, 0.0, 0.0), 1);
  state_.picture_kind = 1;
  const std::array<double, 4> quarter = {0.25, 0.375, 0.5, 0.625};  // of the cell y 0.25..0.5, z 0.5..0.75
  const struct {
    int32_t interpolated;
    std::array<double, 4> values;
  } cases[] = {
      {0, {330, 330, 330, 330}},  // T at the cv centre (0.375, 0.375, 0.625)
      {1, {324.5, 327, 330.75, 328.25}},  // T at the quarter's corners in the plane
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interpolated);
    v_int_arr[114] = c.interpolated;
    PictureRecord picture;
    ASSERT_EQ(draw_section_values(state_, &picture), 1);
    EXPECT_EQ(CurrentParameter->m_id, 3);
    ASSERT_EQ(picture.fills.size(), 64u);
    const viewertest::SFillRecord* f = fill_of(picture, quarter);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->style, 1);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(f->values[k], c.values[k], 1e-9) << k;
    ASSERT_EQ(f->polygon.size(), 12u);  // the whole cell's rectangle in the plane
    for (size_t k = 0; k < 12; k += 3) EXPECT_EQ(f->polygon[k], 0.45);
  }
}

TEST_F(SectionPicture, ValuesByPictureKind) {
  ASSERT_EQ(SetCurPar2(3, 0, 0.0, 0.0), 1);
  const struct {
    int32_t kind;
    int32_t result;
    size_t fills, arrows;
  } cases[] = {{0, 1, 64, 0}, {2, 1, 0, 16}, {3, 0, 0, 0}, {-1, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    state_.picture_kind = c.kind;
    PictureRecord picture;
    EXPECT_EQ(draw_section_values(state_, &picture), c.result);
    EXPECT_EQ(picture.fills.size(), c.fills);
    EXPECT_EQ(picture.arrows.size(), c.arrows);
  }
}

}  // namespace
