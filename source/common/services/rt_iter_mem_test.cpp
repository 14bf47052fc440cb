// The iteration-memory test (see rt_iter_mem_test.h).
#include "common/services/rt_iter_mem_test.h"

#include <cstdint>

#include "common/runtime/m_alloc.h"
#include "common/services/rt_config.h"
#include "common/services/slv_run_state.h"

namespace {

// Turns the allocator's tracking switch on before a chosen iteration and, after that step, logs
// the memory status and puts the switch back. The two calls must bracket the same step, since
// saved_switch passes the old value from one to the other.
constexpr const char* kSourceName = "rt_iter_mem_test.cpp";

// The allocator's switch as it was before the test turned it on.
int32_t saved_switch = 0;

bool is_test_iteration(int32_t iteration) {
  // A negative setting selects no iteration.
  const int32_t l1 = RtTestSettings.iterMemL1, l2 = RtTestSettings.iterMemL2;
  return (l1 >= 0 && iteration == l1) || (l2 >= 0 && iteration == l2);
}

}  // namespace

void rt_iter_mem_test_begin() {
  if (!RtTestSettings.iterMemTestOn || !is_test_iteration(SolverRunState.iteration)) return;
  saved_switch = MemTrackingSwitch.load();
  MemTrackingSwitch = 1;
}

void rt_iter_mem_test() {
  // The counter has advanced since the begin call: with iterMemL1 at 5, begin acts at 5 and this
  // call at 6, where done is 5.
  const int32_t done = SolverRunState.iteration - 1;
  if (!RtTestSettings.iterMemTestOn || !is_test_iteration(done)) return;
  const bool first = done == RtTestSettings.iterMemL1;
  if (first) rt_log_printf("\nTest_Begin: iter_mem_test\n");
  rt_log_printf(first ? "Memory_iteration_1_begin\n" : "Memory_iteration_2_begin\n");
  m_mem_status(kSourceName, __LINE__);
  if (first) {
    rt_log_printf("Memory_iteration_1_end\n");
  } else {
    rt_log_printf("Memory_iteration_2_end\n");
    rt_log_printf("\nTest_End: iter_mem_test\n");
  }
  MemTrackingSwitch = saved_switch;
}
