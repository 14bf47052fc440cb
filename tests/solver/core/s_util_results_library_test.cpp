// The solver's binding of the real results library: the field of a small
// box of cells is lent to a private copy of the library, which then answers
// for the solver's own values, and the post-processor data are built from
// it at the end of the run.
#include "solver/dll/s_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "blockfile/test_support.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_depository.h"
#include "common/results/c_preview.h"
#include "platform/win/paths.h"
#include "services/fake_host.h"
#include "solver/core/box_cells.h"
#include "viewer/fieldviewer_api.h"

namespace {

namespace fs = std::filesystem;

// A project whose folder is the test's scratch folder.
class FolderProject : public fake::Project {
 public:
  explicit FolderProject(std::string folder) : fake::Project(nullptr), m_folder(std::move(folder)) {}
  HRESULT GetProjectFolder(std::wstring* path) override {
    *path = qv::to_stored_path(m_folder);
    return S_OK;
  }

 private:
  std::string m_folder;
};

constexpr int32_t kCellsAlongX = 4;

// Pressure of cell i of the box: it rises along x, so that a value read from
// the wrong cell shows.
double cell_pressure(int32_t i) { return 101325.0 + 250.0 * i; }

class ResultsLibraryBinding : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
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
  }
  void TearDown() override {
    CV_arr = nullptr;
    nCV_fluid = nCV = 0;
    cells_.reset();
    project_->Release();
    unsetenv("Tevlorx");
    unsetenv("TEVLOR_SETTINGS_DIR");
    LogTest::TearDown();
  }

  std::unique_ptr<coretest::BoxCells> cells_;
  FolderProject* project_ = nullptr;
  testsupport::TempDir settings_;
};

TEST_F(ResultsLibraryBinding, LentFieldAnswersWithTheSolversCellValues) {
  StartViewerDll viewer(project_);
  ASSERT_EQ(viewer.m_bState, 1) << viewer.MissingName();
  {
    const CResultsLibraryBinding binding(viewer);
    ASSERT_EQ(LoadSolverField(L"C:\\box", 0), 1);
    EXPECT_EQ(UpdateSolverField(), 1);
    const auto evaluate = reinterpret_cast<PFN_Evaluate_U>(viewer.Entry("Evaluate_U"));
    for (int32_t i = 0; i < kCellsAlongX; ++i) {
      SCOPED_TRACE(i);
      const double centre[3] = {0.25 * i + 0.125, 0.5, 0.5};
      double values[16] = {};
      const CV* found = nullptr;
      ASSERT_EQ(evaluate(centre, values, &found), 1);
      EXPECT_EQ(found, cells_->cell(i, 0, 0));  // the solver's own cell, not a copy
      EXPECT_NEAR(values[0], cell_pressure(i), 1e-6);
    }
    // A later change of the solver's values is seen without a new hand-over.
    cells_->cell(2, 0, 0)->U[0] = 90000.0;
    const double centre[3] = {0.625, 0.5, 0.5};
    double values[16] = {};
    const CV* found = nullptr;
    ASSERT_EQ(evaluate(centre, values, &found), 1);
    EXPECT_NEAR(values[0], 90000.0, 1e-6);
  }
  EXPECT_EQ(LoadSolverField(L"C:\\box", 0), 0);  // unbound with the binding
  EXPECT_EQ(UpdateSolverField(), 0);
}

}  // namespace
