// Box, vector, bitmap, timer and hook tools (see qvutil_tools.h).
#include "common/runtime/qvutil_tools.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr double kBoxGap = 1.1920928955078125e-7;  // 2^-23: closer boxes touch

// Delayed calls: one record per running timer id, under one lock; the call
// itself runs outside the lock so that it may schedule another.
struct STimerRecord {
  TimerCallbackFunction function;
  int32_t argument;
  uint64_t due_ms;
};
std::mutex g_timer_lock;
std::map<uintptr_t, STimerRecord> g_timers;  // timer id -> pending call
// Ids only count up, and TimerCallbacks_reset does not restart them, so a late timer message for a
// dropped call cannot start a newer one.
uintptr_t g_next_timer_id = 1;
std::atomic<TimerClock> g_timer_clock{nullptr};

uint64_t steady_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t timer_now() {
  TimerClock clock = g_timer_clock.load();
  return clock != nullptr ? clock() : steady_ms();
}

// Hook state: the dialog whose keyboard messages are handled and the chain.
std::mutex g_hook_lock;
HWND g_hook_dialog = nullptr;
NextHookFunction g_hook_next = nullptr;
DialogMessagePredicate g_dialog_predicate;

constexpr uint32_t kFirstKeyMessage = 256;  // WM_KEYDOWN
constexpr uint32_t kLastKeyMessage = 264;   // WM_KEYLAST
constexpr uintptr_t kPmRemove = 1;

// Swaps the lowest and third bytes and clears the top one: 0x0000FF becomes 0xFF0000, and a second
// swap brings it back.
uint32_t swap_red_blue(uint32_t color) {
  return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

}  // namespace

// A box holds its minimum in elements 0 to 2 and its maximum in 3 to 5. A gap along a single axis
// is enough to separate two boxes; touching or overlapping ones give 0.
int BoxesDisjoint(const double a[6], const double b[6]) {
  for (int axis = 0; axis < 3; ++axis) {
    if (a[axis] - b[axis + 3] > kBoxGap || b[axis] - a[axis + 3] > kBoxGap) return 1;
  }
  return 0;
}

// `dst` must already hold a box, since it is only ever widened. A NaN in `src` fails both
// comparisons and changes nothing.
void ExtendBox(const double src[6], double dst[6]) {
  for (int axis = 0; axis < 3; ++axis) {
    if (src[axis] < dst[axis]) dst[axis] = src[axis];
    if (src[axis + 3] > dst[axis + 3]) dst[axis + 3] = src[axis + 3];
  }
}

// Tells how b lies to a: 0 identical, 2 strictly inside, 1 inside but touching a side, -1 sharing
// some space or a border, -3 apart. The order matters: with a 0..10 and b 2..5 on each axis the
// result is 2, with the two exchanged it is -1. No tolerance applies here, unlike in
// BoxesDisjoint.
int BoxRelation(const double a[6], const double b[6]) {
  bool identical = true;
  // Bits are compared, not values, so boxes that differ only in 0.0 against -0.0 go on to the
  // tests below and give 1.
  for (int i = 0; i < 6; ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) identical = false;
  if (identical) return 0;

  bool strictly_inside = true;
  bool inside = true;
  bool sharing = true;
  for (int axis = 0; axis < 3; ++axis) {
    const double amin = a[axis], amax = a[axis + 3], bmin = b[axis], bmax = b[axis + 3];
    if (!(bmin > amin && bmax < amax)) strictly_inside = false;
    if (!(bmin >= amin && bmax <= amax)) inside = false;
    if (bmin > amax || amin > bmax) sharing = false;
  }
  if (strictly_inside) return 2;
  if (inside) return 1;
  if (sharing) return -1;
  return -3;
}

// u is the direction from the first point to the second; v is the part of the way to the third
// that is perpendicular to u, scaled to length 1. Points (0,0,0), (2,0,0), (1,3,0) give a dot of
// 2, w = (0,3,0), u = (1,0,0) and v = (0,1,0).
void PlaneFrameFromPoints(const float points[9], float u[3], float v[3]) {
  double d1[3], d2[3];
  for (int i = 0; i < 3; ++i) {
    d1[i] = static_cast<double>(points[3 + i]) - points[i];
    d2[i] = static_cast<double>(points[6 + i]) - points[i];
  }
  const double l2 = d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2];
  double length = std::sqrt(l2);
  // If the first two points coincide, this avoids a division by zero: u becomes zero and w is
  // simply d2.
  if (length == 0.0) length = 1.0;
  const double dot = d2[0] * d1[0] + d2[1] * d1[1] + d2[2] * d1[2];
  double w[3];
  for (int i = 0; i < 3; ++i) {
    u[i] = static_cast<float>(d1[i] / length);
    w[i] = d2[i] - (dot / (length * length)) * d1[i];
  }
  const double wl = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  for (int i = 0; i < 3; ++i) v[i] = static_cast<float>(wl != 0.0 ? w[i] / wl : w[i]);
}

std::unique_ptr<QvBitmap> ReplaceBitmapColor(const QvBitmap* bitmap, uint32_t old_color, uint32_t new_color) {
  if (bitmap == nullptr || bitmap->width < 0 || bitmap->height < 0) return nullptr;
  // The product is formed in size_t because two large int sizes could overflow.
  if (bitmap->pixels.size() != static_cast<size_t>(bitmap->width) * static_cast<size_t>(bitmap->height))
    return nullptr;
  auto copy = std::make_unique<QvBitmap>(*bitmap);
  // The colours carry red in the low byte, the pixels blue. The whole pixel is compared, so one
  // with a nonzero top byte never matches.
  const uint32_t old_pixel = swap_red_blue(old_color & 0xFFFFFFu);
  const uint32_t new_pixel = swap_red_blue(new_color & 0xFFFFFFu);
  for (uint32_t& pixel : copy->pixels)
    if (pixel == old_pixel) pixel = new_pixel;
  return copy;
}

int SetTimerCallback(uint32_t delay_ms, TimerCallbackFunction function, int32_t argument, HWND window) {
  if (function == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_timer_lock);
  const uintptr_t id = g_next_timer_id++;
  // The clock is called with the lock held, so a clock set through SetTimerClock must not call the
  // timer functions that take this lock.
  g_timers[id] = STimerRecord{function, argument, timer_now() + delay_ms};
  return 1;
}

void TimerCallbackProc(HWND window, uint32_t message, uintptr_t id, uint32_t time) {
  STimerRecord record{};
  {
    std::lock_guard<std::mutex> lock(g_timer_lock);
    auto it = g_timers.find(id);
    if (it == g_timers.end()) return;
    record = it->second;
    // The record is erased before the call, so each scheduled call runs at most once, even if its
    // message arrives twice.
    g_timers.erase(it);
  }
  record.function(record.argument);
}

int PumpTimerCallbacks() {
  const uint64_t now = timer_now();
  // Due ids are collected first and run without the lock. A call scheduled by a running callback
  // waits for the next pump, even with no delay. Calls run in the order they were scheduled, not
  // by due time.
  std::vector<uintptr_t> due;
  {
    std::lock_guard<std::mutex> lock(g_timer_lock);
    for (const auto& [id, record] : g_timers)
      if (record.due_ms <= now) due.push_back(id);
  }
  for (uintptr_t id : due) TimerCallbackProc(nullptr, 0x0113 /* WM_TIMER */, id, static_cast<uint32_t>(now));
  return static_cast<int>(due.size());
}

void SetTimerClock(TimerClock clock) { g_timer_clock.store(clock); }

void TimerCallbacks_reset() {
  std::lock_guard<std::mutex> lock(g_timer_lock);
  g_timers.clear();
}

void SetDialogMessagePredicate(DialogMessagePredicate predicate) {
  std::lock_guard<std::mutex> lock(g_hook_lock);
  g_dialog_predicate = std::move(predicate);
}

void SetDialogHookNext(NextHookFunction next) {
  std::lock_guard<std::mutex> lock(g_hook_lock);
  g_hook_next = next;
}

// Returns the dialog just set, not the previous one; null switches the key handling off.
HWND SetHookDialog(HWND dialog) {
  std::lock_guard<std::mutex> lock(g_hook_lock);
  g_hook_dialog = dialog;
  return dialog;
}

intptr_t DialogMsgHookProc(int code, uintptr_t remove_flag, QvMsg* msg) {
  HWND dialog;
  NextHookFunction next;
  DialogMessagePredicate predicate;
  {
    // The state is copied under the lock and used after it is released, so the predicate and the
    // next hook may call the setters without blocking.
    std::lock_guard<std::mutex> lock(g_hook_lock);
    dialog = g_hook_dialog;
    next = g_hook_next;
    predicate = g_dialog_predicate;
  }
  if (code >= 0 && remove_flag == kPmRemove && msg != nullptr && msg->message >= kFirstKeyMessage &&
      msg->message <= kLastKeyMessage && dialog != nullptr && predicate && predicate(dialog, *msg)) {
    // A key the dialog has handled becomes message 0 (WM_NULL), so the message loop does not act
    // on it again. The next hook is still called and sees the cleared message.
    msg->message = 0;
    msg->wParam = 0;
    msg->lParam = 0;
  }
  return next != nullptr ? next(code, remove_flag, msg) : 0;
}
