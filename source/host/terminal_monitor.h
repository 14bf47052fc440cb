// The stand-in host's monitor: the progress interface that the project hands
// out (slot 274). It prints the log lines of a run to the terminal, keeps a
// progress bar on the last line while a run reports progress, and prints the
// cell counts, notices, iteration rows and goal values that the run sends.
// In its brief form it prints only the progress bar, one row per analysis
// interval with the values of the user's goals, and the warnings and errors
// (the run keeps its whole log in its own file).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "hostapi/IMonitor.h"

namespace qvhost {

// A new monitor printing to `out` (one reference). `interactive` redraws
// the progress bar in place; otherwise each ten percent is printed once.
// `brief` prints the brief form.
IMonitor* CreateTerminalMonitor(std::FILE* out, bool interactive, bool brief = false);

// The goals the user defined, by name: only their values are printed (the
// run's own service goals are not). Without it every goal's are.
void SetMonitorUserGoals(IMonitor* monitor, const std::vector<std::string>& names);

// The last error line the run logged, without its line end; empty when none.
std::string MonitorLastError(IMonitor* monitor);

// Prints a line of the host's own (a stop request's answer) between the
// run's rows, keeping the progress bar below it.
void MonitorNote(IMonitor* monitor, const std::string& line);

// Whether a log line reports an error, or a warning.
bool IsErrorLine(const std::string& line);
bool IsWarningLine(const std::string& line);

// Gives the monitor the convergence-options object it hands out (slot 43);
// it keeps a reference. Without one slot 43 answers E_NOTIMPL.
void SetMonitorConvergenceOptions(IMonitor* monitor, IUnknown* options);

class CPreviewHost;
// Gives the monitor the project's preview pictures (or null): it takes the
// solver's parameter table and writes the pictures the run hands back.
void SetMonitorPreviews(IMonitor* monitor, CPreviewHost* previews);

// The progress bar text for a percentage, e.g. "[#####     ]  50%".
std::string ProgressBar(int percent, int width);

}  // namespace qvhost
