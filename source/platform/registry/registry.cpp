#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/registry/hive_file.h"
#include "platform/win/sysinfo.h"
#include "platform/win/wtext.h"

namespace {

using qv::hive::Key;
using qv::hive::Value;

enum class HiveId { current_user, local_machine };

// An open key: which hive, the path of names from the hive's root, and the
// rights it was opened with. Predefined hive handles are not objects.
struct OpenKey {
  HiveId hive;
  std::vector<std::wstring> path;
  REGSAM access;
};

std::mutex store_mutex;
std::set<const void*> open_keys;  // guarded by store_mutex

const char* hive_file_name(HiveId hive) {
  return hive == HiveId::current_user ? "HKEY_CURRENT_USER.hive" : "HKEY_LOCAL_MACHINE.hive";
}

// Resolves a handle into hive, path and rights; false for a handle that is
// not a predefined hive of this store nor a key opened and not yet closed.
bool resolve_handle(HKEY key, OpenKey& out) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
    out.hive = key == HKEY_CURRENT_USER ? HiveId::current_user : HiveId::local_machine;
    out.path.clear();
    out.access = KEY_ALL_ACCESS;
    return true;
  }
  if (!open_keys.count(key)) return false;
  out = *reinterpret_cast<const OpenKey*>(key);
  return true;
}

// Checks the handle, then the access it was opened with: ERROR_SUCCESS with
// `out` filled, ERROR_INVALID_HANDLE or ERROR_ACCESS_DENIED.
LONG check_handle(HKEY key, DWORD access, OpenKey& out) {
  if (!resolve_handle(key, out)) return ERROR_INVALID_HANDLE;
  return (out.access & access) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Splits a sub-key path into names. One trailing backslash is tolerated;
// any other empty name or an over-long one is a bad path.
LONG split_path(LPCWSTR sub_key, std::vector<std::wstring>& names) {
  names.clear();
  if (!sub_key || !*sub_key) return ERROR_SUCCESS;
  std::wstring_view rest(sub_key);
  if (rest.back() == L'\\') rest.remove_suffix(1);
  while (true) {
    const size_t cut = rest.find(L'\\');
    const std::wstring_view name = rest.substr(0, cut);
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (name.size() > QV_REG_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
    names.emplace_back(name);
    if (cut == std::wstring_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return ERROR_SUCCESS;
}

std::string hive_path(HiveId hive) { return qv::settings_folder() + "/" + hive_file_name(hive); }

// The code a call gets when the hive file exists but cannot be read: a
// passing shortage of descriptors, a denied access or a failing disk is not
// a damaged hive, and neither is a link or a FIFO under the hive's name.
LONG unreadable_hive_error(const qv::FileReadResult& read) {
  if (read.status == qv::FileReadStatus::open_failed) {
    if (read.error == EMFILE || read.error == ENFILE) return ERROR_TOO_MANY_OPEN_FILES;
    if (read.error == EACCES || read.error == EPERM) return ERROR_ACCESS_DENIED;
  }
  if (read.status == qv::FileReadStatus::symlink || read.status == qv::FileReadStatus::not_regular) {
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_CANTREAD;
}

// What identifies one state of a hive file on disk. A replacement (our
// writes rename a new file into place) changes the inode; a rewrite in
// place changes the size or the modification time; a change of rights,
// links or owner changes the status time.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  mode_t mode = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

// The stamp of the name itself (a link is not followed); false when the
// name cannot be looked at (errno says why).
bool stamp_of(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  stamp = FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mode, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
  return true;
}

// The last hive read or written of each hive id: reads of a file that has
// not changed since are answered from memory. Guarded by store_mutex.
struct CachedHive {
  bool valid = false;
  std::string path;
  FileStamp stamp;
  qv::hive::Hive hive;
};
CachedHive hive_cache[2];

CachedHive& cache_of(HiveId hive) { return hive_cache[hive == HiveId::current_user ? 0 : 1]; }

// Keeps `h` as the content of `path` in the state `stamp`.
void remember_hive(HiveId hive, const std::string& path, const FileStamp& stamp, qv::hive::Hive&& h) {
  CachedHive& cache = cache_of(hive);
  cache.valid = true;
  cache.path = path;
  cache.stamp = stamp;
  cache.hive = std::move(h);
}

const qv::hive::Hive& empty_hive() {
  static const qv::hive::Hive empty;
  return empty;
}

// The hive for reading: a missing or corrupt file reads as an empty hive,
// a file that cannot be read gives its error. The file is read again only
// when its stamp differs from the one of the last read or write; a file
// that changed while it was read is not kept.
LONG load_for_reading(HiveId hive, const qv::hive::Hive*& out) {
  const std::string path = hive_path(hive);
  CachedHive& cache = cache_of(hive);
  FileStamp before;
  const bool stamped = stamp_of(path, before);
  if (!stamped && errno == ENOENT) {
    cache.valid = false;
    out = &empty_hive();
    return ERROR_SUCCESS;
  }
  if (stamped && cache.valid && cache.path == path && cache.stamp == before) {
    out = &cache.hive;
    return ERROR_SUCCESS;
  }
  cache.valid = false;
  qv::hive::Hive h;
  qv::FileReadResult read;
  if (qv::hive::load(path, h, &read) == qv::hive::LoadResult::unreadable) return unreadable_hive_error(read);
  FileStamp after;
  if (stamped && stamp_of(path, after) && after == before) {
    remember_hive(hive, path, before, std::move(h));
  } else {
    cache.hive = std::move(h);
  }
  out = &cache.hive;
  return ERROR_SUCCESS;
}

// Most ".corrupt" copies kept beside one hive.
constexpr int kMaxCorruptCopies = 1000;

// Moves a damaged hive file aside for inspection, to "<file>.corrupt" or,
// when earlier copies exist, the first free "<file>.corrupt.N"; an earlier
// copy is never replaced. False when no name is free or the move fails.
bool keep_corrupt_file(const std::string& file) {
  for (int n = 0; n < kMaxCorruptCopies; ++n) {
    std::string aside = file + ".corrupt";
    if (n > 0) aside += "." + std::to_string(n);
    // link fails on an existing name, where rename would replace it.
    if (::link(file.c_str(), aside.c_str()) == 0) return ::unlink(file.c_str()) == 0;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Read-modify-write of one hive under a lock file, so that processes
// sharing the settings folder do not lose each other's changes. A hive file
// that cannot be read is left alone and its error returned; only one whose
// content does not parse is put aside and started afresh.
template <class Change>
LONG modify_hive(HiveId hive, Change change) {
  const std::string folder = qv::settings_folder();
  if (!qv::hive::make_folder(folder)) return ERROR_ACCESS_DENIED;
  const std::string file = folder + "/" + hive_file_name(hive);
  const std::string lock_name = file + ".lock";
  const int lock_fd = ::open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    return errno == EMFILE || errno == ENFILE ? ERROR_TOO_MANY_OPEN_FILES : ERROR_ACCESS_DENIED;
  }
  while (::flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  qv::hive::Hive h;
  qv::FileReadResult read;
  const qv::hive::LoadResult loaded = qv::hive::load(file, h, &read);
  LONG rc = ERROR_SUCCESS;
  bool changed = false;
  if (loaded == qv::hive::LoadResult::unreadable) rc = unreadable_hive_error(read);
  if (rc == ERROR_SUCCESS) rc = change(h.root, changed);
  if (rc == ERROR_SUCCESS && changed) {
    if (loaded == qv::hive::LoadResult::corrupt && !keep_corrupt_file(file)) rc = ERROR_CANTWRITE;
    else if (!qv::hive::save(file, h)) rc = ERROR_CANTWRITE;
    // What we wrote is what the next read gets, unless the file is gone
    // or moved on already.
    FileStamp written;
    if (rc == ERROR_SUCCESS && stamp_of(file, written)) remember_hive(hive, file, written, std::move(h));
    else cache_of(hive).valid = false;
  }
  ::flock(lock_fd, LOCK_UN);
  ::close(lock_fd);
  return rc;
}

Key* find_key(Key& root, const std::vector<std::wstring>& path) {
  Key* k = &root;
  for (const auto& name : path) {
    k = k->find_sub_key(name);
    if (!k) return nullptr;
  }
  return k;
}

const Key* find_key(const Key& root, const std::vector<std::wstring>& path) {
  return find_key(const_cast<Key&>(root), path);
}

std::vector<std::wstring> joined(const std::vector<std::wstring>& a,
                                 const std::vector<std::wstring>& b) {
  std::vector<std::wstring> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

HKEY new_handle(HiveId hive, std::vector<std::wstring> path, REGSAM access) {
  // The key is owned here until the set of open keys holds it.
  auto k = std::make_unique<OpenKey>(OpenKey{hive, std::move(path), access});
  open_keys.insert(k.get());
  return reinterpret_cast<HKEY>(k.release());
}

std::wstring value_name_of(LPCWSTR name) { return name ? std::wstring(name) : std::wstring(); }

// Copies a value out in the manner of RegQueryValueExW.
LONG copy_value_out(const Value& v, LPDWORD type, LPBYTE data, LPDWORD data_bytes) {
  if (data && !data_bytes) return ERROR_INVALID_PARAMETER;
  if (type) *type = v.type;
  if (!data_bytes) return ERROR_SUCCESS;
  const DWORD size = static_cast<DWORD>(v.data.size());
  if (data && *data_bytes < size) {
    *data_bytes = size;
    return ERROR_MORE_DATA;
  }
  if (data && size) std::memcpy(data, v.data.data(), size);
  *data_bytes = size;
  return ERROR_SUCCESS;
}

LONG copy_name_out(const std::wstring& text, LPWSTR name, LPDWORD name_chars) {
  if (!name || !name_chars) return ERROR_INVALID_PARAMETER;
  if (*name_chars < text.size() + 1) return ERROR_MORE_DATA;
  std::wmemcpy(name, text.c_str(), text.size() + 1);
  *name_chars = static_cast<DWORD>(text.size());
  return ERROR_SUCCESS;
}

bool is_local_machine_name(std::wstring_view machine) {
  while (!machine.empty() && machine.front() == L'\\') machine.remove_prefix(1);
  if (machine.empty()) return true;
  return qv::wcsicmp_qv(machine, qv::computer_name()) == 0 ||
         qv::wcsicmp_qv(machine, L"localhost") == 0;
}

template <class Body>
LONG guarded(Body body) {
  try {
    std::lock_guard<std::mutex> lock(store_mutex);
    return body();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_CANTREAD;
  }
}

}  // namespace

namespace qv {

std::string settings_folder() {
  if (const char* dir = std::getenv("TEVLOR_SETTINGS_DIR"); dir && *dir) return dir;
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = "/tmp";
  }
  return base + "/zentartevlor/settings";
}

}  // namespace qv

LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  return guarded([&]() -> LONG {
    OpenKey base;
    if (!resolve_handle(key, base)) return ERROR_INVALID_HANDLE;
    std::vector<std::wstring> names;
    if (LONG rc = split_path(sub_key, names); rc != ERROR_SUCCESS) return rc;
    std::vector<std::wstring> path = joined(base.path, names);
    const qv::hive::Hive* h = nullptr;
    if (LONG rc = load_for_reading(base.hive, h); rc != ERROR_SUCCESS) return rc;
    if (!find_key(h->root, path)) return ERROR_FILE_NOT_FOUND;
    *result = new_handle(base.hive, std::move(path), access);
    return ERROR_SUCCESS;
  });
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM access, void*,
                     PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  return guarded([&]() -> LONG {
    OpenKey base;
    if (!resolve_handle(key, base)) return ERROR_INVALID_HANDLE;
    std::vector<std::wstring> names;
    if (LONG rc = split_path(sub_key, names); rc != ERROR_SUCCESS) return rc;
    std::vector<std::wstring> path = joined(base.path, names);
    bool created = false;
    const LONG rc = modify_hive(base.hive, [&](Key& root, bool& changed) -> LONG {
      Key* k = find_key(root, base.path);
      if (!k) return ERROR_KEY_DELETED;
      if (!names.empty() && !(base.access & KEY_CREATE_SUB_KEY) && !find_key(root, path)) {
        return ERROR_ACCESS_DENIED;
      }
      for (const auto& name : names) {
        Key* next = k->find_sub_key(name);
        if (!next) {
          next = k->add_sub_key(name);
          created = changed = true;
        }
        k = next;
      }
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = new_handle(base.hive, std::move(path), access);
    return ERROR_SUCCESS;
  });
}

LONG RegCloseKey(HKEY key) {
  return guarded([&]() -> LONG {
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) {
      return ERROR_SUCCESS;
    }
    if (!open_keys.erase(key)) return ERROR_INVALID_HANDLE;
    delete reinterpret_cast<OpenKey*>(key);
    return ERROR_SUCCESS;
  });
}

LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD data_bytes) {
  return guarded([&]() -> LONG {
    OpenKey k;
    if (LONG rc = check_handle(key, KEY_QUERY_VALUE, k); rc != ERROR_SUCCESS) return rc;
    const qv::hive::Hive* h = nullptr;
    if (LONG rc = load_for_reading(k.hive, h); rc != ERROR_SUCCESS) return rc;
    const Key* found = find_key(h->root, k.path);
    if (!found) return k.path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    const Value* v = found->find_value(value_name_of(value_name));
    if (!v) return ERROR_FILE_NOT_FOUND;
    return copy_value_out(*v, type, data, data_bytes);
  });
}

LONG RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD, DWORD type, const BYTE* data,
                    DWORD data_bytes) {
  if (!data && data_bytes) return ERROR_INVALID_PARAMETER;
  if (value_name && std::wcslen(value_name) > qv::hive::kMaxValueNameChars) {
    return ERROR_INVALID_PARAMETER;
  }
  return guarded([&]() -> LONG {
    OpenKey k;
    if (LONG rc = check_handle(key, KEY_SET_VALUE, k); rc != ERROR_SUCCESS) return rc;
    return modify_hive(k.hive, [&](Key& root, bool& changed) -> LONG {
      Key* found = find_key(root, k.path);
      if (!found) return ERROR_KEY_DELETED;
      found->set_value(value_name_of(value_name), type,
                       std::vector<uint8_t>(data, data + data_bytes));
      changed = true;
      return ERROR_SUCCESS;
    });
  });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR value_name) {
  return guarded([&]() -> LONG {
    OpenKey k;
    if (LONG rc = check_handle(key, KEY_SET_VALUE, k); rc != ERROR_SUCCESS) return rc;
    return modify_hive(k.hive, [&](Key& root, bool& changed) -> LONG {
      Key* found = find_key(root, k.path);
      if (!found) return ERROR_KEY_DELETED;
      changed = found->remove_value(value_name_of(value_name));
      return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
  });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD, LPWSTR
                   key_class, LPDWORD class_chars, FILETIME* last_write) {
  return guarded([&]() -> LONG {
    OpenKey k;
    if (LONG rc = check_handle(key, KEY_ENUMERATE_SUB_KEYS, k); rc != ERROR_SUCCESS) return rc;
    const qv::hive::Hive* h = nullptr;
    if (LONG rc = load_for_reading(k.hive, h); rc != ERROR_SUCCESS) return rc;
    const Key* found = find_key(h->root, k.path);
    if (!found) return k.path.empty() ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
    if (index >= found->sub_keys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = found->sub_keys.begin();
    std::advance(it, index);
    if (key_class && class_chars && *class_chars > 0) key_class[0] = L'\0';
    if (class_chars) *class_chars = 0;
    if (last_write) *last_write = FILETIME{0, 0};
    return copy_name_out(it->second->name, name, name_chars);
  });
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD,
                   LPDWORD type, LPBYTE data, LPDWORD data_bytes) {
  return guarded([&]() -> LONG {
    OpenKey k;
    if (LONG rc = check_handle(key, KEY_QUERY_VALUE, k); rc != ERROR_SUCCESS) return rc;
    const qv::hive::Hive* h = nullptr;
    if (LONG rc = load_for_reading(k.hive, h); rc != ERROR_SUCCESS) return rc;
    const Key* found = find_key(h->root, k.path);
    if (!found) return k.path.empty() ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
    if (index >= found->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = found->values[index];
    if (name_chars && name && *name_chars < v.name.size() + 1) return ERROR_MORE_DATA;
    const LONG rc = copy_value_out(v, type, data, data_bytes);
    if (rc != ERROR_SUCCESS) return rc;
    return copy_name_out(v.name, name, name_chars);
  });
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_chars, LPDWORD,
                      LPDWORD sub_keys, LPDWORD max_sub_key_chars, LPDWORD max_class_chars,
                      LPDWORD values, LPDWORD max_value_name_chars, LPDWORD max_value_bytes,
                      LPDWORD security_bytes, FILETIME* last_write) {
  return guarded([&]() -> LONG {
    OpenKey k;
    if (!resolve_handle(key, k)) return ERROR_INVALID_HANDLE;
    const qv::hive::Hive* h = nullptr;
    if (LONG rc = load_for_reading(k.hive, h); rc != ERROR_SUCCESS) return rc;
    Key empty;
    const Key* found = find_key(h->root, k.path);
    if (!found) {
      if (!k.path.empty()) return ERROR_KEY_DELETED;
      found = &empty;
    }
    DWORD longest_key = 0, longest_name = 0, largest_value = 0;
    for (const auto& [folded, sub] : found->sub_keys) {
      longest_key = std::max<DWORD>(longest_key, static_cast<DWORD>(sub->name.size()));
    }
    for (const auto& v : found->values) {
      longest_name = std::max<DWORD>(longest_name, static_cast<DWORD>(v.name.size()));
      largest_value = std::max<DWORD>(largest_value, static_cast<DWORD>(v.data.size()));
    }
    if (key_class && class_chars && *class_chars > 0) key_class[0] = L'\0';
    if (class_chars) *class_chars = 0;
    if (sub_keys) *sub_keys = static_cast<DWORD>(found->sub_keys.size());
    if (max_sub_key_chars) *max_sub_key_chars = longest_key;
    if (max_class_chars) *max_class_chars = 0;
    if (values) *values = static_cast<DWORD>(found->values.size());
    if (max_value_name_chars) *max_value_name_chars = longest_name;
    if (max_value_bytes) *max_value_bytes = largest_value;
    if (security_bytes) *security_bytes = 0;
    if (last_write) *last_write = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

namespace {

// Deletes sub_key below the key; with `whole_tree` false only a key without
// sub-keys may go; with no sub_key, empties the key itself.
LONG delete_below(HKEY key, LPCWSTR sub_key, bool whole_tree) {
  return guarded([&]() -> LONG {
    OpenKey k;
    if (LONG rc = check_handle(key, KEY_SET_VALUE | KEY_CREATE_SUB_KEY, k); rc != ERROR_SUCCESS) return rc;
    std::vector<std::wstring> names;
    if (LONG rc = split_path(sub_key, names); rc != ERROR_SUCCESS) return rc;
    return modify_hive(k.hive, [&](Key& root, bool& changed) -> LONG {
      Key* base = find_key(root, k.path);
      if (!base) return k.path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
      if (names.empty()) {
        if (!whole_tree) return ERROR_ACCESS_DENIED;
        base->clear();
        changed = true;
        return ERROR_SUCCESS;
      }
      std::vector<std::wstring> parent_path(names.begin(), names.end() - 1);
      Key* parent = find_key(*base, parent_path);
      Key* victim = parent ? parent->find_sub_key(names.back()) : nullptr;
      if (!victim) return ERROR_FILE_NOT_FOUND;
      if (!whole_tree && !victim->sub_keys.empty()) return ERROR_ACCESS_DENIED;
      parent->remove_sub_key(names.back());
      changed = true;
      return ERROR_SUCCESS;
    });
  });
}

}  // namespace

LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
  if (!sub_key || !*sub_key) return ERROR_INVALID_PARAMETER;
  return delete_below(key, sub_key, false);
}

LONG RegDeleteTreeW(HKEY key, LPCWSTR sub_key) { return delete_below(key, sub_key, true); }

LONG RegConnectRegistryW(LPCWSTR machine, HKEY hive, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (hive != HKEY_CURRENT_USER && hive != HKEY_LOCAL_MACHINE) return ERROR_INVALID_HANDLE;
  try {
    if (machine && !is_local_machine_name(machine)) return ERROR_BAD_NETPATH;
  } catch (...) {
    return ERROR_BAD_NETPATH;
  }
  *result = hive;
  return ERROR_SUCCESS;
}

namespace qv {

LONG reg_query_string(HKEY key, std::wstring_view value_name, std::wstring& text) {
  const std::wstring name(value_name);
  DWORD type = 0, size = 0;
  LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  std::vector<uint8_t> bytes(size);
  rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size);
  if (rc != ERROR_SUCCESS) return rc;
  text = from_utf16le_bytes(bytes.data(), size);
  return ERROR_SUCCESS;
}

LONG reg_set_string(HKEY key, std::wstring_view value_name, std::wstring_view text) {
  const std::wstring name(value_name);
  const std::vector<uint8_t> bytes = to_utf16le_bytes(text, true);
  return RegSetValueExW(key, name.c_str(), 0, REG_SZ, bytes.data(),
                        static_cast<DWORD>(bytes.size()));
}

LONG reg_query_dword(HKEY key, std::wstring_view value_name, DWORD& value) {
  const std::wstring name(value_name);
  DWORD type = 0, size = 0;
  LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_DWORD || size != 4) return ERROR_INVALID_DATA;
  uint8_t bytes[4] = {};
  rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes, &size);
  if (rc != ERROR_SUCCESS) return rc;
  value = DWORD{bytes[0]} | DWORD{bytes[1]} << 8 | DWORD{bytes[2]} << 16 | DWORD{bytes[3]} << 24;
  return ERROR_SUCCESS;
}

LONG reg_set_dword(HKEY key, std::wstring_view value_name, DWORD value) {
  const std::wstring name(value_name);
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, bytes, 4);
}

}  // namespace qv
