// Rotating-frame weights and the face-flux divergence on box meshes.
#include "solver/core/c_rotation.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/properties/v_gaspar_comp.h"
#include "solver/core/box_cells.h"
#include "solver/core/c_paged_array.h"

namespace {

using coretest::BoxCells;
using coretest::SBoxCellsSetup;

class RotationTest : public testsupport::LogTest {};

TEST_F(RotationTest, WeightFallsSmoothlyFromAbsoluteRestToFrameMotion) {
  SUBDOMAIN record{};
  record.axis_dir[2] = 1.0;
  CV cell{};
  cell.subdomain = &record;
  const double U_W[3] = {0.0, 3.0, 0.0};
  struct Case {
    const char* id;
    double dx;  // M - U_W across the axis, along x
    double weight;
  } cases[] = {
      {"at rest in the absolute frame", 0.0, 1.0},
      {"d = u/3", 1.0, 1.0},
      {"d = u/2", 1.5, 0.5},
      {"d = 2u/3", 2.0, 0.0},
      {"moving with the frame", 3.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const double M[3] = {c.dx, 3.0, 7.0};  // the axial part does not count
    EXPECT_NEAR(calc_weight_WR(&cell, U_W, M), c.weight, 1e-15);
  }
  const double frame_motion[3] = {0.0, 0.0, 2.0};
  EXPECT_EQ(calc_weight_WR(&cell, U_W, frame_motion), 0.0);
}

// Two cells along x about an axis along z through the origin; omega 2.
class RotatingBox : public RotationTest {
 protected:
  void SetUp() override {
    RotationTest::SetUp();
    SBoxCellsSetup s;
    s.n[0] = 2;
    mesh_ = std::make_unique<BoxCells>(s);
    SUBDOMAIN& r = mesh_->record();
    r.rotating = 1;
    r.omega = 2.0;
    r.axis_dir[2] = 1.0;
    for (int32_t i = 0; i < nFCV; ++i) {
      double* U = pFCV[i]->U;
      U[4] = 1.5;
      calc_Urot(nullptr, pFCV[i], U[4], U + 1);  // at rest in the absolute frame
    }
    pFCV[1]->U[1] = pFCV[1]->U[2] = pFCV[1]->U[3] = 0.0;  // moving with the frame
  }
  void TearDown() override {
    mesh_.reset();
    RotationTest::TearDown();
  }
  std::unique_ptr<BoxCells> mesh_;
};

TEST_F(RotatingBox, WeightsOfARotatingSubdomainAndTheirRange) {
  std::vector<double> weight(2, -1.0);
  update_weight_WR(weight.data());
  EXPECT_EQ(weight, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(log_text(), "ROTATION[nsd=0]: min,max weight_WR[]= 0,  1\n");
}

TEST_F(RotatingBox, NonNewtonianSubdomainTakesTheVolumeMean) {
  mesh_->record().NONNEWTON = 1;
  std::vector<double> weight(2, -1.0);
  update_weight_WR(weight.data());
  EXPECT_EQ(weight, (std::vector<double>{0.5, 0.5}));
}

TEST_F(RotatingBox, StationarySubdomainsGetZeroAndNoLine) {
  mesh_->record().rotating = 0;
  std::vector<double> weight(2, -1.0);
  update_weight_WR(weight.data());
  EXPECT_EQ(weight, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(log_text(), "");
}

TEST_F(RotationTest, FaceFluxDivergenceBalancesFacesAndWalls) {
  SBoxCellsSetup s;
  s.n[0] = 3;
  s.size[1] = 2.0;  // a-face areas 2
  BoxCells mesh(s);
  CPagedArray f{}, out{};
  ASSERT_EQ(f.Alloc(2, mem__b_orthmin_solver__a), 1);
  ASSERT_EQ(out.Alloc(3, mem__b_orthmin_solver__a), 1);
  *f.At(0) = 1.0;   // cell 0 -> 1
  *f.At(1) = -0.5;  // cell 2 -> 1
  *out.At(2) = 99.0;  // whatever was there before
  pFCV[0]->U[1] = 4.0;  // the x- wall (area 2, normal +x) lets 8 in
  calc_face_flux_divergence(&f, &out);
  EXPECT_DOUBLE_EQ(*out.At(0), 2.0 - 8.0);
  EXPECT_DOUBLE_EQ(*out.At(1), -2.0 - 1.0);
  EXPECT_DOUBLE_EQ(*out.At(2), 1.0);
  free_array2d(&f);
  free_array2d(&out);
}

}  // namespace
