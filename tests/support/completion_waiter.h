// A `waitfor NAME` process started by a test, as a user's script waits for
// a run's completion signal. The constructor returns once the waiter's FIFO
// exists: a signal sent before that would be lost, and a fixed pause was
// too short on a loaded machine.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace testsupport {

class CompletionWaiter {
 public:
  explicit CompletionWaiter(const std::string& name) {
    const std::string program = std::string(QV_TEST_BIN_DIR) + "/waitfor";
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), name.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::string fifo = name + "." + std::to_string(pid_);
    for (int waited = 0; waited < 10000 && !Exists(fifo); waited += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  CompletionWaiter(const CompletionWaiter&) = delete;
  CompletionWaiter& operator=(const CompletionWaiter&) = delete;
  ~CompletionWaiter() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Whether the waiter was released (exit code 0) within `ms`.
  bool Released(int ms = 5000) {
    for (int waited = 0; waited <= ms; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  // The waiter's FIFO in waitfor's runtime folder.
  static bool Exists(const std::string& fifo) {
    struct stat st {};
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/' &&
        ::stat((std::string(xdg) + "/tevlor-waitfor/" + fifo).c_str(), &st) == 0)
      return true;
    return ::stat(("/tmp/tevlor-waitfor-" + std::to_string(::geteuid()) + "/" + fifo).c_str(), &st) == 0;
  }

  pid_t pid_ = -1;
  bool done_ = false;
};

}  // namespace testsupport
