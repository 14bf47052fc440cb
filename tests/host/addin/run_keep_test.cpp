// The earlier run's files kept aside while a run works: put back when the
// run does not store its results, let go when it does, and put back by the
// next run when the run that kept them was killed.
#include "host/addin/run_keep.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr char kTableHeader[] = "Iteration\tCPUTime\tPhysTime\n";

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A new file in place of the old one, as the system's writers make them.
void Replace(const fs::path& path, const std::string& text) {
  fs::remove(path);
  std::ofstream(path, std::ios::binary) << text;
}

class RunKeep : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "runkeepXXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    fs::create_directory(folder_ / "Goals.DAT");
    std::ofstream(folder_ / "pipe.cpt") << "earlier mesh";
    std::ofstream(folder_ / "r_000000.fld") << "earlier start";
    std::ofstream(folder_ / "Goals.DAT/P1.txt") << kTableHeader << "1\t0\t0\n";
    std::ofstream(folder_ / "Goals.DAT/notes.txt") << "my notes\n";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Every file of the folder by its path, and no kept folder among them.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder_))
      if (e.is_regular_file()) files[fs::relative(e.path(), folder_).string()] = Read(e.path());
    return files;
  }
  // What a run writes before it stores its results.
  void Work() {
    Replace(folder_ / "pipe.cpt", "new mesh");
    Replace(folder_ / "r_000000.fld", "new start");
    Replace(folder_ / "Goals.DAT/P1.txt", std::string(kTableHeader) + "1\t0\t9\n");
    Replace(folder_ / "Goals.DAT/P2.txt", std::string(kTableHeader) + "1\t0\t7\n");
  }

  fs::path folder_;
};

TEST_F(RunKeep, ARunThatDoesNotStoreLeavesTheEarlierFiles) {
  const auto earlier = Files();
  {
    qvhost::CRunKeep keep;
    ASSERT_TRUE(keep.Begin(folder_.string(), "pipe.cpt"));
    Work();
    std::ofstream(folder_ / "Goals.DAT/later notes.txt") << "written meanwhile\n";
    keep.Restore();
  }
  auto expected = earlier;
  expected["Goals.DAT/later notes.txt"] = "written meanwhile\n";  // not the run's: it stays
  EXPECT_EQ(Files(), expected);
  // Nothing was there before: the run's files go, and so does its folder.
  fs::remove_all(folder_ / "Goals.DAT");
  fs::remove(folder_ / "pipe.cpt");
  fs::remove(folder_ / "r_000000.fld");
  {
    qvhost::CRunKeep keep;  // its end puts back, as a failed run's does
    ASSERT_TRUE(keep.Begin(folder_.string(), "pipe.cpt"));
    Work();
  }
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(RunKeep, ARunThatStoresKeepsItsOwnFiles) {
  qvhost::CRunKeep keep;
  ASSERT_TRUE(keep.Begin(folder_.string(), "pipe.cpt"));
  Work();
  keep.Commit();
  const auto files = Files();
  EXPECT_EQ(files.at("pipe.cpt"), "new mesh");
  EXPECT_EQ(files.at("r_000000.fld"), "new start");
  EXPECT_EQ(files.at("Goals.DAT/P2.txt"), std::string(kTableHeader) + "1\t0\t7\n");
  EXPECT_EQ(files.size(), 5u);  // no kept folder is left
}

// A killed run's kept files come back at the next run; a live run's stay
// where it keeps them.
TEST_F(RunKeep, TheNextRunPutsBackWhatAKilledRunKept) {
  const auto earlier = Files();
  const pid_t child = fork();
  if (child == 0) {
    qvhost::CRunKeep keep;
    if (!keep.Begin(folder_.string(), "pipe.cpt")) _exit(1);
    Work();
    _exit(0);  // killed: no destructor runs
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(Files(), earlier);

  EXPECT_EQ(qvhost::RestoreDeadKeeps(folder_.string()), 1);
  EXPECT_EQ(Files(), earlier);
  qvhost::CRunKeep live;
  ASSERT_TRUE(live.Begin(folder_.string(), "pipe.cpt"));
  EXPECT_EQ(qvhost::RestoreDeadKeeps(folder_.string()), 0);
  live.Commit();
  EXPECT_EQ(Files(), earlier);
}

}  // namespace
