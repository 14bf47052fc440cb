// Mean densities of the subdomains and of the fluid, their change, and the
// radius vector about a subdomain's rotation axis.
#include "solver/core/flow/c_rho_press.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/opening_box.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

// The mean, initial and viscosity arrays are globals that outlive the box, so teardown frees them
// itself and no test inherits another's figures.
class RhoPressTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    m_free(&SubdomMeanDensity);
    m_free(&SubdomInitialDensity);
    m_free(&SubdomMeanViscosity);
    box_.reset();
    LogTest::TearDown();
  }
  std::unique_ptr<OpeningBox> box_;
};

// Four unit cells in two subdomains of two cells: densities 1, 3 | 2, 2.
TEST_F(RhoPressTest, MeanDensitiesAndTheirChange) {
  SBoxCellsSetup s;
  s.n[0] = 4;
  // The plane after the second cell splits the row, so cells 0 and 1 form one subdomain, 2 and 3
  // the other.
  s.ff_plane = 2;
  box_ = std::make_unique<OpeningBox>(s);
  const double rho[] = {1.0, 3.0, 2.0, 2.0};
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[4] = rho[i];
  // Filled with -1 so that the zeros expected below must have been written by the call.
  std::vector<double> change(2, -1.0);
  ASSERT_EQ(calc_subdom_mean_density(1, change.data()), 1);
  EXPECT_EQ(std::vector<double>(SubdomMeanDensity, SubdomMeanDensity + 2), (std::vector<double>{2.0, 2.0}));
  EXPECT_EQ(change, (std::vector<double>{0.0, 0.0}));
  EXPECT_DOUBLE_EQ(a_arr[276], 2.0);
  EXPECT_DOUBLE_EQ(a_arr[277], 4.0);
  calc_subdom_initial_density();
  // The second mean becomes (2 + 4) / 2 = 3, a change of 1, and the fluid's mean (1 + 3 + 2 + 4) /
  // 4 = 2.5; the stored initial density must stay 2.
  pFCV[3]->U[4] = 4.0;
  ASSERT_EQ(calc_subdom_mean_density(0, change.data()), 1);
  EXPECT_EQ(change, (std::vector<double>{0.0, 1.0}));
  EXPECT_DOUBLE_EQ(a_arr[276], 2.5);
  EXPECT_DOUBLE_EQ(SubdomInitialDensity[1], 2.0);
  // Without gravity the pressure stays.
  std::vector<double> p;
  // Pressures differ from cell to cell, and the second subdomain's change is still 1, so a shift
  // applied by mistake would show.
  for (int32_t i = 0; i < nFCV; ++i) p.push_back(pFCV[i]->U[0] = 10.0 * i);
  I_arr[98] = 0;
  apply_hydrostatic_shift(change.data());
  for (int32_t i = 0; i < nFCV; ++i) EXPECT_EQ(pFCV[i]->U[0], p[i]);
}

TEST_F(RhoPressTest, RadiusAboutTheRotationAxis) {
  SBoxCellsSetup s;
  box_ = std::make_unique<OpeningBox>(s);
  SUBDOMAIN& sd = box_->record();
  sd.axis_origin[0] = 1.0;
  sd.axis_dir[2] = 1.0;  // the axis x = 1, y = 0 along z
  struct Case {
    double point[3], r[3];
  };
  // A point on the axis gives zero at any height; (3, 2, -1) less the origin is (2, 2, -1), and
  // dropping the part along z leaves (2, 2, 0).
  const std::vector<Case> table = {
      {{1.0, 0.0, 7.0}, {0.0, 0.0, 0.0}},
      {{3.0, 2.0, -1.0}, {2.0, 2.0, 0.0}},
  };
  for (const Case& c : table) {
    double r[3];
    project_on_cell_plane(pFCV[0], c.point, r);
    EXPECT_EQ(std::vector<double>(r, r + 3), std::vector<double>(c.r, c.r + 3));
  }
  double r[3];
  // A null point stands for the cell's own centre: less the origin it is (-0.5, 0.5, 0.5), and the
  // z part drops out.
  project_on_cell_plane(pFCV[0], nullptr, r);  // the brick centre (0.5, 0.5, 0.5)
  EXPECT_EQ(std::vector<double>(r, r + 3), (std::vector<double>{-0.5, 0.5, 0.0}));
}

}  // namespace
