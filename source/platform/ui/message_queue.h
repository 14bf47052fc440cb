// The headless message queue and pump. Each thread has a queue of posted
// messages, held once per process (libqvsystem.so), so that a message
// posted from any module reaches the thread's pump. Messages are taken by
// PeekMessageW and GetMessageW, which also turn the thread's due timers
// into WM_TIMER messages (timers.h) and run the thread's WH_GETMESSAGE
// hooks on every message they take (hooks.h); DispatchMessageW hands a
// message to its window's procedure (the message windows of
// platform/win/window.h) or a WM_TIMER message to its timer procedure.
// Messages queued for a window that has been destroyed since, and its
// timers, are dropped when the queue reaches them.
//
// Nothing ever waits. Time is the virtual clock: it starts at 0 and moves
// only with advance_clock, so timers tick exactly when a test or a script
// says. GetMessageW on an empty queue answers FALSE with a WM_NULL message,
// as if the loop had been told to quit, so a classic
// `while (GetMessageW(...) > 0)` loop ends once the work is done.
#pragma once

#include <cstdint>

#include "platform/win/window.h"
#include "platform/win/wintypes.h"

struct POINT {
  LONG x;
  LONG y;
};

// The header of a WM_NOTIFY record (lParam).
struct NMHDR {
  HWND hwndFrom;
  uintptr_t idFrom;
  UINT code;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

// Message numbers, as Windows has them.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// PeekMessageW's removal flags.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

inline constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;

// Posts to the queue of the window's thread (the calling thread's for a
// null window). FALSE with ERROR_INVALID_WINDOW_HANDLE for a handle that is
// not a live window.
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Posts a message without a window to the thread's queue.
BOOL PostThreadMessageW(DWORD thread, UINT message, WPARAM wparam, LPARAM lparam);
// Posts WM_QUIT with the exit code to the calling thread.
void PostQuitMessage(int exitCode);
// Takes (PM_REMOVE) or looks at the next message of the calling thread
// whose window matches (null: any) and whose number lies in [first, last]
// (both 0: any). Posted messages come before timer ticks. TRUE when one
// was found; the hooks have run on it (with wParam PM_REMOVE or
// PM_NOREMOVE), so it may have been changed or emptied.
BOOL PeekMessageW(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
// PeekMessageW with PM_REMOVE; FALSE for WM_QUIT and for an empty queue
// (then msg holds WM_NULL); -1 for a null msg.
BOOL GetMessageW(LPMSG msg, HWND window, UINT first, UINT last);
// The window procedure's answer; a WM_TIMER message with a timer
// procedure (lParam) calls that procedure instead. 0 for a message
// without a live window.
LRESULT DispatchMessageW(const MSG* msg);
// Key messages need no translation here: always FALSE.
BOOL TranslateMessage(const MSG* msg);
// The virtual clock when the message last taken by this thread was posted.
LONG GetMessageTime();

// The input kinds of MsgWaitForMultipleObjects' wake mask.
inline constexpr DWORD QS_KEY = 0x0001;
inline constexpr DWORD QS_MOUSEMOVE = 0x0002;
inline constexpr DWORD QS_MOUSEBUTTON = 0x0004;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;
inline constexpr DWORD QS_TIMER = 0x0010;
inline constexpr DWORD QS_PAINT = 0x0020;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_HOTKEY = 0x0080;
inline constexpr DWORD QS_ALLEVENTS = 0x00BF;
inline constexpr DWORD QS_ALLINPUT = 0x00FF;

// Waits (real time, not the virtual clock) until one of the objects is
// signalled, answering WAIT_OBJECT_0 + its index as WaitForMultipleObjects
// does, or until the calling thread's queue holds a message or a due timer
// tick while `wake_mask` is not 0: then WAIT_OBJECT_0 + count. The objects
// are looked at first, so an object already signalled wins over waiting
// input. Posted input is noticed within a millisecond. WAIT_TIMEOUT after
// `milliseconds` (INFINITE: never); WAIT_FAILED for a bad handle. With no
// objects only input (or the timeout) ends the wait.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL wait_all, DWORD milliseconds,
                                DWORD wake_mask);

namespace qv::ui {

// Delivers the calling thread's queued messages and due timer ticks, in
// order, until none is left; returns how many were taken. Messages that a
// handler posts meanwhile are delivered too, up to a bound that keeps a
// handler which always posts again from looping forever.
int pump();
// The virtual clock in milliseconds.
uint64_t clock_now();
// Moves the virtual clock on; timers that become due tick at the next pump.
void advance_clock(uint64_t ms);
// Moves the clock from one due tick of the calling thread's timers to the
// next, pumping after each, until no timer is due within `max_ms` of the
// start; returns the milliseconds the clock moved.
uint64_t run_timers(uint64_t max_ms);
// Messages waiting in the calling thread's queue (timer ticks not counted).
size_t queued_messages();
// Forgets the calling thread's queued messages (tests).
void clear_queue();

}  // namespace qv::ui
