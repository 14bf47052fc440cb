// The convergence options of the stand-in host: the object that the
// monitor hands out (monitor slot 43), built from the "calculation" entry
// of project.json. The run finishes when any enabled condition is met:
// the iteration limit ("max_iterations", when above 0), the travels limit
// ("max_travels") or the convergence of the goals, judged over the
// analysis interval ("analysis_interval", travels) against each goal's
// criterion ("goal_criteria").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/addin/project_file.h"
#include "hostapi/IConvergenceOptions.h"

namespace qvhost {

// The 272-byte options record of a calculation entry.
std::vector<uint8_t> ConvergenceRecord(const SCalculation& calculation);

// One 40-byte goal criterion record per goal that "goal_criteria" names,
// in the order of `goals`, with the goals' names (as their names and as
// their identifiers).
struct SGoalCriteria {
  std::vector<uint8_t> records;
  std::vector<std::wstring> names;
};
SGoalCriteria GoalCriteria(const SCalculation& calculation, const std::vector<SFeature>& goals);

// A new options object (one reference); it holds no refinement or saving
// moments; goals without a criterion of their own keep the automatic one.
IConvergenceOptions* CreateConvergenceOptions(const SCalculation& calculation,
                                              const std::vector<SFeature>& goals = {});

}  // namespace qvhost
