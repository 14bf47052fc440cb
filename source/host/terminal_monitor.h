// The stand-in host's monitor: the progress interface that the project hands
// out (slot 274). It prints the log lines of a run to the terminal, keeps a
// progress bar on the last line while a run reports progress, and prints the
// cell counts, notices, iteration rows and goal values that the run sends.
#pragma once

#include <cstdio>
#include <string>

#include "hostapi/IMonitor.h"

namespace qvhost {

// A new monitor printing to `out` (one reference). `interactive` redraws
// the progress bar in place; otherwise each ten percent is printed once.
IMonitor* CreateTerminalMonitor(std::FILE* out, bool interactive);

// Gives the monitor the convergence-options object it hands out (slot 43);
// it keeps a reference. Without one slot 43 answers E_NOTIMPL.
void SetMonitorConvergenceOptions(IMonitor* monitor, IUnknown* options);

// The progress bar text for a percentage, e.g. "[#####     ]  50%".
std::string ProgressBar(int percent, int width);

}  // namespace qvhost
