// The progress of a refinement pass over the leaf bricks: the pass numbers
// its leaves, opens the counter over their count and reports each brick by
// its number; the counter passes on at most 51 evenly spaced values as the
// secondary progress of the host monitor.
#pragma once

#include <cstdint>
#include <memory>

inline constexpr int32_t PROGRESS_STEPS_MAX = 51;

// The thresholds of one pass: brick number and fraction of the pass per
// step, and the next step to report.
struct ProgressSteps {
  int32_t number[PROGRESS_STEPS_MAX];
  double fraction[PROGRESS_STEPS_MAX];
  int32_t next = 0;
};

class CProgressCounter {
 public:
  // Opens the steps of a pass over `total` bricks (a new pass replaces an
  // open one).
  void Begin(int32_t total);
  void End() { m_steps.reset(); }
  // The open pass's steps, or null.
  ProgressSteps* Steps() const { return m_steps.get(); }
  // Shows the fraction of the pass as the monitor's secondary progress.
  static void Report(double fraction);

 private:
  std::unique_ptr<ProgressSteps> m_steps;
};
extern CProgressCounter ProgressCounter;

// Reports progress when the brick number has reached the next threshold,
// then moves past every threshold it has reached; nothing without steps.
void progress_step(ProgressSteps* steps, int32_t number);
