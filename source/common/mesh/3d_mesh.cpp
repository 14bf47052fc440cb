// The mesh-wide state, brick keys and positions, point lookup and the scans
// over the octree of every base brick.
//
// A scan walks the base grid with k outermost and i fastest and descends
// each base brick depth-first over its children in octant order 0..7
// (x + 2y + 4z). The scans poll the calculation-control object once per
// base brick; the host may hold them there while it pauses the run.
#include "common/mesh/3d_mesh.h"
#include "common/mesh/side_cv.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_stored_mesh.h"
#include "common/mesh/cv_face_blocks.h"
#include "common/mesh/cv_record_blocks.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/c_threads.h"
#include "common/services/c_solver_log.h"
#include "common/runtime/m_alloc.h"

namespace {

const char kModule[] = "3d_mesh";

// A null sink means default_log and a null poll means that nothing holds the run. The capture
// pointer is per thread, so one worker can collect its messages while the others keep writing to
// the shared sink.
mesh_log_sink g_log_sink = nullptr;
thread_local std::string* g_log_capture = nullptr;
pause_stop_poll g_pause_poll = nullptr;

// Cached base extents of get_brick_by_key, refreshed per solver start.
struct SKeyCache {
  // Starts at -1 so that the first lookup refreshes even with a start count of 0 and an empty
  // grid, whose extents of 0 - 1 would already match the -1 entries below.
  int32_t seen_start = -1;
  int32_t max_index[3] = {-1, -1, -1};
  int64_t nxy = 0;
} g_key_cache;

// Also refreshed when the base grid no longer matches: a process that
// loads one mesh after another (the results library) never starts the
// solver, and a stale extent would let a key index past the base array.
void refresh_key_cache() {
  if (g_key_cache.seen_start == solver_start_count && g_key_cache.max_index[0] == nBase[0] - 1 &&
      g_key_cache.max_index[1] == nBase[1] - 1 && g_key_cache.max_index[2] == nBase[2] - 1) {
    return;
  }
  g_key_cache.seen_start = solver_start_count;
  for (int a = 0; a < 3; ++a) g_key_cache.max_index[a] = nBase[a] - 1;
  g_key_cache.nxy = static_cast<int64_t>(nBase[0]) * nBase[1];
}

// The text is already formatted, so it goes through "%s"; passed as the format, a percent sign in
// it would be read as a conversion.
void default_log(const char* text) { slv_printf("%s", text); }

}  // namespace

// ---- module state ----
int32_t nBase[3] = {0, 0, 0};
// One base brick spans 2^MaxLevel integer positions, so every stored brick position depends on
// this value; after changing it, calc_brick_positions rewrites them from the tree.
int32_t MaxLevel = 0;
int32_t Periodic[3] = {0, 0, 0};
BRICK* BaseBricks = nullptr;
double* BasePlanes[3] = {nullptr, nullptr, nullptr};
int32_t nCells = 0;
BRICK** Cells = nullptr;

SGeometryTable Geometries;

int32_t solids_only_flag = 0;
int32_t solid_conduction_flag = 0;
int32_t solver_start_count = 0;
int32_t symmetry_2d_setting = 0;
int32_t no_flow_flag = 0;
int32_t brick_struct_store_flag = 0;

// ---- log ----
int mesh_printf(const char* format, ...) {
  // A longer message is cut to 2047 characters, yet the return value is vsnprintf's full length,
  // so it can exceed what was logged.
  char text[2048];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Capture takes precedence over the sink. The zero appended after each message is the separator
  // that mesh_replay_log splits on.
  if (g_log_capture != nullptr) g_log_capture->append(text).push_back('\0');
  else (g_log_sink != nullptr ? g_log_sink : default_log)(text);
  return n;
}

// Hands back the previous target so that a caller can nest captures and restore the outer one;
// null switches capture off for this thread.
std::string* mesh_capture_log(std::string* text) {
  std::string* previous = g_log_capture;
  g_log_capture = text;
  return previous;
}

void mesh_replay_log(const std::string& text) {
  // Every message ends in its zero, so each is a C string in place.
  for (size_t at = 0; at < text.size();) {
    // Goes through mesh_printf again, so a capture active on the replaying thread collects the
    // messages instead of the sink. A captured message was already cut to the buffer size and is
    // not shortened a second time.
    mesh_printf("%s", text.c_str() + at);
    const size_t end = text.find('\0', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

void mesh_set_log_sink(mesh_log_sink sink) { g_log_sink = sink; }

void mesh_set_pause_poll(pause_stop_poll poll) { g_pause_poll = poll; }

// Returns 0 when no poll is set. The scans here ignore the result: they call it only so that the
// host can hold them, and stop only when a callback returns 0.
int sw_check_pause_stop() { return g_pause_poll != nullptr ? g_pause_poll() : 0; }

// ---- geometry table ----
void SGeomEntry::get_key(int32_t out[4]) const { std::memcpy(out, id, 16); }

int alloc_geometries(int32_t count, int32_t tag) {
  // A count out of range fails before the old table is touched; a failed allocation further down
  // leaves the table empty, with a count of 0.
  if (count <= 0 || count > GEOM_MAX_COUNT) return 0;
  free_geometries_table();
  Geometries.pGeom = static_cast<SGeomEntry*>(m_calloc(count, sizeof(SGeomEntry), tag));
  if (Geometries.pGeom == nullptr) return 0;
  Geometries.count = count;
  Geometries.current = 0;
  init_geometry_entries(Geometries.pGeom, count);
  return 1;
}

void init_geometry_entries(SGeomEntry* entries, int32_t count) {
  for (int32_t g = 0; g < count; ++g) {
    // Zero would be a valid index, so the "none" value of -1 has to be written after the zeroed
    // allocation.
    entries[g].component = -1;
    entries[g].solid_material = -1;
  }
}

void free_geometries_table() {
  // Rows and grids are released per geometry index, so this loop has to run while the count still
  // describes the old table.
  for (int32_t g = 0; g < Geometries.count; ++g) {
    free_sparse_rows(g);
    free_dense_grids(g);
  }
  m_free(&Geometries.pGeom);
  Geometries.count = 0;
  Geometries.current = 0;
  std::memset(Geometries.last_material, 0, sizeof Geometries.last_material);
  Geometries.last_solid_material = -1;
  xsl.dense = nullptr;
  xsl.sparse = nullptr;
}

// ---- keys and positions ----
int32_t key_to_position(int level, const int32_t key[BRICK_KEY_SIZE], int32_t pos[3]) {
  // Each axis owns eight key entries: the base index at 8a, then one binary digit per level at 8a
  // + d. With MaxLevel 3, level 2 and digits {2, 1, 0} the position is 2*8 + 1*4 + 0*2 = 20, and
  // the returned extent is 1 << (3 - 2) = 2.
  const int32_t s = int32_t{1} << MaxLevel;
  for (int a = 0; a < 3; ++a) {
    int32_t p = key[8 * a] * s;
    for (int d = 1; d <= level; ++d) p += key[8 * a + d] * (s >> d);
    pos[a] = p;
  }
  return int32_t{1} << (MaxLevel - level);
}

void position_to_key(int level, const int32_t pos[3], int32_t key[BRICK_KEY_SIZE]) {
  // The inverse of key_to_position: with MaxLevel 3, position 20 gives base 20 >> 3 = 2, then (20
  // >> 2) & 1 = 1 and (20 >> 1) & 1 = 0. Digits deeper than `level` keep their old values, so a
  // reader must not go past that level.
  for (int a = 0; a < 3; ++a) {
    key[8 * a] = pos[a] >> MaxLevel;
    for (int d = 1; d <= level; ++d) key[8 * a + d] = (pos[a] >> (MaxLevel - d)) & 1;
  }
}

BRICK* get_brick_by_key(const int32_t key[BRICK_KEY_SIZE], int level) {
  refresh_key_cache();
  // Only the base indices are range-checked; the digits below them must be 0 or 1, because they
  // index the eight children directly.
  for (int a = 0; a < 3; ++a) {
    if (key[8 * a] < 0 || key[8 * a] > g_key_cache.max_index[a]) return nullptr;
  }
  BRICK* brick = base_brick(key[0], key[8], key[16]);
  // The descent ends early at a leaf, so the result may be coarser than `level`; it may also be a
  // refined brick when the tree goes deeper than asked.
  for (int d = 1; d <= level && brick->next != nullptr; ++d) {
    brick = &brick->next[key[d] + 2 * key[8 + d] + 4 * key[16 + d]];
  }
  return brick;
}

namespace {

// Walks the tree keeping the key; writes the position of every brick, a
// refined one included, so that no brick keeps a position of an older level.
void position_subtree(BRICK* brick, int32_t* key, int depth) {
  int32_t pos[3];
  key_to_position(depth, key, pos);
  brick->ix = pos[0];
  brick->iy = pos[1];
  brick->iz = pos[2];
  if (brick->next == nullptr) return;
  for (int c = 0; c < 8; ++c) {
    // Digits left over from a sibling's deeper descent do no harm: key_to_position reads only down
    // to the depth it is given, and each level overwrites its own digit first.
    key[depth + 1] = c & 1;
    key[8 + depth + 1] = (c >> 1) & 1;
    key[16 + depth + 1] = (c >> 2) & 1;
    position_subtree(&brick->next[c], key, depth + 1);
  }
}

}  // namespace

void calc_brick_positions() {
  int32_t key[BRICK_KEY_SIZE] = {};
  for (int32_t k = 0; k < nBase[2]; ++k)
    for (int32_t j = 0; j < nBase[1]; ++j)
      for (int32_t i = 0; i < nBase[0]; ++i) {
        key[0] = i;
        key[8] = j;
        key[16] = k;
        position_subtree(base_brick(i, j, k), key, 0);
      }
}

void get_brick_bounds_by_key(int level, const int32_t key[BRICK_KEY_SIZE], double x[2],
                             double y[2], double z[2]) {
  // Needs only the key and the coordinate stack, so it also gives the bounds of a refined brick,
  // whose own level field is -1 and no longer tells its depth.
  int32_t pos[3];
  const int32_t h = key_to_position(level, key, pos);
  double* out[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) {
    out[a][0] = xsl.H[a][pos[a]];
    out[a][1] = xsl.H[a][pos[a] + h];
  }
}

void get_brick_bounds(const BRICK* brick, double x[2], double y[2], double z[2]) {
  double* out[3] = {x, y, z};
  // extent() takes the level -1 of a brick with children as level 0, so these bounds hold for
  // leaves and for base bricks, but not for a refined brick further down the tree.
  const int32_t h = brick->extent();
  for (int a = 0; a < 3; ++a) {
    out[a][0] = xsl.H[a][brick->position(a)];
    out[a][1] = xsl.H[a][brick->position(a) + h];
  }
}

void get_brick_box(const BRICK* brick, double box[6]) {
  // The three pairs lie one after another in the box: low and high x, then y, then z, the order
  // that point_in_box reads.
  get_brick_bounds(brick, box, box + 2, box + 4);
}

void get_brick_center_vec(const BRICK* brick, double c[3]) {
  for (int a = 0; a < 3; ++a) c[a] = get_brick_center_crd(brick, a);
}

double get_brick_center_crd(const BRICK* brick, int axis) {
  const int32_t p = brick->position(axis);
  return 0.5 * (xsl.H[axis][p] + xsl.H[axis][p + brick->extent()]);
}

bool point_in_box(const double p[3], const double box[6]) {
  for (int a = 0; a < 3; ++a) {
    // Both ends are inclusive, so a point on a plane shared by two boxes lies in both. The tree
    // descent differs: it gives such a point to the upper brick only.
    if (p[a] < box[2 * a] || p[a] > box[2 * a + 1]) return false;
  }
  return true;
}

// ---- point lookup ----
namespace {

// Largest lo with planes[lo] <= p, at most count - 1 (the last brick keeps
// points on the last plane).
int32_t base_index_of(const double* planes, int32_t count, double p) {
  int32_t lo = 0, hi = count;  // planes[lo] <= p < planes[hi] unless p is on the last plane
  // With planes {0, 1, 2, 3} and count 3, p = 1 ends at lo = 1, the brick above the plane, while p
  // = 3 ends at lo = 2 because lo never reaches count.
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (planes[mid] <= p) lo = mid;
    else hi = mid;
  }
  return lo;
}

void descend_to_point(BRICK** current, const double p[3], double bounds[6]) {
  // `bounds` must hold the starting brick's box on entry and is narrowed to the leaf's. In a box
  // 0..8, p = 5 is above 4, so it takes the high child 4..8; there it is below 6 and takes the low
  // child 4..6. A point exactly on a middle plane goes to the high child.
  while ((*current)->next != nullptr) {
    int child = 0;
    for (int a = 0; a < 3; ++a) {
      const double mid = 0.5 * (bounds[2 * a] + bounds[2 * a + 1]);
      if (p[a] >= mid) {
        child |= 1 << a;
        bounds[2 * a] = mid;
      } else {
        bounds[2 * a + 1] = mid;
      }
    }
    *current = &(*current)->next[child];
  }
}

}  // namespace

BRICK* find_brick_by_point(const double p[3], SPointLookup* record) {
  if (BaseBricks == nullptr) return nullptr;
  for (int a = 0; a < 3; ++a) {
    // Written as a negated range test so that a NaN coordinate, for which both comparisons are
    // false, is rejected too.
    if (!(p[a] >= BasePlanes[a][0] && p[a] <= BasePlanes[a][nBase[a]])) return nullptr;
  }
  double bounds[6];
  int32_t idx[3];
  for (int a = 0; a < 3; ++a) {
    idx[a] = base_index_of(BasePlanes[a], nBase[a], p[a]);
    bounds[2 * a] = BasePlanes[a][idx[a]];
    bounds[2 * a + 1] = BasePlanes[a][idx[a] + 1];
  }
  BRICK* brick = base_brick(idx[0], idx[1], idx[2]);
  descend_to_point(&brick, p, bounds);
  // The record is written only on success; after a null result it still holds what the caller put
  // there.
  if (record != nullptr) std::memcpy(record->bounds, bounds, sizeof bounds);
  return brick;
}

CV* find_cv_by_point(const double p[3], SPointLookup* record, BRICK* brick) {
  // A brick passed in is taken as given: the point is not tested against it, and the record stays
  // unfilled.
  if (brick == nullptr) brick = find_brick_by_point(p, record);
  if (brick == nullptr || brick->n_cv <= 0 || brick->cv == nullptr) return nullptr;
  // A partial index of -1 marks a cv that fills its whole brick, so no plane test is needed.
  if (brick->cv[0].partial == -1) return &brick->cv[0];
  for (int i = 0; i < brick->n_cv; ++i) {
    CV* cv = &brick->cv[i];
    // The point belongs to a cv when it lies on that cv's side of the plane of each w-face not
    // skipped below. The planes are treated as unbounded, so in a brick with several cuts a point
    // may match no cv, and the result is null.
    bool inside = true;
    for (int f = cv->n_fw - 1; f >= 0 && inside; --f) {
      const FACE_W* fw = cv->fw[f];
      if (fw == nullptr || fw->is_bb() || fw->is_fluid_boundary_side() ||
          fw->is_solid_boundary_side() || fw->is_u_shaped()) {
        continue;
      }
      // Signed distance along the normal, which points from l_cv to r_cv: negative means the l_cv
      // side.
      double d = 0;
      for (int a = 0; a < 3; ++a) d += fw->normal[a] * (p[a] - fw->crd[a]);
      // A point on the plane belongs to both sides; the cv under test takes it at once, without
      // looking at its remaining faces, so the earlier cv in the brick wins.
      if (d <= 1e-16 && d >= -1e-16) return cv;
      const CV* on_side = d < 0 ? fw->l_cv : fw->r_cv;
      if (on_side != cv) inside = false;
    }
    if (inside) return cv;
  }
  return nullptr;
}

CV* find_side_cv_by_point(BRICK* brick, const double centre[3], bool solid) {
  // Fluid cvs come first in the array, so fluid is [0, n_fluid) and solid is [n_fluid, n_cv).
  const int32_t first = solid ? brick->n_fluid : 0;
  const int32_t end = solid ? brick->n_cv : brick->n_fluid;
  if (brick->cv == nullptr || first >= end) return nullptr;
  if (end - first == 1) return &brick->cv[first];
  // The lookup runs over all cvs of the brick and may return one of the other kind or null; the
  // loop then accepts it only from the wanted range.
  CV* found = find_cv_by_point(centre, nullptr, brick);
  for (int32_t i = first; i < end; ++i)
    if (found == &brick->cv[i]) return found;
  // When the range is not empty the caller always gets a cv of the wanted kind, even if the point
  // test found none.
  return &brick->cv[first];
}

namespace {

// Moves the key one unit of `level` along `axis` (delta +1 or -1): the
// child bits from `level` up form the digits, the base index the highest
// one. False when the base index leaves the grid, unless `wrap` is set and
// the axis is periodic.
bool step_key(int axis, int level, int delta, int32_t key[BRICK_KEY_SIZE], bool wrap = true) {
  // Works like a binary counter. With level 2 and digits {3, 1, 1}, a step of +1 turns both child
  // bits to 0 with a carry and moves the base index to 4. A step of -1 on a 0 bit gives -1, whose
  // low bit is 1, and borrows from the next digit up.
  int32_t* row = key + 8 * axis;
  int d = level;
  for (; d >= 1; --d) {
    const int32_t bit = row[d] + delta;
    row[d] = bit & 1;
    if (bit == 0 || bit == 1) return true;  // no carry or borrow left
  }
  row[0] += delta;
  if (row[0] >= 0 && row[0] < nBase[axis]) return true;
  // The key has already been changed when this returns false, so a caller that still needs the old
  // key must keep a copy.
  if (!wrap || !Periodic[axis]) return false;
  // Only the base index needs wrapping: the carry or borrow has already set the child bits to the
  // edge that faces the crossing.
  row[0] = row[0] < 0 ? nBase[axis] - 1 : 0;
  return true;
}

template <int kDelta>
BRICK* brick_across(int axis, int level, const int32_t key[BRICK_KEY_SIZE],
                    int32_t scratch[BRICK_KEY_SIZE]) {
  if (BaseBricks == nullptr || axis < 0 || axis > 2 || level < 0 || level > MAX_BRICK_LEVEL) return nullptr;
  // Steps a copy, so the caller's key survives and `scratch` ends as the neighbour's key at
  // `level`. The step wraps on periodic axes.
  std::memcpy(scratch, key, sizeof(int32_t) * BRICK_KEY_SIZE);
  if (!step_key(axis, level, kDelta, scratch)) return nullptr;
  return get_brick_by_key(scratch, level);
}

}  // namespace

// Indexed by side % 2: even sides step towards lower positions, odd sides towards higher ones.
const brick_across_side_fn get_brick_across_side[2] = {brick_across<-1>, brick_across<+1>};

bool step_brick_key(int axis, int level, int delta, bool wrap, int32_t key[BRICK_KEY_SIZE]) {
  if (axis < 0 || axis > 2 || level < 0 || level > MAX_BRICK_LEVEL || (delta != 1 && delta != -1)) return false;
  return step_key(axis, level, delta, key, wrap);
}

int get_side_bricks(const BRICK* brick, const int32_t key[BRICK_KEY_SIZE], int side, BRICK* out[4]) {
  const int axis = side / 2;
  const int level = brick->level < 0 ? 0 : brick->level;
  int32_t scratch[BRICK_KEY_SIZE];
  // The result is a leaf of the same or a coarser level, or a refined brick of exactly this level,
  // since the descent by key stops there.
  BRICK* across = get_brick_across_side[side % 2](axis, level, key, scratch);
  if (across == nullptr) return 0;
  if (across->next == nullptr) {
    out[0] = across;
    return 1;
  }
  // The children of the neighbour's half that faces this brick.
  const int facing = (side % 2 == 0) ? 1 : 0;
  int count = 0;
  for (int c = 0; c < 8; ++c) {
    // For side 1 (+x) the facing children have x bit 0: 0, 2, 4 and 6; for side 0 they are 1, 3, 5
    // and 7. They may be refined themselves, as only one level is opened.
    if (((c >> axis) & 1) == facing) out[count++] = &across->next[c];
  }
  return count;
}

namespace {
int keep_max_level(BRICK* brick, void* arg) {
  int* level = static_cast<int*>(arg);
  if (brick->level > *level) *level = brick->level;
  return 1;
}
}  // namespace

int get_max_brick_level() {
  // The result is the deepest level in use, 0 for an unrefined or absent mesh; MaxLevel may be
  // higher.
  int level = 0;
  scan_mesh(keep_max_level, &level, SCAN_LEAVES);
  return level;
}

void free_cell_array() {
  // Frees only the array of pointers, since the bricks belong to the tree. nCells is left alone,
  // so callers reset it themselves.
  m_free(&Cells);
}

int set_cell_array_entry(BRICK* brick, void* user) {
  (void)user;
  if (Cells != nullptr && brick->cell >= 0 && brick->cell < nCells) Cells[brick->cell] = brick;
  return 1;
}

// ---- scans ----
int scan_brick(BRICK* brick, int32_t* key, scan_callback callback, int depth, void* user,
               int mode) {
  switch (mode) {
    case SCAN_LEAVES:
      if (brick->next == nullptr) return callback(brick, user);
      break;
    case SCAN_REFINED: {
      if (brick->next == nullptr) return 1;
      SScanDepth where{depth, key};
      // In this mode the callback's argument is not `user` itself but a pair of `user` and the
      // current depth and key. The callback must leave the brick's children in place, because the
      // loop below goes on to visit them.
      SScanRefinedArg pair{user, &where};
      if (callback(brick, &pair) == 0) return 0;
      break;
    }
    case SCAN_ALL:
      if (callback(brick, user) == 0) return 0;
      if (brick->next == nullptr) return 1;
      break;
    default:
      mesh_printf("ERROR: %s(%d): Unrecognized scan mode %d\n", kModule, __LINE__, mode);
      return 0;
  }
  for (int c = 0; c < 8; ++c) {
    // A null key means the caller does not want one. The depth test keeps the digits inside the
    // eight entries of their axis.
    if (key != nullptr && depth + 1 < 8) {
      key[depth + 1] = c & 1;
      key[8 + depth + 1] = (c >> 1) & 1;
      key[16 + depth + 1] = (c >> 2) & 1;
    }
    // A 0 from any callback travels up through every level and ends the whole scan.
    if (scan_brick(&brick->next[c], key, callback, depth + 1, user, mode) == 0) return 0;
  }
  return 1;
}

int scan_mesh_region(scan_callback callback, void* user, const int32_t box[6], int mode) {
  if (mode < SCAN_LEAVES || mode > SCAN_ALL) {
    mesh_printf("ERROR: %s(%d): Unrecognized scan mode %d\n", kModule, __LINE__, mode);
    return 0;
  }
  int32_t key[BRICK_KEY_SIZE] = {};
  // The box holds inclusive base-brick indices and is not checked against the grid; a range with
  // low above high visits nothing.
  for (int32_t k = box[4]; k <= box[5]; ++k)
    for (int32_t j = box[2]; j <= box[3]; ++j)
      for (int32_t i = box[0]; i <= box[1]; ++i) {
        sw_check_pause_stop();
        prefetch_base_brick(i, j, k);
        BRICK* brick = base_brick(i, j, k);
        // A base brick that is a leaf (most of a coarse mesh) is answered
        // here as scan_brick would, without entering the recursion.
        if (brick->next == nullptr) {
          if (mode != SCAN_REFINED && callback(brick, user) == 0) return 0;
          continue;
        }
        key[0] = i;
        key[8] = j;
        key[16] = k;
        if (scan_brick(brick, key, callback, 0, user, mode) == 0) return 0;
      }
  return 1;
}

int scan_mesh(scan_callback callback, void* user, int mode) {
  // Without a mesh there is nothing to visit, which counts as success.
  if (BaseBricks == nullptr) return 1;
  const int32_t box[6] = {0, nBase[0] - 1, 0, nBase[1] - 1, 0, nBase[2] - 1};
  return scan_mesh_region(callback, user, box, mode);
}

namespace {

struct SCountedWalk {
  counted_scan_callback callback;
  intptr_t cut_count;
};

int counted_subtree(BRICK* brick, int32_t* key, int depth, SCountedWalk* walk) {
  if (brick->next == nullptr) {
    // Cut leaves are numbered 0, 1, 2 and so on across the whole walk, but a leaf that is not cut
    // also gets 0. For states 0, 1, 0, 2 the callback sees 0, 0, 0, 1, so it has to check the
    // state before using the number as an index.
    intptr_t counter = 0;
    if (brick->state > 0) counter = walk->cut_count++;
    return walk->callback(brick, key, counter);
  }
  for (int c = 0; c < 8; ++c) {
    key[depth + 1] = c & 1;
    key[8 + depth + 1] = (c >> 1) & 1;
    key[16 + depth + 1] = (c >> 2) & 1;
    if (counted_subtree(&brick->next[c], key, depth + 1, walk) == 0) return 0;
  }
  return 1;
}

}  // namespace

int scan_leaves_counted(counted_scan_callback callback, CScanProgress* progress) {
  if (progress != nullptr) progress->Start(base_brick_count());
  SCountedWalk walk{callback, 0};
  int32_t key[BRICK_KEY_SIZE] = {};
  for (int32_t k = 0; k < nBase[2]; ++k)
    for (int32_t j = 0; j < nBase[1]; ++j)
      for (int32_t i = 0; i < nBase[0]; ++i) {
        if (progress != nullptr) progress->Step();
        sw_check_pause_stop();
        prefetch_base_brick(i, j, k);
        key[0] = i;
        key[8] = j;
        key[16] = k;
        if (counted_subtree(base_brick(i, j, k), key, 0, &walk) == 0) {
          // A stop ends the progress stage too, so the enclosing stage resumes.
          if (progress != nullptr) progress->Finish();
          return 0;
        }
      }
  if (progress != nullptr) progress->Finish();
  return 1;
}

FACE_W* get_cv_fw_type_a(const CV* cv) {
  if (cv == nullptr) return nullptr;
  for (int f = 0; f < cv->n_fw; ++f) {
    if (cv->fw[f] != nullptr && cv->fw[f]->is_type_a()) return cv->fw[f];
  }
  return nullptr;
}

FACE_W* get_brick_fw_type_a(const BRICK* brick) {
  if (brick == nullptr) return nullptr;
  for (int i = 0; i < brick->n_cv; ++i) {
    FACE_W* fw = get_cv_fw_type_a(&brick->cv[i]);
    if (fw != nullptr) return fw;
  }
  return nullptr;
}

void vect_prod(const double a[3], const double b[3], double out[3]) {
  // The products go through locals so that `out` may be the same array as `a` or `b`.
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// ---- building and releasing ----
int alloc_base_mesh(brick_memory take) {
  for (int a = 0; a < 3; ++a) {
    if (nBase[a] <= 0) return 0;
  }
  const int64_t count = base_brick_count();
  // Keeps the byte size of the array within a signed 32-bit number. Up to here nothing has been
  // released, so a refused size leaves the old mesh intact.
  if (count > std::numeric_limits<int32_t>::max() / static_cast<int64_t>(sizeof(BRICK))) return 0;
  for (int a = 0; a < 3; ++a) {
    m_free(&BasePlanes[a]);
    // One plane more than bricks, for the far end of the last brick. The planes are only allocated
    // here; the caller fills them in.
    if (!m_alloc_array_8(static_cast<uint32_t>(nBase[a]) + 1, &BasePlanes[a], mem__b_io_2005__C_arr)) {
      return 0;
    }
  }
  // The cell index points into the bricks being replaced.
  free_cell_array();
  nCells = 0;
  // Frees the base array alone. Children, cvs and partial-brick data hang from these bricks, so an
  // old tree has to go through free_mesh first.
  m_free(&BaseBricks);
  // `take` must hand out zeroed memory, as m_calloc does: the level, the child pointer and the cv
  // fields are not set below and rely on being zero.
  BaseBricks = static_cast<BRICK*>(
      take != nullptr ? take(static_cast<size_t>(count) * sizeof(BRICK))
                      : m_calloc(static_cast<uint32_t>(count), sizeof(BRICK), mem__b_io_2005__brick_next));
  if (BaseBricks == nullptr) return 0;
  // Positions are scaled by MaxLevel, so it must have its value before the bricks are made.
  const int32_t s = int32_t{1} << MaxLevel;
  // A layer of bricks to a thread: the first touch of the array's pages is
  // most of the time here.
  parallel_groups(nBase[2], [s](int64_t layer) {
    // Each layer writes only its own bricks, so the threads need no lock.
    const int32_t k = static_cast<int32_t>(layer);
    for (int32_t j = 0; j < nBase[1]; ++j)
      for (int32_t i = 0; i < nBase[0]; ++i) {
        BRICK* b = base_brick(i, j, k);
        b->ix = i * s;
        b->iy = j * s;
        b->iz = k * s;
        b->cell = -1;
        // Zeroed bits would read as a null structure pointer, not as an index; the default value
        // stores -2, "none set".
        b->mb = SBrickGeom{};
        b->criterion = -1.0;
      }
  });
  return 1;
}

namespace {
int number_leaf(BRICK* brick, void* arg) {
  brick->cell = (*static_cast<int32_t*>(arg))++;
  return 1;
}
int count_leaf(BRICK*, void* arg) {
  ++*static_cast<int32_t*>(arg);
  return 1;
}
}  // namespace

int32_t renumber_bricks() {
  int32_t count = 0;
  // Numbers follow the scan order from 0. Cells is not rebuilt here, so it no longer matches until
  // make_Cells_Total has run.
  scan_mesh(number_leaf, &count, SCAN_LEAVES);
  return count;
}

int make_Cells_Total() {
  free_cell_array();
  nCells = 0;
  int32_t count = 0;
  scan_mesh(count_leaf, &count, SCAN_LEAVES);
  if (count == 0) return 1;
  if (!m_alloc_array_8(static_cast<uint32_t>(count), &Cells, mem__3d_mesh_3__Cells_Total)) return 0;
  // Has to be set before the scan, because set_cell_array_entry drops any cell number that is not
  // below nCells.
  nCells = count;
  return scan_mesh(set_cell_array_entry, nullptr, SCAN_LEAVES);
}

int make_cell_array() {
  // Numbers come first: the array is filled by each leaf's cell number, and a leaf still at -1
  // would be left out.
  renumber_bricks();
  return make_Cells_Total();
}

int split_brick(BRICK* brick, brick_memory take) {
  // Children must exist on the coordinate stack's grid: raise it first.
  if (brick->next != nullptr || brick->level >= MaxLevel) return 0;
  BRICK* children = static_cast<BRICK*>(take != nullptr ? take(8 * sizeof(BRICK))
                                                        : m_calloc(8, sizeof(BRICK), mem__3d_refunref__brick_next));
  if (children == nullptr) return 0;
  const int child_level = brick->level + 1;
  // With MaxLevel 3, a level 1 parent at ix = 8 has extent 4; its children are at level 2 with h =
  // 2 and start at 8 and 10.
  const int32_t h = int32_t{1} << (MaxLevel - child_level);
  for (int c = 0; c < 8; ++c) {
    BRICK* ch = &children[c];
    ch->level = static_cast<int8_t>(child_level);
    ch->state = BRICK_TO_COMPUTE;
    ch->cell = -1;
    ch->ix = brick->ix + (c & 1) * h;
    ch->iy = brick->iy + ((c >> 1) & 1) * h;
    ch->iz = brick->iz + ((c >> 2) & 1) * h;
    // A geometry index holds for any part of the brick, so the children inherit it. A structure
    // describes the parent's own cut, so they start unset instead.
    ch->mb = brick->mb.is_index() ? brick->mb : SBrickGeom{};
    ch->refinements = static_cast<int8_t>(brick->refinements + 1);
    ch->ref_level = brick->ref_level;
    ch->criterion = -1.0;
  }
  // Only the child pointer and the level change on the parent; its cvs, partial-brick data and
  // cell number stay until the caller deals with them.
  brick->next = children;
  brick->level = -1;
  return 1;
}

void free_brick_cvs(BRICK* brick) {
  for (int i = 0; i < brick->n_cv && brick->cv != nullptr; ++i) {
    CV* cv = &brick->cv[i];
    free_cv_face_list(&cv->fa);
    free_cv_face_list(&cv->fw);
    m_free(&cv->U);
    m_free(&cv->Us);
  }
  // The face lists and value arrays are reached through the cv array, so it goes last.
  drop_brick_cv_array(brick);
  brick->n_cv = 0;
  brick->n_fluid = 0;
}

void drop_brick_cv_array(BRICK* brick) {
  // An array carved from the shared record blocks is only forgotten here; its memory goes back
  // when release_cv_record_blocks frees the blocks.
  if (cv_record_blocks_own(brick->cv)) brick->cv = nullptr;
  else m_free(&brick->cv);
}

namespace {

void free_subtree(BRICK* brick) {
  if (brick->next != nullptr) {
    // The children's own data goes first, because the pointers to it lie in the block of eight
    // that is freed next.
    for (int c = 0; c < 8; ++c) free_subtree(&brick->next[c]);
    m_free(&brick->next);
  }
  free_brick_cvs(brick);
  brick->free_md();
}

}  // namespace

void free_mesh() {
  if (BaseBricks != nullptr) {
    // The count comes from nBase, so the grid size must still be the one this mesh was built with;
    // change it only after this call.
    const int64_t count = base_brick_count();
    for (int64_t b = 0; b < count; ++b) free_subtree(&BaseBricks[b]);
  }
  // The blocks must outlive the walk above, since drop_brick_cv_array asks them whether they own
  // each brick's array.
  release_cv_record_blocks();
  m_free(&BaseBricks);
  release_cv_face_blocks();
  for (int a = 0; a < 3; ++a) m_free(&BasePlanes[a]);
  free_cell_array();
  nCells = 0;
  free_faces();
}

void mesh_reset() {
  // Runs before nBase is cleared, as it needs the grid size to find all base bricks.
  free_mesh();
  xsl.Clear();
  free_geometries_table();
  for (int a = 0; a < 3; ++a) {
    nBase[a] = 0;
    Periodic[a] = 0;
  }
  MaxLevel = 0;
  solids_only_flag = 0;
  solid_conduction_flag = 0;
  symmetry_2d_setting = 0;
  no_flow_flag = 0;
  brick_struct_store_flag = 0;
  xs_format = 1;
  // Back to a start count of -1, so the next key lookup reads the new grid's extents.
  g_key_cache = SKeyCache{};
  // Clears the remaining fields; the entries were freed above, and overwriting the table before
  // that would lose the only pointer to them.
  Geometries = SGeometryTable{};
  clear_stored_mesh();
}
