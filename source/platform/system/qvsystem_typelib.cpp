// The type-library registry: module paths by LIBID and version, and the
// library each registration has loaded.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system/qvsystem.h"

namespace {

// Identified by library id, major and minor together; registering the same three again updates the
// entry instead of adding another.
struct SRegistration {
  unsigned char libid[16];
  uint16_t major;
  uint16_t minor;
  std::wstring path;
  void* library;  // null until loaded
};

struct SState {
  std::mutex lock;
  std::vector<SRegistration> registrations;
};

// Never destroyed; see qvsystem_queue.cpp.
SState& state() {
  static SState* s = new SState;
  return *s;
}

// The caller must hold the lock. The pointer leads into the vector, so it is good only until a
// registration is added or erased.
SRegistration* find_exact(SState& s, const void* libid16, uint16_t major, uint16_t minor) {
  for (SRegistration& r : s.registrations)
    if (r.major == major && r.minor == minor && std::memcmp(r.libid, libid16, sizeof r.libid) == 0) return &r;
  return nullptr;
}

}  // namespace

QVSYS_API int qvsys_typelib_register(const void* libid16, uint16_t major, uint16_t minor, const wchar_t* path,
                                     void** dropped) {
  if (dropped != nullptr) *dropped = nullptr;
  if (libid16 == nullptr || path == nullptr) return 0;
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (SRegistration* r = find_exact(s, libid16, major, minor)) {
    // The same path again keeps the library already loaded, and `dropped` stays null.
    if (r->path == path) return 1;
    r->path = path;
    // A library loaded from the old path no longer fits the entry, so it is handed to the caller
    // and the entry counts as not loaded.
    if (dropped != nullptr) *dropped = r->library;
    r->library = nullptr;
    return 1;
  }
  SRegistration entry{{}, major, minor, path, nullptr};
  std::memcpy(entry.libid, libid16, sizeof entry.libid);
  s.registrations.push_back(std::move(entry));
  return 1;
}

QVSYS_API int qvsys_typelib_unregister(const void* libid16, uint16_t major, uint16_t minor, void** dropped) {
  if (dropped != nullptr) *dropped = nullptr;
  if (libid16 == nullptr) return 0;
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  SRegistration* r = find_exact(s, libid16, major, minor);
  if (r == nullptr) return 0;
  if (dropped != nullptr) *dropped = r->library;
  // Turns the pointer back into an index, since erase needs an iterator. This invalidates `r`, so
  // its library is read beforehand.
  s.registrations.erase(s.registrations.begin() + (r - s.registrations.data()));
  return 1;
}

QVSYS_API int qvsys_typelib_find(const void* libid16, uint16_t major, uint16_t minor, qvsys_typelib_visitor take,
                                 void* context) {
  if (libid16 == nullptr) return 0;
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  const SRegistration* best = nullptr;
  for (const SRegistration& r : s.registrations) {
    // The major version must be equal and the minor at least the one asked for. Among those the
    // highest minor wins: with 1.1, 1.3 and 1.5 registered, asking for 1.2 gives 1.5.
    if (r.major != major || r.minor < minor || std::memcmp(r.libid, libid16, sizeof r.libid) != 0) continue;
    if (best == nullptr || r.minor > best->minor) best = &r;
  }
  if (best == nullptr) return 0;
  // Runs under the lock, so `take` must copy the path if it needs it later and must not call back
  // into this registry. The minor passed is the one found, not the one requested.
  if (take != nullptr) take(context, best->path.c_str(), best->minor, best->library);
  return 1;
}

QVSYS_API int qvsys_typelib_set_loaded(const void* libid16, uint16_t major, uint16_t minor, const wchar_t* path,
                                       void* library) {
  if (libid16 == nullptr || path == nullptr || library == nullptr) return 0;
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  SRegistration* r = find_exact(s, libid16, major, minor);
  // The entry can change between a find and this call. A library is recorded only if the
  // registration still exists, has none yet and still names the path it was loaded from. On 0 the
  // library is not stored and stays with the caller.
  if (r == nullptr || r->library != nullptr || r->path != path) return 0;
  r->library = library;
  return 1;
}

QVSYS_API size_t qvsys_typelib_count(void) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.registrations.size();
}
