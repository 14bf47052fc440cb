// The solver's binding of the real results library: the field of a small
// box of cells is lent to a private copy of the library, which then answers
// for the solver's own values, and the post-processor data are built from
// it at the end of the run.
#include "solver/dll/s_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_depository.h"
#include "common/results/c_preview.h"
#include "common/results/fld_from_solver.h"
#include "platform/win/paths.h"
#include "services/fake_host.h"
#include "solver/core/box_cells.h"
#include "viewer/fieldviewer_api.h"

namespace {

namespace fs = std::filesystem;

using fake::FolderProject;

constexpr int32_t kCellsAlongX = 4;

// Pressure of cell i of the box: it rises along x, so that a value read from
// the wrong cell shows.
double cell_pressure(int32_t i) { return 101325.0 + 250.0 * i; }

class ResultsLibraryBinding : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    for (const char* name : kVariables) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    // The build folder is the installation root, with an empty settings
    // store so that the root comes from the environment.
    setenv("TEVLOR_SETTINGS_DIR", settings_.path().c_str(), 1);
    setenv("Tevlorx", fs::path(QV_TEST_BIN_DIR).parent_path().c_str(), 1);
    unsetenv("QV_TEST_DEPOSITORY");
    coretest::SBoxCellsSetup setup;
    setup.n[0] = kCellsAlongX;
    setup.size[0] = 0.25;
    cells_ = std::make_unique<coretest::BoxCells>(setup);
    for (int32_t i = 0; i < kCellsAlongX; ++i) {
      double* U = cells_->cell(i, 0, 0)->U;
      U[0] = cell_pressure(i);
      U[4] = 1.2;  // density
      U[5] = 293.2;
    }
    cells_->record().n_total = 8;  // values per cell, as the solver's subdomains say
    CV_arr = pFCV;
    nCV_fluid = nCV = nFCV;
    ASSERT_EQ(make_cell_array(), 1);
    std::memset(mesh_identity, 0x11, 16);
    std::memset(solution_identity, 0x22, 16);
    project_ = new FolderProject(dir_.path());
    viewer_ = std::make_unique<StartViewerDll>(project_);
    ASSERT_EQ(viewer_->m_bState, 1) << viewer_->MissingName();
  }
  void TearDown() override {
    viewer_.reset();  // the library lets go of the field before the cells go
    CV_arr = nullptr;
    nCV_fluid = nCV = 0;
    cells_.reset();
    project_->Release();
    // Other tests of the process keep the root and settings they set.
    for (const auto& [name, value] : saved_)
      value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    LogTest::TearDown();
  }
  static constexpr const char* kVariables[] = {"Tevlorx", "TEVLOR_SETTINGS_DIR", "QV_TEST_DEPOSITORY"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;

  std::unique_ptr<coretest::BoxCells> cells_;
  // The solver's field handed to the bound library, with the current
  // settings and identities.
  static void Lend() {
    ASSERT_EQ(LoadSolverField(L"C:\\box", 0), 1);
    ASSERT_EQ(UpdateSolverField(), 1);
  }

  FolderProject* project_ = nullptr;
  testsupport::TempDir settings_;
  std::unique_ptr<StartViewerDll> viewer_;
};

TEST_F(ResultsLibraryBinding, LentFieldAnswersWithTheSolversCellValues) {
  const StartViewerDll& viewer = *viewer_;
  {
    const CResultsLibraryBinding binding(viewer);
    ASSERT_NO_FATAL_FAILURE(Lend());
    const auto evaluate = reinterpret_cast<PFN_Evaluate_U>(viewer.Entry("Evaluate_U"));
    // The pressure the library reads at the centre of cell i, and the cell.
    auto read_at_centre = [&](int32_t i, const CV** found) {
      const double centre[3] = {0.25 * i + 0.125, 0.5, 0.5};
      double values[16] = {};
      return evaluate(centre, values, found) == 1 ? values[0] : -1.0;
    };
    for (int32_t i = 0; i < kCellsAlongX; ++i) {
      SCOPED_TRACE(i);
      const CV* found = nullptr;
      EXPECT_NEAR(read_at_centre(i, &found), cell_pressure(i), 1e-6);
      EXPECT_EQ(found, cells_->cell(i, 0, 0));  // the solver's own cell, not a copy
    }
    // A later change of the solver's values is seen without a new hand-over.
    cells_->cell(2, 0, 0)->U[0] = 90000.0;
    const CV* found = nullptr;
    EXPECT_NEAR(read_at_centre(2, &found), 90000.0, 1e-6);
    // The library holds the solver's wall-face lists themselves.
    using PFN_GetFldFromViewer = FLD_FROM_SOLVER* (*)(FLD_FROM_SOLVER*);
    const auto hand_out = reinterpret_cast<PFN_GetFldFromViewer>(GetProcAddress(viewer.Handle(), "GetFldFromViewer"));
    ASSERT_NE(hand_out, nullptr);
    FLD_FROM_SOLVER held{};
    ASSERT_EQ(hand_out(&held), &held);
    ASSERT_GT(Face_fw.count, 0);
    EXPECT_EQ(held.fw_lists[1].count, Face_fw.count);
    EXPECT_EQ(held.fw_lists[1].faces, Face_fw.faces);
    EXPECT_EQ(held.fw_lists[5].faces, Face_frw.faces);
    EXPECT_EQ(held.fw_total, Fw_total);
  }
  EXPECT_EQ(LoadSolverField(L"C:\\box", 0), 0);  // unbound with the binding
  EXPECT_EQ(UpdateSolverField(), 0);
}

// At the end of the run the library builds its data from the lent field:
// its object's neighbourhood names the solver's cells around a cell, and
// the depository keeps the neighbour lists.
TEST_F(ResultsLibraryBinding, PostprocessorDataAreBuiltFromTheLentField) {
  const StartViewerDll& viewer = *viewer_;
  const CResultsLibraryBinding binding(viewer);
  ASSERT_NO_FATAL_FAILURE(Lend());
  const auto build = reinterpret_cast<PFN_create_params_val_and_cv_intrp>(viewer.Entry("create_params_val_and_cv_intrp"));
  void* object = nullptr;
  ASSERT_EQ(build(&object), 1);
  const auto neighbours = postprocessor_neighbours(object);
  ASSERT_NE(neighbours, nullptr);
  const int32_t* numbers = nullptr;
  const int32_t count = neighbours(cells_->cell(1, 0, 0), &numbers);
  ASSERT_GT(count, 0);
  const std::vector<int32_t> around(numbers, numbers + count);
  EXPECT_NE(std::find(around.begin(), around.end(), 0), around.end());
  EXPECT_NE(std::find(around.begin(), around.end(), 2), around.end());
  EXPECT_EQ(std::find(around.begin(), around.end(), 1), around.end());  // never the cell itself

  {
    CDepository depository(project_);
    create_postprocesor_data();
  }
  const std::string log = log_text();
  EXPECT_EQ(log.find("ERROR in create_postprocesor_data"), std::string::npos) << log;
  EXPECT_NE(log.find("Depository work takes "), std::string::npos);
  bool neighbourLists = false;
  for (const auto& entry : fs::directory_iterator(dir_.path() + "/$results_tmp"))
    neighbourLists = neighbourLists || entry.path().extension() == ".nb_bricks";
  EXPECT_TRUE(neighbourLists);
  CBrickNeighbours::Free();
}

}  // namespace
