// The coordinate stack `xsl`: the grid lines of the mesh at its finest level
// per axis, and per geometry and axis the rays: for each grid point of the
// two other axes that the body surface crosses, the sorted crossing
// positions along the axis (an `xs`).
//
// Rays live in a dense form (one slot per grid point of the two other axes,
// filled by the readers of the older file blocks and then converted) and in
// the sparse working form (per axis one row per line of the second axis,
// each row a sorted list of the columns that carry a ray), which is also the
// form of file block 121. The stack's level equals the mesh's maximum brick
// level and only grows (at most 7).
#pragma once

#include <cstdint>

class CFldFile;

// One ray: the crossings along a grid line.
struct xs {
  double* x;       // crossing coordinates, ascending
  int32_t n;       // number of crossings
  uint32_t in_blocks;  // XS_RECORD_IN_BLOCKS, XS_ARRAYS_IN_BLOCKS; 0: on the heap
  int32_t* tind;   // format 2: the surface triangle of each crossing
  double* uv;      // format 2: (u, v) of each crossing on its triangle
};

// A ray's record, or its three arrays, lie in its geometry's ray blocks
// (xs_new_in_blocks): they are never freed one by one but with the blocks,
// when the geometry's rows are freed.
inline constexpr uint32_t XS_RECORD_IN_BLOCKS = 1;
inline constexpr uint32_t XS_ARRAYS_IN_BLOCKS = 2;
// Every crossing of the ray has (u, v) = (XS_NO_UV, XS_NO_UV), the mark of a
// crossing placed on a plane's triangle: `uv` is null and xs_uv gives the
// mark. Such rays (all of a model of plane faces) keep no (u, v) array.
inline constexpr uint32_t XS_UV_ALL_NONE = 4;
inline constexpr double XS_NO_UV = 1000000.0;

// Whether the ray carries (u, v) for its crossings, in an array or as the
// all-none mark.
inline bool xs_has_uv(const xs* ray) { return ray->uv != nullptr || (ray->in_blocks & XS_UV_ALL_NONE) != 0; }
// Entry i of the ray's (u, v) pairs (2 * crossing + 0 for u, + 1 for v);
// XS_NO_UV where the ray keeps no array.
inline double xs_uv(const xs* ray, int32_t i) { return ray->uv != nullptr ? ray->uv[i] : XS_NO_UV; }

// A ray slot: a pointer to an `xs`, the empty mark (a ray known to have no
// crossings) or, in the dense form, nothing stored. The 32-bit layout kept
// the mark as -1 in the pointer field; here it is a tagged 64-bit value.
struct SRaySlot {
  uintptr_t bits = 0;

  static SRaySlot none() { return SRaySlot{0}; }
  static SRaySlot empty_mark() { return SRaySlot{~uintptr_t{0}}; }
  static SRaySlot of(xs* ray) { return ray == nullptr ? empty_mark() : SRaySlot{reinterpret_cast<uintptr_t>(ray)}; }

  bool is_none() const { return bits == 0; }
  bool is_empty_mark() const { return bits == ~uintptr_t{0}; }
  // The ray, or null for an empty mark or nothing stored.
  xs* ray() const { return (is_none() || is_empty_mark()) ? nullptr : reinterpret_cast<xs*>(bits); }
};

// One sparse row: the columns carrying a ray, strictly ascending.
struct SXRow {
  int32_t m;
  int32_t capacity;  // slots of the two arrays; below m (0): exactly m
  int32_t* numbers;
  SRaySlot* values;
};

// The x-stack format: 2 adds triangle indices and (u, v) to each crossing.
extern int32_t xs_format;

inline constexpr int32_t XSL_MAX_LEVEL = 7;
// A ray with more crossings than this is reported (and accepted).
inline constexpr int32_t XS_BIG_COUNT = 300000;

class CSparseXStack {
 public:
  SRaySlot** dense = nullptr;   // the active geometry's three dense grids
  SXRow*** sparse = nullptr;    // the active geometry's three row arrays
  double* H[3] = {nullptr, nullptr, nullptr};
  double step[3] = {0, 0, 0};
  int32_t n[3] = {0, 0, 0};
  int32_t level = 0;
  int32_t initial_level = 0;

  int SetRay(const int32_t indices[3], int axis, SRaySlot value);
  // Makes room in the active geometry's row of `axis` through line j (of
  // the axis after it) for `extra` more rays in one allocation, making the
  // row when there is none, so that the rays then set one by one do not
  // grow it step by step. 0 when j is outside the stack or memory runs out.
  int ReserveRow(int axis, int32_t j, int32_t extra);
  void MakeSparse();
  void FreeSparse();
  void Clear();
  int BuildLines();
  int IncreaseLevel(int32_t new_level);
  int IncreaseLevelByOne();
  // The bytes the stack holds, as the mesh generator's log reports them:
  // 72 for the record, per geometry every sparse row (12 + 8 per entry),
  // every dense grid (4 per slot) and every ray (16 + 8 per crossing), and
  // the grid lines (8 per line). The triangle and (u, v) arrays of format 2
  // are not counted. Leaves geometry 0 active.
  uint32_t GetMemSize();
  // Before the mesh is stored: drops, geometry by geometry and axis by
  // axis, every sparse ray that does not run through a corner of a cut
  // leaf (capture state 1 or more) of that geometry, and every mark of an
  // empty ray; rows left empty are freed. Logs the number dropped and
  // leaves geometry 0 current.
  void FreeUnused();
  int Save(CFldFile* file);
  int Load(CFldFile* file, int32_t file_version);
  int WriteGeometries(CFldFile* file);
  int ReadGeometries(CFldFile* file, int32_t file_version, int32_t geometry_count);
  // The compressed part of block 121 (Load has read the format word).
  int LoadStream(CFldFile* file, int32_t file_version, int32_t block_size);

  // Number of lines per axis expected for `level`.
  int64_t lines_for_level(int axis, int32_t lvl) const;
};
extern CSparseXStack xsl;

// Points xsl's dense and sparse fields at geometry g's tables (g outside the
// table: the stack shows no rays). Returns 1 when g is a valid geometry.
int xsl_activate_geometry(int32_t g);

void xsl_add_line(const int32_t indices[3], int axis, xs* ray);
xs* xsl_find_line(const int32_t indices[3], int axis);
int xsl_get_line(const int32_t indices[3], int axis, xs** ray);
// Geometry g's ray along `axis` through the grid point, or null, whatever
// geometry is active: it only reads the stack, so that several threads may
// look rays up at once.
const xs* xsl_find_line_of(int32_t g, const int32_t indices[3], int axis);

// A ray of n crossings (with `surface` also their triangles and, unless
// `uv_all_none`, their (u, v)) carved from geometry g's ray blocks, its
// arrays uninitialised; null when memory runs out or g is no geometry.
// With `uv_all_none` the ray has no (u, v) array and the XS_UV_ALL_NONE
// mark. Rays come in blocks of many, one heap allocation per block, and go
// with the geometry's rows.
xs* xs_new_in_blocks(int32_t g, int32_t n, bool surface, bool uv_all_none = false);
// While on, geometry g's rays take mapped blocks whose pages a helper
// thread faulted in while the block before was filling (for a run of many
// new rays, such as casting every line); off drops the block made ready
// and not taken. One geometry at a time.
void xs_blocks_ahead(int32_t g, bool on);
// Bytes held by geometry g's ray blocks.
uint64_t xs_block_bytes(int32_t g);

int xs_copy(xs* dst, const xs* src);
bool xs_equal(const xs* a, const xs* b);
// Frees a ray's arrays (those in blocks are only forgotten), drops the
// all-none mark and sets n to 0.
void xs_free(xs* ray);
// Frees a ray's arrays and the record itself (null- and mark-safe; a
// record in blocks stays there).
void xs_destroy(xs* ray);

// Frees geometry g's rows with their rays and its ray blocks.
void free_sparse_rows(int32_t g);
// Drops the row's entries whose column is not marked in `mask` (one byte
// per column) and its marks of empty rays, keeping the others in order;
// returns the number dropped. A row emptied keeps no arrays.
int32_t free_unmarked_xstacks(SXRow* row, const uint8_t* mask);
// What mark_xstack_corners marks: the mask over the lines of axes
// (axis + 1) % 3 and (axis + 2) % 3 of the rays along `axis`.
struct SXStackMarks {
  uint8_t* mask;
  int axis;
};
struct BRICK;
// Leaf scan callback (argument SXStackMarks): marks the four corners of a
// cut leaf in the plane of the two other axes. Always goes on.
int mark_xstack_corners(BRICK* brick, void* marks);
void free_dense_grids(int32_t g);
int get_max_xsl_level(const int32_t* I_arr, int32_t adaptive_levels);
void fill_midpoints(double* array, int32_t i, int32_t j);

// Reads / writes one geometry's rows in the current compressed stream.
int write_sparse_rows(int32_t g);
int read_sparse_rows(int32_t g, int32_t geometry_kind_present);
