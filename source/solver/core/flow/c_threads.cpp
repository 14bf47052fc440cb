#include "solver/core/flow/c_threads.h"

#include <cerrno>
#include <cstdlib>
#include <thread>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// More threads than this are taken for a typing error.
constexpr long kMaxThreads = 1024;

// The count a value of TEVLOR_THREADS gives; 0 when unset or not a whole
// number from 1 to kMaxThreads.
int given_count(const char* value) {
  if (value == nullptr || *value == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0' || n < 1 || n > kMaxThreads) return 0;
  return static_cast<int>(n);
}

}  // namespace

int solver_threads_from(const char* value, int cores) {
  const int n = given_count(value);
  return n > 0 ? n : cores > 0 ? cores : 1;
}

int solver_threads() {
  const char* value = std::getenv("TEVLOR_THREADS");
#ifdef _OPENMP
  // Without a count of the user's the runtime may take fewer threads while
  // the machine's load leaves fewer cores free: a thread that waits for a
  // core holds up the others at the end of every loop.
  omp_set_dynamic(given_count(value) == 0 ? 1 : 0);
#endif
  return solver_threads_from(value, static_cast<int>(std::thread::hardware_concurrency()));
}
