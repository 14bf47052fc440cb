#include "platform/win/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

using RegularFileTest = ScratchFolderTest;

TEST_F(RegularFileTest, OnlyRegularFilesWithinTheLimitAreRead) {
  { std::ofstream(dir_ / "plain") << "twelve bytes"; }
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "plain", dir_ / "link");

  struct Case {
    const char* id;
    const char* name;
    size_t limit;
    qv::LinkPolicy links;
    qv::FileReadStatus status;
  };
  const Case cases[] = {
      {"plain", "plain", 12, qv::LinkPolicy::refuse, qv::FileReadStatus::ok},
      {"one byte over", "plain", 11, qv::LinkPolicy::follow, qv::FileReadStatus::too_large},
      {"missing", "absent", 100, qv::LinkPolicy::follow, qv::FileReadStatus::missing},
      // Without the non-blocking open this case would wait for a writer.
      {"fifo", "fifo", 100, qv::LinkPolicy::follow, qv::FileReadStatus::not_regular},
      {"folder", "folder", 100, qv::LinkPolicy::follow, qv::FileReadStatus::not_regular},
      {"link followed", "link", 100, qv::LinkPolicy::follow, qv::FileReadStatus::ok},
      {"link refused", "link", 100, qv::LinkPolicy::refuse, qv::FileReadStatus::symlink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::string bytes = "stale";
    const qv::FileReadResult got = qv::read_regular_file((dir_ / c.name).string(), c.limit, bytes, c.links);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(bytes, got.ok() ? "twelve bytes" : "");
  }
}

}  // namespace

namespace {

// Every mode of the system's fopen refuses a FIFO at once instead of
// waiting for its other end, and opens a regular file as fopen would.
TEST_F(RegularFileTest, FopenRefusesAFifoInEveryMode) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  { std::ofstream(dir_ / "plain") << "old"; }
  for (const char* mode : {"rb", "r", "r+b", "wb", "w+b", "ab", "at"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(qv::fopen_regular((dir_ / "fifo").string(), mode), nullptr);
    std::FILE* plain = qv::fopen_regular((dir_ / "plain").string(), mode);
    ASSERT_NE(plain, nullptr);
    std::fclose(plain);
  }
  // "w" truncated the file only once it was known to be regular.
  EXPECT_EQ(fs::file_size(dir_ / "plain"), 0u);
  EXPECT_EQ(qv::fopen_regular((dir_ / "absent").string(), "rb"), nullptr);
  EXPECT_EQ(qv::fopen_regular((dir_ / "plain").string(), "q"), nullptr);
}

// Appending creates the file, adds to its end on every call, and refuses
// a FIFO at once (nothing waits for a reader, nothing is written).
TEST_F(RegularFileTest, AppendAddsToARegularFileAndRefusesAFifo) {
  const std::string log = (dir_ / "run.stdout").string();
  EXPECT_TRUE(qv::append_regular_file(log, "one\n", 4));
  EXPECT_TRUE(qv::append_regular_file(log, "two\n", 4));
  std::string text;
  ASSERT_TRUE(qv::read_regular_file(log, 100, text).ok());
  EXPECT_EQ(text, "one\ntwo\n");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(qv::append_regular_file((dir_ / "fifo").string(), "x", 1));
  EXPECT_FALSE(qv::append_regular_file((dir_ / "no" / "such.txt").string(), "x", 1));
}

// A kept-open log takes every line in order, refuses a FIFO and a missing
// folder, and a new path (the next run's, or the same one after the file
// was removed) starts from the file at that path.
TEST_F(RegularFileTest, AKeptOpenLogAppendsUntilItsPathIsSetAgain) {
  const std::string log = (dir_ / "run.stdout").string();
  qv::CAppendFile file;
  EXPECT_FALSE(file.Append("x", 1));  // no path yet
  file.SetPath(log);
  EXPECT_TRUE(file.Append("one\n", 4));
  EXPECT_TRUE(qv::append_regular_file(log, "host\n", 5));  // another writer in between
  EXPECT_TRUE(file.Append("two\n", 4));
  std::string text;
  ASSERT_TRUE(qv::read_regular_file(log, 100, text).ok());
  EXPECT_EQ(text, "one\nhost\ntwo\n");

  fs::remove(log);
  file.SetPath(log);
  EXPECT_TRUE(file.Append("three\n", 6));
  ASSERT_TRUE(qv::read_regular_file(log, 100, text).ok());
  EXPECT_EQ(text, "three\n");

  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const fs::path& refused : {dir_ / "fifo", dir_ / "no" / "such.txt"}) {
    file.SetPath(refused.string());
    EXPECT_FALSE(file.Append("x", 1)) << refused;
  }
}

}  // namespace
