// waitfor: the completion signals between the system's runs and whoever
// waits for them on the same machine.
//   waitfor NAME      waits until NAME is signalled
//   waitfor -s NAME   signals NAME: every waiter of that name is released
//
// Each waiter makes its own FIFO "NAME.<pid>" in a private per-user runtime
// folder (mode 0700, owned by the user, never a symbolic link) and reads one
// byte from it; the signaller writes one byte to every FIFO of that name
// (platform/win/completion_signal.h, which the runs also call in their own
// processes). A waiter holds its FIFO open for reading and writing, so the
// signaller's non-blocking open always finds a reader while the waiter
// lives; a FIFO whose waiter died finds none and is removed. A signal with
// no waiter is lost, as a broadcast signal is.
//
// Exit codes: 0 released or signalled, 1 failure, 2 bad usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win/completion_signal.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  const bool signalling = argc == 3 && std::strcmp(argv[1], "-s") == 0;
  if (!(argc == 2 || signalling) || !qv::completion_signal_name_valid(argv[argc - 1])) {
    std::fputs("usage: waitfor NAME | waitfor -s NAME\n", stderr);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const std::string folder = qv::completion_signal_folder();
  if (folder.empty()) {
    std::fputs("waitfor: no private runtime folder\n", stderr);
    return 1;
  }
  if (!signalling) return wait_for(folder, argv[1]);
  return qv::release_completion_waiters(folder, argv[2]) ? 0 : 1;
}
