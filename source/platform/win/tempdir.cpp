/*
 * Keeps one private directory per process and creates files inside it, with two Win32-style calls
 * on top. Requests for the directory go through a single mutex-guarded object that makes it on
 * first need and returns a copy of its path. GetTempPathW reports that directory in stored form,
 * while GetTempFileNameW works in whatever folder its caller passes. Random names only make
 * clashes rare; exclusive creation detects them, and the loops then try another name.
 */
#include "platform/win/tempdir.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "platform/win/files.h"
#include "platform/win/lasterror.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"

namespace {

// Owns the folder; its destructor runs when this module unloads or the
// process exits. A forked child gets a folder of its own.
class PrivateFolder {
 public:
  ~PrivateFolder() {
    // A forked child inherits path_, so without the pid test its exit would delete the folder the
    // parent still uses.
    if (!path_.empty() && owner_ == ::getpid()) qv::remove_folder_tree(qv::to_stored_path(path_));
  }
  std::string get() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A failed make() leaves path_ empty, so the next call tries again.
    if (path_.empty() || owner_ != ::getpid()) make();
    return path_;
  }

 private:
  void make() {
    path_.clear();
    const char* base = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, so the path never depends on the working directory.
    std::string pattern = (base && base[0] == '/') ? base : "/tmp";
    pattern += "/zentartevlor-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data())) {
      path_ = pattern;
      owner_ = ::getpid();
    }
  }

  std::mutex mutex_;
  std::string path_;
  pid_t owner_ = 0;
};

PrivateFolder private_folder;

uint32_t random_u32() {
  uint32_t v = 0;
  if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    // Without random bytes, the pid fills the upper half: pid 0x1234 gives 0x12340001, then
    // 0x12340002.
    static uint32_t counter = static_cast<uint32_t>(::getpid()) << 16;
    v = ++counter;
  }
  return v;
}

}  // namespace

namespace qv {

std::string private_temp_folder() { return private_folder.get(); }

int create_private_temp_file(std::string_view prefix, std::string_view suffix, std::string& path) {
  const std::string folder = private_temp_folder();
  if (folder.empty()) return -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char unique[16];
    std::snprintf(unique, sizeof unique, "%08x", random_u32());
    std::string candidate = folder + "/";
    candidate.append(prefix);
    candidate += unique;
    candidate.append(suffix);
    const int fd =
        ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      path = candidate;
      return fd;
    }
    // Only a name clash is cured by another name.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace qv

DWORD GetTempPathW(DWORD buffer_chars, LPWSTR buffer) {
  const std::string folder = qv::private_temp_folder();
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  const std::wstring stored = qv::to_stored_path(folder) + L"\\";
  // The needed size counts the terminator, the success result does not: for 20 characters, a
  // buffer of 20 returns 21 and a buffer of 21 returns 20.
  if (!buffer || buffer_chars < stored.size() + 1) return static_cast<DWORD>(stored.size() + 1);
  std::wmemcpy(buffer, stored.c_str(), stored.size() + 1);
  return static_cast<DWORD>(stored.size());
}

UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name) {
  if (!folder || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring base(folder);
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
  const std::wstring head = prefix ? std::wstring(prefix).substr(0, 3) : std::wstring();
  for (int attempt = 0; attempt < 0x10000; ++attempt) {
    // The low bit is forced on because a result of 0 means failure.
    const UINT number = unique ? (unique & 0xFFFF) : ((random_u32() & 0xFFFF) | 1);
    wchar_t digits[8];
    std::swprintf(digits, 8, L"%X", number);
    const std::wstring full = base + head + digits + L".tmp";
    // `name` holds MAX_PATH characters with the terminator, so 259 is the longest name that fits.
    if (full.size() >= MAX_PATH) {
      SetLastError(ERROR_INVALID_NAME);
      return 0;
    }
    if (unique) {
      std::wmemcpy(name, full.c_str(), full.size() + 1);
      return number;
    }
    const int fd = ::open(qv::to_posix_path(full).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      std::wmemcpy(name, full.c_str(), full.size() + 1);
      return number;
    }
    if (errno != EEXIST) {
      SetLastError(qv::win_error_from_errno(errno));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}
