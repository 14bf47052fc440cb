// The solver's stores and load of results files: the file of each store
// mode, the backup and intermediate files, the copy a conversion run keeps,
// the host's consent, files at output times and damaged project files.
#include "solver/core/loop/b_io1.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_goals.h"
#include "common/services/c_solver_log.h"
#include "platform/win/paths.h"
#include "services/fake_host.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/core/flow/cv_geom_init.h"
#include "solver/dll/solver_warnings.h"
#include "solver/core/models/sw_goal_tables.h"
#include "solver/core/models/sw_goals.h"
#include "solver/core/models/sw_goalscan_pass.h"
#include "common/runtime/m_alloc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"
#include "support/field_fixture.h"
#include "viewer/load/IParamPoint.h"
#include "viewer/viewer_fixture.h"

namespace {

namespace fs = std::filesystem;

// A project that answers slot 91 and records the sizes it was asked about.
class SizeProject : public fake::Project {
 public:
  SizeProject() : fake::Project(nullptr) {}
  int16_t consent = 1;
  std::vector<int32_t> asked;
  HRESULT ConfirmResultsSize(int32_t bytes, int16_t* answer) override {
    asked.push_back(bytes);
    *answer = consent;
    return S_OK;
  }
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A project folder holding proj.fld, a results file of iteration 100, and
// the run's file names pointing into it; the log goes to run.stdout.
class BIo1 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bio1XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    slv_log_set_run_path((folder_ / "run.stdout").wstring());
    b_io_2005_reset();
    b_io1_reset();
    const std::wstring stored = qv::to_stored_path(folder_.string());
    ProjectResultsFile = stored + L"\\proj.fld";
    BackupResultsFile = stored + L"\\r_backup.fld";
    TmpResultsFile = stored + L"\\tmptmp.fld";
    ResultsFolderPrefix = stored + L"\\";
    IntermediateResults = 0;
    DetachedRun = false;
    g_pProject = nullptr;
    ASSERT_FALSE(testsupport::write_field_file((folder_ / "proj.fld").string()).empty());
  }
  void TearDown() override {
    free_goals();
    free_goals_data();
    for (auto& list : ProjectGoals) list.clear();
    for (auto& list : GoalLists) list.Create(0);
    LiveWarnings.clear();
    GoalEvaluation = scan_goals;
    GoalRun = SGoalRunSettings{};
    g_pProject = nullptr;
    DetachedRun = false;
    IntermediateResults = 0;
    I_arr[99] = 0;
    CurrentIteration = 0;
    b_io_2005_reset();
    b_io1_reset();
    slv_log_set_run_path(L"");
    fs::remove_all(folder_);
  }
  std::string log() const { return read_text(folder_ / "run.stdout"); }
  bool has(const char* name) const { return fs::exists(folder_ / name); }

  fs::path folder_;
};

TEST_F(BIo1, FileOfEachStoreMode) {
  CurrentIteration = 42;
  const struct {
    int32_t mode;
    const wchar_t* name;
  } cases[] = {
      {STORE_PROJECT, L"proj.fld"},    {STORE_NUMBERED, L"r_000042.fld"},  {STORE_BACKUP, L"tmptmp.fld"},
      {STORE_INTERMEDIATE, L"r_000042++.fld"}, {3, L"proj.fld"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(qv::path_name(fld_store_name(c.mode)), c.name);
  }
}

// The run goes on from the stored iteration, and a numbered store writes
// a file that reads back to the same cells; the estimate covers the file.
TEST_F(BIo1, LoadThenNumberedStoreRoundTrip) {
  ASSERT_EQ(Load_Res(), 1) << log();
  EXPECT_EQ(LoadedFileKind, 2);
  EXPECT_EQ(CurrentIteration, 100);
  EXPECT_EQ(PhysicalTime, RunState.time);
  CurrentIteration = 7;
  ASSERT_EQ(Store_Res(STORE_NUMBERED), 1) << log();
  ASSERT_TRUE(has("r_000007.fld"));
  EXPECT_EQ(CurrentIteration, 7);
  const std::string text = log();
  double estimated = 0, real = 0;
  const size_t e = text.find("Estimated FLD size=");
  const size_t r = text.find("real FLD size=");
  ASSERT_NE(e, std::string::npos);
  ASSERT_NE(r, std::string::npos);
  std::sscanf(text.c_str() + e, "Estimated FLD size=%lf", &estimated);
  std::sscanf(text.c_str() + r, "real FLD size=%lf", &real);
  EXPECT_GE(estimated, real);
  EXPECT_GE(static_cast<double>(fs::file_size(folder_ / "r_000007.fld")) / 1048576.0, real - 0.01);
  EXPECT_NE(text.find("OK\n", r), std::string::npos);

  b_io_2005_reset();
  ProjectResultsFile = qv::to_stored_path((folder_ / "r_000007.fld").string());
  ASSERT_EQ(Load_Res(), 1) << log();
  EXPECT_EQ(CurrentIteration, 7);
  EXPECT_EQ(a_arr[251], 7.0);
}

// A fresh run stores what its own subdomain records say: the cells of a
// mesh file have no values and the file no subdomains; the solver's
// records give both to the numbered file. A run continued from that file
// takes the records back, with the velocity scale and the reference
// pressure that the stored (relative) pressures need.
TEST_F(BIo1, TheSolversSubdomainsReachTheStoredFile) {
  ASSERT_EQ(Load_Res(), 1) << log();
  free_subdomain_records();
  m_free(&SubdomainSettings);
  for (int32_t i = 0; i < nCV_fluid + nCV_solid; ++i) {
    m_free(&CV_arr[i]->U);
    m_free(&CV_arr[i]->Us);
  }
  nFCV = nCV_fluid;
  pFCV = nullptr;
  ASSERT_EQ(numerate_fluid_cvs(), 1);
  a_arr[100] = 6;
  a_arr[115] = -1;
  ASSERT_EQ(build_fluid_subdomains(), 1);
  for (int32_t c = 0; c < nFCV; ++c) pFCV[c]->U[4] = 998.2;
  Subdom[0].MWS = 0.75;
  Subdom[0].P_ref = 101325.0;
  CurrentIteration = 0;
  ASSERT_EQ(Store_Res(STORE_NUMBERED), 1) << log();
  const int32_t values = Subdom[0].n_total;
  free_fluid_subdomains();
  m_free(&pFCV), CellTable = nullptr, nCellTable = 0;
  nFCV = 0;
  b_io_2005_reset();
  ProjectResultsFile = qv::to_stored_path((folder_ / "r_000000.fld").string());
  ASSERT_EQ(Load_Res(), 1) << log();
  ASSERT_EQ(Subdomains.n_fluid, 1);
  EXPECT_EQ(Subdomains.fluid_size[0], values);
  ASSERT_NE(SubdomainSettings, nullptr);
  EXPECT_EQ(SubdomainSettings[0].a[100], 6.0);
  for (int32_t i = 0; i < nCV_fluid; ++i) EXPECT_EQ(CV_arr[i]->U[4], 998.2) << i;

  nFCV = nCV_fluid;
  ASSERT_EQ(numerate_fluid_cvs(), 1);
  ASSERT_EQ(restore_fluid_subdomains(), 1) << log();
  ASSERT_EQ(nSubdom, 1);
  EXPECT_EQ(Subdom[0].MWS, 0.75);
  EXPECT_EQ(Subdom[0].P_ref, 101325.0);
  EXPECT_EQ(Subdom[0].n_total, values);
  for (int32_t c = 0; c < nFCV; ++c) {
    EXPECT_EQ(pFCV[c]->subdomain, &Subdom[0]) << c;
    EXPECT_EQ(pFCV[c]->U[4], 998.2) << c;
  }
  free_fluid_subdomains();
  m_free(&pFCV), CellTable = nullptr, nCellTable = 0;
  nFCV = 0;
}

// Rows of the solver's opening and real-wall tables, each value naming its
// face and slot; the table entries are handed to p_fo and p_frw. Each
// opening's row is as long as the code it was first given makes it.
struct SFaceRows {
  std::vector<std::vector<double>> fo, frw;
  std::vector<double*> fo_ptrs, frw_ptrs;
  std::vector<int8_t> first;
  void make(int32_t n_fo, int32_t n_frw, int32_t rowless_wall) {
    for (int32_t o = 0; o < n_fo; ++o) {
      fo.emplace_back(get_bnd_row_size(first[o]));
      for (size_t k = 0; k < fo.back().size(); ++k) fo.back()[k] = 10.0 * o + k + 0.25;
      fo_ptrs.push_back(fo.back().data());
    }
    for (int32_t i = 0; i < n_frw; ++i) {
      frw.emplace_back(get_bnd_row_size(-1));
      for (size_t k = 0; k < frw.back().size(); ++k) frw.back()[k] = 1000.0 * i + k + 0.5;
      frw_ptrs.push_back(i == rowless_wall ? nullptr : frw.back().data());
    }
    p_fo = fo_ptrs.data();
    p_frw = frw_ptrs.data();
    WType_fo_orig = first.data();
  }
  ~SFaceRows() {
    p_fo = p_frw = nullptr;
    WType_fo_orig = nullptr;
  }
};

// A store writes the solver's own opening and real-wall rows: each opening
// as long as its first code made its row (a fan's is the longer, also when
// its code has since dropped to a wall code), each wall its whole row and
// a wall without a row zeros. The results library, which configures no
// record length, reads the same values back.
TEST_F(BIo1, TheSolversFaceRowsReachTheStoredFile) {
  ASSERT_EQ(Load_Res(), 1) << log();
  // Real walls on the x = 0 side, openings on the x = 1 side, listed as the
  // solver's preparation lists them from the codes.
  std::vector<int8_t> codes(static_cast<size_t>(nFw_total), 0);
  for (int32_t i = 0; i < nFw_total; ++i) {
    const int side = Fw_total[i].type - FW_FE;
    codes[i] = side == 0 ? -1 : (side == 1 ? 4 : 0);
  }
  struct SCodes {
    int8_t* loaded = fw_WType;
    int8_t* own;
    ~SCodes() {
      if (fw_WType == own) fw_WType = loaded;
    }
  } keep{fw_WType, codes.data()};
  fw_WType = codes.data();
  make_Face_fo_frw();
  const int32_t n_fo = Face_fo.count, n_frw = Face_frw.count;
  ASSERT_GT(n_fo, 2);
  ASSERT_GT(n_frw, 2);
  SFaceRows rows;
  rows.first.assign(static_cast<size_t>(n_fo), 4);
  rows.first[0] = 5;  // a fan: the longer row
  rows.first[1] = 5;
  fw_WType[Face_fo.faces[1]->fid] = -1;  // a fan's row, though now a wall code
  rows.make(n_fo, n_frw, 1);
  ASSERT_GT(rows.fo[0].size(), rows.fo[2].size());
  CurrentIteration = 0;
  ASSERT_EQ(Store_Res(STORE_NUMBERED), 1) << log();
  EXPECT_EQ(FaceParams.n_frw, 0);  // the writer's copy is released
  fw_WType = keep.loaded;  // the loaded codes go with the mesh

  b_io_2005_reset();
  CFldFile f;
  ASSERT_EQ(f.Open((folder_ / "r_000000.fld").string().c_str(), "rb"), 1);
  f.ReadFormatCode();
  ASSERT_EQ(ReadFaceParams(&f), 1);
  f.Close();
  ASSERT_EQ(FaceParams.n_fo, n_fo);
  for (int32_t o = 0; o < n_fo; ++o) {
    SCOPED_TRACE(o);
    const std::vector<double> read(FaceParams.p_fo[o], FaceParams.p_fo[o] + FaceParams.fo_size[o]);
    EXPECT_EQ(read, rows.fo[o]);
  }
  ASSERT_EQ(FaceParams.n_frw, n_frw);
  ASSERT_EQ(FaceParams.frw_held, 19);
  for (int32_t i = 0; i < n_frw; ++i) {
    SCOPED_TRACE(i);
    const double* p = FaceParams.p_frw + int64_t{i} * 19;
    const std::vector<double> read(p, p + 19);
    EXPECT_EQ(read, i == 1 ? std::vector<double>(19, 0.0) : rows.frw[i]);
  }
}

// Pressure and fluid temperature at `p` as the results library reads
// them back from `path`; NaN where it gives none.
std::pair<double, double> library_p_and_T(const fs::path& path, const double p[3]) {
  constexpr LONG kPressure = 0, kFluidTemperature = 74;
  viewertest::Viewer v;
  if (!v.loaded() || v.fn<PFN_InitUserDLL3>("InitUserDLL3")() != 1 || v.load(path.string()) != 1)
    return {NAN, NAN};
  IParamInterpolator* o = nullptr;
  double out[2] = {NAN, NAN};
  if (v.fn<PFN_IGetParamInterpolator>("IGetParamInterpolator")(p, &o) == 1 && o != nullptr) {
    const LONG ids[2] = {kPressure, kFluidTemperature};
    for (int k = 0; k < 2; ++k) {
      double value = 0.0;
      VARIANT_BOOL done = 0;
      if (o->Interpolate(ids[k], &value, &done) == S_OK && done == 1) out[k] = value;
    }
    o->Release();
  }
  v.free_memory();
  return {out[0], out[1]};
}

// The results library reads what the solver stores: the temperature from
// the slot the solver's layout of the subdomain gives it, and the pressure
// of a run with relative pressures from its subdomain's reference pressure.
TEST_F(BIo1, TheLibraryReadsTheStoredPressureAndTemperature) {
  const struct {
    int32_t relative;
    double stored_p;
  } cases[] = {{1, 250.0}, {0, 101575.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    b_io_2005_reset();
    ProjectResultsFile = qv::to_stored_path((folder_ / "proj.fld").string());
    ASSERT_EQ(Load_Res(), 1) << log();
    free_subdomain_records();
    m_free(&SubdomainSettings);
    nFCV = nCV_fluid;
    m_free(&pFCV);
    ASSERT_EQ(numerate_fluid_cvs(), 1);
    a_arr[100] = 6;
    a_arr[115] = -1;
    ASSERT_EQ(build_fluid_subdomains(), 1);
    const int32_t t = Subdom[0].slot_T;
    ASSERT_GT(t, 4);
    for (int32_t k = 0; k < nFCV; ++k) {
      double* U = pFCV[k]->U;
      std::fill(U, U + Subdom[0].n_total, 0.0);
      U[0] = c.stored_p, U[4] = 998.2, U[t] = 293.2;
    }
    Subdom[0].P_ref = 101325.0;
    RelativePressure = c.relative;
    CurrentIteration = 0;
    ASSERT_EQ(Store_Res(STORE_NUMBERED), 1) << log();
    RelativePressure = 0;
    free_fluid_subdomains();
    m_free(&pFCV), CellTable = nullptr, nCellTable = 0;
    nFCV = 0;
    b_io_2005_reset();

    const double centre[3] = {0.375, 0.625, 0.125};
    const auto [p, T] = library_p_and_T(folder_ / "r_000000.fld", centre);
    EXPECT_NEAR(p, 101575.0, 1e-9);
    EXPECT_NEAR(T, 293.2, 1e-9);
  }
}

// Every goal takes 10 times its index plus the iteration.
int numbered_goal_values(int) {
  for (size_t k = 0; k < SolverGoals.goals.size(); ++k)
    SolverGoals.goals[k].value = 10.0 * static_cast<double>(k) + GoalRun.iteration;
  return 1;
}

// Offset of block `id` in the file, -1 when it has none.
int64_t block_at(const fs::path& path, int32_t id) {
  CFldFile f;
  if (!f.Open(path.string().c_str(), "rb")) return -1;
  f.ReadFormatCode();
  const int64_t at = f.OpenBlock(id) ? f.tell() : -1;
  f.Close();
  return at;
}

// A store carries the run's goal history (block 11, version 12, the user
// goals and the service goals) and its warnings (block 301) at their
// places in the block order; the results library's goal reader takes the
// history as stored, and a run that goes on from the file continues it.
TEST_F(BIo1, GoalHistoryAndWarningsTravelWithTheResults) {
  ASSERT_EQ(Load_Res(), 1) << log();
  GoalTablesDocument = qv::to_stored_path((folder_ / "proj.SLDPRT").string());
  GoalLists[0].Create(1);
  GoalLists[0][0].name = L"GG Av Velocity 1";
  GoalLists[0][0].secondName = L"{g}";
  GoalLists[0][0].parameter = 20;
  GoalLists[0][0].valueKind = 10;
  GoalLists[1].Create(1);
  GoalLists[1][0].name = L"SG Av Static Pressure 1";
  GoalLists[1][0].secondName = L"{s}";
  take_project_goals();
  ASSERT_EQ(init_goals(100), 1);
  const int32_t user = 2, goals = SolverGoals.n_goals;
  ASSERT_GT(SolverGoals.n_service_goals, 0);
  ASSERT_EQ(goals, user + SolverGoals.n_service_goals);
  GoalEvaluation = numbered_goal_values;
  for (int32_t it = 101; it <= 103; ++it) {
    GoalRun.iteration = it;
    ASSERT_EQ(goals_step(0), 1);
  }
  LiveWarnings = {{7, L"Vortex crosses the pressure opening", {L"Boundary Condition: Opening 1"}}};
  CurrentIteration = 103;
  ASSERT_EQ(Store_Res(STORE_NUMBERED), 1) << log();
  const fs::path stored = folder_ / "r_000103.fld";

  const int64_t goals_at = block_at(stored, 11), warnings_at = block_at(stored, 301);
  ASSERT_GT(goals_at, 0);
  ASSERT_GT(warnings_at, 0);
  EXPECT_LT(block_at(stored, 313), goals_at);
  EXPECT_LT(goals_at, warnings_at);
  EXPECT_LT(warnings_at, block_at(stored, 123));
  CFldFile f;
  ASSERT_EQ(f.Open(stored.string().c_str(), "rb"), 1);
  f.ReadFormatCode();
  int32_t head[3] = {};
  ASSERT_TRUE(f.OpenBlock(11));
  ASSERT_EQ(f.int_read(head, 3), 3);
  EXPECT_EQ(head[0], 12);
  EXPECT_EQ(head[1], goals);
  EXPECT_EQ(head[2], 3);
  ASSERT_TRUE(f.FindBlock(11));
  ASSERT_EQ(ReadGoals(&f, default_analysis_window), 1);
  f.Close();
  ASSERT_EQ(GoalsData.n_goals, goals);
  EXPECT_EQ(GoalsData.n_service_goals, goals - user);
  EXPECT_EQ(std::u16string(GoalsData.goals[1].name), u"SG Av Static Pressure 1");
  EXPECT_EQ(GoalsData.goals[1].goal_class, 1);
  EXPECT_EQ(GoalsData.goals[1].goal_Values[2], 10.0 + 103);
  EXPECT_EQ(GoalsData.Goals_Iterations[0], 101);

  free_goals();
  LiveWarnings.clear();
  b_io_2005_reset();
  ProjectResultsFile = qv::to_stored_path(stored.string());
  ASSERT_EQ(Load_Res(), 1) << log();
  EXPECT_NE(log().find("*** Goals loaded ok. Continue calculation. ***\n"), std::string::npos);
  ASSERT_EQ(SolverGoals.n_rows, 3);
  ASSERT_EQ(LiveWarnings.size(), 1u);
  EXPECT_EQ(LiveWarnings[0].comments[0], L"Boundary Condition: Opening 1");
  GoalRun.iteration = 104;
  ASSERT_EQ(goals_step(0), 1);
  EXPECT_EQ(SolverGoals.Iterations[2], 103);
  EXPECT_EQ(SolverGoals.Iterations[3], 104);
  EXPECT_EQ(SolverGoals.goals[1].goals_Values[2], 113.0);
  EXPECT_EQ(SolverGoals.goals[1].goals_Values[3], 114.0);
}

TEST_F(BIo1, BackupReplacesThePreviousOne) {
  ASSERT_EQ(Load_Res(), 1);
  std::ofstream(folder_ / "r_backup.fld") << "old backup";
  ASSERT_EQ(Store_Res(STORE_BACKUP), 1) << log();
  EXPECT_FALSE(has("tmptmp.fld"));
  ASSERT_TRUE(has("r_backup.fld"));
  EXPECT_NE(read_text(folder_ / "r_backup.fld"), "old backup");
}

TEST_F(BIo1, IntermediateFilesOnlyWhenSwitchedOn) {
  ASSERT_EQ(Load_Res(), 1);
  CurrentIteration = 3;
  EXPECT_EQ(Store_Res(STORE_INTERMEDIATE), 1);
  EXPECT_FALSE(has("r_000003++.fld"));
  EXPECT_NE(log().find("OK\n"), std::string::npos);
  IntermediateResults = 1;
  EXPECT_EQ(Store_Res(STORE_INTERMEDIATE), 1);
  EXPECT_TRUE(has("r_000003++.fld"));
}

// A declined store writes nothing and says so by its result; the size the
// host was asked about is the estimate.
TEST_F(BIo1, HostDeclinesTheStore) {
  ASSERT_EQ(Load_Res(), 1);
  SizeProject project;
  g_pProject = &project;
  project.consent = 0;
  EXPECT_EQ(Store_Res(STORE_NUMBERED), 0);
  EXPECT_FALSE(has("r_000100.fld"));
  ASSERT_EQ(project.asked.size(), 1u);
  EXPECT_GE(project.asked[0], 100000);
  project.consent = 1;
  EXPECT_EQ(Store_Res(STORE_NUMBERED), 1);
  EXPECT_TRUE(has("r_000100.fld"));
  g_pProject = nullptr;
}

// Without a file read in a current format there is nothing to store in.
TEST_F(BIo1, StoreWithoutLoadedFormatFails) {
  EXPECT_EQ(Store_Res(STORE_PROJECT), 0);
  EXPECT_NE(log().find("obsolete function: Store_Res_1\n"), std::string::npos);
  EXPECT_EQ(log().find("OK\n"), std::string::npos);
}

// With the format known but no mesh held there is nothing to write: the
// store fails and says why.
TEST_F(BIo1, StoreWithoutAMeshFailsAndSaysWhy) {
  FldFormatVersion = 2;
  EXPECT_EQ(Store_Res(STORE_NUMBERED), 0);
  FldFormatVersion = 0;
  EXPECT_NE(log().find("there is no mesh to write into the results file\n"), std::string::npos) << log();
  EXPECT_EQ(log().find("OK\n"), std::string::npos);
}

// A conversion run keeps the previous file under the first free ".bkp" name.
TEST_F(BIo1, ConversionRunKeepsThePreviousFile) {
  ASSERT_EQ(Load_Res(), 1);
  const std::string previous = read_text(folder_ / "proj.fld");
  std::ofstream(folder_ / "proj.fld.bkp") << "a";
  std::ofstream(folder_ / "proj.fld0.bkp") << "b";
  DetachedRun = true;
  ASSERT_EQ(Store_Res(STORE_PROJECT), 1) << log();
  ASSERT_TRUE(has("proj.fld1.bkp"));
  EXPECT_EQ(read_text(folder_ / "proj.fld1.bkp"), previous);
  EXPECT_EQ(read_text(folder_ / "proj.fld.bkp"), "a");
  EXPECT_TRUE(has("proj.fld"));
}

// Runs with output times: the final store at the time of the last numbered
// file replaces it; a last store at the end time becomes the project file.
TEST_F(BIo1, OutputTimesKeepOneFilePerTime) {
  ASSERT_EQ(Load_Res(), 1);
  I_arr[99] = 1;
  RunBlock[95] = 2.0;
  PhysicalTime = 1.0;
  CurrentIteration = 10;
  ASSERT_EQ(Store_Res(STORE_NUMBERED), 1);
  ASSERT_TRUE(has("r_000010.fld"));
  ASSERT_EQ(Store_Res(STORE_PROJECT), 1);
  EXPECT_FALSE(has("r_000010.fld"));

  PhysicalTime = 2.0;
  CurrentIteration = 20;
  ASSERT_EQ(Store_Res(STORE_NUMBERED), 1);
  const std::string numbered = read_text(folder_ / "r_000020.fld");
  ASSERT_EQ(Store_Res(STORE_PROJECT), 1);
  EXPECT_FALSE(has("r_000020.fld"));
  EXPECT_EQ(read_text(folder_ / "proj.fld"), numbered);
  RunBlock[95] = 0.0;
  PhysicalTime = 0.0;
}

TEST_F(BIo1, DamagedProjectFileLoadsNothing) {
  const std::string whole = read_text(folder_ / "proj.fld");
  const struct {
    const char* id;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"unknown code", std::string("\x09\x00", 2) + whole.substr(2), "Unknown format of FLD file\n"},
      {"obsolete version", std::string("\x02\x00", 2) + whole.substr(2), "obsolete function: Load_Res_1\n"},
      {"cut short", whole.substr(0, whole.size() / 2), "failed to load FLD file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::ofstream(folder_ / "proj.fld", std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(load_initial_fld(), 0);
    EXPECT_NE(log().find(c.line), std::string::npos) << log();
    EXPECT_EQ(LoadedFileKind, 0);
  }
  fs::remove(folder_ / "proj.fld");
  EXPECT_EQ(load_initial_fld(), 0);
  EXPECT_NE(log().find("\nUNABLE TO OPEN FLD FILE\n"), std::string::npos);
}

}  // namespace
