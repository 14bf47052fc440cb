// A coordinate parameter at a point is the point's own coordinate, also
// where the cells' values could only be extrapolated (beside the domain's
// side, between the outer cells' centres and the boundary).
#include <gtest/gtest.h>

#include <array>

#include "common/mesh/3d_hd.h"
#include "loaded_cube_in_process.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"

namespace {

using CoordinateOnCube = evaltest::CubeInProcess;

TEST_F(CoordinateOnCube, AnyPointOfACellGivesItsOwnCoordinate) {
  // The first scalar coordinate of the catalogue.
  CVisualizationParameter* X = nullptr;
  for (CVisualizationParameter* p : VisParams->Catalogue())
    if (X == nullptr && p != nullptr && p->m_flags[VF_COORDINATE] && !p->m_vector) X = p;
  ASSERT_NE(X, nullptr);
  SPointParameter param;
  param.object = X;
  param.location = X->m_location;
  const std::array<double, 3> points[] = {{0.01, 0.5, 0.5}, {0.99, 0.02, 0.97}, {0.4, 0.6, 0.45}};
  for (const auto& P : points) {
    CV* cv = find_cv_by_point(P.data(), nullptr, nullptr);
    ASSERT_NE(cv, nullptr);
    double expected[3] = {};
    expected[0] = X->Evaluate(nullptr, cv->brick, P.data(), cv, nullptr);
    CPointEvaluator e;
    ASSERT_EQ(e.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM, &param, 0, 0), 1);
    double v[kPointValues] = {};
    ASSERT_EQ(e.Evaluate(P.data(), v, false), 1);
    EXPECT_DOUBLE_EQ(v[0], expected[0]) << P[0] << " " << P[1] << " " << P[2];
  }
}

}  // namespace
