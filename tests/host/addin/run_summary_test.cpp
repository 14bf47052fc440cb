// The block a calculation ends with: why it finished, for each way a run
// can end, and what the block names.
#include "host/addin/run_summary.h"

#include <gtest/gtest.h>

namespace qvhost {
namespace {

// The permille value counts 1000 as full convergence, which the block prints as 100%, while 10000
// marks a goal whose value is invalid. The convergence flag says whether the goal takes part in
// deciding that the run has converged.
SRunGoal Goal(const char* name, double value, const char* unit, int32_t permille, bool convergence) {
  SRunGoal goal;
  goal.name = name;
  goal.value = value;
  goal.unit = unit;
  goal.permille = permille;
  goal.convergence = convergence;
  return goal;
}

// The limits are fixed at 400 iterations and 4 travels, so a case reaches a limit just by passing
// iteration 400 or travels 4.0. The wall time, results file and preview count keep their defaults
// until a test sets them.
SRunSummaryInput Input(ERunEnd end, std::vector<SRunGoal> goals, int32_t iteration, double travels) {
  SRunSummaryInput in;
  in.end = end;
  in.record.iteration = iteration;
  in.record.travels = travels;
  in.record.goals = std::move(goals);
  in.maxIterations = 400;
  in.maxTravels = 4.0;
  return in;
}

// For a normal end the reason comes from the numbers: goals first, then whichever limit was met. A
// watched goal at 200 permille does not hold convergence back, because its flag is off. For the
// other ends the numbers do not matter: a converged goal at iteration 12 still reads as stopped by
// the user.
TEST(RunSummary, FinishReasonFollowsHowTheRunEnded) {
  const SRunGoal converged = Goal("Flow", 0.15, "kg/s", 1000, true);
  const SRunGoal halfway = Goal("Flow", 0.15, "kg/s", 500, true);
  const SRunGoal watched = Goal("Peak", 310.0, "K", 200, false);
  const SRunGoal invalid = Goal("Flow", 0.0, "kg/s", 10000, true);
  const struct {
    const char* id;
    SRunSummaryInput in;
    const char* reason;
  } cases[] = {
      {"every convergence goal at 100 %", Input(ERunEnd::kNormal, {converged, watched}, 60, 1.5), "goals converged"},
      {"a goal halfway at the iteration limit", Input(ERunEnd::kNormal, {halfway}, 400, 3.0),
       "iteration limit (400) reached"},
      {"a goal halfway at the travel limit", Input(ERunEnd::kNormal, {halfway}, 200, 4.0),
       "travel limit (4) reached"},
      {"no goal takes part", Input(ERunEnd::kNormal, {watched}, 400, 2.0), "iteration limit (400) reached"},
      {"an invalid goal never converges", Input(ERunEnd::kNormal, {invalid}, 100, 4.0), "travel limit (4) reached"},
      {"stopped, saved", Input(ERunEnd::kStoppedSaved, {converged}, 12, 0.3), "stopped by the user, results saved"},
      {"stopped, not saved", Input(ERunEnd::kStoppedUnsaved, {converged}, 12, 0.3),
       "stopped by the user without saving"},
      {"failed", Input(ERunEnd::kFailed, {}, -1, 0.0), "the calculation failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(FinishReason(c.in), c.reason) << c.id;
}

TEST(RunSummary, BlockNamesGoalsWithUnitsAndTheResultsFile) {
  // The second goal has no unit and 10000 permille, so its line must end in "(invalid)" with no
  // unit and no percentage.
  SRunSummaryInput in = Input(ERunEnd::kNormal, {Goal("SG Mass Flow Rate Inlet", 0.156589645, "kg/s", 1000, true),
                                                 Goal("Mach", 0.01, "", 10000, false)},
                              60, 1.5);
  // Wall time is printed with one decimal, so 2.04 becomes "2.0 s", while the goal value
  // 0.156589645 keeps all its digits.
  in.wallSeconds = 2.04;
  in.resultsFile = "/tmp/pipe/pipe.fld";
  in.record.previews = 3;
  EXPECT_EQ(RunSummary(in),
            "Calculation summary\n"
            "  finished: goals converged\n"
            "  iterations: 60, travels 1.5\n"
            "  wall time: 2.0 s\n"
            "  goals:\n"
            "    SG Mass Flow Rate Inlet = 0.156589645 kg/s (converged 100%)\n"
            "    Mach = 0.01 (invalid)\n"
            "  preview pictures written: 3\n"
            "  results: /tmp/pipe/pipe.fld\n");
  // The goals are left in place; only the end and the path change, so the test looks for the
  // results line alone.
  in.end = ERunEnd::kFailed;
  in.resultsFile.clear();
  EXPECT_NE(RunSummary(in).find("  results: none stored\n"), std::string::npos);
}

}  // namespace
}  // namespace qvhost
