// Which form of a sweep runs, serial or pipelined on the solver's threads:
// both give the same bits, so the one whose rows have lately taken less
// time goes. A pipelined chunk whose thread loses its core holds up the
// chunks after it, so on a busy machine the serial form can be the faster;
// each form is tried again every kProbeEvery sweeps to follow the
// machine's load. The times are per row and sweep, smoothed over the last
// few calls, and start again when the thread count changes.
#pragma once

#include <cstdint>

class CSweepForm {
 public:
  static constexpr uint32_t kProbeEvery = 16;

  // Whether the next call runs pipelined, on `threads` threads.
  bool Pipelined(int threads);
  // The time of a call of the form Pipelined() chose: `ns` over `rows`
  // rows (all the rows of all its sweeps).
  void Record(int64_t ns, uint64_t rows);
  // The smoothed time a row of each form took (0 before any call of it).
  double SerialRowNs() const { return ns_[0]; }
  double PipelinedRowNs() const { return ns_[1]; }

 private:
  double ns_[2] = {0.0, 0.0};
  uint32_t calls_ = 0;
  int threads_ = 0;
  bool pipelined_ = false;
};
