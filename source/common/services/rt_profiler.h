// The function profiler of performance test runs. The solver brackets named
// stretches of its work with rt_profile_begin and rt_profile_end; the
// profiler sums the time and counts the passes per name, and
// rt_profile_report writes a name's figures into the solver log as "!VALUE"
// lines inside a log block. Profiling is off unless the test configuration's
// "func_profiling_test" block switches it on; while off every call returns at
// once. Used on the solver's worker thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

// A performance timer: total seconds and passes since the last report.
struct SPerfTimer {
  double total = 0.0;       // seconds
  int32_t count = 0;        // completed passes
  std::chrono::steady_clock::time_point start;
  bool valid = false;       // false: the next start begins a new total
  bool running = false;
  std::string name;

  void Start();
  void Stop();
};

class CFuncProfiler {
 public:
  // Creates (or replaces) the timer of a name while profiling is on. Returns
  // 1, or 0 for an empty name while profiling is on.
  int Register(const char* name);

  int32_t registerMode = 0;  // 1: unregistered names register on their first begin
  // Found by the scope names as they are given (no string made per look-up).
  std::map<std::string, SPerfTimer, std::less<>> timers;
};

extern bool profilingOn;

CFuncProfiler* GetFuncProfiler();
int rt_profile_begin(const char* name);
int rt_profile_end(const char* name);
// Times the enclosing block under a name: begun here, ended on every way out.
class CProfileScope {
 public:
  explicit CProfileScope(const char* name) : m_name(name) { rt_profile_begin(name); }
  ~CProfileScope() { rt_profile_end(m_name); }
  CProfileScope(const CProfileScope&) = delete;
  CProfileScope& operator=(const CProfileScope&) = delete;

 private:
  const char* m_name;
};
int rt_profile_report(const char* name, const char* timeComment, const char* countComment,
                      const char* perPassComment);

// Writes one measured value as a "!VALUE" line of the solver log: style 3 or
// below 0 gives "!VALUE:   name = %.3f", any other style "!VALUE<style>:"
// with four decimals; then the unit in brackets and the comment when given.
void rt_profiler_log_value(const char* name, double value, const char* unit, const char* comment,
                           int style);

// The run-time tests' measured values, in the three forms they come in.
void rt_log_value(const char* name, uint32_t value, const char* unit, const char* comment, int style);
void rt_log_value(const char* name, int32_t value, const char* unit, const char* comment, int style);
void rt_log_value(const char* name, double value, const char* unit, const char* comment, int style);

// Destroys the profiler and switches profiling off (tests, library unload).
void rt_profiler_reset();
