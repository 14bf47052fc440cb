// The waitfor program: every waiter of a name is released by one signal;
// a signal with no waiter is lost; bad usage is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

const std::string kProgram = std::string(QV_TEST_BIN_DIR) + "/waitfor";

pid_t Start(std::vector<std::string> args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(kProgram.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The exit code within `ms`, or -1 (the process is then killed).
int ExitWithin(pid_t pid, int ms) {
  for (int waited = 0; waited <= ms; waited += 10) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

std::string UniqueName() { return "qvtest_" + std::to_string(getpid()) + "_is_finished"; }

// The folder where waiters keep their FIFOs, as the program chooses it.
std::string RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  const std::string own = xdg != nullptr && xdg[0] == '/' ? std::string(xdg) + "/tevlor-waitfor" : "";
  struct stat st {};
  if (!own.empty() && ::lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return own;
  return "/tmp/tevlor-waitfor-" + std::to_string(::geteuid());
}

std::string WaiterFifo(const std::string& name, pid_t pid) {
  return RuntimeFolder() + "/" + name + "." + std::to_string(pid);
}

// A waiter the test killed cannot remove its FIFO: the test does.
void RemoveKilledWaiter(const std::string& name, pid_t pid) { ::unlink(WaiterFifo(name, pid).c_str()); }

// Waits (at most 10 s) until the waiter `pid` of `name` listens, so that a
// loaded machine's slow start does not lose the signal a test sends.
bool Listening(const std::string& name, pid_t pid) {
  const std::string fifo = WaiterFifo(name, pid);
  for (int waited = 0; waited < 10000; waited += 10) {
    struct stat st {};
    if (::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Waitfor, OneSignalReleasesEveryWaiter) {
  const std::string name = UniqueName();
  const pid_t first = Start({name}), second = Start({name}), other = Start({name + "_other"});
  EXPECT_TRUE(Listening(name, first) && Listening(name, second) && Listening(name + "_other", other));
  EXPECT_EQ(ExitWithin(Start({"-s", name}), 2000), 0);
  EXPECT_EQ(ExitWithin(first, 2000), 0);
  EXPECT_EQ(ExitWithin(second, 2000), 0);
  EXPECT_EQ(ExitWithin(other, 200), -1) << "a waiter of another name stays";
  RemoveKilledWaiter(name + "_other", other);
}

TEST(Waitfor, SignalWithoutWaiterIsLost) {
  const std::string name = UniqueName();
  EXPECT_EQ(ExitWithin(Start({"-s", name}), 2000), 0);
  const pid_t late = Start({name});
  EXPECT_EQ(ExitWithin(late, 300), -1);
  RemoveKilledWaiter(name, late);
}

TEST(Waitfor, BadUsage) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"-s"}, {"a/b"}, {".."}, {"-s", "x", "y"}, {"-x", "name"}, {std::string(300, 'n')}}) {
    EXPECT_EQ(ExitWithin(Start(args), 2000), 2);
  }
}

}  // namespace
