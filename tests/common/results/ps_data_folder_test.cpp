// The study folder: file names, the temporary file a calculation writes and
// its placing, and the purge that deletes only what it read and found
// stale.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/results/ps_data_file.h"
#include "common/results/ps_data_fixture.h"

namespace {

using namespace psdatatest;
namespace fs = std::filesystem;

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PsDataNames, NamesAreCutAtTheFirstRefusedCharacter) {
  struct Case {
    const wchar_t* in;
    const wchar_t* cut;
  };
  const Case cases[] = {
      {L"Sand", L"Sand"},          {L"Sand: coarse", L"Sand"}, {L"a<b", L"a"},  {L"a>b", L"a"},
      {L"a\"b", L"a"},             {L"a/b", L"a"},             {L"a\\b", L"a"}, {L"a|b", L"a"},
      {L"v1.2", L"v1"},            {L"a*b", L"a"},             {L"a?b", L"a"},  {L":first", L""},
      {L"with - dash (1)", L"with - dash (1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(CutStudyName(c.in), c.cut) << std::wstring(c.in).size();

  // The results part: the last name, up to its first dot.
  EXPECT_EQ(StudyResultsName(L"\\proj\\pipe.fld"), L"pipe");
  EXPECT_EQ(StudyResultsName(L"\\proj\\run.2.fld"), L"run");
  EXPECT_EQ(StudyResultsName(L"/proj/dir.x/3.fld"), L"3");
  EXPECT_EQ(StudyFolderOf(L"\\proj", L"\\elsewhere\\r.fld"), L"\\proj\\particle_study");
  EXPECT_EQ(StudyFolderOf(L"", L"\\elsewhere\\r.fld"), L"\\elsewhere\\particle_study");
}

class PsDataFolder : public ::testing::Test {
 protected:
  TempFolder project;
  std::string folder_posix;
  std::wstring folder;

  void SetUp() override {
    folder_posix = project.posix("particle_study");
    ASSERT_TRUE(fs::create_directory(folder_posix));
    folder = qv::to_stored_path(folder_posix);
  }

  // Writes the study (with `study_id`) through a temporary file and places
  // it as a calculation does; the placed path, empty on failure.
  std::wstring calculate(const GUID& study_id, std::wstring_view feature, std::wstring_view results) {
    SStudyFixture f = make_study(false);
    f.results.study_id = study_id;
    CFldFile file;
    std::wstring temp;
    if (!OpenStudyTempFile(folder, &file, &temp)) return {};
    const bool written = write_study(&file, &f);
    file.Close();
    if (!written) {
      DiscardStudyFile(temp);
      return {};
    }
    const std::wstring previous = FindStudyFile(folder, kResultsId, study_id);
    std::wstring placed;
    if (!PlaceStudyFile(temp, folder, feature, results, previous, &placed)) {
      DiscardStudyFile(temp);
      return {};
    }
    return placed;
  }
};

TEST_F(PsDataFolder, TemporaryFilesAreNewAndNeverStudyFiles) {
  CFldFile a, b;
  std::wstring ta, tb;
  ASSERT_TRUE(OpenStudyTempFile(folder, &a, &ta));
  ASSERT_TRUE(OpenStudyTempFile(folder, &b, &tb));
  EXPECT_NE(ta, tb);
  EXPECT_EQ(qv::path_folder(ta), folder);
  EXPECT_FALSE(ta.ends_with(L".ps_data"));
  a.Close();
  b.Close();
  DiscardStudyFile(ta);
  DiscardStudyFile(tb);
  EXPECT_TRUE(names_in(folder_posix).empty());
  CFldFile c;
  std::wstring tc;
  EXPECT_FALSE(OpenStudyTempFile(project.stored("no such folder"), &c, &tc));
}

TEST_F(PsDataFolder, CalculatingTwiceLeavesOneFileAndColonNamesCount) {
  const std::wstring first = calculate(kStudyId, L"Sand", L"\\proj\\pipe.fld");
  EXPECT_EQ(qv::path_name(first), L"Sand - pipe.ps_data");
  // The same study on the same results replaces its file.
  EXPECT_EQ(calculate(kStudyId, L"Sand", L"\\proj\\pipe.fld"), first);
  EXPECT_EQ(names_in(folder_posix), std::vector<std::string>{"Sand - pipe.ps_data"});
  // Another study whose name agrees up to a colon takes the number 2, a
  // third the number 3.
  EXPECT_EQ(qv::path_name(calculate(key(50), L"Sand:fine", L"\\proj\\pipe.fld")), L"Sand - pipe (2).ps_data");
  EXPECT_EQ(qv::path_name(calculate(key(51), L"Sand", L"\\proj\\pipe.2.fld")), L"Sand - pipe (3).ps_data");
  EXPECT_EQ(names_in(folder_posix).size(), 3u);
  GUID r, s;
  ASSERT_EQ(ReadStudyIds(folder + L"\\Sand - pipe (2).ps_data", &r, &s), 1);
  EXPECT_EQ(s, key(50));
}

// A name already taken by anything (a folder, a link) is not reused.
TEST_F(PsDataFolder, TakenNamesAreSkipped) {
  ASSERT_TRUE(fs::create_directory(folder_posix + "/Sand - pipe.ps_data"));
  ASSERT_EQ(::symlink("/nonexistent", (folder_posix + "/Sand - pipe (2).ps_data").c_str()), 0);
  EXPECT_EQ(qv::path_name(calculate(kStudyId, L"Sand", L"pipe.fld")), L"Sand - pipe (3).ps_data");
}

// The writes fail part-way (the stream is a 200-byte buffer); the earlier
// file of the study stays byte for byte and no temporary file is left.
TEST_F(PsDataFolder, AFailedWriteLeavesThePreviousFile) {
  const std::wstring previous = calculate(kStudyId, L"Sand", L"pipe.fld");
  ASSERT_FALSE(previous.empty());
  const Bytes before = read_bytes(qv::to_posix_path(previous));

  SStudyFixture f = make_study(false);
  f.paths[0].values[0] = 99.0;  // a different result
  CFldFile file;
  std::wstring temp;
  ASSERT_TRUE(OpenStudyTempFile(folder, &file, &temp));
  file.Close();
  char buffer[200];
  file.file = fmemopen(buffer, sizeof buffer, "wb");
  ASSERT_NE(file.file, nullptr);
  setvbuf(file.file, nullptr, _IONBF, 0);
  EXPECT_FALSE(write_study(&file, &f));
  file.Close();
  DiscardStudyFile(temp);

  EXPECT_EQ(read_bytes(qv::to_posix_path(previous)), before);
  EXPECT_EQ(names_in(folder_posix), std::vector<std::string>{"Sand - pipe.ps_data"});
}

// A results file with block 123: its first 16 bytes are the results id.
void write_results_file(const std::string& path, const GUID& id, int16_t code) {
  CFldFile file;
  ASSERT_EQ(file.Open(path.c_str(), "wb"), 1);
  const GUID mesh = key(99);
  ASSERT_TRUE(file.shrt_write(&code, 1) && file.BeginBlock(FLD_BLOCK_RESULTS_ID) && file.chr_write(&id, 16) &&
              file.chr_write(&mesh, 16) && file.EndBlock());
  file.Close();
}

TEST_F(PsDataFolder, ResultsIdsComeFromTheProjectsResultsFiles) {
  write_results_file(project.posix("a.fld"), kResultsId, 5);
  write_results_file(project.posix("B.FLD"), key(8), 3);
  write_results_file(project.posix("unknown.fld"), key(9), 7);  // a format this system does not know
  write_results_file(folder_posix + "/inside.fld", key(10), 5); // not in the project folder
  write_bytes(project.posix("text.fld"), {'h', 'i'});
  const std::vector<GUID> ids = CollectResultsIds(folder);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_TRUE(std::find(ids.begin(), ids.end(), kResultsId) != ids.end());
  EXPECT_TRUE(std::find(ids.begin(), ids.end(), key(8)) != ids.end());
}

TEST_F(PsDataFolder, PurgeDeletesOnlyStaleStudyFilesItCouldRead) {
  SStudyFixture live = make_study(false), stale_study = make_study(false), stale_results = make_study(false);
  stale_study.results.study_id = key(60);
  stale_results.results.results_id = key(61);
  TempFolder outside;
  write_study_file(outside, "target.ps_data", &stale_study);
  const std::string link_name = folder_posix + "/link.ps_data";
  ASSERT_EQ(::symlink(outside.posix("target.ps_data").c_str(), link_name.c_str()), 0);
  SStudyFixture* files[] = {&live, &stale_study, &stale_results};
  const char* names[] = {"live.ps_data", "stale study.ps_data", "stale results.ps_data"};
  for (int k = 0; k < 3; ++k) {
    CFldFile file;
    ASSERT_EQ(file.Open((folder_posix + "/" + names[k]).c_str(), "wb"), 1);
    ASSERT_TRUE(write_study(&file, files[k]));
    file.Close();
  }
  write_bytes(folder_posix + "/notes.ps_data", {'m', 'y', ' ', 'n', 'o', 't', 'e', 's'});
  ASSERT_TRUE(fs::create_directory(folder_posix + "/below"));
  CFldFile below;
  ASSERT_EQ(below.Open((folder_posix + "/below/stale.ps_data").c_str(), "wb"), 1);
  ASSERT_TRUE(write_study(&below, &stale_study));
  below.Close();

  EXPECT_EQ(PurgeStudyFolder(folder, {kResultsId}, {kStudyId}), 2);
  EXPECT_EQ(names_in(folder_posix),
            (std::vector<std::string>{"below", "link.ps_data", "live.ps_data", "notes.ps_data"}));
  EXPECT_TRUE(fs::exists(outside.posix("target.ps_data")));
  EXPECT_TRUE(fs::exists(folder_posix + "/below/stale.ps_data"));
  EXPECT_EQ(read_bytes(folder_posix + "/notes.ps_data").size(), 8u);
}

}  // namespace
