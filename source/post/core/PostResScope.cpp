// The post-processor's resource scope (see PostResScope.h).
#include "post/core/PostResScope.h"

#include <mutex>

#include "platform/framework/resources.h"

namespace {

// Built at first use, so it is ready even for calls made during static initialisation. It is
// recursive because code inside a scope may call the functions here again.
std::recursive_mutex& resource_lock() {
  static std::recursive_mutex lock;
  return lock;
}

HINSTANCE resourceLibrary = nullptr;
HINSTANCE savedResourceHandle = nullptr;

}  // namespace

HINSTANCE GetPostResourceLibrary() {
  std::lock_guard<std::recursive_mutex> hold(resource_lock());
  return resourceLibrary;
}

void SetPostResourceLibrary(HINSTANCE library) {
  std::lock_guard<std::recursive_mutex> hold(resource_lock());
  resourceLibrary = library;
}

int EnterPostResScope() {
  resource_lock().lock();
  // A nested enter must not save again: the handle in force by then may be the resource library's
  // own.
  if (!savedResourceHandle) savedResourceHandle = AfxGetResourceHandle();
  if (!resourceLibrary) return 0;
  AfxSetResourceHandle(resourceLibrary);
  return 1;
}

int LeavePostResScope() {
  int restored = 0;
  if (savedResourceHandle) {
    AfxSetResourceHandle(savedResourceHandle);
    savedResourceHandle = nullptr;
    restored = 1;
  }
  // Unlocked last, so another thread cannot enter before the handle is back. It must run on the
  // thread that entered.
  resource_lock().unlock();
  return restored;
}

std::wstring LoadPostString(unsigned id) {
  CPostResScope scope;
  if (!scope.loaded()) return {};
  std::wstring text;
  qv::LoadString(text, id);
  return text;
}
