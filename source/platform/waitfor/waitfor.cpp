// waitfor: the completion signals between the system's runs and whoever
// waits for them on the same machine.
//   waitfor NAME      waits until NAME is signalled
//   waitfor -s NAME   signals NAME: every waiter of that name is released
//
// Each waiter makes its own FIFO "NAME.<pid>" in a private per-user runtime
// folder (mode 0700, owned by the user, never a symbolic link) and reads one
// byte from it; the signaller writes one byte to every FIFO of that name.
// A waiter holds its FIFO open for reading and writing, so the signaller's
// non-blocking open always finds a reader while the waiter lives; a FIFO
// whose waiter died finds none and is removed. A signal with no waiter is
// lost, as a broadcast signal is.
//
// Exit codes: 0 released or signalled, 1 failure, 2 bad usage.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxName = 200;

bool plain_name(const std::string& name) {
  if (name.empty() || name.size() > kMaxName || name == "." || name == ".." || name[0] == '-') return false;
  return name.find('/') == std::string::npos;
}

// The folder exists (or was made), is a real folder of ours and only ours.
bool private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string runtime_folder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') {
    const std::string folder = std::string(xdg) + "/tevlor-waitfor";
    if (private_folder(folder)) return folder;
  }
  const std::string folder = "/tmp/tevlor-waitfor-" + std::to_string(::geteuid());
  return private_folder(folder) ? folder : std::string();
}

int wait_for(const std::string& folder, const std::string& name) {
  // The FIFO is made and opened under a name no signaller lists, then
  // renamed: a signaller never finds it without its reader and removes it.
  const std::string fifo = folder + "/" + name + "." + std::to_string(::getpid());
  const std::string opening = fifo + "~";
  ::unlink(opening.c_str());
  if (::mkfifo(opening.c_str(), 0600) != 0) {
    std::perror("waitfor: mkfifo");
    return 1;
  }
  const int fd = ::open(opening.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || ::rename(opening.c_str(), fifo.c_str()) != 0) {
    std::perror("waitfor: open");
    if (fd >= 0) ::close(fd);
    ::unlink(opening.c_str());
    return 1;
  }
  char byte = 0;
  ssize_t got;
  do {
    got = ::read(fd, &byte, 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  ::unlink(fifo.c_str());
  return got == 1 ? 0 : 1;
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

void release(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO) ::unlink(path.c_str());  // its waiter is gone
    return;
  }
  const char byte = 1;
  if (::write(fd, &byte, 1) != 1) std::perror("waitfor: write");
  ::close(fd);
}

int signal_all(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 1;
  while (const dirent* entry = ::readdir(dir)) {
    if (waiter_of(entry->d_name, name)) release(folder + "/" + entry->d_name);
  }
  ::closedir(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool signalling = argc == 3 && std::strcmp(argv[1], "-s") == 0;
  if (!(argc == 2 || signalling) || !plain_name(argv[argc - 1])) {
    std::fputs("usage: waitfor NAME | waitfor -s NAME\n", stderr);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const std::string folder = runtime_folder();
  if (folder.empty()) {
    std::fputs("waitfor: no private runtime folder\n", stderr);
    return 1;
  }
  return signalling ? signal_all(folder, argv[2]) : wait_for(folder, argv[1]);
}
