// Brick refinement of the capture.
#include "capture/3d_RefUnref.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "capture/brick.h"
#include "capture/c_capture_geometries.h"
#include "capture/c_mesh_settings_base.h"
#include "capture/progress_counter.h"
#include "capture/s_global.h"
#include "capture/s_util.h"
#include "common/geometry/c_ray_collector.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/settings/run_slots.h"

int32_t cpt_cell_criteria_refinement = 0;
int32_t cpt_channel_refinement = 0;
SChannelPass ChannelPass;

namespace {

const char kModule[] = "3d_RefUnref";
int32_t g_depth = 0;  // nested refine_brick_balanced calls

void set_up_child(BRICK* child, const BRICK* parent_fields) {
  clear_capture_fields(child);
  ensure_brick_geometry(child, Geometries.current);
  child->state = BRICK_TO_COMPUTE;
  const int8_t parent_mark = mark_level(const_cast<BRICK*>(parent_fields));
  mark_level(child) = cpt_cell_criteria_refinement != 0 ? 0
                      : cpt_channel_refinement != 0  ? static_cast<int8_t>(parent_mark + 1)
                                                     : parent_mark;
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
  for (int c = 0; c < 8; ++c) {
    set_up_child(&brick->next[c], &parent);
    RayCollector.AddBrick(&brick->next[c]);
  }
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

int cut_new_brick(BRICK* brick, void*) {
  if (brick->state == BRICK_TO_COMPUTE) capture_brick(brick);
  return 1;
}

void publish_cell_counts() {
  const SGeomEntry* g = geometry_entry(0);
  if (g == nullptr) return;
  NC_Part = g->partial;
  NC_Inbod = g->solid;
  NC_Ingas = g->fluid;
  NC_Unres = g->bad;
  // The mesh file's cell total: block 14 holds one byte per leaf by it.
  NC_Total = TotalCells;
  Terminal.Notify(1, g->partial + g->solid + g->fluid + g->bad);
  Terminal.Notify(4, g->partial);
  Terminal.Notify(2, g->fluid);
  Terminal.Notify(3, g->solid);
  Terminal.Notify(5, g->bad);
  Terminal.Notify(8, g->fluid);
  Terminal.Notify(9, g->solid * static_cast<int32_t>(a_arr[a_slot::kHeatConduction]));
  Terminal.Notify(10, g->partial);
}

namespace {

int collect_leaf(BRICK* brick, void* leaves) {
  static_cast<std::vector<BRICK*>*>(leaves)->push_back(brick);
  return 1;
}

// The leaves as they stand, gathered before a walk changes the tree, so
// that children made during the walk are not visited by it.
std::vector<BRICK*> leaves_now() {
  std::vector<BRICK*> leaves;
  scan_mesh(collect_leaf, &leaves, SCAN_LEAVES);
  return leaves;
}

bool is_new(const BRICK* brick) { return brick->state == BRICK_TO_COMPUTE; }

// The task axis of a two-dimensional task, or -1 for a three-dimensional one.
int task_axis() { return I_arr[i_slot::kPlane] >= 1 && I_arr[i_slot::kPlane] <= 3 ? I_arr[i_slot::kPlane] - 1 : -1; }

bool lower_side_is_finer(const BRICK* brick, int axis) {
  int32_t key[BRICK_KEY_SIZE];
  brick_key(brick, brick->level, key);
  BRICK* across[4];
  return get_side_bricks(brick, key, 2 * axis, across) == 4;
}

// Casts the collector's rays; a ray that cannot be cast would leave the new
// bricks without their crossings, so the run stops instead.
bool cast_collected_rays() {
  if (RayCollector.CastRays() == 1) return true;
  slv_printf("ERROR: %s(%d): the rays of geometry %d cannot be cast\n", kModule, __LINE__, Geometries.current);
  cpt_abort_flag = 1;
  return false;
}

// One pass of the symmetry check: the number of bricks it marked, or 0
// when it could split none of them (they are at the stack's deepest
// level), since the next pass would mark the same bricks again.
int32_t symmetry_pass(int axis, int pass) {
  RayCollector.Clear();
  int32_t marked = 0;
  for (BRICK* b : leaves_now()) {
    if (!lower_side_is_finer(b, axis)) continue;
    refine_mark(b) = CPT_REFINE_MARK;
    ++marked;
  }
  if (marked == 0) return 0;
  if (pass == 0) {
    slv_printf("\n");
    slv_printf("WARNING!!! Mesh has assymmetry in 2D plane!!!\n");
  }
  const int32_t before = TotalCells;
  for (BRICK* b : leaves_now()) refine_brick_balanced(b, nullptr);
  if (!cast_collected_rays()) return 0;
  for (BRICK* b : leaves_now()) cut_new_brick(b, nullptr);
  return TotalCells != before ? marked : 0;
}

}  // namespace

void check_2d_symmetry() {
  const int axis = task_axis();
  if (axis < 0) return;
  slv_printf("Check for symmetry in 2D plane...");
  int passes = 0;
  while (symmetry_pass(axis, passes) > 0 && cpt_abort_flag == 0) ++passes;
  ++passes;  // the pass that marked nothing
  if (passes == 1) {
    slv_printf("OK\n");
  } else {
    slv_printf("%d iterations was made to make symmetric plane\n", passes);
    capture_new_bricks_of_other_geometries();
  }
  RayCollector.Clear();
}

int capture_new_bricks_of_other_geometries() {
  for (int32_t g = 1; g < Geometries.count && cpt_abort_flag == 0; ++g) {
    switch_mesh_geometry(g);
    RayCollector.Clear();
    RayCollector.SetListMode(1);
    for (BRICK* b : leaves_now())
      if (is_new(b)) RayCollector.AddBrick(b);
    if (!cast_collected_rays()) break;
    for (BRICK* b : leaves_now()) {
      if (!is_new(b)) continue;
      int32_t key[BRICK_KEY_SIZE];
      brick_key(b, b->level, key);
      update_brick_cut(b, key, b->level, 0);
    }
  }
  RayCollector.SetListMode(0);
  switch_mesh_geometry(0);
  renumber_bricks();
  return cpt_abort_flag == 0 ? 1 : 0;
}

namespace {

// The fluid fraction of a cut brick's side; -1 when the brick holds no cut
// plane, so that such a brick neither qualifies nor marks.
double side_fluid_fraction(const BRICK* brick, int side) {
  const MR_LIST* cut = brick->md != nullptr ? brick->md->mr : nullptr;
  if (cut == nullptr || cut->count <= 0) return -1.0;
  return mr_get_active(cut)->side[side];
}

// A side fully open to the fluid: a fluid brick's, or a cut brick's whose
// fraction there is exactly 1.
bool side_fully_open(const BRICK* brick, int side) {
  if (brick->state == BRICK_FLUID) return true;
  return brick->state > 0 && side_fluid_fraction(brick, side) == 1.0;
}

// A fully open side of the brick faces four finer bricks, one of them cut
// and only partly open on the side facing back.
bool faces_partly_open_finer_side(BRICK* brick) {
  int32_t key[BRICK_KEY_SIZE];
  brick_key(brick, brick->level, key);
  for (int side = 0; side < 6; ++side) {
    BRICK* across[4];
    if (get_side_bricks(brick, key, side, across) != 4 || !side_fully_open(brick, side)) continue;
    const int facing = side ^ 1;
    for (BRICK* child : across) {
      if (child->state <= 0) continue;
      const double fraction = side_fluid_fraction(child, facing);
      if (fraction >= 0.0 && fraction != 1.0) return true;
    }
  }
  return false;
}

}  // namespace

void refine_bb_face_situations() {
  slv_printf("BB faces situations refiner...");
  int32_t count = 0;
  for (BRICK* b : leaves_now()) {
    if (!faces_partly_open_finer_side(b)) continue;
    refine_mark(b) = CPT_REFINE_MARK;
    ++count;
  }
  if (count > 0) {
    RayCollector.Clear();
    for (BRICK* b : leaves_now()) refine_brick_balanced(b, nullptr);
    if (cast_collected_rays())
      for (BRICK* b : leaves_now()) cut_new_brick(b, nullptr);
  }
  slv_printf("OK");
  if (count == 0) slv_printf("  (no bricks refined)");
  else slv_printf("  (%d bricks refined)", count);
  slv_printf("\n");
}

int segment_cells(const BRICK* brick, const double a[3], const double b[3], double values[4], int32_t levels[4]) {
  double length = 0.0, d[3];
  for (int k = 0; k < 3; ++k) {
    d[k] = b[k] - a[k];
    length += d[k] * d[k];
  }
  length = std::sqrt(length);
  if (length == 0.0) return 0;
  double box[6];
  get_brick_box(brick, box);
  double across = 0.0;  // the brick's extent along the segment's direction
  for (int k = 0; k < 3; ++k) across += std::fabs(d[k] / length) * (box[2 * k + 1] - box[2 * k]);
  if (refine_mark(const_cast<BRICK*>(brick)) != CPT_REFINE_MARK) {
    values[0] = length / across;
    levels[0] = brick->level;
    return 1;
  }
  // The mid-planes cut the segment at up to three parameters in (0, 1),
  // kept in order along it without repeats.
  double cuts[5] = {0.0};
  int n = 1;
  for (int k = 0; k < 3; ++k) {
    if (d[k] == 0.0) continue;
    const double t = (0.5 * (box[2 * k] + box[2 * k + 1]) - a[k]) / d[k];
    if (!(t > 0.0 && t < 1.0) || std::find(cuts, cuts + n, t) != cuts + n) continue;
    int at = n++;
    for (; cuts[at - 1] > t; --at) cuts[at] = cuts[at - 1];
    cuts[at] = t;
  }
  cuts[n] = 1.0;
  for (int i = 0; i < n; ++i) {
    values[i] = 2.0 * (cuts[i + 1] - cuts[i]) * length / across;
    levels[i] = brick->level + 1;
  }
  return n;
}

double channel_direction_factor(const double normal[3]) {
  constexpr double kHalfPi = 1.5707963267948966;
  double a = std::fabs(std::atan2(normal[1], normal[0]));
  if (a > kHalfPi) a = 2.0 * kHalfPi - a;
  const double e = std::fabs(std::asin(std::clamp(normal[2], -1.0, 1.0)));
  return std::cos(kHalfPi - e) + std::sin(kHalfPi - e) * (std::sin(a) + std::cos(a));
}

namespace {

// The channel settings of the crossed bricks combined: the largest switch
// and demands, the smallest minimum and largest maximum height that apply.
SCaptureMeshSettings channel_settings(BRICK* const* bricks, int n) {
  bool indexed = false;
  for (int i = 0; i < n; ++i) indexed = indexed || settings_index(bricks[i]) != 0;
  if (!indexed) return MeshSettings.empty() ? SCaptureMeshSettings{} : MeshSettings[0];
  SCaptureMeshSettings out{};
  bool any = false;
  for (int i = 0; i < n; ++i) {
    if (settings_index(bricks[i]) == 0) continue;
    const SCaptureMeshSettings& s = brick_settings(bricks[i]);
    out.ncr_on = std::max(out.ncr_on, s.ncr_on);
    if (s.ncr_on == 0) continue;
    out.ncr_level = any ? std::max(out.ncr_level, s.ncr_level) : s.ncr_level;
    out.ncr_cells_per_channel = any ? std::max(out.ncr_cells_per_channel, s.ncr_cells_per_channel)
                                    : s.ncr_cells_per_channel;
    any = true;
    if (s.ncr_min_height_on) {
      out.ncr_min_height = out.ncr_min_height_on ? std::min(out.ncr_min_height, s.ncr_min_height) : s.ncr_min_height;
      out.ncr_min_height_on = 1;
    }
    if (s.ncr_max_height_on) {
      out.ncr_max_height = out.ncr_max_height_on ? std::max(out.ncr_max_height, s.ncr_max_height) : s.ncr_max_height;
      out.ncr_max_height_on = 1;
    }
  }
  return out;
}

double distance(const double a[3], const double b[3]) {
  return std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
}

// The estimated cells across: the pieces' count times the mean of their
// values weighted by the relative face area of their levels; -1 without a
// piece, which is below any demand.
double channel_estimate(BRICK* const* bricks, const double (*entries)[3], const double (*exits)[3], int n) {
  double weighted = 0.0, weights = 0.0;
  int pieces = 0;
  for (int i = 0; i < n; ++i) {
    double values[4];
    int32_t levels[4];
    const int k = segment_cells(bricks[i], entries[i], exits[i], values, levels);
    for (int p = 0; p < k; ++p) {
      const double w = std::ldexp(1.0, -2 * std::clamp(levels[p], 0, 7));
      weighted += values[p] * w;
      weights += w;
    }
    pieces += k;
  }
  return pieces > 0 && weights > 0.0 ? pieces * weighted / weights : -1.0;
}

void may_mark(BRICK* brick, int32_t ncr_level) {
  if (brick->state == BRICK_SOLID && !ChannelPass.triangle_mode) return;
  if (ncr_level >= 0 && brick->level >= ncr_level) return;
  ChannelPass.changed = true;
  if (ncr_level >= 0 && brick->level >= ChannelPass.pass_level) return;
  if (refine_mark(brick) != CPT_REFINE_MARK && ncr_level != -2) ++ChannelPass.marked;
  refine_mark(brick) = CPT_REFINE_MARK;
}

// Marks the bricks from both walls inwards until the estimate reaches the
// threshold; 1 when it does.
int resolve_channel(BRICK* const* bricks, const double (*entries)[3], const double (*exits)[3], int n,
                    double threshold, int32_t ncr_level) {
  if (n == 1) {
    if (channel_estimate(bricks, entries, exits, 1) < threshold) may_mark(bricks[0], ncr_level);
    return 1;
  }
  for (int j = 0; j <= (n + 1) / 2 - 1; ++j) {
    if (channel_estimate(bricks, entries, exits, n) >= threshold) return 1;
    BRICK* front = bricks[j];
    BRICK* back = bricks[n - 1 - j];
    if (front->level <= back->level) {
      may_mark(front, ncr_level);
      double values[4];
      int32_t levels[4];
      if (j == 0 && segment_cells(front, entries[0], entries[1], values, levels) == 1 && values[0] < 0.01)
        may_mark(bricks[1], ncr_level);
    }
    if (back->level <= front->level) may_mark(back, ncr_level);
  }
  return 0;
}

}  // namespace

int refine_channel_along_ray(BRICK* const* bricks, const double (*entries)[3], const double (*exits)[3], int n,
                             const double direction[3]) {
  if (n < 1 || n > 39) return 1;
  const SCaptureMeshSettings s = channel_settings(bricks, n);
  if (s.ncr_on == 0) return 1;
  double height = 0.0;
  for (int i = 0; i < n; ++i) height += distance(entries[i], exits[i]);
  if ((s.ncr_min_height_on && height <= s.ncr_min_height) || (s.ncr_max_height_on && height >= s.ncr_max_height))
    return 1;
  bool had_mark[39];
  for (int i = 0; i < n; ++i) {
    had_mark[i] = refine_mark(bricks[i]) == CPT_REFINE_MARK;
    if (!had_mark[i]) continue;
    refine_mark(bricks[i]) = 0;
    --ChannelPass.marked;
  }
  const double threshold = s.ncr_cells_per_channel / channel_direction_factor(direction);
  const int result = resolve_channel(bricks, entries, exits, n, threshold, s.ncr_level);
  for (int i = 0; i < n; ++i) {
    if (!had_mark[i] || (bricks[i]->state == BRICK_SOLID && !ChannelPass.triangle_mode)) continue;
    if (refine_mark(bricks[i]) == 0) ++ChannelPass.marked;
    refine_mark(bricks[i]) = CPT_REFINE_MARK;
    ChannelPass.changed = true;
  }
  return result;
}

// ---- the channel ray ----
namespace {

constexpr double kEdgeTolerance = 2.220446049250313e-16;

struct SRayWalk {
  BRICK* brick;
  double box[6];
  double entry[3];
  double direction[3];
  int side;         // exit side found
  double exit[3];
};

// The cut plane of a partial brick, or null.
const MFW* brick_cut_plane(const BRICK* brick) {
  const MR_LIST* cut = brick->md != nullptr ? brick->md->mr : nullptr;
  return cut != nullptr && cut->count > 0 ? mr_get_active(cut) : nullptr;
}

enum class ESideHit { kNone, kInside, kEdge };

// Where the ray leaves the box through `side`; `on_edge` flags the axes on
// whose bounds the hit lies.
ESideHit hit_side(const SRayWalk& w, int side, double hit[3], bool on_edge[3]) {
  const int axis = side / 2;
  if (w.direction[axis] == 0.0) return ESideHit::kNone;
  const double t = (w.box[side] - w.entry[axis]) / w.direction[axis];
  if (!(t > 0.0)) return ESideHit::kNone;
  bool edge = false;
  for (int a = 0; a < 3; ++a) {
    hit[a] = a == axis ? w.box[side] : w.entry[a] + t * w.direction[a];
    on_edge[a] = false;
    if (a == axis) continue;
    const double lo = w.box[2 * a], hi = w.box[2 * a + 1];
    if (hit[a] < lo - kEdgeTolerance || hit[a] > hi + kEdgeTolerance) return ESideHit::kNone;
    on_edge[a] = std::fabs(hit[a] - lo) <= kEdgeTolerance || std::fabs(hit[a] - hi) <= kEdgeTolerance;
    edge = edge || on_edge[a];
  }
  return edge ? ESideHit::kEdge : ESideHit::kInside;
}

// Finds the exit side and point; a hit on an edge moves the entry point
// away from that edge once. False when the ray leaves through no side or
// hits an edge twice.
bool find_exit(SRayWalk& w) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (int side = 0; side < 6; ++side) {
      bool on_edge[3];
      const ESideHit hit = hit_side(w, side, w.exit, on_edge);
      if (hit == ESideHit::kNone) continue;
      if (hit == ESideHit::kInside) {
        w.side = side;
        return true;
      }
      if (attempt == 1) return false;
      for (int a = 0; a < 3; ++a) {
        if (!on_edge[a]) continue;
        const double lo = w.box[2 * a], hi = w.box[2 * a + 1];
        const double step = 0.001 * (hi - lo);
        w.entry[a] += (w.exit[a] - lo <= hi - w.exit[a]) ? step : -step;
      }
      break;
    }
  }
  return false;
}

bool at_domain_side(const BRICK* brick, int side) {
  const int axis = side / 2;
  if (side % 2 == 0) return brick->position(axis) == 0;
  return brick->position(axis) + brick->extent() >= (nBase[axis] << MaxLevel);
}

// The leaf the ray enters through the exit side: looked up just beyond it.
BRICK* brick_across(const SRayWalk& w, int side, const double from[3]) {
  const int axis = side / 2;
  double probe[3] = {from[0], from[1], from[2]};
  const double nudge = 1e-6 * (w.box[2 * axis + 1] - w.box[2 * axis]);
  probe[axis] += side % 2 == 0 ? -nudge : nudge;
  int32_t key[BRICK_KEY_SIZE];
  return find_brick_key_by_point(probe, key);
}

// Moves the walk on past the exit side: into the neighbour, mirrored at a
// symmetry side, or wrapped at a periodic one. False at any other domain
// side, where the channel is open and not tested.
bool step_across(SRayWalk& w) {
  const int axis = w.side / 2;
  std::copy(w.exit, w.exit + 3, w.entry);
  if (!at_domain_side(w.brick, w.side)) {
    w.brick = brick_across(w, w.side, w.exit);
  } else if ((I_arr[i_slot::kDomainSideMask] >> w.side) & 1) {
    w.direction[axis] = -w.direction[axis];
    return true;
  } else if (Periodic[axis] != 0) {
    w.entry[axis] = BasePlanes[axis][w.side % 2 == 0 ? nBase[axis] : 0];
    w.brick = brick_across(w, w.side, w.entry);
  } else {
    return false;
  }
  if (w.brick == nullptr || !w.brick->is_leaf()) return false;
  get_brick_box(w.brick, w.box);
  return true;
}

// Outside triangle mode: a partial brick whose exit lies on its solid side
// ends the walk where the ray meets its plane.
bool exit_at_cut_plane(SRayWalk& w) {
  if (w.brick->state != BRICK_PARTIAL || brick_point_side(w.exit, w.box, w.brick) != -1) return false;
  const MFW* cut = brick_cut_plane(w.brick);
  if (cut == nullptr) return true;
  double centre[3];
  get_brick_center_vec(w.brick, centre);
  double plane[4] = {cut->normal[0], cut->normal[1], cut->normal[2], cut->dist};
  for (int a = 0; a < 3; ++a) plane[3] -= centre[a] * cut->normal[a];
  double meet[3];
  if (line_plane_point(plane, w.entry, w.direction, meet)) std::copy(meet, meet + 3, w.exit);
  return true;
}

bool stamped_in_this_pass(const BRICK* brick) {
  return CaptureConfig.stamp_passes > 0 && channel_pass(brick) >= ChannelPass.pass_level;
}

// In triangle mode the wall is where the ray meets the geometry's surface
// inside the brick, not nearer the entry than a trace of the brick's size.
bool exit_at_triangle(SRayWalk& w) {
  double hit[3];
  const double gap = 1e-10 * std::sqrt((w.box[1] - w.box[0]) * (w.box[1] - w.box[0]) +
                                       (w.box[3] - w.box[2]) * (w.box[3] - w.box[2]) +
                                       (w.box[5] - w.box[4]) * (w.box[5] - w.box[4]));
  if (brick_point_triangles_test(w.brick, w.direction, w.entry, gap, hit) == 0 || !(distance(hit, w.entry) > gap))
    return false;
  std::copy(hit, hit + 3, w.exit);
  return true;
}

void record(const SRayWalk& w, int n, BRICK** bricks, double (*entries)[3], double (*exits)[3]) {
  bricks[n] = w.brick;
  std::copy(w.entry, w.entry + 3, entries[n]);
  std::copy(w.exit, w.exit + 3, exits[n]);
}

}  // namespace

namespace {

// Walks the ray from brick to brick until a wall ends it: the bricks
// recorded, or CHANNEL_RAY_FAILED.
int walk_channel_ray(SRayWalk& w, BRICK** bricks, double (*entries)[3], double (*exits)[3], int max) {
  const bool on_triangles = ChannelPass.triangle_mode;
  for (int n = 0;; ++n) {
    if (!on_triangles && cut_kind(w.brick) == -1) return n;
    if (!on_triangles && n > 0 && cut_kind(w.brick) > 1) {
      get_brick_center_vec(w.brick, w.exit);
      if (n >= max) return CHANNEL_RAY_FAILED;
      record(w, n, bricks, entries, exits);
      return n + 1;
    }
    if (!find_exit(w) || n >= max) return CHANNEL_RAY_FAILED;
    const bool wall = on_triangles ? exit_at_triangle(w) : exit_at_cut_plane(w);
    record(w, n, bricks, entries, exits);
    if (wall) return n + 1;
    if (!step_across(w)) return CHANNEL_RAY_FAILED;
  }
}

}  // namespace

int cast_channel_ray(BRICK* brick, BRICK** bricks, double (*entries)[3], double (*exits)[3], int max) {
  if (brick->state != BRICK_PARTIAL || stamped_in_this_pass(brick)) return CHANNEL_RAY_NOT_CAST;
  const MFW* cut = brick_cut_plane(brick);
  if (cut == nullptr) return CHANNEL_RAY_FAILED;
  double centre[3], box[6], start[3];
  get_brick_center_vec(brick, centre);
  get_brick_box(brick, box);
  plane_point_in_box(centre, cut->dist, cut->normal, box, start);
  return cast_channel_ray_from(brick, start, cut->normal, bricks, entries, exits, max);
}

int cast_channel_ray_from(BRICK* brick, const double start[3], const double direction[3], BRICK** bricks,
                          double (*entries)[3], double (*exits)[3], int max) {
  SRayWalk w{};
  w.brick = brick;
  get_brick_box(brick, w.box);
  std::copy(start, start + 3, w.entry);
  std::copy(direction, direction + 3, w.direction);
  return walk_channel_ray(w, bricks, entries, exits, max);
}

// ---- the sandwich test ----
namespace {

// The brick one cell along the axis at the brick's own level, or null
// when only a coarser leaf lies there.
BRICK* same_level_neighbour(const BRICK* brick, int axis, int delta) {
  int32_t key[BRICK_KEY_SIZE], moved[BRICK_KEY_SIZE];
  brick_key(brick, brick->level, key);
  BRICK* found = delta < 0 ? key_step_down_periodic(axis, brick->level, key, moved)
                           : key_step_up_periodic(axis, brick->level, key, moved);
  if (found == nullptr || (found->is_leaf() && found->level != brick->level)) return nullptr;
  return found;
}

bool side_closed(const BRICK* brick, int side) {
  const MFW* cut = brick_cut_plane(brick);
  return cut != nullptr && cut->side[side] == 0.0;
}

bool sandwiched_along(const BRICK* brick, int axis) {
  BRICK* lower = same_level_neighbour(brick, axis, -1);
  BRICK* upper = same_level_neighbour(brick, axis, +1);
  if (lower == nullptr || upper == nullptr) return false;
  const bool lower_refined = !lower->is_leaf(), upper_refined = !upper->is_leaf();
  if (lower_refined && upper_refined && (mark_level(&lower->next[0]) != 0 || mark_level(&upper->next[0]) != 0))
    return true;
  if (brick->state != BRICK_PARTIAL) return false;
  return (lower_refined && side_closed(brick, 2 * axis + 1)) || (upper_refined && side_closed(brick, 2 * axis));
}

}  // namespace

int channel_sandwich_test(BRICK* brick, void*) {
  if (refine_mark(brick) == CPT_REFINE_MARK || brick->state == BRICK_SOLID) return 1;
  const int32_t ncr_level = brick_settings(brick).ncr_level;
  if (ncr_level >= 0 && brick->level >= ncr_level) return 1;
  for (int axis = 0; axis < 3; ++axis) {
    if (!sandwiched_along(brick, axis)) continue;
    refine_mark(brick) = CPT_REFINE_MARK;
    ChannelPass.changed = true;
    return 1;
  }
  return 1;
}

namespace {

// A brick whose channel stayed unresolved is skipped for the rest of the
// pass when the configuration asks for it.
void stamp_unresolved(BRICK* brick) {
  if (CaptureConfig.stamp_passes > 0) set_channel_pass(brick, static_cast<uint8_t>(ChannelPass.pass_level));
}

}  // namespace

int channel_single_ray_test(BRICK* brick) {
  BRICK* bricks[CHANNEL_RAY_MAX];
  double entries[CHANNEL_RAY_MAX][3], exits[CHANNEL_RAY_MAX][3];
  const int n = cast_channel_ray(brick, bricks, entries, exits, CHANNEL_RAY_MAX);
  const MFW* cut = brick_cut_plane(brick);
  if (n < 1 || cut == nullptr) return 1;
  const int resolved = refine_channel_along_ray(bricks, entries, exits, n, cut->normal);
  if (resolved == 0) stamp_unresolved(brick);
  return resolved;
}

int channel_multi_ray_test(BRICK* brick) {
  std::vector<int32_t> triangles;
  std::vector<STriangleRay> rays;
  if (!brick_triangles_test(brick, &triangles, &rays)) return 1;
  BRICK* bricks[CHANNEL_RAY_MAX];
  double entries[CHANNEL_RAY_MAX][3], exits[CHANNEL_RAY_MAX][3];
  int resolved = 1;
  for (const STriangleRay& ray : rays) {
    const int n = cast_channel_ray_from(brick, ray.point, ray.normal, bricks, entries, exits, CHANNEL_RAY_MAX);
    if (n >= 1 && refine_channel_along_ray(bricks, entries, exits, n, ray.normal) == 0) resolved = 0;
  }
  if (resolved == 0) stamp_unresolved(brick);
  return resolved;
}

int channel_brick_test(BRICK* brick, void*) {
  progress_step(ProgressCounter.Steps(), brick->cell);
  if (cpt_thin_walls_flag != 0) {
    ChannelPass.triangle_mode = true;
    channel_multi_ray_test(brick);
    return 1;
  }
  if (brick->state != BRICK_PARTIAL) return 1;
  if (!ChannelPass.triangle_mode) {
    channel_single_ray_test(brick);
  } else if (brick_single_face(brick) != 0) {
    ChannelPass.triangle_mode = false;
    channel_single_ray_test(brick);
    ChannelPass.triangle_mode = true;
  } else {
    channel_multi_ray_test(brick);
  }
  return 1;
}
