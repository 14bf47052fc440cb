// The stand-in host's monitor: the progress interface that the project hands
// out (slot 274). It prints the log lines of a run to the terminal, keeps a
// progress bar on the last line while a run reports progress, and prints the
// cell counts, notices, iteration rows and goal values that the run sends.
// In its brief form it prints only the progress bar, one row per analysis
// interval with the values of the user's goals, and the warnings and errors
// (the run keeps its whole log in its own file).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hostapi/IMonitor.h"

namespace qvhost {

// A new monitor printing to `out` (one reference). `interactive` redraws
// the progress bar in place; otherwise the whole form prints each ten
// percent once and the brief form shows no bar. `brief` prints the brief
// form. The bar shows the largest progress reported so far.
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

// Gives the monitor the unit name of each quantity slot (see
// UnitNamesBySlot): goal values are shown with the unit of their slot.
void SetMonitorUnitNames(IMonitor* monitor, std::vector<std::string> bySlot);

// What a run reported by its end: its last iteration and travels, the
// user's goals at their last values, and the preview pictures written.
struct SRunGoal {
  std::string name;
  double value = 0.0;
  std::string unit;
  int32_t permille = 0;     // convergence progress; above 1000 for an invalid goal
  bool convergence = false;  // takes part in the run's convergence test
};
struct SRunRecord {
  int32_t iteration = -1;  // -1 when the run reported none
  double travels = 0.0;
  std::vector<SRunGoal> goals;  // in the goals' order
  int32_t previews = 0;
};
SRunRecord MonitorRunRecord(IMonitor* monitor);

// The progress bar text for a percentage, e.g. "[#####     ]  50%".
std::string ProgressBar(int percent, int width);

}  // namespace qvhost
