// Refinement of the solver's mesh (see the header).
#include "common/mesh/3d_RefUnref.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/geometry/c_new_brick_rays.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/sparse_x_stack.h"

namespace refunref {

int32_t refine_depth = 0;

namespace {

const char kModule[] = "3d_RefUnref";
// Each 2-D pass refines the marked bricks one level, so no brick can be
// marked again after as many passes as there are levels.
constexpr int kMax2dPasses = MAX_BRICK_LEVEL + 1;

void leaf_key(const BRICK* brick, int level, int32_t key[BRICK_KEY_SIZE]) {
  const int32_t position[3] = {brick->ix, brick->iy, brick->iz};
  position_to_key(level, position, key);
}

bool is_cut_state(int8_t state) { return state != BRICK_FLUID && state != 5 && state != BRICK_SOLID; }

void copy_cut_record(BRICK* brick, const double* record, const double* edge_fractions, const int8_t* edge_types) {
  if (brick->md == nullptr || brick->md->mr == nullptr || brick->md->mr->count < 1) return;
  MFW* item = &brick->md->mr->items[0];
  item->refresh = MFW_REFRESH_UNKNOWN;
  if (record != nullptr) {
    std::copy(record, record + 6, item->side);
    std::copy(record + 6, record + 9, item->normal);
    item->dist = record[9];
  }
  if (edge_fractions != nullptr) std::copy(edge_fractions, edge_fractions + 12, item->edge);
  if (edge_types != nullptr) std::copy(edge_types, edge_types + 12, item->edge_state);
}

void set_up_child(BRICK* child, const BRICK& parent) {
  child->new_md();
  child->mb = SBrickGeom{};
  ensure_brick_geometry(child, Geometries.current);
  int32_t key[BRICK_KEY_SIZE];
  leaf_key(child, child->level, key);
  init_brick(child, nullptr, child->level, key, BRICK_FLUID, 0, nullptr, nullptr, nullptr);
  NewBrickRays.Add(child);
  child->state = NEW_BRICK_STATE;
  child->ref_level = parent.ref_level;
  child->refinements = static_cast<int8_t>(parent.refinements + 1);
}

struct SLeafFilter {
  bool (*test)(BRICK*);
  std::vector<BRICK*> found;
};

int collect_leaf(BRICK* brick, void* arg) {
  auto* filter = static_cast<SLeafFilter*>(arg);
  if (filter->test(brick)) filter->found.push_back(brick);
  return 1;
}

// The leaves that pass the test, in scan order, gathered before any of
// them is refined. The walk follows the tree, never the cell table, which
// a refinement leaves behind.
std::vector<BRICK*> leaves_where(bool (*test)(BRICK*)) {
  SLeafFilter filter{test, {}};
  scan_mesh(collect_leaf, &filter, SCAN_LEAVES);
  return std::move(filter.found);
}

bool is_new_brick(BRICK* brick) { return brick->state == NEW_BRICK_STATE; }

void update_new_brick_cuts() {
  for (BRICK* b : leaves_where(is_new_brick)) update_new_brick_cut(b, nullptr);
}

bool has_split_low_side(BRICK* brick) {
  const int axis = symmetry_2d_setting - 1;
  int32_t key[BRICK_KEY_SIZE];
  leaf_key(brick, brick->level, key);
  BRICK* across[4];
  return get_side_bricks(brick, key, 2 * axis, across) > 1;
}

// One pass of the 2-D check: marks and refines; the number marked.
int32_t symmetry_pass(int pass) {
  NewBrickRays.Clear();
  std::vector<BRICK*> marked = leaves_where(has_split_low_side);
  for (BRICK* b : marked) b->mark = REFINE_MARK;
  if (marked.empty()) return 0;
  if (pass == 0) {
    mesh_printf("-------------------------------------------------------------------------------\n");
    mesh_printf("WARNING!!! Mesh has assymmetry in 2D plane!!!\n");
  }
  int32_t refined = 0;
  for (BRICK* b : marked)
    if (b->is_leaf() && refine_marked(b) == 1 && !b->is_leaf()) ++refined;
  NewBrickRays.Process();
  update_new_brick_cuts();
  // A pass that could split nothing would mark the same bricks forever.
  return refined > 0 ? static_cast<int32_t>(marked.size()) : 0;
}

}  // namespace

void init_brick(BRICK* brick, const double* record, int level, const int32_t key[BRICK_KEY_SIZE], int8_t state,
                int8_t mark, const double* edge_fractions, const int8_t* edge_types, CTD* ctd) {
  reset_md_mr(brick, state);
  brick->mark = mark;
  brick->state = state;
  brick->level = static_cast<int8_t>(level);
  if (ctd != nullptr && (brick->md != nullptr || brick->new_md() != nullptr)) brick->md->ctd = ctd;
  int32_t position[3];
  key_to_position(level, key, position);
  for (int axis = 0; axis < 3; ++axis) brick->set_position(axis, position[axis]);
  if (is_cut_state(state)) copy_cut_record(brick, record, edge_fractions, edge_types);
}

int refine_brick(BRICK* brick) {
  if (!brick->is_leaf() || brick->level >= MAX_BRICK_LEVEL) return 0;
  const BRICK parent = *brick;
  // The children are allocated before anything of the brick is released,
  // so a failure leaves the brick as it was.
  if (split_brick(brick) == 0) {
    mesh_printf("%s(%d):Not enough memory\n", kModule, __LINE__);
    return 0;
  }
  brick->free_md();
  // The cell table lists the brick as a leaf: it is stale from here on.
  free_cell_array();
  for (int c = 0; c < 8; ++c) set_up_child(&brick->next[c], parent);
  nCells += 7;
  return 1;
}

int refine_marked(BRICK* brick) {
  if (refine_depth == 0 && brick->mark != REFINE_MARK) return 1;
  if (!brick->is_leaf()) return 1;
  const int level = brick->level;
  int32_t key[BRICK_KEY_SIZE], scratch[BRICK_KEY_SIZE];
  leaf_key(brick, level, key);
  ++refine_depth;
  for (int side = 0; side < 6; ++side) {
    BRICK* across = get_brick_across_side[side % 2](side / 2, level, key, scratch);
    if (across == nullptr || !across->is_leaf() || across->level >= level) continue;
    refine_marked(across);
  }
  if (xsl.level < level + 1) xsl.IncreaseLevelByOne();
  const int result = refine_brick(brick);
  --refine_depth;
  return result;
}

int update_new_brick_cut(BRICK* brick, void*) {
  if (brick->state != NEW_BRICK_STATE) return 1;
  int32_t key[BRICK_KEY_SIZE];
  leaf_key(brick, brick->level, key);
  update_brick_cut(brick, key, brick->level, 0);
  return 1;
}

void update_new_bricks() {
  for (int32_t g = 1; g < Geometries.count; ++g) {
    switch_mesh_geometry(g);
    NewBrickRays.Clear();
    NewBrickRays.SetNewBrickMode(1);
    for (BRICK* b : leaves_where(is_new_brick)) NewBrickRays.Add(b);
    NewBrickRays.Process();
    update_new_brick_cuts();
  }
  switch_mesh_geometry(0);
  nCells = renumber_bricks();
}

void check_2d_symmetry() {
  if (symmetry_2d_setting == 0) return;
  mesh_printf("Check for symmetry in 2D plane...");
  int passes = 0;
  while (passes < kMax2dPasses && symmetry_pass(passes) > 0) ++passes;
  ++passes;  // the pass that found nothing to mark
  if (passes > 1) {
    mesh_printf("%d iterations was made to make symmetric plane\n", passes);
    update_new_bricks();
  } else {
    mesh_printf("OK\n");
  }
}

int post_capture_step() {
  update_new_bricks();
  return 1;
}

int refine_irregular_bricks() {
  check_2d_symmetry();
  NewBrickRays.Clear();
  const std::vector<BRICK*> irregular =
      leaves_where([](BRICK* b) { return b->state == BRICK_IRREGULAR && b->level < MAX_BRICK_LEVEL; });
  int result = 1;
  for (BRICK* b : irregular) {
    if (!b->is_leaf()) continue;
    b->mark = REFINE_MARK;
    if (refine_marked(b) == 0) result = 0;
    b->mark = 0;
  }
  NewBrickRays.Process();
  update_new_brick_cuts();
  return result;
}

}  // namespace refunref
