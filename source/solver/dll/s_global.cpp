#include "solver/dll/s_global.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"

#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IRayService.h"
#include "platform/win/clock.h"
#include "solver/core/b_main.h"
#include "solver/core/sw_form.h"

IQVProject* g_pProject = nullptr;
IQVProject* g_pThreadProject = nullptr;
IRayService* g_pGeometryService = nullptr;
IGeometryDB* g_pGeometryDb = nullptr;
bool DetachedRun = false;
std::wstring g_DocumentPath;
std::wstring g_LibPath;

int32_t RunCount = 0;
int32_t StartCPUTime = 0;
int32_t IntermediateResults = 0;
int32_t ProjectInitialState = 1;
int32_t EquationCount = 8, US_DIM = 0, ParamIT = 6, ParamNT = 2, ParamNC = 1, ParamNZ = 1, ParamNBP = 0;

namespace {

const char kModule[] = "source/SOLVER/slv-dll/s_global";

struct SRegisteredPointer {
  void* address;
  void (*release)(void*);
};

std::vector<SRegisteredPointer>& registry() {
  static std::vector<SRegisteredPointer> pointers;
  return pointers;
}

}  // namespace

namespace slv_detail {

void register_pointer(void* address, void (*release)(void*)) {
  auto& pointers = registry();
  const auto same = [address](const SRegisteredPointer& p) { return p.address == address; };
  if (std::none_of(pointers.begin(), pointers.end(), same)) pointers.push_back({address, release});
}

void release_pointer(void* address) {
  auto& pointers = registry();
  std::erase_if(pointers, [address](const SRegisteredPointer& p) { return p.address == address; });
}

}  // namespace slv_detail

void ReleaseAllComPointers() {
  std::vector<SRegisteredPointer> pointers;
  pointers.swap(registry());
  for (const SRegisteredPointer& p : pointers) p.release(p.address);
}

void DropComPointersOnRequest() {
  IQVProject* project = g_pThreadProject != nullptr ? g_pThreadProject : g_pProject;
  if (project == nullptr) return;
  int16_t drop = 0;
  project->GetDropInterfacesRequest(&drop);
  if (drop != 0) ReleaseAllComPointers();
}

int reset_slv_globals() {
  ++RunCount;
  std::fill(std::begin(a_arr), std::end(a_arr), 0.0);
  std::fill(std::begin(I_arr), std::end(I_arr), 0);
  ProjectInitialState = 1;
  CurrentIteration = 0;
  SolverStopState = kSolverRunning;
  EquationCount = 8;
  US_DIM = 0;
  ParamIT = 6;
  ParamNT = 2;
  ParamNC = 1;
  ParamNZ = 1;
  ParamNBP = 0;
  const int64_t cpu = qv::clock_ms();
  if (cpu < 0) slv_printf("ERROR:%s(%d) :failed to obtain CPU time\n", kModule, __LINE__);
  StartCPUTime = cpu < 0 ? 0 : static_cast<int32_t>(cpu / 1000);
  // A run that ended early left its substance tables behind.
  free_fluid_substances();
  free_solid_substances();
  int16_t intermediate = 0;
  if (g_pProject != nullptr) g_pProject->GetThinWallsPermission(&intermediate);
  IntermediateResults = intermediate != 0 ? 1 : 0;
  return 1;
}

void register_run_pointers() {
  RegisterComPointer(&g_pProject);
  RegisterComPointer(&g_pThreadProject);
  RegisterComPointer(&g_pGeometryService);
  RegisterComPointer(&g_pGeometryDb);
}
