// `tevlor meshinfo` (see meshinfo.h).
#include "host/cli/meshinfo.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_goals.h"
#include "host/cli/host_module.h"
#include "host/cli/mesh_summary.h"
#include "host/cli/tevlor_args.h"
#include "platform/win/wtext.h"

namespace {

// The reader's log is kept for a failure's reason, never printed.
std::string ReaderLog;
void KeepReaderLog(const char* text) { ReaderLog += text; }

// The last line of the reader's log that is not empty.
std::string LastReaderLine() {
  std::string log = ReaderLog;
  while (!log.empty() && (log.back() == '\n' || log.back() == ' ')) log.pop_back();
  const size_t start = log.rfind('\n');
  return start == std::string::npos ? log : log.substr(start + 1);
}

// The file's format code: the kind (1 mesh, 2 results) and the version;
// false when the file cannot be opened.
bool ReadFileKind(const std::string& path, int16_t* code) {
  CFldFile file;
  if (!file.Open(path.c_str(), "rb")) return false;
  *code = file.ReadFormatCode();
  file.Close();
  return true;
}

// The project beside the file, through the host module; false when there
// is none that opens.
bool ProjectBeside(const std::string& path, tevlor::SProjectBeside* project) {
  const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
  std::error_code error;
  if (!std::filesystem::is_regular_file(folder / "project.json", error)) return false;
  return tevlor::HostModule().projectBeside(path, project);
}

// Whether the goal history of the file shows a run that ended by one of
// the project's finishing conditions: its iteration limit, its travels,
// or every goal that takes part in convergence converged.
bool EndedByFinishingCondition(const GOALS_DATA& goals, const tevlor::SProjectBeside& calculation, int32_t iteration) {
  if (calculation.maxIterations > 0 && iteration >= calculation.maxIterations) return true;
  const int32_t rows = goals.n_iterations;
  if (rows > 0 && goals.Goals_Volumes != nullptr && goals.Goals_Volumes[rows - 1] >= calculation.maxTravels)
    return true;
  constexpr int32_t kConverged = 1000, kInvalid = 10000;
  int32_t used = 0, valid = 0;
  for (int32_t g = 0; g < goals.n_goals; ++g) {
    const GOAL_RECORD& goal = goals.goals[g];
    if (goal.service != 0 || goal.use_for_convergence == 0) continue;
    if (goal.progress < kConverged) return false;
    ++used;
    if (goal.progress != kInvalid) ++valid;
  }
  return used > 0 && valid > 0;
}

// A results file that a stop stored: its run had not reached any of the
// finishing conditions of the project beside it. False without a project
// (or goal history) to tell by.
bool StoppedRun(const std::string& path, const tevlor::SProjectBeside* project, int32_t iteration) {
  if (project == nullptr || iteration <= 0) return false;
  CFldFile file;
  if (!file.Open(path.c_str(), "rb")) return false;
  file.ReadFormatCode();
  const bool read = ReadGoals(&file, default_analysis_window) == 1;
  file.Close();
  const bool stopped = read && !EndedByFinishingCondition(GoalsData, *project, iteration);
  free_goals_data();
  return stopped;
}

// What the file holds: a mesh, the starting state a calculation stored at
// iteration 0, or the results of an iteration.
void AddFileKind(int16_t code, bool stopped, nlohmann::json* s) {
  const bool mesh = code % 2 == 1;
  (*s)["version"] = (code - 1) / 2;
  (*s)["iteration"] = mesh ? 0 : RunState.iteration;
  (*s)["time"] = mesh ? 0.0 : RunState.time;
  (*s)["kind"] = mesh ? "mesh" : RunState.iteration == 0 ? "starting state" : "results";
  if (!mesh && RunState.iteration > 0) (*s)["stopped"] = stopped;
}

void PrintFileKind(const nlohmann::json& s) {
  const std::string kind = s["kind"];
  if (kind == "mesh") {
    std::printf("mesh file, version %d\n", s["version"].get<int>());
    return;
  }
  if (kind == "results")
    std::printf(s.value("stopped", false) ? "results of a run stopped at iteration %d, physical time %g s"
                                          : "results of iteration %d, physical time %g s",
                s["iteration"].get<int>(), s["time"].get<double>());
  else
    std::printf("%s", kind.c_str());
  std::printf(" (results file, version %d)\n", s["version"].get<int>());
}

}  // namespace

int MeshInfo(const std::string& path, bool json) {
  mesh_set_log_sink(KeepReaderLog);
  int16_t code = 0;
  if (!ReadFileKind(path, &code) || !read_results_file(path)) {
    const std::string why = LastReaderLine();
    std::fprintf(stderr, "tevlor: %s cannot be read as a mesh or results file%s%s\n", path.c_str(),
                 why.empty() ? "" : ": ", why.c_str());
    return tevlor::kExitUsage;
  }
  nlohmann::json s = mesh_grid_summary();
  const int32_t iteration = RunState.iteration;
  tevlor::SProjectBeside beside;
  const tevlor::SProjectBeside* project = ProjectBeside(path, &beside) ? &beside : nullptr;
  AddFileKind(code, code % 2 == 0 && StoppedRun(path, project, iteration), &s);
  s["cells"] = mesh_cells_by_kind();
  add_bcf_summary(&s, project != nullptr ? project->geometryNames : std::vector<std::string>());
  if (json) {
    std::printf("%s\n", s.dump(2).c_str());
  } else {
    PrintFileKind(s);
    print_mesh_summary(s);
  }
  free_solver_data();
  return tevlor::kExitDone;
}
