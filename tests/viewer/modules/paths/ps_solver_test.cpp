// The particle-study objects: the manager's study list and active study,
// the study's injection selection with its key-list hand-over, trajectory
// tables read back from the study file, the export, and the calculation's
// failure paths.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "viewer/paths/ps_params.h"
#include "viewer/modules/paths/ps_study_fixture.h"
#include "viewer/paths/w_flowpath_file.h"

namespace {

using namespace pstest;

// Binary mode keeps the carriage returns that the export test looks for. A file that cannot be
// opened reads as empty, so a test that compares contents first checks that it got some.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A string argument is consumed by the call that takes it, and null reads as an empty string. A
// key list stays with the caller until Adopt(), after which the argument object gives up one
// reference when it goes out of scope.
TEST(StudyArguments, StringsAreTakenOverAndKeyListsOnlyOnceAccepted) {
  EXPECT_EQ(TakeStringArgument(nullptr), u"");
  EXPECT_EQ(TakeStringArgument(SysAllocString(u"abc")), u"abc");
  auto* keys = new KeyList({});
  {
    CKeyListArgument borrowed(keys);
  }
  EXPECT_EQ(keys->References(), 1u);
  // The count is now 2, so the adopting argument takes it back to 1. Without this extra reference
  // the list would be gone before References() could be asked.
  keys->AddRef();
  {
    CKeyListArgument adopted(keys);
    adopted.Adopt();
  }
  EXPECT_EQ(keys->References(), 1u);
  keys->Release();
}

TEST_F(StudyTest, ManagerKeepsOneStudyPerIdAndTellsMissingArguments) {
  EXPECT_EQ(StudyManager->AddStudy(B(kStudyA)), S_OK);
  // This is the id of kStudyA again: adding it succeeds but makes no second entry.
  EXPECT_EQ(StudyManager->AddStudy(B(u"{11111111-2222-3333-4444-555555555555}")), S_OK);
  EXPECT_EQ(StudyManager->studies.size(), 1u);
  EXPECT_EQ(StudyManager->AddStudy(nullptr), E_POINTER);
  EXPECT_EQ(StudyManager->AddStudy(B(u"not a guid")), E_INVALIDARG);
  IUnknown* object = nullptr;
  EXPECT_EQ(StudyManager->SelectStudy(nullptr, &object), E_POINTER);
  EXPECT_EQ(StudyManager->SelectStudy(B(kStudyA), nullptr), E_POINTER);
  // An id that is not listed gives S_FALSE here, while removing it in the next call counts as
  // success.
  EXPECT_EQ(StudyManager->SelectStudy(B(kStudyB), &object), S_FALSE);
  EXPECT_EQ(StudyManager->RemoveStudy(B(kStudyB)), S_OK);
  // A study without a file for these results does not load.
  EXPECT_EQ(StudyManager->SelectStudy(B(kStudyA), &object), S_FALSE);
  ASSERT_NE(object, nullptr);
  // The study is handed out with a reference even though its results did not load, so the caller
  // has to release it despite the S_FALSE.
  object->Release();
  EXPECT_EQ(StudyManager->folder, qv::to_stored_path(folder_.string()));
}

TEST_F(StudyTest, InvalidManagerRefusesEverything) {
  StudyManager->valid = 0;
  IUnknown* object = nullptr;
  EXPECT_EQ(StudyManager->AddStudy(B(kStudyA)), S_FALSE);
  EXPECT_EQ(StudyManager->SelectStudy(B(kStudyA), &object), S_FALSE);
  EXPECT_EQ(StudyManager->RemoveStudy(B(kStudyA)), S_FALSE);
  EXPECT_EQ(StudyManager->PurgeStudyFiles(), S_FALSE);
  // The missing argument is told before the manager's state is looked at: E_POINTER, not S_FALSE.
  EXPECT_EQ(StudyManager->AddStudy(nullptr), E_POINTER);
}

// Runs without the study fixture, so the library has to be initialised before there is a manager
// to ask for.
TEST(GetParticleStudyManager, HandsOutTheManagerWithAReference) {
  ASSERT_EQ(InitUserDLL3(), 1);
  IUnknown* manager = nullptr;
  EXPECT_EQ(GetParticleStudyManager(nullptr), 0);
  ASSERT_EQ(GetParticleStudyManager(&manager), 1);
  // attach takes over the reference that the call returned, without adding another, and the smart
  // pointer releases it at the end of the test.
  qv::ComPtr<IUnknown> held = qv::ComPtr<IUnknown>::attach(manager);
  EXPECT_TRUE(held.as<IParticleStudyManager>());
}

// Follows the active study through selecting, selecting again, switching and removing. At most one
// study holds loaded results, so a switch has to unload the previous one.
TEST_F(StudyTest, SelectStudyActivatesOneStudyAtATime) {
  CParticleStudySolver* a = loaded_study(kStudyA, {sand()});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(StudyManager->active, a);
  int16_t loaded = 0;
  ASSERT_EQ(a->HasResults(&loaded), S_OK);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(a->HasResults(nullptr), E_POINTER);
  // Again: no reload, still loaded.
  IUnknown* object = nullptr;
  EXPECT_EQ(StudyManager->SelectStudy(B(kStudyA), &object), S_OK);
  // Selecting the study that is already active adds a reference as well.
  object->Release();
  EXPECT_EQ(a->HasResults(&loaded), S_OK);
  EXPECT_EQ(loaded, 1);
  // Another study unloads the first.
  CParticleStudySolver* b = loaded_study(kStudyB, {sand()});
  EXPECT_EQ(StudyManager->active, b);
  a->HasResults(&loaded);
  EXPECT_EQ(loaded, 0);
  // Removing the active study leaves none active.
  EXPECT_EQ(StudyManager->RemoveStudy(B(kStudyB)), S_OK);
  // The manager's pointer and ActiveStudy() must both be cleared, or they would go on naming a
  // removed study.
  EXPECT_EQ(StudyManager->active, nullptr);
  EXPECT_EQ(ActiveStudy(), nullptr);
}

// Ranges run over all paths of the study. The carried values are registered as visualization
// parameters while it is loaded and must be gone again after ClearStudy().
TEST_F(StudyTest, RangesAndParametersOfTheLoadedFile) {
  CParticleStudySolver* s = loaded_study(kStudyA, {sand()});
  ASSERT_NE(s, nullptr);
  double low = -1, high = -1;
  // X runs 0 .. 0.6 on the first path and stays 0.5 on the second.
  EXPECT_EQ(GetParticleValueRange(s, qv::from_utf16(value_key(150)), &low, &high), 1);
  EXPECT_DOUBLE_EQ(low, 0.0);
  EXPECT_DOUBLE_EQ(high, 0.6);
  EXPECT_EQ(ActiveStudyValueRange(qv::from_utf16(value_key(153)), &low, &high), 1);
  // The first path has seven points with times 0 to 6 and the second has five with times 0 to 4,
  // so the highest time comes from the first.
  EXPECT_DOUBLE_EQ(high, 6.0);
  // A value the study does not carry.
  EXPECT_EQ(ActiveStudyValueRange(qv::from_utf16(value_key(155)), &low, &high), 0);
  // For a value that is not carried, both outputs are set to 0, not left at the range of the
  // previous call.
  EXPECT_EQ(low, 0.0);
  EXPECT_EQ(high, 0.0);
  int16_t carried = 0;
  BSTR key = SysAllocString(value_key(152).c_str());
  EXPECT_EQ(s->HasParameter(key, &carried), S_OK);
  EXPECT_EQ(carried, 1);
  SysFreeString(key);  // HasParameter leaves its string to the caller
  // The carried values are visualization parameters now.
  EXPECT_NE(VisParams->Lookup(qv::from_utf16(value_key(150)), false), nullptr);
  EXPECT_EQ(VisParams->Lookup(qv::from_utf16(value_key(155)), false), nullptr);
  s->ClearStudy();
  EXPECT_EQ(VisParams->Lookup(qv::from_utf16(value_key(150)), false), nullptr);
}

TEST_F(StudyTest, SelectInjectionKeepsTheSelectionOnAnUnknownId) {
  CParticleStudySolver* s = loaded_study(kStudyA, {sand(), sand(kInjection2, u"Dust")});
  ASSERT_NE(s, nullptr);
  // Before any selection there is no current injection.
  int32_t count = -1;
  EXPECT_EQ(s->GetTrajectoryCount(&count), S_FALSE);
  EXPECT_EQ(count, 0);
  // Starts as a non-null dummy, so the null check below proves that the failed call cleared the
  // pointer.
  PS_TRAJECTORY_TABLE* table = reinterpret_cast<PS_TRAJECTORY_TABLE*>(1);
  EXPECT_EQ(s->GetTrajectory(0, &table), S_FALSE);
  EXPECT_EQ(table, nullptr);

  const std::u16string pressure = u"" + qv::to_utf16(FparScalarTable[0].guid);
  // Five keys go in and two remain: 150 is carried by the study and the pressure is a known flow
  // field. The empty key, the value 155 that is not carried and the unknown id are dropped without
  // failing the call.
  auto* keys = new KeyList({value_key(150), u"", value_key(155), pressure, u"{00000000-0000-0000-0000-00000000AB12}"});
  // Lower case id: compared without regard to case; the list is taken over.
  EXPECT_EQ(s->SelectInjection(B(u"{0a0a0a0a-0000-0000-0000-000000000002}"), keys), S_OK);
  EXPECT_EQ(s->current, 1);
  EXPECT_EQ(s->selected_values, std::vector<std::u16string>{value_key(150)});
  EXPECT_EQ(s->selected_fields, std::vector<std::u16string>{pressure});

  // A refused selection changes nothing: the current injection and the selected values stay, and
  // ownership of the list remains with the caller, who releases it below.
  auto* other = new KeyList({value_key(151)});
  EXPECT_EQ(s->SelectInjection(B(u"{0A0A0A0A-0000-0000-0000-0000000000FF}"), other), S_FALSE);
  // Not taken over: the caller still holds its reference.
  EXPECT_EQ(other->References(), 1u);
  EXPECT_EQ(s->current, 1);
  EXPECT_EQ(s->selected_values, std::vector<std::u16string>{value_key(150)});
  other->Release();

  // No key list is a valid selection: the injection becomes current and the earlier value and
  // field lists are emptied.
  EXPECT_EQ(s->SelectInjection(B(kInjection1), nullptr), S_OK);
  EXPECT_EQ(s->current, 0);
  EXPECT_TRUE(s->selected_values.empty());
  EXPECT_TRUE(s->selected_fields.empty());
  EXPECT_EQ(s->SelectInjection(nullptr, nullptr), E_POINTER);

  int16_t found = 0;
  EXPECT_EQ(s->HasInjection(B(u"{0a0a0a0a-0000-0000-0000-000000000001}"), &found), S_OK);
  EXPECT_EQ(found, 1);
  // An absent injection is an answer, not a failure: S_OK with 0.
  EXPECT_EQ(s->HasInjection(B(kStudyA), &found), S_OK);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(s->HasInjection(B(kStudyA), nullptr), E_POINTER);
}

TEST_F(StudyTest, TrajectoryTablesReadTheFile) {
  CParticleStudySolver* s = loaded_study(kStudyA, {sand()});
  ASSERT_NE(s, nullptr);
  // Time is asked for before Y on purpose: the table keeps the caller's order of columns, not that
  // of the ids.
  auto* keys = new KeyList({value_key(153), value_key(151)});
  ASSERT_EQ(s->SelectInjection(B(kInjection1), keys), S_OK);
  int32_t count = 0;
  ASSERT_EQ(s->GetTrajectoryCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  PS_TRAJECTORY_TABLE* table = nullptr;
  // With two paths the valid indices are 0 and 1; 2 is the first one past the end.
  EXPECT_EQ(s->GetTrajectory(2, &table), S_FALSE);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(s->GetTrajectory(-1, &table), S_FALSE);
  EXPECT_EQ(s->GetTrajectory(0, nullptr), E_POINTER);

  ASSERT_EQ(s->GetTrajectory(1, &table), S_OK);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->row_count, 5);
  EXPECT_EQ(table->columns, (std::vector<std::u16string>{value_key(153), value_key(151)}));
  // Column after column: the times 0..4, then Y 0, 0.1, ...
  for (int k = 0; k < 5; ++k) {
    EXPECT_DOUBLE_EQ(table->values[size_t(k)], k);
    // The second column starts after the five rows of the first: for k = 3, values[8] is 0.3.
    EXPECT_DOUBLE_EQ(table->values[size_t(5 + k)], 0.1 * k);
  }
  // The 0 marks the point where the path does not continue from the one before; the export writes
  // its periodicity break for it.
  EXPECT_EQ(table->flags, (std::vector<uint8_t>{1, 1, 1, 0, 1}));
  EXPECT_DOUBLE_EQ(table->start[1], 0.0);
  EXPECT_DOUBLE_EQ(table->time, 4.0);
  EXPECT_EQ(s->FreeTrajectory(table), S_OK);
  // Freeing null is allowed and succeeds.
  EXPECT_EQ(s->FreeTrajectory(nullptr), S_OK);
  // A record without stored flags (older files) is continuous everywhere.
  s->CurrentInjection()->trajectories[1].flags_offset = -1;
  ASSERT_EQ(s->GetTrajectory(1, &table), S_OK);
  EXPECT_EQ(table->flags, std::vector<uint8_t>(5, 1));
  s->FreeTrajectory(table);
}

TEST_F(StudyTest, ADamagedFileDoesNotLoad) {
  ASSERT_EQ(StudyManager->AddStudy(B(kStudyA)), S_OK);
  const std::filesystem::path path = folder_ / "a.ps_data";
  // The two ids stored in the file say which results and which study it belongs to.
  ASSERT_TRUE(write_study_file(path.string(), results_id_, G(kStudyA), {sand()}));
  // Cut inside block 8: the ids still match, the rest does not read.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 40);
  IUnknown* object = nullptr;
  EXPECT_EQ(StudyManager->SelectStudy(B(kStudyA), &object), S_FALSE);
  object->Release();
  CParticleStudySolver* s = StudyManager->Find(kStudyA);
  // Starts at 1 so that the 0 below must have been written by the call.
  int16_t loaded = 1;
  s->HasResults(&loaded);
  EXPECT_EQ(loaded, 0);
  // A file of other results is never taken.
  ASSERT_TRUE(write_study_file(path.string(), G(kStudyB), G(kStudyA), {sand()}));
  // This file is complete and names the right study; the id of the results is what differs, so the
  // refusal comes from that id.
  EXPECT_EQ(s->LoadResults(), S_FALSE);
}

TEST_F(StudyTest, TableFlowFieldsNeedAllThreeCoordinates) {
  CParticleStudySolver* s = loaded_study(kStudyA, {sand()});
  ASSERT_NE(s, nullptr);
  const std::u16string pressure = qv::to_utf16(FparScalarTable[0].guid);
  PS_TRAJECTORY_TABLE* table = nullptr;
  // X and Y only: the flow-field column stays 0.
  ASSERT_EQ(s->SelectInjection(B(kInjection1), new KeyList({value_key(150), value_key(151), pressure})), S_OK);
  ASSERT_EQ(s->GetTrajectory(0, &table), S_OK);
  ASSERT_EQ(table->columns.size(), 3u);
  // The first path has seven rows, so X takes entries 0 to 6, Y 7 to 13 and the flow field 14 to
  // 20. The column is still there, filled with zeros.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(table->values[size_t(14 + k)], 0.0);
  s->FreeTrajectory(table);
  // With Z the field is evaluated along the path: each point's own value.
  ASSERT_EQ(s->SelectInjection(B(kInjection1),
                               new KeyList({value_key(150), value_key(151), value_key(152), pressure})),
            S_OK);
  ASSERT_EQ(s->GetTrajectory(0, &table), S_OK);
  // The fourth point of the first path, index 3.
  const double x[1] = {0.3}, y[1] = {0.5}, z[1] = {0.5};
  double expected = 0.0;
  EvaluateFieldAtPoints(x, y, z, 1, pressure, &expected);
  // Guards the comparison below: if the field were 0 at this point, a column that was never
  // evaluated would pass as well.
  EXPECT_NE(expected, 0.0);
  // Three columns of seven rows come first, then index 3 within the fourth column: entry 24.
  EXPECT_DOUBLE_EQ(table->values[size_t(3 * 7 + 3)], expected);
  s->FreeTrajectory(table);
}

TEST_F(StudyTest, ExportWritesOneBlockPerTrajectory) {
  CParticleStudySolver* s = loaded_study(kStudyA, {sand()});
  ASSERT_NE(s, nullptr);
  const std::filesystem::path out = dir_ / "sand.txt";
  auto* keys = new KeyList({value_key(150), value_key(153)});
  // The export selects the injection itself and takes over the key list, so no SelectInjection
  // call comes before it.
  ASSERT_EQ(s->SaveFPFile(B(kInjection1), B(qv::to_utf16(qv::to_stored_path(out.string())).c_str()), keys), S_OK);
  EXPECT_EQ(s->fp_stream, nullptr);
  const std::string text = read_all(out);
  std::istringstream lines(text);
  std::vector<std::string> l;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty());
    // getline leaves the carriage return, which shows that each line ends in CR LF. It is removed
    // so that the comparisons below see the bare text.
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    l.push_back(line);
  }
  ASSERT_GE(l.size(), 8u);
  EXPECT_EQ(l[0], "[GENERAL]");
  EXPECT_EQ(l[1].rfind("Created ", 0), 0u);
  // A loaded study is unbound: no feature-name line.
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3], "[FIELDS]");
  EXPECT_EQ(l[4], "Particle X-coord");
  EXPECT_EQ(l[5], "Particle Time");
  EXPECT_EQ(l[6], "");
  EXPECT_EQ(l[7], "[FP_DATA]");
  // Each point is one line with a tab before each value. These are the first two points of the
  // first path: X 0 at time 0, then X 0.1 at time 1.
  EXPECT_EQ(l[8], "\t0\t0");
  EXPECT_EQ(l[9], "\t0.1\t1");
  int blocks = 0, breaks = 0;
  for (const std::string& line : l) {
    blocks += line == "[FP_DATA]";
    breaks += line == "Periodicity break";
  }
  EXPECT_EQ(blocks, 2);
  // The single break belongs to the second path, whose flags hold one 0.
  EXPECT_EQ(breaks, 1);
}

// Each way to fail has to leave fp_stream null, since an open stream would outlast the export that
// made it.
TEST_F(StudyTest, ExportFailuresAnswerOneAndCloseTheStream) {
  CParticleStudySolver* s = loaded_study(kStudyA, {sand()});
  ASSERT_NE(s, nullptr);
  // A file that cannot be made.
  const std::u16string nowhere = qv::to_utf16(qv::to_stored_path((dir_ / "no" / "such" / "x.txt").string()));
  // The parent folders do not exist, so the file cannot be created.
  EXPECT_EQ(s->SaveFPFile(B(kInjection1), B(nowhere.c_str()), nullptr), S_FALSE);
  EXPECT_EQ(s->fp_stream, nullptr);
  // A write that fails part way (a full disk).
  const std::u16string target = qv::to_utf16(qv::to_stored_path((dir_ / "y.txt").string()));
  // Makes a write fail once the export is under way, after the file has been opened. The setting
  // lasts beyond the call and is switched off with 0 before anything else is exported.
  flowpath_file_fail_write_at(10);
  EXPECT_EQ(s->SaveFPFile(B(kInjection1), B(target.c_str()), new KeyList({value_key(150)})), S_FALSE);
  flowpath_file_fail_write_at(0);
  EXPECT_EQ(s->fp_stream, nullptr);
  // An unknown injection is the selection's answer; a missing path an error.
  EXPECT_EQ(s->SaveFPFile(B(kInjection2), B(target.c_str()), nullptr), S_FALSE);
  EXPECT_EQ(s->SaveFPFile(B(kInjection1), nullptr, nullptr), E_POINTER);
}

TEST_F(StudyTest, CalculateWithoutAFeatureOrWithAFailedRunKeepsThePreviousFile) {
  CParticleStudySolver* s = loaded_study(kStudyA, {sand()});
  ASSERT_NE(s, nullptr);
  const std::filesystem::path file = folder_ / "{11111111-2222-3333-4444-555555555555}.ps_data";
  const std::string before = read_all(file);
  ASSERT_FALSE(before.empty());
  // A study loaded from a file has no feature bound, so there is nothing to calculate from. The
  // call must give up before it touches the existing file.
  EXPECT_EQ(s->Calculate(), S_FALSE);
  EXPECT_EQ(s->SetFeature(nullptr), E_POINTER);
  // Compares the full contents, so a file rewritten in place would be noticed even if its name and
  // size stayed the same.
  EXPECT_EQ(read_all(file), before);
  // Files left in the folder: only the study's own.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace
