// The mesh generator's entry and worker thread.
//
// run_cpt runs on the host's thread: it reads what the run needs from the
// project and starts one worker, which runs main_capture, reports the
// outcome to the project (slot 107) and sends the completion signal. Only
// one run at a time: the module state is shared by every stage, so a
// second run_cpt while a worker runs is refused.
#include "capture/s_cb_capture.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <thread>

#include "capture/3c_tst.h"
#include "capture/s_global.h"
#include "capture/s_util.h"
#include "capture/sw_form.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/prj_identity.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IRayService.h"
#include "platform/win/completion_signal.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "platform/win/sysinfo.h"
#include "platform/win/wintypes.h"
#include "platform/win/wtext.h"

namespace {

const char kModule[] = "s_cb_capture";

std::atomic<bool> runInProgress{false};
std::thread worker;
IQVProject* workerProject = nullptr;  // the worker's reference
IRayService* rayService = nullptr;    // project slot 111, for the host ray callback
// Log files started afresh in this loading of the library: a run logs to
// its own document's file, and the first run of each file replaces what an
// earlier loading left there.
std::set<std::wstring> startedLogs;

// Joins the last worker when the library is unloaded.
struct WorkerOwner {
  ~WorkerOwner() { cpt_join_worker(); }
} workerOwner;

void to_capture_log(const char* text) { slv_printf("%s", text); }

template <class T>
void release(T** pointer) {
  if (*pointer != nullptr) (*pointer)->Release();
  *pointer = nullptr;
}

void log_started() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  slv_printf("Mesh generation started:\t");
  slv_printf("%d.%d.%d\t%d:%d:%d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  slv_printf("\n");
}

void start_run_log(const CProjectFileNames& names) {
  if (startedLogs.insert(names.log).second) qv::delete_file(names.log);
  slv_log_set_run_path(names.log);
}

// The document path in stored form (backslashes), whatever the host gave.
std::wstring read_document_path() {
  std::wstring path;
  cpt_project->GetDocumentPath(&path);
  return qv::to_stored_path(qv::to_posix_path(path));
}

// Steps 2 to 12 of run_cpt once the project is held; the result to return
// when the run cannot start, or 1 to start the worker.
int32_t prepare_run() {
  std::vector<int32_t> I;
  cpt_project->GetIntegerSettings(&I);
  cpt_memory_report = I.size() > i_slot::kDiagnostics ? I[i_slot::kDiagnostics] : 0;
  if (!Terminal.Connect(cpt_project)) return -1;
  init_capture_run_state();
  cpt_document_path = read_document_path();
  int32_t k = 0;
  cpt_project->GetPlaneSetting(&k);
  cpt_task_2d = k >= 1 && k <= 3 ? 1 : 0;
  cpt_task_2d_axis = cpt_task_2d ? k - 1 : 0;
  const CProjectFileNames names(cpt_document_path, kCaptureLogSuffix);
  if (!names.valid) {
    names.ReportError(kModule, __LINE__);
    return 0;
  }
  start_run_log(names);
  Terminal.RemarshalMonitor();
  Terminal.NotifyFlag(6, 1);
  log_started();
  Terminal.Notify(24, 1);
  if (!read_capture_settings()) {
    TerminalMessage(25);
    Terminal.Notify(24, 1);
    return 0;
  }
  cpt_report_cpu_time();
  TerminalMessage(33);
  slv_printf("Current CPU = %d sec\n", cpt_cpu_time());
  const int geometries = CaptureStages.init_geometries(cpt_project, 0);
  if (geometries <= 0) {
    if (geometries == 0) {
      slv_printf("ERROR: %s(%d)\n\nZero number of parts were selected for meshing.\nYou need to select some before "
                 "running calculations", kModule, __LINE__);
    }
    TerminalMessage(25);
    if (cpt_out_of_memory) Terminal.NotifyFlag(16, 1);
    Terminal.Notify(24, 1);
    return -1;
  }
  cpt_report_cpu_time();
  slv_printf("Current CPU = %d sec\n", cpt_cpu_time());
  read_local_mesh_settings(cpt_project);
  read_cpt_config();
  return 1;
}

void send_completion_signal() { qv::send_completion_signal(qv::to_utf8(capture_signal_name())); }

void capture_thread() {
  Terminal.RemarshalMonitor();
  if (cpt_project != nullptr) cpt_project->GetRayService(&rayService);
  cpt_out_of_memory = 0;
  // The mesh core's scans poll pause and stop once per base brick.
  mesh_set_pause_poll(cpt_check_pause_stop);
  int result = 0;
  try {
    result = main_capture();
  } catch (...) {
    result = 0;
  }
  mesh_set_pause_poll(nullptr);
  Terminal.Disconnect();
  if (workerProject != nullptr) workerProject->SetState(result == 1 ? QV_STATE_CAPTURE_DONE : QV_STATE_CAPTURE_FAILED);
  release(&workerProject);
  release(&rayService);
  send_completion_signal();
  runInProgress = false;
}

int32_t start_run(IUnknown* host) {
  cpt_join_worker();
  release(&cpt_project);
  void* found = nullptr;
  if (host == nullptr || host->QueryInterface(IID_IQVProject, &found) != S_OK || found == nullptr) return -1;
  cpt_project = static_cast<IQVProject*>(found);
  const int32_t prepared = prepare_run();
  if (prepared != 1) {
    Terminal.Disconnect();
    return prepared;
  }
  cpt_project->AddRef();
  workerProject = cpt_project;
  worker = std::thread(capture_thread);
  return 1;
}

}  // namespace

std::wstring capture_signal_name() { return qv::computer_name() + L"_capture_is_finished"; }

void cpt_join_worker() {
  if (worker.joinable()) worker.join();
}

QV_EXPORT int32_t run_cpt(IUnknown* host) {
  bool idle = false;
  if (!runInProgress.compare_exchange_strong(idle, true)) return -1;
  int32_t result = -1;
  try {
    result = start_run(host);
  } catch (...) {
    result = -1;
  }
  if (result != 1) runInProgress = false;
  return result;
}

QV_EXPORT int32_t InitUserDLL3(void*) { return 1; }

QV_EXPORT int32_t CalculationControlAction(int32_t code) {
  try {
    Terminal.ControlAction(code);
  } catch (...) {
  }
  return 0;
}

QV_EXPORT int32_t printf_export(const char16_t* text) {
  try {
    return slv_printf_export(text);
  } catch (...) {
    return 0;
  }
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
      m_alloc_attach_library(to_capture_log);
    } else if (reason == kProcessDetach) {
      cpt_join_worker();
      release(&cpt_project);  // the run's own reference, kept until the next run
      m_alloc_detach_library();
    }
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}
