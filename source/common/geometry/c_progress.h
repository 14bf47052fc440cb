// Nested progress ranges.
//
// Long loops (mesh refinement, ray casting, goal and mesh scans) report
// progress without knowing where they stand in the whole task: a loop opens
// a range for its steps (Push), reports each step (Step, one comparison when
// nothing is due; at most 50 reports per range), and closes the range
// (Pop), which moves the enclosing range to the end of the closed one. The
// solver keeps three instances over 0..100 (geometry and mesh loops, main
// routine, goal scans); the results library one over 0..1.
#pragma once

#include <cstdint>

class CProgress {
 public:
  // Receives (user value, progress value, answer); a nonzero answer asks
  // the loop to stop. The user value is pointer-sized: callers pass their
  // own object.
  using Callback = void (*)(intptr_t user, double value, int32_t* answer);

  static constexpr int kMaxCheckpoints = 51;

  // One open range.
  struct Range {
    CProgress* owner = nullptr;
    Range* parent = nullptr;
    Range* child = nullptr;
    double start = 0.0;  // the part of the whole range this range covers
    double end = 0.0;
    double value = 0.0;  // the last reported value within it (its start before then)
    int32_t mode = 0;
    int32_t whole = 0;   // set when the range took the whole range
    int32_t steps[kMaxCheckpoints] = {};
    double values[kMaxCheckpoints] = {};
    int32_t checkpoints = 0;  // entries in use
    int32_t next = 0;         // the next checkpoint
  };

  CProgress(double low, double high);
  CProgress(const CProgress&) = delete;
  CProgress& operator=(const CProgress&) = delete;
  ~CProgress();

  void SetCallback(Callback callback, intptr_t user);
  // Drops every range and opens the top range from low to high; reports low.
  void Reset();
  // Opens a range nested in the current one: `share` of the current range
  // from its value on, or (share <= 0) the whole range. Mode 0 with a step
  // count computes the checkpoints.
  void Push(double share, int32_t mode, int32_t steps);
  // Closes the current range and returns the enclosing one (now current).
  Range* Pop();
  void SetSteps(int32_t steps);
  // Reports step i of the current range when it reached the next
  // checkpoint; the callback's answer, or 0 when nothing was due.
  int32_t Step(int32_t i);
  // Calls the callback with the value; its answer, or 0 without one.
  int32_t Report(double value);

  Range* Current() const { return m_current; }
  double Low() const { return m_low; }
  double High() const { return m_high; }

 private:
  void DeleteChain(Range* range);
  void KeepChain(Range* range);
  Range* NewRange();
  void ComputeCheckpoints(Range* range, int32_t steps);

  double m_low;
  double m_high;
  Range* m_current = nullptr;
  Range* m_spare = nullptr;  // closed ranges kept for reuse (linked by child)
  Callback m_callback = nullptr;
  intptr_t m_user = 0;
};
