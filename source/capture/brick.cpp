// Brick key steps and face neighbours of the capture.
#include "capture/brick.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "capture/c_capture_geometries.h"
#include "capture/c_mesh_settings_base.h"
#include "capture/s_global.h"
#include "capture/trianglesmap.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/services/c_solver_log.h"

namespace {

// The key is copied before anything can fail, so the caller's key stays as it was and result is
// overwritten even when null comes back. The two arrays must not overlap, because memcpy does not
// allow it.
BRICK* key_step(int axis, int level, int delta, bool wrap, const int32_t key[BRICK_KEY_SIZE],
                int32_t result[BRICK_KEY_SIZE]) {
  std::memcpy(result, key, sizeof(int32_t) * BRICK_KEY_SIZE);
  // The step changes result in place, and the lookup then uses the stepped key, so on success
  // result is the key of the returned brick's position at this level.
  if (BaseBricks == nullptr || !step_brick_key(axis, level, delta, wrap, result)) return nullptr;
  return get_brick_by_key(result, level);
}

}  // namespace

BRICK* key_step_up_periodic(int axis, int level, const int32_t key[BRICK_KEY_SIZE], int32_t result[BRICK_KEY_SIZE]) {
  return key_step(axis, level, +1, true, key, result);
}

BRICK* key_step_up(int axis, int level, const int32_t key[BRICK_KEY_SIZE], int32_t result[BRICK_KEY_SIZE]) {
  return key_step(axis, level, +1, false, key, result);
}

BRICK* key_step_down_periodic(int axis, int level, const int32_t key[BRICK_KEY_SIZE], int32_t result[BRICK_KEY_SIZE]) {
  return key_step(axis, level, -1, true, key, result);
}

BRICK* key_step_down(int axis, int level, const int32_t key[BRICK_KEY_SIZE], int32_t result[BRICK_KEY_SIZE]) {
  return key_step(axis, level, -1, false, key, result);
}

// The key is built at the level of the leaf that was found. When no leaf holds the point, key is
// left unwritten, so callers must test the returned pointer before reading it.
BRICK* find_brick_key_by_point(const double point[3], int32_t key[BRICK_KEY_SIZE]) {
  BRICK* leaf = find_brick_by_point(point, nullptr);
  if (leaf == nullptr) return nullptr;
  const int32_t position[3] = {leaf->ix, leaf->iy, leaf->iz};
  position_to_key(leaf->level, position, key);
  return leaf;
}

// Only a partial brick looks at the point. Solid and irregular bricks give -1 and the remaining
// states +1, wherever the point lies.
int32_t brick_point_side(const double point[3], const double box[6], const BRICK* brick) {
  switch (brick->state) {
    case BRICK_SOLID:
    case BRICK_IRREGULAR:
      return -1;
    case BRICK_PARTIAL:
      break;
    default:
      return +1;
  }
  // The brick capture stores the cut with the partial type; a partial brick
  // without it has no plane to tell the side by and counts as closed.
  const MR_LIST* cut = brick->md != nullptr ? brick->md->mr : nullptr;
  const MFW* plane = cut != nullptr && cut->count > 0 ? mr_get_active(cut) : nullptr;
  if (plane == nullptr) return -1;
  // The plane's distance is relative to the brick's centre, so the point is shifted by the centre
  // before the dot product. With x from 0 to 2, normal (1, 0, 0) and dist -0.5, a point at x = 1.8
  // gives -0.5 + 0.8 = 0.3 and returns +1, while x = 1.2 gives -0.3 and returns -1.
  double s = plane->dist;
  for (int k = 0; k < 3; ++k) s += (point[k] - 0.5 * (box[2 * k] + box[2 * k + 1])) * plane->normal[k];
  // A point exactly on the plane gives s = 0 and counts as -1.
  return s > 0.0 ? +1 : -1;
}

int get_face_neighbours(const BRICK* brick, const int32_t key[BRICK_KEY_SIZE], int side, BRICK* out[4]) {
  return get_side_bricks(brick, key, side, out);
}

// ---- the capture's own fields of a brick ----
namespace {

// These fields live in the eight bytes of the brick's criterion double, so that member must not be
// read or written as a number while they are in use. Access goes through memcpy, which avoids
// aliasing a double as another type.
struct SCriterionBytes {
  uint16_t settings_index;
  uint8_t channel_pass;
  uint8_t spare[5];
};
// A different size would make the copies below run past the double or leave part of it out.
static_assert(sizeof(SCriterionBytes) == sizeof(double));

SCriterionBytes criterion_bytes(const BRICK* brick) {
  SCriterionBytes bytes;
  std::memcpy(&bytes, &brick->criterion, sizeof bytes);
  return bytes;
}

void store_criterion_bytes(BRICK* brick, const SCriterionBytes& bytes) {
  std::memcpy(&brick->criterion, &bytes, sizeof bytes);
}

}  // namespace

uint16_t settings_index(const BRICK* brick) { return criterion_bytes(brick).settings_index; }

// The whole group is read, changed and written back, so the channel pass sharing the double
// survives.
void set_settings_index(BRICK* brick, uint16_t index) {
  SCriterionBytes bytes = criterion_bytes(brick);
  bytes.settings_index = index;
  store_criterion_bytes(brick, bytes);
}

uint8_t channel_pass(const BRICK* brick) { return criterion_bytes(brick).channel_pass; }

void set_channel_pass(BRICK* brick, uint8_t pass) {
  SCriterionBytes bytes = criterion_bytes(brick);
  bytes.channel_pass = pass;
  store_criterion_bytes(brick, bytes);
}

// Zeroing the whole group resets the settings index to 0 together with the channel pass.
void clear_capture_fields(BRICK* brick) {
  refine_mark(brick) = 0;
  mark_level(brick) = 0;
  cut_kind(brick) = 0;
  store_criterion_bytes(brick, SCriterionBytes{});
}

// ---- brick capture and refinement criteria ----
namespace {

const char kBrickModule[] = "brick";
constexpr double kFixedTriangulationBound = 3.0;

// The measure shared by codes 2 and 4: the normal spread of the brick's
// triangles against the bound of the first level that asks for it; 0 when
// the brick is at or above both levels.
double triangulation_measure_of(BRICK* brick, const SCaptureMeshSettings& s, CCaptureGeometry* geometry) {
  double bound = 0.0;
  // With triangulation_level 2 and capture_level 4, a level 1 brick is measured against the
  // settings' criterion, a level 3 brick against 3.0, and a level 4 brick returns 0.0 without
  // touching the triangle map.
  if (brick->level < s.triangulation_level) bound = s.triangulation_criterion;
  else if (brick->level < s.capture_level) bound = kFixedTriangulationBound;
  else return 0.0;
  if (cpt_task_2d != 0) return geometry->map.NormalSpread2D(brick, bound, cpt_task_2d_axis);
  return geometry->map.NormalSpread(brick, bound);
}

}  // namespace

bool needs_triangulation_refinement(BRICK* brick) {
  // Children would be at level + 1, which has to stay below 8, so a level 7 brick is not split
  // further.
  if (brick->level + 1 >= 8) return false;
  CCaptureGeometry* geometry = current_capture_geometry();
  if (geometry == nullptr) return false;
  const SCaptureMeshSettings& s = brick_settings(brick);
  // -1.0 means not measured yet. The measure is taken when code 2 or 4 first turns up and is then
  // shared, so a list with only code 6 skips that work.
  double measure = -1.0;
  for (const int32_t code : geometry->triangulation_criteria) {
    if ((code == 2 || code == 4) && measure == -1.0) measure = triangulation_measure_of(brick, s, geometry);
    if (code == 2 && brick->level < s.triangulation_level && measure > s.triangulation_criterion) return true;
    // A brick at or above both the triangulation and capture levels has measure 0.0 and fails this
    // test, even when max_settings_level is higher.
    if (code == 4 && brick->level < max_settings_level(s) && measure > kFixedTriangulationBound) return true;
    // The level is tested first, so the deviation is computed only for bricks that may still be
    // refined by it.
    if (code == 6 && brick->level < s.tolerance_ref_level &&
        geometry->map.SurfaceDeviation(brick) >= s.tolerance_crit)
      return true;
  }
  return false;
}

// Asks for refinement when a side faces four smaller bricks and at least one of them shares a
// triangle with this brick.
bool needs_neighbour_refinement(TrianglesMap& map, BRICK* brick) {
  if (!brick->is_leaf() || brick->level + 1 >= 8) return false;
  const int32_t position[3] = {brick->ix, brick->iy, brick->iz};
  int32_t key[BRICK_KEY_SIZE];
  position_to_key(brick->level, position, key);
  std::vector<int32_t> own;
  for (int side = 0; side < 6; ++side) {
    BRICK* across[4];
    // Only a count of 4 fills the whole array, which the loop over across below relies on.
    if (get_face_neighbours(brick, key, side, across) != 4) continue;
    // The brick's own triangles are fetched once, at the first side with four bricks. Without any
    // there is nothing to share, so the other sides need no look. Sorting is required by the
    // binary search.
    if (own.empty()) {
      own = map.BrickTriangles(brick);
      if (own.empty()) return false;
      std::sort(own.begin(), own.end());
    }
    for (BRICK* child : across)
      for (const int32_t t : map.BrickTriangles(child))
        if (std::binary_search(own.begin(), own.end(), t)) return true;
  }
  return false;
}

// The flag matters only for two cells: flag 1 or 2 gives 6, others give 1. Counts outside 1 to 3
// end at 5, so 0 and 4 cells give the same kind.
int8_t cut_kind_for_cells(int32_t cells, int32_t first_cell_flag, int8_t state) {
  if (cells == 1) return state;
  if (cells == 2) return (first_cell_flag == 1 || first_cell_flag == 2) ? 6 : 1;
  if (cells == 3) return 3;
  return 5;
}

int8_t capture_brick(BRICK* brick) {
  const int32_t position[3] = {brick->ix, brick->iy, brick->iz};
  int32_t key[BRICK_KEY_SIZE];
  position_to_key(brick->level, position, key);
  update_brick_cut(brick, key, brick->level, 0);
  // A cut with no cells is logged but not stopped; its kind becomes 5.
  if (BrickCut.cells == 0) slv_printf("ct->nel==0 in %s(%d)\n", kBrickModule, 198);
  // BrickCut is shared state holding the latest cut, so it must be read before another brick is
  // cut.
  cut_kind(brick) = cut_kind_for_cells(BrickCut.cells, BrickCut.layer_status[0], brick->state);
  return brick->state;
}

int8_t capture_uncut_brick(BRICK* brick, int32_t kind) {
  store_uncut_brick(brick, brick->level, kind);
  // One cell makes the kind equal the state just stored, and the flag 0 is ignored.
  cut_kind(brick) = cut_kind_for_cells(1, 0, brick->state);
  return brick->state;
}

bool brick_precut(const BRICK* brick, SPrecut* out) {
  const int32_t position[3] = {brick->ix, brick->iy, brick->iz};
  int32_t key[BRICK_KEY_SIZE];
  position_to_key(brick->level, position, key);
  return precut_brick(brick->level, key, out);
}

// Takes the cell count and first layer status from the cut passed in, not from BrickCut, so the
// cut can be prepared earlier with brick_precut.
int8_t capture_precut_brick(BRICK* brick, SPrecut* cut) {
  store_precut_brick(brick, brick->level, cut);
  if (cut->cells == 0) slv_printf("ct->nel==0 in %s(%d)\n", kBrickModule, 198);
  cut_kind(brick) = cut_kind_for_cells(cut->cells, cut->first_layer_status, brick->state);
  return brick->state;
}

int32_t brick_uncut_kind(const BRICK* brick) {
  const int32_t position[3] = {brick->ix, brick->iy, brick->iz};
  int32_t key[BRICK_KEY_SIZE];
  position_to_key(brick->level, position, key);
  return uncut_brick_kind(brick->level, key);
}

int32_t brick_uncut_kind(const BRICK* brick, const CCornerMarks& marks) {
  const int32_t position[3] = {brick->ix, brick->iy, brick->iz};
  int32_t key[BRICK_KEY_SIZE];
  position_to_key(brick->level, position, key);
  return uncut_brick_kind(brick->level, key, marks);
}
