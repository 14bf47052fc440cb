// The completion signals between the system's runs and whoever waits for
// them on the same machine. A waiter (the bin folder's `waitfor NAME`)
// makes its own FIFO "NAME.<pid>" in a private per-user runtime folder and
// reads one byte from it; a signal writes one byte to every FIFO of that
// name. A signal with no waiter is lost, as a broadcast signal is.
//
// A run sends its signal from its own process: starting the signalling
// program and waiting for it cost a run several milliseconds at its end.
#pragma once

#include <string>

namespace qv {

// Whether `name` can name a signal: 1 to 200 characters, no '/', not "."
// or "..", not starting with '-'.
bool completion_signal_name_valid(const std::string& name);

// The runtime folder of the waiters' FIFOs ($XDG_RUNTIME_DIR/tevlor-waitfor,
// else /tmp/tevlor-waitfor-<uid>), made when missing: a real folder owned by
// the user with no access for others. Empty when neither is usable.
std::string completion_signal_folder();

// Releases every waiter of `name` listed in `folder`; a FIFO whose waiter
// died is removed. A waiter that goes away during the write costs no
// SIGPIPE to the calling thread. False when the folder cannot be listed.
bool release_completion_waiters(const std::string& folder, const std::string& name);

// Both of the above: false for a name that is not valid, without a usable
// folder, or when the folder cannot be listed.
bool send_completion_signal(const std::string& name);

}  // namespace qv
