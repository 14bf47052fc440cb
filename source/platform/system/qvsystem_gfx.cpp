// Window surfaces and the current OpenGL context of each thread: a window
// and a context are made in one module and used in another, so the tables
// that find them live once per process.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/qvsystem.h"

namespace {

// The tables hold plain pointers and free nothing; whoever gets a pointer back from an exchange or
// a take decides what becomes of it.
struct SState {
  std::mutex lock;
  std::map<void*, void*> surfaces;
  // Only the window is kept, not its surface, so a surface exchanged later is found without
  // setting the screen again.
  void* screen = nullptr;
  std::map<uint32_t, std::pair<void*, void*>> current;
  // Keyed by the text of the kind, not by its address, so equal names from different modules share
  // one pool.
  std::map<std::string, std::vector<void*>> retired;
};

// Never destroyed; see qvsystem_queue.cpp.
SState& state() {
  static SState* s = new SState;
  return *s;
}

}  // namespace

QVSYS_API void* qvsys_gfx_exchange_surface(void* hwnd, void* surface) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto found = s.surfaces.find(hwnd);
  // Read before the table changes, because the assignment below overwrites the same entry. A null
  // surface removes the entry, and the old pointer still goes back to the caller.
  void* previous = found != s.surfaces.end() ? found->second : nullptr;
  if (surface != nullptr) {
    s.surfaces[hwnd] = surface;
  } else if (found != s.surfaces.end()) {
    s.surfaces.erase(found);
  }
  return previous;
}

QVSYS_API void* qvsys_gfx_surface(void* hwnd) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // A null window stands for the screen window set last.
  if (hwnd == nullptr) hwnd = s.screen;
  auto found = s.surfaces.find(hwnd);
  return found != s.surfaces.end() ? found->second : nullptr;
}

QVSYS_API void qvsys_gfx_set_screen(void* hwnd) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.screen = hwnd;
}

QVSYS_API void qvsys_gfx_set_current(uint32_t thread, void* context, void* dc) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // A null context means that the thread has none current, so its entry goes and `dc` is ignored.
  if (context == nullptr) {
    s.current.erase(thread);
  } else {
    s.current[thread] = {context, dc};
  }
}

QVSYS_API void qvsys_gfx_current(uint32_t thread, void** context, void** dc) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto found = s.current.find(thread);
  // Both outputs are set to null when the thread has no entry, so callers need not clear them
  // first.
  if (context != nullptr) *context = found != s.current.end() ? found->second.first : nullptr;
  if (dc != nullptr) *dc = found != s.current.end() ? found->second.second : nullptr;
}

QVSYS_API void qvsys_gfx_pool_give(const char* kind, void* record) {
  if (kind == nullptr || record == nullptr) return;
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.retired[kind].push_back(record);
}

QVSYS_API void* qvsys_gfx_pool_take(const char* kind) {
  if (kind == nullptr) return nullptr;
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto found = s.retired.find(kind);
  // A kind whose records were all taken keeps its empty list, so finding the key is not enough
  // before calling back().
  if (found == s.retired.end() || found->second.empty()) return nullptr;
  // The record given last is taken first, and it leaves the pool, so two takers cannot get the
  // same one.
  void* record = found->second.back();
  found->second.pop_back();
  return record;
}
