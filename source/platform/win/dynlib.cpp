#include "platform/win/dynlib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "platform/win/binfolder.h"
#include "platform/win/lasterror.h"
#include "platform/win/paths.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"

namespace {

struct Library {
  void* handle = nullptr;
  std::string path;
  bool private_copy = false;
};

std::mutex modules_mutex;
std::set<const void*> modules;  // guarded by modules_mutex
// The last load failure of this thread. A fixed buffer, not a string: a
// thread-local object with a destructor would pin every library that
// holds this code (the results library's private copies among them) in
// memory until the thread ends.
thread_local char load_error_text[512];

void set_load_error(const std::string& text) {
  std::snprintf(load_error_text, sizeof load_error_text, "%s", text.c_str());
}

bool ends_with_nocase(std::wstring_view text, std::wstring_view tail) {
  return text.size() >= tail.size() &&
         qv::wcsicmp_qv(text.substr(text.size() - tail.size()), tail) == 0;
}

// The library's entry, called as the Windows loader calls it: with 1 after
// loading (FALSE fails the load) and with 0 before unloading.
using DllEntry = BOOL (*)(HMODULE, DWORD, void*);
constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;
constexpr LONG kErrorDllInitFailed = 1114;

DllEntry library_entry(void* handle) { return reinterpret_cast<DllEntry>(::dlsym(handle, "DllMain")); }

HMODULE open_library(const std::string& path, bool private_copy) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* message = ::dlerror();
    set_load_error(message ? message : "cannot load " + path);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto* lib = new Library{handle, path, private_copy};
  const auto module = reinterpret_cast<HMODULE>(lib);
  if (DllEntry entry = library_entry(handle); entry && !entry(module, kProcessAttach, nullptr)) {
    entry(module, kProcessDetach, nullptr);
    ::dlclose(handle);
    delete lib;
    set_load_error("the initialisation of " + path + " failed");
    SetLastError(kErrorDllInitFailed);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(modules_mutex);
  modules.insert(lib);
  return module;
}

Library* find_library(HMODULE module) {
  std::lock_guard<std::mutex> lock(modules_mutex);
  return modules.count(module) ? reinterpret_cast<Library*>(module) : nullptr;
}

// Reads up to `size` bytes, fewer only at the end of the file; -1 on error.
ssize_t read_full(int fd, char* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Whether the two files hold the same bytes from their current positions
// to their ends.
bool same_contents(int a, int b) {
  static constexpr size_t kChunk = 1 << 16;
  std::unique_ptr<char[]> left(new char[kChunk]), right(new char[kChunk]);
  while (true) {
    const ssize_t n = read_full(a, left.get(), kChunk);
    const ssize_t m = read_full(b, right.get(), kChunk);
    if (n < 0 || n != m) return false;
    if (n == 0) return true;
    if (std::memcmp(left.get(), right.get(), static_cast<size_t>(n)) != 0) return false;
  }
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the rest of `in` into `out` through a buffer of this process.
bool copy_by_reading(int in, int out) {
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    if (!write_all(out, buffer, static_cast<size_t>(n))) return false;
  }
}

// Copies `in` into `out` inside the kernel (no pass through this process's
// memory), or by reading where the file systems cannot do that.
bool copy_contents(int in, int out) {
  off_t copied = 0;
  while (true) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    if (n > 0) {
      copied += n;
      continue;
    }
    // Not offered here: copy the rest by reading, from where the kernel
    // stopped.
    return ::lseek(in, copied, SEEK_SET) == copied && ::lseek(out, copied, SEEK_SET) == copied &&
           copy_by_reading(in, out);
  }
}

// Copies the open `source` file into the new, empty file `out` (opened for
// reading and writing) and compares the copy with the source byte for byte
// before it is trusted. Closes both; a copy that fails is deleted. The copy
// is a private temporary file, loaded right away and deleted at the end:
// it is not flushed to the disk.
bool copy_and_check(int in, int out, const std::string& source, const std::string& copy_path) {
  bool ok = copy_contents(in, out);
  ok = ok && ::fchmod(out, 0500) == 0 && ::lseek(in, 0, SEEK_SET) == 0 && ::lseek(out, 0, SEEK_SET) == 0 &&
       same_contents(in, out);
  ::close(in);
  ::close(out);
  if (!ok) {
    ::unlink(copy_path.c_str());
    set_load_error("the private copy of " + source + " does not match the original");
  }
  return ok;
}

// Copies `source` into a new exclusive file of the private folder with a
// unique name.
bool make_private_copy(const std::string& source, std::string& copy_path) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    set_load_error("cannot open " + source);
    return false;
  }
  std::string name = source.substr(source.rfind('/') + 1);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) name.resize(name.size() - 3);
  const int out = qv::create_private_temp_file(name + "-", ".so", copy_path);
  if (out < 0) {
    ::close(in);
    set_load_error("cannot create a private copy of " + source);
    return false;
  }
  return copy_and_check(in, out, source, copy_path);
}

bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

namespace qv {

std::string library_file_name(std::wstring_view name) {
  std::wstring base(name);
  if (ends_with_nocase(base, L".dll")) base.resize(base.size() - 4);
  if (ends_with_nocase(base, L".so")) base.resize(base.size() - 3);
  if (base.rfind(L"lib", 0) != 0) base = L"lib" + base;
  return to_utf8(base) + ".so";
}

HMODULE load_library_path(const std::string& absolute_path) {
  if (absolute_path.empty() || absolute_path[0] != '/') {
    set_load_error("not an absolute path: " + absolute_path);
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  return open_library(absolute_path, false);
}

bool library_still_loaded(const std::string& absolute_path) {
  void* handle = dlopen(absolute_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// The bin folder's file for a plain library name, or empty with the last
// error and the loader message set.
std::string library_in_bin(std::wstring_view name) {
  std::string path = bin_folder_file(name, library_file_name(name));
  if (path.empty() && !is_plain_name(name)) set_load_error("not a plain library name: " + to_utf8(name));
  return path;
}

HMODULE load_library_from_bin(std::wstring_view name) {
  const std::string path = library_in_bin(name);
  return path.empty() ? nullptr : open_library(path, false);
}

HMODULE load_private_copy(std::wstring_view name) {
  const std::string source = library_in_bin(name);
  if (source.empty()) return nullptr;
  std::string copy;
  if (!make_private_copy(source, copy)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HMODULE module = open_library(copy, true);
  if (!module) ::unlink(copy.c_str());
  return module;
}

int make_private_copy_as(const std::string& source, std::string_view file_name, std::string& copy_path) {
  if (source.empty() || source[0] != '/' || !plain_file_name(file_name)) {
    set_load_error("cannot copy " + source + " as " + std::string(file_name));
    SetLastError(ERROR_INVALID_NAME);
    return -1;
  }
  const std::string folder = private_temp_folder();
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return -1;
  }
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    set_load_error("cannot open " + source);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return -1;
  }
  std::string path = folder + "/";
  path.append(file_name);
  const int out = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    const bool taken = errno == EEXIST;
    ::close(in);
    if (taken) return 0;
    set_load_error("cannot create " + path);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  if (!copy_and_check(in, out, source, path)) {
    SetLastError(ERROR_WRITE_FAULT);
    return -1;
  }
  copy_path = path;
  return 1;
}

std::string module_path(HMODULE module) {
  Library* lib = find_library(module);
  return lib ? lib->path : std::string();
}

std::string last_load_error() { return load_error_text; }

}  // namespace qv

HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    const std::wstring text(name);
    if (qv::path_is_absolute(text)) return qv::load_library_path(qv::to_posix_path(text));
    return qv::load_library_from_bin(text);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  Library* lib = find_library(module);
  if (!lib || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = ::dlsym(lib->handle, name);
  // A stdcall name keeps its argument-size decoration ("_NAME@36") on
  // Windows only: here the export is the undecorated stem.
  if (!symbol) {
    const std::string_view text(name);
    const size_t at = text.rfind('@');
    if (at != std::string_view::npos && at > 0 && at + 1 < text.size() &&
        text.find_first_not_of("0123456789", at + 1) == std::string_view::npos)
      symbol = ::dlsym(lib->handle, std::string(text.substr(0, at)).c_str());
  }
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  Library* lib = nullptr;
  {
    std::lock_guard<std::mutex> lock(modules_mutex);
    if (!modules.erase(module)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    lib = reinterpret_cast<Library*>(module);
  }
  if (DllEntry entry = library_entry(lib->handle)) entry(module, kProcessDetach, nullptr);
  ::dlclose(lib->handle);
  if (lib->private_copy) ::unlink(lib->path.c_str());
  delete lib;
  return TRUE;
}
