/*
 * Pipelined picks the form of the next sweep, and the Record call after it credits the measured
 * time to that form.
 */
#include "solver/core/multigrid/mg_sweep_form.h"

#include <algorithm>

bool CSweepForm::Pipelined(int threads) {
  if (threads <= 1) return pipelined_ = false;
  if (threads != threads_) {
    threads_ = threads;
    ns_[0] = ns_[1] = 0.0;
    calls_ = 0;
  }
  ++calls_;
  // Each form once first, then the faster, the other one now and then.
  if (ns_[0] == 0.0) return pipelined_ = false;
  if (ns_[1] == 0.0) return pipelined_ = true;
  const bool faster = ns_[1] < ns_[0];
  return pipelined_ = calls_ % kProbeEvery == 0 ? !faster : faster;
}

void CSweepForm::Record(int64_t ns, uint64_t rows) {
  if (rows == 0 || threads_ <= 1) return;
  // Counting at least 1 ns keeps the result above 0, which marks a form not yet timed.
  const double per_row = std::max(static_cast<double>(ns), 1.0) / static_cast<double>(rows);
  double& kept = ns_[pipelined_ ? 1 : 0];
  // A kept 100 and a new 140 give 110.
  kept = kept == 0.0 ? per_row : 0.75 * kept + 0.25 * per_row;
}
