// The summary block of a calculation.
#include "host/addin/run_summary.h"

#include <cstdio>

namespace qvhost {

namespace {

// Convergence is counted in thousandths, so 1000 is 100%; GoalLine reports a larger value as
// invalid.
constexpr int32_t kConvergedPermille = 1000;

// Whether every goal that takes part in the convergence test reached it;
// false when none takes part.
bool GoalsConverged(const SRunRecord& record) {
  bool any = false;
  for (const SRunGoal& goal : record.goals) {
    if (!goal.convergence) continue;
    // The test is for inequality, so an invalid goal above 1000 blocks convergence just as an
    // unfinished one does.
    if (goal.permille != kConvergedPermille) return false;
    any = true;
  }
  return any;
}

// The format must take exactly one double. Text longer than 63 characters is cut to fit the
// buffer.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string GoalLine(const SRunGoal& goal) {
  std::string line = "  " + goal.name + " = " + Format("%.9g", goal.value);
  if (!goal.unit.empty()) line += " " + goal.unit;
  // Checked before the percentage, so a goal at 1200 reads "(invalid)" and not "converged 120%".
  if (goal.permille > kConvergedPermille) return line + " (invalid)\n";
  // Integer division rounds down: 999 shows as 99%, and 100% appears only at 1000.
  if (goal.convergence) line += " (converged " + std::to_string(goal.permille / 10) + "%)";
  return line + "\n";
}

}  // namespace

std::string FinishReason(const SRunSummaryInput& in) {
  // A stop or a failure decides the reason on its own; only a normal end goes on to the checks
  // below.
  switch (in.end) {
    case ERunEnd::kStoppedSaved:
      return "stopped by the user, results saved";
    case ERunEnd::kStoppedUnsaved:
      return "stopped by the user without saving";
    case ERunEnd::kFailed:
      return "the calculation failed";
    case ERunEnd::kNormal:
      break;
  }
  if (GoalsConverged(in.record)) return "goals converged";
  // Convergence comes first, so a run that meets its goals on its last allowed iteration reads
  // "goals converged". A limit of zero or less is not tested.
  if (in.maxIterations > 0 && in.record.iteration >= in.maxIterations)
    return "iteration limit (" + std::to_string(in.maxIterations) + ") reached";
  if (in.maxTravels > 0.0 && in.record.travels >= in.maxTravels)
    return "travel limit (" + Format("%g", in.maxTravels) + ") reached";
  return "finishing conditions met";
}

std::string RunSummary(const SRunSummaryInput& in) {
  std::string text = "Calculation summary\n";
  text += "  finished: " + FinishReason(in) + "\n";
  // A negative iteration number leaves out the whole line, travels included.
  if (in.record.iteration >= 0)
    text += "  iterations: " + std::to_string(in.record.iteration) + ", travels " + Format("%g", in.record.travels) +
            "\n";
  text += "  wall time: " + Format("%.1f", in.wallSeconds) + " s\n";
  if (!in.record.goals.empty()) {
    text += "  goals:\n";
    for (const SRunGoal& goal : in.record.goals) text += "  " + GoalLine(goal);
  }
  if (in.record.previews > 0) text += "  preview pictures written: " + std::to_string(in.record.previews) + "\n";
  text += "  results: " + (in.resultsFile.empty() ? std::string("none stored") : in.resultsFile) + "\n";
  return text;
}

}  // namespace qvhost
