// The log channel of the geometry tools; see geom_log.h.
#include "common/geometry/geom_log.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "common/services/c_solver_log.h"

namespace {

// Formats printf-style messages into one finished string and passes it to a single receiver: the
// bound sink or, when none is bound, the solver log. Assertion reports take the same path.
geom_log_sink log_sink = nullptr;  // bound by tests; null: the solver log

}  // namespace

void geom_set_log_sink(geom_log_sink sink) { log_sink = sink; }

void geom_printf(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args, so a possible second pass needs its own copy, taken
  // beforehand.
  va_copy(copy, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(copy);
    return;
  }
  const char* text = small;
  std::vector<char> large;
  // The returned length excludes the terminator: 511 characters still fit, 512 need the larger
  // buffer.
  if (static_cast<size_t>(length) >= sizeof small) {
    large.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, copy);
    text = large.data();
  }
  va_end(copy);
  if (log_sink != nullptr) {
    log_sink(text);
  } else {
    // Passed as an argument, so percent signs in the finished text are not read as conversions.
    slv_printf("%s", text);
  }
}

int geom_report_assertion(int condition, const char* file, int line, const char* message) {
  if (condition == 0) {
    if (message != nullptr)
      geom_printf("ERROR! Assertion failed. %s File:%s(%d)\n", message, file, line);
    else
      geom_printf("ERROR! Assertion failed in %s(%d)\n", file, line);
  }
  return condition;
}

long long geom_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
