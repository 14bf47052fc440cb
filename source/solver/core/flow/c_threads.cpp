#include "solver/core/flow/c_threads.h"

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace {

// More threads than this are refused as a typing error.
constexpr long kMaxThreads = 1024;

}  // namespace

int solver_threads_from(const char* value, int cores) {
  const int fallback = cores > 0 ? cores : 1;
  if (value == nullptr || *value == '\0') return fallback;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0' || n < 1 || n > kMaxThreads) return fallback;
  return static_cast<int>(n);
}

int solver_threads() {
  return solver_threads_from(std::getenv("TEVLOR_THREADS"), static_cast<int>(std::thread::hardware_concurrency()));
}
