/*
 * Checks that a file is replaced whole or not at all: new content gathers in a temporary file and
 * appears under the target's name only after Commit. After Open the data go through Write and
 * Print; after Reserve the test fills the file at TempPath itself. Counting the files in the
 * scratch folder shows whether a temporary was left behind.
 */
#include "platform/win/atomic_file.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "temp_folder.h"

namespace {

class AtomicFileTest : public ScratchFolderTest {
 protected:
  void TearDown() override {
    // The failure switch lies outside any file object, so it is turned off here even when an
    // ASSERT ended the test early.
    qv::testing::FailAtomicWritesAfter(-1);
    ScratchFolderTest::TearDown();
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The unnamed stream closes at the end of the statement, so the text is in the file when Put
  // returns.
  static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  size_t FileCount() const {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }
};

TEST_F(AtomicFileTest, CommitReplacesTheTargetAndKeepsItsPermissions) {
  const std::string target = Path("a.txt");
  Put(target, "old");
  // Mode 0640 is neither 0600 nor 0644, which new files commonly get, so finding it later shows
  // that it was carried over.
  chmod(target.c_str(), 0640);
  qv::CAtomicFile file;
  ASSERT_TRUE(file.Open(target));
  EXPECT_TRUE(file.Write("new ", 4));
  EXPECT_TRUE(file.Print("%d", 42));
  EXPECT_EQ(Read(target), "old");
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(Read(target), "new 42");
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(AtomicFileTest, AnUncommittedFileLeavesTheTargetAndNoTemporary) {
  const std::string target = Path("a.txt");
  Put(target, "old");
  {
    qv::CAtomicFile file;
    ASSERT_TRUE(file.Open(target));
    file.Write("partial", 7);
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(FileCount(), 1u);
}

// Every write position: the failing write and all later ones are refused,
// the commit fails, and the old content stays whole.
TEST_F(AtomicFileTest, AnInjectedWriteFailureAtEveryPositionKeepsTheOldFile) {
  const std::string target = Path("a.txt");
  for (long failAt = 0; failAt < 3; ++failAt) {
    Put(target, "old");
    qv::testing::FailAtomicWritesAfter(failAt);
    qv::CAtomicFile file;
    ASSERT_TRUE(file.Open(target));
    // With failAt 1 the first write passes and the next two fail; for every failAt at least one of
    // the three fails.
    for (int i = 0; i < 3; ++i) file.Write("x", 1);
    EXPECT_FALSE(file.Good());
    EXPECT_FALSE(file.Commit());
    qv::testing::FailAtomicWritesAfter(-1);
    EXPECT_EQ(Read(target), "old") << failAt;
    // The file object is still alive here, so the failed Commit itself must have removed the
    // temporary.
    EXPECT_EQ(FileCount(), 1u) << failAt;
  }
}

TEST_F(AtomicFileTest, RefusesAFolderTargetAndAMissingFolder) {
  qv::CAtomicFile file;
  EXPECT_FALSE(file.Open(dir_.string()));
  EXPECT_FALSE(file.Open(Path("missing/a.txt")));
  EXPECT_TRUE(qv::MakeTempSibling(dir_.string()).empty());
  // Neither Open succeeded, so there is nothing to commit.
  EXPECT_FALSE(file.Commit());
}

TEST_F(AtomicFileTest, AReservedPathIsWrittenByNameAndCommitted) {
  const std::string target = Path("book.xlsx");
  qv::CAtomicFile file;
  ASSERT_TRUE(file.Reserve(target));
  EXPECT_NE(file.TempPath(), target);
  Put(file.TempPath(), "zip");
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(Read(target), "zip");
  const std::string sibling = qv::MakeTempSibling(target);
  ASSERT_FALSE(sibling.empty());
  // The sibling already exists as an empty file, which keeps its name taken.
  EXPECT_EQ(std::filesystem::file_size(sibling), 0u);
}

TEST_F(AtomicFileTest, AStoredFormPathOpensItsPosixFile) {
  qv::CAtomicFile file;
  ASSERT_TRUE(file.Open(stored("w.txt")));
  file.Write("w", 1);
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(Read(Path("w.txt")), "w");
}

}  // namespace
