// A study calculated on the loaded cube with a test-only feature: the file
// it leaves, the batches, skipped injections, the run-time flow-path file,
// the wall conditions, and the failures that must leave the previous
// results alone.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/flowpar/fpar_catalogue.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/services/c_solver_log.h"
#include "viewer/modules/paths/ps_fake_feature.h"
#include "viewer/modules/paths/ps_study_fixture.h"
#include "viewer/paths/flowpath_mt3.h"
#include "viewer/paths/w_flowpath_proc.h"

namespace {

using namespace pstest;

// Reads in binary so that comparing a study file before and after a failed run covers its bytes as
// stored, and so that carriage returns stay visible to the text checks. A file that cannot be
// opened gives an empty string, not an error.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// directory_iterator gives no defined order and the list is not sorted here, so the tests compare
// whole lists or take [0] where a single file is expected, and look at the size alone when there
// are two.
std::vector<std::filesystem::path> study_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file()) out.push_back(e.path());
  return out;
}

// Spreads the starts over x 0.2 to about 0.71 and y 0.3 to 0.5 at z 0.5, without random numbers.
// For k = 8: x = 0.2 + 0.6 * 1 / 7, about 0.286, and y = 0.3 + 0.05 * 3 = 0.45. The pattern
// repeats after 35 starts, so larger counts contain particles at equal positions.
SFakeInjection starts(const char16_t* id, std::u16string name, int count) {
  SFakeInjection in{id, std::move(name), {}};
  for (int k = 0; k < count; ++k)
    in.starts.push_back(SStart{{0.2 + 0.6 * (k % 7) / 7.0, 0.3 + 0.05 * (k % 5), 0.5}});
  return in;
}

// Gives each test a study known to the manager and a feature with one three-particle injection and
// four values. The feature is not bound in SetUp: a test first changes its members as it needs,
// then calls calculate().
class RunTest : public StudyTest {
 protected:
  void SetUp() override {
    StudyTest::SetUp();
    feature_ = new FakeFeature;
    // The order of these keys is the order of the value columns in the results: X, Y, Z, then
    // time.
    for (int32_t id : {150, 151, 152, 153}) feature_->values.push_back(value_key(id));
    feature_->injections = {starts(kInjection1, u"Sand", 3)};
    ASSERT_EQ(StudyManager->AddStudy(B(kStudyA)), S_OK);
    study_ = StudyManager->Find(kStudyA);
    ASSERT_NE(study_, nullptr);
  }
  // GoogleTest runs this even when an assertion ended SetUp early. feature_ is assigned ahead of
  // those assertions, so there is an object to release. The release gives back the fixture's own
  // reference.
  void TearDown() override {
    feature_->Release();
    StudyTest::TearDown();
  }
  // Binds the feature on each call, because a finished calculation leaves the study unbound and a
  // second run would otherwise have none. The check is an EXPECT since a fatal assertion needs a
  // function that returns void.
  HRESULT calculate() {
    EXPECT_EQ(study_->SetFeature(static_cast<IParticleStudyFeature*>(feature_)), S_OK);
    return study_->Calculate();
  }

  FakeFeature* feature_ = nullptr;
  // Looked up in StudyManager by id and not released by the fixture.
  CParticleStudySolver* study_ = nullptr;
};

// Checks the run from three sides: the file in the folder, the records in memory, and the points
// read back through the trajectory tables.
TEST_F(RunTest, CalculateWritesLoadsAndNamesTheFile) {
  ASSERT_EQ(calculate(), S_OK);
  // The calculation ends unbound and loaded.
  EXPECT_EQ(study_->feature, nullptr);
  EXPECT_TRUE(study_->HasLoadedResults());
  const auto files = study_files(folder_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string(), "Sand - cube.ps_data");
  const SPsStudyResults& r = study_->results;
  ASSERT_EQ(r.values.size(), 4u);
  EXPECT_EQ(r.values[0].id, 150);
  EXPECT_EQ(r.values[3].id, 153);
  ASSERT_EQ(r.injections.size(), 1u);
  EXPECT_EQ(r.injections[0].name, u"Sand");
  ASSERT_EQ(r.injections[0].trajectories.size(), 3u);
  // No wall results were asked for.
  EXPECT_TRUE(r.erosion_mass.empty());
  EXPECT_TRUE(r.accumulation_mass.empty());
  // The first point of each path is its start.
  ASSERT_EQ(study_->SelectInjection(B(kInjection1), new KeyList({value_key(150), value_key(153)})), S_OK);
  for (int32_t k = 0; k < 3; ++k) {
    PS_TRAJECTORY_TABLE* table = nullptr;
    ASSERT_EQ(study_->GetTrajectory(k, &table), S_OK);
    ASSERT_GT(table->row_count, 0);
    // Values lie column after column in the order of the selected keys, so index 0 is the first X
    // (key 150) and index row_count is the first entry of the time column (key 153).
    EXPECT_NEAR(table->values[0], feature_->injections[0].starts[size_t(k)].position[0], 1e-6);
    EXPECT_EQ(table->values[size_t(table->row_count)], 0.0);  // time starts at 0
    study_->FreeTrajectory(table);
  }
}

// The second run must replace the study's own file under the same name, not add a numbered one
// beside it.
TEST_F(RunTest, CalculatingTwiceLeavesOneFile) {
  ASSERT_EQ(calculate(), S_OK);
  const auto first = study_files(folder_);
  ASSERT_EQ(calculate(), S_OK);
  const auto second = study_files(folder_);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second, first);
  // Another study of the same name takes the next number.
  ASSERT_EQ(StudyManager->AddStudy(B(kStudyB)), S_OK);
  CParticleStudySolver* other = StudyManager->Find(kStudyB);
  // The expected file still begins with "Sand - cube", so both studies compete for one base name
  // and the number has to keep them apart.
  feature_->name = u"Sand:2";
  ASSERT_EQ(other->SetFeature(static_cast<IParticleStudyFeature*>(feature_)), S_OK);
  ASSERT_EQ(other->Calculate(), S_OK);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "Sand - cube (2).ps_data"));
}

// Three injections share one run: one that crosses a batch boundary, one that is refused for its
// density, and one without starts. The run as a whole still answers S_OK.
TEST_F(RunTest, BatchesOfTwentyAndInjectionsThatCannotRun) {
  SFakeInjection bad = starts(kInjection2, u"Lead", 2);
  bad.properties[0].value = 0.0;  // a density of 0 would be divided by
  SFakeInjection empty{u"{0A0A0A0A-0000-0000-0000-000000000003}", u"None", {}};
  // 21 starts fill one batch of twenty and leave one particle for a second, so a path lost or
  // repeated at the boundary would change the count.
  feature_->injections = {starts(kInjection1, u"Sand", 21), bad, empty};
  feature_->accumulation = true;
  ASSERT_EQ(calculate(), S_OK);
  const SPsStudyResults& r = study_->results;
  ASSERT_EQ(r.injections.size(), 3u);
  EXPECT_EQ(r.injections[0].trajectories.size(), 21u);
  // Skipped and empty injections keep their records, without paths.
  EXPECT_EQ(r.injections[1].name, u"Lead");
  EXPECT_TRUE(r.injections[1].trajectories.empty());
  EXPECT_TRUE(r.injections[2].trajectories.empty());
  // There is one wall array per injection, the skipped and empty ones included, so the index of an
  // injection also finds its wall results.
  ASSERT_EQ(r.accumulation_mass.size(), 3u);
  EXPECT_EQ(r.accumulation_mass[0].size(), size_t(nFw_total));
  // Every trajectory's data lies where its record says.
  for (const SPsTrajectory& t : r.injections[0].trajectories) {
    EXPECT_GT(t.point_count, 0);
    // A path's flags follow directly after its values: 8 bytes for each of 4 values at each point.
    // With 10 points the flags begin 320 bytes after the values.
    EXPECT_EQ(t.flags_offset, t.values_offset + 8 * 4 * t.point_count);
  }
}

// A material property given as a formula of the temperature is evaluated
// in the library's units (SI here): a density of 0 at the start
// temperature skips its injection, a positive one runs, and no conversion
// is refused on the way.
TEST_F(RunTest, FormulaPropertiesAreEvaluated) {
  const std::filesystem::path log = dir_ / "run.stdout";
  slv_log_set_run_path(log.wstring());
  SFakeInjection sand = starts(kInjection1, u"Sand", 2), none = starts(kInjection2, u"None", 2);
  // With a start temperature of 300, "4*t" gives a density of 1200 and "t-300" gives 0, so the
  // first injection runs and the second is skipped.
  sand.properties[0] = {PS_PROP_PARTICLE_DENSITY, 0.0, u"4*t", 4};
  none.properties[0] = {PS_PROP_PARTICLE_DENSITY, 0.0, u"t-300", 4};
  feature_->injections = {sand, none};
  // The result is kept and asserted only after the log path has been reset. An assertion here
  // would return at once and leave later tests logging into this test's file.
  const HRESULT done = calculate();
  slv_log_set_run_path(L"");
  ASSERT_EQ(done, S_OK);
  const SPsStudyResults& r = study_->results;
  ASSERT_EQ(r.injections.size(), 2u);
  ASSERT_EQ(r.injections[0].trajectories.size(), 2u);
  for (const SPsTrajectory& t : r.injections[0].trajectories) EXPECT_GT(t.point_count, 1);
  EXPECT_TRUE(r.injections[1].trajectories.empty());
  const std::string text = read_all(log);
  EXPECT_EQ(text.find("Can't SiToUnit"), std::string::npos) << text;
  EXPECT_NE(text.find("injection \"None\" skipped: its particle density"), std::string::npos) << text;
}

// A missing property fails the whole run, although the first injection could be calculated. This
// differs from a density of 0, which skips its own injection and lets the run succeed.
TEST_F(RunTest, AMissingMaterialFailsAndKeepsThePreviousFile) {
  ASSERT_EQ(calculate(), S_OK);
  const auto files = study_files(folder_);
  ASSERT_EQ(files.size(), 1u);
  const std::string before = read_all(files[0]);
  SFakeInjection second = starts(kInjection2, u"Dust", 2);
  second.properties.pop_back();  // no specific heat
  feature_->injections.push_back(second);
  EXPECT_EQ(calculate(), S_FALSE);
  EXPECT_EQ(study_files(folder_), files);
  EXPECT_EQ(read_all(files[0]), before);
  // The old file stays on disk untouched, but the study no longer counts as loaded after the
  // failed run.
  EXPECT_FALSE(study_->HasLoadedResults());
}

TEST_F(RunTest, AWriteFailureKeepsThePreviousFile) {
  ASSERT_EQ(calculate(), S_OK);
  const auto files = study_files(folder_);
  const std::string before = read_all(files[0]);
  // The new run has the same input and so should need as much room; a file above 200 bytes makes
  // sure that the limit below is really hit.
  ASSERT_GT(before.size(), 200u);
  // Files of this process cannot grow past 200 bytes: the new file's
  // writes fail as on a full disk.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. When it is ignored, the write that passes the limit
  // returns an error instead, which is the path under test.
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowering the soft limit alone lets the process raise it again afterwards without privileges.
  small.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const HRESULT result = calculate();
  // Limit and signal handler are put back before anything is checked, so a failing check neither
  // leaves them in force for later tests nor has its own output cut off.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, handler);
  EXPECT_EQ(result, S_FALSE);
  // An equal list also shows that no partly written file stays behind.
  EXPECT_EQ(study_files(folder_), files);
  EXPECT_EQ(read_all(files[0]), before);
}

// The trajectory file is written during the calculation, while the feature is bound, so its head
// carries the feature's name. An export from a loaded study has no such line.
TEST_F(RunTest, RunTimeTrajectoryFile) {
  const std::filesystem::path out = dir_ / "run.txt";
  feature_->trajectory_file = qv::to_stored_path(out.string());
  feature_->fields = {FparScalarTable[0].guid};
  ASSERT_EQ(calculate(), S_OK);
  EXPECT_EQ(study_->fp_stream, nullptr);
  std::istringstream text(read_all(out));
  std::vector<std::string> l;
  // getline removes the line feed and substr the carriage return before it.
  for (std::string line; std::getline(text, line);) l.push_back(line.substr(0, line.size() - 1));
  ASSERT_GT(l.size(), 10u);
  EXPECT_EQ(l[0], "[GENERAL]");
  EXPECT_EQ(l[2], "Sand");
  EXPECT_EQ(l[3], "");
  EXPECT_EQ(l[4], "[FIELDS]");
  EXPECT_EQ(l[5], "Particle X-coord");
  // The four values take l[5] to l[8] and the flow field follows in l[9]; the blank line l[10]
  // closes the section, so the data starts at 11.
  EXPECT_EQ(l[8], "Particle Time");
  EXPECT_EQ(l[9], qv::to_utf8(VisParams->Lookup(FparScalarTable[0].guid, false)->m_name));
  EXPECT_EQ(l[10], "");
  int blocks = 0;
  for (size_t i = 11; i < l.size(); ++i) {
    if (l[i] == "[FP_DATA]") {
      ++blocks;
      continue;
    }
    if (l[i].empty()) continue;
    // A tab, then four values and the field's.
    EXPECT_EQ(l[i][0], '\t');
    EXPECT_EQ(std::count(l[i].begin(), l[i].end(), '\t'), 5);
  }
  // One block for each of the three starts.
  EXPECT_EQ(blocks, 3);
}

// ---- wall conditions ----

class GroupProject final : public viewertest::FolderProject {
 public:
  using FolderProject::FolderProject;
  // Answers with model faces, not wall faces. An unknown key fails and leaves the output
  // untouched, which lets the test name a group that the project does not have.
  HRESULT GetFaceGroupFaces(const std::wstring& key, std::vector<int32_t>* faces) override {
    if (key == L"inlet") return *faces = {7}, S_OK;
    if (key == L"outlet") return *faces = {8, 9}, S_OK;
    return E_INVALIDARG;
  }
};

// Three wall faces cut from model faces 7, 9 and 5.
class WallFaceSources {
 public:
  // Replaces the global wall-face tables for the lifetime of the object. The items point into ids_
  // and areas_ of this same object, so it must not be copied and must outlive each use of the
  // tables. The old face count has to be saved before it is overwritten.
  WallFaceSources() : saved_(RefFacesData) {
    for (int i = 0; i < 3; ++i) {
      items_[i] = SRefFacesData{};
      items_[i].ind = &ids_[i];
      items_[i].ds = &areas_[i];
      items_[i].n = 1;
    }
    RefFacesData.items = items_;
    RefFacesData.count = 3;
    saved_count_ = nFw_total;
    nFw_total = 3;
  }
  // Being a destructor, this restores the globals even when a fatal assertion leaves the test
  // early.
  ~WallFaceSources() {
    RefFacesData = saved_;
    nFw_total = saved_count_;
  }

 private:
  SRefFacesSet saved_;
  int32_t saved_count_ = 0;
  SRefFacesData items_[3];
  int32_t ids_[3] = {7, 9, 5};
  double areas_[3] = {1.0, 1.0, 1.0};
};

TEST_F(RunTest, WallConditionsOfTheFaceGroups) {
  auto* project = new GroupProject(dir_.string());
  SetProjectData(static_cast<IQVProject*>(project));
  WallFaceSources sources;
  // The second member is the kind; the position is the index that the groups refer to. Here index
  // 1 is "rough" of kind 2 and index 2 is "smooth" of kind 1.
  feature_->conditions = {{u"default", 0}, {u"rough", 2}, {u"smooth", 1}};
  // "outlet" names two conditions, of which the first counts, and "unknown" gets an error from the
  // project. The table must still be built.
  feature_->groups = {{L"outlet", {1, 2}}, {L"inlet", {2}}, {L"unknown", {1}}};
  PS_WALL_TABLE table;
  ASSERT_EQ(BuildWallConditions(&table, feature_), 1);
  ASSERT_EQ(table.conditions.size(), 3u);
  EXPECT_EQ(table.conditions[1].name, u"rough");
  // Restitutions only for kind 2; the wall density always.
  EXPECT_NE(table.conditions[1].normal_restitution, nullptr);
  EXPECT_EQ(table.conditions[2].normal_restitution, nullptr);
  EXPECT_NE(table.conditions[2].wall_density, nullptr);
  // Face 0 (model face 7) is the inlet's, face 1 (9) the outlet's first
  // condition; face 2 (5) is in no group and keeps the first condition.
  EXPECT_EQ(table.face_index, (std::vector<uint16_t>{2, 1, 0}));
  // Counts cover wall faces reached through a group. Model face 8 belongs to the outlet but has no
  // wall face, so the outlet adds 1, not 2. The face that merely falls back to condition 0 is not
  // counted there.
  EXPECT_EQ(table.conditions[1].face_count, 1);
  EXPECT_EQ(table.conditions[2].face_count, 1);
  EXPECT_EQ(table.conditions[0].face_count, 0);
  // The fixture's project goes back first, so that the global does not name the group project once
  // it is released.
  SetProjectData(static_cast<IQVProject*>(project_));
  project->Release();
}

TEST_F(RunTest, WallConditionTablesThatCannotBeBuilt) {
  PS_WALL_TABLE table;
  feature_->has_lists = false;
  EXPECT_EQ(BuildWallConditions(&table, feature_), 0);
  feature_->has_lists = true;
  // A face keeps its condition in 16 bits: 65,536 conditions are refused.
  feature_->extra_conditions = kMaxWallConditions;
  EXPECT_EQ(BuildWallConditions(&table, feature_), 0);
  // A refused build leaves no conditions behind in the table.
  EXPECT_TRUE(table.conditions.empty());
  // One condition comes on top of the extra ones. The refused call therefore had 65,536 in all,
  // and this one has 65,535, the largest table accepted.
  feature_->extra_conditions = kMaxWallConditions - 1;
  EXPECT_EQ(BuildWallConditions(&table, feature_), 1);
  EXPECT_EQ(table.conditions.size(), kMaxWallConditions);
  feature_->extra_conditions = 0;
  // Without a project there is nothing to ask for the groups' faces.
  SetProjectData(nullptr);
  EXPECT_EQ(BuildWallConditions(&table, feature_), 0);
  SetProjectData(static_cast<IQVProject*>(project_));
}

}  // namespace

namespace {

using namespace pstest;

// Everything a calculation leaves but the fresh keys: the records (their
// offsets included), every value column and flag run, and the wall arrays.
struct SSnapshot {
  std::vector<SPsTrajectory> records;
  // Path after path; within a path, one value column after another.
  std::vector<double> columns;
  std::vector<uint8_t> flags;
  // Only the four wall arrays copied in snapshot() are filled; the other members keep their
  // defaults.
  SPsStudyResults walls;
};

// Reads values and flags through the study's current records, so it has to run while the results
// are loaded and before the next calculation replaces them.
SSnapshot snapshot(CParticleStudySolver* s) {
  SSnapshot out;
  const size_t nv = s->results.values.size();
  for (const SPsInjection& in : s->results.injections)
    for (const SPsTrajectory& t : in.trajectories) {
      out.records.push_back(t);
      std::vector<double> column(size_t(t.point_count) * nv);
      std::vector<uint8_t> flags(size_t(t.point_count));
      // One read takes all columns of a path, since they are stored together: 10 points with 4
      // values are 40 doubles.
      EXPECT_TRUE(s->ReadColumn(t.values_offset, t.point_count * int32_t(nv), column.data()));
      EXPECT_TRUE(s->ReadFlags(t.flags_offset, t.point_count, flags.data()));
      out.columns.insert(out.columns.end(), column.begin(), column.end());
      out.flags.insert(out.flags.end(), flags.begin(), flags.end());
    }
  out.walls.erosion_mass = s->results.erosion_mass;
  out.walls.erosion_depth = s->results.erosion_depth;
  out.walls.accumulation_mass = s->results.accumulation_mass;
  out.walls.particle_count = s->results.particle_count;
  return out;
}

TEST_F(RunTest, TheSameResultsForOneAndEightWorkers) {
  // 200 starts make ten batches of twenty, enough to give eight workers something to share.
  feature_->injections = {starts(kInjection1, u"Sand", 200)};
  feature_->erosion = true;
  feature_->accumulation = true;
  feature_->properties = {{PS_PROP_EROSION_COEFFICIENT, 2e-9}};
  SSnapshot one, eight;
  // The run uses one worker more than this setting: 0 gives 1 and 7 gives 8, as the pool's count
  // confirms after each run.
  set_v_int_arr(109, 0);
  ASSERT_EQ(calculate(), S_OK);
  one = snapshot(study_);
  EXPECT_EQ(particle_pool_last_worker_count(), 1);
  set_v_int_arr(109, 7);
  ASSERT_EQ(calculate(), S_OK);
  eight = snapshot(study_);
  EXPECT_EQ(particle_pool_last_worker_count(), 8);
  set_v_int_arr(109, 1);
  ASSERT_EQ(one.records.size(), 200u);
  ASSERT_EQ(eight.records.size(), one.records.size());
  for (size_t i = 0; i < one.records.size(); ++i) {
    const SPsTrajectory &a = one.records[i], &b = eight.records[i];
    // Times, lengths and mass flows are compared with ==, without a tolerance: the number of
    // workers may not change even the last bit. Equal offsets also show that the paths are stored
    // in the same order.
    EXPECT_TRUE(a.values_offset == b.values_offset && a.flags_offset == b.flags_offset &&
                a.point_count == b.point_count && a.stop_code == b.stop_code &&
                a.backward_stop_code == b.backward_stop_code && a.wall_interactions == b.wall_interactions &&
                a.steps == b.steps && a.time == b.time && a.length == b.length && a.mass_flow == b.mass_flow)
        << "path " << i;
  }
  EXPECT_EQ(one.columns, eight.columns);
  EXPECT_EQ(one.flags, eight.flags);
  // Many paths can add to one wall face, and floating-point sums depend on the order of adding.
  // Exact equality therefore requires an order that does not follow which worker finishes first.
  EXPECT_EQ(one.walls.erosion_mass, eight.walls.erosion_mass);
  EXPECT_EQ(one.walls.erosion_depth, eight.walls.erosion_depth);
  EXPECT_EQ(one.walls.accumulation_mass, eight.walls.accumulation_mass);
  EXPECT_EQ(one.walls.particle_count, eight.walls.particle_count);
}

TEST_F(RunTest, PurgeDeletesTheFilesOfRemovedStudiesOnly) {
  ASSERT_EQ(calculate(), S_OK);
  ASSERT_EQ(StudyManager->AddStudy(B(kStudyB)), S_OK);
  CParticleStudySolver* other = StudyManager->Find(kStudyB);
  // A different name gives the second study a file that can be told apart from the first by name.
  feature_->name = u"Dust";
  ASSERT_EQ(other->SetFeature(static_cast<IParticleStudyFeature*>(feature_)), S_OK);
  ASSERT_EQ(other->Calculate(), S_OK);
  ASSERT_EQ(study_files(folder_).size(), 2u);
  EXPECT_EQ(StudyManager->RemoveStudy(B(kStudyB)), S_OK);
  // The first study is still in the manager's list, so its file must survive the purge.
  EXPECT_EQ(StudyManager->PurgeStudyFiles(), S_OK);
  const auto left = study_files(folder_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].filename().string(), "Sand - cube.ps_data");
}

}  // namespace

namespace {

using namespace pstest;

// The library's teardown at process exit follows the destruction of its
// static objects: a run must leave nothing there that teardown frees twice.
TEST_F(RunTest, TheProcessEndsCleanlyAfterARunWithWallConditions) {
  feature_->conditions = {{u"rough", 2}, {u"sticky", 0}};
  // In this style the child process starts the test program anew and runs this test from its
  // SetUp, instead of continuing from a fork of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit runs the destructors of static objects and the exit handlers, which is the phase
  // under test. A crash there ends the child by a signal, not with code 0; code 3 tells a failed
  // calculation apart from a failed teardown.
  EXPECT_EXIT(
      {
        const bool done = calculate() == S_OK;
        std::exit(done ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
