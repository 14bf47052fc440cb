// The block a calculation ends with on the terminal: why it finished, how
// far it went, how long it took, the user's goals with their units, and
// where its results are.
#pragma once

#include <string>

#include "host/addin/terminal_monitor.h"

namespace qvhost {

// How the host saw the run end.
enum class ERunEnd {
  kNormal,            // the run ended by its finishing conditions
  kStoppedSaved,      // the user stopped it and its results were stored
  kStoppedUnsaved,    // stopped without storing its results
  kFailed,            // the run reported a failure
};

struct SRunSummaryInput {
  SRunRecord record;
  ERunEnd end = ERunEnd::kNormal;
  int32_t maxIterations = 0;  // the project's limits; 0 = none
  double maxTravels = 0.0;
  double wallSeconds = 0.0;
  std::string resultsFile;    // empty when the run stored none
};

// Why a normally ended run finished, in words: its goals converged, or the
// iteration or travel limit it reached.
std::string FinishReason(const SRunSummaryInput& in);

// The whole block, lines ending in '\n'.
std::string RunSummary(const SRunSummaryInput& in);

}  // namespace qvhost
