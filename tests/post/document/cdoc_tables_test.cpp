// Table output per results file: one text file per list entry named by
// prefix and six-digit number, a pass skipped when its file cannot be made
// or its results cannot be loaded, cancelling between files, and files
// written under a temporary name so that a failed or stopped pass leaves
// no half file and an older file stays intact.
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>

#include "host/cad/post_controls_server.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/document/doc_fixture.h"
#include "post/document/stub_library.h"

namespace {

namespace fs = std::filesystem;
using qvtest::DocTest;

// Prepares a table of every chosen kind and writes its headings and one
// line per row; list entries load unless named in `refuse`.
class FakeTables : public CTableSource {
 public:
  int PrepareTable(int32_t kind, int32_t flag, const STableSource& a, const STableSource&,
                   CTableRecord* table) override {
    if (flag == 0) return 0;
    table->columns = a.names;
    table->rows.push_back({L"kind " + std::to_wstring(kind)});
    return 1;
  }
  int WriteTableText(int32_t option, bool aboveOne, const std::array<std::wstring, 3>& headings,
                     const CTableRecord& table, std::FILE* file) override {
    std::fprintf(file, "%s|%s|%s option=%d above1=%d\n", qv::to_utf8(headings[0]).c_str(),
                 qv::to_utf8(headings[1]).c_str(), qv::to_utf8(headings[2]).c_str(), option, aboveOne ? 1 : 0);
    for (const auto& row : table.rows) std::fprintf(file, "%s\n", qv::to_utf8(row[0]).c_str());
    ++writes;
    // The progress bar's next stop query asks to stop.
    if (doc != nullptr && writes == cancel_at_write) qv::host::set_post_controls_script({1, nullptr});
    return 1;
  }
  int LoadListEntry(const CListItem& entry) override {
    loads.push_back(entry.path);
    return refuse.count(entry.path) ? 0 : 1;
  }

  std::vector<std::wstring> loads;
  std::set<std::wstring> refuse;
  int writes = 0;
  int cancel_at_write = 0;
  CDoc* doc = nullptr;
};

// For a privileged user, this thread's file access is checked as an
// unprivileged one's while the object lives.
class UnprivilegedFileAccess {
 public:
  UnprivilegedFileAccess() : privileged_(geteuid() == 0) {
    if (privileged_) {
      setfsgid(65534);
      setfsuid(65534);
    }
  }
  ~UnprivilegedFileAccess() {
    if (privileged_) {
      setfsuid(0);
      setfsgid(0);
    }
  }

 private:
  bool privileged_;
};

bool TakesAFile(const std::string& folder) {
  const std::string probe = folder + "/probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

class TablesTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
    doc_->SetTableSource(&tables_);
    out_ = folder_ + "/out";
    fs::create_directories(out_);
    settings_.tableFlags = {1, 0, 1, 0, 0};
    settings_.tableSourceA.names = {L"x"};
    settings_.tableOption = 3;
    settings_.outputPath = qv::to_stored_path(out_ + "/single.txt");
    settings_.outputFolder = qv::to_stored_path(out_);
    settings_.outputPrefix = L"p";
    list_ = {{L"r_10.fld", 10, 100, 1.0}, {L"r_20.fld", 20, 200, 2.0}, {L"r_30.fld", 30, 300, 3.0}};
  }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out_)) names.insert(e.path().filename().string());
    return names;
  }
  std::string Text(const std::string& name) const { return Read("out/" + name); }

  FakeTables tables_;
  STableSettings settings_;
  std::vector<CListItem> list_;
  std::string out_;
};

const char kTwoTables[] = "|| option=3 above1=0\nkind 0\n|| option=3 above1=1\nkind 2\n";

TEST_F(TablesTest, ThreeResultsFilesWriteOneTextFileEachNamedByPrefixAndNumber) {
  EXPECT_EQ(doc_->WriteTablesToText(settings_, &list_), 1);
  EXPECT_EQ(Files(), (std::set<std::string>{"p000010.txt", "p000020.txt", "p000030.txt"}));
  for (const char* name : {"p000010.txt", "p000020.txt", "p000030.txt"}) EXPECT_EQ(Text(name), kTwoTables) << name;
  EXPECT_EQ(tables_.loads, (std::vector<std::wstring>{L"r_10.fld", L"r_20.fld", L"r_30.fld"}));
  EXPECT_EQ(doc_->m_progressPosition, 3);
}

TEST_F(TablesTest, AnEntryThatIsTheLoadedResultsIsNotLoadedAgain) {
  qvtest::StubLibraryInstall install(folder_);
  ASSERT_EQ(doc_->CreateFieldLink(), 1);
  doc_->GetFieldLink()->loadedFile = L"r_20.fld";
  EXPECT_EQ(doc_->WriteTablesToText(settings_, &list_), 1);
  EXPECT_EQ(tables_.loads, (std::vector<std::wstring>{L"r_10.fld", L"r_30.fld"}));
  EXPECT_EQ(Files().size(), 3u);
}

TEST_F(TablesTest, AResultsFileThatCannotBeLoadedSkipsItsPassAndKeepsAnOlderFile) {
  { std::ofstream(out_ + "/p000020.txt") << "older"; }
  tables_.refuse = {L"r_20.fld"};
  EXPECT_EQ(doc_->WriteTablesToText(settings_, &list_), 1);
  EXPECT_EQ(Files(), (std::set<std::string>{"p000010.txt", "p000020.txt", "p000030.txt"}));
  EXPECT_EQ(Text("p000020.txt"), "older");
  EXPECT_EQ(Text("p000030.txt"), kTwoTables);
}

TEST_F(TablesTest, CancellingStopsBeforeTheNextFileAndTheStoppedPassLeavesNoHalfFile) {
  { std::ofstream(out_ + "/p000020.txt") << "older"; }
  tables_.doc = doc_;
  tables_.cancel_at_write = 3;  // during the second file
  if (doc_->m_postControls == nullptr) doc_->m_postControls = qv::host::create_post_controls();
  EXPECT_EQ(doc_->WriteTablesToText(settings_, &list_), 1);
  qv::host::set_post_controls_script({});
  EXPECT_EQ(Files(), (std::set<std::string>{"p000010.txt", "p000020.txt"}));
  EXPECT_EQ(Text("p000010.txt"), kTwoTables);
  EXPECT_EQ(Text("p000020.txt"), "older");
  EXPECT_EQ(tables_.loads.size(), 2u);
}

TEST_F(TablesTest, AFolderThatTakesNoFileSkipsEveryPassAndLeavesNothing) {
  // A folder that is not there, and one whose mode refuses new files (the
  // latter only where the mode is enforced: not for a privileged user).
  settings_.outputFolder = qv::to_stored_path(out_ + "/missing");
  EXPECT_EQ(doc_->WriteTablesToText(settings_, &list_), 0);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(tables_.loads.empty());

  settings_.outputFolder = qv::to_stored_path(out_);
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(out_.c_str(), 0555), 0);
  {
    UnprivilegedFileAccess as_user;  // a privileged user ignores the mode
    if (TakesAFile(out_)) {
      chmod(out_.c_str(), 0755);
      GTEST_SKIP() << "the folder's mode is not enforced for this user";
    }
    EXPECT_EQ(doc_->WriteTablesToText(settings_, &list_), 0);
  }
  chmod(out_.c_str(), 0755);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(tables_.loads.empty());
}

TEST_F(TablesTest, WithoutATableOrAnOutputPathNothingIsWritten) {
  STableSettings none = settings_;
  none.tableFlags = {0, 0, 0, 0, 0};
  EXPECT_EQ(doc_->WriteTablesToText(none, &list_), 0);
  EXPECT_EQ(doc_->WriteTablesToText(none, nullptr), 0);
  STableSettings unnamed = settings_;
  unnamed.outputPath.clear();
  EXPECT_EQ(doc_->WriteTablesToText(unnamed, &list_), 0);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(tables_.loads.empty());
  EXPECT_EQ(doc_->WriteTablesToSpreadsheet(none), 0);
}

TEST_F(TablesTest, WithoutAListTheOneFileIsWrittenForTheLoadedResults) {
  { std::ofstream(out_ + "/single.txt") << "older"; }
  EXPECT_EQ(doc_->WriteTablesToText(settings_, nullptr), 1);
  EXPECT_EQ(Files(), (std::set<std::string>{"single.txt"}));
  EXPECT_EQ(Text("single.txt"), kTwoTables);
  EXPECT_TRUE(tables_.loads.empty());
  // No table prepared: the file is written empty, the result is 0.
  struct NoTables : FakeTables {
    int PrepareTable(int32_t, int32_t, const STableSource&, const STableSource&, CTableRecord*) override { return 0; }
  } empty;
  doc_->SetTableSource(&empty);
  EXPECT_EQ(doc_->WriteTablesToText(settings_, nullptr), 0);
  EXPECT_EQ(Text("single.txt"), "");
}

// The list's results files loaded by the document itself through the
// build's results library; the tables are still the fake's.
TEST_F(TablesTest, EachResultsFileOfTheListIsLoadedBeforeItsTables) {
  qvtest::StubLibraryInstall install(folder_, fs::path(QV_TEST_BIN_DIR) / "libfieldviewer.so");
  struct LoadingTables : FakeTables {
    int LoadListEntry(const CListItem& entry) override {
      loads.push_back(entry.path);
      return doc->LoadTableListEntry(entry);
    }
  } loading;
  loading.doc = doc_;
  doc_->SetTableSource(&loading);
  const std::string corpus = std::string(QV_SOURCE_DIR) + "/tests/fuzz/corpus/fld_reader/refined_results.fld";
  for (const char* name : {"r_10.fld", "r_20.fld"}) fs::copy_file(corpus, folder_ + "/" + name);
  { std::ofstream(folder_ + "/r_30.fld") << "not a results file"; }
  for (CListItem& entry : list_) entry.path = qv::to_stored_path(folder_ + "/" + qv::to_utf8(entry.path));
  EXPECT_EQ(doc_->WriteTablesToText(settings_, &list_), 1);
  EXPECT_EQ(Files(), (std::set<std::string>{"p000010.txt", "p000020.txt"}));  // the third cannot be loaded
  EXPECT_EQ(loading.loads.size(), 3u);
  EXPECT_FALSE(doc_->AreResultsLoaded());  // the failed load left nothing loaded
}

TEST_F(TablesTest, TheDocumentsOwnTableOperationsAreNotBuiltYet) {
  doc_->SetTableSource(nullptr);
  EXPECT_EQ(doc_->WriteTablesToText(settings_, &list_), 0);
  EXPECT_TRUE(Files().empty());  // no entry could be loaded
  EXPECT_EQ(doc_->WriteTablesToSpreadsheet(settings_), 0);
}

}  // namespace
