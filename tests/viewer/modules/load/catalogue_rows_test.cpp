// The catalogue rows of the results library: the place of the query in
// the user's coordinate system about the reference axis (the common
// catalogue's values in the global system about z), and the heat-transfer
// rows with the project's reference temperature of each wall face.
#include "viewer/load/catalogue_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/flowpar/c_refparams.h"
#include "common/flowpar/fpar_catalogue.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/flowpar/v_calc_params.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/load/point_evaluator.h"

extern "C" int32_t set_CoordinateSystem(int32_t kind, const double* frame);
extern "C" int32_t set_ReferenceAxis(int32_t axis);

namespace {

constexpr double kPi = std::numbers::pi;
// Solver numbers of dek X .. sph R.
constexpr int32_t kRows[9] = {81, 82, 83, 84, 85, 86, 87, 88, 89};

double Row(int32_t slot, const double p[3], bool library) {
  SPointParameter param;
  EXPECT_TRUE(find_catalogue_parameter(slot, &param));
  SFpInfo q;
  for (int a = 0; a < 3; ++a) q.point[a] = p[a];
  q.pointValid = 1;
  return (library ? library_row_evaluator(*param.row) : param.row->eval)(&q);
}

TEST(CatalogueRows, CoordinatesInTheUserFrameAboutTheReferenceAxis) {
  advanced_field_reset();
  // Turned 90 degrees about z and moved to (1, 2, 3): the point (2, 5, 7)
  // lies at (3, -1, 4) in the frame.
  const double turned[13] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 1, 2, 3, 1};
  ASSERT_EQ(set_CoordinateSystem(0, turned), 1);
  const double p[3] = {2, 5, 7};
  const struct {
    const char* id;
    int32_t axis;
    double rows[9];  // dek X, Y, Z, cyl Phi, R, Z, sph Phi, The, R
  } cases[] = {
      {"about z", 2,
       {3, -1, 4, std::atan2(1.0, -3.0) + kPi, std::sqrt(10.0), 4, std::atan2(1.0, -3.0) + kPi,
        std::atan2(4.0, std::sqrt(10.0)), std::sqrt(26.0)}},
      {"about x: phi in the y-z plane", 0,
       {3, -1, 4, std::atan2(-4.0, 1.0) + kPi, std::sqrt(17.0), 3, std::atan2(-4.0, 1.0) + kPi,
        std::atan2(3.0, std::sqrt(17.0)), std::sqrt(26.0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    set_ReferenceAxis(c.axis);
    for (int r = 0; r < 9; ++r) EXPECT_NEAR(Row(kRows[r], p, true), c.rows[r], 1e-14) << kRows[r];
  }
  advanced_field_reset();
}

TEST(CatalogueRows, GlobalSystemAboutZGivesTheCommonValues) {
  advanced_field_reset();
  const double turned[13] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 1, 2, 3, 1};
  ASSERT_EQ(set_CoordinateSystem(0, turned), 1);
  ASSERT_EQ(set_CoordinateSystem(1, nullptr), 1);
  set_ReferenceAxis(2);
  const double p[3] = {-2, 0.5, 7};
  for (int32_t slot : kRows) EXPECT_EQ(Row(slot, p, true), Row(slot, p, false)) << slot;
  // No place: 0.
  SPointParameter param;
  ASSERT_TRUE(find_catalogue_parameter(85, &param));
  SFpInfo nowhere;
  EXPECT_EQ(library_row_evaluator(*param.row)(&nowhere), 0.0);
  advanced_field_reset();
}

// Velocity (4, 5, 6) at (2, 5, 3), density 2.
double VelocityRow(int32_t row, bool library) {
  const SFparDesc& desc = FparScalarTable[row];
  SFpInfo q;
  const double p[3] = {2, 5, 3};
  for (int a = 0; a < 3; ++a) q.point[a] = p[a];
  q.pointValid = 1;
  const double U[5] = {0, 8, 10, 12, 2};
  for (int i = 0; i < 5; ++i) q.U[i] = U[i];
  q.Umode = 1;
  return (library ? library_row_evaluator(desc) : desc.eval)(&q);
}

TEST(CatalogueRows, VelocitiesAboutTheUserAxis) {
  advanced_field_reset();
  // Turned about x: the frame's z axis is the global y axis, through
  // (1, 2, 3); the point lies 1 from it along x.
  const double turned[13] = {1, 0, 0, 0, 0, 1, 0, -1, 0, 1, 2, 3, 1};
  ASSERT_EQ(set_CoordinateSystem(0, turned), 1);
  const struct {
    const char* id;
    int row;
    double value;
  } cases[] = {
      {"axial: along y", 15, 5},
      {"radial: along x", 16, 4},
      {"circumferential: along y x x = -z", 17, -6},
      {"circumferential RRF", 18, -6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_NEAR(VelocityRow(c.row, true), c.value, 1e-14);
  }
  // In the global system the common catalogue's z axis holds.
  ASSERT_EQ(set_CoordinateSystem(1, nullptr), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(VelocityRow(c.row, true), VelocityRow(c.row, false));
  }
  advanced_field_reset();
}

// One wall face between a solid cv at 350 K and a fluid cv, with a wall
// record whose solver reference temperature is 300 K and a heat flux of
// 500 W/m^2 on the query.
class WallRows : public ::testing::Test {
 protected:
  void SetUp() override {
    advanced_field_reset();
    solid_.flags = CV_SOLID;
    solid_.U = &solidT_;
    face_.fid = 0;
    face_.normal[0] = 1.0;
    face_.l_cv = &solid_;
    face_.r_cv = &fluid_;
    nFw_total = 1;
    fw_WType = &marker_;
    record_[BL_TREF] = 300.0;
    FaceFlow.wall_map = &wallNumber_;
    FaceFlow.bl = record_;
    FaceFlow.bl_stride = BL_MIN_STRIDE;
    FaceFlow.n_walls = 1;
    RefParams.stale = 0;  // collected: no project is asked
  }
  void TearDown() override {
    RefParams.pdblWallTref = nullptr;
    RefParams.stale = 1;
    FaceFlow.wall_map = nullptr;
    FaceFlow.bl = nullptr;
    FaceFlow.bl_stride = FaceFlow.n_walls = 0;
    nFw_total = 0;
    fw_WType = nullptr;
    WallLayerArrays = SWallLayerArrays{};
  }
  double Row(int32_t slot, bool library = true) {
    SPointParameter param;
    EXPECT_TRUE(find_catalogue_parameter(slot, &param));
    SFpInfo q;
    q.face = &face_;
    q.Usurf[0] = 500.0;
    q.Usurf[1] = 10.0;
    q.UsurfValid = 1;
    // The fluid behind the wall: velocity (1, 2, 3), density 2.
    const double U[5] = {0, 2, 4, 6, 2};
    for (int i = 0; i < 5; ++i) q.U[i] = U[i];
    q.Umode = 1;
    return (library ? library_row_evaluator(*param.row) : param.row->eval)(&q);
  }

  double solidT_ = 350.0;
  CV solid_{}, fluid_{};
  FACE_W face_{};
  int32_t wallNumber_ = 0;
  int8_t marker_ = -1;  // a wall
  double record_[BL_MIN_STRIDE] = {};
};

TEST_F(WallRows, ReferenceTemperatureOfTheFaceReplacesTheSolversOnce) {
  constexpr int32_t kHf = 18, kHfInternal = 21;
  // Without the project's per-face temperatures both rows divide by 50 K.
  EXPECT_DOUBLE_EQ(Row(kHf), 10.0);
  EXPECT_DOUBLE_EQ(Row(kHfInternal), 10.0);
  // The face's reference 340 K: the coefficient divides by 10 K; the
  // internal row keeps the solver's reference.
  double perFace = 340.0;
  RefParams.pdblWallTref = &perFace;
  EXPECT_DOUBLE_EQ(Row(kHf), 50.0);
  EXPECT_DOUBLE_EQ(Row(kHfInternal), 10.0);
  // A reference equal to the wall temperature gives no coefficient.
  perFace = 350.0;
  EXPECT_EQ(Row(kHf), 0.0);
  // Without a wall reference value the Stanton number is 0.
  EXPECT_EQ(Row(17), 0.0);
}

TEST_F(WallRows, ShearStressAlongTheWallInTheUserFrame) {
  constexpr int32_t kShear[3] = {116, 117, 118};
  ASSERT_EQ(set_CoordinateSystem(1, nullptr), 1);  // the global system first
  // Normal +x: the tangential velocity (0, 2, 3) scaled to 10.
  const double g[3] = {0, 20 / std::sqrt(13.0), 30 / std::sqrt(13.0)};
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(Row(kShear[a]), g[a], 1e-12) << a;
    EXPECT_NEAR(Row(kShear[a]), Row(kShear[a], false), 1e-12) << a;
  }
  // Turned 90 degrees about z: x' = y, y' = -x.
  const double turned[13] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1};
  ASSERT_EQ(set_CoordinateSystem(0, turned), 1);
  const double inFrame[3] = {g[1], -g[0], g[2]};
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(Row(kShear[a]), inFrame[a], 1e-12) << a;
  ASSERT_EQ(set_CoordinateSystem(1, nullptr), 1);
  // A wall moving at (0, 2, 0): the fluid slides along z only.
  const double moving[3] = {0, 2, 0};
  Face_frw.count = 1;
  WallLayerArrays.count = 1;
  WallLayerArrays.velocity = moving;
  EXPECT_NEAR(Row(kShear[1]), 0.0, 1e-12);
  EXPECT_NEAR(Row(kShear[2]), 10.0, 1e-12);
  Face_frw.count = 0;
}

TEST_F(WallRows, WallForceMeasuresItsFrictionSpeedInTheUserFrame) {
  constexpr int32_t kForce[3] = {76, 77, 78};
  ASSERT_EQ(set_CoordinateSystem(1, nullptr), 1);
  double common[3];
  for (int a = 0; a < 3; ++a) {
    common[a] = Row(kForce[a], false);
    EXPECT_NEAR(Row(kForce[a]), common[a], 1e-12) << a;
  }
  // Lengths halved in the user's system: the friction part doubles, adding
  // once more -u_i / |u| * tau with u = (1, 2, 3), tau = 10.
  const double halved[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2};
  ASSERT_EQ(set_CoordinateSystem(0, halved), 1);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(Row(kForce[a]), common[a] - 10.0 * (a + 1) / std::sqrt(14.0), 1e-12) << a;
  // An opening carries no wall force.
  marker_ = 1;
  EXPECT_EQ(Row(kForce[0]), 0.0);
  ASSERT_EQ(set_CoordinateSystem(1, nullptr), 1);
}

}  // namespace
