// The fluid subdomains of the solver: regions joined by a-faces only, their
// records with the run settings, and the rotating regions given to them.
#include "solver/core/flow/c_subdom_build.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "solver/core/box_cells.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_block.h"
#include "common/runtime/m_alloc.h"
#include "common/settings/run_slots.h"
#include "solver/dll/sw_bcscan.h"
#include "solver/dll/c_ProjectStructFunc.h"

namespace {

using coretest::BoxCells;
using coretest::SBoxCellsSetup;

// A row of cells whose subdomains the solver builds itself: the fixture's
// records and cell list are not the allocator's, so both start empty.
class FluidSubdomains : public ::testing::Test {
 protected:
  void Make(int32_t nx, int32_t ff_plane) {
    SBoxCellsSetup setup;
    setup.n[0] = nx;
    setup.ff_plane = ff_plane;
    box_ = std::make_unique<BoxCells>(setup);
    Subdom = nullptr;
    nSubdom = 0;
    nCV_fluid = nFCV;
    nCV_solid = 0;
  }
  void TearDown() override {
    free_fluid_subdomains();
    nCV_fluid = 0;
    for (int k : {100, 102, 115}) a_arr[k] = 0.0;
    I_arr[87] = 0;
    box_.reset();
  }
  SUBDOMAIN* region_of(int32_t i) { return box_->cell(i, 0, 0)->subdomain; }

  std::unique_ptr<BoxCells> box_;
};

TEST_F(FluidSubdomains, RegionsJoinAcrossAFacesOnly) {
  const struct {
    int32_t nx, ff_plane;
    std::vector<int32_t> counts;
  } cases[] = {{3, -1, {3}}, {3, 1, {1, 2}}, {4, 2, {2, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ff_plane);
    Make(c.nx, c.ff_plane);
    ASSERT_EQ(build_fluid_subdomains(), 1);
    ASSERT_EQ(nSubdom, static_cast<int32_t>(c.counts.size()));
    for (int32_t s = 0, first = 0; s < nSubdom; first += c.counts[s], ++s) {
      EXPECT_EQ(Subdom[s].index, s);
      ASSERT_EQ(NC_subdom[s], c.counts[s]);
      for (int32_t k = 0; k < NC_subdom[s]; ++k) {
        EXPECT_EQ(nCell_in_SubDomn[s][k], first + k);
        EXPECT_EQ(region_of(first + k), &Subdom[s]);
      }
    }
    TearDown();
  }
}

// Every record carries the settings it was built with and lays out its
// value vector from them; a later change of the settings leaves it alone.
TEST_F(FluidSubdomains, RecordsKeepTheirOwnSettings) {
  Make(2, 1);
  a_arr[100] = 6;   // base equations
  a_arr[102] = 1;   // species
  a_arr[115] = 0;   // turbulence on
  ASSERT_EQ(build_fluid_subdomains(), 1);
  a_arr[100] = 3;
  for (int32_t s = 0; s < nSubdom; ++s) {
    EXPECT_EQ(Subdom[s].own_a_arr[100], 6.0);
    EXPECT_EQ(Subdom[s].n_base, 6);
    EXPECT_EQ(Subdom[s].n_turb, 2);
    EXPECT_EQ(Subdom[s].first_species, 8);
    EXPECT_EQ(Subdom[s].n_active, 9);
    EXPECT_EQ(Subdom[s].n_copied, Subdom[s].n_total);
  }
  EXPECT_EQ(SubdomainCheckResult, Subdom[0].n_total);
  EXPECT_EQ(count_rotating_subdomains(), 0);
  Subdom[1].turb_model = 1;
  Subdom[0].NONNEWTON = 1;
  EXPECT_EQ(max_subdomain_lamturb(), 1);
  EXPECT_EQ(count_nonnewton_subdomains(), 1);
  free_fluid_subdomains();
  EXPECT_EQ(nSubdom, 0);
  EXPECT_EQ(max_subdomain_lamturb(), -1);
  EXPECT_EQ(count_rotating_subdomains(), 0);
}

// Too many variables for a cell's vector: nothing is built.
TEST_F(FluidSubdomains, VariablesBeyondACellsVectorStopTheBuild) {
  Make(1, -1);
  a_arr[100] = 24;
  a_arr[115] = 0;
  EXPECT_EQ(build_fluid_subdomains(), 0);
  EXPECT_EQ(SubdomainCheckResult, -1);
  EXPECT_EQ(Subdom, nullptr);
  EXPECT_EQ(nSubdom, 0);
}

// Cells read from a mesh file have no values: they get both arrays;
// cells that have values keep them.
TEST_F(FluidSubdomains, CellsWithoutValuesGetThem) {
  Make(2, -1);
  CV* bare = box_->cell(0, 0, 0);
  m_free(&bare->U);
  m_free(&bare->Us);
  double* kept = box_->cell(1, 0, 0)->U;
  a_arr[100] = 6;
  ASSERT_EQ(build_fluid_subdomains(), 1);
  ASSERT_NE(bare->U, nullptr);
  ASSERT_NE(bare->Us, nullptr);
  for (int32_t k = 0; k < SubdomainCheckResult; ++k) EXPECT_EQ(bare->U[k] + bare->Us[k], 0.0);
  EXPECT_EQ(box_->cell(1, 0, 0)->U, kept);
}

// The model intake gives a gas region its sound-speed place after the
// cells have their arrays: the region's cells grow to the new length with
// their values kept and the new place zero; a layout that did not grow
// leaves the arrays alone.
TEST_F(FluidSubdomains, CellsGrowWithTheirRegionsLayout) {
  Make(2, -1);
  for (int32_t i = 0; i < 2; ++i) m_free(&box_->cell(i, 0, 0)->U), m_free(&box_->cell(i, 0, 0)->Us);
  a_arr[100] = 6;
  ASSERT_EQ(build_fluid_subdomains(), 1);
  SUBDOMAIN& sd = Subdom[0];
  const int32_t old_total = sd.n_total;
  for (int32_t c = 0; c < nFCV; ++c)
    for (int32_t k = 0; k < old_total; ++k) pFCV[c]->U[k] = pFCV[c]->Us[k] = 10.0 * c + k + 1;
  const double* unchanged = pFCV[0]->U;
  EXPECT_EQ(fit_cell_values(&sd), 1);
  EXPECT_EQ(pFCV[0]->U, unchanged);
  sd.LC = 1;
  init_subdom_data(&sd, 0, 0);
  ASSERT_EQ(sd.n_total, old_total + 1);
  ASSERT_EQ(fit_cell_values(&sd), 1);
  EXPECT_EQ(sd.n_copied, sd.n_total);
  EXPECT_EQ(sd.state_size, sd.n_total);
  for (int32_t c = 0; c < nFCV; ++c) {
    SCOPED_TRACE(c);
    for (int32_t k = 0; k < old_total; ++k) {
      EXPECT_EQ(pFCV[c]->U[k], 10.0 * c + k + 1);
      EXPECT_EQ(pFCV[c]->Us[k], 10.0 * c + k + 1);
    }
    EXPECT_EQ(pFCV[c]->U[sd.slot_sound], 0.0);
    EXPECT_EQ(pFCV[c]->Us[sd.slot_sound], 0.0);
  }
}

// A continued run takes its fluid subdomains back from the loaded results:
// each cell's subdomain as the file gives it (not as the mesh would join
// them), each record's own settings and value count. A cell the file
// leaves without a subdomain fails the restore; results without records
// get them built from the mesh.
class RestoredSubdomains : public FluidSubdomains {
 protected:
  void Load(std::vector<int32_t> cell_subdomains, int32_t n_fluid) {
    Make(3, 1);  // the mesh joins cells {0} and {1, 2}
    for (int32_t c = 0; c < nFCV; ++c) pFCV[c]->number = c;
    ASSERT_EQ(alloc_subdomain_records(n_fluid, 0), 1);
    for (int32_t c = 0; c < nFCV; ++c) Subdomains.cv_subdomain[c] = cell_subdomains[c];
    ASSERT_EQ(alloc_items(&SubdomainSettings, std::max(n_fluid, 1), mem__b_io_utils__nSubdom), true);
    for (int32_t s = 0; s < n_fluid; ++s) {
      Subdomains.fluid_size[s] = 20;
      SubdomainSettings[s].a[100] = 6.0;
      SubdomainSettings[s].a[277] = s + 1.0;
      SubdomainSettings[s].I[87] = s;
      SubdomainSettings[s].a[a_slot::kReferenceDensity] = s == 0 ? 998.2 : 0.0;
    }
  }
  void TearDown() override {
    free_subdomain_records();
    m_free(&SubdomainSettings);
    FluidSubdomains::TearDown();
  }
};

TEST_F(RestoredSubdomains, CellsTakeTheirLoadedSubdomains) {
  Load({1, 0, 0}, 2);
  ASSERT_EQ(restore_fluid_subdomains(), 1);
  ASSERT_EQ(nSubdom, 2);
  EXPECT_EQ(NC_subdom[0], 2);
  EXPECT_EQ(NC_subdom[1], 1);
  EXPECT_EQ(nCell_in_SubDomn[1][0], 0);
  EXPECT_EQ(region_of(0), &Subdom[1]);
  EXPECT_EQ(region_of(1), &Subdom[0]);
  EXPECT_EQ(region_of(2), &Subdom[0]);
  for (int32_t s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Subdom[s].index, s);
    EXPECT_EQ(Subdom[s].own_a_arr[277], s + 1.0);
    EXPECT_EQ(Subdom[s].rotating, s);
    EXPECT_EQ(Subdom[s].n_base, 6);
    EXPECT_EQ(Subdom[s].state_size, 20) << "the cells hold the loaded vector";
  }
  // the reference density the hydrostatic part of the loaded pressures
  // was reckoned from; none in the second record
  EXPECT_EQ(Subdom[0].rho_ref, 998.2);
  EXPECT_EQ(Subdom[0].RefDensity2, 998.2);
  EXPECT_EQ(Subdom[1].rho_ref, 0.0);
}

TEST_F(RestoredSubdomains, ACellWithoutALoadedSubdomainFails) {
  Load({0, -1, 0}, 1);
  EXPECT_EQ(restore_fluid_subdomains(), 0);
  EXPECT_EQ(nSubdom, 0);
  EXPECT_EQ(Subdom, nullptr);
}

TEST_F(RestoredSubdomains, ResultsWithoutRecordsBuildThemFromTheMesh) {
  Load({0, 0, 0}, 0);
  a_arr[100] = 6;
  ASSERT_EQ(restore_fluid_subdomains(), 1);
  ASSERT_EQ(nSubdom, 2);
  EXPECT_EQ(region_of(0), &Subdom[0]);
  EXPECT_EQ(region_of(2), &Subdom[1]);
}

// Two subdomains in two geometries with their own keys; the project's
// rotating regions name them by key.
class RotatingRegions : public FluidSubdomains {
 protected:
  void SetUp() override {
    Make(2, 1);
    ASSERT_EQ(build_fluid_subdomains(), 1);
    geometry_.assign(2, 0);
    geometry_[1] = 1;
    CV_geom = geometry_.data();
    original_ = Geometries.pGeom;
    entries_[0] = entries_[1] = original_[0];
    std::memset(entries_[0].id, 0, 16);
    std::memset(entries_[1].id, 0, 16);
    entries_[1].id[0] = 5;
    Geometries.pGeom = entries_;
    Geometries.count = 2;
    g_pProjectData = new ProjectData();
  }
  void TearDown() override {
    delete g_pProjectData;
    g_pProjectData = nullptr;
    RotatingRegionTable.clear();
    Geometries.pGeom = original_;
    Geometries.count = 1;
    CV_geom = nullptr;
    FluidSubdomains::TearDown();
  }
  void AddRegion(int32_t key0, double omega) {
    g_pProjectData->slot372Quads.push_back({key0, 0, 0, 0});
    g_pProjectData->slot372Values.push_back({1.0, 2.0, 3.0, 0.0, 0.0, 1.0, omega});
  }

  std::vector<int32_t> geometry_;
  SGeomEntry entries_[2]{};
  SGeomEntry* original_ = nullptr;
};

TEST_F(RotatingRegions, TheFirstRegionWithTheKeyTurnsItsSubdomain) {
  AddRegion(9, 1.0);
  AddRegion(5, 30.0);
  AddRegion(5, 40.0);
  EXPECT_EQ(CollectRotatingRegions(), 1);
  ASSERT_EQ(RotatingRegionTable.size(), 3u);
  EXPECT_EQ(RotatingRegionTable[1].omega, 30.0);
  EXPECT_EQ(RotatingRegionTable[1].origin[2], 3.0);
  EXPECT_EQ(Subdom[0].rotating, 0);
  EXPECT_EQ(Subdom[1].rotating, 1);
  EXPECT_EQ(Subdom[1].own_I_arr[87], 1);
  EXPECT_EQ(Subdom[1].omega, 30.0);
  EXPECT_EQ(Subdom[1].rotating_region, 1);
  EXPECT_EQ(Subdom[1].axis_dir[2], 1.0);
  EXPECT_EQ(Subdom[1].axis_origin[0], 1.0);
  EXPECT_EQ(count_rotating_subdomains(), 1);
}

TEST_F(RotatingRegions, AProjectWithoutRegionsKeepsTheTable) {
  RotatingRegionTable.assign(2, SRotatingRegion{});
  EXPECT_EQ(CollectRotatingRegions(), 1);
  EXPECT_EQ(RotatingRegionTable.size(), 2u);
  EXPECT_EQ(count_rotating_subdomains(), 0);
}

}  // namespace
