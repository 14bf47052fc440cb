#include "platform/win/temp_files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

using TempFilesTest = ScratchFolderTest;

// A process id that no process has: a child that has been reaped.
long dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST_F(TempFilesTest, OnlyTheTemporaryFilesOfDeadProcessesAreRemoved) {
  const std::string dead = std::to_string(dead_pid()), alive = std::to_string(::getpid());
  const char* kept[] = {"pipe.fld", "~fldnotapid", "pipe.cpt.copy-abc", "~fld12-short"};
  for (const char* name : kept) std::ofstream(dir_ / name) << "x";
  std::ofstream(dir_ / ("~fld" + alive + "-a1b2c3")) << "x";
  std::ofstream(dir_ / ("pipe.cpt.copy-" + alive + "-a1b2c3")) << "x";
  std::ofstream(dir_ / ("~fld" + dead + "-a1b2c3")) << "x";
  std::ofstream(dir_ / ("pipe.cpt.copy-" + dead + "-a1b2c3")) << "x";
  EXPECT_EQ(qv::remove_dead_temp_files(dir_.string()), 2);
  for (const char* name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::exists(dir_ / ("~fld" + alive + "-a1b2c3")));
  EXPECT_TRUE(fs::exists(dir_ / ("pipe.cpt.copy-" + alive + "-a1b2c3")));
  EXPECT_EQ(qv::temp_file_pattern("~fld"), "~fld" + alive + "-XXXXXX");
}

// The lock refuses a second holder while the first lives, names it, and is
// free again once it is released; a lock file left by a dead process is
// taken over.
TEST_F(TempFilesTest, FolderLockKeepsASecondRunOut) {
  const std::string path = (dir_ / "tevlor.lock").string();
  long holder = 0;
  {
    qv::CFolderLock first;
    ASSERT_TRUE(first.Take(path, &holder));
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      qv::CFolderLock second;
      long seen = 0;
      const char answer = second.Take(path, &seen) ? 'T' : (seen == ::getppid() ? 'R' : 'X');
      (void)!::write(pipe_fds[1], &answer, 1);
      ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(pipe_fds[0], &answer, 1), 1);
    ::waitpid(child, nullptr, 0);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    EXPECT_EQ(answer, 'R');
  }
  EXPECT_FALSE(fs::exists(path));
  std::ofstream(path) << dead_pid() << "\n";
  qv::CFolderLock after;
  EXPECT_TRUE(after.Take(path, &holder));
}

}  // namespace
