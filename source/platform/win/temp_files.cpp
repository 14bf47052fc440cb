#include "platform/win/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {

constexpr const char* kTempPrefixes[] = {"~fld", ".copy-"};
constexpr int kLockAttempts = 5;  // retries when the lock file was replaced meanwhile

// True only when `pid` names no process: a process of another user (EPERM)
// still lives.
bool process_is_gone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// The writer's process id of a temporary name, or 0 when the name is not
// one of ours: prefix, decimal pid, '-', six characters of mkstemp.
long temp_name_pid(const std::string& name) {
  for (const char* prefix : kTempPrefixes) {
    const size_t at = name.find(prefix);
    if (at == std::string::npos || (prefix[0] == '~' && at != 0)) continue;
    const char* digits = name.c_str() + at + std::strlen(prefix);
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '-' || std::strlen(end + 1) != 6) continue;
    return pid;
  }
  return 0;
}

long read_holder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return 0;
  char text[32] = {};
  struct stat st {};
  const ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, text, sizeof text - 1) : -1;
  ::close(fd);
  return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

}  // namespace

std::string temp_file_pattern(const std::string& prefix) {
  return prefix + std::to_string(static_cast<long>(::getpid())) + "-XXXXXX";
}

int remove_dead_temp_files(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    const long pid = temp_name_pid(name);
    if (pid <= 0 || !process_is_gone(pid)) continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

CFolderLock::~CFolderLock() { Release(); }

// The lock is an flock on the file, which the kernel drops when its process
// ends however it ends; the file's text only names the holder. A lock file
// that its releaser unlinked between our open and our flock is not the lock
// any more: that is checked by comparing inodes, and the take tried again.
bool CFolderLock::Take(const std::string& path, long* holder) {
  *holder = 0;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      errno = EINVAL;
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      if (errno != EWOULDBLOCK) return false;
      *holder = read_holder(path);
      if (*holder <= 0) *holder = -1;
      return false;
    }
    if (::stat(path.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
      ::close(fd);
      continue;
    }
    const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
      // A lock that cannot name its holder (a full disk) is not taken, and
      // the file this take made or emptied does not stay behind.
      const int error = errno;
      ::unlink(path.c_str());
      ::close(fd);
      errno = error;
      return false;
    }
    m_path = path;
    m_fd = fd;
    return true;
  }
  errno = EAGAIN;
  return false;
}

void CFolderLock::Release() {
  if (m_fd < 0) return;
  ::unlink(m_path.c_str());
  ::close(m_fd);
  m_fd = -1;
  m_path.clear();
}

}  // namespace qv
