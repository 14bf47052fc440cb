// Sets TEVLOR_THREADS for a test's scope and puts back what was there.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

class ThreadCount {
 public:
  explicit ThreadCount(const char* value) {
    const char* old = std::getenv("TEVLOR_THREADS");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TEVLOR_THREADS", value, 1);
  }
  ~ThreadCount() {
    if (had_) setenv("TEVLOR_THREADS", old_.c_str(), 1);
    else unsetenv("TEVLOR_THREADS");
  }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace testsupport
