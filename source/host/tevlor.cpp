// The `tevlor` command: the user's entry point into the stand-in host.
//   tevlor info PROJECT_FOLDER   opens the project and prints the model and
//                                its settings
//   tevlor mesh PROJECT_FOLDER [--stop-after-ms N]
//                                generates the project's mesh with the mesh
//                                generator, as the host would
//   tevlor solve PROJECT_FOLDER [--stop-after-ms N]
//                                calculates the project with the solver
//   tevlor run PROJECT_FOLDER [--stop-after-ms N]
//                                meshes, then calculates the project; the
//                                deadline applies to each stage
//   tevlor meshinfo FILE [--json] reads a mesh or results file with the
//                                system's own reader and prints its summary
//   tevlor probe FILE --at X,Y,Z [--at ...] --param NAME [--json]
//                                prints a flow parameter at points of a
//                                results file, through the results library
//
// Exit codes: 0 success, 1 the run failed or was stopped, 2 bad usage or a
// project that cannot be opened.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "host/host_face.h"
#include "host/qv_project.h"
#include "host/convergence_options.h"
#include "host/terminal_monitor.h"
#include "host/tools/mesh_summary.h"
#include "host/tools/probe.h"
#include "hostapi/IQVSurface.h"
#include "platform/win/binfolder.h"
#include "platform/win/dynlib.h"
#include "platform/win/temp_files.h"
#include "platform/win/wtext.h"

namespace {

using namespace qvhost;

void Usage() {
  std::fputs(
      "usage: tevlor info PROJECT_FOLDER\n"
      "       tevlor mesh PROJECT_FOLDER [--stop-after-ms N]\n"
      "       tevlor solve PROJECT_FOLDER [--stop-after-ms N]\n"
      "       tevlor run PROJECT_FOLDER [--stop-after-ms N]\n"
      "       tevlor meshinfo FILE [--json]\n"
      "       tevlor probe FILE --at X,Y,Z [--at X,Y,Z ...] --param NAME [--json]\n"
      "  info      open the project and print its model and settings\n"
      "  mesh      generate the project's mesh; Ctrl-C asks the run to stop\n"
      "  solve     calculate the project; Ctrl-C asks the run to stop\n"
      "  run       mesh, then calculate the project\n"
      "  meshinfo  print the summary of a mesh or results file\n"
      "  probe     print a flow parameter (SI) interpolated at points of a results file\n",
      stderr);
}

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
    for (const auto& [name, value] : r.feature->values) std::printf(", %s = %g", name.c_str(), value);
    std::printf("\n");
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
    return 1;
  }
  PrintInfo(*project.get());
  return 0;
}

using RunFn = int32_t (*)(IUnknown*);
using ControlFn = int32_t (*)(int32_t);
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

// Waits for the outcome the run reports to the project. Ctrl-C (delivered
// to this thread only, as SIGINT is blocked everywhere) and the optional
// deadline ask the run to stop; the run still reports its outcome.
// Meanwhile this thread, the host's, serves the run's host-thread jobs.
int32_t WaitForOutcome(CQVProject& project, ControlFn control, long stopAfterMs) {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  const auto start = std::chrono::steady_clock::now();
  bool stopSent = false;
  const timespec noWait{0, 0};
  while (project.LastState() < 0) {
    project.HostJobs().Serve(std::chrono::milliseconds(20));
    const bool interrupted = sigtimedwait(&interrupt, nullptr, &noWait) == SIGINT;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (!stopSent && (interrupted || (stopAfterMs >= 0 && elapsed >= stopAfterMs))) {
      control(kStopWithoutSaving);
      stopSent = true;
    }
  }
  return project.LastState();
}

// One stage of the system run through its library's entry point.
struct SStage {
  const wchar_t* library;
  const char* entry;
  int32_t doneState;  // the outcome of a run that ended normally
  const char* what;
};
const SStage kMeshStage{L"QVCPT01", "run_cpt", QV_STATE_CAPTURE_DONE, "mesh generation"};
const SStage kSolveStage{L"flowsolver", "run_slv", QV_STATE_SOLVER_DONE, "calculation"};

// Opens the project and runs the stage as the host would; 0 when the run
// ended normally.
int RunStage(const std::string& folder, const SStage& stage, long stopAfterMs) {
  auto monitor = ComPtr<IMonitor>::attach(CreateTerminalMonitor(stdout, isatty(STDOUT_FILENO) != 0));
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(folder, monitor.get(), &error));
  if (!project) {
    std::fprintf(stderr, "tevlor: %s\n", error.c_str());
    return 2;
  }
  auto options = ComPtr<IConvergenceOptions>::attach(CreateConvergenceOptions(project->File().calculation));
  SetMonitorConvergenceOptions(monitor.get(), options.get());
  SRunLibrary lib;
  if (!BindRunLibrary(stage.library, stage.entry, &lib)) return 1;
  project->HostJobs().Attach(lib.module);
  if (lib.run(project.get()) != 1) {
    project->HostJobs().Detach();
    std::fprintf(stderr, "tevlor: the %s could not start\n", stage.what);
    return 1;
  }
  const int32_t outcome = WaitForOutcome(*project.get(), lib.control, stopAfterMs);
  // Unloading the library joins its worker, which must not wait for a job.
  project->HostJobs().Detach();
  if (outcome == stage.doneState) return 0;
  std::fprintf(stderr, "tevlor: the %s failed or was stopped\n", stage.what);
  return 1;
}

// "--stop-after-ms N": N, or -2 for a malformed value.
void LogToStderr(const char* text) { std::fputs(text, stderr); }

// The file's format code: the kind (1 mesh, 2 results) and the version;
// false when the file cannot be opened.
bool ReadFileKind(const std::string& path, int16_t* code) {
  CFldFile file;
  if (!file.Open(path.c_str(), "rb")) return false;
  *code = file.ReadFormatCode();
  file.Close();
  return true;
}

int MeshInfo(const std::string& path, bool json) {
  mesh_set_log_sink(LogToStderr);
  int16_t code = 0;
  if (!ReadFileKind(path, &code) || !read_results_file(path)) {
    std::fprintf(stderr, "tevlor: %s cannot be read as a mesh or results file\n", path.c_str());
    return 1;
  }
  nlohmann::json s = mesh_grid_summary();
  s["kind"] = code % 2 == 1 ? "mesh" : "results";
  s["version"] = (code - 1) / 2;
  s["cells"] = mesh_cells_by_kind();
  add_bcf_summary(&s);
  if (json) {
    std::printf("%s\n", s.dump(2).c_str());
  } else {
    std::printf("%s file, version %d\n", s["kind"].get<std::string>().c_str(), s["version"].get<int>());
    print_mesh_summary(s);
  }
  free_solver_data();
  return 0;
}

long ParseStopAfter(int argc, char** argv) {
  if (argc == 3) return -1;
  if (argc != 5 || std::strcmp(argv[3], "--stop-after-ms") != 0) return -2;
  char* end = nullptr;
  const long ms = std::strtol(argv[4], &end, 10);
  return (end == argv[4] || *end != '\0' || ms < 0) ? -2 : ms;
}

// The installation root that the system's libraries find their bin and
// language folders under: the folder above this program's bin folder,
// unless the user named one.
void UseOwnInstallation() {
  if (std::getenv("Tevlorx") != nullptr) return;
  const std::string bin = qv::bin_folder();
  const size_t slash = bin.rfind('/');
  if (slash != std::string::npos && slash > 0) setenv("Tevlorx", bin.substr(0, slash).c_str(), 1);
}

// The stages a run command runs, in order; empty for other commands.
std::vector<const SStage*> StagesOf(const char* command) {
  if (std::strcmp(command, "mesh") == 0) return {&kMeshStage};
  if (std::strcmp(command, "solve") == 0) return {&kSolveStage};
  if (std::strcmp(command, "run") == 0) return {&kMeshStage, &kSolveStage};
  return {};
}

// The lock file that keeps a second run out of a project folder.
constexpr const char* kLockName = "tevlor.lock";

// Runs the stages in order; a stage that fails ends the run with its code.
// The run holds the folder's lock throughout and first removes what runs
// that were killed left behind.
int RunStages(const std::string& folder, const std::vector<const SStage*>& stages, long stopAfterMs) {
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
    return 1;
  }
  if (folder_exists) qv::remove_dead_temp_files(folder);
  for (const SStage* stage : stages)
    if (const int code = RunStage(folder, *stage, stopAfterMs); code != 0) return code;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  UseOwnInstallation();
  const std::vector<const SStage*> stages = argc >= 3 ? StagesOf(argv[1]) : std::vector<const SStage*>{};
  if (!stages.empty()) {
    const long stopAfterMs = ParseStopAfter(argc, argv);
    if (stopAfterMs == -2) {
      Usage();
      return 2;
    }
    // Every thread started from here on inherits the blocked SIGINT; only
    // the waiting loop takes it.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    try {
      return RunStages(argv[2], stages, stopAfterMs);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tevlor: %s\n", e.what());
      return 1;
    }
  }
  if ((argc == 3 || (argc == 4 && std::strcmp(argv[3], "--json") == 0)) && std::strcmp(argv[1], "meshinfo") == 0)
    return MeshInfo(argv[2], argc == 4);
  if (argc >= 2 && std::strcmp(argv[1], "probe") == 0) return Probe(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "info") == 0) {
    try {
      return Info(argv[2]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tevlor: %s\n", e.what());
      return 1;
    }
  }
  Usage();
  return 2;
}
