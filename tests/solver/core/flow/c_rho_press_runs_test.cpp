// Two runs in one process: the per-subdomain densities go with the first
// run, so that a second run with more subdomains makes them for its own.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/opening_box.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

class RhoPressRuns : public testsupport::LogTest {
 protected:
  void TearDown() override {
    free_subdomain_densities();
    box_.reset();
    LogTest::TearDown();
  }
  // n unit cells along x, a second subdomain from x index ff_plane on
  // (none below 0), cell i of density rho[i]; the run's mean densities.
  std::vector<double> Run(int32_t n, int32_t ff_plane, const std::vector<double>& rho) {
    SBoxCellsSetup s;
    s.n[0] = n;
    s.ff_plane = ff_plane;
    box_.reset();
    box_ = std::make_unique<OpeningBox>(s);
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[4] = rho[static_cast<size_t>(i)];
    std::vector<double> change(static_cast<size_t>(nSubdom), 0.0);
    EXPECT_EQ(calc_subdom_mean_density(1, change.data()), 1);
    calc_subdom_initial_density();
    return {SubdomInitialDensity, SubdomInitialDensity + nSubdom};
  }
  std::unique_ptr<OpeningBox> box_;
};

TEST_F(RhoPressRuns, ASecondRunWithMoreSubdomainsHasDensitiesOfItsOwn) {
  EXPECT_EQ(Run(2, -1, {1.0, 3.0}), (std::vector<double>{2.0}));
  free_subdomain_densities();  // the first run's end
  EXPECT_EQ(SubdomMeanDensity, nullptr);
  EXPECT_EQ(SubdomInitialDensity, nullptr);
  EXPECT_EQ(SubdomMeanViscosity, nullptr);
  EXPECT_EQ(Run(4, 2, {1.0, 3.0, 2.0, 4.0}), (std::vector<double>{2.0, 3.0}));
}

// The run's end releases them with the rest of the solver's memory.
TEST_F(RhoPressRuns, TheRunsEndReleasesThem) {
  Run(2, -1, {1.0, 1.0});
  box_.reset();
  ASSERT_NE(SubdomMeanDensity, nullptr);
  release_solver_memory();
  EXPECT_EQ(SubdomMeanDensity, nullptr);
  EXPECT_EQ(SubdomInitialDensity, nullptr);
  EXPECT_EQ(SubdomMeanViscosity, nullptr);
}

}  // namespace
