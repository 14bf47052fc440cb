// The convergence options of the stand-in host: the object that the
// monitor hands out (monitor slot 43), built from the "calculation" entry
// of project.json. The run finishes when any enabled condition is met:
// the iteration limit ("max_iterations", when above 0), the travels limit
// ("max_travels") or the convergence of the goals.
#pragma once

#include <cstdint>
#include <vector>

#include "host/project_file.h"
#include "hostapi/IConvergenceOptions.h"

namespace qvhost {

// The 272-byte options record of a calculation entry.
std::vector<uint8_t> ConvergenceRecord(const SCalculation& calculation);

// A new options object (one reference); it holds no refinement or saving
// moments and no goal criteria, so every goal keeps its automatic one.
IConvergenceOptions* CreateConvergenceOptions(const SCalculation& calculation);

}  // namespace qvhost
