// Ranges of the temperatures on the fixture cube (T = 300 + 10x + 20y + 30z
// in the fluid) with its last cvs turned into a conducting solid at 400 K
// and more, and one cv of each medium left out by the solver (negative id)
// holding 0 in its temperature slot, as such cvs do in a results file.
#include <gtest/gtest.h>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "loaded_cube_in_process.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"

namespace {

constexpr int32_t kSolidCvs = 8;
constexpr double kSolidLow = 400.0;

class TemperatureRange : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    evaltest::CubeInProcess::SetUp();
    if (HasFatalFailure()) return;
    kept_fluid_ = nCV_fluid;
    kept_solid_ = nCV_solid;
    kept_solid_state_ = FlowSwitches.solid_state_size;
    ASSERT_GT(nCV_fluid, kSolidCvs + 1);
    ASSERT_EQ(nCV_solid, 0);
    // The last cvs by number become the solid part of the cv list.
    nCV_fluid -= kSolidCvs;
    nCV_solid = kSolidCvs;
    FlowSwitches.solid_state_size = 1;
    for (int32_t i = 0; i < kSolidCvs; ++i) {
      CV* cv = CV_arr[nCV_fluid + i];
      cv->flags |= CV_SOLID;
      cv->brick->n_fluid = 0;
      cv->U[0] = kSolidLow + i;
    }
    dummy_solid_ = CV_arr[nCV_fluid + 3];
    dummy_solid_->id = -1;
    dummy_solid_->U[0] = 0.0;
    dummy_fluid_ = CV_arr[5];
    dummy_fluid_->id = -1;
    dummy_fluid_->U[testsupport::FIELD_SLOT_T] = 0.0;
    VisParams->ForgetRanges();
  }
  void TearDown() override {
    VisParams->ForgetRanges();
    nCV_fluid = kept_fluid_;
    nCV_solid = kept_solid_;
    FlowSwitches.solid_state_size = kept_solid_state_;
    evaltest::CubeInProcess::TearDown();
  }

  static CVisualizationParameter* catalogue(int32_t id) { return VisParams->FindCatalogueParameterByID(id); }

  int32_t kept_fluid_ = 0, kept_solid_ = 0, kept_solid_state_ = 0;
  CV* dummy_solid_ = nullptr;
  CV* dummy_fluid_ = nullptr;
};

TEST_F(TemperatureRange, CvsLeftOutBySolverStayOutOfEveryTemperatureRange) {
  const struct {
    int32_t id;
    double low, high;  // bounds the range must lie in
  } cases[] = {
      {75, kSolidLow, kSolidLow + kSolidCvs - 1},  // Solid Temperature
      {74, 300.0, 360.0},                          // Fluid Temperature
      {3, 300.0, kSolidLow + kSolidCvs - 1},       // Temperature: both
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    CVisualizationParameter* p = catalogue(c.id);
    ASSERT_NE(p, nullptr);
    double lo = 0.0, hi = 0.0;
    ASSERT_EQ(p->GetRange(&lo, &hi), 1);
    EXPECT_GE(lo, c.low);
    EXPECT_LE(hi, c.high);
    for (int k : {VP_MIN_CV, VP_MAX_CV}) {
      EXPECT_NE(p->m_places[k], dummy_solid_->number);
      EXPECT_NE(p->m_places[k], dummy_fluid_->number);
    }
  }
  // The solid's own extremes, with their cvs; Temperature reaches them too.
  double lo = 0.0, hi = 0.0;
  ASSERT_EQ(catalogue(75)->GetRange(&lo, &hi), 1);
  EXPECT_DOUBLE_EQ(lo, kSolidLow);
  EXPECT_DOUBLE_EQ(hi, kSolidLow + kSolidCvs - 1);
  EXPECT_EQ(catalogue(75)->m_places[VP_MIN_CV], nCV_fluid);
  EXPECT_EQ(catalogue(75)->m_places[VP_MAX_CV], nCV_fluid + kSolidCvs - 1);
  ASSERT_EQ(catalogue(3)->GetRange(&lo, &hi), 1);
  EXPECT_DOUBLE_EQ(hi, kSolidLow + kSolidCvs - 1);
}

}  // namespace
