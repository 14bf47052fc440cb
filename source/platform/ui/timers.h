// Thread timers on the virtual clock (message_queue.h). A timer belongs to
// the thread that set it (or to its window's thread) and ticks only while
// that thread takes messages: each period that has passed on the virtual
// clock gives one WM_TIMER message (wParam the id, lParam the TIMERPROC),
// which DispatchMessageW hands to the procedure, or to the window when the
// timer has none. The timers live once per process, so a timer set from
// one module can be killed from another.
#pragma once

#include "platform/ui/message_queue.h"

using UINT_PTR = uintptr_t;
// Called with the window (or null), WM_TIMER, the timer's id and the
// virtual clock of the tick.
using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD time);

// Windows raises shorter periods to this one.
inline constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;

// With a window, starts or restarts the window's timer `id` and answers
// id. Without one, `id` restarts an existing timer of the calling thread
// when it names one; otherwise a new timer gets a new process-unique id,
// which is the answer. The first tick is due one period from now. 0 for a
// window that is not live.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
// FALSE when the timer does not exist.
BOOL KillTimer(HWND window, UINT_PTR id);

namespace qv::ui {

// Timers of the calling thread (tests).
size_t timer_count();

}  // namespace qv::ui
