// The fluid region, substances and model fields of the fluid subdomains:
// regions found through the reference faces of the subdomains' w-faces,
// substances by name or by the default fluid, the model line, and the
// failures that stop the preparation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "solver/core/box_cells.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/properties/substance.h"
#include "common/services/c_solver_log.h"
#include "services/fake_host.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/dll/sw_bcscan.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"

namespace {

namespace fs = std::filesystem;
using coretest::BoxCells;
using coretest::SBoxCellsSetup;

// A project whose slot 58 answers a flow regime.
class RegimeProject : public fake::Project {
 public:
  RegimeProject() : fake::Project(nullptr) {}
  int32_t regime = 1;
  HRESULT GetLaminarFlow(int32_t* mode) override {
    *mode = regime;
    return S_OK;
  }
};

struct SSubstance {
  const wchar_t* name;
  int32_t kind;
  uint8_t predefined;
};

// Two fluid subdomains of two cells each behind fluid/fluid faces; the
// w-faces on the x-low side (subdomain 0) lie on reference face 7, those on
// the x-high side (subdomain 1) on reference face 9.
class SubdomainSubstances : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sdsXXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    slv_log_set_run_path((folder_ / "run.stdout").wstring());
    SBoxCellsSetup setup;
    setup.n[0] = 2;
    setup.ff_plane = 1;
    box_ = std::make_unique<BoxCells>(setup);
    ids_.assign(static_cast<size_t>(nFw_total), -1);
    for (int32_t f = 0; f < nFw_total; ++f) {
      const int8_t type = Fw_total[f].type;
      if (type == FW_FE + 0) ids_[f] = 7;
      if (type == FW_FE + 1) ids_[f] = 9;
    }
    refs_.assign(ids_.size(), RefFaceData{});
    for (size_t f = 0; f < ids_.size(); ++f) {
      refs_[f].ind = &ids_[f];
      refs_[f].n = ids_[f] >= 0 ? 1 : 0;
    }
    RefFacesData.items = refs_.data();
    RefFacesData.count = nFw_total;
    g_pProjectData = new ProjectData();
    g_pProjectData->initialData = std::make_unique<CInitialData>();
    CompressibleRun = 0;
  }
  void TearDown() override {
    free_subdom_substances();
    free_fluid_substances();
    nSpecies = 0;
    delete g_pProjectData;
    g_pProjectData = nullptr;
    RefFacesData.items = nullptr;
    RefFacesData.count = 0;
    box_.reset();
    slv_log_set_run_path(L"");
    fs::remove_all(folder_);
  }
  void substances(const std::vector<SSubstance>& list, int32_t species) {
    FSubst = alloc_fluid_substances(static_cast<int32_t>(list.size()));
    nFSubst = static_cast<int32_t>(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      *FSubst[i].name = list[i].name;
      FSubst[i].kind = list[i].kind;
      FSubst[i].predefined = list[i].predefined;
    }
    nSpecies = species;
  }
  CFluidRegion& regions(int32_t n) {
    g_pProjectData->fluidRegions.Create(n);
    return g_pProjectData->fluidRegions[0];
  }
  CFluidRegion& region(int32_t r) { return g_pProjectData->fluidRegions[r]; }
  std::string log() const {
    std::ifstream in(folder_ / "run.stdout");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  const FLUID_SUBST* taken(int32_t s, int32_t k) const { return FSubdomainSubst[s][k]; }

  fs::path folder_;
  std::unique_ptr<BoxCells> box_;
  std::vector<int32_t> ids_;
  std::vector<RefFaceData> refs_;
};

// Subdomain 0 lies in a region naming "Air" (the table says "AIR");
// subdomain 1 meets no region and takes the default fluid.
TEST_F(SubdomainSubstances, RegionsByReferenceFacesAndTheDefaultFluid) {
  substances({{L"AIR", 0, 0}, {L"Water", 100, 1}}, 1);
  regions(1);
  region(0).faceIds = {7};
  region(0).substanceNames = {L"Air"};
  RegimeProject project;
  ASSERT_EQ(assign_subdomain_substances(&project), 1) << log();
  EXPECT_EQ(Subdom[0].NC, 1);
  EXPECT_EQ(taken(0, 0), &FSubst[0]);
  EXPECT_EQ(taken(1, 0), &FSubst[1]);
  EXPECT_EQ(region(0).count, 1);
  EXPECT_EQ(Subdom[0].LC, 1);
  EXPECT_EQ(Subdom[1].LC, 0);
  EXPECT_EQ(Subdom[1].fluid_kind, 100.0);
  const std::string text = log();
  EXPECT_NE(text.find("FLUID SUBDOMAIN 0\nLC =1 LAMTURB="), std::string::npos) << text;
  EXPECT_NE(text.find("FLUID SUBDOMAIN 1\nLC =0 LAMTURB="), std::string::npos) << text;
  EXPECT_NE(text.find(" NC=1 "), std::string::npos);
}

TEST_F(SubdomainSubstances, TheEarlierRegionWinsAndExtraSpeciesComeFirst) {
  substances({{L"Steam", 500, 0}, {L"Water", 100, 1}, {L"Oil", 400, 0}}, 1);
  regions(2);
  region(0).faceIds = {7, 9};
  region(0).substanceNames = {L"oil"};
  region(0).extra_species = 1;
  region(1).faceIds = {7};
  region(1).substanceNames = {L"water"};
  ASSERT_EQ(assign_subdomain_substances(nullptr), 1) << log();
  EXPECT_EQ(region(0).count, 2);
  EXPECT_EQ(region(1).count, 0);
  ASSERT_EQ(Subdom[0].NC, 2);
  EXPECT_EQ(taken(0, 0), &FSubst[0]);
  EXPECT_EQ(taken(0, 1), &FSubst[2]);
  EXPECT_EQ(Subdom[0].species_setting, 2.0);
}

// A substance that is not in the table, and a region that names none, stop
// the preparation with the same message.
TEST_F(SubdomainSubstances, MissingSubstancesFail) {
  const struct {
    const char* id;
    std::vector<std::wstring> names;
  } cases[] = {{"unknown name", {L"Mercury"}}, {"no substance at all", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    substances({{L"Water", 100, 1}}, 1);
    regions(1);
    region(0).faceIds = {7};
    region(0).substanceNames = c.names;
    EXPECT_EQ(assign_subdomain_substances(nullptr), 0);
    EXPECT_NE(log().find("source/SOLVER/solver/sw_bcscan(1797) Error: some of the substances were not found\n"),
              std::string::npos);
    free_subdom_substances();
    free_fluid_substances();
  }
}

TEST_F(SubdomainSubstances, ModelFieldsByTheFirstSubstance) {
  const struct {
    int32_t kind;
    int32_t extra, cavitation;
    int32_t LC, NONNEWTON, STEAM, CAVITATION;
    double code;
  } cases[] = {
      // kind extra cav  LC NN ST CAV code
      {0, 0, 0, 1, 0, 0, 0, 0.0},   {100, 0, 0, 0, 0, 0, 0, 100.0}, {400, 0, 0, 0, 1, 0, 0, 400.0},
      {500, 0, 0, 1, 0, 1, 0, 0.0}, {500, 1, 0, 1, 0, 2, 0, 0.0},   {500, 0, 1, 1, 0, 0, 1, 0.0},
      {500, 1, 1, 1, 0, 2, 1, 0.0}, {600, 0, 0, 1, 0, 0, 0, 600.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.extra * 2 + c.cavitation);
    for (int32_t s = 0; s < nSubdom; ++s) {
      const int32_t index = Subdom[s].index;
      Subdom[s] = SUBDOMAIN{};
      Subdom[s].index = index;
    }
    substances({{L"First", c.kind, 1}, {L"Second", 100, 1}}, 1);
    regions(1);
    region(0).faceIds = {7};
    // With extra species the table's first substance is taken besides the named one.
    region(0).substanceNames = {c.extra ? L"Second" : L"First"};
    region(0).extra_species = c.extra;
    region(0).cavitation = c.cavitation;
    region(0).cavitationParameter = 0.02;
    ASSERT_EQ(assign_subdomain_substances(nullptr), 1) << log();
    const SUBDOMAIN& sd = Subdom[0];
    EXPECT_EQ(sd.LC, c.LC);
    EXPECT_EQ(sd.medium_flag, c.LC);
    EXPECT_EQ(sd.NONNEWTON, c.NONNEWTON);
    EXPECT_EQ(sd.STEAM, c.STEAM);
    EXPECT_EQ(sd.CAVITATION, c.CAVITATION);
    EXPECT_EQ(sd.fluid_kind, c.code);
    EXPECT_EQ(sd.cav_gas_fraction, c.cavitation ? 0.02 : 0.0);
    free_subdom_substances();
    free_fluid_substances();
  }
}

// The region's flow regime, or the project's for a subdomain outside every
// region; a value other than -1, 0 and 1 leaves the setting alone.
TEST_F(SubdomainSubstances, FlowRegimes) {
  substances({{L"Water", 100, 1}}, 1);
  regions(1);
  region(0).faceIds = {7};
  region(0).substanceNames = {L"Water"};
  region(0).flowRegime = -1;
  RegimeProject project;
  project.regime = 0;
  Subdom[1].turb_setting = 0.5;
  ASSERT_EQ(assign_subdomain_substances(&project), 1);
  EXPECT_EQ(Subdom[0].turb_setting, -1.0);
  EXPECT_EQ(Subdom[1].turb_setting, 0.0);
  free_subdom_substances();
  project.regime = 7;
  Subdom[1].turb_setting = 0.5;
  ASSERT_EQ(assign_subdomain_substances(&project), 1);
  EXPECT_EQ(Subdom[1].turb_setting, 0.5);
}

// A value vector longer than a cell can hold stops the preparation.
TEST_F(SubdomainSubstances, AnOversizedStateFails) {
  substances({{L"Water", 100, 1}}, 1);
  Subdom[1].n_base = 30;
  EXPECT_EQ(assign_subdomain_substances(nullptr), 0);
  EXPECT_NE(log().find("u_dim_eqn_max+nt_max>U_DIM_MAX"), std::string::npos) << log();
}

}  // namespace
