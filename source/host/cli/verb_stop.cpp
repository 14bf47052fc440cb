/*
 * Turns SIGINT and SIGTERM into a flag that the working threads poll. A detached thread takes the
 * signals with sigwait, so the reaction to them is ordinary code and not a signal handler. The
 * first signal is stored in g_signal, which StopRequested, StopSignalName and StopProgress read;
 * the next one cleans up and ends the process.
 */
#include "host/cli/verb_stop.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/cli/output_file.h"

namespace tevlor {

namespace {

// 0 until a stop is asked for, then the number of the first signal; it is not reset.
std::atomic<int> g_signal{0};
std::atomic<int> g_messageFd{STDERR_FILENO};

struct SSweep {
  std::string folder, prefix;
};
std::mutex g_sweepLock;
std::vector<SSweep> g_sweeps;

// Runs on the signal thread while the verb's threads go on: it may take
// locks and allocate.
void Sweep() {
  // A folder that cannot be opened is skipped and a failed unlink is ignored. An empty prefix
  // would match every name in the folder.
  std::lock_guard<std::mutex> hold(g_sweepLock);
  for (const SSweep& sweep : g_sweeps) {
    DIR* dir = ::opendir(sweep.folder.c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = ::readdir(dir))
      if (std::strncmp(entry->d_name, sweep.prefix.c_str(), sweep.prefix.size()) == 0)
        ::unlink((sweep.folder + "/" + entry->d_name).c_str());
    ::closedir(dir);
  }
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Removes the files first, because nothing runs after _exit: no static destructors or exit
// handlers, which could collide with threads still at work.
void SayAndEnd(const char* text) {
  RemoveTemporaryOutputs();
  Sweep();
  if (::write(g_messageFd.load(), text, std::strlen(text)) < 0) {
    // Nothing more can be said.
  }
  ::_exit(1);
}

// Takes the signals: the first asks for the stop, a second ends the process.
void WatchSignals() {
  const sigset_t set = StopSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    int expected = 0;
    // With SIGINT first, the exchange turns 0 into SIGINT; a later SIGTERM finds a value other
    // than 0, the exchange fails and the process ends.
    if (!g_signal.compare_exchange_strong(expected, signal))
      SayAndEnd("tevlor: stopped at once by a second signal; no output file was written\n");
  }
}

}  // namespace

void InstallVerbStop() {
  const sigset_t set = StopSignals();
  // The mask is set before the thread starts, so that the thread inherits it; sigwait needs its
  // signals blocked.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(WatchSignals).detach();
}

void SweepOnSecondSignal(const std::string& folder, const std::string& prefix) {
  std::lock_guard<std::mutex> hold(g_sweepLock);
  g_sweeps.push_back({folder, prefix});
}

void SetStopMessageFd(int fd) { g_messageFd.store(fd); }

bool StopRequested() { return g_signal.load() != 0; }

const char* StopSignalName() {
  switch (g_signal.load()) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "";
  }
}

void StopProgress(intptr_t, double, int32_t* answer) {
  if (answer != nullptr && StopRequested()) *answer = 1;
}

}  // namespace tevlor
