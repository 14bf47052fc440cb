// Thread timers on the virtual clock; see timers.h.
#include "platform/ui/timers.h"

#include "platform/system/qvsystem.h"
#include "platform/win/sync.h"

namespace {

// The thread a timer belongs to: its window's, else the caller's; 0 for a
// window that is not live.
DWORD timer_thread(HWND window) {
  return window != nullptr ? GetWindowThreadProcessId(window, nullptr) : GetCurrentThreadId();
}

}  // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  const DWORD thread = timer_thread(window);
  if (thread == 0) return 0;
  return qvsys_set_timer(thread, window, static_cast<uint32_t>(id), elapse, reinterpret_cast<void*>(procedure));
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  const DWORD thread = timer_thread(window);
  if (thread == 0) return FALSE;
  return qvsys_kill_timer(thread, window, static_cast<uint32_t>(id)) ? TRUE : FALSE;
}

namespace qv::ui {

size_t timer_count() { return qvsys_timer_count(GetCurrentThreadId()); }

}  // namespace qv::ui
