// Routines around the implicit momentum solve: open fractions, spreading
// faces, the relative mass change, the reset of the new values and the
// velocity through inflowing pressure openings.
#include "solver/core/c_im_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "solver/core/c_dt.h"
#include "solver/core/opening_box.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

// A row of three unit cells along x with a pressure opening at x- and
// the per-face arrays of the momentum stage.
class ImSolverTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    SBoxCellsSetup s;
    s.n[0] = 3;
    s.side_type[0] = 4;
    box_ = std::make_unique<OpeningBox>(s);
    cases_.assign(Fa_fluid.count, 0);
    weights_.assign(Fa_fluid.count, -1.0);
    nCase = cases_.data();
    WeightSymm = weights_.data();
    tau_.assign(nFCV, 0.5);
    tau = tau_.data();
  }
  void TearDown() override {
    nCase = nullptr;
    WeightSymm = nullptr;
    tau = nullptr;
    box_.reset();
    LogTest::TearDown();
  }
  // The a-face between cell c and cell c + 1.
  static int32_t face_after(int32_t c) {
    for (int32_t f = 0; f < Fa_fluid.count; ++f)
      if (Fa_fluid.faces[f].cv0 == pFCV[c]) return f;
    return -1;
  }
  std::unique_ptr<OpeningBox> box_;
  std::vector<int8_t> cases_;
  std::vector<double> weights_, tau_;
};

TEST_F(ImSolverTest, OpenFractionsOfTheBrickSides) {
  double f[6];
  open_area_fractions(pFCV[1], f);
  EXPECT_EQ(std::vector<double>(f, f + 6), (std::vector<double>{1, 1, 0, 0, 0, 0}));
  open_area_fractions(pFCV[0], f);
  EXPECT_EQ(std::vector<double>(f, f + 6), (std::vector<double>{0, 1, 0, 0, 0, 0}));
}

// Faces whose flux signs agree take the plain upwind case (a zero flux
// counts as positive); two faces meeting head-on spread with H = 0.5.
TEST_F(ImSolverTest, SpreadingFaces) {
  struct Case {
    double m0, m1;
    std::vector<int8_t> cases;
    std::vector<double> weights;
  };
  const std::vector<Case> table = {
      {1.0, 0.0, {1, 1}, {1.0, 1.0}},
      {-1.0, -2.0, {-1, -1}, {0.0, 0.0}},
      {1.0, -1.0, {11, -11}, {0.5, 0.5}},
  };
  const int32_t f0 = face_after(0), f1 = face_after(1);
  for (const Case& c : table) {
    std::vector<double> mf(Fa_fluid.count, 0.0);
    mf[f0] = c.m0;
    mf[f1] = c.m1;
    ASSERT_EQ(detect_spreading_faces(mf.data()), 1);
    EXPECT_EQ((std::vector<int8_t>{cases_[f0], cases_[f1]}), c.cases) << c.m0 << " " << c.m1;
    EXPECT_EQ((std::vector<double>{weights_[f0], weights_[f1]}), c.weights) << c.m0 << " " << c.m1;
  }
  EXPECT_NE(log_text().find("Detect spreading a-faces: 100 percent\n"), std::string::npos);
}

TEST_F(ImSolverTest, RelativeMassChangeAndItsIndicator) {
  box_->record().n_base = 6;
  for (int32_t i = 0; i < nFCV; ++i) {
    pFCV[i]->U[4] = 1.0;
    pFCV[i]->Us[4] = 1.1;
    pFCV[i]->Us[6] = 0.5;
  }
  MassChangeLargest = 0.0;
  EXPECT_NEAR(rel_mass_change(), 0.1, 1e-12);
  EXPECT_DOUBLE_EQ(MassChangeIndicator, 1.0);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->Us[6] = 0.25;
  rel_mass_change();
  EXPECT_DOUBLE_EQ(MassChangeIndicator, 0.5);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[4] = pFCV[i]->Us[4] = 0.0;
  EXPECT_EQ(rel_mass_change(), 0.0);  // no fluid mass
}

// V = (1 - sqrt(1 + 2 t o)) / t for o > 0, (sqrt(1 - 2 t o) - 1) / t
// otherwise, t = tau hwn / rho; with t = 0 the limit -o; never negative.
TEST_F(ImSolverTest, VelocityThroughAnInflowingPressureOpening) {
  const int32_t o = OpeningBox::slot(0);
  std::vector<double> v_ap(Face_fo.count, -1.0);
  V_AP_fo = v_ap.data();
  box_->inlet(o) = 1;
  struct Case {
    double tau, p_cell, p_open, flux, v;
  };
  const std::vector<Case> table = {
      {0.5, 0.0, 0.0, 2.0, (std::sqrt(1.0 + 2.0 * 0.5 * 2.0) - 1.0) / 0.5},
      {0.5, 3.0, 1.0, 0.0, 0.0},  // o = 1 > 0 gives a negative velocity, cut to 0
      {0.0, 3.0, 1.0, 2.0, 2.0},
  };
  for (const Case& c : table) {
    tau_[0] = c.tau;
    pFCV[0]->U[4] = 1.0;
    pFCV[0]->U[0] = c.p_cell;
    box_->fw_row(o)[0] = c.p_open;
    hwn_fo[o] = 1.0;
    box_->p_fo0(o) = c.flux;
    ASSERT_EQ(calc_opening_velocity(), 1);
    EXPECT_NEAR(v_ap[o], c.v, 1e-12) << c.tau << " " << c.p_cell;
  }
  V_AP_fo = nullptr;
}

TEST_F(ImSolverTest, ResetOfTheNewValues) {
  const int32_t o = OpeningBox::slot(0);
  std::vector<double> vnew(Face_fo.count, 0.0);
  Vnew_fo = vnew.data();
  for (int32_t i = 0; i < nFCV; ++i)
    for (int v = 0; v < 5; ++v) pFCV[i]->U[v] = v + 1.0, pFCV[i]->Us[v] = -1.0;
  box_->p_fo0(o) = 4.0;
  reset_new_values();
  EXPECT_EQ(vnew[o], 0.0);  // an outflowing pressure opening keeps its flux
  box_->inlet(o) = 1;
  reset_new_values();
  EXPECT_EQ(vnew[o], 4.0);
  EXPECT_EQ((std::vector<double>(pFCV[2]->Us, pFCV[2]->Us + 5)), (std::vector<double>{1, 2, 3, 4, -1}));
  Vnew_fo = nullptr;
}

}  // namespace
