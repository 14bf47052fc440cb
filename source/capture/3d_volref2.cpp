// Marks near locally refined volumes. See 3d_volref2.h.
//
// The layers are arrays of brick pointers as long as the leaf count:
// `marked_bricks` is indexed by brick number (membership of the spread
// set), the two layers hold their bricks in order from index 0.
#include "capture/3d_volref2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "capture/3d_RefUnref.h"
#include "capture/brick.h"
#include "capture/c_capture_geometries.h"
#include "capture/c_mesh_settings_base.h"
#include "capture/progress_counter.h"
#include "capture/s_util.h"
#include "capture/s_global.h"
#include "common/geometry/c_arrays.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVProject.h"
#include "platform/win/clock.h"

namespace {

const char kModule[] = "3d_volref2";

using BrickArray = CRefArray<BRICK*>;

// Allocates an array of `count` null brick pointers; a failed allocation
// takes the capture's out-of-memory path.
void alloc_bricks(BrickArray* array, int32_t count, int32_t tag) {
  if (!array->Alloc(count, tag)) throw std::bad_alloc();
  array->Zero();
}

bool numbered(const BRICK* brick) { return brick->cell >= 0 && brick->cell < TotalCells; }

double squared_distance(const double a[3], const double b[3]) {
  return (b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]);
}

// The bricks across `side`: 1 a single neighbour, 4 the neighbour's
// children that touch the side, 0 none.
int side_bricks(BRICK* brick, int side, BRICK* out[4]) {
  int32_t key[BRICK_KEY_SIZE];
  const int32_t position[3] = {brick->ix, brick->iy, brick->iz};
  position_to_key(brick->level, position, key);
  return get_face_neighbours(brick, key, side, out);
}

// A cut brick does not look through a side that its cut closes.
bool side_closed(const BRICK* brick, int side) {
  if (brick->state <= 0 || brick->md == nullptr || brick->md->mr == nullptr || brick->md->mr->count <= 0) return false;
  const MFW* item = mr_get_active(brick->md->mr);
  return item != nullptr && item->side[side] == 0.0;
}

// The largest |mark_level| of the single, non-solid face neighbours that
// `counts` accepts, through the sides the brick may look through.
template <class Accept>
int8_t largest_neighbour_mark(BRICK* brick, Accept counts) {
  int8_t largest = 0;
  for (int side = 0; side < 6; ++side) {
    BRICK* found[4];
    if (side_closed(brick, side) || side_bricks(brick, side, found) != 1) continue;
    if (found[0]->state == BRICK_SOLID || !counts(found[0])) continue;
    largest = std::max<int8_t>(largest, static_cast<int8_t>(std::abs(mark_level(found[0]))));
  }
  return largest;
}

// Every leaf neighbour of a brick across its six sides.
template <class Visit>
void for_each_neighbour(BRICK* brick, Visit visit) {
  for (int side = 0; side < 6; ++side) {
    BRICK* found[4];
    const int n = side_bricks(brick, side, found);
    for (int k = 0; k < n; ++k) visit(found[k]);
  }
}

struct SLayers {
  BrickArray marked_bricks, marked_layer, next_marked_layer;
  int32_t layer_size = 0, next_size = 0;
  void Alloc() {
    alloc_bricks(&marked_bricks, TotalCells, mem__3d_volref2__marked_bricks);
    alloc_bricks(&marked_layer, TotalCells, mem__3d_volref2__marked_layer);
    alloc_bricks(&next_marked_layer, TotalCells, mem__3d_volref2__next_marked_layer);
  }
  void Add(BRICK* brick) {
    if (next_size < TotalCells) next_marked_layer[next_size++] = brick;
  }
  // The next layer becomes the last; false when it is empty.
  bool Advance() {
    std::swap(marked_layer.data, next_marked_layer.data);
    layer_size = next_size;
    next_size = 0;
    return layer_size > 0;
  }
};

// ---- evening out ----
// A marked brick takes the largest mark of its neighbours; true when raised.
bool raise_to_neighbours(BRICK* brick) {
  if (mark_level(brick) == 0) return false;
  const int8_t largest = largest_neighbour_mark(brick, [](const BRICK*) { return true; });
  if (largest <= std::abs(mark_level(brick))) return false;
  mark_level(brick) = static_cast<int8_t>(mark_level(brick) < 0 ? -largest : largest);
  return true;
}

int raise_leaf(BRICK* brick, void* arg) {
  if (raise_to_neighbours(brick)) static_cast<SLayers*>(arg)->Add(brick);
  return 1;
}

void even_out(SLayers* layers) {
  scan_mesh(raise_leaf, layers, SCAN_LEAVES);
  while (layers->Advance()) {
    for (int32_t i = 0; i < layers->layer_size; ++i)
      for_each_neighbour(layers->marked_layer[i], [layers](BRICK* n) { raise_leaf(n, layers); });
  }
}

// ---- across channels ----
// A marked cut brick casts a channel ray; when the far wall brick is
// marked too, every crossed brick takes the ray's largest mark, capped by
// its own level, keeping its sign.
int mark_across_channel(BRICK* brick, void*) {
  if (brick->state != BRICK_PARTIAL || mark_level(brick) == 0) return 1;
  BRICK* bricks[CHANNEL_RAY_MAX];
  double entries[CHANNEL_RAY_MAX][3], exits[CHANNEL_RAY_MAX][3];
  const int n = cast_channel_ray(brick, bricks, entries, exits, CHANNEL_RAY_MAX);
  if (n < 2 || n > CHANNEL_RAY_MAX - 1 || mark_level(bricks[n - 1]) == 0) return 1;
  int largest = 0;
  for (int i = 0; i < n; ++i) largest = std::max(largest, std::abs(int{mark_level(bricks[i])}));
  for (int i = 0; i < n; ++i) {
    const int8_t mark = static_cast<int8_t>(std::min(largest, int{bricks[i]->level}));
    mark_level(bricks[i]) = mark_level(bricks[i]) < 0 ? static_cast<int8_t>(-mark) : mark;
  }
  return 1;
}

// ---- spreading ----
// The join test of a brick; `excluded` tells the bricks whose marks it
// does not take.
template <class Excluded>
bool joins(BRICK* brick, Excluded excluded) {
  if (brick->state == BRICK_SOLID) {
    mark_level(brick) = 0;
    return false;
  }
  if (mark_level(brick) != 0) return true;
  const int8_t largest = largest_neighbour_mark(brick, [&](BRICK* n) { return !excluded(n); });
  if (largest == 0) return false;
  mark_level(brick) = static_cast<int8_t>(-largest);
  return true;
}

struct SSpread {
  SLayers* layers;
  std::vector<int32_t> joined_in;  // the round in which a brick joined, by brick number
  int32_t round = 0;
  bool member(const BRICK* b) const { return numbered(b) && layers->marked_bricks[b->cell] != nullptr; }
  bool in_new_layer(const BRICK* b) const { return member(b) && joined_in[static_cast<size_t>(b->cell)] == round; }
  void Join(BRICK* b) {
    if (!numbered(b)) return;
    layers->marked_bricks[b->cell] = b;
    joined_in[static_cast<size_t>(b->cell)] = round;
    layers->Add(b);
  }
};

int join_leaf(BRICK* brick, void* arg) {
  auto* s = static_cast<SSpread*>(arg);
  if (joins(brick, [s](const BRICK* n) { return s->member(n); })) s->Join(brick);
  return 1;
}

void spread(SLayers* layers) {
  SSpread s{layers, std::vector<int32_t>(static_cast<size_t>(TotalCells), -1)};
  scan_mesh(join_leaf, &s, SCAN_LEAVES);
  while (layers->Advance()) {
    ++s.round;
    for (int32_t i = 0; i < layers->layer_size; ++i) {
      for_each_neighbour(layers->marked_layer[i], [&s](BRICK* n) {
        if (!s.member(n) && joins(n, [&s](const BRICK* m) { return s.in_new_layer(m); })) s.Join(n);
      });
    }
  }
}

}  // namespace

// ---- the channel passes ----
namespace {

// Stops a scan at the first leaf with a mark.
int unmarked_leaf(BRICK* brick, void*) { return mark_level(brick) == 0 ? 1 : 0; }

int clear_channel_fields(BRICK* brick, void*) {
  refine_mark(brick) = 0;
  set_channel_pass(brick, 0);
  return 1;
}

// Refines the marked leaves and captures their children.
bool refine_and_capture() { return refine_marked_bricks() && capture_undetermined_bricks(); }

// One sweep: the per-brick channel test, then the sandwich test; the sweep
// is judged by the per-brick test's counters alone.
bool channel_sweep() {
  ChannelPass.changed = false;
  ChannelPass.marked = 0;
  if (CaptureConfig.channel_step1 != 0) {
    ProgressCounter.Begin(renumber_bricks());
    scan_mesh(channel_brick_test, nullptr, SCAN_LEAVES);
    ProgressCounter.End();
    if (!refine_and_capture()) return false;
  }
  const SChannelPass tested = ChannelPass;
  if (CaptureConfig.channel_step2 != 0) {
    ChannelPass.changed = false;
    ChannelPass.marked = 0;
    scan_mesh(channel_sandwich_test, nullptr, SCAN_LEAVES);
    if (!refine_and_capture()) return false;
  }
  ChannelPass.changed = tested.changed;
  ChannelPass.marked = tested.marked;
  return true;
}

bool channel_passes(int32_t top) {
  ChannelPass.changed = true;
  for (int32_t level = 1; level <= top; ++level) {
    ChannelPass.pass_level = level;
    while (ChannelPass.changed) {
      if (cpt_abort_flag != 0 || !channel_sweep()) return false;
      if (ChannelPass.marked <= 0) break;
    }
  }
  return true;
}

}  // namespace

// ---- openings ----
namespace {

// The highest channel through a brick and its direction there.
struct SDirInfo {
  double height;
  double direction[3];
};

// The openings of the project and, by brick number, whether a brick lies
// at one and the highest channel through it.
class DirVectDBase {
 public:
  DirVectDBase() = default;
  DirVectDBase(const DirVectDBase&) = delete;
  DirVectDBase& operator=(const DirVectDBase&) = delete;
  ~DirVectDBase() { Release(); }

  // The project's openings and the arrays for the numbered leaves; the
  // opening count, or -1 when the project gives no collection.
  int32_t Load(IQVProject* project);
  void Release();
  // A brick whose wall lies near an opening is marked.
  int MarkNearOpening(BRICK* brick);
  // Every brick a channel ray crosses keeps the highest channel through it.
  int KeepChannelDirections(BRICK* brick);
  // A marked cut brick is refined to the level of the refined channel
  // bricks beside it whose channel does not run into its side.
  int MarkForRefinement(BRICK* brick);

 private:
  // Whether the brick's number indexes the arrays.
  bool Has(const BRICK* brick) const { return brick->cell >= 0 && brick->cell < m_MarkArr.count; }
  bool NearOpening(const double box[6], const double near[6], const double centre[3]);

  CRefArray<IModelFace*> m_faces;
  CRefArray<SDirInfo> m_DirInfo;
  CRefArray<uint8_t> m_MarkArr;
};

int32_t DirVectDBase::Load(IQVProject* project) {
  qv::ComPtr<IQVCollection> openings;
  if (project == nullptr || project->GetOpenings(openings.out()) != S_OK || !openings) return -1;
  const int32_t leaves = renumber_bricks();
  if (!m_DirInfo.Alloc(leaves, mem__3d_volref2__m_DirInfo) || !m_MarkArr.Alloc(leaves, mem__3d_volref2__m_MarkArr))
    throw std::bad_alloc();
  m_DirInfo.Zero();
  m_MarkArr.Zero();
  int32_t count = 0;
  if (openings->GetCount(&count) != S_OK || count <= 0) return 0;
  if (!m_faces.Alloc(count, mem__3d_volref2__DirVectDBase_m_faces)) throw std::bad_alloc();
  m_faces.Zero();
  for (int32_t i = 1; i <= count; ++i) {
    qv::ComPtr<IUnknown> item;
    if (openings->GetItem(i, item.out()) != S_OK || !item) continue;
    qv::ComPtr<IModelFace> face = item.as<IModelFace>();
    m_faces[i - 1] = face.detach();
  }
  return count;
}

void DirVectDBase::Release() {
  for (int32_t i = 0; i < m_faces.count; ++i)
    if (m_faces[i] != nullptr) m_faces[i]->Release();
  m_faces.Release();
  m_DirInfo.Release();
  m_MarkArr.Release();
}

bool DirVectDBase::NearOpening(const double box[6], const double near[6], const double centre[3]) {
  for (int32_t i = 0; i < m_faces.count; ++i) {
    SFaceBox bounds{};
    if (m_faces[i] == nullptr || m_faces[i]->GetBox(&bounds) != S_OK) continue;
    bool overlaps = true;
    for (int a = 0; a < 3; ++a) overlaps = overlaps && bounds.min[a] <= box[2 * a + 1] && bounds.max[a] >= box[2 * a];
    SFaceClosestPoint closest{};
    if (!overlaps || m_faces[i]->GetClosestPoint(centre, &closest) != S_OK) continue;
    bool inside = true;
    for (int a = 0; a < 3; ++a)
      inside = inside && closest.point[a] >= near[2 * a] && closest.point[a] <= near[2 * a + 1];
    if (inside) return true;
  }
  return false;
}

int DirVectDBase::MarkNearOpening(BRICK* brick) {
  const MFW* cut = brick->state > 0 && brick->md != nullptr && brick->md->mr != nullptr && brick->md->mr->count > 0
                       ? mr_get_active(brick->md->mr)
                       : nullptr;
  if (cut == nullptr || !Has(brick)) return 1;
  double box[6], centre[3], points[3 * 12];
  get_brick_box(brick, box);
  get_brick_center_vec(brick, centre);
  double plane[4] = {cut->normal[0], cut->normal[1], cut->normal[2], cut->dist};
  for (int a = 0; a < 3; ++a) plane[3] -= centre[a] * cut->normal[a];
  int count = 0;
  plane_box_edge_points(box, plane, points, &count);
  if (count < 3) return 1;
  // the polygon's box, grown by a tenth of its extent and the brick's size,
  // within the brick grown by a hundredth of its size
  double near[6];
  for (int a = 0; a < 3; ++a) {
    near[2 * a] = near[2 * a + 1] = points[a];
    for (int k = 1; k < count; ++k) {
      near[2 * a] = std::min(near[2 * a], points[3 * k + a]);
      near[2 * a + 1] = std::max(near[2 * a + 1], points[3 * k + a]);
    }
    const double size = box[2 * a + 1] - box[2 * a];
    const double grow = 0.1 * (near[2 * a + 1] - near[2 * a] + size);
    near[2 * a] = std::max(near[2 * a] - grow, box[2 * a] - 0.01 * size);
    near[2 * a + 1] = std::min(near[2 * a + 1] + grow, box[2 * a + 1] + 0.01 * size);
  }
  double wall[3];
  calc_cut_center(box, cut->normal, cut->dist, wall);
  if (NearOpening(box, near, wall)) m_MarkArr[brick->cell] = 1;
  return 1;
}

int DirVectDBase::KeepChannelDirections(BRICK* brick) {
  BRICK* bricks[CHANNEL_RAY_MAX];
  double entries[CHANNEL_RAY_MAX][3], exits[CHANNEL_RAY_MAX][3];
  const int n = cast_channel_ray(brick, bricks, entries, exits, CHANNEL_RAY_MAX);
  if (n < 2 || n > CHANNEL_RAY_MAX - 1) return 1;
  double height = 0.0;
  for (int i = 0; i < n; ++i) height += std::sqrt(squared_distance(entries[i], exits[i]));
  for (int i = 0; i < n; ++i) {
    const double length2 = squared_distance(entries[i], exits[i]);
    if (!Has(bricks[i]) || length2 < 2.220446049250313e-16) continue;
    SDirInfo& info = m_DirInfo[bricks[i]->cell];
    if (!(info.height < height)) continue;
    info.height = height;
    for (int a = 0; a < 3; ++a) info.direction[a] = (exits[i][a] - entries[i][a]) / std::sqrt(length2);
  }
  return 1;
}

int DirVectDBase::MarkForRefinement(BRICK* brick) {
  if (brick->state != BRICK_PARTIAL || !Has(brick) || m_MarkArr[brick->cell] == 0) return 1;
  int largest = -1;
  for (int side = 0; side < 6; ++side) {
    if (side_closed(brick, side)) continue;
    BRICK* found[4];
    const int k = side_bricks(brick, side, found);
    for (int i = 0; i < k; ++i) {
      BRICK* n = found[i];
      if (mark_level(n) == 0 || n->level <= largest || !Has(n)) continue;
      const SDirInfo& info = m_DirInfo[n->cell];
      if (info.height > 0.0 && get_max_abs_index(info.direction, 3) != side / 2) largest = n->level;
    }
  }
  if (largest > brick->level) refine_mark(brick) = CPT_REFINE_MARK;
  return 1;
}

template <int (DirVectDBase::*Step)(BRICK*)>
int openings_scan(BRICK* brick, void* base) {
  return (static_cast<DirVectDBase*>(base)->*Step)(brick);
}

}  // namespace

bool refine_at_openings(IQVProject* project) {
  DirVectDBase base;
  const int32_t count = base.Load(project);
  if (count <= 0) return true;
  scan_mesh(openings_scan<&DirVectDBase::MarkNearOpening>, &base, SCAN_LEAVES);
  scan_mesh(openings_scan<&DirVectDBase::KeepChannelDirections>, &base, SCAN_LEAVES);
  scan_mesh(openings_scan<&DirVectDBase::MarkForRefinement>, &base, SCAN_LEAVES);
  base.Release();
  return refine_and_capture();
}

bool refine_fluid_channels() {
  scan_mesh(clear_channel_fields, nullptr, SCAN_ALL);
  const int32_t top = max_ncr_level();
  if (top == 0) return true;
  slv_printf("Refining channels...\n");
  const int32_t saved_level = ChannelPass.pass_level;
  cpt_channel_refinement = 1;
  const int64_t start = qv::clock_ms();
  const bool done = channel_passes(top);
  cpt_channel_refinement = 0;
  ChannelPass.pass_level = saved_level;
  if (!done) return false;
  slv_printf("Refine fluid channels takes\t\t %g s\n", 0.001 * static_cast<double>(qv::clock_ms() - start));
  const int64_t openings_start = qv::clock_ms();
  const bool refined = CaptureConfig.volref_openings == 0 || refine_at_openings(cpt_project);
  slv_printf("volref on openings takes\t\t %g s\n", 0.001 * static_cast<double>(qv::clock_ms() - openings_start));
  return refined;
}

void mark_bricks_near_vol_refd() {
  // The arrays by brick number hold exactly the leaves numbered here.
  const int32_t leaves = renumber_bricks();
  if (leaves != TotalCells) {
    slv_printf("ERROR: %s(%d): %d leaf bricks, %d counted\n", kModule, __LINE__, leaves, TotalCells);
    TotalCells = leaves;
  }
  const int64_t start = qv::clock_ms();
  // Without a marked leaf the evening out, the channel rays and the
  // spreading change nothing: each starts from a brick's nonzero mark.
  if (scan_mesh(unmarked_leaf, nullptr, SCAN_LEAVES) == 0) {
    SLayers layers;
    layers.Alloc();
    even_out(&layers);
    scan_mesh(mark_across_channel, nullptr, SCAN_LEAVES);
    if (cpt_abort_flag == 0) spread(&layers);
  }
  slv_printf("mark_bricks_near_vol_refd takes\t\t %g s\n", 0.001 * static_cast<double>(qv::clock_ms() - start));
  publish_cell_counts();
}
