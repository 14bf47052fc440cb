// The capture geometries and the per-geometry capture.
//
// Rays: every line of the coordinate stack is cast for a geometry once per
// stack level (the stack is built to the deepest level the settings ask
// for before the capture starts), so every later pass finds the crossings
// of its bricks' edges already there.
#include "capture/c_capture_geometries.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "capture/3c_tst.h"
#include "capture/3d_RefUnref.h"
#include "capture/3d_volref2.h"
#include "capture/brick.h"
#include "capture/c_mesh_settings_base.h"
#include "capture/s_global.h"
#include "capture/s_util.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/c_ray_collector.h"
#include "common/geometry/geom_log.h"
#include "common/mesh/3c_consv.h"
#include "common/mesh/3c_proc.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_ref_faces.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/corner_marks.h"
#include "common/runtime/c_threads.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_swap_manager.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/mem_reserve.h"
#include "common/settings/run_slots.h"

CCaptureGeometries CaptureGeometries;
CCaptureSwapManager CaptureSwap;

namespace {

const char kModule[] = "c_capture_geometries";

// The ray statistics since the last report.
struct SRayStatistics {
  long long milliseconds = 0;
  int32_t calls = 0;
  int32_t corrections = 0;
} g_rays;

bool stopped() { return cpt_abort_flag != 0; }

double seconds_since(long long start) { return 0.001 * static_cast<double>(geom_clock_ms() - start); }

void report_ray_statistics() {
  if (g_rays.calls == 0) return;
  slv_printf("\n/-Ray Intersection---------------/ Time\t");
  slv_printf("%.3f s\n", 0.001 * static_cast<double>(g_rays.milliseconds));
  slv_printf("Calls\t\t\t%d\n", g_rays.calls);
  slv_printf("CorrectRay Calls\t%d\n", g_rays.corrections);
  g_rays = SRayStatistics{};
}

void print_cells(int32_t i) {
  count_geometry_cells(i);
  print_geometry_cells(i);
  report_ray_statistics();
}

int collect_leaf(BRICK* brick, void* leaves) {
  static_cast<std::vector<BRICK*>*>(leaves)->push_back(brick);
  return 1;
}

// How far ahead of its visit a walk over a leaf list asks for a leaf's record.
constexpr size_t kLeafPrefetchAhead = 16;

// The storage of the last leaf list, kept for the next while the
// geometries are built: a fresh list of every leaf costs the first touch of
// its pages (and its growth) at every walk of the capture.
std::vector<BRICK*> g_spare_leaves;

// Every leaf in walk order, in the spare storage when it is free.
class CLeafList {
 public:
  CLeafList() : m_leaves(std::move(g_spare_leaves)) {
    g_spare_leaves = std::vector<BRICK*>();
    m_leaves.clear();
    m_leaves.reserve(static_cast<size_t>(std::max<int32_t>(TotalCells, 0)));
    scan_mesh(collect_leaf, &m_leaves, SCAN_LEAVES);
  }
  ~CLeafList() {
    if (m_leaves.capacity() > g_spare_leaves.capacity()) g_spare_leaves = std::move(m_leaves);
  }
  CLeafList(const CLeafList&) = delete;
  CLeafList& operator=(const CLeafList&) = delete;
  const std::vector<BRICK*>& leaves() const { return m_leaves; }

 private:
  std::vector<BRICK*> m_leaves;
};

void release_spare_leaves() { std::vector<BRICK*>().swap(g_spare_leaves); }

// Visits every leaf of the mesh as it stands, in walk order; with
// `descend` the children a visit makes are visited next. False when the
// stop flag ended the walk.
template <class Visit>
bool visit_leaf(BRICK* brick, bool descend, Visit& visit) {
  if (stopped()) return false;
  if (brick->is_leaf()) visit(brick);
  if (!descend || brick->is_leaf()) return !stopped();
  for (int c = 0; c < 8; ++c)
    if (!visit_leaf(&brick->next[c], descend, visit)) return false;
  return true;
}

template <class Visit>
bool walk_leaves(bool descend, Visit visit) {
  const CLeafList list;
  const std::vector<BRICK*>& leaves = list.leaves();
  for (size_t i = 0; i < leaves.size(); ++i) {
    if (i + kLeafPrefetchAhead < leaves.size()) prefetch_brick(leaves[i + kLeafPrefetchAhead]);
    if (!visit_leaf(leaves[i], descend, visit)) return false;
  }
  return !stopped();
}

void refine_marked(BRICK* brick) {
  refine_mark(brick) = CPT_REFINE_MARK;
  refine_brick_balanced(brick, nullptr);
}

bool cast_rays() {
  const int32_t g = Geometries.current;
  if (g < 0 || g >= static_cast<int32_t>(CaptureGeometries.records.size())) return false;
  CCaptureGeometry& record = CaptureGeometries.records[static_cast<size_t>(g)];
  if (record.rays_level == xsl.level) return true;
  const long long start = geom_clock_ms();
  if (!cast_geometry_rays(g, &g_rays.calls)) {
    slv_printf("ERROR: %s(%d): the rays of geometry %d cannot be cast\n", kModule, __LINE__, g);
    cpt_abort_flag = 1;
    return false;
  }
  g_rays.milliseconds += geom_clock_ms() - start;
  record.rays_level = xsl.level;
  return true;
}


// Leaves go through the capture in blocks of this many: the cut of a
// block's bricks is computed on the worker threads (the uncut check first,
// the full cut where that leaves the brick cut), then they are stored one
// after the other in leaf order.
constexpr size_t kCaptureBlock = 16384;

// A block brick's answer from the threads: its uncut kind (0 or more), a
// precut waiting in its slot, or neither (the brick is cut in order).
constexpr int32_t kCutInOrder = -1;
constexpr int32_t kPrecut = -2;

// The uncut check reads the base bricks' corners off marks of the active
// geometry's rays when about one corner in this many is a corner of a base
// leaf to capture: a walk that captures a few refined leaves looks their
// rays up itself.
constexpr uint64_t kCornersPerMarkedLeaf = 4;
// The base leaves to capture are counted in one leaf of this many: the
// count only chooses the quicker way to the same answers, and a pass over
// every brick costs as much as a walk of the mesh.
constexpr size_t kLeafSample = 64;

// Marks of the rays for the uncut check of `leaves`, or none.
void make_uncut_marks(const std::vector<BRICK*>& leaves, CCornerMarks* marks) {
  const uint64_t corners = CCornerMarks::BytesFor(1, int32_t{1} << MaxLevel);
  uint64_t sampled = 0;
  for (size_t i = 0; i < leaves.size(); i += kLeafSample) {
    const BRICK* b = leaves[i];
    sampled += b->is_leaf() && b->state == BRICK_TO_COMPUTE && b->level == 0 ? 1 : 0;
  }
  if (corners > 0 && sampled * kLeafSample * kCornersPerMarkedLeaf >= corners) uncut_kind_marks(marks);
}

// The block's answers for leaves [begin, begin + kinds.size()).
void check_block(const std::vector<BRICK*>& leaves, size_t begin, const CCornerMarks& marks,
                 std::vector<int32_t>* kinds, SPrecut* precuts) {
  parallel_items(static_cast<int64_t>(kinds->size()), [&](int64_t item) {
    const size_t i = static_cast<size_t>(item);
    if (i + kLeafPrefetchAhead < kinds->size()) prefetch_brick(leaves[begin + i + kLeafPrefetchAhead]);
    const BRICK* b = leaves[begin + i];
    int32_t& kind = (*kinds)[i];
    kind = kCutInOrder;
    if (!b->is_leaf() || b->state != BRICK_TO_COMPUTE) return;
    kind = brick_uncut_kind(b, marks);
    if (kind < 0) kind = brick_precut(b, &precuts[i]) ? kPrecut : kCutInOrder;
  });
}

void drop_precuts(const std::vector<int32_t>& kinds, SPrecut* precuts, size_t from) {
  for (size_t i = from; i < kinds.size(); ++i)
    if (kinds[i] == kPrecut) drop_precut(&precuts[i]);
}

// Captures every leaf still to compute, in leaf order; false when the stop
// flag ended the walk. The mesh is the same for any thread count: a brick
// takes its checked kind or its precut only while no correction has edited
// the rays since its block was checked, and is cut in order otherwise.
bool capture_leaves(const std::vector<BRICK*>& leaves) {
  std::vector<int32_t> kinds;
  // Left uninitialised: a slot is read only after its brick's precut wrote
  // it, so only the pages of the bricks precut are ever touched.
  const std::unique_ptr<SPrecut[]> precuts(new SPrecut[std::min(kCaptureBlock, leaves.size()) + 1]);
  CCornerMarks marks;
  const int64_t marked_at = brick_ray_corrections();
  make_uncut_marks(leaves, &marks);
  for (size_t begin = 0; begin < leaves.size(); begin += kCaptureBlock) {
    const size_t n = std::min(kCaptureBlock, leaves.size() - begin);
    kinds.assign(n, kCutInOrder);
    // A correction has edited rays the marks were read off.
    if (brick_ray_corrections() != marked_at) marks.Clear();
    check_block(leaves, begin, marks, &kinds, precuts.get());
    const int64_t corrections = brick_ray_corrections();
    for (size_t i = 0; i < n; ++i) {
      if (stopped()) {
        drop_precuts(kinds, precuts.get(), i);
        return false;
      }
      if (i + kLeafPrefetchAhead < n) prefetch_brick(leaves[begin + i + kLeafPrefetchAhead]);
      BRICK* b = leaves[begin + i];
      if (!b->is_leaf() || b->state != BRICK_TO_COMPUTE) continue;
      const bool rays_as_checked = brick_ray_corrections() == corrections;
      if (kinds[i] >= 0 && rays_as_checked) {
        capture_uncut_brick(b, kinds[i]);
      } else if (kinds[i] == kPrecut && rays_as_checked) {
        capture_precut_brick(b, &precuts[i]);
      } else {
        if (kinds[i] == kPrecut) drop_precut(&precuts[i]);
        capture_brick(b);
      }
    }
  }
  return !stopped();
}

}  // namespace

bool capture_undetermined_bricks() {
  if (!cast_rays()) return false;
  // The whole stack is cast: what the refinement handed the collector is
  // there already.
  RayCollector.Clear();
  const CLeafList list;
  return capture_leaves(list.leaves());
}

bool refine_by_neighbours() {
  CCaptureGeometry* record = current_capture_geometry();
  if (record == nullptr) return !stopped();
  return walk_leaves(false, [record](BRICK* b) {
    if (needs_neighbour_refinement(record->map, b)) refine_marked(b);
  });
}

bool refine_marked_bricks() {
  return walk_leaves(false, [](BRICK* b) { refine_brick_balanced(b, nullptr); });
}

namespace {

bool refine_by_local_settings() {
  const bool done = walk_leaves(false, [](BRICK* b) {
    if (b->level + 1 < 8 && b->state != BRICK_TO_COMPUTE && b->level < required_cell_level(b)) refine_marked(b);
  });
  Terminal.Notify(1, TotalCells);
  return done;
}

void mark_local_levels() {
  walk_leaves(false, [](BRICK* b) {
    mark_level(b) = 0;
    if (b->level > 0 && b->level == marked_cell_level(b)) mark_level(b) = b->level;
  });
}

bool capturing() {
  slv_printf("\tCapturing...");
  TerminalMessage(52);
  if (!capture_undetermined_bricks()) return false;
  slv_printf("OK\n");
  return true;
}

// Repeats capture and refinement by the local cell levels until a pass
// adds no cell (steps 3 and 7 of the geometry build).
bool refine_by_cell_levels_until_stable() {
  int32_t before = 0;
  do {
    if (!capturing()) return false;
    slv_printf("\tBase mesh 1 Refining...");
    TerminalMessage(53);
    before = TotalCells;
    if (!refine_by_local_settings()) return false;
  } while (TotalCells != before);
  slv_printf("OK\n");
  return true;
}

bool refine_by_triangulation(const CCaptureGeometry& record) {
  if (record.triangulation_criteria.empty()) return true;
  const long long start = geom_clock_ms();
  slv_printf("\tRefining by triangulation...");
  TerminalMessage(53);
  renumber_bricks();
  if (!walk_leaves(true, [](BRICK* b) {
        if (needs_triangulation_refinement(b)) refine_marked(b);
      }))
    return false;
  if (cpt_thin_walls_flag != 0 && !refine_by_neighbours()) return false;
  slv_printf("OK\n");
  slv_printf("\t\tRefining by triangulation takes %g s\n", seconds_since(start));
  return true;
}

bool refine_by_cell_criteria(const CCaptureGeometry& record) {
  if (record.cell_criteria.empty()) return true;
  int32_t before = 0;
  do {
    slv_printf("\tRefining...");
    TerminalMessage(53);
    before = TotalCells;
    cpt_cell_criteria_refinement = 1;
    const bool walked = walk_leaves(false, [](BRICK* b) {
      if (needs_cell_refinement(b)) refine_marked(b);
    });
    cpt_cell_criteria_refinement = 0;
    if (!walked || !capture_undetermined_bricks()) return false;
  } while (TotalCells != before);
  slv_printf("OK\n");
  return true;
}

bool refine_after_build(int32_t i) {
  const SGeomEntry* entry = geometry_entry(i);
  if (entry != nullptr && entry->type == 0 && !refine_fluid_channels()) return false;
  if (Periodic[0] != 0 || Periodic[1] != 0 || Periodic[2] != 0) refine_bb_face_situations();
  return cpt_abort_flag == 0;
}

bool post_build_geometry(int32_t j) {
  slv_printf("PostBuilding geometry %s(%d)...\n", geometry_entry(j)->name, j);
  const long long start = geom_clock_ms();
  switch_mesh_geometry(j);
  if (!capture_undetermined_bricks()) return false;
  slv_printf("PostBuilding geometry takes %g s\n", seconds_since(start));
  slv_printf("OK\n");
  print_cells(j);
  return true;
}

int finalize_leaf(BRICK* brick, void*) {
  if (brick->state == 3) brick->state = 2;
  else if (brick->state == 5) brick->state = 1;
  else if (brick->state == 6) brick->state = 0;
  return 1;
}

int stage_hash() { return CaptureGeometries.hash_geometries(); }
int stage_build() { return CaptureGeometries.build_geometries() ? 1 : 0; }

}  // namespace

void CCaptureGeometry::set_criteria_lists(int32_t kind) {
  triangulation_criteria.clear();
  cell_criteria.clear();
  if (kind == 0 || kind == 3) triangulation_criteria = {2, 4, 6};
  if (kind == 1) triangulation_criteria = {4};
  if (kind == 0 || kind == 1 || kind == 3) cell_criteria = {1};
}

namespace {

// A geometry whose data cannot be brought back would be captured without
// its surface: the run stops instead (the manager has logged why).
bool capture_swap_to(int32_t g) {
  if (CaptureSwap.Switch(g)) return true;
  cpt_abort_flag = 1;
  return false;
}

CCaptureGeometry* capture_record(int32_t i) {
  if (i < 0 || i >= static_cast<int32_t>(CaptureGeometries.records.size())) return nullptr;
  return &CaptureGeometries.records[static_cast<size_t>(i)];
}

}  // namespace

bool CCaptureSwapManager::start_swapping(const std::string& folder, bool enabled) {
  stop_swapping();
  if (Geometries.count <= 1 || !enabled) return true;
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) return false;
  m_enabled = 1;
  // The reserve of the mesh as it stands tells at every switch whether
  // memory is short: only then do the geometries go to their files.
  m_reserve_heap_for(static_cast<uint64_t>(std::max<int32_t>(TotalCells, 1)));
  if (m_memory_short()) slv_printf("Memory is short: the geometries' data are swapped to temporary files.\n");
  channel_a = Register(swap_read_rows, swap_write_rows, swap_clear_rows, true);
  channel_b = Register(read_capture_geometry, write_capture_geometry, clear_capture_geometry, false);
  channel_c = Register(swap_read_geometry, swap_write_geometry, swap_clear_geometry, false);
  Create(folder, true, Geometries.count);
  SetPermits(SWAP_CLEAR | SWAP_WRITE | SWAP_READ, -1, -1);
  SetRequests(SWAP_CLEAR | SWAP_WRITE | SWAP_READ, -1, -1);
  set_geometry_swapper(capture_swap_to);
  return true;
}

bool CCaptureSwapManager::load_all_and_stop() {
  bool loaded = true;
  if (m_enabled != 0) {
    // reading only: the current geometry's data stay where they are
    SetPermits(SWAP_READ, -1, -1);
    const int32_t current = Geometries.current;
    for (int32_t g = 0; g < Geometries.count; ++g)
      if (g != current && !SwitchFrom(current, g)) loaded = false;
  }
  stop_swapping();
  return loaded;
}

void CCaptureSwapManager::stop_swapping() {
  if (m_enabled != 0) {
    set_geometry_swapper(nullptr);
    m_free_reserve_heap();
  }
  Clear();
  channel_a = channel_b = channel_c = -1;
}

bool write_capture_geometry(CFldFile* file, int32_t i) {
  const CCaptureGeometry* record = capture_record(i);
  return record != nullptr && record->map.Write(*file) == 1;
}

bool read_capture_geometry(CFldFile* file, int32_t i) {
  CCaptureGeometry* record = capture_record(i);
  return record != nullptr && record->map.Read(*file) == 1;
}

void clear_capture_geometry(int32_t i) {
  if (CCaptureGeometry* record = capture_record(i)) record->map.Clear();
}

CCaptureGeometry* current_capture_geometry() {
  const int32_t g = Geometries.current;
  if (g < 0 || g >= static_cast<int32_t>(CaptureGeometries.records.size())) return nullptr;
  return &CaptureGeometries.records[static_cast<size_t>(g)];
}

int init_capture_geometries(IQVProject* project, int) {
  CaptureGeometries.clear();
  if (init_geometries(project, 0) != 1) return 0;
  const int32_t n = Geometries.count;
  for (int32_t i = 0; i < n; ++i) {
    int32_t kind = Geometries.pGeom[i].type;
    // A solid last geometry inside a void domain is captured as a void.
    if (I_arr[i_slot::kSolidOnly] == 0 && i == n - 1 && kind == 1 && Geometries.last_type == 2) kind = 2;
    CCaptureGeometry record;
    record.set_criteria_lists(kind);
    CaptureGeometries.records.push_back(record);
  }
  return 1;
}

// The surface of every geometry with its base-cell lists.
int CCaptureGeometries::hash_geometries() {
  hash_regions();
  slv_printf("Hashing geometries triangles\n");
  for (size_t j = 0; j < records.size(); ++j) {
    const int32_t g = static_cast<int32_t>(j);
    const CGeometryTriangles* triangles = g < GeometrySet.count ? &GeometrySet.items[g] : nullptr;
    const int32_t n = triangles != nullptr ? triangles->TriangleCount() : 0;
    records[j].map.Init(n > 0 ? triangles->m_Triangles.data : nullptr, n);
    if (!records[j].map.Setup(17)) {
      cpt_abort_flag = 1;
      return 0;
    }
  }
  switch_mesh_geometry(0);
  return stopped() ? 0 : 1;
}

bool CCaptureGeometries::build_geometry(int32_t i) {
  const long long start = geom_clock_ms();
  g_rays.corrections = 0;
  switch_mesh_geometry(i);
  const CCaptureGeometry& record = records[static_cast<size_t>(i)];
  slv_printf("\tCollecting ray's...");
  TerminalMessage(53);
  slv_printf("OK\n");
  if (i == 0 && max_cell_level() > 0 && !refine_by_cell_levels_until_stable()) return false;
  if (!refine_by_triangulation(record) || !capturing()) return false;
  if (!refine_by_cell_criteria(record)) return false;
  if (i == 0) {
    if (!refine_by_cell_levels_until_stable()) return false;
    mark_local_levels();
  }
  slv_printf("Building geometry takes %g s\n", seconds_since(start));
  return refine_after_build(i);
}

bool CCaptureGeometries::build_geometries() {
  const bool built = build_all_geometries();
  release_spare_leaves();
  return built;
}

bool CCaptureGeometries::build_all_geometries() {
  const int32_t n = static_cast<int32_t>(records.size());
  slv_printf("/--------Building geometries-------------------------/\n");
  long long start = geom_clock_ms();
  for (int32_t i = 0; i < n; ++i) {
    slv_printf("Building geometry %s(%d)...\n", geometry_entry(i)->name, i);
    if (!build_geometry(i)) return false;
    slv_printf("OK\n");
    print_cells(i);
    Terminal.SetProgress(54 * (i + 1) / n + 1);
  }
  slv_printf("Building geometries takes %g s\n", seconds_since(start));
  slv_printf("/----------------------------------------------------/\n");
  slv_printf("/---------PostBuilding geometries--------------------/\n");
  start = geom_clock_ms();
  for (int32_t j = 0; j + 1 < n; ++j)
    if (!post_build_geometry(j)) return false;
  slv_printf("PostBuilding geometries takes %g s\n", seconds_since(start));
  slv_printf("/----------------------------------------------------/\n");
  if (!CaptureSwap.load_all_and_stop()) {
    cpt_abort_flag = 1;
    return false;
  }
  switch_mesh_geometry(0);
  Terminal.SetProgress(58);
  return true;
}

bool brick_triangles_test(BRICK* brick, std::vector<int32_t>* list, std::vector<STriangleRay>* info) {
  CCaptureGeometry* record = current_capture_geometry();
  list->clear();
  info->clear();
  return record != nullptr && record->map.BrickTriangleRays(brick, list, info);
}

int brick_point_triangles_test(BRICK* brick, const double direction[3], const double point[3], double gap,
                               double hit[3]) {
  CCaptureGeometry* record = current_capture_geometry();
  return record != nullptr ? record->map.RayHit(brick, direction, point, gap, hit) : 0;
}

bool needs_cell_refinement(const BRICK* brick) {
  if (cpt_thin_walls_flag != 0 || brick->level + 1 >= 8) return false;
  const CCaptureGeometry* record = current_capture_geometry();
  if (record == nullptr) return false;
  const SCaptureMeshSettings& s = brick_settings(brick);
  for (const int32_t code : record->cell_criteria) {
    if (code != 1) continue;
    const int32_t limit = CaptureConfig.level_limit != -1 ? CaptureConfig.level_limit : max_settings_level(s);
    if (brick->level < limit && cut_kind(brick) > 1) return true;
  }
  return false;
}

void finalize_brick_types() {
  const int32_t current = Geometries.current;
  for (int32_t j = 0; j < Geometries.count; ++j) {
    switch_mesh_bricks(j);
    scan_mesh(finalize_leaf, nullptr, SCAN_LEAVES);
  }
  switch_mesh_bricks(current);
}

// The captured mesh becomes the form the mesh file carries, as slot 8 of
// the settings selects; 1 done, 3 failed.
static int process_captured_mesh() {
  // The topology form needs no per-geometry copies: they go before its
  // structures take the memory.
  if (I_arr[i_slot::kThinWalls] == 1) release_inactive_geometry_copies();
  ref_faces_capture_rules = 1;
  const int result = process_mesh(I_arr[i_slot::kThinWalls]) == 1 ? 1 : 3;
  ref_faces_capture_rules = 0;
  return result;
}

SCaptureStages capture_stages_built() {
  SCaptureStages stages = capture_stages_missing();
  stages.init_geometries = init_capture_geometries;
  stages.hash_geometries = stage_hash;
  stages.prepare_capture_bricks = prepare_capture_bricks;
  stages.build_geometries = stage_build;
  stages.check_2d_symmetry = check_2d_symmetry;
  stages.mark_bricks_near_vol_refd = mark_bricks_near_vol_refd;
  stages.finalize_brick_types = finalize_brick_types;
  stages.conserve_geometry = conserve_geometry;
  stages.process_captured_mesh = process_captured_mesh;
  stages.count_geometry_cells = count_geometry_cells;
  stages.publish_cell_counts = publish_cell_counts;
  return stages;
}
