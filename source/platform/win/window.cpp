// Message windows; see window.h.
#include "platform/win/window.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "platform/win/sync.h"

namespace {

// Marks a live entry; anything else at a handle's address is not a window.
constexpr uint64_t kLiveSignature = 0x574E44514D534721ull;

struct SWindowEntry {
  std::atomic<uint64_t> signature{kLiveSignature};
  WNDPROC procedure;
  void* user;
  DWORD thread;
};

// Every entry this module made, live or destroyed; see DestroyWindow.
std::mutex RegistryLock;
std::vector<std::unique_ptr<SWindowEntry>>& registry() {
  static std::vector<std::unique_ptr<SWindowEntry>> entries;
  return entries;
}

SWindowEntry* live_entry(HWND window) {
  auto* entry = reinterpret_cast<SWindowEntry*>(window);
  if (entry == nullptr || entry->signature.load() != kLiveSignature) return nullptr;
  return entry;
}

}  // namespace

HWND CreateMessageWindow(WNDPROC procedure, void* user) {
  if (procedure == nullptr) return nullptr;
  auto entry = std::make_unique<SWindowEntry>();
  entry->procedure = procedure;
  entry->user = user;
  entry->thread = GetCurrentThreadId();
  const std::lock_guard<std::mutex> hold(RegistryLock);
  registry().push_back(std::move(entry));
  return reinterpret_cast<HWND>(registry().back().get());
}

// The entry stays in its module's registry until the process ends: a
// sender in another module that still holds the handle then reads a
// cleared signature instead of freed memory. A window costs a few bytes,
// and clients make a handful.
BOOL DestroyWindow(HWND window) {
  SWindowEntry* entry = live_entry(window);
  if (entry == nullptr) return FALSE;
  entry->signature.store(0);
  return TRUE;
}

BOOL IsWindow(HWND window) { return live_entry(window) != nullptr ? TRUE : FALSE; }

void* GetWindowUserData(HWND window) {
  SWindowEntry* entry = live_entry(window);
  return entry != nullptr ? entry->user : nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* process) {
  SWindowEntry* entry = live_entry(window);
  if (entry == nullptr) return 0;
  if (process != nullptr) *process = static_cast<DWORD>(getpid());
  return entry->thread;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  SWindowEntry* entry = live_entry(window);
  return entry != nullptr ? entry->procedure(window, message, wparam, lparam) : 0;
}
