#include "solver/core/solver_warnings.h"

#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/b_main.h"

SSolverWarning SolverWarnings[SOLVER_WARNING_KINDS];
int32_t occur_kinds = 0;

namespace {

// The lists are kept out of the memory statistics: the diagnostic level
// (I_arr entry 15) and the tracking switch are off while the registry
// allocates, grows or frees them, and come back as they were.
class CUntrackedScope {
 public:
  CUntrackedScope() : level_(I_arr[15]), tracking_(MemTrackingSwitch.load()) {
    I_arr[15] = 0;
    MemTrackingSwitch.store(0);
  }
  ~CUntrackedScope() {
    MemTrackingSwitch.store(tracking_);
    I_arr[15] = level_;
  }
  CUntrackedScope(const CUntrackedScope&) = delete;
  CUntrackedScope& operator=(const CUntrackedScope&) = delete;

 private:
  int32_t level_;
  int32_t tracking_;
};

// Makes room for `needed` elements, doubling the capacity; 0 when the
// memory cannot be had (the list is then unchanged).
int reserve_occurrences(SSolverWarning& w, int32_t needed) {
  if (needed <= w.occur_capacity) return 1;
  const int32_t capacity = w.occur_capacity > 0 ? 2 * w.occur_capacity : 4;
  void* grown = m_realloc(w.occur_list, static_cast<uint32_t>(capacity) * sizeof(int32_t),
                          mem__solver_warnings__occur_list);
  if (grown == nullptr) return 0;
  w.occur_list = static_cast<int32_t*>(grown);
  w.occur_capacity = capacity;
  return 1;
}

void free_lists() {
  for (SSolverWarning& w : SolverWarnings) {
    m_free(&w.occur_list);
    w.occur_capacity = 0;
    w.occur_count = 0;
  }
}

}  // namespace

int init_solver_warnings() {
  CUntrackedScope untracked;
  free_lists();
  int ok = 1;
  for (SSolverWarning& w : SolverWarnings) {
    w.occur_flag = 0;
    w.occur_order = -1;
    w.occur_count = 0;
    if (!reserve_occurrences(w, 1)) {
      ok = 0;
      continue;
    }
    w.occur_list[0] = SOLVER_WARNING_NONE;
  }
  occur_kinds = 0;
  return ok;
}

void register_solver_warning(int32_t kind) {
  if (kind < 0 || kind >= SOLVER_WARNING_KINDS) return;
  CUntrackedScope untracked;
  SSolverWarning& w = SolverWarnings[kind];
  if (w.occur_order < 0) w.occur_order = ++occur_kinds;
  w.occur_flag = 1;
  if (w.occur_list == nullptr) return;  // the run's registry could not be made
  if (w.occur_list[w.occur_count] == CurrentIteration) return;
  if (!reserve_occurrences(w, w.occur_count + 2)) return;
  w.occur_list[w.occur_count] = CurrentIteration;
  ++w.occur_count;
  w.occur_list[w.occur_count] = CurrentIteration;
}

void free_solver_warnings() {
  CUntrackedScope untracked;
  free_lists();
}
