// The smooth initial pressure between pressure openings, the subdomains
// it leaves alone, and the tolerances of its solve.
#include "solver/core/flow/c_init_cond.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/opening_box.h"
#include "solver/dll/solver_warnings.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

// A 10 x 2 x 2 channel of unit cells with openings of code `ends` at both x
// ends (100 Pa at x-, 0 Pa at x+) and real walls elsewhere; every cell
// starts at 7 Pa.
class SmoothPressureTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
  }
  void Build(int8_t ends) {
    SBoxCellsSetup s;
    s.n[0] = 10;
    s.n[1] = s.n[2] = 2;
    s.side_type[0] = s.side_type[1] = ends;
    box_.reset();  // the box mesh is shared: release the old one first
    box_ = std::make_unique<OpeningBox>(s, true);
    for (int32_t o = 0; o < Face_fo.count; ++o)
      if (OpeningBox::face(o)->get_brick_side() == 0) box_->fw_row(o)[0] = 100.0;
    rhs_.assign(nFCV, 0.0);
    sol_.assign(nFCV, 0.0);
    rhs = rhs_.data();
    sol = sol_.data();
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[0] = 7.0;
  }
  void TearDown() override {
    rhs = sol = nullptr;
    free_kB_kDB();
    box_.reset();
    free_solver_warnings();
    LogTest::TearDown();
  }
  // The x index of a cell from its centre.
  static int column(const CV* cv) {
    double c[3];
    cv->get_center(c);
    return static_cast<int>(c[0]);
  }
  std::unique_ptr<OpeningBox> box_;
  std::vector<double> rhs_, sol_;
};

TEST_F(SmoothPressureTest, LinearProfileBetweenTwoPressureOpenings) {
  Build(4);
  ASSERT_EQ(def_smooth_init_pressure(), 1);
  EXPECT_NE(log_text().find("\nDefinition of smooth initial condition for pressure...\n"), std::string::npos);
  EXPECT_NE(log_text().find(" OK (levels "), std::string::npos);
  for (int32_t i = 0; i < nFCV; ++i) {
    const int x = column(pFCV[i]);
    EXPECT_NEAR(pFCV[i]->U[0], 100.0 * (10 - x) / 11.0, 0.05) << "column " << x;
  }
  EXPECT_EQ(MatB, nullptr);
}

// Subdomains whose level no opening fixes, rotating and compressible ones
// keep their initial pressure.
TEST_F(SmoothPressureTest, SubdomainsLeftAlone) {
  struct Case {
    int8_t ends;
    int rotating, LC;
  };
  for (const Case& c : std::vector<Case>{{3, 0, 0}, {4, 1, 0}, {4, 0, 1}}) {
    Build(c.ends);
    box_->record().rotating = c.rotating;
    box_->record().LC = c.LC;
    ASSERT_EQ(def_smooth_init_pressure(), 1) << int(c.ends);
    for (int32_t i = 0; i < nFCV; ++i) ASSERT_EQ(pFCV[i]->U[0], 7.0) << int(c.ends) << c.rotating << c.LC;
    box_->record().rotating = box_->record().LC = 0;
    box_.reset();
  }
}

TEST_F(SmoothPressureTest, NoVectorsFailWithAMessage) {
  Build(4);
  rhs = nullptr;
  EXPECT_EQ(def_smooth_init_pressure(), 0);
  EXPECT_NE(log_text().find("ERROR: no pressure vectors for the initial pressure"), std::string::npos);
}

// Tolerances: 1e-4 of the largest start value plus the mean |rhs|/row sum,
// times the mean row sum; 1e-10 of it with nothing to solve; a zero row
// adds nothing.
TEST(EpsAbsSubdom, TolerancesOfOneSubdomain) {
  SBoxCellsSetup s;
  s.n[0] = 2;
  OpeningBox box(s);
  std::vector<double> r0 = {2.0, -2.0}, r1 = {0.0, 0.0};
  double* rows[] = {r0.data(), r1.data()};
  const uint16_t k[] = {2, 2};
  struct Case {
    std::vector<double> sol, rhs;
    double eps;
  };
  const std::vector<Case> cases = {
      {{0.0, 0.0}, {0.0, 0.0}, 1e-10 * 2.0},
      {{3.0, -1.0}, {8.0, 5.0}, (3.0 + 1.0) * 1e-4 * 2.0},  // mean |rhs|/A = (8/4 + 0) / 2
  };
  for (const Case& c : cases) {
    double eps = -1.0;
    calc_EpsAbs_subdom(2, rows, nullptr, k, nullptr, c.sol.data(), c.rhs.data(), &eps);
    EXPECT_DOUBLE_EQ(eps, c.eps);
  }
}

}  // namespace
