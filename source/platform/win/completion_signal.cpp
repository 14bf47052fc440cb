// Completion signals, the sending side (see completion_signal.h).
#include "platform/win/completion_signal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {

constexpr size_t kMaxName = 200;

// The folder exists (or was made), is a real folder of ours and only ours.
bool private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// True for "NAME.<digits>".
bool waiter_of(const char* entry, const std::string& name) {
  if (std::strncmp(entry, name.c_str(), name.size()) != 0 || entry[name.size()] != '.') return false;
  const char* pid = entry + name.size() + 1;
  if (*pid == '\0') return false;
  for (; *pid != '\0'; ++pid) {
    if (*pid < '0' || *pid > '9') return false;
  }
  return true;
}

// One byte to the FIFO at `path`, SIGPIPE held back on this thread: the
// waiter may close its FIFO between the open and the write, and the signal
// that write raises is taken back here rather than ending the process.
void release(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO) ::unlink(path.c_str());  // its waiter is gone
    return;
  }
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  const char byte = 1;
  if (::write(fd, &byte, 1) < 0 && errno == EPIPE) {
    const timespec no_wait{0, 0};
    sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(fd);
}

}  // namespace

bool completion_signal_name_valid(const std::string& name) {
  if (name.empty() || name.size() > kMaxName || name == "." || name == ".." || name[0] == '-') return false;
  return name.find('/') == std::string::npos;
}

std::string completion_signal_folder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') {
    const std::string folder = std::string(xdg) + "/tevlor-waitfor";
    if (private_folder(folder)) return folder;
  }
  const std::string folder = "/tmp/tevlor-waitfor-" + std::to_string(::geteuid());
  return private_folder(folder) ? folder : std::string();
}

bool release_completion_waiters(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    if (waiter_of(entry->d_name, name)) release(folder + "/" + entry->d_name);
  }
  ::closedir(dir);
  return true;
}

bool send_completion_signal(const std::string& name) {
  if (!completion_signal_name_valid(name)) return false;
  const std::string folder = completion_signal_folder();
  return !folder.empty() && release_completion_waiters(folder, name);
}

}  // namespace qv
