// The mesh-wide state of the adaptive mesh and the walks over it: the base
// grid, the cell table, the geometry table, brick keys and positions, point
// lookup and the scans that almost every mesh pass is built on.
//
// Everything here runs on the solver's calculation thread. The base array
// holds nx*ny*nz bricks (brick (i, j, k) is element (k*ny + j)*nx + i);
// positions are integers at the finest level L (the coordinate stack's
// level), so base brick (i, j, k) sits at (i*2^L, j*2^L, k*2^L).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/mesh/3d_hd.h"

struct SRaySlot;
struct SXRow;

// ---- the mesh-wide values ----
extern int32_t nBase[3];        // base bricks per axis (nx, ny, nz)
extern int32_t MaxLevel;        // L, the finest level that exists
extern int32_t Periodic[3];     // non-zero: the domain is periodic along the axis
extern BRICK* BaseBricks;       // nx*ny*nz base bricks
extern double* BasePlanes[3];   // base-grid planes per axis, nBase[a]+1 each
extern int32_t nCells;          // leaf bricks (cells)
extern BRICK** Cells;           // leaf brick of each cell number

// The base brick at base indices (i, j, k); no range check.
inline BRICK* base_brick(int32_t i, int32_t j, int32_t k) {
  return &BaseBricks[(static_cast<int64_t>(k) * nBase[1] + j) * nBase[0] + i];
}
inline int64_t base_brick_count() {
  return static_cast<int64_t>(nBase[0]) * nBase[1] * nBase[2];
}
// Asks the cache for both lines of a brick's record (a brick is wider than
// one line). Walks over bricks in array order wait on every record
// otherwise: the work done between two bricks keeps the hardware's own
// prefetch from running ahead. Always inlined: as a call, the compiler finds
// it reads memory only and drops it with its prefetches.
[[gnu::always_inline]] inline void prefetch_brick(const BRICK* brick) {
  const char* first = reinterpret_cast<const char*>(brick);
  __builtin_prefetch(first);
  __builtin_prefetch(first + (sizeof(BRICK) - 1));
}
// The base brick `ahead` places after brick (i, j, k) in array order; past
// the array's end nothing is asked.
inline constexpr int64_t kBasePrefetchAhead = 16;
[[gnu::always_inline]] inline void prefetch_base_brick(int32_t i, int32_t j, int32_t k,
                                                       int64_t ahead = kBasePrefetchAhead) {
  const int64_t index = (static_cast<int64_t>(k) * nBase[1] + j) * nBase[0] + i + ahead;
  if (index < base_brick_count()) prefetch_brick(BaseBricks + index);
}

// ---- the geometry table ----
inline constexpr int32_t GEOM_MAX_COUNT = 3;  // geometries a results file may hold

// One geometry (subdomain) of the model. The x-stack table pointers are
// 64-bit values here; the geometry's 32-bit record kept them in slots 6..11.
struct SGeomEntry {
  uint8_t id[16];          // the geometry's GUID
  void** bodies;           // host body interfaces
  int32_t body_count;
  SRaySlot* dense[3];      // dense ray grids per axis
  SXRow** sparse[3];       // sparse row arrays per axis
  int32_t type;            // 0 fluid, 1 solid, 2 void, 3 transparent solid
  char name[300];
  int32_t partial, solid, fluid, bad;  // brick counts by kind
  int32_t component;       // component record index, or -1
  int32_t value93;         // a further setting of the geometry
  // Held in memory only (block 304 keeps neither): the identifier of the
  // geometry's solid material as the host's record gives it (zero for
  // none), and its index in SSubst that resolve_body_solids finds, or -1.
  uint8_t material[16];
  int32_t solid_material;

  void get_key(int32_t out[4]) const;
};

struct SGeometryTable {
  SGeomEntry* pGeom = nullptr;
  int32_t count = 0;
  int32_t current = 0;           // the active geometry index
  int32_t default_type = 1;      // type of indices outside the table
  int32_t default_value93 = 0;
  int32_t last_type = 1;         // the host's last geometry, which has no entry
  uint8_t last_id[16] = {};
  // The last geometry's solid material: it is the default record of the
  // cells outside the table (as the entries' fields above).
  uint8_t last_material[16] = {};
  int32_t last_solid_material = -1;
};
extern SGeometryTable Geometries;

// The entry of index `g`, or null outside the table (inline: the edge-line
// lookups of every brick ask for it).
inline SGeomEntry* geometry_entry(int32_t g) {
  if (g < 0 || g >= Geometries.count || Geometries.pGeom == nullptr) return nullptr;
  return &Geometries.pGeom[g];
}
// Makes `count` empty entries (0 on allocation failure or a bad count).
int alloc_geometries(int32_t count, int32_t tag);
// Marks fresh (zeroed) entries as linked to no component and no material.
void init_geometry_entries(SGeomEntry* entries, int32_t count);
void free_geometries_table();

// ---- solver settings the mesh core reads ----
extern int32_t solids_only_flag;       // "SOLID HEAT TRANSFER ONLY"
extern int32_t solid_conduction_flag;  // heat conduction in solids on
extern int32_t solver_start_count;     // incremented at every solver start
extern int32_t symmetry_2d_setting;    // 0 3D, else 1 + the symmetry axis
extern int32_t no_flow_flag;           // 1 when no fluid data are kept
extern int32_t brick_struct_store_flag;  // 1 when the results file stores brick structures

// ---- the log of the mesh core ----
// Every diagnostic of the mesh and results modules goes through this one
// function; it forwards to the solver log.
int mesh_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
using mesh_log_sink = void (*)(const char* text);
// Tests capture the log through a sink; null restores the solver log.
void mesh_set_log_sink(mesh_log_sink sink);
// While `text` is not null, the calling thread's messages are appended to it,
// each with its terminating zero, instead of going to the log: work done
// ahead on a worker thread keeps its messages for the thread that logs them
// in order (mesh_replay_log). Null ends the capture; returns the capture
// that was in force.
std::string* mesh_capture_log(std::string* text);
// Logs the messages of a capture one by one, as they were printed.
void mesh_replay_log(const std::string& text);

// ---- brick keys (24 ints: base index and seven child bits per axis) ----
inline constexpr int BRICK_KEY_SIZE = 24;
inline constexpr int MAX_BRICK_LEVEL = 7;

int32_t key_to_position(int level, const int32_t key[BRICK_KEY_SIZE], int32_t pos[3]);
void position_to_key(int level, const int32_t pos[3], int32_t key[BRICK_KEY_SIZE]);
void calc_brick_positions();
BRICK* get_brick_by_key(const int32_t key[BRICK_KEY_SIZE], int level);
void get_brick_bounds_by_key(int level, const int32_t key[BRICK_KEY_SIZE], double x[2],
                             double y[2], double z[2]);
void get_brick_bounds(const BRICK* brick, double x[2], double y[2], double z[2]);
void get_brick_box(const BRICK* brick, double box[6]);
void get_brick_center_vec(const BRICK* brick, double c[3]);
double get_brick_center_crd(const BRICK* brick, int axis);
bool point_in_box(const double p[3], const double box[6]);

// Bounds of the brick found by a point lookup.
struct SPointLookup {
  double bounds[6];
};
BRICK* find_brick_by_point(const double p[3], SPointLookup* record);
CV* find_cv_by_point(const double p[3], SPointLookup* record, BRICK* brick);
int get_max_brick_level();

// The brick across the low (entry 0) or the high (entry 1) side of `axis`
// from a brick key at `level`: one unit at that level is subtracted or
// added in the key (in `scratch`, 24 ints), carrying into the base index;
// periodic axes wrap, other axes give null at the domain edge. The descent
// from the base brick goes at most `level` levels.
using brick_across_side_fn = BRICK* (*)(int axis, int level, const int32_t key[BRICK_KEY_SIZE],
                                        int32_t scratch[BRICK_KEY_SIZE]);
extern const brick_across_side_fn get_brick_across_side[2];
// Moves a brick key one unit of `level` along `axis` in place (delta +1 or
// -1). False when the base index leaves the grid, unless `wrap` is set and
// the axis is periodic (the index then wraps around).
bool step_brick_key(int axis, int level, int delta, bool wrap, int32_t key[BRICK_KEY_SIZE]);
// The bricks across `side` of a leaf with its key: 0 at the domain edge, 1
// for a neighbour of the same or a coarser level, 4 for the children of a
// refined neighbour that touch the side (in child order).
int get_side_bricks(const BRICK* brick, const int32_t key[BRICK_KEY_SIZE], int side, BRICK* out[4]);
void free_cell_array();
int set_cell_array_entry(BRICK* brick, void* user);

// ---- scans ----
// A callback returns non-zero to go on and 0 to stop the whole scan.
using scan_callback = int (*)(BRICK* brick, void* arg);
enum : int { SCAN_LEAVES = 0, SCAN_REFINED = 1, SCAN_ALL = 2 };

// What a mode-1 callback receives.
struct SScanDepth {
  int32_t depth;
  int32_t* key;
};
struct SScanRefinedArg {
  void* user;
  SScanDepth* where;
};

// A leaf callback of scan_leaves_counted: the brick, its key and the
// running count of cut leaves (0 for a leaf that is not cut).
using counted_scan_callback = int (*)(BRICK* brick, int32_t* key, intptr_t counter);

// The host's progress reporter of a counted scan.
class CScanProgress {
 public:
  virtual ~CScanProgress() = default;
  virtual void Start(int64_t total) = 0;
  virtual void Step() = 0;
  virtual void Finish() = 0;
};

int scan_brick(BRICK* brick, int32_t* key, scan_callback callback, int depth, void* user,
               int mode);
int scan_mesh_region(scan_callback callback, void* user, const int32_t box[6], int mode);
int scan_mesh(scan_callback callback, void* user, int mode);
int scan_leaves_counted(counted_scan_callback callback, CScanProgress* progress);
FACE_W* get_brick_fw_type_a(const BRICK* brick);
FACE_W* get_cv_fw_type_a(const CV* cv);
void vect_prod(const double a[3], const double b[3], double out[3]);

// Polls the calculation-control object once per base brick; the scans
// ignore the answer. The host channel binds it; unbound it does nothing.
using pause_stop_poll = int (*)();
void mesh_set_pause_poll(pause_stop_poll poll);
int sw_check_pause_stop();

// ---- building and releasing the mesh ----
// Zeroed memory for bricks from an arena of the caller's, or null; an
// arena's bricks are never freed one by one (its owner forgets them).
using brick_memory = void* (*)(size_t bytes);
// Allocates the base planes and the base array for nx*ny*nz bricks (all
// leaves of level 0 at their positions); 0 on a bad size or no memory.
// The base array comes from `take` when given, else from the heap.
int alloc_base_mesh(brick_memory take = nullptr);
// Numbers every leaf in scan order; returns the count.
int32_t renumber_bricks();
// Rebuilds the cell array (Cells_Total): one entry per leaf, each leaf at
// its number (leaves numbered outside the range are left out); 0 on no
// memory.
int make_Cells_Total();
// Numbers the leaves and rebuilds the cell array; 0 on no memory.
int make_cell_array();
// Splits a leaf into eight children of the next level (state -100 until
// the cut code computes it); 0 on no memory or when the children would be
// finer than the coordinate stack's level. The children come from `take`
// when given, else from the heap.
int split_brick(BRICK* brick, brick_memory take = nullptr);
// Frees a brick's cvs with their face lists and values.
void free_brick_cvs(BRICK* brick);
// Lets a brick's cv array go (records laid out in cell order lie in a
// block the mesh frees whole, and are only forgotten); the brick's counts
// are the caller's.
void drop_brick_cv_array(BRICK* brick);
// Frees the whole mesh: bricks, cvs, faces, lists, planes and cells.
void free_mesh();
// Clears all mesh state (tests).
void mesh_reset();
