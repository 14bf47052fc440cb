#include "solver/core/flow/c_init_cond.h"
#include "solver/dll/sw_goalscan.h"
#include "solver/core/loop/b_main.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "common/blockfile/zstream.h"
#include "common/flowpar/v_flow_data.h"
#include "common/geometry/c_progress.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_depository.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/prj_identity.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "platform/win/wtext.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_io_old_media.h"
#include "solver/core/loop/b_main_loop.h"
#include "solver/core/loop/b_par_ring.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_face_aver.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/dll/solver_warnings.h"
#include "solver/core/models/sw_goal_conv.h"
#include "solver/dll/sw_form.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/radiation/v_radiation_driver.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"

int32_t CurrentIteration = 0;
double TimeStep = 0.0;
int32_t Flag_ReMeshering = 0;

void publish_step_switches() {
  FlowSwitches.step = CurrentIteration;
  FlowSwitches.remeshing = Flag_ReMeshering;
}

namespace {

const char kModule[] = "source/SOLVER/solver/b_main";
constexpr int32_t kHostMessageConfigFailed = 36;
constexpr int32_t kHostMessageLoading = 23;
constexpr int32_t kHostMessageLoadFailed = 50;
constexpr int32_t kDetachedStartProgress = 30;

// The main routine's progress range [0, 100]; the finishing test reports
// the run's overall progress in it, which goes to the host as a percentage.
CProgress ProgressRange(0.0, 100.0);

void ReportProgressMain(intptr_t, double percent, int32_t*) { Terminal.SetProgress(static_cast<int32_t>(percent)); }

// As the host's run takes them: the first Ctrl-C stops after the iteration
// with the results saved, a second one or SIGTERM stops without saving.
// Only lock-free atomics and write(2) here: nothing else is safe inside a
// handler; the run itself acts on the state at its next poll.
static_assert(std::atomic<int32_t>::is_always_lock_free);
void say(const char* text) {
  const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
  (void)written;
}
void on_stop_signal(int signal) {
  int32_t running = kSolverRunning;
  if (signal == SIGINT && SolverStopState.compare_exchange_strong(running, kSolverStopAndSave)) {
    say("stopping after this iteration, saving results (Ctrl-C again to stop without saving)\n");
    return;
  }
  SolverStopState.store(kSolverStopNoSave);
  say("stopping without saving\n");
}

// Preparation step 5: the bodies' solid materials with the directions of
// anisotropic ones, the memory status and the mesh information. The table
// read from the file has no material identifiers: they come from the
// project's geometry database.
void resolve_solids_and_log_mesh() {
  read_geometry_materials(g_pProject);
  resolve_body_solids();
  if (g_pProjectData != nullptr) g_pProjectData->BuildMaterialDirections();
  m_mem_status(kModule, __LINE__);
  log_mesh_info();
}

// The preparation after the load: one of the PREPARE_ outcomes.
int prepare_run() {
  resolve_solids_and_log_mesh();
  return prepare_calculation();
}

}  // namespace

void log_fluid_subdomains() {
  slv_printf(nSubdom == 1 ? "\nThere is %ld isolated subdomain in fluid:\n" : "\nThere are %ld isolated subdomains in fluid:\n",
             static_cast<long>(nSubdom));
  std::vector<long> cells(static_cast<size_t>(std::max(nSubdom, 0)), 0);
  for (int32_t c = 0; c < nFCV; ++c) {
    const SUBDOMAIN* sd = pFCV[c]->subdomain;
    if (sd != nullptr && sd->index >= 0 && sd->index < nSubdom) ++cells[sd->index];
  }
  for (int32_t s = 0; s < nSubdom; ++s) {
    const SUBDOMAIN& sd = Subdom[s];
    const bool low = sd.LC != 0;
    if (CompressibleRun == 0) {
      slv_printf(low ? "subdomain %ld: LOW COMPRESSIBLE, " : "subdomain %ld: INCOMPRESSIBLE,   ", static_cast<long>(s));
      if (MonotonicityMode == 0)
        slv_printf(low ? "NON-MONOTONIC H, %ld control volumes\n" : "NON-MONOTONIC T, %ld control volumes\n", cells[s]);
      else
        slv_printf(low ? "MONOTONIC H(%ld), %ld control volumes\n" : "MONOTONIC T(%ld), %ld control volumes\n",
                   static_cast<long>(MonotonicityMode), cells[s]);
    }
    if (sd.rotating == 0) continue;
    slv_printf("             ROTATIONAL COORDINATES SYSTEM:\n");
    slv_printf("             OMEGA=%g;  AXIS: n=(%g %g %g) X0=(%g %g %g)", sd.omega, sd.axis_dir[0], sd.axis_dir[1],
               sd.axis_dir[2], sd.axis_origin[0], sd.axis_origin[1], sd.axis_origin[2]);
    slv_printf("\n");
  }
}

int load_initial_fld() {
  TerminalMessage(kHostMessageLoading);
  if (Load_Res()) {
    // The reader's inflate buffers would stay mapped through the run.
    zstream_release_spare_buffers();
    return 1;
  }
  TerminalMessage(kHostMessageLoadFailed);
  free_solver_data();
  return 0;
}

namespace {

constexpr int32_t kNoticeCpuTime = 30;  // NotifyDouble kind: CPU seconds so far
constexpr int32_t kFlagRunStarted = 1;  // NotifyFlag kind at the start of a run

// The log block that encloses the whole routine, closed on every return.
class CMainLogBlock {
 public:
  CMainLogBlock() { slv_log_block_begin("main_solver"); }
  ~CMainLogBlock() { slv_log_block_end(); }
  CMainLogBlock(const CMainLogBlock&) = delete;
  CMainLogBlock& operator=(const CMainLogBlock&) = delete;
};

// Everything the solver holds lives until the run ends, however it ends.
struct CRunTablesRelease {
  ~CRunTablesRelease() {
    release_run_depository();
    release_solver_memory();
  }
};

void log_banner() {
  wchar_t banner[512];
  std::swprintf(banner, 512, L"%ls %ls / %d / SOLVER ver. %ls \n", PrjNameHAbout(), PrjSPVer(), PrjDate365(),
                SolverVersionNumber());
  slv_printf("%s\n", qv::to_utf8(banner).c_str());
}

}  // namespace

int main_solver(int /*mode*/) {
  const CMainLogBlock block;
  const CRunTablesRelease runTables;
  init_solver_warnings();
  Terminal.NotifyDouble(kNoticeCpuTime, get_cpu_time());
  Terminal.NotifyFlag(kFlagRunStarted, 1);
  ProgressRange.SetCallback(ReportProgressMain, 0);
  FinishProgress = &ProgressRange;
  reset_slv_globals();
  bind_condition_services();
  bind_ring_services();
  bind_face_averaging(face_momentum_stencil, cell_wall_record);
  bind_old_file_media();
  const auto viewer = std::make_unique<StartViewerDll>(g_pProject);
  if (viewer->m_bState != 1) {
    viewer->ReportError(kModule, __LINE__);
    return 0;
  }
  const CResultsLibraryBinding library(*viewer);
  log_banner();
  if (!b_read_config()) {
    TerminalMessage(kHostMessageConfigFailed);
    return 0;
  }
  if (DetachedRun) Terminal.SetProgress(kDetachedStartProgress);
  print_Ts_fa_mode();
  if (!load_initial_fld()) return 0;
  const int prepared = prepare_run();
  if (prepared != PREPARE_DONE) return prepared == PREPARE_NOTHING_LEFT ? 1 : 0;
  return run_iterations();
}

CStopSignalScope::CStopSignalScope() {
  struct sigaction stop {};
  stop.sa_handler = on_stop_signal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, &m_previousInt);
  sigaction(SIGTERM, &stop, &m_previousTerm);
}

CStopSignalScope::~CStopSignalScope() {
  sigaction(SIGINT, &m_previousInt, nullptr);
  sigaction(SIGTERM, &m_previousTerm, nullptr);
}
