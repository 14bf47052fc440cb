// The verbs of `tevlor` that open a project (info, mesh, solve, run and
// post), in the host module (host_module.h): the project's model is read
// with the modelling kernel, which only this module links.
#include "host/cli/project_verbs.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "host/cad/host_face.h"
#include "host/cad/host_fillets.h"
#include "host/addin/qv_project.h"
#include "host/addin/convergence_options.h"
#include "host/addin/project_units.h"
#include "host/addin/run_keep.h"
#include "host/addin/run_summary.h"
#include "host/addin/terminal_monitor.h"
#include "host/cli/post.h"
#include "hostapi/IQVSurface.h"
#include "platform/win/dynlib.h"
#include "platform/win/temp_files.h"
#include "platform/win/wtext.h"

namespace {

using namespace qvhost;

const char* SurfaceName(int32_t type) {
  switch (type) {
    case QV_SURFACE_PLANE: return "plane";
    case QV_SURFACE_CYLINDER: return "cylinder";
    case QV_SURFACE_CONE: return "cone";
    case QV_SURFACE_SPHERE: return "sphere";
    default: return "general";
  }
}

const char* KindName(GeometryKind kind) {
  switch (kind) {
    case GeometryKind::Fluid: return "fluid";
    case GeometryKind::Solid: return "solid";
    case GeometryKind::Void: return "void";
    case GeometryKind::TransparentSolid: return "transparent solid";
  }
  return "undefined";
}

void PrintFeatures(const char* title, const std::vector<SResolvedFeature>& list, const CHostModel& model) {
  if (list.empty()) return;
  std::printf("%s:\n", title);
  for (const auto& r : list) {
    std::printf("  %s (%s)", r.feature->name.c_str(), r.feature->type.c_str());
    if (!r.faces.empty()) {
      std::printf(" on face");
      for (int32_t f : r.faces) std::printf(" %d", model.Faces()[f].id);
    }
    for (int32_t b : r.bodies) std::printf(" on body %s", qv::to_utf8(model.Bodies()[b].name).c_str());
    for (const std::string& side : r.feature->sides) std::printf(" on side %s", side.c_str());
    if (!r.feature->resultsFile.empty()) std::printf(" from %s", r.feature->resultsFile.c_str());
    for (const auto& [name, value] : r.feature->values) std::printf(", %s = %g", name.c_str(), value);
    std::printf("\n");
  }
}

// The declared features of the model tree; a suppressed fillet's faces
// are those the host marks.
void PrintModelFeatures(const CQVProject& project) {
  const std::vector<SModelFeature>& features = project.File().modelFeatures;
  if (features.empty()) return;
  const std::vector<std::string> suppressed = qv::host::read_suppressed_features(project.Folder());
  std::printf("Model features:\n");
  for (const SModelFeature& f : features) {
    std::string faces;
    for (int32_t id : f.faces) faces += (faces.empty() ? "" : ", ") + std::to_string(id);
    const bool off = std::find(suppressed.begin(), suppressed.end(), f.name) != suppressed.end();
    std::printf("  %s: %s, radius %g m, faces %s%s\n", f.name.c_str(), f.type.c_str(), f.radius,
                faces.empty() ? "none" : faces.c_str(), off ? ", suppressed (faces marked)" : "");
  }
}

void PrintInfo(const CQVProject& project) {
  const SProjectFile& file = project.File();
  const CHostModel& model = *project.Model();
  std::printf("Project: %s\n", file.name.empty() ? project.Folder().c_str() : file.name.c_str());
  std::printf("Folder: %s\n", project.Folder().c_str());
  std::printf("Model: %s\n", model.Path().c_str());
  std::printf("Bodies: %zu\n", model.Bodies().size());
  int64_t triangles = 0;
  for (size_t b = 0; b < model.Bodies().size(); ++b) {
    const SHostBody& body = model.Bodies()[b];
    int64_t bodyTriangles = 0;
    for (int32_t f : body.faces) bodyTriangles += model.FaceMesh(f).count;
    triangles += bodyTriangles;
    std::printf("  %zu. %s: %zu faces, volume %.6g m^3, area %.6g m^2, %lld triangles\n", b + 1,
                qv::to_utf8(body.name).c_str(), body.faces.size(), body.volume, body.area,
                static_cast<long long>(bodyTriangles));
  }
  std::map<int32_t, int> byType;
  for (size_t f = 0; f < model.Faces().size(); ++f) ++byType[SurfaceTypeOf(model, static_cast<int32_t>(f))];
  std::printf("Faces: %zu (", model.Faces().size());
  const char* separator = "";
  std::map<std::string, int> byName;
  for (const auto& [type, count] : byType) byName[SurfaceName(type)] += count;
  for (const auto& [name, count] : byName) {
    std::printf("%s%s %d", separator, name.c_str(), count);
    separator = ", ";
  }
  std::printf(")\n");
  const auto& box = model.Box();
  std::printf("Bounding box: (%g, %g, %g) - (%g, %g, %g) m\n", box[0], box[1], box[2], box[3], box[4], box[5]);
  const auto& d = project.Domain();
  std::printf("Computational domain: (%g, %g, %g) - (%g, %g, %g) m, %s problem\n", d[0], d[2], d[4], d[1], d[3],
              d[5], file.problem.c_str());
  std::printf("Tessellation: tolerance %g m, %lld triangles\n", model.Tolerance(), static_cast<long long>(triangles));
  std::printf("Geometries: %zu\n", project.Geometries().size());
  for (size_t g = 0; g < project.Geometries().size(); ++g) {
    const SGeometryDef& def = project.Geometries()[g];
    long long geometryTriangles = 0;
    for (int32_t f : GeometryFaces(model, def)) geometryTriangles += model.FaceMesh(f).count;
    std::printf("  %zu. %s (%s), %zu %s, %lld triangles\n", g + 1, qv::to_utf8(def.name).c_str(), KindName(def.kind),
                def.bodies.size(), def.bodies.size() == 1 ? "body" : "bodies", geometryTriangles);
  }
  std::printf("Settings:\n");
  std::printf("  fluid: %s\n", file.fluid.c_str());
  std::printf("  plane: %s\n", file.plane == 0 ? "3-D" : file.plane == 1 ? "2-D, flat along x"
                                                   : file.plane == 2 ? "2-D, flat along y" : "2-D, flat along z");
  std::printf("  heat conduction in solids: %s\n", file.heatConductionInSolids ? "on" : "off");
  std::printf("  transient: %s\n", file.transient ? "on" : "off");
  if (file.gravity)
    std::printf("  gravity: (%g, %g, %g) m/s^2\n", file.gravityVector[0], file.gravityVector[1], file.gravityVector[2]);
  const SMeshSettings& mesh = file.mesh;
  std::printf("  base mesh: %d x %d x %d cells\n", mesh.baseCells[0], mesh.baseCells[1], mesh.baseCells[2]);
  std::printf("  capture level: %d\n", mesh.levels.captureLevel);
  std::printf("  narrow channels: %s, %d cells per channel, level %d\n", mesh.levels.channelRefinement ? "on" : "off",
              mesh.levels.channelCellsPerChannel, mesh.levels.channelLevel);
  std::printf("  local mesh settings: %zu\n", file.localMesh.size());
  std::printf("  openings: %zu faces\n", project.OpeningFaces().size());
  std::printf("  calculation: max iterations %d, max travels %g, refinement level %d\n",
              file.calculation.maxIterations, file.calculation.maxTravels, file.calculation.refinementLevel);
  if (!file.solids.empty()) {
    std::printf("Solid materials:\n");
    for (const auto& s : file.solids) std::printf("  %s: %s\n", s.body.c_str(), s.material.c_str());
  }
  PrintFeatures("Conditions", project.Conditions(), model);
  PrintFeatures("Sources", project.Sources(), model);
  PrintFeatures("Goals", project.Goals(), model);
  PrintModelFeatures(project);
  const SSettingsArrays& s = project.Settings();
  std::printf("Settings arrays (entries other than 0):\n  I:");
  for (size_t i = 0; i < s.I.size(); ++i)
    if (s.I[i]) std::printf(" [%zu]=%d", i, s.I[i]);
  std::printf("\n  D:");
  for (size_t i = 0; i < s.D.size(); ++i)
    if (s.D[i] != 0.0) std::printf(" [%zu]=%g", i, s.D[i]);
  std::printf("\n  a:");
  for (size_t i = 0; i < s.a.size(); ++i)
    if (s.a[i] != 0.0) std::printf(" [%zu]=%g", i, s.a[i]);
  std::printf("\n");
}

int Info(const std::string& folder) {
  auto monitor = ComPtr<IMonitor>::attach(CreateTerminalMonitor(stdout, isatty(STDOUT_FILENO) != 0));
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(folder, monitor.get(), &error));
  if (!project) {
    std::fprintf(stderr, "tevlor: %s\n", error.c_str());
    return tevlor::kExitUsage;
  }
  PrintInfo(*project.get());
  return tevlor::kExitDone;
}

using RunFn = int32_t (*)(IUnknown*);
using ControlFn = int32_t (*)(int32_t);
constexpr int32_t kStopAndSave = 0;
constexpr int32_t kStopWithoutSaving = 1;

// The exported entry points of a system library, bound by name.
struct SRunLibrary {
  HMODULE module = nullptr;
  RunFn run = nullptr;
  ControlFn control = nullptr;
  ~SRunLibrary() {
    if (module != nullptr) FreeLibrary(module);  // joins the library's worker
  }
};

bool BindRunLibrary(const wchar_t* name, const char* entry, SRunLibrary* lib) {
  lib->module = qv::load_library_from_bin(name);
  if (lib->module == nullptr) {
    std::fprintf(stderr, "tevlor: %s\n", qv::last_load_error().c_str());
    return false;
  }
  lib->run = reinterpret_cast<RunFn>(GetProcAddress(lib->module, entry));
  lib->control = reinterpret_cast<ControlFn>(GetProcAddress(lib->module, "CalculationControlAction"));
  if (lib->run == nullptr || lib->control == nullptr) {
    std::fprintf(stderr, "tevlor: the library has no %s or CalculationControlAction\n", entry);
    return false;
  }
  return true;
}

// The signals that stop a run. They are blocked in every thread (the
// threads the run starts inherit the mask) and taken only by the waiting
// loop below, so no work is ever done inside a signal handler.
sigset_t StopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  return stops;
}

// What the user asked of the run: the first Ctrl-C a stop that saves the
// results, a second one or SIGTERM a stop without saving.
enum class StopAsked { kNone, kSave, kNoSave };

StopAsked NextStop(StopAsked asked, int signal) {
  if (signal == SIGTERM) return StopAsked::kNoSave;
  if (signal == SIGINT) return asked == StopAsked::kNone ? StopAsked::kSave : StopAsked::kNoSave;
  return asked;
}

const char* StopNote(StopAsked asked, int signal) {
  if (asked == StopAsked::kSave)
    return "stopping after this iteration, saving results (Ctrl-C again to stop without saving)";
  return signal == SIGTERM ? "terminate signal: stopping without saving" : "stopping without saving";
}

// Waits for the outcome the run reports to the project. A stop signal and
// the optional deadline ask the run to stop; the run still reports its
// outcome. Meanwhile this thread, the host's, serves the run's host-thread
// jobs.
int32_t WaitForOutcome(CQVProject& project, ControlFn control, long stopAfterMs, IMonitor* monitor,
                       StopAsked* asked) {
  const sigset_t stops = StopSignals();
  const auto start = std::chrono::steady_clock::now();
  StopAsked sent = *asked;
  if (sent != StopAsked::kNone) control(sent == StopAsked::kSave ? kStopAndSave : kStopWithoutSaving);
  const timespec noWait{0, 0};
  while (project.LastState() < 0) {
    project.HostJobs().Serve(std::chrono::milliseconds(20));
    const int signal = sigtimedwait(&stops, nullptr, &noWait);
    *asked = NextStop(*asked, signal);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (stopAfterMs >= 0 && elapsed >= stopAfterMs && *asked == StopAsked::kNone) *asked = StopAsked::kNoSave;
    if (*asked == sent) continue;
    sent = *asked;
    control(sent == StopAsked::kSave ? kStopAndSave : kStopWithoutSaving);
    if (signal > 0) MonitorNote(monitor, StopNote(sent, signal));
  }
  return project.LastState();
}

// One stage of the system run through its library's entry point.
struct SStage {
  const wchar_t* library;
  const char* entry;
  int32_t doneState;  // the outcome of a run that ended normally
  const char* what;
  const char* logSuffix;  // of the stage's whole log, beside the model
};
const SStage kMeshStage{L"QVCPT01", "run_cpt", QV_STATE_CAPTURE_DONE, "mesh generation", ".cpt.stdout"};
const SStage kSolveStage{L"flowsolver", "run_slv", QV_STATE_SOLVER_DONE, "calculation", ".stdout"};

// How a run shows itself: unless asked for the whole log, the brief form,
// on a terminal or off it (the run's libraries keep the whole log beside
// the model).
struct SRunView {
  long stopAfterMs = -1;
  bool verbose = false;
};

bool Brief(const SRunView& view) { return !view.verbose; }

IMonitor* CreateRunMonitor(const SRunView& view) {
  return CreateTerminalMonitor(stdout, isatty(STDOUT_FILENO) != 0, Brief(view));
}

// The model's path without its extension: the project's files (logs,
// mesh, results) are named after it, beside it.
std::string ModelStem(const CQVProject& project) {
  std::string path = project.Model()->Path();
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) path.erase(dot);
  return path;
}

// The stage's whole log: the model's path with the stage's suffix.
std::string StageLog(const CQVProject& project, const SStage& stage) { return ModelStem(project) + stage.logSuffix; }

std::vector<std::string> UserGoalNames(const CQVProject& project) {
  std::vector<std::string> names;
  for (const auto& goal : project.Goals()) names.push_back(goal.feature->name);
  return names;
}

// Why the stage failed: the last error line of its log; for a calculation
// without a mesh, what makes one.
void ReportFailure(const SStage& stage, IMonitor* monitor, const std::string& folder) {
  std::string why = MonitorLastError(monitor);
  while (!why.empty() && std::isspace(static_cast<unsigned char>(why.front()))) why.erase(0, 1);
  if (&stage == &kSolveStage && why.find("UNABLE TO OPEN FLD FILE") != std::string::npos)
    why += " (no mesh: `tevlor mesh " + folder + "` makes it)";
  std::fprintf(stderr, "tevlor: the %s failed or was stopped%s%s\n", stage.what, why.empty() ? "" : ": ",
               why.c_str());
}

// What the stages of one command share: the stop the user asked for and
// the earlier files kept aside until the run stores its results.
struct SRunControl {
  StopAsked asked = StopAsked::kNone;
  CRunKeep keep;
};

// How a stage ended: its exit code, and whether it stored what it makes.
struct SStageEnd {
  int code;
  bool stored;
};

// Keeps the earlier files beside the model (its folder holds the project's
// files) before the first stage changes any; first puts back what killed
// runs kept there.
bool KeepEarlierFiles(const CQVProject& project, CRunKeep* keep) {
  if (keep->Started()) return true;
  const std::string stem = ModelStem(project);
  const size_t slash = stem.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : stem.substr(0, std::max<size_t>(slash, 1));
  RestoreDeadKeeps(folder);
  if (keep->Begin(folder, stem.substr(slash + 1) + ".cpt")) return true;
  std::fprintf(stderr, "tevlor: the earlier results in %s cannot be kept aside for the run (%s)\n", folder.c_str(),
               std::strerror(errno));
  return false;
}

// How the user sees the end of a calculation.
ERunEnd RunEndOf(StopAsked asked, bool stored) {
  if (asked == StopAsked::kNone) return stored ? ERunEnd::kNormal : ERunEnd::kFailed;
  return stored ? ERunEnd::kStoppedSaved : ERunEnd::kStoppedUnsaved;
}

// The block a calculation ends with, on standard output.
void PrintSummary(const CQVProject& project, IMonitor* monitor, ERunEnd end,
                  std::chrono::steady_clock::time_point start) {
  SRunSummaryInput in;
  in.record = MonitorRunRecord(monitor);
  in.end = end;
  in.maxIterations = project.File().calculation.maxIterations;
  in.maxTravels = project.File().calculation.maxTravels;
  in.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (end == ERunEnd::kNormal || end == ERunEnd::kStoppedSaved) in.resultsFile = ModelStem(project) + ".fld";
  std::fputs(RunSummary(in).c_str(), stdout);
  std::fflush(stdout);
}

// Opens the project and runs the stage as the host would.
SStageEnd RunStage(const std::string& folder, const SStage& stage, const SRunView& view, SRunControl* run) {
  auto monitor = ComPtr<IMonitor>::attach(CreateRunMonitor(view));
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(folder, monitor.get(), &error));
  if (!project) {
    std::fprintf(stderr, "tevlor: %s\n", error.c_str());
    return {tevlor::kExitUsage, false};
  }
  if (!KeepEarlierFiles(*project.get(), &run->keep)) return {tevlor::kExitFailed, false};
  SetMonitorUserGoals(monitor.get(), UserGoalNames(*project.get()));
  if (Brief(view)) std::printf("%c%s (the whole log: %s)\n", std::toupper(stage.what[0]), stage.what + 1,
                               StageLog(*project.get(), stage).c_str());
  auto options = ComPtr<IConvergenceOptions>::attach(
      CreateConvergenceOptions(project->File().calculation, project->File().goals));
  SetMonitorConvergenceOptions(monitor.get(), options.get());
  SetMonitorUnitNames(monitor.get(), UnitNamesBySlot(project->File().units));
  const auto start = std::chrono::steady_clock::now();
  SRunLibrary lib;
  if (!BindRunLibrary(stage.library, stage.entry, &lib)) return {tevlor::kExitFailed, false};
  project->HostJobs().Attach(lib.module);
  if (lib.run(project.get()) != 1) {
    project->HostJobs().Detach();
    std::fprintf(stderr, "tevlor: the %s could not start\n", stage.what);
    return {tevlor::kExitFailed, false};
  }
  const int32_t outcome = WaitForOutcome(*project.get(), lib.control, view.stopAfterMs, monitor.get(), &run->asked);
  // Unloading the library joins its worker, which must not wait for a job.
  project->HostJobs().Detach();
  const bool stored = outcome == stage.doneState;
  if (&stage == &kSolveStage) PrintSummary(*project.get(), monitor.get(), RunEndOf(run->asked, stored), start);
  if (run->asked != StopAsked::kNone) return {tevlor::kExitFailed, stored};
  if (stored) return {tevlor::kExitDone, true};
  ReportFailure(stage, monitor.get(), folder);
  return {tevlor::kExitFailed, false};
}

// The end of a run the user stopped: whether its results were stored.
void ReportStop(const SStage& stage, bool stored) {
  if (stored)
    std::fprintf(stderr, "tevlor: the %s was stopped; the results of the iteration it stopped at are saved\n",
                 stage.what);
  else
    std::fprintf(stderr, "tevlor: the %s was stopped without saving; the earlier results are as they were\n",
                 stage.what);
}

// "--stop-after-ms N": N, or -1 for a value that is not a whole number of
// milliseconds.
long ParseStopAfter(const std::string& text) {
  int64_t ms = 0;
  return tevlor::ParseWhole(text, 0, INT32_MAX, &ms) ? long(ms) : -1;
}


// The stages a run command runs, in order; empty for other commands.
std::vector<const SStage*> StagesOf(const std::string& command) {
  if (command == "mesh") return {&kMeshStage};
  if (command == "solve") return {&kSolveStage};
  if (command == "run") return {&kMeshStage, &kSolveStage};
  return {};
}

// Between two stages of one run, merges the heap's free chunks and hands
// their pages back to the system, as the end of a process would. The
// solver reads the heap's bytes in use at its steps (mallinfo2), which
// walks every free chunk of every arena; the mesh stage leaves tens of
// thousands of small ones behind, most in the arenas of its pool's threads,
// which stay (as its library does) and never free into them again. Merged,
// a few hundred are left, and each reading costs what it does in a solve
// process of its own.
void TidyHeapBetweenStages() { malloc_trim(0); }

// The lock file that keeps a second run out of a project folder.
constexpr const char* kLockName = "tevlor.lock";

// Runs the stages in order; a stage that fails or is stopped ends the run
// with its code. The run holds the folder's lock throughout and first
// removes what runs that were killed left behind. The earlier files that
// the stages rewrite stay only when the last stage stores its results.
int RunStages(const std::string& folder, const std::vector<const SStage*>& stages, const SRunView& view) {
  qv::CFolderLock lock;
  long holder = 0;
  // A folder that is not there is the project's fault, which opening the
  // project names; only an existing folder is locked.
  struct stat st {};
  const bool folder_exists = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (folder_exists && !lock.Take(folder + "/" + kLockName, &holder)) {
    if (holder != 0)
      std::fprintf(stderr, "tevlor: %s is in use by another run (process %ld); try again when it has ended\n",
                   folder.c_str(), holder);
    else
      std::fprintf(stderr, "tevlor: %s cannot be locked for the run (%s)\n", folder.c_str(), std::strerror(errno));
    return tevlor::kExitFailed;
  }
  // What killed runs kept aside is put back when the first stage keeps the
  // earlier files (KeepEarlierFiles), in the model's folder.
  if (folder_exists) qv::remove_dead_temp_files(folder);
  SRunControl run;
  SStageEnd end{tevlor::kExitDone, false};
  size_t s = 0;
  for (; s < stages.size(); ++s) {
    if (s > 0) TidyHeapBetweenStages();
    // The solver's threads share one arena of the C heap
    // (m_heap_one_arena): the solve's peak holds no free room of theirs.
    if (stages[s] == &kSolveStage) m_heap_one_arena();
    end = RunStage(folder, *stages[s], view, &run);
    if (end.code != tevlor::kExitDone) break;
  }
  const bool stored = end.stored && s + 1 >= stages.size();
  if (stored) run.keep.Commit();
  else run.keep.Restore();
  if (run.asked != StopAsked::kNone) ReportStop(*stages[std::min(s, stages.size() - 1)], stored);
  return end.code;
}

int RunVerb(const tevlor::SVerb& verb, const tevlor::SArgs& args) {
  SRunView view;
  view.verbose = args.Has("--verbose");
  if (args.Has("--stop-after-ms")) {
    view.stopAfterMs = ParseStopAfter(args.Value("--stop-after-ms"));
    if (view.stopAfterMs < 0)
      return tevlor::UsageError(verb, "--stop-after-ms takes a whole number of milliseconds from 0 to 2147483647, "
                                      "not \"" + args.Value("--stop-after-ms") + "\"");
  }
  // Every thread started from here on inherits the blocked stop signals;
  // only the waiting loop takes them.
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  return RunStages(args.operand, StagesOf(verb.name), view);
}

}  // namespace

int tevlor::ProjectVerb(const SVerb& verb, const SArgs& args) {
  const std::string name = verb.name;
  if (!StagesOf(name).empty()) return RunVerb(verb, args);
  if (name == "post") return PostVerb(verb, args);
  if (name == "info") return Info(args.operand);
  std::fprintf(stderr, "tevlor: unknown command \"%s\"\n", name.c_str());
  return tevlor::kExitUsage;
}
