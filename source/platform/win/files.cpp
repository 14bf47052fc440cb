/*
 * Carries out Windows-style file calls with POSIX ones. The qv:: functions convert the path, do
 * the work and leave the cause of a failure in errno; the Windows-named calls for attributes,
 * creating, copying, moving and deleting turn it into the thread's last error, so errno must
 * survive in between. Searches instead take a sorted snapshot of the matching names and keep it
 * under a number that serves as the handle until it is closed. That table is shared by the threads
 * under find_mutex.
 */
#include "platform/win/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win/lasterror.h"
#include "platform/win/paths.h"
#include "platform/win/temp_files.h"
#include "platform/win/wtext.h"

namespace {

BOOL fail_with_errno() {
  SetLastError(qv::win_error_from_errno(errno));
  return FALSE;
}

BOOL result(bool ok) { return ok ? TRUE : fail_with_errno(); }

std::string posix(std::wstring_view p) { return qv::to_posix_path(p); }

// Copies until read reports the end of the file. A write may take fewer bytes than asked: with n =
// 100 and a first write of 60, the inner loop sends the remaining 40 from buffer + 60. Calls
// interrupted by a signal are repeated.
bool copy_contents(int in, int out) {
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

// Empties a folder before removing it, since rmdir refuses one with entries. A path that is
// already gone counts as removed, so an entry deleted by someone else before lstat is no failure.
bool remove_tree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  bool ok = true;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // The recursive call stands before && so that the remaining entries are still removed after
    // one has failed.
    ok = remove_tree(path + "/" + e->d_name) && ok;
  }
  ::closedir(dir);
  return ::rmdir(path.c_str()) == 0 && ok;
}

// For tv_sec = 1 and tv_nsec = 500 the sum is 10000000 + 5 + 116444736000000000 =
// 116444736010000005, split into its low and high 32 bits.
FILETIME filetime_of(const struct timespec& t) {
  // 100-ns intervals between 1601-01-01 and 1970-01-01.
  const uint64_t ticks = static_cast<uint64_t>(t.tv_sec) * 10000000ull +
                         static_cast<uint64_t>(t.tv_nsec) / 100 + 116444736000000000ull;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

struct FindState {
  std::wstring folder;
  std::vector<std::wstring> names;
  size_t next = 0;
};

std::mutex find_mutex;
std::map<uintptr_t, std::unique_ptr<FindState>> finds;  // guarded by find_mutex
// Raised before each use, so the first handle is 0x46460001 and a closed handle finds no entry
// rather than a later search.
uintptr_t next_find_id = 0x46460000;                    // guarded by find_mutex

// False makes advance() pass over the entry: the name and its terminator do not fit cFileName, or
// stat fails, as for a file deleted since the listing or a link without a target. `data` may
// already be cleared by then.
bool fill_find_data(const FindState& s, const std::wstring& name, WIN32_FIND_DATAW* data) {
  if (name.size() >= MAX_PATH) return false;
  std::memset(data, 0, sizeof *data);
  struct stat st {};
  const std::string full = posix(s.folder) + "/" + qv::to_utf8(name);
  if (::stat(full.c_str(), &st) != 0) return false;
  data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  if (!(st.st_mode & S_IWUSR)) data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  // A size of 5 GiB (0x140000000) gives high 1 and low 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  data->ftLastWriteTime = filetime_of(st.st_mtim);
  data->ftLastAccessTime = filetime_of(st.st_atim);
  // This is the inode's status change time, so a change of permission bits moves it too.
  data->ftCreationTime = filetime_of(st.st_ctim);
  std::wmemcpy(data->cFileName, name.c_str(), name.size() + 1);
  return true;
}

// Fills `data` with the next entry that can be described; false at the end.
bool advance(FindState& s, WIN32_FIND_DATAW* data) {
  while (s.next < s.names.size()) {
    if (fill_find_data(s, s.names[s.next++], data)) return true;
  }
  return false;
}

}  // namespace

namespace qv {

// Greedy match with one point of return, the latest star. For "a*c" and "abcbc", the star first
// stands for nothing; each mismatch lets it take one more character and resumes behind it, until
// it covers "bcb" and the final c matches. Earlier stars need no retry, because the latest one can
// absorb whatever they could.
bool wildcard_match(std::wstring_view pattern, std::wstring_view name) {
  if (pattern == L"*.*") pattern = L"*";
  size_t p = 0, n = 0, star = std::wstring_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == L'?' ||
         std::towlower(static_cast<wint_t>(pattern[p])) ==
             std::towlower(static_cast<wint_t>(name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      mark = n;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

bool file_exists(std::wstring_view path) {
  struct stat st {};
  return ::stat(posix(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folder_exists(std::wstring_view path) {
  struct stat st {};
  return ::stat(posix(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool create_folder(std::wstring_view path) { return ::mkdir(posix(path).c_str(), 0777) == 0; }

// Makes each prefix that ends before a slash, then the whole path: "/a/b" gives "/a" and "/a/b".
// Starting at 1 skips the empty prefix before a leading slash. EEXIST is accepted even for a plain
// file, so the closing folder_exists() decides.
bool create_folder_tree(std::wstring_view path) {
  const std::string p = posix(path);
  for (size_t pos = 1; pos <= p.size(); ++pos) {
    if (pos != p.size() && p[pos] != '/') continue;
    if (::mkdir(p.substr(0, pos).c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return folder_exists(path);
}

bool delete_file(std::wstring_view path) { return ::unlink(posix(path).c_str()) == 0; }

bool remove_empty_folder(std::wstring_view path) { return ::rmdir(posix(path).c_str()) == 0; }

bool remove_folder_tree(std::wstring_view path) { return remove_tree(posix(path)); }

// A folder that cannot be opened gives an empty list, just like one without matches.
// FindKind::files lets through whatever is not a folder, and a link without a target is listed
// only for FindKind::any.
std::vector<std::wstring> find_files(std::wstring_view folder, std::wstring_view pattern,
                                     FindKind kind) {
  std::vector<std::wstring> out;
  const std::string dir_path = folder.empty() ? std::string(".") : posix(folder);
  DIR* dir = ::opendir(dir_path.c_str());
  if (!dir) return out;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::wstring name = from_utf8(e->d_name);
    if (!wildcard_match(pattern, name)) continue;
    if (kind != FindKind::any) {
      struct stat st {};
      if (::stat((dir_path + "/" + e->d_name).c_str(), &st) != 0) continue;
      if ((kind == FindKind::folders) != S_ISDIR(st.st_mode)) continue;
    }
    out.push_back(name);
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

bool copy_file(std::wstring_view from, std::wstring_view to, bool fail_if_exists) {
  const std::string src = posix(from);
  const std::string dst = posix(to);
  // Non-blocking, so that a FIFO under the name is refused, not waited on.
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st {};
  // Once the file is known to be regular, clearing the flags gives copy_contents() ordinary
  // blocking reads.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(in, F_SETFL, 0) != 0) {
    ::close(in);
    errno = EACCES;
    return false;
  }
  // The temporary name extends the target's own path, which keeps both in one folder; link() and
  // rename() cannot cross file systems.
  std::string temp = dst + qv::temp_file_pattern(".copy-");
  const int out = ::mkstemp(temp.data());
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = copy_contents(in, out) && ::fchmod(out, st.st_mode & 07777) == 0;
  // close() comes first so that it runs even after a failed copy; a write error may be reported
  // only here.
  ok = ::close(out) == 0 && ok;
  ::close(in);
  if (ok) {
    // link() refuses an existing target atomically; rename() replaces it.
    ok = fail_if_exists ? ::link(temp.c_str(), dst.c_str()) == 0
                        : ::rename(temp.c_str(), dst.c_str()) == 0;
  }
  // After link() this removes the extra name and the target stays; after rename() the name is
  // already gone. Either way the result's errno must outlive the unlink.
  const int saved = errno;
  ::unlink(temp.c_str());
  errno = saved;
  return ok;
}

bool move_file(std::wstring_view from, std::wstring_view to, bool replace_existing) {
  const std::string src = posix(from);
  const std::string dst = posix(to);
  if (replace_existing) return ::rename(src.c_str(), dst.c_str()) == 0;
  // Without replacing: link then unlink, which refuses an existing target.
  if (::link(src.c_str(), dst.c_str()) == 0) return ::unlink(src.c_str()) == 0;
  // link() gives EPERM for folders. After EXDEV the rename below fails with EXDEV again, which
  // MoveFileExW needs to see to choose copying.
  if (errno != EPERM && errno != EXDEV) return false;
  // Folders (and file systems without hard links): check, then rename.
  struct stat st {};
  if (::lstat(dst.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(src.c_str(), dst.c_str()) == 0;
}

}  // namespace qv

DWORD GetFileAttributesW(LPCWSTR path) {
  if (!path) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  if (::stat(posix(path).c_str(), &st) != 0) {
    fail_with_errno();
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  // NORMAL stands only for "no other attribute": a writable file gives 0x80, a folder without the
  // owner's write bit 0x11.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL CreateDirectoryW(LPCWSTR path, void*) { return path && result(qv::create_folder(path)); }
BOOL RemoveDirectoryW(LPCWSTR path) { return path && result(qv::remove_empty_folder(path)); }
BOOL DeleteFileW(LPCWSTR path) { return path && result(qv::delete_file(path)); }

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL fail_if_exists) {
  if (!from || !to) return FALSE;
  if (qv::copy_file(from, to, fail_if_exists != FALSE)) return TRUE;
  // Handled apart because the shared errno table would give ERROR_ALREADY_EXISTS.
  if (errno == EEXIST) {
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  return fail_with_errno();
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, 0); }

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (!from || !to) return FALSE;
  if (qv::move_file(from, to, (flags & MOVEFILE_REPLACE_EXISTING) != 0)) return TRUE;
  if (errno == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  // A rename cannot cross file systems, so copy and then delete the source. If only the deletion
  // fails, the call returns FALSE and the finished copy remains. Folders are not moved this way,
  // since copy_file() takes regular files only.
  if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED)) {
    if (qv::copy_file(from, to, (flags & MOVEFILE_REPLACE_EXISTING) == 0) &&
        qv::delete_file(from)) {
      return TRUE;
    }
  }
  return fail_with_errno();
}

HANDLE FindFirstFileW(LPCWSTR path, WIN32_FIND_DATAW* data) {
  if (!path || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  try {
    auto state = std::make_unique<FindState>();
    const std::wstring p(path);
    state->folder = qv::path_folder(p);
    if (state->folder.empty()) {
      // No folder part would mean the current directory, which the system
      // never relies on.
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    state->names = qv::find_files(state->folder, qv::path_name(p));
    // The first entry is described before the search is registered, so a search without results
    // leaves no handle to close.
    if (!advance(*state, data)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> lock(find_mutex);
    const uintptr_t id = ++next_find_id;
    finds[id] = std::move(state);
    return reinterpret_cast<HANDLE>(id);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
  // Held through advance() as well, so two threads using one handle cannot take the same name and
  // FindClose cannot destroy the state in use.
  std::lock_guard<std::mutex> lock(find_mutex);
  auto it = finds.find(reinterpret_cast<uintptr_t>(find));
  if (it == finds.end() || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (advance(*it->second, data)) return TRUE;
  SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

BOOL FindClose(HANDLE find) {
  std::lock_guard<std::mutex> lock(find_mutex);
  if (finds.erase(reinterpret_cast<uintptr_t>(find)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
