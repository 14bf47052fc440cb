// Message queues, thread timers on the virtual clock, and thread hooks.
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/system/qvsystem.h"

namespace {

constexpr uint32_t kWmTimer = 0x113;
// Windows raises shorter periods to this one.
constexpr uint32_t kMinimumPeriod = 10;
// Ids of timers without a window; Windows hands out large values too,
// which keeps them apart from the small ids a caller gives its windows'.
constexpr uint32_t kFirstThreadTimerId = 0x7F00;

// A timer is identified by its window and id within its thread's list. No tick is ever stored: a
// peek works it out by comparing `due` with the clock.
struct STimer {
  void* hwnd;
  uint32_t id;
  uint32_t period;
  void* proc;
  // Absolute time on the virtual clock in milliseconds, moved on by one period for each tick
  // removed.
  uint64_t due;
  uint64_t order;  // creation order breaks ties between timers due together
};

struct SHook {
  uintptr_t handle;  // grows with every installation: later hooks run first
  uint32_t thread;
  int32_t type;
  void* proc;
  void* module;
};

struct SState {
  std::mutex lock;
  // Moves only through qvsys_clock_advance, so timers stand still between calls however much real
  // time passes.
  uint64_t now = 0;
  std::map<uint32_t, std::deque<qvsys_msg>> queues;
  std::map<uint32_t, std::vector<STimer>> timers;
  uint32_t nextTimerId = kFirstThreadTimerId;
  uint64_t nextTimerOrder = 1;
  std::vector<SHook> hooks;
  // Starts at 1 because 0 means "no hook" in results and "start of the chain" in qvsys_hook_next.
  uintptr_t nextHook = 1;
};

// Never destroyed: modules call in from their own static destructors at
// process exit, in an order nobody controls.
SState& state() {
  static SState* s = new SState;
  return *s;
}

// A null window accepts messages for any window, and a range of 0 to 0 accepts any message;
// otherwise both ends of the range are included.
bool matches(const qvsys_msg& m, void* hwnd, uint32_t first, uint32_t last) {
  if (hwnd != nullptr && m.hwnd != hwnd) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

// The due timer that ticks first: earliest due time, then creation order.
STimer* first_due(std::vector<STimer>& list, uint64_t now, void* hwnd) {
  STimer* best = nullptr;
  for (STimer& t : list) {
    if (t.due > now || (hwnd != nullptr && t.hwnd != hwnd)) continue;
    if (best == nullptr || t.due < best->due || (t.due == best->due && t.order < best->order)) best = &t;
  }
  return best;
}

// Makes a timer message on demand for the thread's first due timer. The caller must hold the lock,
// and `out` is written only when the result is true.
bool timer_message(SState& s, uint32_t thread, void* hwnd, uint32_t first, uint32_t last, int remove,
                   qvsys_msg* out) {
  // A filter whose range leaves out the timer message must not use up a tick.
  if ((first != 0 || last != 0) && (kWmTimer < first || kWmTimer > last)) return false;
  auto it = s.timers.find(thread);
  if (it == s.timers.end()) return false;
  STimer* t = first_due(it->second, s.now, hwnd);
  if (t == nullptr) return false;
  *out = qvsys_msg{t->hwnd, kWmTimer, t->id, reinterpret_cast<intptr_t>(t->proc),
                   static_cast<uint32_t>(t->due), 0, 0};
  // One period is added, not the time since the last tick, so a long advance yields every tick in
  // turn. A timer set at 0 with period 10 and peeked at 35 ticks for 10, 20 and 30, then waits for
  // 40. Without `remove` the same tick is reported again.
  if (remove) t->due += t->period;
  return true;
}

// Looks through the timers of all threads, so an id given to a timer without a window is unique in
// the process. Timers with a window are skipped, as their ids belong to their callers.
bool thread_timer_id_in_use(SState& s, uint32_t id) {
  for (const auto& [thread, list] : s.timers)
    for (const STimer& t : list)
      if (t.hwnd == nullptr && t.id == id) return true;
  return false;
}

uint32_t new_thread_timer_id(SState& s) {
  // The search begins after the id handed out last, so a killed timer's id is not reused at once.
  // Should the counter wrap, 0 is passed over.
  uint32_t id = s.nextTimerId;
  while (id == 0 || thread_timer_id_in_use(s, id)) ++id;
  s.nextTimerId = id + 1;
  return id;
}

}  // namespace

QVSYS_API uint64_t qvsys_clock_now(void) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.now;
}

QVSYS_API uint64_t qvsys_clock_advance(uint64_t ms) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Nothing is posted here; timers that became due show up at the next peek of their thread.
  s.now += ms;
  return s.now;
}

QVSYS_API void qvsys_post(uint32_t thread, const qvsys_msg* msg) {
  if (msg == nullptr) return;
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.queues[thread].push_back(*msg);
}

QVSYS_API int qvsys_peek(uint32_t thread, void* hwnd, uint32_t first, uint32_t last, int remove,
                         qvsys_msg* out) {
  if (out == nullptr) return 0;
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto q = s.queues.find(thread);
  if (q != s.queues.end()) {
    auto& queue = q->second;
    // The first match is taken even from the middle of the queue, and the messages it jumps over
    // keep their order.
    auto it = std::find_if(queue.begin(), queue.end(),
                           [&](const qvsys_msg& m) { return matches(m, hwnd, first, last); });
    if (it != queue.end()) {
      *out = *it;
      if (remove) queue.erase(it);
      return 1;
    }
  }
  // Timers are tried only when no posted message matches, so a due timer waits behind matching
  // posted messages.
  return timer_message(s, thread, hwnd, first, last, remove, out) ? 1 : 0;
}

QVSYS_API size_t qvsys_queue_length(uint32_t thread) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Only posted messages are counted; a due timer is not in the queue.
  auto q = s.queues.find(thread);
  return q == s.queues.end() ? 0 : q->second.size();
}

QVSYS_API void qvsys_queue_clear(uint32_t thread) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // The thread's timers live in a table of their own and keep running.
  s.queues.erase(thread);
}

QVSYS_API uint32_t qvsys_set_timer(uint32_t thread, void* hwnd, uint32_t id, uint32_t period_ms, void* proc) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // The lower bound also keeps the period above zero; with zero, removing a tick would not move
  // `due`, and a loop that drains the messages would never end.
  const uint32_t period = std::max(period_ms, kMinimumPeriod);
  auto& list = s.timers[thread];
  for (STimer& t : list) {
    if (t.hwnd == hwnd && t.id == id) {
      t.period = period;
      t.proc = proc;
      // Setting an existing timer again restarts its wait from now and replaces its procedure, but
      // keeps its id and its place in the creation order.
      t.due = s.now + period;
      return id;
    }
  }
  // Without a window the caller's id serves only to find an existing timer; a new one gets its own
  // id, so the caller must use the returned value to kill it.
  if (hwnd == nullptr) id = new_thread_timer_id(s);
  list.push_back(STimer{hwnd, id, period, proc, s.now + period, s.nextTimerOrder++});
  return id;
}

QVSYS_API int qvsys_kill_timer(uint32_t thread, void* hwnd, uint32_t id) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.timers.find(thread);
  if (it == s.timers.end()) return 0;
  auto& list = it->second;
  const auto found =
      std::find_if(list.begin(), list.end(), [&](const STimer& t) { return t.hwnd == hwnd && t.id == id; });
  if (found == list.end()) return 0;
  list.erase(found);
  // Erasing the map entry ends the life of `list`, so this has to be the last use of it.
  if (list.empty()) s.timers.erase(it);
  return 1;
}

QVSYS_API int qvsys_next_timer_due(uint32_t thread, uint64_t* due) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.timers.find(thread);
  if (it == s.timers.end() || it->second.empty()) return 0;
  // The result may lie in the past when ticks are still waiting to be peeked. The emptiness check
  // above is what allows front() here.
  uint64_t earliest = it->second.front().due;
  for (const STimer& t : it->second) earliest = std::min(earliest, t.due);
  if (due != nullptr) *due = earliest;
  return 1;
}

QVSYS_API size_t qvsys_timer_count(uint32_t thread) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.timers.find(thread);
  return it == s.timers.end() ? 0 : it->second.size();
}

QVSYS_API uintptr_t qvsys_hook_set(uint32_t thread, int32_t type, void* proc, void* module) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  const uintptr_t handle = s.nextHook++;
  s.hooks.push_back(SHook{handle, thread, type, proc, module});
  return handle;
}

QVSYS_API int qvsys_hook_remove(uintptr_t hook) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  const auto it = std::find_if(s.hooks.begin(), s.hooks.end(), [&](const SHook& h) { return h.handle == hook; });
  if (it == s.hooks.end()) return 0;
  s.hooks.erase(it);
  return 1;
}

// Handles grow with installation and the chain runs from the newest hook
// to the oldest, so "the one after" is the live hook with the largest
// handle below `after`; that stays well defined when `after` is gone.
QVSYS_API uintptr_t qvsys_hook_next(uint32_t thread, int32_t type, uintptr_t after, void** proc) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // With live hooks 3, 5 and 8 of this thread and type, `after` 0 gives 8, 8 gives 5, and 5 gives
  // 3, even if 5 was removed while it ran. `proc` is left alone at the end of the chain.
  const SHook* next = nullptr;
  for (const SHook& h : s.hooks) {
    if (h.thread != thread || h.type != type) continue;
    if (after != 0 && h.handle >= after) continue;
    if (next == nullptr || h.handle > next->handle) next = &h;
  }
  if (next == nullptr) return 0;
  if (proc != nullptr) *proc = next->proc;
  return next->handle;
}

QVSYS_API int qvsys_hook_info(uintptr_t hook, uint32_t* thread, int32_t* type) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  for (const SHook& h : s.hooks) {
    if (h.handle != hook) continue;
    if (thread != nullptr) *thread = h.thread;
    if (type != nullptr) *type = h.type;
    return 1;
  }
  return 0;
}
