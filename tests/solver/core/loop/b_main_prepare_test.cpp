// The preparation of a run after the mesh is loaded: the run's clock, the
// deepest brick level, the numbered cells, the subdomains with their
// substances and model lines, the goals, and the first stage this solver
// lacks ending it with its message.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "solver/core/box_cells.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_ref_faces.h"
#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "support/box_mesh.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_main_loop.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/core/models/sw_goal_conv.h"
#include "solver/core/models/sw_goals.h"
#include "solver/dll/sw_goalscan.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/fakes/fake_items.h"

namespace {

using intaketest::RunLog;

// The deepest level counts a brick's base level (its absolute value) and
// its adaptation depth.
TEST(SolverMaxLevel, BaseLevelPlusAdaptationDepth) {
  const RunLog log;
  const struct {
    int refinements;
    int8_t base_level;
    int32_t expected;
  } cases[] = {{0, 0, 0}, {2, 0, 2}, {1, -3, 4}, {0, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = 2;
    setup.level = 3;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    BRICK* brick = testsupport::box_brick(1, 0, 0);
    brick->ref_level = c.base_level;
    for (int r = 0; r < c.refinements; ++r) {
      ASSERT_TRUE(testsupport::refine(brick));
      brick = &brick->next[7];
    }
    EXPECT_EQ(calc_slv_max_lev(), c.expected);
    EXPECT_EQ(slv_max_lev, c.expected);
    testsupport::free_box_mesh();
  }
  EXPECT_NE(log.Text().find("slv_max_lev=4\n"), std::string::npos) << log.Text();
}

// Three cells, the last two behind fluid/fluid walls, filled with the
// project's default fluid; the cells and subdomains are the solver's own.
class Preparation : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::SBoxCellsSetup setup;
    setup.n[0] = 3;
    setup.ff_plane = 1;
    setup.values = 25;
    box_ = std::make_unique<coretest::BoxCells>(setup);
    pFCV = nullptr;
    Subdom = nullptr;
    nSubdom = 0;
    nCV_fluid = nFCV;
    g_pProjectData = new ProjectData();
    g_pProjectData->initialData = std::make_unique<CInitialData>();
    FSubst = alloc_fluid_substances(1);
    nFSubst = 1;
    *FSubst[0].name = L"Water";
    FSubst[0].kind = 100;
    FSubst[0].predefined = 1;
    nSpecies = 1;
    a_arr[100] = 6;
    a_arr[115] = -1;
    PhysicalTime = 5.0;
    TransientRun = 1;
    I_arr[47] = 2;
  }
  void TearDown() override {
    free_bc_arrays();
    free_goals();
    free_subdom_substances();
    free_fluid_substances();
    free_fluid_subdomains();
    m_free(&pFCV), CellTable = nullptr, nCellTable = 0;
    nSpecies = 0;
    nCV_fluid = 0;
    delete g_pProjectData;
    g_pProjectData = nullptr;
    for (int k : {100, 115, 252, 253}) a_arr[k] = 0.0;
    I_arr[47] = 0;
    TransientRun = 0;
    LoadedFileKind = 0;
    RefinementActive = 0;
    Flag_ReMeshering = 0;
    box_.reset();
  }

  RunLog log_;
  std::unique_ptr<coretest::BoxCells> box_;
};

TEST_F(Preparation, AFreshRunIsPreparedInOrder) {
  LoadedFileKind = 1;
  EXPECT_EQ(prepare_calculation(), PREPARE_DONE);
  EXPECT_EQ(PhysicalTime, 0.0);
  EXPECT_EQ(a_arr[252], 1.0);
  EXPECT_EQ(a_arr[253], 1000.0);
  EXPECT_EQ(RefinementActive, 2);
  ASSERT_EQ(nSubdom, 2);
  EXPECT_EQ(box_->cell(2, 0, 0)->subdomain, &Subdom[1]);
  EXPECT_EQ(FSubdomainSubst[1][0], &FSubst[0]);
  EXPECT_NE(skip_domain[0], nullptr);  // the per-subdomain equation tables
  const std::string text = log_.Text();
  size_t at = 0;
  for (const char* line : {"Preparing for calculations started at\t", "slv_max_lev=0\n",
                           "\nNumerate fluid cv's: 3 control volumes\n", "FLUID SUBDOMAIN 0\n",
                           "FLUID SUBDOMAIN 1\nLC =0 LAMTURB=0", "Collect Unused surface area...OK\n",
                           "Subdomain number = 1\n", "MWS=0.25\n",
                           "\nThere are 2 isolated subdomains in fluid:\n", "SOLVER TOPOLOGY DATA:\n",
                           "Diagonal nb-faces collector...\n", "Estimated FLD size=",
                           "Calculation started at\t", "Total CPU time "}) {
    at = text.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << text;
  }
}

// The surface scan has nothing to do in a project without surface
// features; with some it needs the faces database.
TEST_F(Preparation, TheSurfaceScanNeedsFeaturesAndTheFacesDatabase) {
  EXPECT_EQ(CollectSurfaceFeatures(), 1);
  BoundaryConditionSurfaces.Create(1);
  EXPECT_EQ(CollectSurfaceFeatures(), 0);
  BoundaryConditionSurfaces.Create(0);
  EXPECT_EQ(log_.Text().find("not available"), std::string::npos) << log_.Text();
}

// Runs whose preparation needs what this solver cannot do yet end with the
// reason: fluid/fluid interfaces without rotating subdomains to build
// rings for.
TEST_F(Preparation, StagesThatCannotBeDoneEndThePreparation) {
  LoadedFileKind = 1;
  const struct {
    int32_t* flag;
    const char* line;
  } cases[] = {
      {&FluidFluidInterface, "WARNING! Can't resolve fluid/fluid interface. No fluid/fluid faces.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    *c.flag = 1;
    EXPECT_EQ(prepare_calculation(), PREPARE_FAILED);
    *c.flag = 0;
    EXPECT_NE(log_.Text().find(c.line), std::string::npos) << log_.Text();
  }
}

// A radiation run keeps its own reference-face records: those of the
// faces without their zero-area entries.
TEST_F(Preparation, ARadiationRunKeepsItsOwnReferenceFaces) {
  LoadedFileKind = 1;
  RadiationRun = 1;
  RefFacesData.items = static_cast<RefFaceData*>(m_calloc(1, sizeof(RefFaceData), mem__3d_msh_rfd_bcf__RefFacesData));
  RefFacesData.count = 1;
  RefFacesData.items[0].Add(4, 0.5);
  RefFacesData.items[0].Add(7, 0.0);
  const int result = prepare_calculation();
  RadiationRun = 0;
  EXPECT_EQ(result, PREPARE_DONE);
  ASSERT_EQ(RefFacesData_Rad.count, 1);
  ASSERT_EQ(RefFacesData_Rad.items[0].n, 1);
  EXPECT_EQ(RefFacesData_Rad.items[0].ind[0], 4);
  free_RefFacesData();
}

// Goals that finished the run already (here the iteration limit) end the
// preparation with nothing left to do and the run released.
TEST_F(Preparation, FinishedGoalsLeaveNothingToDo) {
  LoadedFileKind = 1;
  ConvergenceRun.record.words[1] = 1;  // the iteration limit is on
  ConvergenceRun.record.words[3] = 10;
  CurrentIteration = 10;  // a run continued from iteration 10
  EXPECT_EQ(prepare_calculation(), PREPARE_NOTHING_LEFT);
  ConvergenceRun.record = ConvergenceOptionsRecord{};
  CurrentIteration = 0;
  GoalRun.iteration = 0;
  const std::string text = log_.Text();
  const size_t at = text.find("Solver finished at\t");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find("Solver finished at", at + 1), std::string::npos);
  EXPECT_EQ(text.find("not available"), std::string::npos) << text;
  EXPECT_EQ(nCV_fluid, 0) << "the solver's data are released";
}

// A continued run keeps its clock and takes its subdomains back as they
// were read (here one record holding every fluid cell); without them the
// boundary-face tables of the preparation could not be built.
TEST_F(Preparation, AContinuedRunKeepsItsTimeAndRecords) {
  LoadedFileKind = 2;
  ASSERT_EQ(alloc_subdomain_records(1, 0), 1);
  EXPECT_EQ(prepare_calculation(), PREPARE_DONE);
  EXPECT_EQ(PhysicalTime, 5.0);
  ASSERT_EQ(nSubdom, 1);
  for (int32_t c = 0; c < nFCV; ++c) EXPECT_EQ(pFCV[c]->subdomain, &Subdom[0]) << c;
  EXPECT_NE(log_.Text().find("FLUID SUBDOMAIN 0"), std::string::npos);
  EXPECT_EQ(log_.Text().find("could not be built"), std::string::npos) << log_.Text();
  free_subdomain_records();
}

}  // namespace
