// The preparation of a run after the mesh is loaded: the run's clock, the
// deepest brick level, the numbered cells, the subdomains with their
// substances and model lines, the goals, the stages that end it with their
// message, and the conversion run of a results file of an older release.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "solver/core/box_cells.h"
#include "solver/core/water_project.h"
#include "blockfile/test_support.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_mesh_2.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_ref_faces.h"
#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_field_tables.h"
#include "common/results/slv_swap_files.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "platform/win/paths.h"
#include "results/older_file_writer.h"
#include "results/results_fixture.h"
#include "support/box_mesh.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_main_loop.h"
#include "solver/core/loop/b_read_config.h"
#include "common/results/c_face_aver.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_face_aver.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/core/models/sw_goal_conv.h"
#include "solver/core/models/sw_goals.h"
#include "solver/core/models/sw_goalscan_pass.h"
#include "solver/dll/sw_goalscan.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"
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

// Releases what a run's set-up and ending leave: the face rows, goals,
// substances, fluid subdomains, cells, the tables sized for this mesh or its
// subdomains (the force distribution, the small-cell flags, the subdomain
// densities) and the project.
void release_run_state() {
  free_bc_arrays();
  free_section_history();
  free_SmallVolumeCV_arr();
  free_subdomain_densities();
  free_goals();
  free_subdom_substances();
  free_fluid_substances();
  free_fluid_subdomains();
  m_free(&pFCV), nFCV = 0, CellTable = nullptr, nCellTable = 0;
  nSpecies = 0;
  delete g_pProjectData;
  g_pProjectData = nullptr;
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
    coretest::start_water_project();
    a_arr[100] = 6;
    a_arr[115] = -1;
    PhysicalTime = 5.0;
    TransientRun = 1;
    I_arr[47] = 2;
  }
  void TearDown() override {
    release_run_state();
    nCV_fluid = 0;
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

// The steps read neither the cut cells' structures nor the faces' edge
// cut data: at the end of the set-up both wait in their swap files, and
// come back whole.
TEST_F(Preparation, CutCellStructuresAndEdgeDataWaitInTheirSwapFiles) {
  LoadedFileKind = 1;
  BRICK* cut = box_->cell(1, 0, 0)->brick;
  cut->mb.set_structure(resultstest::small_structure());
  const int32_t edges = 12 * fw_cut_face_count();
  ASSERT_GT(edges, 0);
  Sedg_fw = static_cast<double*>(m_calloc(static_cast<uint32_t>(edges), sizeof(double), mem__Unknown));
  Ntyp_fw = static_cast<int8_t*>(m_calloc(static_cast<uint32_t>(edges), 1, mem__Unknown));
  Sedg_fw[edges - 1] = 0.375;
  ASSERT_EQ(prepare_calculation(), PREPARE_DONE);
  EXPECT_TRUE(swap_set_held_out(1));
  EXPECT_EQ(cut->mb.structure(), held_out_structure());
  EXPECT_TRUE(swap_set_held_out(2));
  EXPECT_EQ(Sedg_fw, nullptr);
  ASSERT_EQ(SwapArrays1(SWAP_ARRAYS_LOAD), 1);
  ASSERT_EQ(SwapArrays2(SWAP_ARRAYS_LOAD), 1);
  ASSERT_NE(Sedg_fw, nullptr);
  EXPECT_EQ(Sedg_fw[edges - 1], 0.375);
  const CBrickStruct* s = cut->mb.structure();
  ASSERT_NE(s, held_out_structure());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mface_a[0].area, 0.5);
  brickstruct_release_slot(&cut->mb, -2);
  m_free(&Sedg_fw);
  m_free(&Ntyp_fw);
  delete_swap_files();
}

// Solid cells in a run without heat conduction in solids are not solved:
// the numbering lists none (nSCV 0, no table), so that the steps that walk
// the solid list, such as the shift of the cells' states after a step, find
// nothing to walk.
TEST_F(Preparation, SolidCellsWithoutConductionAreNotListed) {
  nCV_solid = 2;  // the mesh counts solid cells; the run does not solve them
  nSCV = 7;       // whatever a run before left
  ASSERT_EQ(number_cells(), 1);
  EXPECT_EQ(nFCV, 3);
  EXPECT_EQ(nSCV, 0);
  ASSERT_EQ(number_solid_cells(), 1);
  nCV_solid = 0;
  EXPECT_EQ(nSCV, 0);
  EXPECT_EQ(pSCV, nullptr);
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

// A conversion run (DetachedRun) of the project's results file, which a
// release older than today's wrote: eight fluid cells, each with its own
// pressure, momentum, density and energy. The run reads the file through
// the older reader, prepares without stopping, makes its one pass and
// writes the file anew in today's format, the older one kept beside it.
class ConversionRun : public ::testing::Test {
 protected:
  static constexpr int32_t kValues = 6;  // p, rho u, rho v, rho w, rho, energy
  static double stored(int32_t cell, int32_t k) {
    const double base[kValues] = {101325.0, 0.5, -0.25, 0.125, 998.0, 8.4e4};
    return base[k] + (k == 0 ? 10.0 : k == 4 ? 0.1 : k == 5 ? 100.0 : 0.01) * cell;
  }

  void SetUp() override {
    folder_ = std::filesystem::path(files_.path());
    old_file_ = folder_ / "proj.fld";
    ASSERT_TRUE(testsupport::build_unit_box_mesh(2, 2, 2, 1));
    Geometries.default_type = 0;
    ASSERT_EQ(mesh_to_bcf(), 1);
    ASSERT_EQ(make_cell_array(), 1);
    resultstest::SOlderFileSetup setup;
    setup.heat = 1;
    setup.solid = 0;
    setup.value = stored;
    ASSERT_TRUE(resultstest::write_older_file(old_file_.string(), setup));
    older_bytes_ = resultstest::file_bytes(old_file_.string());
    empty_all();

    const std::wstring where = qv::to_stored_path(folder_.string());
    ProjectResultsFile = where + L"\\proj.fld";
    ProjectMeshFile.clear();
    BackupResultsFile = where + L"\\r_backup.fld";
    TmpResultsFile = where + L"\\tmptmp.fld";
    ResultsFolderPrefix = where + L"\\";
    coretest::start_water_project();
    a_arr[100] = kValues;
    a_arr[115] = -1;
    DetachedRun = true;
    GoalEvaluation = scan_goals;  // the run's own, whatever a test before left
    // The ending writes the face averages, which a run binds as it starts.
    bind_face_averaging(face_momentum_stencil, cell_wall_record);
  }
  void TearDown() override {
    bind_face_averaging(nullptr, nullptr);
    face_aver_bind_routine(nullptr);
    DetachedRun = false;
    release_run_state();
    LoadedFileKind = 0;
    FldFormatVersion = 0;
    RefinementActive = 0;
    Flag_ReMeshering = 0;
    b_io_2005_reset();
    testsupport::free_box_mesh();
  }

  // The model's setting for the space outside every geometry, which a file
  // does not carry: the fluid, as the original mesh had it.
  static void empty_all() {
    b_io_2005_reset();
    Geometries.default_type = 0;
  }

  // The fluid cvs' first values by cell, as the mesh held has them.
  static std::vector<std::array<double, kValues>> cell_values() {
    std::vector<std::array<double, kValues>> values(static_cast<size_t>(nCells));
    for (int32_t c = 0; c < nCells; ++c) {
      const BRICK* b = Cells[c];
      if (b->n_cv != 1 || b->cv[0].U == nullptr) return {};
      std::copy_n(b->cv[0].U, kValues, values[static_cast<size_t>(c)].begin());
    }
    return values;
  }

  RunLog log_;
  testsupport::TempDir files_;
  std::filesystem::path folder_, old_file_;
  std::vector<unsigned char> older_bytes_;
};

TEST_F(ConversionRun, TheOlderFilesValuesComeBackInTodaysFormat) {
  ASSERT_EQ(Load_Res(), 1) << log_.Text();
  EXPECT_NE(log_.Text().find("Reading format of old version:"), std::string::npos);
  ASSERT_EQ(prepare_calculation(), PREPARE_DONE) << log_.Text();
  ASSERT_EQ(run_iterations(), 1) << log_.Text();
  EXPECT_EQ(log_.Text().find("not available"), std::string::npos) << log_.Text();
  EXPECT_EQ(CurrentIteration, 0) << "a conversion counts no iteration";

  // The older file is kept as it was; the project's file is today's.
  ASSERT_TRUE(std::filesystem::exists(folder_ / "proj.fld.bkp"));
  EXPECT_EQ(resultstest::file_bytes((folder_ / "proj.fld.bkp").string()), older_bytes_);
  const auto blocks = resultstest::file_blocks(resultstest::file_bytes(old_file_.string()));
  EXPECT_NE(resultstest::find_file_block(blocks, 400), nullptr) << "today's brick tree";
  EXPECT_EQ(resultstest::find_file_block(blocks, 103), nullptr) << "no older brick tree";

  empty_all();
  ASSERT_EQ(read_results_file(old_file_.string()), 1);
  const auto values = cell_values();
  ASSERT_EQ(values.size(), 8u);
  for (int32_t c = 0; c < 8; ++c)
    for (int32_t k = 0; k < kValues; ++k) EXPECT_EQ(values[static_cast<size_t>(c)][k], stored(c, k)) << c << " " << k;
}

// The wall distances an older file kept (block 113, one per fluid cv) stay
// in the converted file as they were, and the run does not measure them
// again; a file without them has them measured on the converted mesh. The
// box has no walls, so its gap sizes are never stored and always measured.
class ConversionRunWallDistances : public ConversionRun {
 protected:
  static double distance(int32_t cv) { return 0.125 + 0.001 * cv; }

  // Converts the older file, with the distances appended when `stored`;
  // the log of the run and the converted file's block 113.
  void Convert(bool stored) {
    std::vector<unsigned char> bytes = older_bytes_;
    if (stored) {
      resultstest::SItemWriter w(false);
      w.put<int32_t>(8);
      for (int32_t cv = 0; cv < 8; ++cv) w.put<double>(distance(cv));
      const std::vector<unsigned char> block = resultstest::block_bytes(113, w.bytes);
      bytes.insert(bytes.end(), block.begin(), block.end());
    }
    std::ofstream(old_file_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(Load_Res(), 1) << log_.Text();
    ASSERT_EQ(prepare_calculation(), PREPARE_DONE) << log_.Text();
    ASSERT_EQ(run_iterations(), 1) << log_.Text();
    const auto blocks = resultstest::file_blocks(resultstest::file_bytes(old_file_.string()));
    const auto* block = resultstest::find_file_block(blocks, 113);
    ASSERT_NE(block, nullptr) << "the converted file keeps the wall distances";
    ASSERT_EQ(block->payload.size(), 4u + 8u * sizeof(double));
    written_.resize(8);
    std::memcpy(written_.data(), block->payload.data() + 4, 8 * sizeof(double));
  }

  std::vector<double> written_;
};

TEST_F(ConversionRunWallDistances, StoredOnesAreKeptNotMeasuredAgain) {
  ASSERT_NO_FATAL_FAILURE(Convert(true));
  EXPECT_EQ(log_.Text().find("Calculate wall distance"), std::string::npos) << log_.Text();
  EXPECT_NE(log_.Text().find("Calculate gap size"), std::string::npos) << log_.Text();
  for (int32_t cv = 0; cv < 8; ++cv) EXPECT_EQ(written_[static_cast<size_t>(cv)], distance(cv)) << cv;
}

TEST_F(ConversionRunWallDistances, MissingOnesAreMeasured) {
  ASSERT_NO_FATAL_FAILURE(Convert(false));
  EXPECT_NE(log_.Text().find("Calculate wall distance"), std::string::npos) << log_.Text();
  for (int32_t cv = 0; cv < 8; ++cv) EXPECT_TRUE(std::isfinite(written_[static_cast<size_t>(cv)])) << cv;
}

// A results file of today is nothing to convert: the conversion run ends
// in its preparation with the reason, and the file stays as it was.
TEST_F(ConversionRun, AFileOfTodayIsRefusedAndKept) {
  ASSERT_EQ(read_results_file(old_file_.string()), 1);
  FldFormatVersion = 2;
  ASSERT_EQ(write_results_file(old_file_.string(), 2, 2), 1);
  const std::vector<unsigned char> today = resultstest::file_bytes(old_file_.string());
  empty_all();
  a_arr[100] = kValues;
  a_arr[115] = -1;
  ASSERT_EQ(Load_Res(), 1) << log_.Text();
  EXPECT_EQ(prepare_calculation(), PREPARE_FAILED);
  const std::string text = log_.Text();
  EXPECT_NE(text.find("the results file of the conversion run is not of an older release\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("source/SOLVER/solver/b_main(1166) ERROR in Load_Res2005_step2\n"), std::string::npos);
  EXPECT_EQ(resultstest::file_bytes(old_file_.string()), today);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "proj.fld.bkp"));
}

}  // namespace
