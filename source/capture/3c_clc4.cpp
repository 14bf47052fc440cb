// Base-mesh planes and the base cell array.
#include "capture/3c_clc4.h"

#include <cstring>

#include "capture/3d_bmsh.h"
#include "capture/s_global.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IQVProject.h"

namespace {

const char kModule[] = "3c_clc4";

// The placed lines of each axis, nBase[a] + 1 valid.
double placedLines[3][BMSH_MAX_PLANES];

// The planes of one axis as the project gives them, checked: the interval
// arrays must hold one entry less than the planes, and no more planes than
// the placement can take.
bool read_axis_planes(int axis, SControlPlanes* cp) {
  if (cpt_project == nullptr || cpt_project->GetControlPlanes(axis, cp) != S_OK) return false;
  const size_t n = cp->planes.size();
  if (n > static_cast<size_t>(BMSH_MAX_PLANES)) {
    slv_printf("ERROR: %s(%d): %zu control planes in %d-direction; at most %d are possible\n", kModule, __LINE__, n,
               axis, BMSH_MAX_PLANES);
    return false;
  }
  const size_t intervals = n == 0 ? 0 : n - 1;
  if (cp->cellCounts.size() != intervals || cp->ratios.size() != intervals || cp->fixed.size() != intervals) {
    slv_printf("ERROR: %s(%d): %zu control planes in %d-direction with %zu, %zu and %zu interval settings\n", kModule,
               __LINE__, n, axis, cp->cellCounts.size(), cp->ratios.size(), cp->fixed.size());
    return false;
  }
  return true;
}

// A two-dimensional task keeps only the first and the last plane across its
// flat direction, with a uniform interval.
void restrict_2d_axis(int axis, SControlPlanes* cp) {
  if (I_arr[93] != axis + 1) return;
  const size_t n = cp->planes.size();
  if (n > 2) {
    slv_printf("WARNING: Control planes in plane of 2-D task is not possible!\n");
    slv_printf("WARNING: %d control planes removed in %d-direction\n", static_cast<int>(n - 2), axis);
    cp->planes[1] = cp->planes[n - 1];
    cp->planes.resize(2);
    cp->cellCounts.resize(1);
    cp->ratios.resize(1);
    cp->fixed.resize(1);
  }
  if (!cp->ratios.empty() && cp->ratios[0] != 1.0) {
    slv_printf("WARNING: Interval ratio in 2D-plane is not equal to 1.!!!\n");
    slv_printf("WARNING: Ratio in %d-direction is set to 1.\n", axis);
    cp->ratios[0] = 1.0;
  }
}

bool place_axis(int axis) {
  SControlPlanes cp;
  if (!read_axis_planes(axis, &cp)) return false;
  restrict_2d_axis(axis, &cp);
  const int32_t n = static_cast<int32_t>(cp.planes.size());
  return make_base_mesh_axis(n, cp.planes.data(), cp.ratios.data(), cp.fixed.data(), &nBase[axis],
                             cp.cellCounts.data(), placedLines[axis]) != 0;
}

}  // namespace

void shift_interior_lines(double* lines, int32_t count, double factor) {
  for (int32_t i = 1; i < count; ++i) lines[i] += (lines[i] - lines[i - 1]) * factor;
}

int read_base_mesh_planes() {
  for (int axis = 0; axis < 3; ++axis) {
    if (!place_axis(axis)) return 0;
  }
  for (int axis = 0; axis < 3; ++axis) shift_interior_lines(placedLines[axis], nBase[axis], BASE_LINE_SHIFT[axis]);
  if (nBase[0] != I_arr[0] || nBase[1] != I_arr[1] || nBase[2] != I_arr[2]) {
    slv_printf("Base mesh dimentions were changed from (%d, %d, %d) to (%d, %d, %d)\n", I_arr[0], I_arr[1], I_arr[2],
               nBase[0], nBase[1], nBase[2]);
    for (int axis = 0; axis < 3; ++axis) I_arr[axis] = UserGrid[axis] = nBase[axis];
  }
  return 1;
}

int build_base_cell_array() {
  if (!read_base_mesh_planes()) return 0;
  MaxLevel = 0;
  if (!alloc_base_mesh()) {
    slv_printf("ERROR: %s (%d):Not enough memory to build mesh\n", kModule, __LINE__);
    return 0;
  }
  for (int axis = 0; axis < 3; ++axis) {
    std::memcpy(BasePlanes[axis], placedLines[axis], sizeof(double) * (nBase[axis] + 1));
  }
  return 1;
}
