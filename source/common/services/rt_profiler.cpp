// Function profiler; see rt_profiler.h.
#include "common/services/rt_profiler.h"

#include <memory>

#include "common/services/rt_config.h"

// Accumulates wall time and call counts for named timers and writes them to the log as "!VALUE"
// lines. Begin and end calls find their timer by name in one shared profiler, which is created on
// first need. A report prints a timer's totals and marks it invalid, so that its next start counts
// from zero. Nothing here takes a lock.
bool profilingOn = false;

namespace {

std::unique_ptr<CFuncProfiler> profiler;

bool empty(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

// Zeroes the totals only when the timer is not valid, as after a report; otherwise the new
// interval adds to the old ones. Starting a timer that is already running moves its start point,
// and the time before that is not counted.
void SPerfTimer::Start() {
  if (!valid) {
    total = 0.0;
    count = 0;
    valid = true;
  }
  start = std::chrono::steady_clock::now();
  running = true;
}

void SPerfTimer::Stop() {
  // An end without a matching start adds neither time nor a count.
  if (!running) return;
  total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ++count;
  running = false;
}

int CFuncProfiler::Register(const char* name) {
  if (!profilingOn) return 1;
  if (empty(name)) return 0;
  SPerfTimer timer;
  timer.name = name;
  // Replaces an existing timer of the same name, along with its totals.
  timers[name] = timer;
  return 1;
}

CFuncProfiler* GetFuncProfiler() {
  if (!profiler) profiler = std::make_unique<CFuncProfiler>();
  return profiler.get();
}

int rt_profile_begin(const char* name) {
  CFuncProfiler* p = GetFuncProfiler();
  if (empty(name)) return 0;
  if (!profilingOn) return 1;
  auto found = p->timers.find(name);
  if (found == p->timers.end()) {
    // Unknown names get a timer only when registerMode is 1; in other modes they are ignored, and
    // the call still returns 1.
    if (p->registerMode != 1) return 1;
    p->Register(name);
    found = p->timers.find(name);
  }
  found->second.Start();
  return 1;
}

// Does not look at profilingOn, so a timer started before profiling was switched off can still be
// stopped.
int rt_profile_end(const char* name) {
  if (empty(name)) return 0;
  if (!profiler) return 1;
  auto found = profiler->timers.find(name);
  if (found != profiler->timers.end()) found->second.Stop();
  return 1;
}

void rt_profiler_log_value(const char* name, double value, const char* unit, const char* comment,
                           int style) {
  if (empty(name)) return;
  std::string line;
  char buffer[1200];
  // Style 3 or a negative style gives the plain "!VALUE:" tag and three decimals; others put their
  // number in the tag and use four, so style 5 with 1.5 prints "!VALUE5:" and 1.5000.
  if (style == 3 || style < 0) std::snprintf(buffer, sizeof buffer, "!VALUE:   %s = %.3f", name, value);
  else std::snprintf(buffer, sizeof buffer, "!VALUE%d:   %s = %.4f", style, name, value);
  line = buffer;
  if (!empty(unit)) line += std::string(",  [") + unit + "]";
  if (!empty(comment)) line += std::string("\t;") + comment;
  line += "\n";
  // The text goes through "%s" so that a percent sign in a name or comment is not taken as a
  // format.
  rt_log_printf("%s", line.c_str());
}

void rt_log_value(const char* name, uint32_t value, const char* unit, const char* comment, int style) {
  rt_profiler_log_value(name, double(value), unit, comment, style);
}
void rt_log_value(const char* name, int32_t value, const char* unit, const char* comment, int style) {
  rt_profiler_log_value(name, double(value), unit, comment, style);
}
void rt_log_value(const char* name, double value, const char* unit, const char* comment, int style) {
  rt_profiler_log_value(name, value, unit, comment, style);
}

int rt_profile_report(const char* name, const char* timeComment, const char* countComment,
                      const char* perPassComment) {
  CFuncProfiler* p = GetFuncProfiler();
  if (empty(name)) return 0;
  auto found = p->timers.find(name);
  if (found == p->timers.end()) return 0;
  SPerfTimer& timer = found->second;
  const std::string key = name;
  rt_log_block_begin(("RT_PROFILER(" + key + ")").c_str());
  if (timer.valid && !timer.name.empty()) {
    rt_profiler_log_value(("time(" + key + ")").c_str(), timer.total, "sec",
                          empty(timeComment) ? timer.name.c_str() : timeComment, 5);
    // The count and the mean are written only for two or more passes, since for one the mean
    // equals the total. A total of 3 seconds over 4 passes gives 0.7500.
    if (timer.count > 1) {
      rt_profiler_log_value(("count(" + key + ")").c_str(), timer.count, "", countComment, 0);
      rt_profiler_log_value(("time/count(" + key + ")").c_str(), timer.total / timer.count, "sec",
                            perPassComment, 5);
    }
  }
  // The timer stays registered with its old totals, which the next Start clears.
  timer.valid = false;
  rt_log_block_end();
  return 1;
}

void rt_profiler_reset() {
  profiler.reset();
  profilingOn = false;
}
