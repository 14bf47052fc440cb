// `tevlor particles FILE --study STUDY.json [--threads N] [--no-calculate]
// [--export INJECTION -o PATH] [--json]`: runs a particle study on a
// results file as the post-processor does, through the results library's
// particle-study manager, and prints per injection its particles, their
// stop codes, points, time and length ranges and the wall totals.
//
// The pieces the command is made of are declared here too, so that they
// can be tested without a calculated field: the arguments, the session
// with the manager, the summaries and their output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/results/particle_records.h"
#include "host/cli/tevlor_args.h"
#include "viewer/particle_study_api.h"

// Exit codes: 0 done; 1 a file that cannot be loaded, a study that cannot
// be calculated or loaded, or an export that fails; 2 bad usage or a bad
// study file.
int Particles(const tevlor::SVerb& verb, const tevlor::SArgs& args);

namespace tevlor {

struct SParticlesArgs {
  std::string file;
  std::string study;
  int32_t threads = 0;  // 0: the processors
  bool calculate = true;
  std::string exportInjection;  // empty: no export
  std::string output;
  bool json = false;
};

// false with the reason when the arguments do not fit together.
bool ParticlesArgs(const SArgs& given, SParticlesArgs* out, std::string* reason);

// The wall totals of one injection: Σ over wall faces of value × area of
// the erosion and accumulation mass rates (kg/s), and Σ of the particle
// counts.
struct SWallTotals {
  double erosionMass = 0.0;
  double accumulatedMass = 0.0;
  int64_t particleHits = 0;
};

// What one injection's trajectories add up to.
struct SInjectionSummary {
  std::string name;
  int32_t particles = 0;
  std::map<int32_t, int32_t> stops;  // stop code: paths
  int64_t points = 0;
  double timeMin = 0.0, timeMax = 0.0;
  double lengthMin = 0.0, lengthMax = 0.0;
  SWallTotals walls;
};

// Counts one trajectory into the summary (the first sets the ranges).
void AddTrajectory(const PS_TRAJECTORY_TABLE& trajectory, SInjectionSummary* summary);

// The totals of injection `injection` from the study's wall arrays (a
// missing list or array adds nothing) and the area of each wall face by
// its index; faces beyond either length add nothing.
SWallTotals WallTotals(const SPsStudyResults& results, size_t injection, const std::vector<double>& areas);

// One JSON object: file (null when not known) and injections.
nlohmann::json SummaryJson(const std::string& file, const std::vector<SInjectionSummary>& injections);
// The same as lines of text.
void PrintSummary(std::FILE* out, const std::string& file, const std::vector<SInjectionSummary>& injections);

// What the command asks of the manager for one study.
struct SStudyRequest {
  std::string studyId;
  IUnknown* feature = nullptr;  // bound before the calculation
  bool calculate = true;
  struct SInjection {
    std::string name;
    std::string id;
  };
  std::vector<SInjection> injections;
  // The injection to export (its id) and where; empty: none.
  std::string exportId;
  std::string exportPath;
  std::vector<std::string> exportKeys;  // the particle values' GUID texts
};

// kUnreadable: a trajectory of the study's results file cannot be read back
// sound (a damaged file).
enum class EStudyOutcome { kDone, kNotCalculated, kNotLoaded, kExportFailed, kUnreadable };

// The session: adds the study, binds the feature and calculates it (or only
// loads its results), then reads every injection's trajectories into a
// summary (an injection the results lack has no particles) and exports the
// one asked for. The strings handed to the manager and the study are
// theirs to free, as is the key list of an export.
EStudyOutcome RunStudy(IParticleStudyManager* manager, const SStudyRequest& request,
                       std::vector<SInjectionSummary>* summaries);

}  // namespace tevlor
