// The face limiter and the row kernels on a row of unit cells.
#include "solver/core/flow/c_face_limiter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/properties/v_diffc_inc.h"
#include "solver/core/opening_box.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

// On a uniform mesh with full coverage: c = 0.5, d = e = 2, f = 2, g = 1.
double uniform_limiter(double dd, double du, double* w) { return limiter_weight(0, 0, dd, du, 0.5, 2, 2, 2, 1, w); }

TEST(FaceLimiter, ScalarCases) {
  struct Case {
    double dd, du, J, w;
  };
  const std::vector<Case> cases = {
      {0.0, 0.0, 1.0, LIMITER_BASE_WEIGHT},        // flat
      {1.0, -1.0, 0.0, 0.0},                        // opposite signs: first order
      {0.0, 1.0, 0.0, 0.0},
      {0.4, 1.0, 1.0, LIMITER_BASE_WEIGHT},         // t = 0.4
      {0.25, 1.0, 2.0 / 3.0, LIMITER_BASE_WEIGHT},  // t = 0.25
      {5.0, 1.0, 1.0, 0.5},                         // ratio exactly 5: the upper weight
      {3.0, 1.0, 1.0, LIMITER_BASE_WEIGHT + (0.5 - LIMITER_BASE_WEIGHT) * 2.0 / 4.0},
  };
  for (const Case& c : cases) {
    double w = -1.0;
    EXPECT_NEAR(uniform_limiter(c.dd, c.du, &w), c.J, 1e-7) << c.dd << " " << c.du;
    EXPECT_NEAR(w, c.w, 1e-12) << c.dd << " " << c.du;
  }
  double w = -1.0;
  EXPECT_EQ(limiter_weight(1, 0, 1.0, -1.0, 0.5, 2, 2, 2, 1, &w), 1.0);
  EXPECT_EQ(w, LIMITER_BASE_WEIGHT);
  EXPECT_EQ(limiter_weight(1, 1, 1.0, 1.0, 0.5, 2, 2, 2, 1, &w), 0.0);
  EXPECT_EQ(w, 0.0);
}

TEST(FaceLimiter, GroupCases) {
  double w = -1.0;
  const double dd[] = {1.0, 0.4, 2.0}, du[] = {1.0, 1.0, -1.0};
  EXPECT_EQ(limiter_weight_vec(0, 3, dd, du, 0.5, 2, 2, 2, 1, &w), 0.0);  // one opposite pair
  EXPECT_EQ(w, 0.0);
  EXPECT_EQ(limiter_weight_vec(0, 2, dd, du, 0.5, 2, 2, 2, 1, &w), 1.0);  // both ratios positive
  EXPECT_NEAR(w, LIMITER_BASE_WEIGHT, 1e-12);
  const double flat[] = {0.0, 0.0};
  EXPECT_EQ(limiter_weight_vec(0, 2, flat, flat, 0.5, 2, 2, 2, 1, &w), 1.0);
}

// Five unit cells along x; the face between cells 2 and 3 has one
// upstream cell on each side.
class FaceRowTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    SBoxCellsSetup s;
    s.n[0] = 5;
    box_ = std::make_unique<OpeningBox>(s);
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[4] = 1.0;
  }
  void TearDown() override {
    box_.reset();
    LogTest::TearDown();
  }
  std::unique_ptr<OpeningBox> box_;
  double c[8];
  int32_t cells[8];
  int n = 0;
};

TEST_F(FaceRowTest, UnlimitedRows) {
  ASSERT_EQ(get_lin_upwind_row(pFCV[2], pFCV[3], 0, 1.0, 1.0, &n, c, cells), 3);
  EXPECT_EQ((std::vector<int32_t>(cells, cells + 3)), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_NEAR(c[0], -1.0 / 3.0, 1e-7);
  EXPECT_NEAR(c[1], 7.0 / 6.0, 1e-7);
  EXPECT_NEAR(c[2], 1.0 / 6.0, 1e-7);
  // The first cell has nothing upstream: 5/6 and 1/6.
  ASSERT_EQ(get_lin_upwind_row(pFCV[0], pFCV[1], 0, 1.0, 1.0, &n, c, cells), 2);
  EXPECT_NEAR(c[0], 5.0 / 6.0, 1e-7);
  EXPECT_NEAR(c[1], 1.0 / 6.0, 1e-7);
  // Reverse flow takes R's upstream side, listed after L and R.
  ASSERT_EQ(get_lin_upwind_row(pFCV[2], pFCV[3], 0, 1.0, -1.0, &n, c, cells), 3);
  EXPECT_EQ((std::vector<int32_t>(cells, cells + 3)), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_NEAR(c[1], 7.0 / 6.0, 1e-7);
}

// The limited row falls back to first order where the profile turns, and
// the face remembers it for the rest of the group solve.
TEST_F(FaceRowTest, LimitedRowRemembersItsFallback) {
  const int32_t var[] = {5};
  const double smooth[] = {0.0, 1.0, 2.0, 3.0, 4.0}, turning[] = {0.0, 3.0, 2.0, 3.0, 4.0};
  uint16_t bits = 0;
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[5] = smooth[i];
  ASSERT_EQ(get_limited_row(pFCV[2], pFCV[3], 0, 1.0, 1.0, 1, var, &bits, &n, c, cells), 3);
  EXPECT_NEAR(c[0] * 1.0 + c[1] * 2.0 + c[2] * 3.0, 2.5, 1e-7);  // linear profile: exact
  EXPECT_EQ(bits, 0);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[5] = turning[i];
  get_limited_row(pFCV[2], pFCV[3], 0, 1.0, 1.0, 1, var, &bits, &n, c, cells);
  EXPECT_EQ(bits, 1);
  EXPECT_NEAR(c[1], 1.0, 1e-12);  // first order: phi_C
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[5] = smooth[i];
  get_limited_row(pFCV[2], pFCV[3], 0, 1.0, 1.0, 1, var, &bits, &n, c, cells);
  EXPECT_NEAR(c[1], 1.0, 1e-12);  // still first order
  // Nothing upstream: the face value is the upwind cell's own.
  bits = 0;
  get_limited_row(pFCV[0], pFCV[1], 0, 1.0, 1.0, 1, var, &bits, &n, c, cells);
  EXPECT_NEAR(c[0], 1.0, 1e-12);
  EXPECT_NEAR(c[1], 0.0, 1e-12);
}

TEST_F(FaceRowTest, BiasedAndExtrapolationRows) {
  pFCV[3]->U[4] = 2.0;
  ASSERT_EQ(biased_row(pFCV[2], pFCV[3], 1.0, 1, 3.0, c, cells), 1);
  EXPECT_NEAR(c[0], 3.0 * (5.0 / 6.0 + 1.0 / 12.0), 1e-7);
  ASSERT_EQ(biased_row(pFCV[2], pFCV[3], 1.0, 11, -3.0, c, cells), 2);
  EXPECT_NEAR(c[0], 3.0 * (5.0 / 6.0 + 1.0 / 12.0), 1e-7);
  EXPECT_NEAR(c[1], -6.0 * (1.0 / 6.0 + 5.0 / 12.0), 1e-7);
  ASSERT_EQ(get_extrap_row(pFCV[2], LIMITER_BASE_WEIGHT, 0, 1, &n, c, cells), 2);
  EXPECT_EQ((std::vector<int32_t>(cells, cells + 2)), (std::vector<int32_t>{2, 3}));
  EXPECT_NEAR(c[0], 1.0 + 1.0 / 3.0, 1e-7);
  EXPECT_NEAR(c[1], -1.0 / 3.0, 1e-7);
  ASSERT_EQ(get_extrap_row(pFCV[2], LIMITER_BASE_WEIGHT, 0, 0, &n, c, cells), 2);
  EXPECT_EQ((std::vector<int32_t>(cells, cells + 2)), (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(get_extrap_row(pFCV[0], LIMITER_BASE_WEIGHT, 0, 0, &n, c, cells), 1);
  EXPECT_EQ(c[0], 1.0);
  ASSERT_EQ(upwind_row(pFCV[2], pFCV[3], 2.0, -1.0, c, cells), 1);
  EXPECT_EQ(cells[0], 3);
}

// The diffusion row of the face between cells 1 and 2 (centres 1 apart):
// the mean of the two cells' coefficients over the distance, divided by
// each cell's density; the second row for another variable or the same.
TEST_F(FaceRowTest, DiffusionRow) {
  SUBDOMAIN& sd = box_->record();
  sd.n_total = sd.n_active = 8;
  sd.slot_energy = 5;
  sd.NC = 0;
  std::vector<double> lv(nFCV, 1.0), lt(nFCV, 0.1), tv(nFCV, 0.0), tt(nFCV, 0.0);
  lv[2] = 3.0, tv[2] = 2.0, lt[2] = 0.3;
  store_mju_lv = lv.data(), store_mju_lt = lt.data(), store_mju_tv = tv.data(), store_mju_tt = tt.data();
  pFCV[1]->U[4] = 2.0;
  pFCV[2]->U[4] = 4.0;
  const FACE_A* fa = pFCV[1]->fa[pFCV[1]->side_start[1]];
  double d[2], d2[2];
  int32_t ends[2];
  ASSERT_EQ(diff_row(fa, 1, 5, d, d2, ends), 2);
  EXPECT_EQ(ends[0], 1);
  EXPECT_EQ(ends[1], 2);
  EXPECT_DOUBLE_EQ(d[0], 3.0 / 2.0);
  EXPECT_DOUBLE_EQ(d[1], -3.0 / 4.0);
  EXPECT_DOUBLE_EQ(d2[0], 0.2 / 2.0);
  EXPECT_DOUBLE_EQ(d2[1], -0.2 / 4.0);
  ASSERT_EQ(diff_row(fa, 1, 0, d, d2, ends), 2);
  EXPECT_EQ(d2[0], d[0]);
  EXPECT_EQ(d2[1], d[1]);
  store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
}

// Every variable's diffusion row takes, bit for bit, the two cells' slots of
// their whole coefficient vectors: the velocity, energy, turbulence (each
// with its own model constant) and species slots, and the inactive ones.
TEST_F(FaceRowTest, DiffusionRowOfEverySlotIsTheWholeVectorsSlot) {
  SUBDOMAIN& sd = box_->record();
  const SUBDOMAIN saved = sd;
  sd.slot_energy = 5;
  sd.n_turb = 2;
  sd.sigma[0] = 1.0, sd.sigma[1] = 1.3;
  sd.NC = 1;
  sd.first_species = 8;
  sd.n_total = 9;
  std::vector<double> lv(nFCV, 1.1e-5), lt(nFCV, 1.7e-5), tv(nFCV, 0.0), tt(nFCV, 0.0);
  lv[1] = 1.3e-5, tv[1] = 2.9e-3, tt[1] = 3.1e-3, lt[1] = 1.9e-5;
  tv[2] = 7.0e-4, tt[2] = 7.7e-4;
  store_mju_lv = lv.data(), store_mju_lt = lt.data(), store_mju_tv = tv.data(), store_mju_tt = tt.data();
  pFCV[1]->U[4] = 1.2;
  pFCV[2]->U[4] = 0.9;
  const FACE_A* fa = pFCV[1]->fa[pFCV[1]->side_start[1]];
  for (int32_t n_active : {9, 6}) {
    SCOPED_TRACE(n_active);
    sd.n_active = n_active;
    std::vector<double> wL(FLOWPAR_MAX + 8, 0.0), wR(FLOWPAR_MAX + 8, 0.0);
    DiffInc_pick(pFCV[1], wL.data());
    DiffInc_pick(pFCV[2], wR.data());
    for (int32_t v = 0; v < sd.n_total; ++v) {
      SCOPED_TRACE(v);
      double d[2], d2[2];
      int32_t ends[2];
      ASSERT_EQ(diff_row(fa, v, -1, d, d2, ends), 2);
      const auto slot = static_cast<size_t>(v);
      const double D = (wL[slot] + wR[slot]) / 2.0 / 1.0;
      EXPECT_EQ(d[0], D / 1.2);
      EXPECT_EQ(d[1], -D / 0.9);
      // The same row with the variable's store choice found beforehand, and
      // with another variable's choice, which the row must not take.
      for (const SDiffusionChoice& known : {diffusion_choice(pFCV[1], v), diffusion_choice(pFCV[1], v == 1 ? 5 : 1)}) {
        double dk[2], dk2[2];
        ASSERT_EQ(diff_row(fa, v, -1, dk, dk2, ends, known), 2);
        EXPECT_EQ(dk[0], d[0]);
        EXPECT_EQ(dk[1], d[1]);
      }
    }
  }
  sd = saved;
  store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
}

}  // namespace
