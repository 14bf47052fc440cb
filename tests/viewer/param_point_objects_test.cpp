// The point objects of the results library on the shared cube fixture,
// through a private copy: interpolated and cell values by parameter id,
// the refusals, and the objects going quiet after the field is released.
#include <cmath>
#include <random>

#include "loaded_cube.h"
#include "viewer/load/IParamPoint.h"

namespace {

constexpr LONG kVelocity = 5, kVy = 7, kSolidTemperature = 75, kUnknown = 99999;

class ParamPointObjects : public viewertest::LoadedCube {
 protected:
  IParamInterpolator* Interpolator(const double p[3]) const {
    IParamInterpolator* out = nullptr;
    EXPECT_EQ(v_.fn<PFN_IGetParamInterpolator>("IGetParamInterpolator")(p, &out), 1);
    return out;
  }
  IParamEvaluator* Evaluator(const double p[3]) const {
    IParamEvaluator* out = nullptr;
    EXPECT_EQ(v_.fn<PFN_IGetParamEvaluator>("IGetParamEvaluator")(p, &out), 1);
    return out;
  }
};

TEST_F(ParamPointObjects, InterpolatorGivesLinearFieldsExactly) {
  const double centre[3] = {0.5, 0.5, 0.5};
  IParamInterpolator* o = Interpolator(centre);
  ASSERT_NE(o, nullptr);
  double value = 0.0;
  VARIANT_BOOL done = 0;
  EXPECT_EQ(o->Interpolate(kVy, &value, &done), S_OK);
  EXPECT_EQ(done, 1);
  EXPECT_NEAR(value, 1.5, 1e-12);
  o->Release();
  std::mt19937 random(3);
  std::uniform_real_distribution<double> inside(0.25, 0.75);
  for (int i = 0; i < 200; ++i) {
    const double p[3] = {inside(random), inside(random), inside(random)};
    o = Interpolator(p);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->Interpolate(kVy, &value, &done), S_OK);
    ASSERT_EQ(done, 1);
    ASSERT_NEAR(value, 3 * p[0], 1e-12);
    o->Release();
  }
}

TEST_F(ParamPointObjects, EvaluatorGivesTheValueOfTheCv) {
  const double p[3] = {0.1, 0.1, 0.1};  // cv centre (0.125, 0.125, 0.125)
  IParamEvaluator* o = Evaluator(p);
  ASSERT_NE(o, nullptr);
  const struct {
    LONG id;
    VARIANT_BOOL done;
    double value;
  } cases[] = {
      {kVy, 1, 0.375},
      {kVelocity, 1, 0.375 * std::sqrt(2.0)},  // the vector's magnitude
      {kSolidTemperature, 0, -7.0},            // the cube's set has no solid parameters
      {kUnknown, 0, -7.0},                     // not found: the value is left alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    double value = -7.0;
    VARIANT_BOOL done = 5;
    EXPECT_EQ(o->Evaluate(c.id, &value, &done), S_OK);
    EXPECT_EQ(done, c.done);
    EXPECT_NEAR(value, c.value, 1e-12);
  }
  double value = 0.0;
  EXPECT_EQ(o->Evaluate(kVy, &value, nullptr), E_POINTER);
  o->Release();
}

TEST_F(ParamPointObjects, FactoriesRefuseOutsideAndObjectsGoQuietAfterARelease) {
  const double outside[3] = {1.5, 0.5, 0.5};
  IParamEvaluator* none = reinterpret_cast<IParamEvaluator*>(0x1);
  EXPECT_EQ(v_.fn<PFN_IGetParamEvaluator>("IGetParamEvaluator")(outside, &none), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(v_.fn<PFN_IGetParamEvaluator>("IGetParamEvaluator")(outside, nullptr), 0);
  const double p[3] = {0.3, 0.3, 0.3};
  IParamEvaluator* e = Evaluator(p);
  IParamInterpolator* i = Interpolator(p);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(i, nullptr);
  ASSERT_EQ(v_.load(field_), 1);  // a reload replaces the cvs the objects knew
  double value = 0.0;
  VARIANT_BOOL done = 1;
  EXPECT_EQ(e->Evaluate(kVy, &value, &done), S_OK);
  EXPECT_EQ(done, 0);
  done = 1;
  EXPECT_EQ(i->Interpolate(kVy, &value, &done), S_OK);
  EXPECT_EQ(done, 0);
  e->Release();
  i->Release();
}

}  // namespace
