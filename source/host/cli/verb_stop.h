// Ctrl-C (SIGINT) and SIGTERM during a results verb of `tevlor`: the first
// asks the verb to stop. The results library's long loops ask its progress
// callback whether to go on (StopProgress answers), and the verbs look at
// StopRequested between their own steps; a stopped verb commits none of
// its output files, so every earlier file stays as it was, and ends with
// exit 1. A second signal ends the process at once, after removing the
// temporary output files.
#pragma once

#include <cstdint>
#include <string>

namespace tevlor {

// Blocks both signals in this thread and in every thread started after it,
// and starts the thread that takes them. Call before the library is loaded.
void InstallVerbStop();

// Files whose names start with `prefix` in `folder` that a second signal
// removes too: the temporary files the results library makes of its own.
void SweepOnSecondSignal(const std::string& folder, const std::string& prefix);

// Where the message of a second signal goes: standard error, or the
// descriptor that stands for it while standard error is redirected.
void SetStopMessageFd(int fd);

bool StopRequested();
// "SIGINT" or "SIGTERM" once a stop was asked for.
const char* StopSignalName();

// A progress callback for the results library (set_Progress_CB): answers 1,
// "stop", once a stop was asked for.
void StopProgress(intptr_t user, double value, int32_t* answer);

}  // namespace tevlor
