// The anisotropic-material record of a body, from the project's solids.
#include "host/addin/anisotropic_solids.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvhost {
namespace {

TEST(AnisotropicSolids, BodyGetsItsUnitDirections) {
  SProjectFile p;
  p.solids.push_back({"Block", "Aluminum", {}, {1.0, 1.0, 1.0}});
  // The directions are given unnormalised, with lengths 2 and sqrt(2). Dividing these out turns
  // the z of 2 into 1.0 and the x of 1 into sqrt(0.5), about 0.7071.
  p.solids.push_back({"Plate", "Graphite", {0.0, 0.0, 2.0, 1.0, 1.0, 0.0}, {1.0, 1.0, 1.0}});
  SAnisotropicSolidProp prop;
  ASSERT_TRUE(GetAnisotropicSolidMaterialsProp(p, "Plate", &prop));
  EXPECT_EQ(prop.perCellDirections, 0);
  EXPECT_DOUBLE_EQ(prop.bodyDirections[0][2], 1.0);
  EXPECT_DOUBLE_EQ(prop.bodyDirections[1][0], std::sqrt(0.5));
  EXPECT_DOUBLE_EQ(prop.bodyDirections[2][0], 0.0);
  // Block has an empty direction list, so it gets no record, just like an unknown body.
  EXPECT_FALSE(GetAnisotropicSolidMaterialsProp(p, "Block", &prop));  // isotropic
  EXPECT_FALSE(GetAnisotropicSolidMaterialsProp(p, "Nowhere", &prop));
}

}  // namespace
}  // namespace qvhost
