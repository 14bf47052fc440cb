/*
 * Turns a plot request into coloured surface pieces, isoline segments and mesh lines, either by
 * cutting triangles through the mesh's bricks or by taking the mesh's wall faces. SetCoordinates
 * copies the request and clips polygons brick by brick or face by face: a polygon that lies in one
 * colour band goes straight to the band records, the others become work triangles whose corners
 * are registered with a cell or a face. The corners are then evaluated element by element, the
 * found ranges are passed back and the bookkeeping is dropped. GetPortion afterwards pops work
 * triangles from the end of the stack and cuts them into bands and isolines until an output buffer
 * is nearly full, so it is called again until it reports the end. The state lives in one global
 * builder, so one plot exists at a time, and FreeCoordinates or the next accepted request ends it.
 */
#include "viewer/eval/w_sec5.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_ref_faces.h"
#include "common/mesh/w_sec6.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_depository.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "viewer/eval/boundary_fraction.h"
#include "viewer/eval/c_sld_color.h"
#include "viewer/eval/cell_clipping.h"
#include "viewer/eval/face_distance.h"
#include "viewer/eval/field_bodies.h"
#include "viewer/eval/geometry_cache.h"
#include "viewer/eval/near_wall.h"
#include "viewer/eval/point_locate.h"
#include "viewer/eval/ref_face_cells.h"
#include "viewer/load/c_cad_cutplotter.h"
#include "viewer/eval/w_sec_lst.h"
#include "viewer/eval/probe_settings.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"

// The exported functions at the end of the file work on this one object. The band records and line
// lists that a request gets back belong to it, so those pointers end with the next Free.
CSectionBuilder SectionBuilder;

namespace {

constexpr const char* kModule = "viewer/eval/w_sec5.cpp";
// An angle in radians, about 0.07 degrees. order_polygon treats two corners as one when they are
// seen from the centroid under angles no further apart than this.
constexpr double kAngleEps = 0.0011920928955078125;
constexpr int32_t kTemperatureId = 3, kFluidTemperatureId = 74, kSolidTemperatureId = 75;
// Reservations of the portion records: pieces per band, floats per isoline.
constexpr int32_t kBandPieces = 100, kIsoPoints = 600, kIsoNormals = 300;
// Corners of an element that the values scratch holds from its first use.
constexpr int32_t kScratchCorners = 64;

struct F3 {
  float v[3];
};
struct F9 {
  float v[9];
};
struct F12 {
  float v[12];
};

// The values per point of the near-wall evaluation modes.
constexpr int kNearWallValues = 6;
// A marker rather than a distance. It is tested by exact equality, so it has to be stored as it
// stands and never added to or scaled before the test.
constexpr float kNoWallDistance = 1e10f;

// The exception leaves the whole build and is caught in the exported functions, which log the line
// passed here and return 0.
[[noreturn]] void throw_memory(int line) { throw CPlotMemoryException{kModule, line}; }

}  // namespace

// ---------------------------------------------------------------- block lists

template <class T>
T* block_list_at(const block_list& list, int32_t i) {
  // An empty list is recognised by last_block below zero, since no block exists then that could be
  // indexed.
  if (i < 0 || i >= list.count || list.last_block < 0) return nullptr;
  int32_t lo = 0, hi = list.last_block;
  while (lo < hi) {  // the first block whose end is beyond i
    const int32_t mid = (lo + hi) / 2;
    // block_ends holds running totals, not block sizes. With ends 1000 and 2000 and i = 1000, the
    // first block ends at 1000, which is not beyond i, so the search moves to block 1, whose first
    // element is number 1000, and the result is that block's element 0.
    if (list.block_ends[mid] > i)
      hi = mid;
    else
      lo = mid + 1;
  }
  const int32_t start = lo == 0 ? 0 : list.block_ends[lo - 1];
  return &static_cast<T*>(list.blocks[lo])[i - start];
}

namespace {

// A new last element, or null when an allocation failed: the list keeps
// what it held and only the new element is lost.
template <class T>
T* block_list_append(block_list& list) {
  // Elements keep their address for as long as they are in the list: growth adds a block and at
  // most reallocates the directory of blocks. The corner lists depend on this, because they store
  // pointers to work triangles while more triangles are still being appended.
  const int32_t c = list.count + 1;
  if (list.last_block < 0) {
    auto* ends = static_cast<int32_t*>(m_malloc(1000 * sizeof(int32_t), mem__c_arrays__indexes));
    auto* blocks = static_cast<void**>(m_malloc(1000 * sizeof(void*), mem__c_arrays__arr));
    // The first block and both directory arrays are taken together or not at all, and the list is
    // not touched before all three are there. A failure therefore leaves it empty and usable for a
    // later attempt.
    T* block = (ends != nullptr && blocks != nullptr) ? new (std::nothrow) T[1000] : nullptr;
    if (block == nullptr) {
      m_free(&ends);
      m_free(&blocks);
      return nullptr;
    }
    ends[0] = 1000;
    blocks[0] = block;
    list.block_ends = ends;
    list.blocks = blocks;
    list.last_block = 0;
    list.count = 1;
    return block;
  }
  const int32_t last = list.last_block;
  // The new element still fits in the last block. With one block ending at 1000 and c = 500, start
  // is 0 and the element returned is number 499 of that block.
  if (c <= list.block_ends[last]) {
    const int32_t start = last == 0 ? 0 : list.block_ends[last - 1];
    list.count = c;
    return &static_cast<T*>(list.blocks[last])[c - start - 1];
  }
  const int32_t k = last + 1;
  // The directory has room for blocks in steps of 1000, so it is full when the new block number is
  // a multiple of 1000; for k = 1000 it grows to 2000 entries. Each array is stored as soon as it
  // has grown, because the old pointer is gone by then and the second allocation may still fail.
  if (k % 1000 == 0) {
    const uint32_t room = uint32_t(k / 1000 + 1) * 1000u;
    auto* ends = static_cast<int32_t*>(m_realloc(list.block_ends, room * sizeof(int32_t), mem__c_arrays__indexes));
    if (ends == nullptr) return nullptr;
    list.block_ends = ends;
    auto* blocks = static_cast<void**>(m_realloc(list.blocks, room * sizeof(void*), mem__c_arrays__arr));
    if (blocks == nullptr) return nullptr;
    list.blocks = blocks;
  }
  // Blocks have 1000 elements until the list holds about 64000, then a sixty-fourth of the count:
  // the append that makes 128001 elements adds a block of 2000. The number of blocks thus grows
  // slowly in very long lists while the unused tail stays below about 1.6 percent.
  const int32_t size = (c & ~63) <= 64000 ? 1000 : c / 64;
  T* block = new (std::nothrow) T[size_t(size)];
  if (block == nullptr) return nullptr;
  // The block is entered in the directory before last_block and count move, and both move only
  // once the allocation has succeeded.
  list.blocks[k] = block;
  list.block_ends[k] = list.block_ends[last] + size;
  list.last_block = k;
  list.count = c;
  return block;
}

template <class T>
void block_list_release(block_list& list) {
  // The blocks are stored as untyped pointers, so T must be the type the list was filled with,
  // otherwise delete[] runs on the wrong element type. For an empty list last_block is -1 and the
  // loop does nothing.
  for (int32_t k = 0; k <= list.last_block; ++k) delete[] static_cast<T*>(list.blocks[k]);
  m_free(&list.block_ends);
  m_free(&list.blocks);
  list.last_block = -1;
  list.count = 0;
}

void release_polygons(block_list& list) {
  // Each polygon owns a separate corner buffer that releasing the blocks would not free, so the
  // buffers go first, while the elements can still be reached.
  for (int32_t i = 0; i < list.count; ++i) m_free(&block_list_at<WHOLE_POLYGON>(list, i)->poly);
  block_list_release<WHOLE_POLYGON>(list);
}

// Drops the last element of a list; a block that empties is freed.
template <class T>
void block_list_drop_last(block_list& list) {
  if (list.count <= 0) return;
  // A work triangle may own near-wall records. They are freed here because the element itself
  // stays in its block until the whole block goes.
  if constexpr (std::is_same_v<T, SECTION_TRIANGLE>) block_list_at<T>(list, list.count - 1)->Reset();
  --list.count;
  if (list.count == 0) {
    block_list_release<T>(list);
    return;
  }
  // The last block is freed as soon as the count has shrunk to the end of the block before it.
  // With ends 1000 and 2000, dropping element number 1000 leaves a count of 1000 and frees block
  // 1, so the work stack gives memory back while its triangles are being drawn.
  if (list.last_block > 0 && list.count <= list.block_ends[list.last_block - 1]) {
    delete[] static_cast<T*>(list.blocks[list.last_block]);
    --list.last_block;
  }
}

// The -1 is what marks a list without blocks. A list that is merely zeroed would claim to have a
// block 0.
void empty_list(block_list& list) { list = block_list{0, nullptr, nullptr, -1, 0, 0}; }

void portion_init(SECTION_PORTION& r) {
  // Zeroing serves the plain arrays and counters of the record. The six block lists need
  // empty_list afterwards, because zero is a valid block number for them.
  std::memset(&r, 0, sizeof r);
  empty_list(r.whole_triangles);
  empty_list(r.whole_triangle_normals);
  empty_list(r.whole_quads);
  empty_list(r.whole_quad_normals);
  empty_list(r.whole_polygons);
  empty_list(r.whole_polygon_normals);
}

void array_free(c_array& a) {
  m_free(&a.items);
  a.count = 0;
  a.allocated = 0;
}

void portion_clear(SECTION_PORTION& r) {
  array_free(r.quad_normals);
  array_free(r.quads);
  array_free(r.triangle_normals);
  array_free(r.triangles);
  // The element types repeat those that StoreWholePolygon appends: nine floats for a triangle,
  // twelve for a quad and three for a normal. A change there has to be made here as well.
  block_list_release<F9>(r.whole_triangles);
  block_list_release<F3>(r.whole_triangle_normals);
  block_list_release<F12>(r.whole_quads);
  block_list_release<F3>(r.whole_quad_normals);
  release_polygons(r.whole_polygons);
  block_list_release<F3>(r.whole_polygon_normals);
}

void isoline_clear(ISOLINE_PORTION& r) {
  array_free(r.segment_normals);
  array_free(r.points);
  array_free(r.label_positions);
  array_free(r.label_segments);
}

// Room for n elements of `width` bytes: 1, or 0 with the array emptied and
// its buffer freed.
int32_t array_reserve(c_array& a, int32_t n, uint32_t width) {
  // Room is counted in elements and never shrinks, and a growth asks for exactly n without slack,
  // so callers that append choose their own step. A list with negative `allocated` must not come
  // here: its items point into a shared block and cannot be reallocated.
  if (n <= a.allocated) return 1;
  void* grown = m_realloc(a.items, uint32_t(n) * width, mem__c_arrays__arr);
  if (grown == nullptr) {
    array_free(a);
    return 0;
  }
  a.items = grown;
  a.allocated = n;
  return 1;
}

SECTION_PORTION* new_band_records(int32_t n) {
  auto* records = new (std::nothrow) SECTION_PORTION[size_t(n)];
  if (records == nullptr) return nullptr;
  // The records come from a plain new and hold nothing defined until portion_init has run on them,
  // which must happen before one is filled or cleared.
  for (int32_t i = 0; i < n; ++i) portion_init(records[i]);
  return records;
}

void delete_band_records(SECTION_PORTION*& records, int32_t n) {
  if (records == nullptr) return;
  // n must be the count the array was made with. Both users pass fill_levels + 1, so fill_levels
  // has to stay unchanged from the allocation until the release.
  for (int32_t i = 0; i < n; ++i) portion_clear(records[i]);
  delete[] records;
  records = nullptr;
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The angular order of a polygon about its centroid in the plane normal to
// `axis`; coincident angles collapse; the centroid goes to [n] for n > 3.
// With `flip` the angles are negated: the order runs the other way about
// the axis (a request triangle whose normal points against it).
void order_polygon(double* p, int32_t* count, int32_t axis, bool flip = false) {
  // The array needs room for one point more than n, since the centroid is written behind the
  // corners. The clipping steps stop at kSectionPolygonMax - 1 points for that reason. Fewer than
  // three points are left as they are, and callers test the count again afterwards.
  const int32_t n = *count;
  if (n < 3) return;
  double c[3] = {0, 0, 0};
  for (int32_t i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) c[a] += p[3 * i + a] / n;
  // The two axes follow `axis` in cyclic order, so growing angles run anticlockwise when seen from
  // the positive side of the axis. For axis 2 and the corners (0,0), (1,1), (1,0), (0,1) the
  // angles are -135, 45, -45 and 135 degrees, which gives the order (0,0), (1,0), (1,1), (0,1).
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  double angle[kSectionPolygonMax];
  for (int32_t i = 0; i < n; ++i) {
    angle[i] = std::atan2(p[3 * i + v] - c[v], p[3 * i + u] - c[u]);
    if (flip) angle[i] = -angle[i];
  }
  for (int32_t i = 0; i < n; ++i) {
    int32_t s = i;
    for (int32_t j = i + 1; j < n; ++j)
      if (angle[j] < angle[s]) s = j;
    if (s == i) continue;
    std::swap(angle[i], angle[s]);
    for (int a = 0; a < 3; ++a) std::swap(p[3 * i + a], p[3 * s + a]);
  }
  int32_t m = n;
  // The first and last corner can be the same direction seen from both ends of the range of atan2,
  // one near -pi and the other near +pi. The loop below compares neighbours only, so this pair is
  // tested separately.
  if (angle[0] + 2 * M_PI - angle[m - 1] < kAngleEps) --m;
  int32_t kept = 1;
  for (int32_t i = 1; i < m; ++i) {
    // The comparison is with the last corner kept, not the previous one, so a run of close corners
    // collapses to its first. The result may have fewer than three corners, for instance when the
    // polygon has shrunk to a line.
    if (!(angle[i] - angle[kept - 1] > kAngleEps)) continue;
    angle[kept] = angle[i];
    std::memmove(p + 3 * kept, p + 3 * i, 3 * sizeof(double));
    ++kept;
  }
  *count = kept;
  if (kept > 3) {
    // The centroid is taken anew from the corners kept, because coincident corners would pull the
    // first one towards them. The callers use the point as the centre of a triangle fan.
    double d[3] = {0, 0, 0};
    for (int32_t i = 0; i < kept; ++i)
      for (int a = 0; a < 3; ++a) d[a] += p[3 * i + a] / kept;
    std::memcpy(p + 3 * kept, d, sizeof d);
  }
}

void to_floats(const double* d, float* f, int32_t n) {
  for (int32_t i = 0; i < n; ++i) f[i] = float(d[i]);
}

double param_cell_value(const CVisualizationParameter* p, const CV* c) {
  const bool solid = c->is_solid();
  // Fluid cells are numbered first and solid cells after them, while a parameter's solid values
  // start at zero. With 1000 fluid cells, the solid cell numbered 1005 reads entry 5.
  const int32_t i = solid ? c->number - nCV_fluid : c->number;
  if (p->m_vector) {
    double s = 0;
    for (int k = 0; k < 3; ++k) {
      // A component without an entry for the cell makes the whole value NaN, which Band sends to
      // the "no value" record instead of drawing a magnitude made of two components.
      if (p->m_values[k] == nullptr || i < 0 || i >= p->m_counts[k]) return std::nan("");
      s += p->m_values[k][i] * p->m_values[k][i];
    }
    return std::sqrt(s);
  }
  // A parameter at location 3 has one array indexed by the brick's cell, shared by both media.
  // Otherwise array 0 belongs to the fluid cells and array 1 to the solid cells.
  const int slot = p->m_location == 3 ? 0 : (solid ? 1 : 0);
  const int32_t j = p->m_location == 3 ? c->brick->cell : i;
  if (p->m_values[slot] == nullptr || j < 0 || j >= p->m_counts[slot]) return std::nan("");
  return p->m_values[slot][j];
}

// Class 1 when the parameter has a value for the cell, else 0.
int32_t cell_class(const CVisualizationParameter* p, const CV* c) {
  if (p == nullptr || c == nullptr) return 0;
  switch (p->m_location) {
    case 1: return c->is_solid() ? 0 : 1;
    case 2: return c->is_solid() ? 1 : 0;
    case 3: return 1;
    default: return 0;
  }
}

void domain_box(double d[6]) {
  // The layout is minimum and maximum per axis, and the boxes and brick bounds in this file share
  // it: side 2a is the lower side along axis a, side 2a + 1 the upper one, so side / 2 gives the
  // axis and an even number means a minimum side.
  for (int a = 0; a < 3; ++a) {
    d[2 * a] = BasePlanes[a] != nullptr ? BasePlanes[a][0] : 0.0;
    d[2 * a + 1] = BasePlanes[a] != nullptr ? BasePlanes[a][nBase[a]] : 0.0;
  }
}

bool degenerate_range(double lo, double hi) {
  // The range is split into 256 steps and one step is compared with the larger limit. For 1 and 1
  // + 1e-13 a step is about 4e-16, below the bound, so the range counts as degenerate. The negated
  // test also catches a reversed range and the NaN that two zero limits give.
  const double q = (hi - lo) / 256.0 / std::max(std::fabs(lo), std::fabs(hi));
  return !(q >= 2.220446049250313e-15);
}

}  // namespace

void SECTION_TRIANGLE::Reset() {
  // Corners and values are left alone, since PushTriangle and the evaluation write them anew. Only
  // the owned records and the fields that tell later steps what to do are cleared.
  m_free(&near_wall);
  flags = 0;
  source_triangle = -1;
}

// ---------------------------------------------------------------- the state

CSectionBuilder::CSectionBuilder() {
  // Defaults for the time before the first request; Build overwrites the whole record. A negative
  // body filter lets cells of every body pass.
  req.body_filter = -1;
  req.keep_normals = 1;
  req.profile_scale = 0.1;
  req.clip_to_box = 1;
}

CSectionBuilder::~CSectionBuilder() {
  Free();
  array_free(scratch_points);
  array_free(scratch_values);
  array_free(scratch_near_wall);
}

void CSectionBuilder::ReleasePortions() {
  // The band count comes from req, so the portions have to go before req is replaced by a new
  // request.
  if (portion_bands != nullptr) {
    delete_band_records(portion_bands, req.fill_levels + 1);
  }
  if (portion_isolines != nullptr) {
    // iso_levels is here the count that FinishRanges enlarged by two, the same one with which
    // Portion made the array. Resetting it before this point would leave records uncleared.
    for (int32_t i = 0; i < req.iso_levels; ++i) isoline_clear(portion_isolines[i]);
    delete[] portion_isolines;
    portion_isolines = nullptr;
  }
  portion_full = 0;
  portions_done = 0;
  portion_total = 0;
}

// With `all` false the work triangles and the parameters survive, because Portion still cuts the
// triangles and reads the parameters' flags. The rest serves the build alone. With `all` true
// nothing is left to cut.
void CSectionBuilder::ReleaseWork(bool all) {
  // Lists in the builder's blocks go with the blocks.
  auto free_lists = [](c_array* lists, int32_t n) {
    // A negative `allocated` marks a list that borrows its entries from a corner block. Such a
    // list is skipped here, since its memory is not its own and goes with corner_blocks below.
    for (int32_t i = 0; i < n; ++i)
      if (lists[i].allocated >= 0) array_free(lists[i]);
    delete[] lists;
  };
  if (cell_lists != nullptr) free_lists(cell_lists, cell_count);
  cell_lists = nullptr;
  // The table is a pointer into the mesh's own cell array, so it is dropped without being freed.
  cell_table = nullptr;
  cell_count = 0;
  if (face_lists != nullptr) free_lists(face_lists, face_count);
  face_lists = nullptr;
  for (SCornerEntry* block : corner_blocks) delete[] block;
  corner_blocks.clear();
  corner_block_used = 0;
  face_count = 0;
  m_free(&face_marks);
  delete fill_cache;
  fill_cache = nullptr;
  delete iso_cache;
  iso_cache = nullptr;
  if (!all) return;
  block_list_release<SECTION_TRIANGLE>(work_stack);
  // This pointer is a copy of the fill or isoline parameter without a reference of its own, so it
  // is cleared before those two are released.
  near_wall_parameter = nullptr;
  for (auto** p : {&fill_parameter, &iso_parameter}) {
    if (*p != nullptr) (*p)->Release();
    *p = nullptr;
  }
}

void CSectionBuilder::ReleaseBandRecords() {
  // The count relies on fill_levels being the value with which Build made the records, which for a
  // geometry-only request is zero and gives one record.
  const int32_t n = req.fill_levels + 1;
  delete_band_records(req.band_records, n);
  for (auto** list : {&req.mesh_line_list, &req.line_scratch_list}) {
    if (*list == nullptr) continue;
    mesh_line_clear(*list);
    delete *list;
    *list = nullptr;
  }
}

void CSectionBuilder::Free() {
  // The order matters in one respect: the releases of portions and bands read their counts from
  // req, which stays as it is. The request's record is forgotten at the end, so no later step
  // writes to it.
  ReleaseWork(true);
  m_free(&labels);
  label_count = 0;
  label_capacity = 0;
  array_free(scratch_points);
  array_free(scratch_values);
  array_free(scratch_near_wall);
  ReleasePortions();
  ReleaseBandRecords();
  caller_ = nullptr;
}

int32_t CSectionBuilder::ResolveParameter(const char16_t* text, CVisualizationParameter** out) {
  // The reference held from an earlier request is given back first, and the output is null on
  // every path that returns 0.
  if (*out != nullptr) (*out)->Release();
  *out = nullptr;
  if (text == nullptr || VisParams == nullptr) return 0;
  size_t length = 0;
  while (text[length] != 0) ++length;
  // Widened in place: its room stays for the next request (an assign from
  // other characters would go through a temporary string).
  lookup_id_.resize(length);
  // The request's text has 16-bit characters and the lookup takes wide ones, so the characters are
  // converted one by one.
  for (size_t i = 0; i < length; ++i) lookup_id_[i] = static_cast<wchar_t>(text[i]);
  CVisualizationParameter* p = VisParams->Lookup(lookup_id_, false);
  // The general temperature stands for two parameters, one per medium, and the request's cell
  // domain decides which is meant. If the second lookup finds nothing, the request goes on without
  // the parameter.
  if (p != nullptr && p->m_id == kTemperatureId)
    p = VisParams->FindByID(req.cell_domain == 1 ? kSolidTemperatureId : kFluidTemperatureId, false);
  if (p == nullptr) return 0;
  // The reference is taken before the values are asked for and is held until ReleaseWork(true),
  // because Portion still reads the parameter long after the build.
  p->AddRef();
  *out = p;
  request_parameter_values(p);
  return 1;
}

void CSectionBuilder::TakeFill(double v) {
  if (!std::isfinite(v)) return;
  // The first finite value sets both limits. Starting from zeros instead would pull zero into the
  // range of a field whose values are all positive or all negative.
  if (fill_first) {
    req.fill_found_min = req.fill_found_max = v;
    fill_first = 0;
  } else {
    req.fill_found_min = std::min(req.fill_found_min, v);
    req.fill_found_max = std::max(req.fill_found_max, v);
  }
}

// The band of a fill value; a value that is not finite goes to record N.
int32_t CSectionBuilder::Band(double v) const {
  // There are n colour bands numbered 0 to n - 1, and record n collects what has no value. With
  // limits 0 and 100, ten bands and a density of 0.1, the value 37 gives 3.7 and falls in band 3,
  // while 100 and more give band 9.
  const int32_t n = req.fill_levels;
  if (!std::isfinite(v)) return n;
  if (v <= req.fill_min) return 0;
  if (v >= req.fill_max) return n - 1;
  const double b = std::trunc((v - req.fill_min) * req.fill_density);
  // The density must have been set before values come here: while it is zero, a value between the
  // limits falls in band 0. The clamp below covers a product that rounding has lifted to n.
  if (!(b >= 0)) return 0;
  return b >= n - 1 ? n - 1 : int32_t(b);
}

int32_t CSectionBuilder::FillBandOfCell(const CV* cell) {
  if (cell == nullptr || fill_parameter == nullptr) return req.fill_levels;
  const double v = param_cell_value(fill_parameter, cell);
  if (!std::isfinite(v)) return req.fill_levels;
  // A cell coloured by one value sends no corner through the evaluation, so its share of the found
  // range has to be recorded here.
  TakeFill(v);
  return Band(v);
}

// ------------------------------------------------ request-triangle normals

namespace {

// Corner normals that differ by no more than this in every component make
// one normal.
constexpr double kSameNormal = 1.1920928955078125e-06;

// The normal of request triangle t at the point (u, v) of its drop plane.
void normal_at(PLOT_TRIANGLE* t, float u, float v, float normal[3]) {
  // The mode is worked out once, on first use, and then stored with the triangle: 1 means the
  // three corner normals agree and the first serves everywhere, 0 that they have to be blended.
  if (t->normal_mode == -1) t->DecideNormalMode();
  const float* vn = t->vertex_normals;
  if (t->normal_mode != 0) {
    for (int a = 0; a < 3; ++a) normal[a] = vn[a];
    return;
  }
  const float* rows = t->bary_rows;
  double n[3] = {0, 0, 0};
  for (int j = 0; j < 3; ++j) {
    // Row j gives the barycentric weight of corner j as a linear function of the two drop-plane
    // coordinates, so the third coordinate is not needed. The rows and drop_axis must have been
    // stored for this triangle before a piece of it asks for its normal.
    const double w = double(rows[3 * j]) * u + double(rows[3 * j + 1]) * v + double(rows[3 * j + 2]);
    for (int a = 0; a < 3; ++a) n[a] += w * vn[3 * j + a];
  }
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Corner normals that cancel out give a zero vector, which is passed on as it is instead of
  // being divided by zero.
  for (int a = 0; a < 3; ++a) normal[a] = float(length != 0.0 ? n[a] / length : n[a]);
}

// The two drop-plane coordinates of the centroid of k points, in floats as
// the records hold them.
void plane_centroid(const PLOT_TRIANGLE* t, const float* points, int32_t k, float scale, bool divide, float* u,
                    float* v) {
  const int a = t->drop_axis >= 0 && t->drop_axis <= 2 ? t->drop_axis : 2;
  // The sums are kept in float, and the caller chooses between multiplying by a scale and dividing
  // by the count, because the two can differ in the last digit.
  float su = 0.0f, sv = 0.0f;
  for (int32_t i = 0; i < k; ++i) {
    su += points[3 * i + (a + 1) % 3];
    sv += points[3 * i + (a + 2) % 3];
  }
  *u = divide ? su / float(k) : su * scale;
  *v = divide ? sv / float(k) : sv * scale;
}

}  // namespace

void PLOT_TRIANGLE::DecideNormalMode() {
  const float* n = vertex_normals;
  bool same = true;
  // For each axis the three pairs of corners are compared. A component that is NaN fails its
  // comparison and leads to the blending mode.
  for (int a = 0; a < 3; ++a)
    for (int i = 0; i < 3; ++i)
      for (int j = i + 1; j < 3; ++j) same = same && std::fabs(double(n[3 * i + a]) - n[3 * j + a]) <= kSameNormal;
  normal_mode = same ? 1 : 0;
}

void PLOT_TRIANGLE::NormalAtTriangle(const float* points, float normal[3]) {
  float u, v;
  plane_centroid(this, points, 3, 1.0f / 3.0f, false, &u, &v);
  normal_at(this, u, v, normal);
}

void PLOT_TRIANGLE::NormalAtQuad(const float* points, float normal[3]) {
  float u, v;
  plane_centroid(this, points, 4, 0.25f, false, &u, &v);
  normal_at(this, u, v, normal);
}

void PLOT_TRIANGLE::NormalAtPolygon(const float* points, int32_t n, float normal[3]) {
  float u, v;
  plane_centroid(this, points, n, 0.0f, true, &u, &v);
  normal_at(this, u, v, normal);
}

// The request triangle a piece was cut from, or null for an index that
// names none.
PLOT_TRIANGLE* CSectionBuilder::RequestTriangle(int32_t index) const {
  // Wall faces pass -1, as they come from no request triangle. The null result makes their pieces
  // keep the normal computed from their own shape.
  if (index < 0 || index >= req.triangle_count || req.plot_triangles == nullptr) return nullptr;
  return &req.plot_triangles[index];
}

int32_t CSectionBuilder::StoreWholePolygon(SECTION_PORTION* r, const double* p, int32_t n, const double normal[3],
                                           int32_t triangle) {
  // The return value is 0 only for a failed allocation; a polygon too small to draw counts as
  // done. Triangles, quads and larger polygons go to separate lists, and entry i of a normal list
  // belongs to entry i of its polygon list.
  if (n < 3) return 1;
  block_list* normals = nullptr;
  const float* stored = nullptr;
  if (n == 3) {
    F9* e = block_list_append<F9>(r->whole_triangles);
    if (e == nullptr) return 0;
    to_floats(p, e->v, 9);
    stored = e->v;
    normals = &r->whole_triangle_normals;
  } else if (n == 4) {
    F12* e = block_list_append<F12>(r->whole_quads);
    if (e == nullptr) return 0;
    to_floats(p, e->v, 12);
    stored = e->v;
    normals = &r->whole_quad_normals;
  } else {
    // The corner buffer is taken before the list element, so that a list never shows a polygon
    // without corners. If the element then cannot be had, the buffer is the one thing to give
    // back.
    auto* poly = static_cast<float*>(m_malloc(uint32_t(3 * n) * sizeof(float), mem__w_sec5__polygon_poly));
    if (poly == nullptr) return 0;
    WHOLE_POLYGON* e = block_list_append<WHOLE_POLYGON>(r->whole_polygons);
    if (e == nullptr) {
      m_free(&poly);
      return 0;
    }
    to_floats(p, poly, 3 * n);
    e->poly = poly;
    e->vertex_count = n;
    stored = poly;
    normals = &r->whole_polygon_normals;
  }
  if (!req.keep_normals) return 1;
  F3* m = block_list_append<F3>(*normals);
  if (m == nullptr) {  // withdraw the polygon so that the two lists stay parallel
    if (n == 3) block_list_drop_last<F9>(r->whole_triangles);
    else if (n == 4) block_list_drop_last<F12>(r->whole_quads);
    else {
      // Dropping a list element does not free a polygon's own buffer, so that happens first, while
      // the element can still be found.
      m_free(&block_list_at<WHOLE_POLYGON>(r->whole_polygons, r->whole_polygons.count - 1)->poly);
      block_list_drop_last<WHOLE_POLYGON>(r->whole_polygons);
    }
    return 0;
  }
  // Pieces of a request triangle take its normal at their centroid: a
  // curved face shades smoothly, and a cut plane keeps the caller's side.
  PLOT_TRIANGLE* source = RequestTriangle(triangle);
  // The centroid is computed from the stored floats rather than from the incoming doubles, so that
  // the normal belongs to the piece exactly as it will be drawn.
  if (source == nullptr) to_floats(normal, m->v, 3);
  else if (n == 3) source->NormalAtTriangle(stored, m->v);
  else if (n == 4) source->NormalAtQuad(stored, m->v);
  else source->NormalAtPolygon(stored, n, m->v);
  return 1;
}

namespace {

// Sutherland-Hodgman against the six sides of a box (bounds included): for
// a convex polygon this is the set of its inside points, its crossings
// with the box sides and the box edges that pierce it, in order. The new
// point count; the polygon is not reordered.
int32_t clip_convex_to_box(double* p, int32_t n, const double* b) {
  if (n < 3) return 0;
  // Most of the effort is spared for a polygon that lies wholly inside: it is returned with its
  // corners untouched, and so is whatever its caller keeps behind them.
  bool inside = true;
  for (int32_t i = 0; i < n && inside; ++i)
    for (int a = 0; a < 3; ++a)
      if (p[3 * i + a] < b[2 * a] || p[3 * i + a] > b[2 * a + 1]) inside = false;
  if (inside) return n;
  double buf[2][3 * kSectionPolygonMax];
  std::memcpy(buf[0], p, sizeof(double) * 3 * size_t(n));
  int32_t m = n, cur = 0;
  // Two buffers take turns, one side of the box after the other, each pass reading the result of
  // the pass before. The loop ends early once nothing of the polygon is left.
  for (int side = 0; side < 6 && m > 0; ++side) {
    const int a = side / 2;
    const double bound = b[side];
    const double sgn = side % 2 == 0 ? 1.0 : -1.0;  // inside: sgn * (x - bound) >= 0
    const double* in = buf[cur];
    double* out = buf[1 - cur];
    int32_t k = 0;
    for (int32_t i = 0; i < m; ++i) {
      const double* s = in + 3 * i;
      const double* e = in + 3 * ((i + 1) % m);
      const double ds = sgn * (s[a] - bound), de = sgn * (e[a] - bound);
      // The limit leaves one point free in the buffer, because order_polygon later writes a
      // centroid behind the corners.
      if (ds >= 0 && k < kSectionPolygonMax - 1) {
        std::memcpy(out + 3 * k, s, 3 * sizeof(double));
        ++k;
      }
      if ((ds >= 0) != (de >= 0) && k < kSectionPolygonMax - 1) {
        // The ends lie on different sides, so the denominator is not zero. With 3 inside and 1
        // outside the fraction is 3 / 4 of the way. A start point exactly on the bound gives the
        // fraction 0 and thus a second copy of itself, which order_polygon can collapse.
        const double t = ds / (ds - de);
        for (int c = 0; c < 3; ++c) out[3 * k + c] = s[c] + t * (e[c] - s[c]);
        // The coordinate is set to the bound itself, since the interpolated value could miss it by
        // a rounding error and then fail an exact comparison with the bound.
        out[3 * k + a] = bound;
        ++k;
      }
    }
    m = k;
    cur = 1 - cur;
  }
  if (m < 3) return 0;
  std::memcpy(p, buf[cur], sizeof(double) * 3 * size_t(m));
  return m;
}

// The area vector of a planar polygon (half the sum of its corners' cross
// products); its length, the area.
double polygon_area_vector(const double* p, int32_t n, double area[3]) {
  area[0] = area[1] = area[2] = 0.0;
  // The terms that depend on the choice of origin cancel round a closed polygon. The direction
  // follows the corner order by the right-hand rule: the unit square (0,0), (1,0), (1,1), (0,1) in
  // the x-y plane gives (0, 0, 1), and the reverse order gives (0, 0, -1).
  for (int32_t i = 0; i < n; ++i) {
    const double* a = p + 3 * i;
    const double* b = p + 3 * ((i + 1) % n);
    area[0] += 0.5 * (a[1] * b[2] - a[2] * b[1]);
    area[1] += 0.5 * (a[2] * b[0] - a[0] * b[2]);
    area[2] += 0.5 * (a[0] * b[1] - a[1] * b[0]);
  }
  return std::sqrt(area[0] * area[0] + area[1] * area[1] + area[2] * area[2]);
}

void reverse_points(double* p, int32_t n) {
  for (int32_t i = 0, j = n - 1; i < j; ++i, --j)
    for (int a = 0; a < 3; ++a) std::swap(p[3 * i + a], p[3 * j + a]);
}

// Whether the segment a-b passes through the inside of the convex planar
// polygon q (area vector `area`) at a point more than `tol` from a, b and
// the polygon's edges.
bool segment_crosses_polygon(const double a[3], const double b[3], const double* q, int32_t n, const double area[3],
                             double tol) {
  const double len = std::sqrt(area[0] * area[0] + area[1] * area[1] + area[2] * area[2]);
  if (!(len > 0)) return false;
  const double u[3] = {area[0] / len, area[1] / len, area[2] / len};
  const double da = (a[0] - q[0]) * u[0] + (a[1] - q[1]) * u[1] + (a[2] - q[2]) * u[2];
  const double db = (b[0] - q[0]) * u[0] + (b[1] - q[1]) * u[1] + (b[2] - q[2]) * u[2];
  // Both ends must be clear of the plane by more than the tolerance and lie on opposite sides of
  // it. A segment that starts on the surface is therefore not blocked by it, which keeps
  // neighbouring pieces of one flat wall from hiding each other.
  if (!((da > tol && db < -tol) || (da < -tol && db > tol))) return false;
  const double t = da / (da - db);
  const double x[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
  for (int32_t i = 0; i < n; ++i) {
    const double* e = q + 3 * i;
    const double* g = q + 3 * ((i + 1) % n);
    const double edge[3] = {g[0] - e[0], g[1] - e[1], g[2] - e[2]};
    const double to[3] = {x[0] - e[0], x[1] - e[1], x[2] - e[2]};
    // The inward normal of the edge in the plane is u x edge.
    const double in[3] = {u[1] * edge[2] - u[2] * edge[1], u[2] * edge[0] - u[0] * edge[2], u[0] * edge[1] - u[1] * edge[0]};
    const double edgeLength = std::sqrt(edge[0] * edge[0] + edge[1] * edge[1] + edge[2] * edge[2]);
    if (!(edgeLength > 0)) continue;
    // The cross product divided by the edge length is the distance from the edge, measured inward.
    // One edge at which this is not above the tolerance settles that the point is outside or too
    // close to the border.
    if ((in[0] * to[0] + in[1] * to[1] + in[2] * to[2]) / edgeLength <= tol) return false;
  }
  return true;
}

}  // namespace

int32_t CSectionBuilder::ClipPolygonToBox(double* p, int32_t n, int32_t axis) {
  // Both early returns leave the corners and the centroid stored behind them unchanged, so a fan
  // can be built from the array after this call whether or not anything was cut off.
  if (!req.clip_to_box) return n;
  if (n < 3) return 0;
  const double* b = req.box;
  bool inside = true;
  for (int32_t i = 0; i < n && inside; ++i)
    for (int a = 0; a < 3; ++a)
      if (p[3 * i + a] < b[2 * a] || p[3 * i + a] > b[2 * a + 1]) inside = false;
  if (inside) return n;
  int32_t m = clip_convex_to_box(p, n, b);
  if (m < 3) return 0;
  // The clipping gives new corners, so the order, the merging of coincident points and the
  // centroid have to be made again.
  order_polygon(p, &m, axis);
  return m < 3 ? 0 : m;
}

void CSectionBuilder::AddMeshLine(const double p[3], const double q[3]) {
  double d[6];
  domain_box(d);
  // Lines of the caller's own triangles are not cut at the box, and neither are lines of a request
  // without clipping; they are handed on in full length.
  if (req.section_kind == 0 || !req.clip_to_box) {
    mesh_line_add(req.line_scratch_list, p, q, -1, d);
    return;
  }
  const double* b = req.box;
  auto inside = [&](const double* x) {
    for (int a = 0; a < 3; ++a)
      if (!(x[a] >= b[2 * a] && x[a] <= b[2 * a + 1])) return false;
    return true;
  };
  double pts[2][3];
  int n = 0;
  // The ends that lie inside are taken first, then crossings with the box sides until there are
  // two points. For a box from 0 to 2 along x and a line from -1 to 3 both ends are outside, and
  // the fractions 0.25 and 0.75 give the part from 0 to 2.
  if (inside(p)) std::memcpy(pts[n++], p, sizeof pts[0]);
  if (inside(q)) std::memcpy(pts[n++], q, sizeof pts[0]);
  for (int side = 0; side < 6 && n < 2; ++side) {
    const int a = side / 2;
    if (q[a] == p[a]) continue;
    const double t = (b[side] - p[a]) / (q[a] - p[a]);
    if (!(t >= 0 && t <= 1)) continue;
    double x[3];
    for (int c = 0; c < 3; ++c) x[c] = p[c] + t * (q[c] - p[c]);
    // The coordinate across the side is set exactly, as the test that follows includes the bounds
    // and a rounding error could reject the point.
    x[a] = b[side];
    if (inside(x)) std::memcpy(pts[n++], x, sizeof x);
  }
  if (n == 2) mesh_line_add(req.line_scratch_list, pts[0], pts[1], -1, d);
}

void CSectionBuilder::AddCellMeshLines(const double* P, int32_t n, const double bounds[6], const BRICK* B,
                                       const CV* c) {
  // Works in two steps: first the sides of the brick that this cell has to draw are marked, then
  // the edges of the polygon lying in a marked side become lines. An edge in none of the sides was
  // made by a wall and can be an outline.
  if (n < 2 || B == nullptr || req.line_scratch_list == nullptr) return;
  const bool kind0 = req.section_kind == 0;
  // On the caller's triangles the base-mesh lines come from the grid lines
  // of each triangle.
  if (kind0 && !req.cut_outlines && B->level <= 0) return;
  bool marked[6] = {};
  const bool lines = req.mesh_lines && !req.profile_mode && (B->level > 0 || !kind0);
  if (lines) {
    bool shaped = false;  // a u-shaped wall face of the cell
    for (int k = 0; !kind0 && c != nullptr && c->fw != nullptr && k < c->n_fw; ++k)
      if (c->fw[k] != nullptr && c->fw[k]->type >= 4 && c->fw[k]->type <= 7) shaped = true;
    const int32_t L = MaxLevel;
    for (int side = 0; side < 6; ++side) {
      if (kind0 && L >= 0 && L < 31) {
        // A side on a base-mesh plane.
        const uint32_t x = uint32_t(B->position(side / 2));
        // Positions count in units of the finest level, so the low MaxLevel bits tell where a
        // brick lies in its base cell. For MaxLevel 3 and level 1 the masks are 7, 3 and 4: low
        // bits of zero put the lower side on a base plane, a set bit 4 puts the upper side there.
        const uint32_t below = (1u << L) - 1u;                            // bits L-1 .. 0
        const uint32_t inner = B->level > 0 ? (1u << (L - B->level)) - 1u : 0u;  // bits below L-level
        const uint32_t span = below & ~inner;                              // bits L-1 .. L-level
        if (side % 2 == 0 ? (x & below) == 0 : (x & span) == span) {
          marked[side] = true;
          continue;
        }
      }
      // A side is marked where the mesh ends or where finer bricks lie across it. Between two
      // leaves of one level the minimum side is marked and the maximum side is not, so one of the
      // two bricks draws the line they share.
      const BRICK* N = B->get_neighbour(side);
      if (N == nullptr || !N->is_leaf() || shaped)
        marked[side] = true;
      else
        marked[side] = side % 2 == 0 && !(N->level < B->level);
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    const double* e = P + 3 * j;
    const double* f = P + 3 * ((j + 1) % n);
    int on_marked = 0, on_any = 0;
    for (int side = 0; side < 6; ++side) {
      if (!marked[side] && !req.cut_outlines) continue;
      const int a = side / 2;
      // The comparison is exact, so an edge counts as lying in a side when both its ends carry the
      // very coordinate of that side.
      if (e[a] != bounds[side] || f[a] != bounds[side]) continue;
      ++on_any;
      if (marked[side]) ++on_marked;
    }
    // An edge that runs along the meeting line of two marked sides is left out by the count of
    // exactly one. An outline needs an edge in no side at all, and the request's own triangle
    // borders are excluded from it.
    if ((lines && on_marked == 1) || (req.cut_outlines && on_any == 0 && !OnRequestEdge(e, f))) AddMeshLine(e, f);
  }
}

// An edge along a side of the current request triangle: where two request
// triangles of a plane meet, which is no outline of the section.
bool CSectionBuilder::OnRequestEdge(const double* e, const double* f) const {
  if (req.section_kind != 1 || current_triangle < 0 || current_triangle >= req.triangle_count) return false;
  const float* c = req.plot_triangles[current_triangle].corners;
  for (int k = 0; k < 3; ++k) {
    const float* a = c + 3 * k;
    const float* b = c + 3 * ((k + 1) % 3);
    const double d[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double len2 = dot3(d, d);
    if (!(len2 > 0)) continue;
    bool on = true;
    for (const double* p : {e, f}) {
      // The distance is measured from the whole line through the triangle side, not from its two
      // ends. The squared bound of 1e-12 times the squared length allows an offset of one
      // millionth of the side.
      const double v[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
      const double t = dot3(v, d) / len2;
      double off = 0;
      for (int i = 0; i < 3; ++i) off += (v[i] - t * d[i]) * (v[i] - t * d[i]);
      if (off > 1e-12 * len2) on = false;
    }
    if (on) return true;
  }
  return false;
}

namespace {

// Entries a list takes from the builder's blocks, and entries in the
// builder's n-th block (growing fourfold up to 64 times the first).
constexpr int32_t kCornerFirst = 16;
// The sizes are 4096, 16384 and 65536 entries for the first three blocks and 262144 from the
// fourth on.
int32_t corner_block_size(size_t n) { return 4096 << std::min<size_t>(2 * n, 6); }

}  // namespace

void CSectionBuilder::RegisterCorner(c_array& list, SECTION_TRIANGLE* t, uint8_t corner) {
  if (list.items == nullptr) {
    // Every list starts with 16 entries cut from a shared block, which replaces one small
    // allocation per cell by a few large ones. When the rest of the current block is too small for
    // that, a new block is begun.
    if (corner_blocks.empty() || corner_block_used + kCornerFirst > corner_block_size(corner_blocks.size() - 1)) {
      auto* block = new (std::nothrow) SCornerEntry[size_t(corner_block_size(corner_blocks.size()))];
      if (block != nullptr) {
        try {
          if (corner_blocks.capacity() == 0) corner_blocks.reserve(16);
          corner_blocks.push_back(block);
          corner_block_used = 0;
        } catch (const std::bad_alloc&) {
          delete[] block;
        }
      }
    }
    if (!corner_blocks.empty() && corner_block_used + kCornerFirst <= corner_block_size(corner_blocks.size() - 1)) {
      list.items = corner_blocks.back() + corner_block_used;
      // The negative sign records that the memory is borrowed. Growing and releasing both look at
      // it, since the pointer leads into the middle of a block.
      list.allocated = -kCornerFirst;
      corner_block_used += kCornerFirst;
    }
  }
  // If no block could be had, the list still has no items and its room is zero, so the first entry
  // goes through the growth below and gets an array of its own.
  const int32_t room = list.allocated < 0 ? -list.allocated : list.allocated;
  if (list.count >= room) {
    // A list grows by 16 entries while it is short and by a sixty-fourth of its length from 1088
    // entries on, which adds 17 there.
    const int32_t grow = (list.count & ~63) <= 1024 ? list.count + 16 : list.count + list.count / 64;
    if (list.allocated < 0) {
      // The list leaves the builder's block for an array of its own.
      c_array own{0, nullptr, 0};
      if (array_reserve(own, grow, sizeof(SCornerEntry))) {
        // The entries are copied because the borrowed part cannot be extended in place. Those 16
        // entries stay unused in the block until ReleaseWork frees it.
        std::memcpy(own.items, list.items, sizeof(SCornerEntry) * size_t(list.count));
        own.count = list.count;
      }
      list = own;
      if (list.items == nullptr) return;
    } else if (!array_reserve(list, grow, sizeof(SCornerEntry))) {
      return;
    }
  }
  static_cast<SCornerEntry*>(list.items)[list.count++] = SCornerEntry{t, corner};
}

bool CSectionBuilder::NearWallCell(const CV* cell) const {
  // Without a near-wall parameter the answer is false for each cell, so callers need not ask
  // whether the profile is on. TakeNearWallParameter has to run before pieces are processed.
  if (near_wall_parameter == nullptr || cell == nullptr) return false;
  const int32_t id = near_wall_parameter->m_id;
  return ((id >= 5 && id <= 8) || id == VP_ID_FLUID_TEMPERATURE) && HoldsNearWallRecord(id, cell);
}

void CSectionBuilder::TakeNearWallParameter() {
  near_wall_parameter = nullptr;
  // The near-wall profile is reconstructed on the caller's triangles only.
  if (req.section_kind != 0) req.near_wall_profile = 0;
  if (!req.near_wall_profile) return;
  // One parameter at most is followed along the wall, and a fill that supports the profile comes
  // before the isolines. Only the fluid domain qualifies.
  if (req.cell_domain == 0) {
    if (req.fill_on && fill_parameter != nullptr && fill_parameter->m_flags[VF_NEAR_WALL_PROFILE])
      near_wall_parameter = fill_parameter;
    else if (req.iso_on && iso_parameter != nullptr && iso_parameter->m_flags[VF_NEAR_WALL_PROFILE])
      near_wall_parameter = iso_parameter;
  }
  // The tables are requested when they are missing, and if they cannot be had the pointer is
  // dropped. The last line then switches the request's option off, so the evaluation does not look
  // for records either.
  if (near_wall_parameter != nullptr && !near_wall_tables_present()) {
    if (CGeometryCache::IsEmpty() && FieldDepository != nullptr) FieldDepository->GetResult(3, nullptr);
    if (FieldDepository == nullptr || FieldDepository->GetResult(6, nullptr) == 0) near_wall_parameter = nullptr;
  }
  if (near_wall_parameter == nullptr) req.near_wall_profile = 0;
}

bool CSectionBuilder::SplitAtLayerEdge(const double* P, const CV* cell, const FACE_W* face, uint8_t flags) {
  if (cell->brick == nullptr) return false;
  // A field bends where the near-wall layer ends, and straight interpolation over a triangle that
  // crosses this line would blur the bend. The triangle is therefore cut where wall distance and
  // layer thickness are equal; false means that it stays whole.
  const int32_t brickCell = cell->brick->cell;
  double d[3], Q[3];
  for (int k = 0; k < 3; ++k) {
    // One corner without a wall distance makes the comparison impossible for the whole triangle.
    WallDistanceInBrick(P + 3 * k, brickCell, &d[k], Q);
    if (d[k] >= kNoDistance) return false;
  }
  // The layer thickness at the corners, widened by a tenth.
  const int mode = near_wall_parameter->m_id == VP_ID_FLUID_TEMPERATURE ? EVAL_THERMAL_LAYER : EVAL_WALL_LAYER;
  double layer[3 * kNearWallValues] = {};
  if (!evaluate_points(nullptr, const_cast<CV*>(cell), nullptr, P, 3, layer, mode, nullptr, 0)) return false;
  double t[3];
  int inside = 0;
  for (int k = 0; k < 3; ++k) {
    t[k] = 1.1 * layer[kNearWallValues * k];
    if (d[k] < t[k]) ++inside;
  }
  // With no corner or all three inside, the layer's edge does not separate the corners and there
  // is nothing to cut.
  if (inside != 1 && inside != 2) return false;
  // The corner that stands alone: the one inside when one is inside, the one outside when two are.
  // The edge of the layer crosses the two sides that meet at it.
  int o = 0;
  for (int k = 0; k < 3; ++k)
    if ((d[k] < t[k]) == (inside == 1)) o = k;
  const int a = (o + 1) % 3, b = (o + 2) % 3;
  if (std::fabs(t[a]) + std::fabs(t[b]) < 1.1920928955078125e-07) return false;
  double Qa[3], Qb[3];
  if (d[o] <= t[o]) {
    const double sa = boundary_fraction(P, d, t, o, a, brickCell), sb = boundary_fraction(P, d, t, o, b, brickCell);
    for (int c = 0; c < 3; ++c) {
      Qa[c] = P[3 * o + c] + sa * (P[3 * a + c] - P[3 * o + c]);
      Qb[c] = P[3 * o + c] + sb * (P[3 * b + c] - P[3 * o + c]);
    }
  } else {
    // The fraction is asked for from the inner end towards the outer one. Here the lone corner is
    // the outer end, so the fraction is turned round to measure from it, as in the branch above.
    const double sa = boundary_fraction(P, d, t, a, o, brickCell), sb = boundary_fraction(P, d, t, b, o, brickCell);
    for (int c = 0; c < 3; ++c) {
      Qa[c] = P[3 * o + c] + (1.0 - sa) * (P[3 * a + c] - P[3 * o + c]);
      Qb[c] = P[3 * o + c] + (1.0 - sb) * (P[3 * b + c] - P[3 * o + c]);
    }
  }
  const double* Po = P + 3 * o;
  const double* Pa = P + 3 * a;
  const double* Pb = P + 3 * b;
  // The tip at the lone corner and the remaining quad in two triangles. With the lone corner at
  // (0,0), the others at (1,0) and (0,1) and the cuts halfway, all three pieces turn anticlockwise
  // as the original does.
  const double* pieces[3][3] = {{Qa, Qb, Po}, {Pa, Qb, Qa}, {Pb, Qb, Pa}};
  for (const auto& piece : pieces) {
    double T[9];
    for (int k = 0; k < 3; ++k) std::memcpy(T + 3 * k, piece[k], 3 * sizeof(double));
    // The last argument stops the pieces from being split again, which otherwise could go on along
    // the same line.
    PushTriangle(T, cell, face, flags, false);
  }
  return true;
}

void CSectionBuilder::PushTriangle(const double* corners, const CV* cell, const FACE_W* face, uint8_t flags,
                                   bool split) {
  // A triangle that was split is not stored itself; its three pieces have come through here
  // already. The work flags are 4 for a fill to be cut, 8 for isolines to be cut and 1 for a
  // triangle drawn whole without a value.
  if (split && NearWallCell(cell) && SplitAtLayerEdge(corners, cell, face, flags)) return;
  SECTION_TRIANGLE* t = block_list_append<SECTION_TRIANGLE>(work_stack);
  if (t == nullptr) throw_memory(__LINE__);
  // The element is reset after it is taken, as blocks are reused for new triangles without
  // clearing.
  ++pushed;
  t->Reset();
  to_floats(corners, t->vertices, 9);
  t->source_triangle = current_triangle;
  const bool fill = req.fill_on && fill_parameter != nullptr && (flags & 4);
  const bool iso = req.iso_on && iso_parameter != nullptr && (flags & 8);
  const bool byCell = (fill && !fill_on_faces) || (iso && !iso_on_faces);
  const bool byFace = (fill && fill_on_faces) || (iso && iso_on_faces);
  if (byCell) {
    // The index has to match cell_table, which starts at the first solid cell when solids are
    // plotted. A cell with a negative id has no entry and is treated like a missing one.
    const int32_t i = cell == nullptr || cell->id < 0 ? -1 : (cell->is_solid() ? cell->number - nCV_fluid : cell->number);
    if (i < 0 || i >= cell_count || cell_lists == nullptr) {
      // No cell to evaluate: the triangle leaves what its cell would give.
      if (!iso_on_faces) flags = uint8_t(flags & ~8);
      if (!fill_on_faces && (flags & 4)) flags = uint8_t((flags & ~4) | 1);
    } else {
      // The three corners are entered with the cell, so that later one evaluation call serves the
      // corners of all triangles of the cell.
      for (uint8_t k = 0; k < 3; ++k) RegisterCorner(cell_lists[i], t, k);
    }
  }
  if (byFace) {
    const int32_t i = face != nullptr ? face->fid : -1;
    if (i < 0 || i >= face_count || face_lists == nullptr) {
      // Without a usable face the isolines are given up, and a fill becomes a uniform triangle of
      // the "no value" record. Otherwise the triangle would be cut on corner values that no one
      // has set.
      if (iso_on_faces) flags = uint8_t(flags & ~8);
      if (fill_on_faces && (flags & 4)) flags = uint8_t((flags & ~4) | 1);
    } else {
      for (uint8_t k = 0; k < 3; ++k) RegisterCorner(face_lists[i], t, k);
    }
  }
  // The flags are stored last because the two blocks above may have withdrawn some of them.
  t->flags = flags;
}

void CSectionBuilder::ProcessCell(const void* itemPtr, const CV* c, int32_t axis, const double normal[3]) {
  const auto& item = *static_cast<const CTriangleBrickScanner::Item*>(itemPtr);
  double poly[3 * kSectionPolygonMax];
  int32_t n = std::min<int32_t>(item.n_points, 24);
  std::memcpy(poly, item.points, sizeof(double) * 3 * size_t(n));
  if (c != nullptr && c->partial >= 0) {
    // The section of a partial cell: the brick's section cut by the plane
    // of each of the cell's wall faces, on the cell's side; where the model
    // walls in the brick meet at an edge, by each of their planes instead.
    order_polygon(poly, &n, axis);
    // Both clipping steps walk round the polygon and need its corners in order, which the
    // scanner's points are not assumed to have. A negative count from the first one means that it
    // does not apply, and the cell's own faces are used.
    if (n >= 3) {
      const int32_t m = clip_polygon_by_model_walls(c, poly, n, kSectionPolygonMax - 1);
      n = m >= 0 ? m : clip_polygon_by_cv_faces(c, poly, n, kSectionPolygonMax - 1);
    }
  }
  if (n < 3) return;
  // Ordering again merges corners that the clipping laid on top of each other and refreshes the
  // centroid used by the fan below.
  order_polygon(poly, &n, axis);
  if (n < 3) return;
  n = ClipPolygonToBox(poly, n, axis);
  if (n < 3) return;
  const int32_t N = req.fill_levels;
  if (req.mesh_lines || req.cut_outlines) {
    // Mesh lines come from the clipped polygon, before the choice of a band, so they are drawn for
    // cells without a value too. Nothing more is needed when the request has neither a field nor
    // bare geometry.
    AddCellMeshLines(poly, n, item.bounds, item.brick, c);
    if (!req.fill_on && !req.iso_on && !req.geometry_only) return;
  }
  if (req.geometry_only) {
    // For bare geometry Build sets the number of bands to zero, so record N is the only one and
    // holds the whole section.
    StoreWholePolygon(&req.band_records[N], poly, n, normal, current_triangle);
    return;
  }
  const int32_t fillClass = req.fill_on ? cell_class(fill_parameter, c) : 0;
  const int32_t isoClass = req.iso_on ? cell_class(iso_parameter, c) : 0;
  uint8_t flags = 0;
  if (req.iso_on) {
    if (isoClass == 0) {
      if (!req.fill_on) return;
    } else if (iso_cache != nullptr && iso_cache->ClassifyCell(c) != -1 && !req.fill_on) {
      return;
    } else {
      flags = 8;
    }
  }
  if (req.fill_on) {
    int32_t b = -1;
    if (req.profile_mode) {
      if (fillClass != 0) flags |= 4;  // every piece rises by its values
    } else if (fillClass == 0) {
      b = N;
    } else if (!req.interpolate) {
      b = FillBandOfCell(c);
    } else if (fill_cache == nullptr) {
      flags |= 4;
    } else {
      b = fill_cache->ClassifyCell(c);
      if (b < 0) {
        flags |= 4;
      } else {
        // The cell lies in one band, so its polygon is stored uncut and no corner value is
        // evaluated for it. Its range is taken from the parameter so that the found limits still
        // include it.
        double lo = 0, hi = 0;
        if (fill_parameter->GetCVRange(c, &lo, &hi)) {
          TakeFill(lo);
          TakeFill(hi);
        } else {
          TakeFill(0.0);
        }
      }
    }
    if (b >= 0) {
      // With isolines on, the work goes on after the polygon is stored: the fill is finished, but
      // the triangles are still needed for the lines and carry flag 8 without flag 4.
      StoreWholePolygon(&req.band_records[b], poly, n, normal, current_triangle);
      if (!req.iso_on) return;
    }
  }
  // The mask 13 stands for the three work flags 1, 4 and 8. With none of them set the polygon has
  // been stored or has nothing to show.
  if ((flags & 13) == 0 || c == nullptr) return;
  if (req.interpolate) AddHangingCorners(poly, &n, itemPtr, axis);
  if (n < 3) return;
  if (n == 3) {
    PushTriangle(poly, c, nullptr, flags);
    return;
  }
  // order_polygon left the centroid behind the corners, so a polygon of six corners becomes six
  // triangles round it. A triangle has no stored centroid and was pushed directly above.
  const double* centre = poly + 3 * n;
  for (int32_t i = 0; i < n; ++i) {
    double t[9];
    std::memcpy(t, centre, 3 * sizeof(double));
    std::memcpy(t + 3, poly + 3 * i, 3 * sizeof(double));
    std::memcpy(t + 6, poly + 3 * ((i + 1) % n), 3 * sizeof(double));
    PushTriangle(t, c, nullptr, flags);
  }
}

int32_t CSectionBuilder::EvaluateElement(int32_t index, bool is_face) {
  const c_array& list = is_face ? face_lists[index] : cell_lists[index];
  const int32_t n = list.count;
  const auto* entries = static_cast<const SCornerEntry*>(list.items);
  CV* cell = is_face ? nullptr : cell_table[index];
  FACE_W* face = is_face ? &Fw_total[index] : nullptr;
  // The scratch serves every element of the build: room for the corners of
  // a usual element at once spares growing it step by step.
  const int32_t room = std::max(3 * n, kScratchCorners * 3);
  if (!array_reserve(scratch_points, room, sizeof(double)) || !array_reserve(scratch_values, room, sizeof(double))) {
    // The element cannot be evaluated: its triangles are drawn uniform and
    // leave the isolines.
    for (int32_t k = 0; k < n; ++k) {
      SECTION_TRIANGLE* t = entries[k].triangle;
      if (t->flags & 4) t->flags = uint8_t((t->flags & ~4) | 1);
      t->flags = uint8_t(t->flags & ~8);
    }
    return 0;
  }
  auto* pts = static_cast<double*>(scratch_points.items);
  auto* vals = static_cast<double*>(scratch_values.items);
  // Positions are gathered in the order of the list, and the results below are read back in the
  // same order, so entry k keeps belonging to the same triangle corner.
  for (int32_t k = 0; k < n; ++k)
    for (int a = 0; a < 3; ++a) pts[3 * k + a] = entries[k].triangle->vertices[3 * (entries[k].corner & 3) + a];
  if (!is_face && req.near_wall_profile && near_wall_parameter != nullptr) TakeNearWallRecords(cell, entries, n, pts);
  for (int pass = 0; pass < 2; ++pass) {
    CVisualizationParameter* p = pass == 0 ? fill_parameter : iso_parameter;
    const bool on = pass == 0 ? req.fill_on != 0 : req.iso_on != 0;
    const bool onFaces = (pass == 0 ? fill_on_faces : iso_on_faces) != 0;
    // A fill on faces and isolines on cells are possible in one plot. Each pass then takes part
    // only in the elements on which its own parameter lives.
    if (!on || p == nullptr || onFaces != is_face) continue;
    if (!is_face && cell_class(p, cell) == 0) continue;
    SPointParameter sp;
    sp.object = p;
    sp.vector = p->m_vector;
    sp.location = p->m_location;
    int ok = 0;
    if (is_face) {
      // A fluid-side parameter has values on the real walls only.
      const bool made = !p->m_flags[VF_WALL_FLUID_SIDE] || (fw_WType != nullptr && fw_WType[index] < 0);
      if (made) ok = evaluate_points(face->get_brick(), nullptr, face, pts, n, vals, 1, &sp, 0);
    } else {
      const int32_t option = req.section_kind != 0 ? 4 : (req.cell_domain == 2 ? 2 : 0);
      ok = evaluate_points(cell->brick, cell, nullptr, pts, n, vals, 1, &sp, option);
    }
    for (int32_t k = 0; ok && k < n; ++k) {
      SECTION_TRIANGLE* t = entries[k].triangle;
      const int corner = entries[k].corner & 3;
      // A vector parameter returns three numbers per point and is plotted by its magnitude; a
      // scalar returns one.
      const double v = p->m_vector ? std::sqrt(vals[3 * k] * vals[3 * k] + vals[3 * k + 1] * vals[3 * k + 1] +
                                               vals[3 * k + 2] * vals[3 * k + 2])
                                   : vals[k];
      if (pass == 0) {
        t->fill_values[corner] = v;
        // One corner without a finite value makes the whole triangle uniform. Flag 4 may stay set,
        // because CutTriangle looks at flag 1 first.
        if (!std::isfinite(v) && (t->flags & 4)) t->flags |= 1;
      } else {
        t->iso_values[corner] = v;
        // Isolines need all three corners, so a single missing value takes the triangle out of
        // them.
        if (!std::isfinite(v)) t->flags = uint8_t(t->flags & ~8);
      }
    }
    if (!ok) {
      for (int32_t k = 0; k < n; ++k) {
        SECTION_TRIANGLE* t = entries[k].triangle;
        if (pass == 0 && (t->flags & 4)) t->flags |= 1;
        if (pass == 1) t->flags = uint8_t(t->flags & ~8);
      }
    }
  }
  return 1;
}

void CSectionBuilder::TakeNearWallRecords(CV* cell, const SCornerEntry* entries, int32_t n, const double* points) {
  // Without room for the records the corners keep the plain values.
  if (!array_reserve(scratch_near_wall, NW_RECORD * n, sizeof(float))) return;
  auto* records = static_cast<float*>(scratch_near_wall.items);
  if (get_near_wall_records(near_wall_parameter, cell, points, n, records) != 1) return;
  for (int32_t k = 0; k < n; ++k) {
    SECTION_TRIANGLE* t = entries[k].triangle;
    // The array for three corners is made when the first of them arrives and belongs to the
    // triangle, which frees it in Reset. The corners are marked as having no wall first, so that
    // one whose record never comes is not read as lying on a wall.
    if (t->near_wall == nullptr) {
      t->near_wall = static_cast<float*>(m_calloc(3 * NW_RECORD, sizeof(float), mem__w_sec5__t_bl_vars));
      if (t->near_wall == nullptr) throw_memory(__LINE__);
      for (int c = 0; c < 3; ++c) t->near_wall[NW_RECORD * c + NW_WALL_DISTANCE] = kNoWallDistance;
    }
    std::memcpy(t->near_wall + NW_RECORD * (entries[k].corner & 3), records + NW_RECORD * k, NW_RECORD * sizeof(float));
  }
}

int32_t CSectionBuilder::EvaluateVertices() {
  const int64_t total = int64_t(cell_count) + face_count;
  // Without cells and faces there is nothing to evaluate. The callers treat this 0 like a
  // cancelled run and free the build.
  if (total == 0) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    const bool faces = pass == 1;
    const int32_t count = faces ? face_count : cell_count;
    const c_array* lists = faces ? face_lists : cell_lists;
    if (count == 0 || lists == nullptr) continue;
    // Evaluation is given the last 0.3 of the progress and shares it by count: 900 cells and 100
    // faces get 0.27 and 0.03. The cutting before it takes 0.7.
    FieldProgress.Push(0.3 * double(count) / double(total), 0, count);
    for (int32_t i = 0; i < count; ++i) {
      if (FieldProgress.Step(i) != 0) {
        // The progress range is closed on the way out too, since each Push needs its Pop.
        FieldProgress.Pop();
        return 0;
      }
      if (lists[i].count > 0) EvaluateElement(i, faces);
    }
    FieldProgress.Pop();
  }
  return 1;
}

void CSectionBuilder::FinishRanges() {
  for (int32_t i = 0; i < work_stack.count; ++i) {
    SECTION_TRIANGLE* t = block_list_at<SECTION_TRIANGLE>(work_stack, i);
    // Triangles without a value add nothing. Polygons stored whole are not on the stack, and their
    // values were recorded when they were stored.
    if ((t->flags & 4) && !(t->flags & 1))
      for (double v : t->fill_values) TakeFill(v);
    if (t->flags & 8)
      for (double v : t->iso_values) {
        if (!std::isfinite(v)) continue;
        if (iso_first) {
          req.iso_found_min = req.iso_found_max = v;
          iso_first = 0;
        } else {
          req.iso_found_min = std::min(req.iso_found_min, v);
          req.iso_found_max = std::max(req.iso_found_max, v);
        }
      }
  }
  if (caller_ != nullptr) {
    // The found limits go to the caller's record at this point, so they can be read as soon as the
    // build returns.
    caller_->fill_found_min = req.fill_found_min;
    caller_->fill_found_max = req.fill_found_max;
    caller_->iso_found_min = req.iso_found_min;
    caller_->iso_found_max = req.iso_found_max;
  }
  const double fr = req.fill_max - req.fill_min;
  // A range of zero or without finite limits gives a density of zero instead of a division that
  // fails.
  req.fill_density = req.fill_on && fr != 0 && std::isfinite(fr) ? req.fill_levels / fr : 0.0;
  const double ir = req.iso_max - req.iso_min;
  req.iso_density = req.iso_on && ir != 0 && std::isfinite(ir) ? req.iso_levels / ir : 0.0;
  if (req.iso_on) {
    // One interval is added below and one above at the same spacing. Limits 0 and 10 with 5 levels
    // become -2 and 12 with 7, and the density stays 0.5. Lines lie on the borders between
    // intervals, so those at 0 and 10 now have an interval on both sides. This must happen once
    // per build, after the colour cache has been made with the original limits.
    const double step = ir / req.iso_levels;
    req.iso_min -= step;
    req.iso_max += step;
    req.iso_levels += 2;
    req.iso_density = req.iso_levels / (req.iso_max - req.iso_min);
  }
}

bool CSectionBuilder::PorousException(const CVisualizationParameter* p) const {
  // For such a parameter no cache is made, and without a cache the cells cannot be put in one band
  // as a whole: they go through the evaluation at their corners.
  const bool porousDomain = (req.cell_domain == 0 && req.section_kind == 1) || req.cell_domain == 2;
  return Porosity != nullptr && porousDomain && p->m_flags[VF_VELOCITY_LIKE];
}

void CSectionBuilder::CreateColourCaches() {
  if (req.iso_on && iso_parameter != nullptr) {
    // The densities are needed before the first cell is classified, which is why they are set here
    // although FinishRanges works them out again.
    const double r = req.iso_max - req.iso_min;
    req.iso_density = r != 0 && std::isfinite(r) ? req.iso_levels / r : 0.0;
    if (!PorousException(iso_parameter))
      iso_cache = new CSolidColor(iso_parameter, req.iso_min, req.iso_max, req.iso_density, req.iso_levels, 0);
  }
  // In profile mode each piece is raised by its own values, so finding cells of one colour would
  // save nothing.
  if (req.fill_on && fill_parameter != nullptr && !req.profile_mode) {
    const double r = req.fill_max - req.fill_min;
    req.fill_density = r != 0 && std::isfinite(r) ? req.fill_levels / r : 0.0;
    if (!PorousException(fill_parameter))
      fill_cache = new CSolidColor(fill_parameter, req.fill_min, req.fill_max, req.fill_density, req.fill_levels,
                                   req.fill_degenerate);
  }
}

int32_t CSectionBuilder::BuildCut() {
  FieldProgress.Reset();
  if (fill_parameter != nullptr && fill_parameter->m_flags[3]) req.fill_on = 0;
  if (iso_parameter != nullptr && iso_parameter->m_flags[3]) req.iso_on = 0;
  // Isolines are drawn from values at the corners, which exist only when the request interpolates.
  if (!req.interpolate) req.iso_on = 0;
  if (!req.fill_on && !req.iso_on && !req.geometry_only && !(req.mesh_lines && !req.profile_mode) &&
      !req.cut_outlines) {
    ReleaseWork(true);
    return 0;
  }
  req.near_wall_profile = 0;
  if (req.fill_on || req.iso_on) {
    const bool solid = req.cell_domain == 1;
    // The table starts at the first cell of the plotted medium, and PushTriangle counts cells in
    // the same way. The lists start zeroed, which RegisterCorner reads as a list without storage.
    cell_table = solid ? CV_arr + nCV_fluid : CV_arr;
    cell_count = solid ? nCV_solid : nCV_fluid;
    if (cell_count > 0) {
      cell_lists = new (std::nothrow) c_array[size_t(cell_count)]();
      if (cell_lists == nullptr) {
        ReleaseWork(true);
        return 0;
      }
    }
  }
  CreateColourCaches();
  // Cells cut by model walls that meet at an edge take their section from
  // the model's wall triangles; without them every cell keeps its mesh cut.
  // They are asked for only with a project bound: without one the stored
  // triangles cannot be matched and the request would drop them.
  if (nFw_total > 0 && FieldProject != nullptr && FieldDepository != nullptr && CGeometryCache::IsEmpty())
    FieldDepository->GetResult(3, nullptr);
  FieldProgress.Push(req.interpolate ? 0.7 : 1.0, 0, req.triangle_count);
  CTriangleBrickScanner scanner;
  double last_normal[3] = {0, 0, 0};
  for (int32_t i = 0; i < req.triangle_count; ++i) {
    if (FieldProgress.Step(i) != 0) {
      FieldProgress.Pop();
      // A cancelled build leaves nothing behind, so the caller sees a plot that was never made
      // rather than half of one.
      Free();
      return 0;
    }
    current_triangle = i;
    PLOT_TRIANGLE& T = req.plot_triangles[i];
    // A triangle the scanner refuses is left out without ending the build.
    if (!scanner.StartFloat(T.corners)) continue;
    const int32_t axis = scanner.Axis();
    // The rows and the axis must be in the triangle before its first piece is stored, because the
    // piece's normal is computed from them at once.
    for (int k = 0; k < 9; ++k) T.bary_rows[k] = float(scanner.Matrix()[k]);
    T.drop_axis = int8_t(axis);
    double normal[3];
    std::memcpy(normal, scanner.Normal(), sizeof normal);
    std::memcpy(last_normal, normal, sizeof normal);
    while (scanner.Next()) {
      const auto* item = scanner.current;
      BRICK* b = item->brick;
      if (b == nullptr || b->cv == nullptr) continue;
      const bool solid = req.cell_domain == 1;
      if (req.cell_domain < 0 || req.cell_domain > 2) continue;
      // A brick lists its fluid cells first and its solid cells after them, so a medium is a range
      // of indexes.
      const int from = solid ? b->n_fluid : 0, to = solid ? b->n_cv : b->n_fluid;
      for (int k = from; k < to; ++k) {
        const CV* c = &b->cv[k];
        if (solid && c->id < 0) continue;
        ProcessCell(item, c, axis, normal);
      }
    }
  }
  current_triangle = -1;
  if (((req.mesh_lines && !req.profile_mode) || req.cut_outlines) && req.line_scratch_list != nullptr) {
    // Lines were gathered cell by cell and are joined before they move to the final list. One
    // offset along the last normal is used for all of them, which fits a cut whose triangles lie
    // in one plane.
    mesh_line_merge_all(req.line_scratch_list);
    float offset[3];
    for (int a = 0; a < 3; ++a) offset[a] = float(req.line_offset * last_normal[a]);
    mesh_line_move_from(req.mesh_line_list, req.line_scratch_list,
                        req.offset_lines && !req.profile_mode ? offset : nullptr);
  }
  scanner.Clear();
  FieldProgress.Pop();
  if (!req.fill_on && !req.iso_on) {
    ReleaseWork(false);
    return 1;
  }
  if (req.interpolate && EvaluateVertices() == 0) {
    Free();
    return 0;
  }
  FinishRanges();
  // The stack and the parameters are kept for Portion. The corner lists must go now, since they
  // point to triangles that Portion will remove.
  ReleaseWork(false);
  FieldProgress.Report(1.0);
  return 1;
}

int32_t CSectionBuilder::Build(SECTION_COORDINATES* r) {
  // Requests the cutter cannot hold, or whose arrays disagree with their counts.
  if (r->triangle_count < 0 || (r->triangle_count > 0 && r->plot_triangles == nullptr) || r->face_ids.count < 0 ||
      (r->face_ids.count > 0 && (r->face_ids.items == nullptr || r->face_ids.count > r->face_ids.allocated))) {
    slv_printf("SetCoordinates: the request's arrays disagree with their counts\n");
    return 0;
  }
  const bool fill = r->fill_on && !r->geometry_only;
  // CutTriangle keeps its tables of crossings in fixed arrays of kMaxFillLevels entries, so a
  // larger number would write past their end.
  if (fill && (r->fill_levels < 1 || r->fill_levels > kMaxFillLevels)) {
    slv_printf("SetCoordinates: %d colour bands cannot be drawn\n", r->fill_levels);
    return 0;
  }
  if (r->iso_on && r->iso_levels > kMaxIsoLevels) {
    slv_printf("SetCoordinates: %d isoline intervals cannot be drawn\n", r->iso_levels);
    return 0;
  }
  // The checks above come first, so a refused request leaves the earlier plot in place.
  Free();  // an earlier build that was not released
  caller_ = r;
  // Texts and face ids are copied below, but plot_triangles still points to the caller's array.
  // The build writes to it and Portion reads it, so it has to live until the last portion has been
  // fetched.
  req = *r;
  // Copied into the builder's own texts, whose room stays for the next request.
  if (r->fill_param != nullptr) fill_text.assign(r->fill_param); else fill_text.clear();
  if (r->iso_param != nullptr) iso_text.assign(r->iso_param); else iso_text.clear();
  req.fill_param = fill_text.c_str();
  req.iso_param = iso_text.c_str();
  req.face_ids = c_array{0, nullptr, 0};  // the ids are read from the caller's record
  req.mesh_line_list = req.line_scratch_list = nullptr;
  req.band_records = nullptr;
  iso_first = fill_first = 1;
  fill_on_faces = iso_on_faces = 0;
  grid_cap_logged_ = false;
  face_ids_.clear();
  if (r->face_ids.count > 0) {
    const auto* ids = static_cast<const int32_t*>(r->face_ids.items);
    face_ids_.assign(ids, ids + r->face_ids.count);
  }
  label_count = 0;
  pushed = 0;
  if (req.geometry_only) req.fill_on = 0;
  if (req.fill_on) {
    // A fill without a usable range is still drawn, with its valued triangles in band 0. Isolines
    // are switched off in that case, as there would be nothing to space them by.
    req.fill_degenerate = degenerate_range(req.fill_min, req.fill_max) ? 1 : 0;
    if (!ResolveParameter(r->fill_param, &fill_parameter)) req.fill_on = 0;
  }
  if (req.iso_on && (req.iso_levels <= 0 || degenerate_range(req.iso_min, req.iso_max))) req.iso_on = 0;
  if (req.iso_on && !ResolveParameter(r->iso_param, &iso_parameter)) req.iso_on = 0;
  // A wall parameter is evaluated on the faces, the others in the cells. The choice decides which
  // corner lists are needed and is made separately for fill and isolines.
  if (req.fill_on && fill_parameter != nullptr) fill_on_faces = fill_parameter->m_flags[VF_WALL] ? 1 : 0;
  if (req.iso_on && iso_parameter != nullptr) iso_on_faces = iso_parameter->m_flags[VF_WALL] ? 1 : 0;
  if (!req.fill_on && fill_parameter != nullptr) {
    fill_parameter->Release();
    fill_parameter = nullptr;
  }
  if (!req.iso_on && iso_parameter != nullptr) {
    iso_parameter->Release();
    iso_parameter = nullptr;
  }
  if (req.section_kind != 1) req.cut_outlines = 0;
  if (!req.fill_on && !req.iso_on) {
    req.interpolate = 0;
    req.near_wall_profile = 0;
  }
  // The caller's result pointers may still hold addresses from an earlier request. They are
  // cleared before anything new is allocated, so that an early return does not leave them in
  // place.
  r->band_records = nullptr;
  r->mesh_line_list = r->line_scratch_list = nullptr;
  if (req.mesh_lines || req.cut_outlines) {
    req.mesh_line_list = new (std::nothrow) MESH_LINE_LIST{};
    req.line_scratch_list = new (std::nothrow) MESH_LINE_LIST{};
    if (req.mesh_line_list == nullptr || req.line_scratch_list == nullptr) {
      ReleaseBandRecords();
      return 0;
    }
    r->mesh_line_list = req.mesh_line_list;
    r->line_scratch_list = req.line_scratch_list;
  }
  if (req.fill_on || req.geometry_only) {
    // Setting the number of bands to zero makes record 0 the target for all polygons, as they are
    // stored in the record numbered fill_levels.
    if (req.geometry_only) req.fill_levels = 0;
    req.band_records = new_band_records(req.fill_levels + 1);
    if (req.band_records == nullptr) return 0;
    for (int32_t i = 0; i <= req.fill_levels; ++i)
      req.band_records[i].level = req.fill_levels > 0 ? double(i) / req.fill_levels : 0.0;
    r->band_records = req.band_records;
  }
  if (req.section_kind == 1) return BuildCut();
  // The counts set here decide in BuildWalls which lists are made, so a plot that uses only cells
  // takes no memory for faces and the other way round.
  if ((req.fill_on && !fill_on_faces) || (req.iso_on && !iso_on_faces)) {
    const bool solid = req.cell_domain == 1;
    cell_table = solid ? CV_arr + nCV_fluid : CV_arr;
    cell_count = solid ? nCV_solid : nCV_fluid;
  }
  if ((req.fill_on && fill_on_faces) || (req.iso_on && iso_on_faces)) face_count = nFw_total;
  return BuildWalls();
}

// ---------------------------------------------------------------- surface plots

namespace {

// The cvs on a wall face's two sides by medium; null when none.
CV* fluid_cv_of(const FACE_W* f) {
  // The fluid is looked for on the second side first and the solid on the first side first. For a
  // face between two cells of one medium the two functions therefore choose differently.
  if (f->r_cv != nullptr && !f->r_cv->is_solid()) return f->r_cv;
  if (f->l_cv != nullptr && !f->l_cv->is_solid()) return f->l_cv;
  return nullptr;
}

CV* solid_cv_of(const FACE_W* f) {
  if (f->l_cv != nullptr && f->l_cv->is_solid()) return f->l_cv;
  if (f->r_cv != nullptr && f->r_cv->is_solid()) return f->r_cv;
  return nullptr;
}

bool is_type_b_code(int8_t t) { return t == 1 || t == 5 || (t >= 40 && t <= 42); }

// The index of the base-mesh line at or below v along an axis: -1 below
// the first line.
int32_t base_line_at_or_below(int axis, double v) {
  const double* X = BasePlanes[axis];
  if (X == nullptr || !(v >= X[0])) return -1;
  int32_t lo = 0, hi = nBase[axis];
  while (lo < hi) {  // the last line not above v
    const int32_t mid = (lo + hi + 1) / 2;
    if (X[mid] <= v)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// The wall-face class of a parameter (1 the cell's value, 2 the face's, 0
// none), with the cell it takes.
int32_t wall_face_class(const CVisualizationParameter* p, const FACE_W* f, int32_t cell_domain, CV** cell) {
  // The cell is written only for class 1 and left as it was otherwise, so that a second parameter
  // of class 2 does not erase the cell found for the first.
  if (p == nullptr) return 0;
  switch (p->m_location) {
    case 1: {
      CV* c = fluid_cv_of(f);
      if (c == nullptr) return 0;
      *cell = c;
      return 1;
    }
    case 2: {
      CV* c = solid_cv_of(f);
      if (c == nullptr) return 0;
      *cell = c;
      return 1;
    }
    case 3: {
      CV* c = cell_domain == 1 ? solid_cv_of(f) : fluid_cv_of(f);
      if (c == nullptr) return 0;
      *cell = c;
      return 1;
    }
    case 4:
    case 5:
      if (is_type_b_code(f->type) && p->m_flags[VF_FLUID]) return 0;
      if (p->m_location == 5 && !(fw_WType != nullptr && fw_WType[f->fid] < 0)) return 0;
      return 2;
    default:  // radiating faces: no values in this library
      return 0;
  }
}

}  // namespace

int32_t CSectionBuilder::FillBandOfFace(const FACE_W* f) {
  const int32_t N = req.fill_levels;
  if (f == nullptr || fill_parameter == nullptr) return N;
  const CVisualizationParameter* p = fill_parameter;
  double v = std::nan("");
  switch (p->m_location) {
    // Parameters of the cells colour the wall by the cell beside it. Only the default case reads a
    // value belonging to the face.
    case 1: return FillBandOfCell(fluid_cv_of(f));
    case 2: return FillBandOfCell(solid_cv_of(f));
    case 3: {
      const BRICK* b = f->get_brick();
      if (b != nullptr && p->m_values[0] != nullptr && b->cell >= 0 && b->cell < p->m_counts[0])
        v = p->m_values[0][b->cell];
      break;
    }
    default: {
      // A face without a value of its own (index out of the parameter's
      // faces) goes to the "no value" record.
      const int32_t i = f->fid;
      if (p->m_values[0] != nullptr && i >= 0 && i < p->m_counts[0]) {
        if (p->m_vector) {
          double s = 0;
          for (int k = 0; k < 3; ++k) {
            // A missing component becomes NaN and spreads through the sum, so the face goes to the
            // "no value" record and not to a band with too small a magnitude.
            const double c = p->m_values[k] != nullptr && i < p->m_counts[k] ? p->m_values[k][i] : std::nan("");
            s += c * c;
          }
          v = std::sqrt(s);
        } else {
          v = p->m_values[0][i];
        }
      }
    }
  }
  if (!std::isfinite(v)) return N;
  TakeFill(v);
  return Band(v);
}

int32_t CSectionBuilder::MarkWallFaces() {
  if (req.section_kind != 2 && req.section_kind != 3) return 0;
  m_free(&face_marks);
  if (nFw_total > 0) {
    face_marks = static_cast<uint8_t*>(m_malloc(uint32_t(nFw_total), mem__w_sec5__AS_SP_marker));
    if (face_marks == nullptr) return 0;
    std::memset(face_marks, 0, size_t(nFw_total));
  }
  for (int a = 0; a < 3; ++a) {
    // The box is turned into base-cell numbers so that a face can be rejected by comparing
    // integers. This is a coarse test; the exact cut at the box follows when the polygon is made.
    req.box_cells[2 * a] = base_line_at_or_below(a, req.box[2 * a]);
    req.box_cells[2 * a + 1] = base_line_at_or_below(a, req.box[2 * a + 1]);
  }
  if (nFw_total == 0) return 1;  // an empty plot
  auto mark = [&](FACE_W* f) {
    if (face_marks[f->fid]) return;
    const BRICK* b = f->get_brick();
    if (b == nullptr) return;
    if (req.clip_to_box) {
      for (int a = 0; a < 3; ++a) {
        // Dropping the low MaxLevel bits of a position leaves the number of the base cell that
        // holds the brick.
        const int32_t base = b->position(a) >> MaxLevel;
        if (base < req.box_cells[2 * a] || base > req.box_cells[2 * a + 1]) return;
      }
    }
    if (!f->is_type_d()) {
      if (f->type != FW_FS && f->type != FW_SS) return;
    } else {
      // A fluid-solid interface is shown once per pair of cells, and never
      // on a plot of the solids.
      if (req.cell_domain == 1) return;
      const CV* own = fluid_cv_of(f);
      const int32_t across = wall_face_across_key(f, own);
      for (int k = 0; own != nullptr && own->fw != nullptr && k < own->n_fw; ++k) {
        const FACE_W* g = own->fw[k];
        // The faces of the cell that are already marked are searched for one leading to the same
        // place across. The result depends on the order of marking: the first face of such a pair
        // is the one shown.
        if (g == nullptr || g == f || !g->is_type_d() || g->fid < 0 || g->fid >= nFw_total) continue;
        if (face_marks[g->fid] && wall_face_across_key(g, own) == across) return;
      }
    }
    face_marks[f->fid] = 1;
  };
  if (req.section_kind == 3) {
    for (int32_t i = 0; i < nFw_total; ++i) mark(&Fw_total[i]);
    return 1;
  }
  // A face is taken when one of the chosen ids is among the model faces it lies on. A face found
  // again under a second id returns at once in mark.
  const auto* ids = static_cast<const int32_t*>(face_ids_.data());
  for (size_t k = 0; k < face_ids_.size(); ++k) {
    for (int32_t i = 0; i < nFw_total && i < RefFacesData.count && RefFacesData.items != nullptr; ++i) {
      const SRefFacesData& r = RefFacesData.items[i];
      bool holds = false;
      for (int32_t j = r.n - 1; j >= 0 && r.ind != nullptr && !holds; --j) holds = r.ind[j] == ids[k];
      if (holds) mark(&Fw_total[i]);
    }
  }
  return 1;
}

void CSectionBuilder::AddWallFace(const FACE_W* f) {
  BRICK* B = f->get_brick();
  if (B == nullptr) return;
  double bounds[6];
  B->get_bounds(bounds);
  double poly[3 * kSectionPolygonMax];
  // The polygon comes from the mesh and can have fewer than three corners, in which case the face
  // adds neither lines nor colour.
  int32_t n = build_wall_face_polygon(f, poly, bounds, req.interpolate != 0);
  if (n < 3) return;
  if (req.mesh_lines && req.line_scratch_list != nullptr) {
    // The three minimum sides draw always, a maximum side when nothing of
    // the same level lies across it: a shared side is drawn once.
    bool draws[6];
    for (int side = 0; side < 6; ++side) {
      if (side % 2 == 0) {
        draws[side] = true;
        continue;
      }
      const BRICK* across = B->get_neighbour_periodic(side);
      draws[side] = across == nullptr || !across->is_leaf() || across->level != B->level;
    }
    // One bit per drawing side on which the point lies. A corner on sides 0 and 2 has the bits 5,
    // one on side 2 alone has 4; they share bit 4, so the edge between them runs in side 2 and is
    // drawn.
    auto bits = [&](const double* q) {
      int m = 0;
      for (int side = 0; side < 6; ++side)
        if (draws[side] && q[side / 2] == bounds[side]) m |= 1 << side;
      return m;
    };
    for (int32_t j = 0; j < n; ++j) {
      const double* e = poly + 3 * j;
      const double* g = poly + 3 * ((j + 1) % n);
      if ((bits(e) & bits(g)) == 0) continue;
      if (!req.offset_lines) {
        AddMeshLine(e, g);
        continue;
      }
      // The line is drawn twice, shifted to both sides of the wall, so that the surface does not
      // cover it from whichever side it is seen.
      for (double sign : {1.0, -1.0}) {
        double a[3], b[3];
        for (int c = 0; c < 3; ++c) {
          a[c] = e[c] + sign * req.line_offset * f->normal[c];
          b[c] = g[c] + sign * req.line_offset * f->normal[c];
        }
        AddMeshLine(a, b);
      }
    }
  }
  // Band, flags and cell belong to the whole face. They are worked out for the first piece that is
  // left after clipping and then reused for the others.
  SWallFaceShare share;
  const int32_t* model = ModelTrianglesOfFace(f, B);
  // The model's surface inside the brick instead of the flat mesh face,
  // turned as the mesh face is; the mesh face when none of it lies there.
  if (model == nullptr || !AddModelPieces(f, model, poly, n, bounds, &share))
    AddWallPiece(f, poly, n, get_max_abs_index(f->normal, 3), &share);
}

bool CSectionBuilder::AddModelPieces(const FACE_W* f, const int32_t* model, const double* face, int32_t n,
                                     const double bounds[6], SWallFaceShare* share) {
  const BRICK* B = f->get_brick();
  const CV* cell = req.cell_domain == 1 ? solid_cv_of(f) : fluid_cv_of(f);
  // The face's cell must lie in the same brick, since the test further down looks at the surface
  // from that cell's centre.
  if (cell == nullptr || cell->brick != B) return false;
  const double size[3] = {bounds[1] - bounds[0], bounds[3] - bounds[2], bounds[5] - bounds[4]};
  // Pieces smaller than this share of the squared brick diagonal are dropped: their area vector
  // gives no dependable direction.
  const double least = 1e-10 * (size[0] * size[0] + size[1] * size[1] + size[2] * size[2]);
  const int32_t count = CGeometryCache::TriangleCount();
  model_pieces_.clear();
  try {
    // The list ends with a negative number. Indexes beyond the number of triangles are passed
    // over.
    for (const int32_t* t = model; *t >= 0; ++t) {
      if (*t >= count) continue;
      SModelPiece p;
      const float* c = CGeometryCache::Corners(*t);
      double points[3 * kSectionPolygonMax];
      for (int k = 0; k < 9; ++k) points[k] = c[k];
      p.n = clip_convex_to_box(points, 3, bounds);
      if (p.n < 3 || p.n > SModelPiece::kMax || !(polygon_area_vector(points, p.n, p.area) > least)) continue;
      if (!KeepOnBrickSide(f, B, points, p.n, bounds)) continue;
      std::memcpy(p.points, points, sizeof(double) * 3 * size_t(p.n));
      model_pieces_.push_back(p);
    }
  } catch (const std::bad_alloc&) {
    return false;  // the mesh face then
  }
  // The model's walls that the cell itself meets: a surface behind one of
  // them (the far side of a thin solid, another body) is seen from the
  // cell's centre through it.
  double centre[3];
  // From here a piece counts as seen when the straight line from its centroid to the cell's centre
  // meets no other piece. The tolerance of one millionth of the brick's diagonal keeps touching
  // pieces from blocking each other.
  cell->get_center(centre);
  const double tol = 1e-6 * std::sqrt(size[0] * size[0] + size[1] * size[1] + size[2] * size[2]);
  bool any = false;
  for (SModelPiece& p : model_pieces_) {
    double from[3] = {0, 0, 0};
    for (int32_t i = 0; i < p.n; ++i)
      for (int a = 0; a < 3; ++a) from[a] += p.points[3 * i + a] / p.n;
    p.seen = true;
    for (const SModelPiece& q : model_pieces_)
      if (&q != &p && segment_crosses_polygon(from, centre, q.points, q.n, q.area, tol)) p.seen = false;
    any = any || p.seen;
  }
  if (!any) return false;
  double faceNormal[3];
  // The model's triangles can be turned either way, so each piece is compared with the mesh face
  // and its corners are reversed where the two normals point apart.
  polygon_unit_normal(face, n, faceNormal);
  for (SModelPiece& p : model_pieces_) {
    if (!p.seen) continue;
    // Turned as the mesh face is.
    if (p.area[0] * faceNormal[0] + p.area[1] * faceNormal[1] + p.area[2] * faceNormal[2] < 0) reverse_points(p.points, p.n);
    // The next step clips the piece and may write a centroid behind it, for which the small buffer
    // of the stored piece has no room.
    double poly[3 * kSectionPolygonMax];
    std::memcpy(poly, p.points, sizeof(double) * 3 * size_t(p.n));
    AddWallPiece(f, poly, p.n, get_max_abs_index(p.area, 3), share);
  }
  return true;
}

const int32_t* CSectionBuilder::ModelTrianglesOfFace(const FACE_W* f, const BRICK* B) const {
  // Each null below sends the face back to its flat mesh polygon.
  if (CGeometryCache::IsEmpty()) return nullptr;
  const int32_t* list = CGeometryCache::BrickTriangles(B->cell);
  if (list == nullptr) return nullptr;
  if (req.section_kind == 2) {
    // The brick's triangles cannot be told apart by model face: a face
    // that also lies on faces not chosen keeps its mesh face.
    if (RefFacesData.items == nullptr || f->fid < 0 || f->fid >= RefFacesData.count) return nullptr;
    const SRefFacesData& r = RefFacesData.items[f->fid];
    if (r.n <= 0 || r.ind == nullptr) return nullptr;
    for (int32_t j = 0; j < r.n; ++j)
      if (std::find(face_ids_.begin(), face_ids_.end(), r.ind[j]) == face_ids_.end()) return nullptr;
  }
  // Nor by cell: a brick with more than one wall face on the plot keeps
  // its mesh faces.
  for (int k = 0; B->cv != nullptr && k < B->n_cv; ++k) {
    const CV& cv = B->cv[k];
    for (int i = 0; cv.fw != nullptr && i < cv.n_fw; ++i) {
      const FACE_W* g = cv.fw[i];
      // This relies on the marks being complete, so MarkWallFaces has to finish before the first
      // face is added.
      if (g == nullptr || g == f || g->fid < 0 || g->fid >= nFw_total || !face_marks[g->fid]) continue;
      if (g->get_brick() == B) return nullptr;
    }
  }
  return list;
}

bool CSectionBuilder::KeepOnBrickSide(const FACE_W* f, const BRICK* B, const double* piece, int32_t n,
                                      const double bounds[6]) const {
  for (int side = 0; side < 6; ++side) {
    const int a = side / 2;
    const double tol = 1e-9 * (bounds[2 * a + 1] - bounds[2 * a]);
    bool on = true;
    for (int32_t i = 0; i < n && on; ++i) on = std::fabs(piece[3 * i + a] - bounds[side]) <= tol;
    if (!on) continue;
    // A model triangle on the plane between two bricks is listed with both:
    // it goes with the brick whose cell has its wall there, facing in.
    const CV* cell = req.cell_domain == 1 ? solid_cv_of(f) : fluid_cv_of(f);
    // The face's normal points into its second cell, so the sign turns it towards the plotted
    // cell. The product is 1 when the wall faces straight into the brick from that side and -1
    // when it faces out, and 0.5 allows a tilt of 60 degrees.
    const double sign = cell == nullptr ? 0.0 : (f->r_cv == cell ? 1.0 : -1.0);
    const double inward = side % 2 == 0 ? 1.0 : -1.0;
    return cell == nullptr || cell->brick != B || sign * f->normal[a] * inward >= 0.5;
  }
  return true;
}

void CSectionBuilder::AddWallPiece(const FACE_W* f, double* poly, int32_t n, int32_t axis, SWallFaceShare* share) {
  n = ClipPolygonToBox(poly, n, axis);
  if (n < 3) return;
  double normal[3];
  polygon_unit_normal(poly, n, normal);
  const int32_t N = req.fill_levels;
  if (req.geometry_only && req.band_records != nullptr) StoreWholePolygon(&req.band_records[N], poly, n, normal, -1);
  // Working this out only after the clipping keeps faces outside the box from adding their values
  // to the found range.
  if (!share->known) ShareOfWallFace(f, share);
  if (share->skip) return;
  if (share->band >= 0) StoreWholePolygon(&req.band_records[share->band], poly, n, normal, -1);
  if ((share->flags & 12) == 0) return;
  if (n == 3) {
    PushTriangle(poly, share->cell, f, share->flags);
    return;
  }
  // The polygon may have come straight from the mesh without a centroid behind its corners, so the
  // centre of the fan is computed here.
  double c[3] = {0, 0, 0};
  for (int32_t i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) c[a] += poly[3 * i + a] / n;
  for (int32_t i = 0; i < n; ++i) {
    double t[9];
    std::memcpy(t, c, sizeof c);
    std::memcpy(t + 3, poly + 3 * i, 3 * sizeof(double));
    std::memcpy(t + 6, poly + 3 * ((i + 1) % n), 3 * sizeof(double));
    PushTriangle(t, share->cell, f, share->flags);
  }
}

void CSectionBuilder::ShareOfWallFace(const FACE_W* f, SWallFaceShare* share) {
  // Set before anything else, so that the result is not worked out again on any of the early
  // returns.
  share->known = true;
  CV* cell = nullptr;
  const int32_t fillClass = req.fill_on ? wall_face_class(fill_parameter, f, req.cell_domain, &cell) : 0;
  const int32_t isoClass = req.iso_on ? wall_face_class(iso_parameter, f, req.cell_domain, &cell) : 0;
  share->cell = cell;
  if (req.iso_on) {
    if (isoClass == 0) {
      if (!req.fill_on) share->skip = true;
    } else {
      const int32_t b = iso_cache == nullptr ? -1 : (isoClass == 1 ? iso_cache->ClassifyCell(cell) : iso_cache->ClassifyFace(f));
      if (b != -1) {
        if (!req.fill_on) share->skip = true;
      } else {
        share->flags = 8;
      }
    }
  }
  if (share->skip || !req.fill_on) return;
  // A face without a fill value still carries isolines if they are on. Without them it is left out
  // altogether.
  if (fillClass == 0) {
    if (!req.iso_on) share->skip = true;
    return;
  }
  // Without interpolation the band comes from the single value of the cell or the face, otherwise
  // from the cache. A negative band, or no cache, means that the corners have to be evaluated.
  int32_t b = -1;
  if (!req.interpolate)
    b = fillClass == 1 ? FillBandOfCell(cell) : FillBandOfFace(f);
  else if (fill_cache != nullptr)
    b = fillClass == 1 ? fill_cache->ClassifyCell(cell) : fill_cache->ClassifyFace(f);
  if (b < 0)
    share->flags |= 4;
  else
    share->band = b;
}

// ---------------------------------------------------------------- the caller's triangles

namespace {

bool cell_in_domain(const CV* c, int32_t domain) {
  if (c == nullptr) return false;
  // For solids a negative id already disqualifies the cell. For the fluid the medium alone is
  // tested, so users that need a valid id check it themselves.
  return domain == 1 ? c->is_solid() && c->id >= 0 : !c->is_solid();
}

// A cell passes when its geometry was made from the body (the body
// recorded in the geometry table).
bool body_passes(const CV* c, int32_t body_filter) {
  // A negative filter passes everything before the tables are looked at, so it also works without
  // a geometry table.
  if (body_filter < 0) return true;
  if (CV_geom == nullptr || c == nullptr || c->number < 0 || c->number >= nCV_fluid + nCV_solid) return false;
  return field_geometry_body(CV_geom[c->number]) == body_filter;
}

// The class of a parameter for a piece in cell c beside wall face f.
int32_t piece_class(const CVisualizationParameter* p, const CV* c, const FACE_W* f) {
  if (p == nullptr || c == nullptr) return 0;
  switch (p->m_location) {
    // The face matters for locations 4 and 5 only, where class 2 means the value comes from the
    // face. A piece for which no wall face was found has no value there.
    case 1: return c->is_solid() ? 0 : 1;
    case 2: return c->is_solid() ? 1 : 0;
    case 3: return 1;
    case 4: return f != nullptr ? 2 : 0;
    case 5: return f != nullptr && fw_WType != nullptr && fw_WType[f->fid] < 0 ? 2 : 0;
    default: return 0;
  }
}

// Wall faces that take part in the score of best_cell_for_point: no
// u-shaped, brick-side or brick-to-brick faces.
bool scoring_face(const FACE_W* f) {
  const int t = f->type;
  if (t >= 4 && t <= 7) return false;
  if (t >= 10 && t <= 25) return false;
  // The remainder picks the first three numbers of each ten: 41 leaves 1 and is excluded, 43
  // leaves 3 and counts.
  if (t >= 30 && t <= 62 && t % 10 <= 2) return false;
  return true;
}

bool inside_triangle(const float* T, const double n[3], const double x[3]) {
  for (int k = 0; k < 3; ++k) {
    const float* a = T + 3 * k;
    const float* b = T + 3 * ((k + 1) % 3);
    const double e[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double w[3] = {x[0] - a[0], x[1] - a[1], x[2] - a[2]};
    const double c[3] = {e[1] * w[2] - e[2] * w[1], e[2] * w[0] - e[0] * w[2], e[0] * w[1] - e[1] * w[0]};
    const double len2 = dot3(e, e);
    // The sign of the product tells on which side of the edge the point lies, relative to the
    // triangle's normal. The small negative bound lets points on an edge through.
    if (dot3(c, n) < -1.1920928955078125e-07 * len2) return false;
  }
  return true;
}

}  // namespace

CV* best_cell_for_point(const double P[3], const BRICK* B, int32_t domain, int32_t body) {
  if (B == nullptr || B->cv == nullptr) return nullptr;
  const int from = domain == 1 ? B->n_fluid : 0, to = domain == 1 ? B->n_cv : B->n_fluid;
  CV* best = nullptr;
  CV* first = nullptr;
  int candidates = 0;
  double bestScore = 0;
  for (int k = from; k < to; ++k) {
    CV* c = &B->cv[k];
    if (!cell_in_domain(c, domain) || !body_passes(c, body)) continue;
    ++candidates;
    if (first == nullptr) first = c;
    bool scored = false;
    double minPositive = 0, maxAny = 0;
    bool anyPositive = false;
    for (int j = 0; c->fw != nullptr && j < c->n_fw; ++j) {
      const FACE_W* f = c->fw[j];
      if (f == nullptr || !scoring_face(f)) continue;
      // The normal points into the face's second cell: positive on the
      // candidate's own side.
      const double s = f->r_cv == c ? 1.0 : -1.0;
      const double w[3] = {P[0] - f->crd[0], P[1] - f->crd[1], P[2] - f->crd[2]};
      // The distance from the face's plane, positive where the point is on the candidate's side.
      const double d = s * dot3(w, f->normal);
      if (d > 0 && (!anyPositive || d < minPositive)) {
        minPositive = d;
        anyPositive = true;
      }
      if (!scored || d > maxAny) maxAny = d;
      scored = true;
    }
    if (!scored) continue;
    // With distances 0.2, 0.5 and -0.1 a cell scores 0.2, the nearest face that has the point on
    // the right side. With -0.3 and -0.05 it scores -0.05, the smallest miss. The highest score
    // wins, and the earlier cell keeps its place on a tie.
    const double score = anyPositive ? minPositive : maxAny;
    if (best == nullptr || score > bestScore) {
      best = c;
      bestScore = score;
    }
  }
  // With one candidate there is nothing to compare, and it is returned even if none of its faces
  // could be scored.
  if (candidates == 1) return first;
  return best;
}

int32_t find_cell_of_polygon(BRICK* B, CV** cell, FACE_W** face, const double* P, int32_t n, int32_t domain,
                             int32_t body, const int32_t* ids, int32_t n_ids) {
  *face = nullptr;
  CV* hint = *cell;
  // `cell` carries a suggestion in and the result out. A usable suggestion is accepted without a
  // search, and the face is then null.
  if (cell_in_domain(hint, domain) && hint->id >= 0) return 1;
  *cell = nullptr;
  if (B == nullptr || B->cv == nullptr || n < 1) return 0;
  double c[3] = {0, 0, 0};
  for (int32_t i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) c[a] += P[3 * i + a] / n;
  // The attempts go from the most to the least specific: the wall face named by the model ids, the
  // best score among several cells, the first usable cell, and last a face found from the point.
  // The face is reported only by the first of them.
  if (ids != nullptr && n_ids > 0) {
    FACE_W* f = nullptr;
    CV* fluid = nullptr;
    CV* solid = nullptr;
    find_cvs_by_ref_face(c, c, B, 0.0, ids, n_ids, &f, &fluid, &solid);
    CV* found = domain == 1 ? solid : fluid;
    if (cell_in_domain(found, domain)) {
      *cell = found;
      *face = f;
      return 1;
    }
  }
  const int from = domain == 1 ? B->n_fluid : 0, to = domain == 1 ? B->n_cv : B->n_fluid;
  // Scoring is worth its cost only where the brick is shared by several cells of the medium.
  if (to - from > 1 && n > 2) {
    CV* best = best_cell_for_point(c, B, domain, body);
    if (best != nullptr && best->id >= 0 && body_passes(best, body)) {
      *cell = best;
      return 1;
    }
  }
  for (int k = from; k < to; ++k) {
    CV* x = &B->cv[k];
    if (cell_in_domain(x, domain) && x->id >= 0 && body_passes(x, body)) {
      *cell = x;
      return 1;
    }
  }
  FACE_W* f = locate_point_from_cell(B, nullptr, c);
  if (f != nullptr) {
    CV* x = domain == 1 ? solid_cv_of(f) : fluid_cv_of(f);
    if (cell_in_domain(x, domain) && x->id >= 0 && body_passes(x, body)) {
      *cell = x;
      return 1;
    }
  }
  return 0;
}

void CSectionBuilder::ProcessBrick(const void* itemPtr, int32_t axis, const double normal[3]) {
  const auto& item = *static_cast<const CTriangleBrickScanner::Item*>(itemPtr);
  BRICK* B = item.brick;
  if (B == nullptr) return;
  // Lines and bare geometry need no field value, so the search for a cell is skipped.
  if (!req.fill_on && !req.iso_on) {
    ProcessPiece(itemPtr, nullptr, nullptr, axis, normal);
    return;
  }
  const int32_t n = std::min<int32_t>(item.n_points, 24);
  const int32_t domain = req.cell_domain == 1 ? 1 : 0;
  const PLOT_TRIANGLE* T = current_triangle >= 0 && current_triangle < req.triangle_count
                               ? &req.plot_triangles[current_triangle]
                               : nullptr;
  const int32_t* ids = nullptr;
  int32_t nIds = 0;
  // The triangle's own model ids are used only if their count agrees with the room the array
  // claims to have.
  if (T != nullptr && T->face_ids.count > 0 && T->face_ids.items != nullptr && T->face_ids.count <= T->face_ids.allocated) {
    ids = static_cast<const int32_t*>(T->face_ids.items);
    nIds = T->face_ids.count;
  }
  CV* cell = nullptr;
  FACE_W* face = nullptr;
  if (find_cell_of_polygon(B, &cell, &face, &item.points[0][0], n, domain, req.body_filter, ids, nIds)) {
    ProcessPiece(itemPtr, cell, face, axis, normal);
    return;
  }
  // The nearest usable cell of the brick: its first of the domain.
  const int from = domain == 1 ? B->n_fluid : 0, to = domain == 1 ? B->n_cv : B->n_fluid;
  for (int k = from; B->cv != nullptr && k < to; ++k)
    if (cell_in_domain(&B->cv[k], domain) && B->cv[k].id >= 0) {
      ProcessPiece(itemPtr, &B->cv[k], nullptr, axis, normal);
      return;
    }
  // A piece in a brick without a usable cell is still processed, so that a fill shows it in the
  // "no value" record.
  ProcessPiece(itemPtr, nullptr, nullptr, axis, normal);
}

void CSectionBuilder::AddHangingCorners(double* poly, int32_t* count, const void* itemPtr, int32_t axis) {
  const auto& item = *static_cast<const CTriangleBrickScanner::Item*>(itemPtr);
  const BRICK* B = item.brick;
  if (B == nullptr || !B->is_leaf() || current_triangle < 0 || current_triangle >= req.triangle_count) return;
  const float* T = req.plot_triangles[current_triangle].corners;
  double n[3];
  {
    // The normal is left unscaled, as the steps below use ratios and signs of products with it.
    const double e1[3] = {double(T[3]) - T[0], double(T[4]) - T[1], double(T[5]) - T[2]};
    const double e2[3] = {double(T[6]) - T[0], double(T[7]) - T[1], double(T[8]) - T[2]};
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  }
  const double* b = item.bounds;
  const int32_t n0 = *count;
  int32_t m = n0;
  for (int side = 0; side < 6 && m < kSectionPolygonMax - 1; ++side) {
    const BRICK* N = B->get_neighbour_periodic(side);
    // Across a refined side the neighbours have corners in its middle that this cell lacks. Taking
    // these points into the fan brings the values on both sides of the border closer together.
    if (N == nullptr || N->is_leaf()) continue;
    const int a = side / 2;
    double centre[3] = {(b[0] + b[1]) / 2, (b[2] + b[3]) / 2, (b[4] + b[5]) / 2};
    centre[a] = b[side];
    for (int u : {(a + 1) % 3, (a + 2) % 3}) {
      if (n[u] == 0 || m >= kSectionPolygonMax - 1) continue;
      // The line through the side's centre along u meets the plane.
      const double w[3] = {T[0] - centre[0], T[1] - centre[1], T[2] - centre[2]};
      double x[3] = {centre[0], centre[1], centre[2]};
      // Solves the plane equation for the coordinate along u. For the plane x + y = 1 with its
      // point (1,0,0) and the side centre (0, 0.5, 0.5), the product is 0.5, so y becomes 1, and
      // (0, 1, 0.5) lies on the plane.
      x[u] += dot3(w, n) / n[u];
      if (!(x[u] >= b[2 * u] && x[u] <= b[2 * u + 1])) continue;
      if (!inside_triangle(T, n, x)) continue;
      // Inside the polygon: the same turning sign against every edge.
      int pos = 0, neg = 0;
      for (int32_t i = 0; i < n0; ++i) {
        const double* p = poly + 3 * i;
        const double* q = poly + 3 * ((i + 1) % n0);
        const double e[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const double r[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
        const double c[3] = {e[1] * r[2] - e[2] * r[1], e[2] * r[0] - e[0] * r[2], e[0] * r[1] - e[1] * r[0]};
        const double t = dot3(c, n);
        if (t > 0) ++pos;
        if (t < 0) ++neg;
      }
      // Turning both ways against the edges means outside. A point on an edge gives zero there and
      // is accepted.
      if (pos > 0 && neg > 0) continue;
      // The first new point overwrites the centroid behind the corners, so the ordering after the
      // loop is required as soon as one point has been added.
      std::memcpy(poly + 3 * m, x, sizeof x);
      ++m;
    }
  }
  if (m == n0) return;
  order_polygon(poly, &m, axis);
  *count = m;
}

void CSectionBuilder::ProcessPiece(const void* itemPtr, const CV* c, const FACE_W* f, int32_t axis,
                                   const double normal[3]) {
  const auto& item = *static_cast<const CTriangleBrickScanner::Item*>(itemPtr);
  double poly[3 * kSectionPolygonMax];
  int32_t n = std::min<int32_t>(item.n_points, 24);
  if (n < 3) return;
  std::memcpy(poly, item.points, sizeof(double) * 3 * size_t(n));
  bool flip = false;
  // The corners are to turn with the caller's normal. When its component along the drop axis is
  // negative, the order about this axis has to run the other way.
  if (current_triangle >= 0 && current_triangle < req.triangle_count)
    flip = req.plot_triangles[current_triangle].vertex_normals[axis] < 0;
  bool ordered = false;
  // Ordering is done at most once and only on the paths that need it. It can merge corners, so
  // each path asks through the result whether a polygon is left.
  auto order = [&]() {
    if (!ordered) order_polygon(poly, &n, axis, flip);
    ordered = true;
    return n >= 3;
  };
  const int32_t N = req.fill_levels;
  if (req.mesh_lines || req.cut_outlines) {
    if (!order()) return;
    AddCellMeshLines(poly, n, item.bounds, item.brick, c);
    if (!req.fill_on && !req.iso_on && !req.geometry_only) return;
  }
  // A polygon is stored in its angular order.
  if (req.geometry_only && req.band_records != nullptr) {
    if (!order()) return;
    StoreWholePolygon(&req.band_records[N], poly, n, normal, current_triangle);
  }
  const int32_t fillClass = req.fill_on ? piece_class(fill_parameter, c, f) : 0;
  const int32_t isoClass = req.iso_on ? piece_class(iso_parameter, c, f) : 0;
  uint8_t flags = 0;
  if (req.near_wall_profile && NearWallCell(c)) {
    // Inside the near-wall layer no cell lies in one band: every piece is
    // evaluated at its corners.
    if (fillClass != 0) flags |= 4;
    if (isoClass != 0) flags |= 8;
    if (fillClass == 0 && req.fill_on) flags |= 1;
  } else if (req.iso_on) {
    if (isoClass == 0) {
      if (!req.fill_on) return;
    } else {
      const int32_t b = iso_cache == nullptr ? -1 : (isoClass == 1 ? iso_cache->ClassifyCell(c) : iso_cache->ClassifyFace(f));
      if (b != -1 && !req.fill_on) return;
      flags = 8;
    }
  }
  if (req.fill_on) {
    int32_t b = -1;
    if (req.profile_mode) {
      if (fillClass != 0) flags |= 4;
    } else if (fillClass == 0) {
      b = N;
    } else if (!req.interpolate) {
      b = fillClass == 1 ? FillBandOfCell(c) : FillBandOfFace(f);
    } else if (fill_cache == nullptr) {
      flags |= 4;
    } else {
      // The classification comes from the cell or the face, depending on where the parameter
      // lives. A negative answer means that several bands meet there.
      b = fillClass == 1 ? fill_cache->ClassifyCell(c) : fill_cache->ClassifyFace(f);
      if (b < 0) {
        flags |= 4;
      } else if (fillClass == 1) {
        double lo = 0, hi = 0;
        if (fill_parameter->GetCVRange(c, &lo, &hi)) {
          TakeFill(lo);
          TakeFill(hi);
        } else {
          TakeFill(0.0);
        }
      }
    }
    if (b >= 0) {
      if (!order()) return;
      // The polygon is finished for the fill. If isolines are on, its triangles are still made
      // below for the lines.
      StoreWholePolygon(&req.band_records[b], poly, n, normal, current_triangle);
      if (!req.iso_on) return;
    }
  }
  if ((flags & 13) == 0 || c == nullptr) return;
  if (!order()) return;
  if (req.interpolate) AddHangingCorners(poly, &n, itemPtr, axis);
  if (n < 3) return;
  if (n == 3) {
    PushTriangle(poly, c, f, flags, true);
    return;
  }
  // The centroid was written either by the ordering or, when points were added, by the ordering
  // that followed. It is valid for the current n in both cases.
  const double* centre = poly + 3 * n;
  for (int32_t i = 0; i < n; ++i) {
    double t[9];
    std::memcpy(t, centre, 3 * sizeof(double));
    std::memcpy(t + 3, poly + 3 * i, 3 * sizeof(double));
    std::memcpy(t + 6, poly + 3 * ((i + 1) % n), 3 * sizeof(double));
    // Unlike the cut plane, these triangles ask to be split at the edge of the near-wall layer.
    PushTriangle(t, c, f, flags, true);
  }
}

void CSectionBuilder::AddTriangleGridLines(const float T[9], const float* o) {
  if (req.mesh_line_list == nullptr) return;
  for (int a = 0; a < 3; ++a) {
    const double* X = BasePlanes[a];
    if (X == nullptr || nBase[a] < 1) continue;
    const double lo = std::min({double(T[a]), double(T[3 + a]), double(T[6 + a])});
    const double hi = std::max({double(T[a]), double(T[3 + a]), double(T[6 + a])});
    // The base cells that hold the triangle's extent along the axis.
    const int32_t first = std::clamp(base_line_at_or_below(a, lo), 0, nBase[a] - 1);
    const int32_t last = std::clamp(base_line_at_or_below(a, hi), 0, nBase[a] - 1);
    for (int32_t i = first + 1; i <= last; ++i) {
      const double v = X[i];
      float pts[2][3];
      int found = 0;
      for (int e = 0; e < 3 && found < 2; ++e) {
        const float* E = T + 3 * e;
        const float* F = T + 3 * ((e + 1) % 3);
        const double d = double(F[a]) - E[a];
        // An edge that runs within the plane has no single crossing; the other two edges supply
        // the points.
        if (std::fabs(d) < 2.220446049250313e-16) continue;
        const double t = (v - E[a]) / d;
        if (!(t >= 0 && t <= 1)) continue;
        for (int k = 0; k < 3; ++k) pts[found][k] = float(E[k] + t * (double(F[k]) - E[k]));
        ++found;
      }
      // Two crossings at one corner draw nothing.
      if (found < 2 || std::memcmp(pts[0], pts[1], sizeof pts[0]) == 0) continue;
      if (o == nullptr) {
        mesh_line_append(req.mesh_line_list, pts[0], pts[1]);
        continue;
      }
      for (float sign : {1.0f, -1.0f}) {
        float p[3], q[3];
        for (int k = 0; k < 3; ++k) {
          p[k] = pts[0][k] + sign * o[k];
          q[k] = pts[1][k] + sign * o[k];
        }
        mesh_line_append(req.mesh_line_list, p, q);
      }
    }
  }
}

void CSectionBuilder::FinishTriangle(const double normal[3], const float corners[9]) {
  if (!req.mesh_lines || req.profile_mode || req.line_scratch_list == nullptr || req.mesh_line_list == nullptr) return;
  // This runs after each triangle because the offset follows that triangle's normal. Lines of two
  // triangles gathered in one list would be moved in one direction.
  mesh_line_merge_all(req.line_scratch_list);
  float offset[3];
  for (int a = 0; a < 3; ++a) offset[a] = float(req.line_offset * normal[a]);
  const float* o = req.offset_lines ? offset : nullptr;
  mesh_line_move_from(req.mesh_line_list, req.line_scratch_list, o);
  AddTriangleGridLines(corners, o);
}

void CSectionBuilder::AddOutsideParts(const double tri[9], int32_t axis) {
  double D[6];
  domain_box(D);
  const double ext[3] = {D[1] - D[0], D[3] - D[2], D[5] - D[4]};
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        // The space round the domain is covered by 26 boxes of the domain's size, three by three
        // by three without the middle. Parts of the triangle further out than one domain length
        // are not drawn.
        if (dx == 0 && dy == 0 && dz == 0) continue;
        const int shift[3] = {dx, dy, dz};
        double box[6];
        for (int a = 0; a < 3; ++a) {
          box[2 * a] = D[2 * a] + shift[a] * ext[a];
          box[2 * a + 1] = D[2 * a + 1] + shift[a] * ext[a];
        }
        double poly[3 * kSectionPolygonMax];
        std::memcpy(poly, tri, 9 * sizeof(double));
        int32_t n = clip_convex_to_box(poly, 3, box);
        if (n < 3) continue;
        order_polygon(poly, &n, axis);
        if (n < 3) continue;
        // Drawn in the "no value" record: no cell, no face.
        if (n == 3) {
          // Flag 1 alone marks a piece without a value. With neither cell nor face no corner is
          // registered for it.
          PushTriangle(poly, nullptr, nullptr, 1);
          continue;
        }
        const double* centre = poly + 3 * n;
        for (int32_t i = 0; i < n; ++i) {
          double t[9];
          std::memcpy(t, centre, 3 * sizeof(double));
          std::memcpy(t + 3, poly + 3 * i, 3 * sizeof(double));
          std::memcpy(t + 6, poly + 3 * ((i + 1) % n), 3 * sizeof(double));
          PushTriangle(t, nullptr, nullptr, 1);
        }
      }
}

// The steps of the surface walk for the section builder: every triangle
// the walk takes goes through the builder's brick and finishing steps.
class CSectionSteps final : public ICadCutSteps {
 public:
  // Both pointers are borrowed: builder and walk have to outlive the steps.
  CSectionSteps(CSectionBuilder* b, CCadCutTriangles* w) : builder(b), walk(w) {}
  void SetTriangle(int32_t t, double* vertices[3]) override {
    builder->current_triangle = t;
    // Marked corners bring the triangle's neighbours next.
    for (int k = 0; k < 3; ++k) vertices[k][3] = 1.0;
    // The mark is set on the caller's own array, which is shared with the request.
    if (t >= 0 && t < builder->req.triangle_count) builder->req.plot_triangles[t].visited = 1;
  }
  int32_t Brick(const CTriangleBrickScanner::Item& item) override {
    // The pieces' normals read the barycentric rows as they are stored.
    const int32_t t = builder->current_triangle;
    if (t >= 0 && t < builder->req.triangle_count) {
      PLOT_TRIANGLE& T = builder->req.plot_triangles[t];
      for (int i = 0; i < 9; ++i) T.bary_rows[i] = float(walk->scanner.Matrix()[i]);
      T.drop_axis = int8_t(walk->scanner.Axis());
    }
    builder->ProcessBrick(&item, walk->scanner.Axis(), walk->scanner.Normal());
    return 1;
  }
  int32_t Finish(CTriangleBrickScanner& scanner) override {
    const int32_t t = builder->current_triangle;
    if (t >= 0 && t < builder->req.triangle_count) {
      PLOT_TRIANGLE& T = builder->req.plot_triangles[t];
      for (int i = 0; i < 9; ++i) T.bary_rows[i] = float(scanner.Matrix()[i]);
      T.drop_axis = int8_t(scanner.Axis());
      builder->FinishTriangle(scanner.Normal(), T.corners);
    }
    return 1;
  }

 private:
  CSectionBuilder* builder;
  CCadCutTriangles* walk;
};

int32_t CSectionBuilder::RunTriangles() {
  // With a direction given, the triangles are copied into a table for the walk, so that its
  // bookkeeping does not touch the request. The records have to stay alive until walk.Free has
  // run, as the table only points to them.
  if (req.has_direction) {
    // The surface walk takes the triangles in an order of its own.
    SCadTriangleTable table;
    table.count = req.triangle_count;
    std::vector<SCadTriangleRecord> records(size_t(req.triangle_count));
    for (int32_t i = 0; i < req.triangle_count; ++i) {
      std::memcpy(records[size_t(i)].corners, req.plot_triangles[i].corners, sizeof records[0].corners);
      records[size_t(i)].processed = 0;
      records[size_t(i)].kind = 0;
    }
    table.records = records.data();
    CCadCutTriangles walk;
    CSectionSteps steps(this, &walk);
    walk.steps = &steps;
    walk.plotBuilder = true;
    const int32_t ok = walk.Load(&table) && walk.Walk();
    walk.Free();
    // The index is set back so that pieces made later are not taken for parts of the last
    // triangle.
    current_triangle = -1;
    return ok;
  }
  FieldProgress.Push(req.interpolate ? 0.7 : 1.0, 0, req.triangle_count);
  CTriangleBrickScanner scanner;
  double D[6];
  domain_box(D);
  for (int32_t i = 0; i < req.triangle_count; ++i) {
    if (FieldProgress.Step(i) != 0) {
      FieldProgress.Pop();
      scanner.Clear();
      return 0;
    }
    current_triangle = i;
    PLOT_TRIANGLE& T = req.plot_triangles[i];
    double tri[9];
    for (int k = 0; k < 9; ++k) tri[k] = T.corners[k];
    T.visited = 1;
    if (!scanner.Start(tri)) continue;
    const int32_t axis = scanner.Axis();
    for (int k = 0; k < 9; ++k) T.bary_rows[k] = float(scanner.Matrix()[k]);
    T.drop_axis = int8_t(axis);
    double normal[3];
    std::memcpy(normal, scanner.Normal(), sizeof normal);
    while (scanner.Next()) ProcessBrick(scanner.current, axis, normal);
    FinishTriangle(normal, T.corners);
    // One corner beyond the domain is enough to look for outer parts, since the scanner's bricks
    // do not reach there.
    bool outside = false;
    for (int k = 0; k < 3; ++k)
      for (int a = 0; a < 3; ++a)
        if (tri[3 * k + a] < D[2 * a] || tri[3 * k + a] > D[2 * a + 1]) outside = true;
    if (outside) AddOutsideParts(tri, axis);
  }
  current_triangle = -1;
  FieldProgress.Pop();
  scanner.Clear();
  return 1;
}

// The build of the kinds other than the cut plane, after the request's
// copy, parameters and records are in place.
int32_t CSectionBuilder::BuildWalls() {
  // The order of the steps below is fixed: lists before the first triangle is pushed, marks before
  // the faces are read, and the near-wall choice and the caches before any cell is classified.
  if (cell_count > 0) {
    cell_lists = new (std::nothrow) c_array[size_t(cell_count)]();
    if (cell_lists == nullptr) {
      ReleaseWork(true);
      return 0;
    }
  }
  if (face_count > 0) {
    face_lists = new (std::nothrow) c_array[size_t(face_count)]();
    if (face_lists == nullptr) {
      ReleaseWork(true);
      return 0;
    }
  }
  FieldProgress.Reset();
  const bool walls = req.section_kind == 2 || req.section_kind == 3;
  if (walls && !MarkWallFaces()) {
    Free();
    return 0;
  }
  if (!req.interpolate) {
    req.near_wall_profile = 0;
    req.iso_on = 0;
  }
  TakeNearWallParameter();
  CreateColourCaches();
  if (req.section_kind == 0 && !RunTriangles()) {
    Free();
    return 0;
  }
  if (walls) {
    // The wall triangles, asked for only with a project bound as for the
    // cut (without one the stored triangles cannot be matched).
    if (nFw_total > 0 && FieldProject != nullptr && FieldDepository != nullptr && CGeometryCache::IsEmpty())
      FieldDepository->GetResult(3, nullptr);
    FieldProgress.Push(req.interpolate ? 0.7 : 1.0, 0, nFw_total);
    current_triangle = -1;
    for (int32_t i = 0; i < nFw_total; ++i) {
      if (FieldProgress.Step(i) != 0) {
        FieldProgress.Pop();
        Free();
        return 0;
      }
      if (face_marks != nullptr && face_marks[i]) AddWallFace(&Fw_total[i]);
    }
    if (req.mesh_lines) {
      // The lines gathered face by face become the plot's list.
      std::swap(req.mesh_line_list, req.line_scratch_list);
      if (caller_ != nullptr) {
        caller_->mesh_line_list = req.mesh_line_list;
        caller_->line_scratch_list = req.line_scratch_list;
      }
    }
    FieldProgress.Pop();
  }
  if (!req.fill_on && !req.iso_on) {
    ReleaseWork(false);
    return 1;
  }
  if (req.interpolate && EvaluateVertices() == 0) {
    Free();
    return 0;
  }
  FinishRanges();
  ReleaseWork(false);
  FieldProgress.Report(1.0);
  return 1;
}

// ---------------------------------------------------------------- portions

int32_t CSectionBuilder::AppendPiece(SECTION_PORTION* r, const float* pts, int32_t count, const double n[3],
                                     bool keep_order, int32_t heights) {
  c_array& a = count == 3 ? r->triangles : r->quads;
  c_array& an = count == 3 ? r->triangle_normals : r->quad_normals;
  // The buffer is reported full while two places are still free, because the flag is looked at
  // only after the whole work triangle has been cut. Such a triangle puts at most one triangle and
  // one quad into a band, so the places left are enough.
  if (a.allocated <= a.count + 2) portion_full = 1;
  if (a.count >= a.allocated) {
    broken_ = true;
    return 0;
  }
  float* dst = static_cast<float*>(a.items) + size_t(3 * count) * size_t(a.count);
  for (int32_t k = 0; k < count; ++k) {
    // When the corners turn against the wanted side they are copied in reverse, which turns the
    // piece round without changing its shape.
    const int32_t s = keep_order ? k : count - 1 - k;
    std::memcpy(dst + 3 * k, pts + 3 * s, 3 * sizeof(float));
  }
  double normal[3] = {n[0], n[1], n[2]};
  const bool moved = heights != 0 && req.profile_mode && height_source_ != nullptr;
  if (moved) {
    // The 3D profile: every vertex rises by its relative value (1 for a
    // piece above the scale) along the direction.
    const SECTION_TRIANGLE* T = height_source_;
    double corners[9];
    for (int i = 0; i < 9; ++i) corners[i] = T->vertices[i];
    const double range = req.fill_max - req.fill_min;
    double rel[3];
    // The corner's value as a fraction of the range: 50 between 0 and 100 gives 0.5, and with a
    // profile scale of 0.1 the vertex moves by 0.05 of the direction vector.
    for (int k = 0; k < 3; ++k) rel[k] = range != 0 ? (T->fill_values[k] - req.fill_min) / range : 0.0;
    for (int32_t k = 0; k < count; ++k) {
      float* p = dst + 3 * k;
      const double x[3] = {p[0], p[1], p[2]};
      // A point of the piece lies between the corners of the work triangle, so its height is
      // interpolated from theirs. Pieces above the scale are lifted by the full height instead,
      // which keeps their top flat.
      const double h = heights == 2 ? 1.0 : interpolate_on_triangle(corners, rel, x);
      for (int c = 0; c < 3; ++c) p[c] = float(x[c] + h * req.profile_scale * req.direction[c]);
    }
    // Such a piece has its own normal.
    double moved[12];
    for (int i = 0; i < 3 * count; ++i) moved[i] = dst[i];
    polygon_unit_normal(moved, count, normal);
    // The mesh lines of a profile are drawn on the raised surface. A quad is handled as two
    // triangles that share its diagonal.
    AddItemGridLines(dst, dst + 3, dst + 6);
    if (count == 4) AddItemGridLines(dst + 6, dst + 9, dst);
  }
  // Normals are written when room was reserved for them, which Portion does only if the request
  // keeps normals. The index is that of the piece, so the count goes up last.
  if (an.allocated > a.count) {
    // A piece of a request triangle takes that triangle's normal at its
    // centroid; a moved piece of a 3D profile keeps its own.
    float* m = static_cast<float*>(an.items) + 3 * a.count;
    PLOT_TRIANGLE* source = !moved && height_source_ != nullptr ? RequestTriangle(height_source_->source_triangle)
                                                                : nullptr;
    if (source == nullptr) to_floats(normal, m, 3);
    else if (count == 3) source->NormalAtTriangle(dst, m);
    else source->NormalAtQuad(dst, m);
  }
  ++a.count;
  return 1;
}

void CSectionBuilder::AddItemGridLines(const float* A, const float* B, const float* C) {
  if (!req.mesh_lines || req.mesh_line_list == nullptr) return;
  const double step = req.grid_step;
  if (!std::isfinite(step) || !(step > 0)) return;  // no grid
  const float* P[3] = {A, B, C};
  const int edges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (int a = 0; a < 3; ++a) {
    const double x0 = BasePlanes[a] != nullptr ? BasePlanes[a][0] : 0.0;
    const double lo = std::min({double(A[a]), double(B[a]), double(C[a])});
    const double hi = std::max({double(A[a]), double(B[a]), double(C[a])});
    // The small amount taken off one makes a line that passes exactly through the lowest corner
    // count. With step 1 from 0, a piece from 0.5 to 2.2 gives 1 and 2, and a piece that starts at
    // 1 gives 1 as well.
    const double first = std::trunc((lo - x0) / step + 1 - 1.1920928955078125e-07);
    const double last = std::trunc((hi - x0) / step);
    if (!(last >= first)) continue;
    // Indexes beyond 2^52 no longer count one by one: a step that small
    // is too small for any piece.
    if (last - first + 1 > kMaxGridLinesPerPiece || !(std::fabs(first) < 4503599627370496.0) ||
        !(std::fabs(last) < 4503599627370496.0)) {
      // A step too small for the piece: no lines rather than without end.
      if (!grid_cap_logged_) slv_printf("SetCoordinates: the grid step %g gives too many grid lines\n", step);
      // The message is written once per build, while the lines are left out for each piece the
      // step is too small for.
      grid_cap_logged_ = true;
      continue;
    }
    const int64_t lines = int64_t(last - first) + 1;
    for (int64_t k = 0; k < lines; ++k) {
      const double v = (first + double(k)) * step + x0;
      float pts[2][3];
      int found = 0;
      for (const auto& e : edges) {
        if (found == 2) break;
        const float* E = P[e[0]];
        const float* F = P[e[1]];
        // A corner exactly on the line counts as lying above it. An edge is thus crossed or not
        // without doubt, and a triangle has either no crossing or two.
        if ((E[a] < v) == (F[a] < v)) continue;
        const double d = double(F[a]) - E[a];
        const double t = std::fabs(d) < 2.220446049250313e-16 ? 0.0 : (v - E[a]) / d;
        for (int k = 0; k < 3; ++k) pts[found][k] = float(E[k] + t * (double(F[k]) - E[k]));
        ++found;
      }
      if (found < 2) continue;
      if (!req.offset_lines) {
        mesh_line_append(req.mesh_line_list, pts[0], pts[1]);
        continue;
      }
      for (double sign : {1.0, -1.0}) {
        float p[3], q[3];
        for (int k = 0; k < 3; ++k) {
          p[k] = float(pts[0][k] + sign * req.line_offset * req.direction[k]);
          q[k] = float(pts[1][k] + sign * req.line_offset * req.direction[k]);
        }
        mesh_line_append(req.mesh_line_list, p, q);
      }
    }
  }
}

bool CSectionBuilder::LabelPlaceFree(const float p[3], int32_t isoline) const {
  // The spacing is 5 percent of the domain's diagonal between labels of different lines and five
  // times that on one line. With a diagonal of 2 these are 0.1 and 0.5.
  const double d = 0.05 * MeshMeasures.domain_diagonal;
  int same = 0;
  for (int32_t k = 0; k < label_count; ++k) {
    const float* e = labels + 4 * k;
    int32_t idx;
    // The fourth float of an entry holds the bits of the line's index, not a number, so it is
    // copied and not converted.
    std::memcpy(&idx, e + 3, sizeof idx);
    const double D2 = (double(e[0]) - p[0]) * (double(e[0]) - p[0]) + (double(e[1]) - p[1]) * (double(e[1]) - p[1]) +
                      (double(e[2]) - p[2]) * (double(e[2]) - p[2]);
    if (idx == isoline) {
      // One line carries two labels at most. The list lasts for the whole plot, so labels from
      // earlier portions count here too.
      if (++same >= 2) return false;
      if (D2 < 25 * d * d) return false;
    }
    if (D2 < d * d) return false;
  }
  return true;
}

void CSectionBuilder::AppendSegment(int32_t i, const double a[3], const double b[3], const double n[3]) {
  ISOLINE_PORTION& r = portion_isolines[i];
  // As with the pieces, the portion is declared full while one more segment still fits. A work
  // triangle adds at most one segment to an isoline.
  if (r.points.allocated <= 3 * r.point_count + 12) portion_full = 1;
  if (r.points.allocated < 3 * r.point_count + 6 || r.segment_normals.allocated < 3 * (r.point_count / 2) + 3) {
    broken_ = true;
    return;
  }
  // Two points make a segment, so half the number of points is the index of the segment and of its
  // normal.
  const int32_t s = r.point_count / 2;
  to_floats(n, static_cast<float*>(r.segment_normals.items) + 3 * s, 3);
  float* pts = static_cast<float*>(r.points.items) + 3 * r.point_count;
  to_floats(a, pts, 3);
  to_floats(b, pts + 3, 3);
  if (req.iso_labels) {
    double lmin = 1e300;
    for (int ax = 0; ax < 3; ++ax) lmin = std::min(lmin, BasePlanes[ax][nBase[ax]] - BasePlanes[ax][0]);
    const double len = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    const float mid[3] = {float((a[0] + b[0]) / 2), float((a[1] + b[1]) / 2), float((a[2] + b[2]) / 2)};
    // Short segments get no label: the length must exceed a tenth of the domain's shortest side.
    if (len > 0.1 * lmin && LabelPlaceFree(mid, i)) {
      const int32_t lc = r.label_count;
      // A label that cannot be stored is not counted.
      if (array_reserve(r.label_positions, 3 * (lc + 1), sizeof(float)) &&
          array_reserve(r.label_segments, lc + 1, sizeof(int32_t))) {
        std::memcpy(static_cast<float*>(r.label_positions.items) + 3 * lc, mid, sizeof mid);
        static_cast<int32_t*>(r.label_segments.items)[lc] = s;
        r.label_positions.count = r.label_segments.count = lc + 1;
        // Growing the list of used places may fail without harm to the label itself. It is still
        // drawn, but later labels then take no account of it.
        if (label_count >= label_capacity) {
          const int32_t cap = label_capacity + 64;
          auto* grown = static_cast<float*>(m_realloc(labels, uint32_t(4 * cap) * sizeof(float), mem__w_sec5__iso_figures));
          if (grown != nullptr) {
            labels = grown;
            label_capacity = cap;
          }
        }
        if (label_count < label_capacity) {
          float* e = labels + 4 * label_count;
          std::memcpy(e, mid, sizeof mid);
          std::memcpy(e + 3, &i, sizeof i);
          ++label_count;
        }
        r.label_count = lc + 1;
      }
    }
  }
  r.point_count += 2;
}

namespace {

// The crossings of one edge from its upper end U to its lower end L with
// the levels k, kL < k <= kU: the fraction from U toward L.
void edge_crossings(double* t, int32_t levels, double vU, double vL, int32_t kU, int32_t kL, double lo,
                    double density) {
  for (int32_t k = 0; k < levels; ++k) t[k] = -1;
  if (kU <= kL) return;
  const double r = (vU - lo) / (vU - vL), q = (1.0 / density) / (vU - vL);
  // A level k has the value lo + k / density, and the fraction counts from the upper end. With lo
  // 0, density 0.1 and ends 35 and 5, r is 1.1667 and q is 0.3333: level 1 gives 0.8333, which is
  // the value 10, and level 3 gives 0.1667, the value 30. Levels that do not cross keep -1.
  for (int32_t k = kL + 1; k <= kU; ++k) t[k] = r - k * q;
  // For two almost equal values the fraction is the difference of two huge numbers and has lost
  // its digits, so the middle of the edge is taken.
  if (r > 1e10 && kU - kL == 1) t[kU] = 0.5;
}

void lerp(const double* a, const double* b, double t, double* out) {
  for (int c = 0; c < 3; ++c) out[c] = a[c] + (b[c] - a[c]) * t;
}

// A corner's near-wall record below the layer thickness: its value
// follows the near-wall profile.
bool below_layer(const float* r) {
  return r[NW_WALL_DISTANCE] < r[NW_BL_THICKNESS] && r[NW_WALL_DISTANCE] != kNoWallDistance &&
         r[NW_BL_THICKNESS] > 0.0f;
}

// The plotted values at a work triangle's corners: the evaluated values,
// on the near-wall profile where a corner lies inside the layer.
void corner_values(const SECTION_TRIANGLE* T, const double* raw, bool near_wall, double* v) {
  for (int k = 0; k < 3; ++k) {
    const float* r = near_wall ? T->near_wall + NW_RECORD * k : nullptr;
    // Bands and isolines both take their corner values from here, so the lines follow the borders
    // of the colours near a wall.
    v[k] = r != nullptr && below_layer(r) ? near_wall_value(raw[k], r) : raw[k];
  }
}

// The fraction of the way from the upper end (sample S) toward the lower
// end (sample 0) at which the increasing samples reach the value.
double palette_position(const double* samples, int32_t S, double value) {
  if (value <= samples[0]) return 1.0;
  if (!(value < samples[S])) return 0.0;
  // The samples must not decrease, since the first one above the value ends the search. With the
  // samples 0, 10 and 40 and the value 25, the second interval is found, the place within it is
  // 0.5 and the result is 1 - 1.5 / 2 = 0.25.
  int32_t j = 1;
  while (j < S && !(value < samples[j])) ++j;
  const double span = samples[j] - samples[j - 1];
  const double within = span != 0.0 ? (value - samples[j - 1]) / span : 0.0;
  return 1.0 - ((j - 1) + within) / S;
}

// The edge of a work triangle from its upper corner U to its lower corner
// L, with the values the crossings are cut on.
struct SEdge {
  const SECTION_TRIANGLE* T;
  const double* raw;  // the evaluated corner values
  const double* v;    // the plotted corner values
  int U, L;
};

// The crossings of the levels lo + k / density, kL < k <= kU, on the edge
// as fractions from U toward L: along the near-wall profile, sampled
// S + 1 times, when the triangle carries records and the layer reaches
// the edge; else linearly.
void edge_level_crossings(double* t, int32_t levels, const SEdge& e, int32_t kU, int32_t kL, double lo, double density,
                          bool near_wall) {
  // The straight crossings are computed in any case and stand whenever one of the returns below is
  // taken.
  edge_crossings(t, levels, e.v[e.U], e.v[e.L], kU, kL, lo, density);
  if (!near_wall || kU <= kL) return;
  float rU[NW_RECORD], rL[NW_RECORD];
  std::memcpy(rU, e.T->near_wall + NW_RECORD * e.U, sizeof rU);
  std::memcpy(rL, e.T->near_wall + NW_RECORD * e.L, sizeof rL);
  const bool noU = rU[NW_WALL_DISTANCE] == kNoWallDistance, noL = rL[NW_WALL_DISTANCE] == kNoWallDistance;
  if (noU != noL) {
    // The end without wall information lies an edge length further out.
    float* missing = noU ? rU : rL;
    std::memcpy(missing, noU ? rL : rU, sizeof rU);
    double length = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double d = double(e.T->vertices[3 * e.U + c]) - e.T->vertices[3 * e.L + c];
      length += d * d;
    }
    // The distance is at least the layer thickness, which puts this end outside the layer. The
    // profile then affects only the part of the edge near the other end.
    missing[NW_WALL_DISTANCE] =
        std::max(float(missing[NW_WALL_DISTANCE] + std::sqrt(length)), missing[NW_BL_THICKNESS]);
  }
  if (rU[NW_WALL_DISTANCE] == kNoWallDistance || rL[NW_WALL_DISTANCE] == kNoWallDistance) return;
  if (!(rU[NW_WALL_DISTANCE] < rU[NW_BL_THICKNESS]) && !(rL[NW_WALL_DISTANCE] < rL[NW_BL_THICKNESS])) return;
  // Twice the number of levels, but between 5 and 30, so 10 levels give 20 intervals. The array
  // below holds the 31 samples of the largest case.
  const int32_t S = std::clamp(2 * levels, 5, 30);
  double samples[31];
  for (int32_t j = 0; j <= S; ++j) {
    const double tau = double(j) / S;
    float r[NW_RECORD];
    // Record and value are interpolated linearly and the profile is applied afterwards, at each
    // sample. Applying it to the ends and interpolating its result would give the straight line
    // again.
    for (int c = 0; c < NW_RECORD; ++c) r[c] = float(rL[c] + (rU[c] - rL[c]) * tau);
    samples[j] = near_wall_value(e.raw[e.L] + (e.raw[e.U] - e.raw[e.L]) * tau, r);
  }
  for (int32_t k = kL + 1; k <= kU; ++k) t[k] = palette_position(samples, S, lo + k / density);
}

}  // namespace

void CSectionBuilder::CutIsolines(SECTION_TRIANGLE* T, const double n[3]) {
  const int32_t M = req.iso_levels;
  const double lo = req.iso_min, hi = req.iso_max;
  const bool near_wall = T->near_wall != nullptr && iso_parameter->m_flags[VF_NEAR_WALL_PROFILE];
  double v[3];
  corner_values(T, T->iso_values, near_wall, v);
  if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return;
  // A triangle with all corners above or all below the widened range has no line in it.
  if ((v[0] > hi && v[1] > hi && v[2] > hi) || (v[0] < lo && v[1] < lo && v[2] < lo)) return;
  auto band = [&](double x) {
    if (x <= lo) return 0;
    if (x >= hi) return M - 1;
    const double b = std::trunc((x - lo) * req.iso_density);
    return b >= M - 1 ? M - 1 : int32_t(b);
  };
  // a: the last vertex not below both others; c: the last other vertex not
  // above both others; b the remaining one.
  int32_t a = 0;
  for (int32_t k = 0; k < 3; ++k)
    if (v[k] >= v[(k + 1) % 3] && v[k] >= v[(k + 2) % 3]) a = k;
  // With equal corners the two choices could fall on the same vertex, so the one already taken is
  // excluded. If nothing is left, the next vertex serves.
  int32_t c = -1;
  for (int32_t k = 0; k < 3; ++k)
    if (k != a && v[k] <= v[(k + 1) % 3] && v[k] <= v[(k + 2) % 3]) c = k;
  if (c < 0) c = (a + 1) % 3;
  // The three indexes add up to 3, which leaves the remaining one.
  const int32_t b = 3 - a - c;
  const int32_t ka = band(v[a]), kb = band(v[b]), kc = band(v[c]);
  double tab[kMaxFillLevels + 2], tac[kMaxFillLevels + 2], tbc[kMaxFillLevels + 2];
  edge_level_crossings(tab, M, SEdge{T, T->iso_values, v, a, b}, ka, kb, lo, req.iso_density, near_wall);
  edge_level_crossings(tac, M, SEdge{T, T->iso_values, v, a, c}, ka, kc, lo, req.iso_density, near_wall);
  edge_level_crossings(tbc, M, SEdge{T, T->iso_values, v, b, c}, kb, kc, lo, req.iso_density, near_wall);
  const int32_t crossings = (ka - kb) + (ka - kc) + (kb - kc);
  if (crossings == 0 || crossings % 2 != 0) return;
  double P[3][3];
  for (int k = 0; k < 3; ++k)
    for (int d = 0; d < 3; ++d) P[k][d] = T->vertices[3 * k + d];
  // A line that crosses the triangle cuts the edge from the highest to the lowest corner and one
  // of the two others. For corners 35, 22 and 5 with lines every 10, the line at 30 ends on the
  // edge from 35 to 22, those at 20 and 10 on the edge from 22 to 5.
  for (int32_t i = ka; i >= 0 && tac[i] >= 0; --i) {
    double x[3], y[3];
    lerp(P[a], P[c], tac[i], x);
    if (tab[i] >= 0)
      lerp(P[a], P[b], tab[i], y);
    else if (tbc[i] >= 0)
      lerp(P[b], P[c], tbc[i], y);
    else
      break;
    AppendSegment(i, x, y, n);
  }
}

void CSectionBuilder::CutTriangle(SECTION_TRIANGLE* T) {
  const int32_t N = req.fill_levels;
  const bool fill = req.fill_on && (T->flags & 4);
  const bool iso = req.iso_on && (T->flags & 8);
  double P[3][3];
  for (int k = 0; k < 3; ++k)
    for (int d = 0; d < 3; ++d) P[k][d] = T->vertices[3 * k + d];
  double e1[3], e2[3], n[3];
  for (int d = 0; d < 3; ++d) {
    e1[d] = P[1][d] - P[0][d];
    e2[d] = P[2][d] - P[1][d];
  }
  n[0] = e1[1] * e2[2] - e1[2] * e2[1];
  n[1] = e1[2] * e2[0] - e1[0] * e2[2];
  n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  const double len = std::sqrt(dot3(n, n));
  bool keep = true;
  if (T->source_triangle >= 0 && T->source_triangle < req.triangle_count) {
    const float* vn = req.plot_triangles[T->source_triangle].vertex_normals;
    const double fn[3] = {vn[0], vn[1], vn[2]};
    // Tells whether the corners already turn towards the caller's side of the surface; if not,
    // AppendPiece reverses them. Triangles of wall faces have no request triangle and keep their
    // order.
    keep = dot3(n, fn) > 0;
  }
  if (len > 0) {
    for (double& x : n) x /= len;
  } else {
    // A triangle without area has no normal, and a fixed unit vector takes its place so that no
    // division by zero occurs.
    n[0] = 1;
    n[1] = n[2] = 0;
  }
  const float* V = T->vertices;
  // AppendPiece reads corners, values and the request triangle from here, so this must be set
  // before the first piece.
  height_source_ = T;
  const int32_t heights = req.profile_mode ? 1 : 0;
  auto whole = [&](int32_t record, int32_t h = 0) { AppendPiece(&portion_bands[record], V, 3, n, keep, h); };
  // In profile mode a triangle without a value is left out, since there is no height at which to
  // draw it.
  if (req.fill_on && (T->flags & 1)) {
    if (!req.profile_mode) whole(N);
  } else if (fill) {
    const bool near_wall = T->near_wall != nullptr && fill_parameter->m_flags[VF_NEAR_WALL_PROFILE];
    double v[3];
    corner_values(T, T->fill_values, near_wall, v);
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
      if (!req.profile_mode) whole(N);
    } else if (req.fill_degenerate) {
      whole(0);
    } else if (v[0] > req.fill_max && v[1] > req.fill_max && v[2] > req.fill_max) {
      // Above the scale the piece is drawn in the top band and lifted by the full height, not by
      // values that would carry it higher.
      whole(N - 1, req.profile_mode ? 2 : 0);
    } else if (v[0] < req.fill_min && v[1] < req.fill_min && v[2] < req.fill_min) {
      whole(0);
    } else {
      // The corners are ranked so that a is the highest, b the middle and c the lowest. On a tie
      // the lower index comes first, which keeps the result the same for equal input.
      int32_t a = v[0] >= v[1] && v[0] >= v[2] ? 0 : (v[1] >= v[2] ? 1 : 2);
      const int32_t o1 = (a + 1) % 3, o2 = (a + 2) % 3;
      int32_t b, c;
      if (v[o1] > v[o2] || (v[o1] == v[o2] && o1 < o2)) {
        b = o1;
        c = o2;
      } else {
        b = o2;
        c = o1;
      }
      const int32_t ka = Band(v[a]), kb = Band(v[b]), kc = Band(v[c]);
      double tab[kMaxFillLevels], tac[kMaxFillLevels], tbc[kMaxFillLevels];
      const double lo = req.fill_min, density = req.fill_density;
      edge_level_crossings(tab, N, SEdge{T, T->fill_values, v, a, b}, ka, kb, lo, density, near_wall);
      edge_level_crossings(tac, N, SEdge{T, T->fill_values, v, a, c}, ka, kc, lo, density, near_wall);
      edge_level_crossings(tbc, N, SEdge{T, T->fill_values, v, b, c}, kb, kc, lo, density, near_wall);
      const int32_t crossings = (ka - kb) + (ka - kc) + (kb - kc);
      // No level lies between the corners, so the triangle keeps its shape and takes one colour.
      if (crossings == 0) {
        whole(Band(v[0]), heights);
      } else if (crossings % 2 != 0) {
        if (!req.profile_mode) whole(N);
      } else {
        // The pieces below are built along a, b, c. If b does not follow a in the original order,
        // that direction is reversed and the wish to keep or turn has to be inverted with it.
        const bool ko = b == (a + 1) % 3 ? keep : !keep;
        auto X = [&](int32_t from, int32_t to, const double* t, int32_t k, float* out) {
          double x[3];
          lerp(P[from], P[to], t[k], x);
          to_floats(x, out, 3);
        };
        auto Pf = [&](int32_t k, float* out) { to_floats(P[k], out, 3); };
        float q[12];
        bool leftAB = true;
        // Band ka.
        if (tab[ka] >= 0) {
          Pf(a, q);
          X(a, b, tab, ka, q + 3);
          X(a, c, tac, ka, q + 6);
          AppendPiece(&portion_bands[ka], q, 3, n, ko, heights);
        } else {
          // The middle corner lies in the top band too, so the first piece reaches over it to the
          // edge between b and c.
          Pf(a, q);
          Pf(b, q + 3);
          X(b, c, tbc, ka, q + 6);
          X(a, c, tac, ka, q + 9);
          AppendPiece(&portion_bands[ka], q, 4, n, ko, heights);
          leftAB = false;
        }
        for (int32_t k = ka - 1; k > kc; --k) {
          // The level j is the upper border of band k and level k its lower one, so neighbouring
          // pieces are built from the same crossing points.
          const int32_t j = k + 1;
          if (leftAB && tab[k] >= 0) {
            X(a, c, tac, j, q);
            X(a, b, tab, j, q + 3);
            X(a, b, tab, k, q + 6);
            X(a, c, tac, k, q + 9);
            AppendPiece(&portion_bands[k], q, 4, n, ko, heights);
          } else if (leftAB) {
            // The band contains the middle corner, where the outline bends from one edge to the
            // other. The five-cornered part is written as a triangle and a quad, and from here on
            // the left side follows the edge from b to c.
            X(a, c, tac, j, q);
            X(a, b, tab, j, q + 3);
            Pf(b, q + 6);
            AppendPiece(&portion_bands[k], q, 3, n, ko, heights);
            X(a, c, tac, j, q);
            Pf(b, q + 3);
            X(b, c, tbc, k, q + 6);
            X(a, c, tac, k, q + 9);
            AppendPiece(&portion_bands[k], q, 4, n, ko, heights);
            leftAB = false;
          } else {
            X(a, c, tac, j, q);
            X(b, c, tbc, j, q + 3);
            X(b, c, tbc, k, q + 6);
            X(a, c, tac, k, q + 9);
            AppendPiece(&portion_bands[k], q, 4, n, ko, heights);
          }
        }
        // The lowest band has no lower border and ends at c. It is a quad if the middle corner
        // lies in it too, else a triangle.
        if (ka > kc) {
          const int32_t j = kc + 1;
          if (leftAB) {
            Pf(b, q);
            Pf(c, q + 3);
            X(a, c, tac, j, q + 6);
            X(a, b, tab, j, q + 9);
            AppendPiece(&portion_bands[kc], q, 4, n, ko, heights);
          } else {
            Pf(c, q);
            X(a, c, tac, j, q + 3);
            X(b, c, tbc, j, q + 6);
            AppendPiece(&portion_bands[kc], q, 3, n, ko, heights);
          }
        }
      }
    }
  }
  if (iso) CutIsolines(T, n);
}

int32_t CSectionBuilder::Portion(double* progress, SECTION_PORTION** bands, ISOLINE_PORTION** isolines,
                                 int32_t* finished) {
  if (!req.fill_on && !req.iso_on) {
    *finished = 1;
    return 1;
  }
  // The buffers are made on the first call and reused by the later ones, which only set the counts
  // back. What a call returns is therefore valid until the next call and must be drawn or copied
  // before it.
  if (portion_bands == nullptr && portion_isolines == nullptr) {
    if (req.fill_on) {
      portion_bands = new_band_records(req.fill_levels + 1);
      if (portion_bands == nullptr) return 0;
      for (int32_t i = 0; i <= req.fill_levels; ++i) {
        SECTION_PORTION& r = portion_bands[i];
        r.level = double(i) / req.fill_levels;
        // If an array cannot be had, the band stays without room. The first piece meant for it
        // then marks the portion as broken and the call returns 0.
        if (req.keep_normals && (!array_reserve(r.quad_normals, kBandPieces, 12) ||
                                 !array_reserve(r.triangle_normals, kBandPieces, 12)))
          continue;
        if (array_reserve(r.quads, kBandPieces, 48)) array_reserve(r.triangles, kBandPieces, 36);
      }
    }
    if (req.iso_on) {
      portion_isolines = new (std::nothrow) ISOLINE_PORTION[size_t(req.iso_levels)]();
      if (portion_isolines == nullptr) return 0;
      const int32_t M = req.iso_levels - 2;
      for (int32_t i = 0; i < req.iso_levels; ++i) {
        ISOLINE_PORTION& r = portion_isolines[i];
        // The first and last records belong to the two intervals added by FinishRanges. With 5
        // levels requested there are 7 records, and records 1 to 6 get the levels 0, 0.2 and so on
        // up to 1. The caller is given the array from record 1.
        r.level = M > 0 ? double(i - 1) / M : 0.0;
        array_reserve(r.segment_normals, kIsoNormals, sizeof(float));
        // Six floats make a segment and three a normal, so both reservations hold 100 segments.
        array_reserve(r.points, kIsoPoints, sizeof(float));
      }
    }
    portion_total = work_stack.count;
  } else {
    if (portion_bands != nullptr)
      for (int32_t i = 0; i <= req.fill_levels; ++i) portion_bands[i].triangles.count = portion_bands[i].quads.count = 0;
    if (portion_isolines != nullptr)
      for (int32_t i = 0; i < req.iso_levels; ++i) portion_isolines[i].point_count = portion_isolines[i].label_count = 0;
  }
  portion_full = 0;
  broken_ = false;
  while (true) {
    if (work_stack.count == 0) {
      *finished = 1;
      break;
    }
    // Triangles are taken from the end, so the stack shrinks block by block and no index has to be
    // kept between calls.
    SECTION_TRIANGLE* t = block_list_at<SECTION_TRIANGLE>(work_stack, work_stack.count - 1);
    // The triangle is removed only after it has been cut, as removing it frees its near-wall
    // records and possibly its block.
    CutTriangle(t);
    if (broken_) return 0;  // an output array without room
    ++portions_done;
    block_list_drop_last<SECTION_TRIANGLE>(work_stack);
    if (portion_full) break;
  }
  *progress = portion_total > 0 ? double(portions_done) / portion_total : 1.0;
  *bands = portion_bands;
  *isolines = portion_isolines != nullptr ? portion_isolines + 1 : nullptr;
  return 1;
}

// ---------------------------------------------------------------- exports

int32_t SetCoordinates(SECTION_COORDINATES* request) {
  // No exception leaves the exported functions: a failed allocation and any other failure are
  // logged and turned into the result 0. The result 1 means that portions can be fetched.
  try {
    if (request == nullptr) return 0;
    return SectionBuilder.Build(request);
  } catch (const CPlotMemoryException& e) {
    slv_printf("CPlotMemoryException: allocation ERROR %s(%d)\n", e.file, e.line);
    return 0;
  } catch (...) {
    slv_printf("Error in SetCoordinates() %s(%d)\n", kModule, __LINE__);
    return 0;
  }
}

int32_t GetPortion(double* progress, SECTION_PORTION** bands, ISOLINE_PORTION** isolines, int32_t* finished) {
  try {
    // `finished` is written only at the end of the plot, so the caller has to set it to 0 before
    // the first call and go on calling until it is 1.
    if (progress == nullptr || bands == nullptr || isolines == nullptr || finished == nullptr) return 0;
    return SectionBuilder.Portion(progress, bands, isolines, finished);
  } catch (const CPlotMemoryException& e) {
    slv_printf("CPlotMemoryException: allocation ERROR %s(%d)\n", e.file, e.line);
    return 0;
  } catch (...) {
    slv_printf("Error in GetPortion() %s(%d)\n", kModule, __LINE__);
    return 0;
  }
}

// Ends the plot and with it the band records, line lists and portion buffers that were handed out.
void FreeCoordinates() { SectionBuilder.Free(); }

// The template's body stands in this file alone, so the two element types needed elsewhere are
// instantiated here for the linker.
template SECTION_TRIANGLE* block_list_at<SECTION_TRIANGLE>(const block_list&, int32_t);
template WHOLE_POLYGON* block_list_at<WHOLE_POLYGON>(const block_list&, int32_t);

const float* block_list_floats(const block_list& list, int32_t i, int32_t width) {
  if (i < 0 || i >= list.count || list.last_block < 0) return nullptr;
  // The blocks are searched from the first one on. The range test above guarantees that an end
  // beyond i exists, so the search stops.
  int32_t k = 0;
  while (list.block_ends[k] <= i) ++k;
  const int32_t start = k == 0 ? 0 : list.block_ends[k - 1];
  // The width is the number of floats per element, 9 for triangles, 12 for quads and 3 for
  // normals, and has to match the list. The elements are plain float arrays, which is what allows
  // the block to be read as one run of floats.
  return static_cast<const float*>(list.blocks[k]) + size_t(width) * size_t(i - start);
}
