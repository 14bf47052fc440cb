// The headless message queue and pump; see message_queue.h.
#include "platform/ui/message_queue.h"

#include <chrono>
#include <thread>

#include "platform/system/qvsystem.h"
#include "platform/ui/hooks.h"
#include "platform/ui/timers.h"
#include "platform/win/lasterror.h"
#include "platform/win/sync.h"

namespace {

constexpr LONG kErrorInvalidThreadId = 1444;
// A pump delivers at most this many messages: a handler that posts a
// new message for every one it gets would otherwise never let it end.
constexpr int kPumpLimit = 100000;

thread_local LONG LastMessageTime = 0;

MSG from_system(const qvsys_msg& m) {
  return MSG{static_cast<HWND>(m.hwnd), m.message, m.wparam, m.lparam, m.time, POINT{m.pt_x, m.pt_y}};
}

bool post(DWORD thread, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const qvsys_msg m{window, message, wparam, lparam, static_cast<uint32_t>(qvsys_clock_now()), 0, 0};
  qvsys_post(thread, &m);
  return true;
}

// Drops the first matching message when it is for a window destroyed
// since it was queued, and a dead window's timer, as Windows does when it
// destroys a window. True when something was dropped.
bool drop_for_dead_window(DWORD thread, HWND window, UINT first, UINT last) {
  qvsys_msg found{};
  if (!qvsys_peek(thread, window, first, last, 0, &found)) return false;
  const auto target = static_cast<HWND>(found.hwnd);
  if (target == nullptr || IsWindow(target)) return false;
  if (found.message == WM_TIMER && qvsys_kill_timer(thread, found.hwnd, static_cast<uint32_t>(found.wparam))) {
    // A tick of the timer is gone with it; a posted WM_TIMER is still there.
    qvsys_msg again{};
    if (!qvsys_peek(thread, window, first, last, 0, &again) || again.hwnd != found.hwnd ||
        again.message != found.message || again.wparam != found.wparam || again.time != found.time)
      return true;
  }
  qvsys_peek(thread, window, first, last, 1, &found);
  return true;
}

}  // namespace

BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD thread = GetCurrentThreadId();
  if (window != nullptr) {
    thread = GetWindowThreadProcessId(window, nullptr);
    if (thread == 0) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
  }
  return post(thread, window, message, wparam, lparam) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD thread, UINT message, WPARAM wparam, LPARAM lparam) {
  if (thread == 0) {
    SetLastError(kErrorInvalidThreadId);
    return FALSE;
  }
  return post(thread, nullptr, message, wparam, lparam) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
  post(GetCurrentThreadId(), nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

BOOL PeekMessageW(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
  if (msg == nullptr) return FALSE;
  const DWORD thread = GetCurrentThreadId();
  while (drop_for_dead_window(thread, window, first, last)) {
  }
  qvsys_msg taken{};
  const int removing = (remove & PM_REMOVE) != 0 ? 1 : 0;
  if (!qvsys_peek(thread, window, first, last, removing, &taken)) return FALSE;
  *msg = from_system(taken);
  LastMessageTime = static_cast<LONG>(msg->time);
  qv::ui::run_getmessage_hooks(msg, removing ? PM_REMOVE : PM_NOREMOVE);
  return TRUE;
}

BOOL GetMessageW(LPMSG msg, HWND window, UINT first, UINT last) {
  if (msg == nullptr) return -1;
  if (!PeekMessageW(msg, window, first, last, PM_REMOVE)) {
    *msg = MSG{};
    return FALSE;
  }
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (msg == nullptr) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    const auto procedure = reinterpret_cast<TIMERPROC>(msg->lParam);
    procedure(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(qvsys_clock_now()));
    return 0;
  }
  return msg->hwnd != nullptr ? SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LONG GetMessageTime() { return LastMessageTime; }

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL wait_all, DWORD milliseconds,
                                DWORD wake_mask) {
  using Clock = std::chrono::steady_clock;
  // The queue lives in another library that cannot wake this wait, so
  // the wait looks at the queue between short waits for the objects.
  constexpr DWORD kSliceMs = 1;
  const DWORD thread = GetCurrentThreadId();
  const auto start = Clock::now();
  DWORD slice = 0;  // the objects get a first look before any input
  for (;;) {
    if (count > 0) {
      const DWORD answer = WaitForMultipleObjects(count, objects, wait_all, slice);
      if (answer != WAIT_TIMEOUT) return answer;
    } else if (slice > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
    qvsys_msg waiting{};
    if (wake_mask != 0 && qvsys_peek(thread, nullptr, 0, 0, 0, &waiting)) return WAIT_OBJECT_0 + count;
    if (milliseconds != INFINITE) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (spent >= static_cast<long long>(milliseconds)) return WAIT_TIMEOUT;
    }
    slice = kSliceMs;
  }
}

namespace qv::ui {

int pump() {
  int taken = 0;
  MSG msg{};
  while (taken < kPumpLimit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ++taken;
    DispatchMessageW(&msg);
  }
  return taken;
}

uint64_t clock_now() { return qvsys_clock_now(); }

void advance_clock(uint64_t ms) { qvsys_clock_advance(ms); }

uint64_t run_timers(uint64_t max_ms) {
  const uint64_t start = qvsys_clock_now();
  const DWORD thread = GetCurrentThreadId();
  pump();
  uint64_t due = 0;
  while (qvsys_next_timer_due(thread, &due) && due <= start + max_ms) {
    const uint64_t now = qvsys_clock_now();
    // A tick still due after a pump means the pump hit its bound.
    if (due <= now) break;
    qvsys_clock_advance(due - now);
    pump();
  }
  return qvsys_clock_now() - start;
}

size_t queued_messages() { return qvsys_queue_length(GetCurrentThreadId()); }

void clear_queue() { qvsys_queue_clear(GetCurrentThreadId()); }

}  // namespace qv::ui
