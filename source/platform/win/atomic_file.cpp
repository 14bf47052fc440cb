/*
 * Writes new content to a temporary file beside the target and renames it over the target once
 * everything has succeeded. Create makes the file, Write and Print gather any failure in m_good,
 * and Commit either renames or falls back on Abandon, which removes the file. A process-wide
 * counter can make writes and commits fail on purpose for tests.
 */
#include "platform/win/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>

#include "platform/win/paths.h"

namespace qv {
namespace {

// Negative is off, zero fails everything, and a positive count is the number of writes still let
// through.
std::atomic<long> g_writesBeforeFault{-1};

// True while the fault hook lets a write through.
bool WritePermitted() {
  long left = g_writesBeforeFault.load();
  while (left >= 0) {
    if (left == 0) return false;
    // A failed exchange reloads left, so concurrent writers never spend the same permit twice.
    // With 2 set, two writes pass (2, 1, 0) and the third fails.
    if (g_writesBeforeFault.compare_exchange_weak(left, left - 1)) return true;
  }
  return true;
}

bool CommitPermitted() { return g_writesBeforeFault.load() != 0; }

int CreateExclusive(const std::string& target, std::string* name) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = target + ".~" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".tmp";
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      struct stat existing;
      // The rename puts this new file in the target's place, so the old permission bits must be
      // copied beforehand. Without an existing regular file, 0666 less the umask stays.
      if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        (void)::fchmod(fd, existing.st_mode & 07777);
      return fd;
    }
    // Only a taken name is worth another serial number; other errors would repeat.
    if (errno != EEXIST) break;
  }
  name->clear();
  return -1;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string MakeTempSibling(const std::string& target) {
  std::string name;
  if (target.empty() || IsFolder(target)) return name;
  const int fd = CreateExclusive(target, &name);
  if (fd >= 0) ::close(fd);
  return name;
}

bool CAtomicFile::Create(const std::string& target, bool keepOpen) {
  Abandon();
  if (target.empty() || IsFolder(target)) return false;
  const int fd = CreateExclusive(target, &m_temp);
  if (fd < 0) return false;
  m_target = target;
  if (!keepOpen) {
    m_good = ::close(fd) == 0;
    if (!m_good) Abandon();
    return m_good;
  }
  m_stream = ::fdopen(fd, "wb");
  // A failed fdopen leaves the descriptor with the caller, so it is closed by hand before the
  // cleanup.
  if (m_stream == nullptr) {
    ::close(fd);
    Abandon();
    return false;
  }
  m_good = true;
  return true;
}

bool CAtomicFile::Open(const std::string& target) { return Create(target, true); }

bool CAtomicFile::Open(const std::wstring& target) { return Create(to_posix_path(target), true); }

bool CAtomicFile::Reserve(const std::string& target) { return Create(target, false); }

bool CAtomicFile::Write(const void* data, std::size_t size) {
  if (!m_good || m_stream == nullptr) return false;
  if (size == 0) return true;
  if (!WritePermitted() || std::fwrite(data, 1, size, m_stream) != size) m_good = false;
  return m_good;
}

bool CAtomicFile::Print(const char* format, ...) {
  if (!m_good || m_stream == nullptr) return false;
  if (!WritePermitted()) return m_good = false;
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(m_stream, format, args);
  va_end(args);
  if (written < 0) m_good = false;
  return m_good;
}

bool CAtomicFile::Commit() {
  if (m_temp.empty()) return false;
  bool ok = m_good && CommitPermitted();
  if (m_stream != nullptr) {
    // fclose stands first so that it runs even after a failure. It also flushes the buffer, so a
    // full disk may show only here.
    ok = std::fclose(m_stream) == 0 && ok;
    m_stream = nullptr;
  }
  if (ok && std::rename(m_temp.c_str(), m_target.c_str()) == 0) {
    // With the name forgotten, a later Abandon, including the destructor's, has nothing to remove.
    m_temp.clear();
    m_good = false;
    return true;
  }
  Abandon();
  return false;
}

void CAtomicFile::Abandon() {
  if (m_stream != nullptr) {
    std::fclose(m_stream);
    m_stream = nullptr;
  }
  if (!m_temp.empty()) ::unlink(m_temp.c_str());
  m_temp.clear();
  m_good = false;
}

namespace testing {
void FailAtomicWritesAfter(long writes) { g_writesBeforeFault.store(writes < 0 ? -1 : writes); }
}  // namespace testing

}  // namespace qv
