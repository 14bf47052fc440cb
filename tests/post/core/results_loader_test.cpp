// The results loader over work lists: which entry is loaded, through
// which route, and what the document then holds. The library's entries
// are stand-ins that record what they were asked, over the binding stub.
#include "post/core/ResultsLoader.h"

#include <string>
#include <vector>

#include "post/document/ProjectFiles.h"
#include "post/document/results_fixture.h"

namespace {

using qvtest::ResultsDocTest;

struct SEntry {
  const char16_t* path;
  int32_t iteration;
  double time;
};

// What the stand-ins answer and what they saw.
struct SFakeLibrary {
  std::vector<SEntry> entries;
  // The codes below are 1 for success and 0 for failure. A row that fails the field but not the
  // fallback sets the first to 0 and leaves the second at 1.
  int32_t fieldCode = 1;           // LoadFlowField's answer for a work-list path
  int32_t fallBackCode = 1;        // and for the document's own results path
  int32_t goalsCode = 1;
  int32_t fileKind = 2;            // integer setting 64
  int32_t summaryIteration = 7;    // get_FLD_WorkList4
  double summaryTime = 0.5;
  std::vector<std::string> events;
  int freed = 0;
};
// Global because the library's entries are plain function pointers and carry no context. It must
// be reset before each test and each table row, or events of an earlier load would be compared.
SFakeLibrary fake;

// The file the loader derives for the document: the project folder, the model's name without its
// extension, and .fld. SetUp supplies the folder and the model path.
const char16_t* const kOwnResults = u"\\proj\\pipe.fld";

std::string Narrow(const void* path) { return qv::to_utf8(qv::from_utf16(static_cast<const char16_t*>(path))); }

FLD_WORK_LIST* FakeWorkList(const char16_t*, int32_t* count, int32_t) {
  *count = static_cast<int32_t>(fake.entries.size());
  if (fake.entries.empty()) return nullptr;
  // Allocated with new[] and given back by FakeFreeWorkList with delete[], so the loader must
  // return it through that entry. The paths inside are borrowed from the test's entries.
  auto* list = new FLD_WORK_LIST[fake.entries.size()];
  for (size_t i = 0; i < fake.entries.size(); ++i)
    list[i] = {const_cast<char16_t*>(fake.entries[i].path), fake.entries[i].time, fake.entries[i].iteration};
  return list;
}
void FakeFreeWorkList(int32_t, FLD_WORK_LIST* list) {
  // Counts the calls, which lets the table check that a list is released exactly once and that an
  // empty one, which is null, is not released at all.
  ++fake.freed;
  delete[] list;
}
int32_t FakeLoadField(const void* path) {
  fake.events.push_back("field " + Narrow(path));
  // The answer depends on the path, so an entry of the work list can fail while the document's own
  // file succeeds in the same load.
  return std::u16string(static_cast<const char16_t*>(path)) == kOwnResults ? fake.fallBackCode : fake.fieldCode;
}
int32_t FakeLoadGoals(const void* path) {
  fake.events.push_back("goals " + Narrow(path));
  return fake.goalsCode;
}
void FakeFreeMemory() { fake.events.push_back("free"); }
// Setting 119 reads as 5, a value that differs from the default 0, so a restored setting can be
// told from one merely cleared.
int32_t FakeIntSetting(int32_t i) { return i == 64 ? fake.fileKind : (i == 119 ? 5 : 0); }
int32_t FakeSetIntSetting(int32_t i, int32_t value) {
  // Only the two settings that frame a load are recorded; other writes would clutter the event
  // lists.
  if (i == 106 || i == 119) fake.events.push_back("set " + std::to_string(i) + "=" + std::to_string(value));
  return value;
}
const char16_t* FakeMeshUuid() { return u"mesh-uuid"; }
const PTK_PARAMETER* NoParticleParameters() { return nullptr; }
int32_t FakeSummary(FLD_WORK_LIST4* record) {
  record->iteration = fake.summaryIteration;
  record->value = fake.summaryTime;
  return 1;
}
void FakeFreeSummary(FLD_WORK_LIST4*) {}

class ResultsLoaderTest : public ResultsDocTest {
 protected:
  std::filesystem::path Library() const override { return qvtest::ResultsLibraryStub(); }
  void SetUp() override {
    ResultsDocTest::SetUp();
    fake = SFakeLibrary{};
    // The base SetUp has already bound link_ to the stub library. The entries are replaced after
    // that, and before any loader can call them.
    link_->get_FLD_WorkList2 = &FakeWorkList;
    link_->free_FLD_WorkList2 = &FakeFreeWorkList;
    link_->LoadFlowField = &FakeLoadField;
    link_->LoadFlowField_goals = &FakeLoadGoals;
    link_->FreeMemory = &FakeFreeMemory;
    link_->get_v_int_arr = &FakeIntSetting;
    link_->set_v_int_arr = &FakeSetIntSetting;
    link_->get_MeshUUIDString = &FakeMeshUuid;
    link_->get_PTK_PARAMETERS = &NoParticleParameters;
    link_->get_FLD_WorkList4 = &FakeSummary;
    link_->free_FLD_WorkList4 = &FakeFreeSummary;
    // The model's results file: the project folder's "pipe.fld".
    void* files = nullptr;
    ASSERT_EQ(doc_->GetProjectFiles(&files), S_OK);
    // The void pointer is taken back to the interface first and only then to the class, so that
    // the compiler can adjust the address.
    auto* names = static_cast<CProjectFiles*>(static_cast<IQVProjectFiles*>(files));
    names->SetName(kProjectFolder, L"\\proj");
    names->SetName(kModelDocPath, L"\\models\\pipe.step");
    names->Release();
  }
};

struct SLoaderCase {
  const char* what;
  std::vector<SEntry> entries;
  // Target 0 loads the field and 2 the goals only. Mode 0 tries the work list and then the
  // document's own file, 1 goes to the own file at once, and 2 stays with the work list.
  int target, mode;
  int32_t fieldCode, goalsCode, fileKind;
  int result;
  std::vector<std::string> events;
  // The state of the document afterwards. A goals-only load sets dataLoaded but not loaded.
  int32_t loaded, dataLoaded, kind;
};

// The highest iteration wins and an equal one does not replace it: of 100, 250 and 250 the second
// entry, b.fld, is loaded. A failed load leaves the kind at its preset 1, while a successful one
// takes it from setting 64.
const SLoaderCase kCases[] = {
    {"no results files: the document's own file", {}, 0, 0, 1, 1, 2, 1, {"field \\proj\\pipe.fld"}, 1, 1, 2},
    {"no results files, work list only", {}, 0, 2, 1, 1, 2, 0, {}, 0, 0, 1},
    {"the first of equal iterations wins",
     {{u"\\proj\\a.fld", 100, 1.0}, {u"\\proj\\b.fld", 250, 2.0}, {u"\\proj\\c.fld", 250, 3.0}},
     0, 2, 1, 1, 2, 1, {"field \\proj\\b.fld"}, 1, 1, 2},
    {"iterations of 0: the first entry", {{u"\\proj\\s.fld", 0, 0.0}, {u"\\proj\\t.fld", 0, 0.0}},
     0, 2, 1, 1, 2, 1, {"field \\proj\\s.fld"}, 1, 1, 2},
    {"the start state loses to any later iteration", {{u"\\proj\\r_000000.fld", 0, 0.0}, {u"\\proj\\r.fld", 1, 0.1}},
     0, 2, 1, 1, 2, 1, {"field \\proj\\r.fld"}, 1, 1, 2},
    {"goals only: the field is freed first", {{u"\\proj\\a.fld", 10, 1.0}, {u"\\proj\\b.fld", 20, 2.0}},
     2, 2, 1, 1, 2, 1, {"free", "goals \\proj\\b.fld"}, 0, 1, 2},
    {"goals only that fail", {{u"\\proj\\a.fld", 10, 1.0}}, 2, 2, 1, 0, 2, 0, {"free", "goals \\proj\\a.fld"}, 0, 0, 1},
    {"mode 1 takes the document's own file", {{u"\\proj\\a.fld", 10, 1.0}},
     0, 1, 1, 1, 2, 1, {"field \\proj\\pipe.fld"}, 1, 1, 2},
    {"a field that fails falls back", {{u"\\proj\\a.fld", 10, 1.0}},
     0, 0, 0, 1, 2, 1, {"field \\proj\\a.fld", "field \\proj\\pipe.fld"}, 1, 1, 2},
    {"a field that fails, work list only", {{u"\\proj\\a.fld", 10, 1.0}},
     0, 2, 0, 1, 2, 0, {"field \\proj\\a.fld"}, 0, 0, 1},
    {"a mesh file", {{u"\\proj\\m.fld", 3, 0.0}}, 0, 2, 1, 1, 1, 1, {"field \\proj\\m.fld"}, 1, 1, 1},
};

TEST_F(ResultsLoaderTest, LoadsTheLatestEntryByTargetAndMode) {
  for (const SLoaderCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // The rows share one document, so its state goes back to nothing loaded before each of them.
    // Kind 1 is the value a failed load must leave alone.
    doc_->m_resultsLoaded = doc_->m_resultsDataLoaded = 0;
    doc_->m_resultsKind = 1;
    fake = SFakeLibrary{};
    fake.entries = c.entries;
    fake.fieldCode = c.fieldCode;
    fake.goalsCode = c.goalsCode;
    fake.fileKind = c.fileKind;
    {
      // The block ends the loader's life before the checks, because the work list is released only
      // with the loader.
      CResultsLoader loader(doc_, c.target);
      EXPECT_EQ(loader.GetResultsPath(), L"\\proj\\pipe.fld");
      EXPECT_EQ(loader.Load(c.mode), c.result);
    }
    std::vector<std::string> loads;
    // The setting changes are left out here; their order has its own test below.
    for (const std::string& e : fake.events)
      if (e.rfind("set ", 0) != 0) loads.push_back(e);
    EXPECT_EQ(loads, c.events);
    EXPECT_EQ(doc_->m_resultsLoaded, c.loaded);
    EXPECT_EQ(doc_->m_resultsDataLoaded, c.dataLoaded);
    EXPECT_EQ(doc_->m_resultsKind, c.kind);
    EXPECT_EQ(fake.freed, c.entries.empty() ? 0 : 1);  // the list goes with the loader
  }
}

// Setting 106 is 1 only while a load runs; in batch mode setting 119 is 1
// around the load and then restored.
TEST_F(ResultsLoaderTest, TheLoadingSettingsFrameEveryLoad) {
  fake.entries = {{u"\\proj\\a.fld", 10, 1.0}};
  CResultsLoader(doc_, CResultsLoader::kTargetField).Load(CResultsLoader::kModeWorkListOnly);
  EXPECT_EQ(fake.events, (std::vector<std::string>{"set 106=1", "field \\proj\\a.fld", "set 106=0"}));
  fake.events.clear();
  CResultsLoader(doc_, CResultsLoader::kTargetGoals).Load(CResultsLoader::kModeWorkListOnly);
  // The field is freed before setting 106 goes to 1, so freeing is not part of the framed load.
  EXPECT_EQ(fake.events, (std::vector<std::string>{"free", "set 106=1", "goals \\proj\\a.fld", "set 106=0"}));
  fake.events.clear();
  doc_->m_quiet = 1;
  CResultsLoader(doc_, CResultsLoader::kTargetField).Load(CResultsLoader::kModeLoadResults);
  // The settings nest: 106 is set first and cleared last, and 119 goes back to the 5 read before
  // the load. This mode passes over a.fld in the work list.
  EXPECT_EQ(fake.events, (std::vector<std::string>{"set 106=1", "set 119=1", "field \\proj\\pipe.fld", "set 119=5",
                                                   "set 106=0"}));
}

TEST_F(ResultsLoaderTest, TheLinkRecordsTheEntryLoaded) {
  // The second entry has the higher iteration, so its path, iteration and time must all be
  // recorded together.
  fake.entries = {{u"\\proj\\a.fld", 10, 1.0}, {u"\\proj\\b.fld", 20, 2.5}};
  CResultsLoader(doc_, CResultsLoader::kTargetField).Load(CResultsLoader::kModeWorkListOnly);
  EXPECT_EQ(link_->loadedFile, L"\\proj\\b.fld");
  EXPECT_EQ(link_->loadedIteration, 20);
  EXPECT_DOUBLE_EQ(link_->loadedTime, 2.5);
  EXPECT_EQ(link_->meshUuid, L"mesh-uuid");

  // The field load above left a mesh identifier in the link, so this load has to clear it and not
  // just leave it unset.
  CResultsLoader(doc_, CResultsLoader::kTargetGoals).Load(CResultsLoader::kModeWorkListOnly);
  EXPECT_TRUE(link_->meshUuid.empty());  // a goals-only load has no mesh
}

TEST_F(ResultsLoaderTest, AFileLoadsWithTheIterationOfItsSummaryAndWithoutTheViewRefresh) {
  // Sends the journal to the test's folder. It must be set before the load, since the text read
  // back below is what shows that no view refresh was written.
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  EXPECT_EQ(LoadResultsFile(doc_, L"\\proj\\frames\\f.fld"), 1);
  // There is no work list in this test: 7 and 0.5 are the values FakeSummary reports.
  EXPECT_EQ(link_->loadedIteration, 7);
  EXPECT_DOUBLE_EQ(link_->loadedTime, 0.5);
  EXPECT_EQ(Read("global_qvpost.txt").find("RegenerateViews"), std::string::npos);
  // A path without a folder has no summary: nothing is loaded.
  fake.events.clear();
  EXPECT_EQ(LoadResultsFile(doc_, L"f.fld"), 0);
  EXPECT_TRUE(fake.events.empty());
}

}  // namespace
