// The probe settings and the mesh measures: what each mode stores and
// clears, values the caller did not give, and the tolerances of a mesh.
#include "viewer/eval/probe_settings.h"

#include <gtest/gtest.h>

#include "support/box_mesh.h"

namespace {

// The settings are one global record, so each test resets it before and after and starts from the
// same state whatever ran earlier.
class ProbeSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { probe_settings_reset(); }
  void TearDown() override { probe_settings_reset(); }
};

// A direction of length 2 is scaled to 1, while one of length 1e-9 is stored unscaled; the
// expected value is widened from the same float because the double 1e-9 differs from it.
TEST_F(ProbeSettingsTest, PlaneDirectionIsNormalisedUnlessTooShort) {
  float direction[3] = {0, 0, 2};
  set_mode_and_params(6, direction);
  EXPECT_DOUBLE_EQ(ProbeSettings.direction[2], 1.0);
  float tiny[3] = {0, 0, 1e-9f};
  set_mode_and_params(6, tiny);
  EXPECT_DOUBLE_EQ(ProbeSettings.direction[2], static_cast<double>(1e-9f));
}

TEST_F(ProbeSettingsTest, KindsClearThePlaneTheirWay) {
  float step = 0.5f, normal[3] = {1, 0, 0}, direction[3] = {0, 1, 0}, origin[3] = {1, 2, 3};
  set_mode_and_params(4, &step);
  set_mode_and_params(5, normal);
  set_mode_and_params(6, direction);
  set_mode_and_params(7, origin);
  // Mode 8 selects kind 2 and clears origin and normal but not the grid step, unlike mode 2 below.
  set_mode_and_params(8, nullptr);
  EXPECT_EQ(ProbeSettings.kind, 2);
  EXPECT_DOUBLE_EQ(ProbeSettings.grid_step, 0.5);  // kept
  EXPECT_DOUBLE_EQ(ProbeSettings.origin[2], 0.0);
  EXPECT_DOUBLE_EQ(ProbeSettings.normal[0], 0.0);
  // The origin is set again, as otherwise its zero after mode 2 would prove nothing.
  set_mode_and_params(7, origin);
  set_mode_and_params(2, nullptr);
  EXPECT_EQ(ProbeSettings.kind, 1);
  EXPECT_DOUBLE_EQ(ProbeSettings.grid_step, 0.0);
  EXPECT_DOUBLE_EQ(ProbeSettings.origin[0], 0.0);
  set_mode_and_params(3, nullptr);
  EXPECT_EQ(ProbeSettings.kind, 0);
  int32_t variant = 1;
  set_mode_and_params(11, &variant);
  set_mode_and_params(12, &variant);
  EXPECT_EQ(ProbeSettings.grid_variant, 1);
}

TEST_F(ProbeSettingsTest, ModesWithoutTheirValueChangeNothing) {
  float step = 0.5f;
  set_mode_and_params(4, &step);
  // Mode 4 is the telling one, as a step is already stored that a null could have overwritten.
  for (int32_t mode : {1, 4, 5, 6, 7, 10, 11}) set_mode_and_params(mode, nullptr);
  EXPECT_DOUBLE_EQ(ProbeSettings.grid_step, 0.5);
  EXPECT_EQ(ProbeSettings.colour, nullptr);
}

TEST(MeshMeasuresTest, SmallestCellPerAxisAndTheDiagonal) {
  testsupport::SBoxMeshSetup setup;  // the unit cube in 4 x 4 x 4 base cells
  setup.n[0] = setup.n[1] = setup.n[2] = 4;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  compute_mesh_tolerances();
  // The smallest cell is 0.25 wide, and 0.25 * 2^-23 (the float epsilon) = 2^-25, about 2.98e-8.
  for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(MeshMeasures.tolerance[a], 2.9802322387695312e-08);
  EXPECT_FLOAT_EQ(MeshMeasures.domain_diagonal, 1.7320508f);
}

}  // namespace
