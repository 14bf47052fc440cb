// The small steps of the condition scan: the remeshing check of the wall
// conditions, the unused surface areas, the openings' sums and the initial
// field from a results file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "solver/core/box_cells.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/v_gaspar_comp.h"
#include "solver/core/loop/b_main.h"
#include "solver/dll/sw_bcscan.h"
#include "solver/dll/sw_bcscan_volumes.h"
#include "solver/dll/s_global.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/fakes/fake_items.h"

namespace {

using intaketest::RunLog;

// The condition kind every face answers; one face may answer another.
int32_t g_kind = -1, g_odd_face = -1, g_odd_kind = 0, g_asked = 0;
double face_kind(const FACE_W* face, int32_t* kind) {
  ++g_asked;
  *kind = face->fid == g_odd_face ? g_odd_kind : g_kind;
  return 0.0;
}

// Two cells with walls on the domain sides (wall type -1) and a fluid/solid
// wall inside each cell.
class ScanCollectors : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::SBoxCellsSetup setup;
    setup.n[0] = 2;
    setup.inner = {{0, 1, 1, -1}, {1, 1, 1, -1}};
    box_ = std::make_unique<coretest::BoxCells>(setup);
    g_pProjectData = new ProjectData();
    g_pProjectData->initialData = std::make_unique<CInitialData>();
    FlowServices.face_bc_value = face_kind;
    g_asked = 0;
    g_odd_face = -1;
  }
  void TearDown() override {
    FlowServices.face_bc_value = nullptr;
    Flag_ReMeshering = 0;
    delete g_pProjectData;
    g_pProjectData = nullptr;
    box_.reset();
  }

  RunLog log_;
  std::unique_ptr<coretest::BoxCells> box_;
};

TEST_F(ScanCollectors, AWallWhoseConditionKindChangedAsksForRemeshing) {
  ASSERT_GT(Face_fw.count, 1);
  const struct {
    int32_t odd_face, flag_before, flag_after;
    bool asked;
  } cases[] = {{-1, 0, 0, true}, {Face_fw.faces[1]->fid, 0, 1, true}, {Face_fw.faces[1]->fid, 1, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.odd_face);
    g_odd_face = c.odd_face;
    g_odd_kind = 4;
    g_asked = 0;
    Flag_ReMeshering = c.flag_before;
    EXPECT_EQ(CheckRemeshing(), 1);
    EXPECT_EQ(Flag_ReMeshering, c.flag_after);
    EXPECT_EQ(g_asked > 0, c.asked);
  }
  const std::string text = log_.Text();
  EXPECT_EQ(text.find("Flag_ReMeshering=1\n"), text.rfind("Flag_ReMeshering=1\n")) << "logged once";
  EXPECT_NE(text.find("Flag_ReMeshering=1\n"), std::string::npos) << text;
}

TEST_F(ScanCollectors, WithoutWallTypesNothingIsCompared) {
  int8_t* types = fw_WType;
  fw_WType = nullptr;
  g_odd_face = 0;
  g_odd_kind = 4;
  EXPECT_EQ(CheckRemeshing(), 1);
  fw_WType = types;
  EXPECT_EQ(g_asked, 0);
  EXPECT_EQ(Flag_ReMeshering, 0);
}

// The inner walls are fluid/solid faces of 1 m^2; one of them carries a
// condition and is not unused.
TEST_F(ScanCollectors, UnusedAreaCountsFacesWithoutConditions) {
  g_pProjectData->boundaryConditions.Create(1);
  ASSERT_TRUE(g_pProjectData->faceConditions.Append(1, &g_pProjectData->boundaryConditions[0], 0, 1));
  g_pProjectData->initialData->UnusedInterfaceArea = 5.0;
  EXPECT_EQ(CollectUnusedSurfaceArea(), 1);
  EXPECT_DOUBLE_EQ(g_pProjectData->initialData->UnusedFluidSolidArea, 1.0);
  EXPECT_EQ(g_pProjectData->initialData->UnusedInterfaceArea, 0.0);
  EXPECT_NE(log_.Text().find("Collect Unused surface area...OK\n"), std::string::npos);
}

TEST_F(ScanCollectors, RhoV2StartsANewInterval) {
  g_pProjectData->boundaryConditions.Create(2);
  for (int32_t i = 0; i < 2; ++i) {
    CBoundaryCondition& bc = g_pProjectData->boundaryConditions[i];
    bc.scanValues[0] = 7.0;
    bc.scanValues[1] = bc.scanValues[2] = 3.0;
    for (double& a : bc.accumulators) a = 2.0;
    bc.accumulators[6] = 9.0 + i;
  }
  EXPECT_EQ(CollectRhoV2(), 1);
  for (int32_t i = 0; i < 2; ++i) {
    const CBoundaryCondition& bc = g_pProjectData->boundaryConditions[i];
    EXPECT_EQ(bc.scanValues[0], 7.0);
    EXPECT_EQ(bc.scanValues[1] + bc.scanValues[2], 0.0);
    EXPECT_EQ(bc.accumulators[0], 2.0);
    EXPECT_EQ(bc.accumulators[1], 0.0);
    EXPECT_EQ(bc.accumulators[5], 9.0 + i);
    EXPECT_EQ(bc.accumulators[6], 0.0);
  }
}

TEST_F(ScanCollectors, AnInitialFieldFileIsTakenOnlyAtTheStart) {
  EXPECT_EQ(LoadInitialFieldFromResults(), 1);
  g_pProjectData->initialData->initialFieldFile = L"start.fld";
  CurrentIteration = 3;
  EXPECT_EQ(LoadInitialFieldFromResults(), 1);
  CurrentIteration = 0;
  EXPECT_EQ(log_.Text(), "");
}

// The initial field read through a private copy of the results library
// (a stand-in whose field holds 1000 + n for parameter n) in the bin folder
// of an installation root of the test's own, with an empty settings store.
class InitialFieldScan : public ScanCollectors {
 protected:
  void SetUp() override {
    ScanCollectors::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "scanXXXXXX").string();
    root_ = mkdtemp(pattern.data());
    bin_ = root_ / std::filesystem::path(QV_TEST_BIN_DIR).filename();
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(root_ / "settings");
    for (const char* name : {"Tevlorx", "TEVLOR_SETTINGS_DIR", "TEVLOR_BIN_DIR"}) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("Tevlorx", root_.c_str(), 1);
    setenv("TEVLOR_SETTINGS_DIR", (root_ / "settings").c_str(), 1);
    unsetenv("TEVLOR_BIN_DIR");
    CV_arr = pFCV;
    nCV_fluid = nFCV;
    g_pProjectData->initialData->initialFieldFile = L"/p/start.fld";
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    unsetenv("QV_FAKE_FIELD");
    unsetenv("QV_FAKE_FLD_VERSION");
    CV_arr = nullptr;
    nCV_fluid = 0;
    std::filesystem::remove_all(root_);
    ScanCollectors::TearDown();
  }
  void Install(const char* name) {
    std::filesystem::copy_file(std::filesystem::path(QV_TEST_FAKES_DIR) / "libfake_fieldviewer.so", bin_ / name);
  }
  std::filesystem::path root_, bin_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(InitialFieldScan, CellsTakeTheStateOfTheLoadedField) {
  Install("libfieldviewer.so");
  setenv("QV_FAKE_FIELD", "1", 1);
  SUBDOMAIN& fluid = box_->record();
  fluid.n_active = fluid.n_total = fluid.n_copied = 8;  // values per cell
  EXPECT_EQ(LoadInitialFieldFromResults(), 1) << log_.Text();
  ASSERT_GT(nCV_fluid, 0);
  for (int32_t c = 0; c < nCV_fluid; ++c) {
    EXPECT_DOUBLE_EQ(CV_arr[c]->U[4], 1004.0);               // density
    EXPECT_DOUBLE_EQ(CV_arr[c]->U[1], 1004.0 * 1006.0);      // momentum x
    EXPECT_DOUBLE_EQ(CV_arr[c]->Us[5], 1004.0 * 1074.0);     // rho T, both arrays
  }
  EXPECT_EQ(g_pProjectData->initialData->fieldBinding, nullptr);
}

TEST_F(InitialFieldScan, FailuresStopThePreparationWithTheirReason) {
  struct Case {
    const char* id;
    const char* library;  // installed under this name, or none
    bool loads;
    const char* version;
    const char* message;
  } cases[] = {
      {"no library", nullptr, true, "0", "Can't create StartViewerDll\n"},
      {"file not loaded", "libfieldviewer.so", false, "0", "Can't load /p/start.fld"},
      {"older file, no older build", "libfieldviewer.so", true, "1", "Can't create StartViewerDll2005\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::filesystem::remove(bin_ / "libfieldviewer.so");
    if (c.library != nullptr) Install(c.library);
    if (c.loads) setenv("QV_FAKE_FIELD", "1", 1); else unsetenv("QV_FAKE_FIELD");
    setenv("QV_FAKE_FLD_VERSION", c.version, 1);
    RunLog log;
    EXPECT_EQ(LoadInitialFieldFromResults(), 0);
    EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
  }
}

TEST_F(InitialFieldScan, AnOlderFileIsReadThroughTheOlderBuild) {
  Install("libfieldviewer.so");
  Install("libfieldviewer2005.so");
  setenv("QV_FAKE_FIELD", "1", 1);
  setenv("QV_FAKE_FLD_VERSION", "1", 1);
  const std::string calls = (bin_ / "calls.log").string();
  setenv("QV_FAKE_FIELDVIEWER_LOG", calls.c_str(), 1);
  EXPECT_EQ(LoadInitialFieldFromResults(), 1) << log_.Text();
  unsetenv("QV_FAKE_FIELDVIEWER_LOG");
  std::ifstream in(calls);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Both bindings initialise; only the older one loads the file.
  EXPECT_EQ(text.find("LoadFlowField"), text.rfind("LoadFlowField")) << text;
  EXPECT_NE(text.find("SetProjectData"), std::string::npos) << text;
}

// The gravity of the calculation settings reaches a_arr only when it is on,
// and the properties' gravity switches (the hydrostatic term, buoyancy)
// follow it.
TEST_F(ScanCollectors, GravityIsEvaluatedWhenItIsOn) {
  const double g[3] = {0.0, -9.81, 1.5};
  for (int k = 0; k < 3; ++k) {
    g_pProjectData->initialData->gravity[k].constant = g[k];
    a_arr[234 + k] = 7.0;
  }
  EXPECT_EQ(EvaluateGravity(), 1);
  EXPECT_EQ(a_arr[235], 7.0);
  EXPECT_EQ(GravityMode, 0);
  I_arr[98] = 1;
  EXPECT_EQ(EvaluateGravity(), 1);
  EXPECT_EQ(GravityMode, 1);
  I_arr[98] = 0;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(a_arr[234 + k], g[k]) << k;
    EXPECT_EQ(Gravity[k], g[k]) << k;
    a_arr[234 + k] = 0.0;
  }
  EXPECT_EQ(EvaluateGravity(), 1);
  EXPECT_EQ(GravityMode, 0);
  EXPECT_EQ(Gravity[1], 0.0);
}

// Porous bodies that the project cannot give stop the preparation; the
// cells' porous arrays are then there, empty.
TEST_F(ScanCollectors, PorousMediaNeedTheProjectsBodies) {
  EXPECT_EQ(CollectPorousMedia(&g_pGeometryDb), 1);
  EXPECT_EQ(Vol_porous, nullptr);
  PorousBodies.Create(1);
  EXPECT_EQ(CollectPorousMedia(&g_pGeometryDb), 0);
  PorousBodies.Create(0);
  ASSERT_NE(Vol_porous, nullptr);
  EXPECT_EQ(Vol_porous[0] + Vol_porous[1], 0.0);
  EXPECT_NE(log_.Text().find("Collect porous media..."), std::string::npos);
  m_free(&Vol_porous);
  m_free(&Norm_porous);
  m_free(&has_porous_direction);
}

}  // namespace
