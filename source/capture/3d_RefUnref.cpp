// Brick refinement of the capture.
#include "capture/3d_RefUnref.h"

#include <new>

#include "capture/brick.h"
#include "capture/c_capture_geometries.h"
#include "capture/c_mesh_settings_base.h"
#include "capture/s_global.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"

int32_t cpt_cell_criteria_refinement = 0;

namespace {

const char kModule[] = "3d_RefUnref";
int32_t g_depth = 0;  // nested refine_brick_balanced calls

void set_up_child(BRICK* child, const BRICK* parent_fields) {
  clear_capture_fields(child);
  ensure_brick_geometry(child, Geometries.current);
  child->state = BRICK_TO_COMPUTE;
  mark_level(child) = cpt_cell_criteria_refinement != 0 ? 0 : mark_level(const_cast<BRICK*>(parent_fields));
  set_settings_index(child, static_cast<uint16_t>(composite_index(child)));
}

void brick_key(const BRICK* brick, int level, int32_t key[BRICK_KEY_SIZE]) {
  const int32_t position[3] = {brick->ix, brick->iy, brick->iz};
  position_to_key(level, position, key);
}

// The leaf across `side` at the brick's level (periodic axes wrap), or null.
BRICK* side_neighbour(const BRICK* brick, int level, int side) {
  int32_t key[BRICK_KEY_SIZE], moved[BRICK_KEY_SIZE];
  brick_key(brick, level, key);
  BRICK* found = (side % 2 == 0) ? key_step_down_periodic(side / 2, level, key, moved)
                                 : key_step_up_periodic(side / 2, level, key, moved);
  return found != nullptr && found->is_leaf() ? found : nullptr;
}

}  // namespace

int refine_brick(BRICK* brick, void*) {
  if (!brick->is_leaf() || brick->level >= MaxLevel) return 1;
  const BRICK parent = *brick;
  if (split_brick(brick) == 0) {
    slv_printf("%s(%d):Not enough memory\n", kModule, __LINE__);
    throw std::bad_alloc();
  }
  // A refined brick keeps no cut data for any geometry: its children do.
  brick->free_md();
  for (int c = 0; c < 8; ++c) set_up_child(&brick->next[c], &parent);
  TotalCells += 7;
  return 1;
}

int refine_brick_balanced(BRICK* brick, void* scan_data) {
  if (g_depth == 0 && refine_mark(brick) != CPT_REFINE_MARK) return 1;
  if (!brick->is_leaf()) return 1;
  const int level = brick->level;
  ++g_depth;
  for (int side = 0; side < 6; ++side) {
    BRICK* neighbour = side_neighbour(brick, level, side);
    if (neighbour != nullptr && neighbour->level < level) refine_brick_balanced(neighbour, scan_data);
  }
  --g_depth;
  return refine_brick(brick, scan_data);
}

void publish_cell_counts() {
  const SGeomEntry* g = geometry_entry(0);
  if (g == nullptr) return;
  NC_Part = g->partial;
  NC_Inbod = g->solid;
  NC_Ingas = g->fluid;
  NC_Unres = g->bad;
  Terminal.Notify(1, g->partial + g->solid + g->fluid + g->bad);
  Terminal.Notify(4, g->partial);
  Terminal.Notify(2, g->fluid);
  Terminal.Notify(3, g->solid);
  Terminal.Notify(5, g->bad);
  Terminal.Notify(8, g->fluid);
  Terminal.Notify(9, g->solid * static_cast<int32_t>(a_arr[117]));
  Terminal.Notify(10, g->partial);
}

void check_2d_symmetry() {
  if (cpt_task_2d == 0) return;
  slv_printf("ERROR: %s(%d): The 2-D symmetry check needs the ray collector, which this program does not contain\n",
             kModule, __LINE__);
  cpt_abort_flag = 1;
}
