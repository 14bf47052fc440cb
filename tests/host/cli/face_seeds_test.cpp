// Seeds on a model face moved into the fluid, with a stand-in for the
// loaded field's point lookup.
#include <gtest/gtest.h>

#include <cmath>

#include "host/cli/face_seeds.h"

namespace tevlor {
namespace {

// A face on the plane z = 0 whose fluid, as the mesh sees it, lies above
// the plane and within `fluidRadius` of the axis; the cells are unit
// cubes. Beyond the mesh's box |x|, |y| <= 2, 0 <= z <= 2 lies no cell.
PointLocator Disc(double fluidRadius) {
  return [fluidRadius](const double p[3], double box[6]) -> int32_t {
    if (std::fabs(p[0]) > 2 || std::fabs(p[1]) > 2 || p[2] < 0 || p[2] > 2) return -1;
    for (int a = 0; a < 3; ++a) {
      box[2 * a] = std::floor(p[a]);
      box[2 * a + 1] = box[2 * a] + 1;
    }
    return std::hypot(p[0], p[1]) < fluidRadius && p[2] > 0 ? 1 : 0;
  };
}

TEST(SeedsInFluid, RimSeedsAreDrawnTowardTheirTriangleCentre) {
  // The normal points into the solid below the face, as out of a body
  // whose face bounds the fluid; the seed then moves up by 1 % of a cell.
  const std::array<double, 3> down = {0, 0, -1}, centre = {0.1, 0, 0};
  struct SCase {
    const char* name;
    double x;       // the seed's place on the face's x axis
    double radius;  // where the mesh's fluid ends
    double placed;  // the x of the seed in the fluid; NaN when dropped
  };
  const SCase cases[] = {
      {"inside the fluid: off the face only", 0.5, 1.0, 0.5},
      // The mesh holds the rim in the solid: one pull halves the way to
      // the centre (0.1), two pulls reach a quarter of it.
      {"one pull", 0.95, 0.9, 0.525},
      {"two pulls", 0.95, 0.5, 0.3125},
      {"no fluid anywhere on the triangle", 0.95, 0.05, NAN},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SFaceSeed> seeds = {{{c.x, 0, 0}, down, centre}};
    testing::internal::CaptureStderr();
    const auto out = SeedsInFluid(seeds, Disc(c.radius), 4.0);
    const std::string warning = testing::internal::GetCapturedStderr();
    if (std::isnan(c.placed)) {
      EXPECT_TRUE(out.empty());
      EXPECT_NE(warning.find("seed 0 at 0.95,0,0 is not in the fluid; dropped"), std::string::npos) << warning;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << warning;
    EXPECT_TRUE(warning.empty()) << warning;
    EXPECT_DOUBLE_EQ(out[0][0], c.placed);
    EXPECT_DOUBLE_EQ(out[0][1], 0.0);
    EXPECT_DOUBLE_EQ(out[0][2], kSeedShift);
  }
}

// Seeds keep their order; a dropped one leaves the others in place.
TEST(SeedsInFluid, ADroppedSeedLeavesTheOthers) {
  const std::array<double, 3> up = {0, 0, 1};
  const std::vector<SFaceSeed> seeds = {
      {{0.2, 0, 0}, up, {0.2, 0, 0}}, {{1.5, 1.5, 0}, up, {1.5, 1.5, 0}}, {{-0.3, 0, 0}, up, {-0.3, 0, 0}}};
  testing::internal::CaptureStderr();
  const auto out = SeedsInFluid(seeds, Disc(1.0), 4.0);
  const std::string warning = testing::internal::GetCapturedStderr();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_DOUBLE_EQ(out[0][0], 0.2);
  EXPECT_DOUBLE_EQ(out[1][0], -0.3);
  EXPECT_NE(warning.find("seed 1 at"), std::string::npos) << warning;
}

}  // namespace
}  // namespace tevlor
