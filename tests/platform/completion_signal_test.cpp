// The completion signal sent from the run's own process: one byte to each
// live waiter of the name, dead waiters' FIFOs removed, everything else in
// the runtime folder left alone; the runtime folder kept private.
#include "platform/win/completion_signal.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

// Runs with XDG_RUNTIME_DIR pointing at a scratch folder.
class CompletionSignal : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) saved_ = xdg;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    for (int fd : open_) ::close(fd);
    if (saved_) setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    ScratchFolderTest::TearDown();
  }
  // A FIFO in `folder`; held open for reading and writing (a live waiter)
  // unless `live` is false. The read end, or -1.
  int Fifo(const std::string& folder, const std::string& name, bool live) {
    const std::string path = folder + "/" + name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    if (!live) return -1;
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    EXPECT_GE(fd, 0) << path;
    open_.push_back(fd);
    return fd;
  }
  static int BytesWaiting(int fd) {
    char bytes[8];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    return n < 0 ? 0 : static_cast<int>(n);
  }
  static bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  std::optional<std::string> saved_;
  std::vector<int> open_;
};

TEST_F(CompletionSignal, ReleasesEveryLiveWaiterOfTheNameOnly) {
  const std::string folder = qv::completion_signal_folder();
  ASSERT_EQ(folder, dir_.string() + "/tevlor-waitfor");
  struct SEntry {
    const char* name;
    bool live;
    int bytes;     // what the entry's reader finds
    bool remains;  // the entry is still there afterwards
  };
  const SEntry entries[] = {
      {"host_is_finished.101", true, 1, true},    // a waiter
      {"host_is_finished.102", true, 1, true},    // a second one
      {"host_is_finished.103", false, 0, false},  // its waiter died
      {"host_is_finished.10x", true, 0, true},    // not a process number
      {"host_is_finished.", true, 0, true},       // no process number
      {"host_is_finished.104~", true, 0, true},   // still being opened
      {"host_is_finishedx.105", true, 0, true},   // another name
      {"other_is_finished.106", true, 0, true},   // another name
  };
  std::vector<int> readers;
  for (const SEntry& e : entries) readers.push_back(Fifo(folder, e.name, e.live));
  std::ofstream(folder + "/host_is_finished.107") << "a plain file";

  EXPECT_TRUE(qv::send_completion_signal("host_is_finished"));
  for (size_t i = 0; i < std::size(entries); ++i) {
    if (readers[i] >= 0) {
      EXPECT_EQ(BytesWaiting(readers[i]), entries[i].bytes) << entries[i].name;
    }
    EXPECT_EQ(Exists(folder + "/" + entries[i].name), entries[i].remains) << entries[i].name;
  }
  std::string text;
  std::getline(std::ifstream(folder + "/host_is_finished.107"), text);
  EXPECT_EQ(text, "a plain file");
}

TEST_F(CompletionSignal, RefusesNamesThatAreNoPlainFileNames) {
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "-s", "a/b", std::string(201, 'n')}) {
    EXPECT_FALSE(qv::completion_signal_name_valid(name)) << name;
    EXPECT_FALSE(qv::send_completion_signal(name)) << name;
  }
  EXPECT_TRUE(qv::completion_signal_name_valid(std::string(200, 'n')));
  EXPECT_TRUE(qv::completion_signal_name_valid("host_solver_is_finished"));
  EXPECT_FALSE(Exists(dir_.string() + "/tevlor-waitfor")) << "no folder is made for a refused name";
}

// A runtime folder that others may enter is not used; the one under /tmp,
// the user's own, is.
TEST_F(CompletionSignal, PassesOverARuntimeFolderOthersCanEnter) {
  const std::string shared = dir_.string() + "/tevlor-waitfor";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  const std::string folder = qv::completion_signal_folder();
  EXPECT_EQ(folder, "/tmp/tevlor-waitfor-" + std::to_string(::geteuid()));
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
