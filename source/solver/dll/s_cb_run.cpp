// The solver library's entry points and its run thread.
//
// run_slv runs on the host's thread: it takes the project, reads what the
// run needs there and starts one worker, which runs main_solver, reports
// the outcome to the project, releases every interface and sends the
// completion signal, whatever happened. The library runs one calculation
// at a time: its module state is shared by every stage, so a second run
// while a worker runs is refused. The worker thread stays inside the
// library; the entry points answer 1 when it started and -1 otherwise.
#include "solver/dll/s_cb_run.h"

#include <atomic>
#include <thread>
#include <vector>

#include "common/formula/c_calc_stck_slv.h"
#include "common/properties/substance.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/host_thread.h"
#include "common/services/mem_reserve.h"
#include "common/services/prj_file_names.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IRayService.h"
#include "platform/export.h"
#include "platform/win/completion_signal.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/sysinfo.h"
#include "platform/win/wintypes.h"
#include "platform/win/wtext.h"
#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "solver/core/loop/b_main.h"
#include "solver/dll/sw_form.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"

namespace {

const char kModule[] = "source/SOLVER/slv-dll/s_cb_run";
constexpr int32_t kStarted = 1;
constexpr int32_t kRefused = -1;
constexpr size_t kSettingsWords = 100;

std::atomic<bool> runInProgress{false};
std::thread worker;

// Joins the last worker when the library is unloaded.
struct WorkerOwner {
  ~WorkerOwner() { slv_join_worker(); }
} workerOwner;

void to_solver_log(const char* text) { slv_printf("%s", text); }

IQVProject* query_project(IUnknown* host) {
  void* found = nullptr;
  if (host == nullptr || host->QueryInterface(IID_IQVProject, &found) != S_OK) return nullptr;
  return static_cast<IQVProject*>(found);
}

// Slot 271: the run needs all 100 words; word 15 switches memory tracking.
bool read_settings_block() {
  std::vector<int32_t> I;
  g_pProject->GetIntegerSettings(&I);
  if (I.size() < kSettingsWords) {
    slv_printf("ERROR: %s(%d): the integer settings hold %zu values, not 100\n", kModule, __LINE__, I.size());
    return false;
  }
  MemTrackingSwitch = I[i_slot::kDiagnostics] == 1 ? 1 : 0;
  return true;
}

// The document's file-name set, with the run's log started afresh in it.
bool start_run_log() {
  const CProjectFileNames names(g_DocumentPath);
  if (!names.valid) {
    names.ReportError(kModule, __LINE__);
    return false;
  }
  qv::delete_file(names.log);
  slv_log_set_run_path(names.log);
  return true;
}

constexpr int32_t kNoticeMeshUnfinished = 12;

// The mesh-finished check: a residuals file left by the mesh generator
// means that meshing stopped early. Without a main window (this host) the
// question counts as answered with OK.
void check_mesh_finished() {
  const CProjectFileNames names(g_DocumentPath);
  if (!names.valid || !qv::file_exists(names.residuals)) return;
  Terminal.NotifyState(kNoticeMeshUnfinished);
}

// The three texts of the model that every results file stores; false when
// the project has no model object or no details.
bool read_model_texts(ProjectData* data) {
  IQVModelObject* model = nullptr;
  g_pProject->GetModelObject(&model);
  if (model == nullptr) return false;
  const qv::ComPtr<IQVModelObject> owner = qv::ComPtr<IQVModelObject>::attach(model);
  IQVModelObject* details = nullptr;
  model->GetDetails(&details);
  if (details == nullptr) return false;
  details->GetFirstText(&data->names[0]);
  details->GetSecondText(&data->names[1]);
  details->Release();
  g_pProject->GetModelText(&data->names[2]);
  return true;
}

bool read_initial_data(ProjectData* data) {
  IQVInitialConditions* conditions = nullptr;
  g_pProject->GetInitialConditions(&conditions);
  if (conditions == nullptr) return false;
  data->initialData = std::make_unique<CInitialData>();
  data->initialData->Read(conditions, g_pProject);
  conditions->Release();
  return true;
}

// Frees the run's project data and lists. The file of results to transfer
// is the run's to consume: it goes only when a run has ended.
void free_project_data(bool runEnded) {
  if (g_pProjectData != nullptr && SolverUnitSettings == &g_pProjectData->units) SolverUnitSettings = nullptr;
  if (runEnded && g_pProjectData != nullptr && !g_pProjectData->TransferResultsFile.empty())
    qv::delete_file(g_pProjectData->TransferResultsFile);
  delete g_pProjectData;
  g_pProjectData = nullptr;
  free_intake_lists();
}

// The intake of the run: 1 when all was read, -1 on any failure. A
// project without a model object cannot be calculated: -1 as well.
int read_slv_project_data() {
  InitFormulaNameTable();
  RegisterDependencyVariables();
  int32_t unused = 0;
  g_pProject->GetHeatTransfer(&unused);
  if (!start_run_log()) return -1;
  CurrentIteration = 0;
  check_mesh_finished();
  log_run_header();
  free_project_data(false);
  g_pProjectData = new ProjectData();
  if (!read_model_texts(g_pProjectData)) {
    slv_printf("ERROR: %s(%d): the project has no model to calculate\n", kModule, __LINE__);
    return -1;
  }
  g_pProjectData->units.LoadFromProject(g_pProject);
  SolverUnitSettings = &g_pProjectData->units;
  if (!read_initial_data(g_pProjectData)) return -1;
  if (!read_condition_lists(g_pProject)) {
    ReleaseComPointer(&g_pGeometryDb);
    return -1;
  }
  if (g_pGeometryDb != nullptr) SaveGeometryDB(g_pGeometryDb);
  g_pProject->GetResultResolution(&ResultResolution);
  g_pProject->GetTransferResultsFile(&g_pProjectData->TransferResultsFile);
  int16_t reserve = 0;
  g_pProject->GetSolidRefinement(&reserve);
  ReserveBoundaryRefinementLevels = reserve != 0;
  return 1;
}

bool read_run_data() { return read_slv_project_data() == 1; }

void send_completion_signal() { qv::send_completion_signal(qv::to_utf8(solver_signal_name())); }

// The main routine with the run's allocation-failure handler and with the
// mesh core's loops polling this run's pause and stop.
int run_main_solver() {
  CReserveHandlerScope reserve;
  mesh_set_pause_poll(slv_check_pause_stop);
  int result = 0;
  try {
    result = main_solver(0);
  } catch (...) {
    slv_printf("\nGOT AN EXCEPTION: SOLVER TERMINATED\n");
    result = 0;
  }
  mesh_set_pause_poll(nullptr);
  SolverStopState = kSolverRunning;
  return result;
}

void end_run(int result) {
  try {
    finish_slv_run(result);
  } catch (...) {
  }
  send_completion_signal();
  runInProgress = false;
}

void run_slv_thread() {
  Terminal.RemarshalMonitor();
  g_pProject->GetRayService(&g_pGeometryService);
  end_run(run_main_solver());
}

// The stand-alone worker is the host's thread of its run.
void run_slv_stand_alone_thread() {
  const CStopSignalScope signals;
  record_host_thread();
  Terminal.Connect(g_pProject);
  Terminal.RemarshalMonitor();
  g_pProject->GetRayService(&g_pGeometryService);
  reset_slv_globals();
  end_run(read_run_data() ? run_main_solver() : 0);
}

// Steps of run_slv on the host's thread; kStarted once the worker runs.
int32_t start_run(IUnknown* host) {
  g_pProject = query_project(host);
  if (g_pProject == nullptr) return kRefused;
  int16_t detached = 0;
  g_pProject->GetRunFlag(&detached);
  DetachedRun = detached != 0;
  // The shared modules (post-processor data, mesh core) read the same flag.
  run_mode_flag = DetachedRun ? 1 : 0;
  if (!Terminal.Connect(g_pProject) && !DetachedRun) return kRefused;
  std::wstring path;
  g_pProject->GetDocumentPath(&path);
  g_DocumentPath = qv::to_stored_path(qv::to_posix_path(path));
  if (!read_settings_block()) return kRefused;
  reset_slv_globals();
  if (!read_run_data()) return kRefused;
  Terminal.RemarshalMonitor();
  g_pThreadProject = query_project(g_pProject);
  worker = std::thread(run_slv_thread);
  return kStarted;
}

int32_t start_stand_alone_run(IUnknown* host, const wchar_t* document) {
  g_pProject = query_project(host);
  if (g_pProject == nullptr || document == nullptr) return kRefused;
  g_DocumentPath = qv::to_stored_path(qv::to_posix_path(document));
  if (!read_settings_block()) return kRefused;
  worker = std::thread(run_slv_stand_alone_thread);
  return kStarted;
}

// Runs `start` as the one run of the library; every path that does not
// start a worker lets go of what it took.
template <class Start>
int32_t guarded_start(Start start) {
  bool idle = false;
  if (!runInProgress.compare_exchange_strong(idle, true)) return kRefused;
  int32_t result = kRefused;
  try {
    slv_join_worker();
    register_run_pointers();
    result = start();
  } catch (...) {
    result = kRefused;
  }
  if (result != kStarted) {
    free_project_data(false);
    Terminal.Disconnect();
    ReleaseAllComPointers();
    runInProgress = false;
  }
  return result;
}

}  // namespace

std::wstring solver_signal_name() { return qv::computer_name() + L"_solver_is_finished"; }

void slv_join_worker() {
  if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
}

void finish_slv_run(int result) {
  Terminal.ProjectRunEnd();
  free_project_data(true);
  // The run's substance tables go with the rest of the solver memory.
  free_fluid_substances();
  free_solid_substances();
  // The formula variables of the run point into its data.
  FreeFormulaVariables();
  Terminal.NotifyRunEnd();
  Terminal.Disconnect();
  IQVProject* project = g_pThreadProject != nullptr ? g_pThreadProject : g_pProject;
  if (project != nullptr) project->SetState(result == 1 ? QV_STATE_SOLVER_DONE : QV_STATE_SOLVER_FAILED);
  ReleaseComPointer(&g_pProject);
  ReleaseComPointer(&g_pThreadProject);
  ReleaseComPointer(&g_pGeometryService);
  ReleaseComPointer(&g_pGeometryDb);
}

QV_EXPORT int32_t run_slv(IUnknown* host) {
  return guarded_start([host] { return start_run(host); });
}

QV_EXPORT int32_t run_slv_stand_alone(IUnknown* host, const wchar_t* document) {
  return guarded_start([host, document] { return start_stand_alone_run(host, document); });
}

QV_EXPORT void SetLibPathU(const wchar_t* path) {
  try {
    g_LibPath = path != nullptr ? path : L"";
  } catch (...) {
  }
}

QV_EXPORT int32_t InitUserDLL3(void*) { return 1; }

// During a run the host's disconnect asks the run to stop without saving;
// the run's end releases the interfaces then, on the worker.
QV_EXPORT int32_t DisconnectFromCAD() {
  try {
    if (runInProgress.load()) {
      Terminal.ControlAction(static_cast<int32_t>(ControlCode::kStopNoSave));
    } else {
      ReleaseAllComPointers();
    }
  } catch (...) {
  }
  return 1;
}

namespace {
constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;
}  // namespace

// The library's entry, called by the platform loader: the tracked
// allocator's watcher and message sinks live from load to unload.
QV_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, void*) {
  try {
    if (reason == kProcessAttach) {
      record_host_thread();
      m_alloc_attach_library(to_solver_log);
      register_run_pointers();
    } else if (reason == kProcessDetach) {
      slv_join_worker();
      m_alloc_detach_library();
      forget_host_thread();
    }
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}
