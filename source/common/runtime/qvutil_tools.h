// Small shared tools: tests between axis-aligned boxes, an orthonormal pair
// of directions in the plane of three points, replacement of one colour in a
// bitmap, one-shot delayed calls, and the message hook that lets a modeless
// dialog handle its keyboard navigation inside a host's message loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/win/wintypes.h"

// ---- boxes: {min x, min y, min z, max x, max y, max z} ----

// 1 when the boxes are apart by more than 2^-23 on some axis, else 0.
int BoxesDisjoint(const double a[6], const double b[6]);
// Grows `dst` so that it holds `src` too.
void ExtendBox(const double src[6], double dst[6]);
// 0 identical, 2 b strictly inside a, 1 b inside a with faces allowed to
// coincide, -1 the closed boxes share a point, -3 apart.
int BoxRelation(const double a[6], const double b[6]);

// ---- vectors ----

// From the points {P0, P1, P2} (x, y, z each): u along P1 - P0 and v the
// part of P2 - P0 normal to u, both of unit length (a zero vector stays zero).
void PlaneFrameFromPoints(const float points[9], float u[3], float v[3]);

// ---- bitmaps ----

// A 32-bit pixel buffer laid out as a bottom-up DIB: rows from the bottom,
// each pixel 0x00RRGGBB.
struct QvBitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // width * height, row 0 at the bottom
};

// A copy of `bitmap` in which every pixel of the colour `old_color` has
// become `new_color`; colours are COLORREF values 0x00BBGGRR. Null for no
// bitmap or a bitmap whose size does not match its pixels. The bitmap passed
// in is not changed.
std::unique_ptr<QvBitmap> ReplaceBitmapColor(const QvBitmap* bitmap, uint32_t old_color, uint32_t new_color);

// ---- one-shot delayed calls ----

using TimerCallbackFunction = void (*)(int32_t argument);

// Calls `function(argument)` once, `delay_ms` milliseconds from now, from
// PumpTimerCallbacks on the thread that pumps. 1 when scheduled, 0 for no
// function.
int SetTimerCallback(uint32_t delay_ms, TimerCallbackFunction function, int32_t argument, HWND window);

// The timer procedure: stops timer `id` and runs its call once; an id
// without a pending call is ignored.
void TimerCallbackProc(HWND window, uint32_t message, uintptr_t id, uint32_t time);

// Runs every delayed call that is due by the timer clock; the number run.
int PumpTimerCallbacks();

// The timer clock in milliseconds; null restores the steady clock (tests set
// a virtual clock). Clears no pending call.
using TimerClock = uint64_t (*)();
void SetTimerClock(TimerClock clock);

// Drops every pending call (tests).
void TimerCallbacks_reset();

// ---- dialog message hook ----

// A window message as the message-retrieval hook sees it.
struct QvMsg {
  HWND hwnd = nullptr;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// Asks whether the dialog handles a message as a dialog message (keyboard
// navigation); the dialog layer binds it.
using DialogMessagePredicate = std::function<bool(HWND dialog, const QvMsg& msg)>;
void SetDialogMessagePredicate(DialogMessagePredicate predicate);

// The next hook of the chain, as stored by the code that installs the hook.
using NextHookFunction = intptr_t (*)(int code, uintptr_t remove_flag, QvMsg* msg);
void SetDialogHookNext(NextHookFunction next);

HWND SetHookDialog(HWND dialog);

// Neutralises a keyboard message (256..264) being removed from the queue
// when the hook dialog takes it; always continues the chain.
intptr_t DialogMsgHookProc(int code, uintptr_t remove_flag, QvMsg* msg);
