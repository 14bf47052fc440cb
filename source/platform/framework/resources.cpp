// A module's resource handle and resource libraries; see resources.h.
#include "platform/framework/resources.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <mutex>
#include <vector>

namespace {

// Marks a live resource library; a freed one keeps its entry with the mark
// cleared, so that a stale handle reads nothing instead of freed memory.
constexpr uint64_t kLiveSignature = 0x5352434C49425221ull;

// The entry's address is the handle given out, so an entry is neither moved nor destroyed while
// the module runs; freeing clears its mark and its table only.
struct SResourceLibrary {
  std::atomic<uint64_t> signature{kLiveSignature};
  std::unique_ptr<StringTable> table;
};

std::mutex LibrariesLock;
// Held by pointer, so growth of the vector leaves the handles valid. LibrariesLock must be held
// while the list is read or extended.
std::vector<std::unique_ptr<SResourceLibrary>>& libraries() {
  static std::vector<std::unique_ptr<SResourceLibrary>> entries;
  return entries;
}

// Compares addresses only and reads an entry just after a match, so a handle from elsewhere, such
// as the module's instance handle, is never dereferenced.
SResourceLibrary* live_library(HINSTANCE handle) {
  if (handle == nullptr) return nullptr;
  const std::lock_guard<std::mutex> hold(LibrariesLock);
  for (const auto& entry : libraries())
    if (reinterpret_cast<HINSTANCE>(entry.get()) == handle)
      return entry->signature.load() == kLiveSignature ? entry.get() : nullptr;
  return nullptr;
}

// Its address is the module's instance handle: every module (and every
// private copy of a library) has its own copy of this layer.
char ModuleIdentity;

// Null stands for the module's own instance handle; storing null therefore switches back to it.
std::atomic<HINSTANCE> CurrentResources{nullptr};

// Only `text` is lowered, so `end` must be given in lower case.
bool ends_with_no_case(const std::wstring& text, const std::wstring& end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (static_cast<wchar_t>(std::towlower(static_cast<wint_t>(text[text.size() - end.size() + i]))) != end[i])
      return false;
  return true;
}

}  // namespace

HINSTANCE AfxGetInstanceHandle() { return reinterpret_cast<HINSTANCE>(&ModuleIdentity); }

HINSTANCE AfxGetResourceHandle() {
  HINSTANCE current = CurrentResources.load();
  return current != nullptr ? current : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE resources) { CurrentResources.store(resources); }

namespace qv {

HINSTANCE resource_library_from_table(std::unique_ptr<StringTable> table) {
  if (!table) return nullptr;
  auto entry = std::make_unique<SResourceLibrary>();
  entry->table = std::move(table);
  const std::lock_guard<std::mutex> hold(LibrariesLock);
  libraries().push_back(std::move(entry));
  return reinterpret_cast<HINSTANCE>(libraries().back().get());
}

std::wstring resource_file_name(const std::wstring& name) {
  // Both endings are four characters long, hence the one cut: "Texts.DLL" gives "Texts.str",
  // "Texts" gives "Texts.str" and "Texts.txt" gives "Texts.txt.str".
  if (ends_with_no_case(name, L".dll") || ends_with_no_case(name, L".str"))
    return name.substr(0, name.size() - 4) + L".str";
  return name + L".str";
}

BOOL FreeResourceLibrary(HINSTANCE library) {
  SResourceLibrary* entry = live_library(library);
  if (entry == nullptr) return FALSE;
  // live_library has released the lock by now; LibrariesLock is not recursive, so holding it
  // across that call would deadlock.
  const std::lock_guard<std::mutex> hold(LibrariesLock);
  entry->signature.store(0);
  entry->table.reset();
  return TRUE;
}

bool is_resource_library(HINSTANCE handle) { return live_library(handle) != nullptr; }

bool load_resource_string(HINSTANCE library, UINT id, std::wstring& text) {
  if (library == nullptr) library = AfxGetResourceHandle();
  // The instance handle fails here, which is how a module without a resource library finds no
  // strings.
  if (live_library(library) == nullptr) return false;
  const std::lock_guard<std::mutex> hold(LibrariesLock);
  auto* entry = reinterpret_cast<SResourceLibrary*>(library);
  // The library may have been freed between the check above and taking the lock; its entry still
  // exists then, but without a table.
  if (!entry->table) return false;
  const auto found = entry->table->find(static_cast<int32_t>(id));
  if (found == entry->table->end()) return false;
  text = found->second;
  return true;
}

BOOL LoadString(std::wstring& text, UINT id) {
  // load_resource_string leaves `text` alone on failure, so it is emptied first.
  text.clear();
  return load_resource_string(nullptr, id, text) ? TRUE : FALSE;
}

}  // namespace qv

int LoadStringW(HINSTANCE library, UINT id, LPWSTR buffer, int max) {
  if (buffer == nullptr || max <= 0) return 0;
  std::wstring text;
  if (!qv::load_resource_string(library, id, text)) {
    buffer[0] = L'\0';
    return 0;
  }
  // One place is kept for the terminator: with max 4, "Hello" is stored as "Hel" and the answer is
  // 3.
  const size_t copied = std::min(text.size(), static_cast<size_t>(max - 1));
  text.copy(buffer, copied);
  buffer[copied] = L'\0';
  return static_cast<int>(copied);
}
