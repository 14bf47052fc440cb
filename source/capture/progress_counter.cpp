// The progress counter of the refinement passes. See progress_counter.h.
#include "capture/progress_counter.h"

#include "common/services/c_terminal.h"

// Begin lays out brick-number thresholds, and progress_step sends the matching fraction to the
// terminal as a whole percentage once a brick number reaches the next one.
CProgressCounter ProgressCounter;

void CProgressCounter::Begin(int32_t total) {
  m_steps = std::make_unique<ProgressSteps>();
  const int32_t last = PROGRESS_STEPS_MAX - 1;
  for (int32_t k = 0; k <= last; ++k) {
    // The product is formed in 64 bits because total * 50 can overflow 32. With a total of 200,
    // step 3 starts at brick 12.
    m_steps->number[k] = static_cast<int32_t>(static_cast<int64_t>(total) * k / last);
    m_steps->fraction[k] = static_cast<double>(k) / last;
  }
}

void CProgressCounter::Report(double fraction) {
  Terminal.SetSecondaryProgress(static_cast<int32_t>(100.0 * fraction));
}

void progress_step(ProgressSteps* steps, int32_t number) {
  const int32_t last = PROGRESS_STEPS_MAX - 1;
  if (steps == nullptr || steps->next > last || number < steps->number[steps->next]) return;
  CProgressCounter::Report(steps->fraction[steps->next]);
  while (steps->next < last && number >= steps->number[steps->next]) ++steps->next;
}
