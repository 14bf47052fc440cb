#include "solver/core/b_main.h"

#include <memory>

#include "common/blockfile/b_IO_utils.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "platform/win/wtext.h"
#include "solver/core/b_read_config.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"

int32_t CurrentIteration = 0;
double TimeStep = 0.0;
int32_t Flag_ReMeshering = 0;

namespace {

const char kModule[] = "source/SOLVER/solver/b_main";
constexpr int32_t kHostMessageConfigFailed = 36;

// The project's results file must be one this solver reads; the load of
// its fields is the next stage of the run.
int load_project_file() {
  int32_t version = 0, swap = 0, kind = 0;
  if (!check_fld_format(ProjectResultsFile.c_str(), &version, &swap, &kind)) return 0;
  return slv_stage_missing(kModule, __LINE__, "Loading of the mesh and results file");
}

}  // namespace

int main_solver(int /*mode*/) {
  reset_slv_globals();
  const auto viewer = std::make_unique<StartViewerDll>(g_pProject);
  if (viewer->m_bState != 1) {
    viewer->ReportError(kModule, __LINE__);
    return 0;
  }
  if (!b_read_config()) {
    TerminalMessage(kHostMessageConfigFailed);
    return 0;
  }
  return load_project_file();
}
