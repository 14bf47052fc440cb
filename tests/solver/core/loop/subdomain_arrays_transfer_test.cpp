// The per-subdomain mean and initial densities and mean viscosities across
// a mesh change that alters the count of fluid subdomains within a run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/leaf_cells.h"
#include "solver/core/loop/3d_trans_par.h"
#include "support/box_mesh.h"

namespace {

using testsupport::box_brick;

// Bytes the tracked allocator holds for `table` under `tag`; 0 when unknown.
uint32_t tracked_bytes(const double* table, int32_t tag) {
  const auto& blocks = MemWatcher->Stat(mem_owner_index(tag)).blocks;
  const auto it = blocks.find(table);
  return it == blocks.end() ? 0 : it->second;
}

// Tracking on, so that the arrays' sizes can be read back; a row of cells
// of 8 values in one subdomain, as a run's fluid cells.
class SubdomainArraysTransfer : public coretest::AdaptTest {
 protected:
  void SetUp() override {
    AdaptTest::SetUp();
    m_alloc_destroy_watcher();
    m_alloc_create_watcher();
    MemTrackingSwitch = 1;
  }
  void TearDown() override {
    free_subdomain_densities();
    pFCV = nullptr;
    nFCV = 0;
    AdaptTest::TearDown();
    MemTrackingSwitch = 0;
    m_alloc_destroy_watcher();
  }
  void BuildRow(int32_t nx) {
    ASSERT_TRUE(testsupport::build_unit_box_mesh(nx, 1, 1, 3));
    cells_ = std::make_unique<coretest::LeafCells>(8);
    cells_->Rebuild();
    UseCells();
  }
  void UseCells() {
    pFCV = CV_arr;
    nFCV = nCV_fluid;
  }
  // Each cell of the row its own subdomain, of the old record's layout.
  void OneSubdomainPerCell() {
    records_.assign(static_cast<size_t>(nCV_fluid), cells_->record());
    for (int32_t c = 0; c < nCV_fluid; ++c) {
      records_[c].index = c;
      CV_arr[c]->subdomain = &records_[c];
    }
    Subdom = records_.data();
    nSubdom = nCV_fluid;
  }
  static void check_sizes(uint32_t count) {
    const uint32_t bytes = count * static_cast<uint32_t>(sizeof(double));
    EXPECT_GE(tracked_bytes(SubdomMeanDensity, mem__c_rho_press__av_rho_old), bytes);
    EXPECT_GE(tracked_bytes(SubdomInitialDensity, mem__c_rho_press__av_rho_old), bytes);
    EXPECT_GE(tracked_bytes(SubdomMeanViscosity, mem__c_rho_press__Volume_SubDm), bytes);
  }
  bool logged(const char* text) const { return log_text().find(text) != std::string::npos; }
  std::vector<SUBDOMAIN> records_;
};

// One subdomain of densities 1 and 3 becomes two, one per cell: both take
// the old subdomain's means, and the next step's means and their change
// cover both.
TEST_F(SubdomainArraysTransfer, MoreSubdomainsAfterTheMeshChange) {
  BuildRow(2);
  pFCV[0]->U[4] = 1.0;
  pFCV[1]->U[4] = 3.0;
  std::vector<double> change(1, -1.0);
  ASSERT_EQ(calc_subdom_mean_density(1, change.data()), 1);
  calc_subdom_initial_density();
  ASSERT_DOUBLE_EQ(SubdomMeanDensity[0], 2.0);
  MemorizeParamsField();
  cells_->Rebuild();
  UseCells();
  OneSubdomainPerCell();
  TransferParamsField();
  check_sizes(2);
  EXPECT_TRUE(logged("\tOld fluid subdom 0 is treated as the ancestor of the new subdom 1\n"));
  for (int32_t s = 0; s < 2; ++s) {
    EXPECT_EQ(SubdomMeanDensity[s], 2.0) << s;
    EXPECT_EQ(SubdomInitialDensity[s], 2.0) << s;
    EXPECT_EQ(SubdomMeanViscosity[s], 0.0) << s;
  }
  change.assign(2, -1.0);
  ASSERT_EQ(calc_subdom_mean_density(0, change.data()), 1);
  EXPECT_EQ(std::vector<double>(SubdomMeanDensity, SubdomMeanDensity + 2), (std::vector<double>{1.0, 3.0}));
  EXPECT_EQ(change, (std::vector<double>{-1.0, 1.0}));
}

// A mesh change that keeps the count keeps the tables where they are, with
// the values the ancestors give.
TEST_F(SubdomainArraysTransfer, SameCountKeepsTheTables) {
  BuildRow(2);
  OneSubdomainPerCell();
  pFCV[0]->U[4] = 1.0;
  pFCV[1]->U[4] = 3.0;
  std::vector<double> change(2, -1.0);
  ASSERT_EQ(calc_subdom_mean_density(1, change.data()), 1);
  calc_subdom_initial_density();
  const double* const mean = SubdomMeanDensity;
  MemorizeParamsField();
  cells_->Rebuild();
  UseCells();
  OneSubdomainPerCell();
  TransferParamsField();
  EXPECT_EQ(SubdomMeanDensity, mean);
  EXPECT_EQ(std::vector<double>(SubdomMeanDensity, SubdomMeanDensity + 2), (std::vector<double>{1.0, 3.0}));
  EXPECT_EQ(std::vector<double>(SubdomInitialDensity, SubdomInitialDensity + 2), (std::vector<double>{1.0, 3.0}));
}


// Growing keeps each subdomain's values at its index and starts the new
// ones at 0; shrinking keeps those the smaller count has.
TEST(SubdomainDensitiesResize, KeepsTheValuesBothCountsHave) {
  ASSERT_TRUE(resize_subdomain_densities(2));
  SubdomMeanDensity[0] = 1.5, SubdomMeanDensity[1] = 2.5;
  SubdomMeanViscosity[1] = 3e-5;
  ASSERT_TRUE(resize_subdomain_densities(4));
  EXPECT_EQ(std::vector<double>(SubdomMeanDensity, SubdomMeanDensity + 4), (std::vector<double>{1.5, 2.5, 0.0, 0.0}));
  EXPECT_EQ(std::vector<double>(SubdomMeanViscosity, SubdomMeanViscosity + 4),
            (std::vector<double>{0.0, 3e-5, 0.0, 0.0}));
  ASSERT_TRUE(resize_subdomain_densities(1));
  EXPECT_EQ(SubdomMeanDensity[0], 1.5);
  free_subdomain_densities();
}

}  // namespace
