// The capture's run state, settings and file-name set.
#include "capture/s_global.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVProject.h"

// Holds the module-wide state of a capture run and fills it from the project before the stages use
// it. init_capture_run_state clears the run state and asks for the thin-walls permission;
// read_capture_settings later settles the thin-walls entry by that permission, so the reset has to
// come first. The settings pass copies three arrays and then rewrites some of their entries:
// mirrored domain, plane, defaults. A second reading therefore has to start from the project's
// values again, which it does by copying the arrays anew.
int32_t cpt_termination_state = 0;
int32_t cpt_abort_flag = 0;
std::atomic<int32_t> cpt_out_of_memory{0};
int32_t NC_Total = 0, NC_Ingas = 0, NC_Inbod = 0, NC_Part = 0, NC_Unres = 0;
int32_t cpt_run_counter = 0;
int32_t cpt_run_start = 0;
int32_t cpt_thin_walls_permission = 0;
int32_t cpt_memory_report = 0;
double D_cpt[CPT_D_SIZE];
int32_t UserGrid[3] = {0, 0, 0};
int32_t cpt_thin_walls_flag = 0;
int32_t cpt_task_2d = 0;
int32_t cpt_task_2d_axis = 0;
IQVProject* cpt_project = nullptr;
std::wstring cpt_document_path;

namespace {

const char kModule[] = "s_global";

// A missing project and a failed call both read as "off", so callers cannot tell them from a
// project that answers 0.
bool host_flag(HRESULT (IQVProject::*slot)(int16_t*)) {
  int16_t on = 0;
  return cpt_project != nullptr && (cpt_project->*slot)(&on) == S_OK && on != 0;
}

// Copies the three arrays when each holds exactly the count the layout
// gives; a shorter array would leave settings unread, a longer one would
// overrun the module arrays.
bool read_settings_arrays() {
  std::vector<int32_t> I;
  std::vector<double> D, a;
  if (cpt_project == nullptr) return false;
  cpt_project->GetIntegerSettings(&I);
  cpt_project->GetRunSettings(&D);
  cpt_project->GetRealSettings(&a);
  // The sizes are compared before the first copy, so a mismatch leaves the three module arrays as
  // they were.
  if (I.size() != I_ARR_SIZE || D.size() != CPT_D_SIZE || a.size() != A_ARR_SIZE) {
    slv_printf("ERROR: %s(%d): the project's settings arrays hold %zu, %zu and %zu values instead of %d, %d and %d\n",
               kModule, __LINE__, I.size(), D.size(), a.size(), I_ARR_SIZE, CPT_D_SIZE, A_ARR_SIZE);
    return false;
  }
  std::copy(I.begin(), I.end(), I_arr);
  std::copy(D.begin(), D.end(), D_cpt);
  std::copy(a.begin(), a.end(), a_arr);
  return true;
}

// Base grid, symmetry mirroring and the domain; false when an axis gets a
// cell count the base mesh cannot hold.
bool derive_base_grid() {
  for (int axis = 0; axis < 3; ++axis) {
    nBase[axis] = I_arr[axis];
    UserGrid[axis] = I_arr[axis];
    if (I_arr[i_slot::kSymmetry + axis] != 0) {
      const int64_t doubled = 2 * int64_t{I_arr[axis]};
      // The product is formed in 64 bits so that it cannot overflow. A count of 600 doubles to
      // 1200 and is stored as 1001, which the range check below rejects.
      nBase[axis] = doubled > 1000 ? 1001 : static_cast<int32_t>(doubled);
      // Mirrors the domain about its low side: bounds 1 and 4 become 2*1-4 = -2 and 4. The length
      // doubles along with the cell count, so the cell size stays the same.
      D_cpt[d_slot::kDomain + 2 * axis] = 2 * D_cpt[d_slot::kDomain + 2 * axis] - D_cpt[d_slot::kDomain + 2 * axis + 1];
    }
  }
  for (int axis = 0; axis < 3; ++axis) {
    if (nBase[axis] < 1 || nBase[axis] > 1000) {
      slv_printf("ERROR: %s(%d): the base mesh would have %d cells along axis %d; an axis takes 1 to 1000 cells\n",
                 kModule, __LINE__, nBase[axis], axis);
      return false;
    }
  }
  // Runs after the mirroring, so the first six reals carry the extended domain and not the one the
  // project gave.
  for (int i = 0; i < 6; ++i) a_arr[i] = D_cpt[i];
  return true;
}

}  // namespace

int init_capture_run_state() {
  cpt_termination_state = 0;
  cpt_abort_flag = 0;
  NC_Total = NC_Ingas = NC_Inbod = NC_Part = NC_Unres = 0;
  cpt_thin_walls_permission = host_flag(&IQVProject::GetThinWallsPermission) ? 1 : 0;
  // cpt_cpu_time compares this number with the one it remembers to notice a new run and take a new
  // baseline. It advances even when the clock fails below.
  ++cpt_run_counter;
  xsl.Clear();
  const std::clock_t now = std::clock();
  if (now == static_cast<std::clock_t>(-1)) {
    slv_printf("%s(%d) :error in find CPU time", kModule, __LINE__);
    return 0;
  }
  cpt_run_start = static_cast<int32_t>(now / CLOCKS_PER_SEC);
  return 1;
}

int read_capture_settings() {
  if (!read_settings_arrays()) return 0;
  int32_t k = 0;
  cpt_project->GetPlaneSetting(&k);
  I_arr[i_slot::kPlane] = k >= 1 && k <= 3 ? k : 0;
  // The geometry and mesh-core code shared with the solver read the task
  // axis from here: rays, corner parities and the conservation's checks.
  symmetry_2d_setting = I_arr[i_slot::kPlane];
  if (!derive_base_grid()) return 0;
  // The cast truncates, so 0.5 counts as not axisymmetric. A negative lower bound on axis 1 is
  // only reported; the reading goes on.
  if (static_cast<int64_t>(a_arr[a_slot::kAxisymmetric]) != 0 && D_cpt[d_slot::kDomain + 2] < 0) {
    slv_printf("WARNING: Negative radius for domain definition in Cylindrical frame of reference used.\n");
  }
  cpt_memory_report = I_arr[i_slot::kDiagnostics];
  Periodic[0] = I_arr[i_slot::kDomainSides] == 4 || I_arr[i_slot::kDomainSides + 1] == 4;
  Periodic[1] = I_arr[i_slot::kDomainSides + 2] == 4 || I_arr[i_slot::kDomainSides + 3] == 4;
  Periodic[2] = I_arr[i_slot::kDomainSides + 4] == 4 || I_arr[i_slot::kDomainSides + 5] == 4;
  if (I_arr[i_slot::kStlSave] == 0) I_arr[i_slot::kStlSave] = 2;
  cpt_thin_walls_flag = host_flag(&IQVProject::GetOptimizeThinWalls) ? 1 : 0;
  if (cpt_thin_walls_permission) {
    // The value 2 turns into 0 and any other value into 1. Applied to its own result this would
    // turn 2 into 1, so it relies on the fresh copy made at the top.
    I_arr[i_slot::kThinWalls] = I_arr[i_slot::kThinWalls] != 2 ? 1 : 0;
  } else {
    I_arr[i_slot::kThinWalls] = 1;
  }
  return 1;
}

// Leaves the run counter, the start time, the base grid and the arrays I_arr and a_arr as they
// are.
void s_global_reset() {
  cpt_termination_state = cpt_abort_flag = 0;
  cpt_out_of_memory = 0;
  NC_Total = NC_Ingas = NC_Inbod = NC_Part = NC_Unres = 0;
  cpt_thin_walls_permission = cpt_memory_report = cpt_thin_walls_flag = 0;
  cpt_task_2d = cpt_task_2d_axis = 0;
  for (double& d : D_cpt) d = 0;
  for (int32_t& g : UserGrid) g = 0;
  cpt_project = nullptr;
  cpt_document_path.clear();
}
