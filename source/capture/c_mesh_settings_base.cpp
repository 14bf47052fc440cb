// The local mesh settings of the capture.
#include "capture/c_mesh_settings_base.h"

#include <algorithm>

#include "capture/brick.h"
#include "capture/s_global.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/services/c_solver_log.h"

int32_t TotalCells = 0;

namespace {

const char kModule[] = "c_mesh_settings_base";

// A flag times a level: 0 when the flag is clear.
int32_t flagged(uint8_t flag, int32_t level) { return flag != 0 ? level : 0; }

int32_t max_over_records(int32_t (*level_of)(const SCaptureMeshSettings&)) {
  int32_t best = 0;
  for (const SCaptureMeshSettings& s : MeshSettings) best = std::max(best, level_of(s));
  return best;
}

int32_t ncr_level_of(const SCaptureMeshSettings& s) { return flagged(s.ncr_on, s.ncr_level); }

const SCaptureMeshSettings& global_settings() {
  static const SCaptureMeshSettings kNone{};
  return MeshSettings.empty() ? kNone : MeshSettings[0];
}

int set_up_base_brick(BRICK* brick, void*) {
  brick->state = BRICK_TO_COMPUTE;
  clear_capture_fields(brick);
  return 1;
}

int store_composite_index(BRICK* brick, void*) {
  set_settings_index(brick, static_cast<uint16_t>(composite_index(brick)));
  return 1;
}

}  // namespace

int32_t max_settings_level(const SCaptureMeshSettings& s) {
  int32_t level = std::max({s.capture_level, s.triangulation_level, s.tolerance_ref_level, ncr_level_of(s)});
  for (int k = 0; k < 4; ++k) level = std::max(level, flagged(s.refine_cells[k], s.cell_level[k]));
  return level;
}

int32_t max_settings_level_all() { return max_over_records(max_settings_level); }

int32_t max_ncr_level() { return max_over_records(ncr_level_of); }

int32_t max_cell_level() {
  int32_t level = -1;
  for (const SCaptureMeshSettings& s : MeshSettings)
    for (int k = 0; k < 4; ++k)
      if (s.refine_cells[k] != 0) level = std::max(level, s.cell_level[k]);
  return level;
}

// No composite records exist in this program (see composite_index).
const SCaptureMeshSettings& brick_settings(const BRICK*) { return global_settings(); }

int32_t required_cell_level(const BRICK* brick) {
  const SCaptureMeshSettings& s = brick_settings(brick);
  const int32_t t = brick->state, c = cut_kind(brick);
  int32_t level = s.refine_cells[0] != 0 ? s.cell_level[0] : -1;
  if ((t != 0 || c != 0) && s.refine_cells[3] != 0) level = std::max(level, s.cell_level[3]);
  if ((t >= 0 || c >= 0) && s.refine_cells[1] != 0) level = std::max(level, s.cell_level[1]);
  if ((t >= 1 || c >= 1) && s.refine_cells[2] != 0) level = std::max(level, s.cell_level[2]);
  return level;
}

int32_t marked_cell_level(const BRICK* brick) {
  const SCaptureMeshSettings& s = brick_settings(brick);
  if (s.component_marker == 0) return 0;
  const int32_t t = brick->state;
  int32_t level = s.refine_cells[0] != 0 ? s.cell_level[0] : -1;
  if (t != 0 && s.refine_cells[3] != 0) level = std::max(level, s.cell_level[3]);
  if (t < 0) return level;
  if (s.refine_cells[1] != 0) level = std::max(level, s.cell_level[1]);
  if (t >= 1 && s.refine_cells[2] != 0) level = std::max(level, s.cell_level[2]);
  return level;
}

int32_t composite_index(const BRICK*) {
  if (MeshSettings.size() <= 1) return 0;
  if (cpt_abort_flag == 0) {
    slv_printf("ERROR: %s(%d): Local mesh settings need the region tests of the triangle sets, which this program "
               "does not contain\n", kModule, __LINE__);
  }
  cpt_abort_flag = 1;
  return 0;
}

int prepare_capture_bricks() {
  scan_mesh(set_up_base_brick, nullptr, SCAN_LEAVES);
  TotalCells = nBase[0] * nBase[1] * nBase[2];
  ensure_mesh_geometry(0);
  scan_mesh(store_composite_index, nullptr, SCAN_LEAVES);
  return cpt_abort_flag == 0 ? 1 : 0;
}
