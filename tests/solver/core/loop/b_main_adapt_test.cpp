// The phases of the in-run mesh change on a row of box bricks with leaf
// cells: the field is memorised, the mesh merged or split, the cells made
// again and the field transferred; and the failures that end the run.
#include "solver/core/loop/b_main_adapt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/mesh/3d_mesh_2.h"
#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "common/results/slv_swap_files.h"
#include "common/services/c_terminal.h"
#include "platform/win/paths.h"
#include "solver/core/loop/3d_ref_unref_slv.h"
#include "solver/core/loop/3d_trans_par.h"
#include "services/fake_host.h"
#include "solver/core/air_cells_fixture.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_main_loop.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/geometry_db_stub.h"
#include "solver/core/leaf_cells.h"
#include "solver/core/numbered_box.h"
#include "solver/core/water_project.h"
#include "solver/core/models/v_refinement.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"
#include "support/box_mesh.h"
#include "results/results_fixture.h"

namespace {

using testsupport::box_brick;

class MeshChangeTest : public coretest::AdaptTest {
 protected:
  // Three fluid bricks in a row holding 10, 20 and 30 (and the following
  // values); every indicator unset.
  void BuildRow() {
    Build(3);
    for (int i = 0; i < 3; ++i) {
      box_brick(i, 0, 0)->state = BRICK_FLUID;
      coretest::LeafCells::fill(cells_->cell_of(box_brick(i, 0, 0)), 10.0 * (i + 1));
    }
    I_arr[47] = 1;
    AdaptationCycleCount = 1;
    RefinementThreshold = 1.0;
    UnrefinementThreshold = 0.5;
    reset_refinement_indicators();
    count_cells();
  }
  void TearDown() override {
    I_arr[47] = 0;
    FluidFluidInterface = 0;
    AdaptTest::TearDown();
  }
  // The new cells get the field of the old ones.
  void Transfer() {
    cells_->Rebuild();
    TransferParamsField();
  }
  double first_value(BRICK* b) { return cells_->cell_of(b)->U[0]; }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }
};

TEST_F(MeshChangeTest, RefinedLeafGivesItsStateToItsChildren) {
  BuildRow();
  box_brick(1, 0, 0)->criterion = 3.0;
  memorize_old_field();
  unrefine_phase();
  flow_refine_phase(-1);
  EXPECT_EQ(TotalCellCount, 3 + 7);
  EXPECT_TRUE(logged("\n/-----------------------------------------------------------/\nFlow Refinement.\n"
                     "Cells: Total=10,  Gas=10,  Solid=0, Partial+Irregular=0 / Irregular=0\n"));
  BRICK* parent = box_brick(1, 0, 0);
  ASSERT_NE(parent->next, nullptr);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(parent->next[c].criterion, -1.0) << "indicators reset after the split";
  Transfer();
  for (int c = 0; c < 8; ++c) EXPECT_DOUBLE_EQ(first_value(&parent->next[c]), 20.0) << "child " << c;
  EXPECT_DOUBLE_EQ(first_value(box_brick(0, 0, 0)), 10.0);
  EXPECT_TRUE(logged("\t\t2 CVs remains the same\n\t\t8 Cvs is a result of the refinement\n"));
}

TEST_F(MeshChangeTest, LaterMergeTakesTheVolumeWeightedMean) {
  BuildRow();
  box_brick(1, 0, 0)->criterion = 3.0;
  memorize_old_field();
  flow_refine_phase(-1);
  Transfer();
  BRICK* parent = box_brick(1, 0, 0);
  for (int c = 0; c < 8; ++c) coretest::LeafCells::fill(cells_->cell_of(&parent->next[c]), 8.0 * c);
  count_cells();
  for (int c = 0; c < 8; ++c) parent->next[c].criterion = 0.1;
  parent->criterion = 0.2;
  memorize_old_field();
  unrefine_phase();
  EXPECT_EQ(TotalCellCount, 3);
  EXPECT_TRUE(logged("Unrefinemnt.\nCells: Total=3,"));
  Transfer();
  EXPECT_DOUBLE_EQ(first_value(parent), 28.0);  // equal children: the mean of 0, 8, ..., 56
  EXPECT_TRUE(logged("\t\t1 CVs is a result of the concatenation\n"));
}

TEST_F(MeshChangeTest, NothingToChangeKeepsEveryCell) {
  BuildRow();
  memorize_old_field();
  unrefine_phase();
  flow_refine_phase(-1);
  Transfer();
  EXPECT_EQ(TotalCellCount, 3);
  EXPECT_TRUE(logged("\t\t3 CVs remains the same\n"));
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(first_value(box_brick(i, 0, 0)), 10.0 * (i + 1));
}

TEST_F(MeshChangeTest, BudgetLimitsTheSplits) {
  BuildRow();
  box_brick(0, 0, 0)->criterion = 2.0;
  box_brick(2, 0, 0)->criterion = 3.0;
  flow_refine_phase(TotalCellCount + 1);
  EXPECT_EQ(TotalCellCount, 3 + 7);
  EXPECT_EQ(box_brick(0, 0, 0)->next, nullptr);
  EXPECT_NE(box_brick(2, 0, 0)->next, nullptr);
}

TEST_F(MeshChangeTest, RingsThatCannotBeBuiltEndTheRun) {
  BuildRow();
  FluidFluidInterface = 1;  // but no fluid/fluid face in the mesh
  EXPECT_EQ(rebuild_rings(), 0);
  EXPECT_TRUE(logged("WARNING! Can't resolve fluid/fluid interface No fluid/fluid faces.\n"));
}

TEST_F(MeshChangeTest, ConditionsWithoutGeometryDatabaseEndTheRunWithALine) {
  BuildRow();
  ASSERT_EQ(g_pGeometryDb, nullptr);
  EXPECT_EQ(collect_conditions_on_new_mesh(), 0);
  EXPECT_TRUE(logged("Redistribute Volumetric Material Conditions..."));
  EXPECT_TRUE(logged("the geometry database cannot be loaded\n"));
}

// The release of the old mesh takes the solver arrays and the multigrid
// levels with it, so that no later set-up or solve reads levels of cells
// that are gone, and tells the next step that the mesh changed.
class MeshReleaseTest : public testsupport::LogTest {};

TEST_F(MeshReleaseTest, TheMultigridLevelsGoWithTheOldMesh) {
  coretest::NumberedBox box(4, 4, 4);
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  ASSERT_EQ(MG_setup_fluid(), 1);
  const int8_t finest = lmgFinest;
  ASSERT_NE(mg_fluid.jas[finest - 1], nullptr);
  // The box's subdomain records are its own, not the allocator's.
  SUBDOMAIN* records = Subdom;
  const int32_t count = nSubdom;
  Subdom = nullptr;
  nSubdom = 0;
  Flag_ReMeshering = 0;
  EXPECT_EQ(release_old_mesh_data(), 1);
  Subdom = records;
  nSubdom = count;
  EXPECT_EQ(Flag_ReMeshering, 1) << "the next step must know the mesh changed";
  Flag_ReMeshering = 0;
  EXPECT_EQ(pFCV, nullptr);
  EXPECT_EQ(mga_par, nullptr);
  EXPECT_EQ(mg_level_state[MG_FLAG_FLUID], 0);
  EXPECT_EQ(mg_fluid.jas[finest - 1], nullptr);
  free_kB_kDB();
}

// The structures a run of several threads keeps between steps go with the
// old mesh too, and the keeping ends with it: the new mesh's first step
// makes them anew.
TEST_F(MeshReleaseTest, KeptStructuresGoWithTheOldMesh) {
  coretest::NumberedBox box(4, 4, 4);
  keep_mesh_structures(true);
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  ASSERT_EQ(alloc_mem_n_def_Gr(), 1);
  free_kB_kDB();
  free_jGr_all();
  ASSERT_NE(jB, nullptr) << "kept between the releases of a step";
  ASSERT_NE(jGrCells, nullptr);
  SUBDOMAIN* records = Subdom;
  const int32_t count = nSubdom;
  Subdom = nullptr;
  nSubdom = 0;
  EXPECT_EQ(release_old_mesh_data(), 1);
  Subdom = records;
  nSubdom = count;
  Flag_ReMeshering = 0;
  EXPECT_FALSE(MeshStructuresKept);
  EXPECT_EQ(kB, nullptr);
  EXPECT_EQ(jB, nullptr);
  EXPECT_EQ(kGr[0], nullptr);
  EXPECT_EQ(jGrCells, nullptr);
}

}  // namespace

namespace {

// A geometry database of one fluid geometry.
class FluidGeometry : public coretest::GeometryDbStub {
 public:
  HRESULT GetGeometry(int32_t index, SGeometryRecord* record) override {
    if (index != 0) return E_FAIL;
    record->kind = 0;
    record->tolerance = 1e-6;
    record->id = GUID{1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    record->hasBodies = 0;
    return S_OK;
  }
  HRESULT GetGeometryCount(int32_t* count) override {
    *count = 1;
    return S_OK;
  }
  HRESULT Initialize(IMonitor*, int16_t) override { return S_OK; }
  HRESULT NeedsSerializing(int16_t* changed) override {
    *changed = 0;
    return S_OK;
  }
};

class GeometryProject : public fake::Project {
 public:
  GeometryProject(IGeometryDB* db, std::wstring folder) : fake::Project(nullptr), db_(db), folder_(std::move(folder)) {}
  HRESULT GetProjectFolder(std::wstring* folder) override {
    *folder = folder_;
    return S_OK;
  }
  HRESULT GetGeometryDatabase(IGeometryDB** database, int32_t* reserved) override {
    *reserved = 0;
    db_->AddRef();
    *database = db_;
    return S_OK;
  }
  HRESULT GetDocumentPath(std::wstring* path) override {
    *path = L"model.step";
    return S_OK;
  }

 private:
  IGeometryDB* db_;
  std::wstring folder_;
};

// The whole mesh change as the adaptation runs it, on the row of three
// fluid bricks with a project whose geometry is read again.
class WholeMeshChangeTest : public MeshChangeTest {
 protected:
  void SetUp() override {
    MeshChangeTest::SetUp();
    db_ = new FluidGeometry;
    // The run's files go beside the model, in a private folder.
    g_DocumentPath = qv::to_stored_path(dir_.file("model.step"));
    project_ = new GeometryProject(db_, qv::to_stored_path(dir_.file("")));
    g_pProject = project_;
    release_run_depository();
    coretest::start_water_project();
  }
  void TearDown() override {
    MemTrackingSwitch = 0;
    // The blocks still held are released below untracked; a watcher kept
    // would go on charging them to their owners in later tests.
    m_alloc_destroy_watcher();
    BackupBeforeRefinement = 1;
    refinement_table_free();
    free_subdom_substances();
    free_fluid_substances();
    free_solver_arrays();
    free_SmallVolumeCV_arr();  // made for the new mesh, as the run's end would free it
    nSpecies = 0;
    delete g_pProjectData;
    g_pProjectData = nullptr;
    release_run_depository();
    g_pProject = nullptr;
    g_DocumentPath.clear();
    project_->Release();
    db_->Release();
    Flag_ReMeshering = 0;
    MeshChangeTest::TearDown();
  }
  // The mesh change frees the subdomain records with the old mesh: here
  // they are the allocator's, as the solver's own are.
  void OwnSubdomainRecords() {
    auto* own = static_cast<SUBDOMAIN*>(m_calloc(1, sizeof(SUBDOMAIN), mem__b_alloc_free__Subdom));
    *own = cells_->record();
    Subdom = own;
    for (int32_t c = 0; c < nCV_fluid; ++c) CV_arr[c]->subdomain = own;
  }
  // The simple interpolators stored beside the model.
  int simple_interpolator_files() const {
    int n = 0;
    std::error_code ignored;
    for (const auto& f : std::filesystem::directory_iterator(dir_.file("$results_tmp"), ignored))
      n += f.path().extension() == ".simpl_int" ? 1 : 0;
    return n;
  }
  testsupport::TempDir dir_;
  FluidGeometry* db_ = nullptr;
  GeometryProject* project_ = nullptr;
};

// A uniform value stays uniform; a value linear in x is exact in the cells
// that stay and off by at most a quarter of the parent's width (its
// children take its value) in the refined ones.
void expect_field_followed(double uniform, double parent_width) {
  ASSERT_GT(nFCV, 0);
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    SCOPED_TRACE(i);
    ASSERT_NE(cv->U, nullptr);
    EXPECT_DOUBLE_EQ(cv->U[0], uniform);
    EXPECT_NEAR(cv->U[1], cv->get_center_crd(0), parent_width / 4.0 + 1e-12);
  }
}

// The solver's field on its own cells: U[0] uniform, U[1] = x of the centre.
void set_field(double uniform) {
  for (int32_t i = 0; i < nFCV; ++i) {
    pFCV[i]->U[0] = uniform;
    pFCV[i]->U[1] = pFCV[i]->get_center_crd(0);
  }
}

TEST_F(WholeMeshChangeTest, LeavesAboveTheThresholdAreSplitAndTheFieldFollows) {
  BuildRow();
  for (int i = 0; i < 3; ++i) box_brick(i, 0, 0)->mb.set_index(0);  // in the fluid geometry
  OwnSubdomainRecords();
  // Nothing to change: the solver's own cells of the three bricks.
  ASSERT_EQ(change_mesh_and_transfer(), 1) << log_text();
  ASSERT_EQ(TotalCellCount, 3);
  ASSERT_EQ(nFCV, 3);
  EXPECT_EQ(Flag_ReMeshering, 1);
  set_field(7.0);

  // Due now, through the adaptation's own entry.
  box_brick(1, 0, 0)->criterion = 3.0;
  BackupBeforeRefinement = 0;
  ASSERT_EQ(adapt_mesh_now(), 1) << log_text();
  EXPECT_TRUE(logged("Refinement procedure is finished\n"));
  EXPECT_EQ(log_text().find("not available"), std::string::npos) << log_text();
  EXPECT_TRUE(logged("\tPostCapture...\n"));
  EXPECT_TRUE(logged("Irregular bricks refinement.\n"));
  EXPECT_TRUE(logged("\t\t2 CVs remains the same\n\t\t8 Cvs is a result of the refinement\n")) << log_text();
  EXPECT_EQ(TotalCellCount, 3 + 7);
  EXPECT_EQ(nFCV, 10);
  expect_field_followed(7.0, 1.0);
  // The views' simple interpolator is stored anew for the new mesh.
  EXPECT_EQ(simple_interpolator_files(), 2);

  // A second adaptation on the adapted mesh: the child at x = 1 is split,
  // and the first brick before it, which would otherwise be two levels
  // coarser than its neighbour.
  set_field(7.0);
  box_brick(1, 0, 0)->next[0].criterion = 3.0;
  AdaptationCycleCount = 3;
  I_arr[47] = 2;
  ASSERT_EQ(change_mesh_and_transfer(), 1) << log_text();
  EXPECT_EQ(TotalCellCount, 10 + 7 + 7);
  EXPECT_EQ(nFCV, 24);
  EXPECT_NE(box_brick(0, 0, 0)->next, nullptr);
  expect_field_followed(7.0, 1.0);
}

// The cut cells' structures wait in their swap file through the steps:
// the mesh change takes them back before the mesh changes and sends them
// out again after; a file that cannot give them back is reported and the
// cells are left to be anatomized afresh.
class HeldOutStructuresTest : public WholeMeshChangeTest {
 protected:
  // The row with a structure in its last brick, held out; then the middle
  // brick is split.
  BRICK* ChangeWithStructureHeldOut(bool file_lost) {
    BuildRow();
    for (int i = 0; i < 3; ++i) box_brick(i, 0, 0)->mb.set_index(0);
    OwnSubdomainRecords();
    BRICK* cut = box_brick(2, 0, 0);
    cut->mb.set_structure(resultstest::small_structure());
    EXPECT_EQ(SwapArrays1(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE), 1);
    EXPECT_EQ(cut->mb.structure(), held_out_structure());
    if (file_lost) {
      EXPECT_TRUE(std::filesystem::remove(swap_file_path(1)));
    }
    box_brick(1, 0, 0)->criterion = 3.0;
    EXPECT_EQ(change_mesh_and_transfer(), 1) << log_text();
    EXPECT_EQ(TotalCellCount, 10);
    EXPECT_EQ(logged("WARNING! The cells' structures could not be read back from their swap file\n"), file_lost);
    return cut;
  }
  void TearDown() override {
    forget_held_out_sets();  // a mark left by a failed check is no structure to free
    brickstruct_release_slot(&box_brick(2, 0, 0)->mb, 0);
    delete_swap_files();
    WholeMeshChangeTest::TearDown();
  }
};

TEST_F(HeldOutStructuresTest, TheyComeBackForTheMeshChangeAndGoOutAgain) {
  BRICK* cut = ChangeWithStructureHeldOut(false);
  EXPECT_TRUE(swap_set_held_out(1));
  EXPECT_EQ(cut->mb.structure(), held_out_structure());
  ASSERT_EQ(SwapArrays1(SWAP_ARRAYS_LOAD), 1);
  const CBrickStruct* s = cut->mb.structure();
  ASSERT_NE(s, held_out_structure());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mface_a[0].area, 0.5);
  EXPECT_EQ(s->mface_w[0].ref_weights[0], 0.75);
}

TEST_F(HeldOutStructuresTest, ALostFileLeavesTheCellsToBeAnatomizedAfresh) {
  BRICK* cut = ChangeWithStructureHeldOut(true);
  EXPECT_FALSE(swap_set_held_out(1));
  EXPECT_TRUE(cut->mb.is_index());
  EXPECT_EQ(cut->mb.index(), -2);
}

}  // namespace

namespace {

// The end of a run after an adaptation: with every block tracked from the
// mesh's making on, the release leaves no block of the solver, its mesh or
// its tables, and reports the memory.
TEST_F(WholeMeshChangeTest, RunEndReleaseLeavesNothing) {
  m_alloc_destroy_watcher();  // a watcher of its own: see TearDown
  m_alloc_create_watcher();
  MemTrackingSwitch = 1;
  BuildRow();
  for (int i = 0; i < 3; ++i) box_brick(i, 0, 0)->mb.set_index(0);
  OwnSubdomainRecords();
  box_brick(1, 0, 0)->criterion = 3.0;
  ASSERT_EQ(change_mesh_and_transfer(), 1) << log_text();
  ASSERT_EQ(TotalCellCount, 10);
  release_solver_memory();
  std::string held;
  for (int32_t i = 0; i < MEM_OWNER_COUNT; ++i)
    if (MemWatcher->Stat(i).current > 0) held += std::string(mem_owner_names[i].name) + "\n";
  EXPECT_EQ(held, "");
  EXPECT_EQ(Subdom, nullptr);
  EXPECT_EQ(nSubdom, 0);
  EXPECT_EQ(pFCV, nullptr);
  EXPECT_TRUE(logged("Free memory:\n"));
  EXPECT_TRUE(logged("Warning: There are non-free memory: ")) << log_text();
  EXPECT_TRUE(logged("Memory pick in solver: "));
}

}  // namespace
