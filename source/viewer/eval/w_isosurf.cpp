// Isosurfaces of the loaded field (see w_isosurf.h).
#include "viewer/eval/w_isosurf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "viewer/eval/near_wall.h"
#include "viewer/eval/point_locate.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/cv_interpolator.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"

// Cuts a field given on a cell mesh into triangles at up to 16 levels, plain or sorted into colour
// bands, with line segments on them if asked. Prepare checks the request, chooses the parameters
// and divides the base cells under the box into slabs; Loop does one slab per call, fluid before
// solid. A pass registers cvs, evaluates their sample points, then marches tetrahedra whose
// triangles are cut and appended to the results. This one object holds the state of a single
// request, so a new Prepare replaces the earlier one, and Loop(0) must come first because it sizes
// the pools.
CIsoSurfaceBuilder IsoSurfaceBuilder;

namespace {

constexpr const char* kModule = "source/viewer/w_isosurf";
constexpr double kFloatEps = 1.1920928955078125e-07;
constexpr double kDoubleEps = 2.220446049250313e-16;
// Line planes one triangle may cross on one axis before its lines are
// dropped: a spacing far below the triangle's size is a request error.
constexpr double kMaxLinePlanes = 1e4;

// The 27 sample points: per axis 0 low, 1 high, 2 the middle.
struct SSampleTable {
  int8_t at[27][3];
};

// The numbering made here is relied on by the face and edge code below. Numbers 0..7 are corners,
// bit a giving the side on axis a; 8..13 are face centres, 8 + 2 * axis + side; 14 is the cell
// centre; 15..26 are edge midpoints. Sample 5, binary 101, is the corner at high x, low y and high
// z.
constexpr SSampleTable make_sample_table() {
  SSampleTable t{};
  for (int n = 0; n < 8; ++n)
    for (int a = 0; a < 3; ++a) t.at[n][a] = int8_t((n >> a) & 1);
  for (int a = 0; a < 3; ++a)
    for (int s = 0; s < 2; ++s) {
      const int n = 8 + 2 * a + s;
      for (int b = 0; b < 3; ++b) t.at[n][b] = 2;
      t.at[n][a] = int8_t(s);
    }
  for (int b = 0; b < 3; ++b) t.at[14][b] = 2;
  for (int d = 0; d < 3; ++d)
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 2; ++c) {
        // An edge along axis d is numbered from its side b on the next axis and its side c on the
        // one after. For d = 0, b = 1, c = 0 this gives 15 + 4 + 1 = 20, the midpoint of the x
        // edge at high y and low z. split_edge uses the same number less 15, so both must change
        // together.
        const int n = 15 + 4 * ((d + 1) % 3) + b + 2 * c;
        t.at[n][d] = 2;
        t.at[n][(d + 1) % 3] = int8_t(b);
        t.at[n][(d + 2) % 3] = int8_t(c);
      }
  return t;
}

constexpr SSampleTable kSamples = make_sample_table();

void sample_points(const double bounds[6], double out[27][3]) {
  for (int n = 0; n < 27; ++n)
    for (int a = 0; a < 3; ++a) {
      // Bounds come as low and high per axis, so a code of 0 or 1 is also the offset of the bound.
      // Corner coordinates are thus exact copies and only middles are computed: bounds 2 and 3
      // give 2, 3 and 2.5.
      const int8_t w = kSamples.at[n][a];
      out[n][a] = w == 2 ? 0.5 * (bounds[2 * a] + bounds[2 * a + 1]) : bounds[2 * a + w];
    }
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void sub3(const double* a, const double* b, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}

void to_double(const float* f, double* d, int n) {
  for (int i = 0; i < n; ++i) d[i] = double(f[i]);
}

// A point of a polygon with its colour value.
struct SPolyPoint {
  double p[3];
  double c;
};

// Twice the area vector of a polygon (Newell's sum about its first point).
void polygon_area_vector(const SPolyPoint* v, int32_t n, double out[3]) {
  out[0] = out[1] = out[2] = 0;
  // The triangles of a fan about point 0 are summed as vectors, so the result does not depend on
  // the polygon being exactly flat. With fewer than three points the loop does not run and the sum
  // stays zero.
  for (int32_t i = 1; i + 1 < n; ++i) {
    double e1[3], e2[3], g[3];
    sub3(v[i].p, v[0].p, e1);
    sub3(v[i + 1].p, v[0].p, e2);
    cross3(e1, e2, g);
    for (int k = 0; k < 3; ++k) out[k] += g[k];
  }
}

// A polygon whose area vanishes against the square of its size: a piece
// that only touches a clipping plane.
bool degenerate_polygon(const SPolyPoint* v, int32_t n) {
  if (n < 3) return true;
  double g[3];
  polygon_area_vector(v, n, g);
  double size = 0;
  for (int32_t i = 1; i < n; ++i)
    for (int k = 0; k < 3; ++k) size = std::max(size, std::fabs(v[i].p[k] - v[0].p[k]));
  // The negated comparison makes coincident points (0 > 0) and values that are not numbers count
  // as degenerate. Scaling by the squared size keeps the test independent of units: at size 1 the
  // area vector must be longer than 1e-12, at size 0.001 longer than 1e-18.
  return !(std::sqrt(dot3(g, g)) > 1e-12 * size * size);
}

// Keeps the part of a convex polygon where sign * (x - bound) >= 0, x the
// coordinate `axis` (0..2) or the colour (3). Room for `kMaxPoly` points.
constexpr int32_t kMaxPoly = 16;

int32_t clip_polygon(const SPolyPoint* in, int32_t n, SPolyPoint* out, int axis, double bound, double sign) {
  auto coord = [axis](const SPolyPoint& q) { return axis == 3 ? q.c : q.p[axis]; };
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    const SPolyPoint& s = in[i];
    const SPolyPoint& e = in[(i + 1) % n];
    // Signed distances turn both directions of clipping into one test. A point exactly on the
    // bound has distance 0 and is kept.
    const double ds = sign * (coord(s) - bound), de = sign * (coord(e) - bound);
    if (ds >= 0 && k < kMaxPoly) out[k++] = s;
    // A crossing is added when the ends of the edge lie on different sides. If s lies on the bound
    // and e outside, t is 0 and the new point repeats s, which is why the box clipper removes
    // coincident points afterwards.
    if ((ds >= 0) != (de >= 0) && k < kMaxPoly) {
      const double t = ds / (ds - de);
      SPolyPoint q;
      for (int c = 0; c < 3; ++c) q.p[c] = s.p[c] + t * (e.p[c] - s.p[c]);
      q.c = s.c + t * (e.c - s.c);
      // The clipped coordinate is set to the bound itself rather than left to rounding, so the new
      // point passes a later comparison with the same bound exactly. For a cut by colour the
      // colour value is set in the same way.
      if (axis < 3) q.p[axis] = bound;
      else q.c = bound;
      out[k++] = q;
    }
  }
  return k;
}

// The part of a triangle inside a box (bounds inclusive), as triangles with
// colours interpolated linearly: the triangle itself when it lies inside,
// else its clipped polygon fanned around its centroid. Pieces that only
// touch the box are dropped. Returns the triangle count (at most kMaxPoly).
int32_t clip_triangle_to_box(const double tri[9], const double box[6], const double colours[3], double out[][9],
                             double out_colours[][3]) {
  // Each clip of a convex polygon by one plane adds at most one corner, so a triangle cut by six
  // planes has at most nine and fits in kMaxPoly. The two buffers take turns as input and output.
  SPolyPoint a[kMaxPoly], b[kMaxPoly];
  for (int i = 0; i < 3; ++i) {
    std::memcpy(a[i].p, tri + 3 * i, 3 * sizeof(double));
    a[i].c = colours[i];
  }
  int32_t n = 3;
  bool inside = true;
  for (int i = 0; i < 3 && inside; ++i)
    for (int k = 0; k < 3; ++k)
      if (a[i].p[k] < box[2 * k] || a[i].p[k] > box[2 * k + 1]) inside = false;
  if (inside) {
    std::memcpy(out[0], tri, 9 * sizeof(double));
    std::memcpy(out_colours[0], colours, 3 * sizeof(double));
    return 1;
  }
  SPolyPoint* cur = a;
  SPolyPoint* next = b;
  for (int side = 0; side < 6 && n > 0; ++side) {
    // Sides run low x, high x, low y and so on: side / 2 is the axis, and odd sides are upper
    // bounds, which need the sign -1 to keep the part below them.
    n = clip_polygon(cur, n, next, side / 2, box[side], side % 2 == 0 ? 1.0 : -1.0);
    std::swap(cur, next);
  }
  // Clipping at a corner of the box can leave two corners that differ by
  // rounding only: one of them goes, so that the fan has no slivers.
  double scale = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) scale = std::max(scale, std::fabs(cur[i].p[k]));
  // The tolerance follows the largest coordinate at single precision, since the results are stored
  // as floats. With coordinates up to 10 it is about 9.5e-6.
  const double tol = 8 * kFloatEps * scale;
  auto close = [tol](const SPolyPoint& a, const SPolyPoint& b) {
    return std::fabs(a.p[0] - b.p[0]) <= tol && std::fabs(a.p[1] - b.p[1]) <= tol && std::fabs(a.p[2] - b.p[2]) <= tol;
  };
  int32_t kept = 0;
  // Compacts in place: kept never passes i, so no corner is overwritten before it is read. The
  // loop after it compares the last corner with the first, because the polygon is closed.
  for (int32_t i = 0; i < n; ++i)
    if (kept == 0 || !close(cur[i], cur[kept - 1])) cur[kept++] = cur[i];
  while (kept > 1 && close(cur[kept - 1], cur[0])) --kept;
  n = kept;
  if (degenerate_polygon(cur, n)) return 0;
  auto put = [&](int32_t t, const SPolyPoint& p, const SPolyPoint& q, const SPolyPoint& r) {
    const SPolyPoint* v[3] = {&p, &q, &r};
    for (int i = 0; i < 3; ++i) {
      std::memcpy(out[t] + 3 * i, v[i]->p, 3 * sizeof(double));
      out_colours[t][i] = v[i]->c;
    }
  };
  if (n == 3) {
    put(0, cur[0], cur[1], cur[2]);
    return 1;
  }
  // The centre is the mean of the corners, with the mean colour. For a convex polygon it lies
  // inside, so the n fan triangles do not overlap; a quadrilateral gives four triangles.
  SPolyPoint centre{{0, 0, 0}, 0};
  for (int32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) centre.p[k] += cur[i].p[k] / n;
    centre.c += cur[i].c / n;
  }
  for (int32_t i = 0; i < n; ++i) put(i, centre, cur[i], cur[(i + 1) % n]);
  return n;
}

// A float buffer of the results with room for `need` floats: the growth
// rule of the result lists (need + step while need, rounded down to a
// multiple of 64, is at most `small`; else need + need/64). False when the
// capacity would pass the 32-bit count or the buffer cannot grow; the
// buffer is then kept as it was.
bool grow_floats(float** buffer, int32_t* capacity, int64_t need, int64_t small, int64_t step) {
  if (need <= *capacity) return true;
  // Capacities count floats, not bytes. A first triangle needs 9 floats and, with a step of 1000,
  // gets 1009; a need of 70002 is past a limit of 64000 and gets 70002 + 1093 = 71095. The
  // proportional growth keeps the number of reallocations low for large surfaces.
  const int64_t room = (need & ~int64_t{63}) <= small ? need + step : need + need / 64;
  // The byte size must also fit in 32 bits, so the limit is the largest int32 divided by four.
  // Refusing here leaves buffer and capacity untouched and the caller drops only the item it
  // wanted to add.
  if (room > std::numeric_limits<int32_t>::max() / int64_t(sizeof(float))) return false;
  void* grown = m_realloc(*buffer, uint32_t(room * int64_t(sizeof(float))), mem__c_arrays__arr);
  if (grown == nullptr) return false;
  *buffer = static_cast<float*>(grown);
  *capacity = int32_t(room);
  return true;
}

void set_reference(CVisualizationParameter** slot, CVisualizationParameter* p) {
  // The new reference is taken before the old one is given up. If both are the same object, the
  // other order could release its last reference and destroy it.
  if (p != nullptr) p->AddRef();
  if (*slot != nullptr) (*slot)->Release();
  *slot = p;
}

// Copies unit by unit up to the terminating zero; a null pointer gives an empty string instead of
// being read.
std::wstring wide_text(const char16_t* t) {
  std::wstring out;
  for (; t != nullptr && *t != 0; ++t) out.push_back(wchar_t(*t));
  return out;
}

bool eligible_wall(const FACE_W* w) { return w != nullptr && (w->is_type_a() || w->is_type_b() || w->is_type_d()); }

}  // namespace

// ---------------------------------------------------------------- point groups

ISO_POINT_GROUP::~ISO_POINT_GROUP() {
  // The pools create groups with new[] and drop them with delete[], so this destructor is what
  // releases the point buffers when a block goes.
  m_free(&entries.items);
  m_free(&coords.items);
}

bool ISO_POINT_GROUP::Append(int32_t cv_id, uint8_t sample, const double p[3]) {
  // The count may not pass the largest 16-bit value, so a group that is full refuses the point
  // instead of wrapping round to 0.
  if (count == std::numeric_limits<uint16_t>::max()) return false;
  const int32_t need_entries = count + 1, need_coords = 3 * (count + 1);
  if (need_entries > entries.allocated) {
    // The first allocation has room for 29 entries, and the one for coordinates for 87 = 3 * 29
    // doubles, so the 27 samples of one cv fit without growing. Later growth is by two points
    // while small, then by 1/64.
    const int32_t room = entries.allocated == 0 ? 29
                         : (need_entries & ~63) <= 128 ? need_entries + 2
                                                        : need_entries + need_entries / 64;
    void* grown = m_realloc(entries.items, uint32_t(room) * sizeof(ISO_GROUP_ENTRY), mem__c_arrays__arr);
    if (grown == nullptr) return false;
    entries.items = grown;
    entries.allocated = room;
  }
  // If this second buffer cannot grow, the first may already be larger, but its allocated size was
  // updated with it and count is unchanged. The group therefore stays consistent and still holds
  // its earlier points.
  if (need_coords > coords.allocated) {
    const int32_t room = coords.allocated == 0 ? 87
                         : (need_coords & ~63) <= 384 ? need_coords + 6
                                                       : need_coords + need_coords / 64;
    void* grown = m_realloc(coords.items, uint32_t(room) * sizeof(double), mem__c_arrays__arr);
    if (grown == nullptr) return false;
    coords.items = grown;
    coords.allocated = room;
  }
  static_cast<ISO_GROUP_ENTRY*>(entries.items)[count] = ISO_GROUP_ENTRY{cv_id, sample};
  std::memcpy(static_cast<double*>(coords.items) + 3 * count, p, 3 * sizeof(double));
  ++count;
  return true;
}

// ---------------------------------------------------------------- pools

template <class T>
bool CIsoPool<T>::Init(int32_t n) {
  // An id finds its record through index_, while the records themselves sit in blocks that never
  // move. Pointers returned by Take therefore stay valid while the pool grows, until Reset or
  // Free. A size of 0 still allocates one slot, but Find and Take refuse every id then.
  Free();
  peak_used_ = peak_capacity_ = 0;
  size_ = std::max(n, 0);
  index_ = static_cast<T**>(m_calloc(uint32_t(std::max(size_, 1)), sizeof(T*), mem__c_arrays__arr));
  blocks_ = static_cast<T**>(m_calloc(100, sizeof(T*), mem__c_arrays__base));
  if (index_ == nullptr || blocks_ == nullptr) {
    Free();
    return false;
  }
  block_room_ = 100;
  if (!NewBlock(100)) {
    Free();
    return false;
  }
  return true;
}

template <class T>
bool CIsoPool<T>::NewBlock(int32_t records) {
  // Only the table of block pointers is reallocated here, never the records.
  if (block_count_ == block_room_) {
    const int64_t room = int64_t(block_room_) + 100;
    void* grown = m_realloc(blocks_, uint32_t(room * int64_t(sizeof(T*))), mem__c_arrays__base);
    if (grown == nullptr) return false;
    blocks_ = static_cast<T**>(grown);
    block_room_ = int32_t(room);
  }
  // The trailing parentheses value-initialise the records. The block is entered in the table
  // before the capacity is raised, so a failed allocation changes neither.
  T* block = new (std::nothrow) T[size_t(records)]();
  if (block == nullptr) return false;
  blocks_[block_count_++] = block;
  // last_start_ is the number of records in all earlier blocks. Take subtracts it from used_, so a
  // new block may be added only when the earlier ones are full.
  last_start_ = capacity_;
  capacity_ += records;
  return true;
}

template <class T>
T* CIsoPool<T>::Find(int32_t id) const {
  if (index_ == nullptr || id < 0 || id >= size_) return nullptr;
  return index_[id];
}

template <class T>
T* CIsoPool<T>::Take(int32_t id) {
  if (index_ == nullptr || id < 0 || id >= size_) return nullptr;
  // Asking again for an id returns the record it already has, so repeated calls neither use up
  // records nor lose what was stored.
  if (index_[id] != nullptr) return index_[id];
  if (used_ == capacity_) {
    // Capacity grows by 100 up to 6500 records and by 1/64 after that: 6500 becomes 6500 + 101 =
    // 6601, and the new block holds just the 101 added records.
    const int32_t room = (capacity_ & ~63) <= 6400 ? capacity_ + 100 : capacity_ + capacity_ / 64;
    if (!NewBlock(room - capacity_)) return nullptr;
  }
  // Blocks fill in order: the next record lies in the last block.
  T* record = &blocks_[block_count_ - 1][used_ - last_start_];
  ++used_;
  index_[id] = record;
  return record;
}

template <class T>
bool CIsoPool<T>::Reset() {
  // A pool that was never set up, or was freed, reports false. Otherwise the index and block
  // tables are kept and only the records are replaced, so that a slab does not hold on to the
  // memory of a larger one before it.
  if (index_ == nullptr) return false;
  peak_used_ = std::max(peak_used_, used_);
  peak_capacity_ = std::max(peak_capacity_, capacity_);
  // The index is cleared before the blocks are deleted, as its entries point into them.
  std::memset(index_, 0, sizeof(T*) * size_t(std::max(size_, 1)));
  for (int32_t b = 0; b < block_count_; ++b) delete[] blocks_[b];
  block_count_ = 0;
  capacity_ = 0;
  last_start_ = 0;
  used_ = 0;
  if (!NewBlock(100)) {
    Free();
    return false;
  }
  return true;
}

template <class T>
void CIsoPool<T>::Free() {
  // Works on an empty or half-built pool too: block_count_ then tells exactly how many blocks
  // exist. Zeroing size_ makes Find and Take refuse every id. The peak figures are left as they
  // are.
  for (int32_t b = 0; b < block_count_; ++b) delete[] blocks_[b];
  m_free(&blocks_);
  m_free(&index_);
  size_ = 0;
  block_count_ = 0;
  block_room_ = 0;
  capacity_ = 0;
  last_start_ = 0;
  used_ = 0;
}

// The member functions are defined in this source file, so the two record types used must be
// instantiated here for other sources to link against them.
template class CIsoPool<ISO_CV_SAMPLES>;
template class CIsoPool<ISO_POINT_GROUP>;

// ---------------------------------------------------------------- the builder

CIsoSurfaceBuilder::~CIsoSurfaceBuilder() {
  samples_pool.Free();
  groups_pool.Free();
  ReleaseParams();
}

void CIsoSurfaceBuilder::ReleaseParams() {
  for (auto** p : {&fluid_param, &solid_param, &fluid_colour, &solid_colour}) set_reference(p, nullptr);
}

void CIsoSurfaceBuilder::DestroyResults(ISO_LEVEL_RESULT* results) {
  // The result block does not carry its own dimensions; the entry made by Prepare tells how many
  // levels and band lists to release. A pointer without an entry is ignored. The caller must null
  // its own copy of the pointer.
  for (auto it = handed_.begin(); it != handed_.end(); ++it) {
    if (it->results != results) continue;
    for (int32_t l = 0; l < it->levels; ++l) {
      ISO_LEVEL_RESULT& r = results[l];
      m_free(&r.triangles);
      m_free(&r.segments);
      m_free(&r.segment_normals);
      if (r.bands != nullptr) {
        for (int32_t b = 0; b < it->bands; ++b) m_free(&r.bands[b].points);
        delete[] r.bands;
        r.bands = nullptr;
      }
    }
    delete[] results;
    // Erasing invalidates the iterator, hence the immediate return.
    handed_.erase(it);
    return;
  }
}

int32_t CIsoSurfaceBuilder::Prepare(ISO_SURFACE* r) {
  // Cleared first, so that any refusal below leaves Loop with nothing to do rather than working on
  // a half-changed state.
  prepared = false;
  slab_count = 0;
  pass_empty_[0] = pass_empty_[1] = false;
  if (r == nullptr) return 0;
  // The results of an earlier prepare on this record, never freed.
  if (r->results != nullptr) {
    // The record's pointer is acted on only if it is found among the blocks handed out, so an
    // uninitialised value in a caller's record is compared but never followed. The break is needed
    // because DestroyResults removes an entry from the list being walked.
    for (const SHanded& h : handed_)
      if (h.results == r->results) {
        DestroyResults(r->results);
        r->results = nullptr;
        break;
      }
  }
  // Only the address is kept: the record must stay alive and in place until the last Loop call,
  // which reads its levels, box and options and writes into its results.
  request = r;
  if (r->level_count < 1 || r->level_count > 16) return 0;
  if (r->colour_by_param && (r->band_count < 1 || r->band_count > 255)) return 0;
  if (VisParams == nullptr || BaseBricks == nullptr || nCells <= 0) return 0;
  for (int a = 0; a < 3; ++a)
    if (BasePlanes[a] == nullptr || nBase[a] <= 0) return 0;

  CVisualizationParameter* p = VisParams->Lookup(wide_text(r->param_guid), false);
  if (p == nullptr) return 0;
  CVisualizationParameter* q = nullptr;
  if (r->colour_by_param) {
    q = VisParams->Lookup(wide_text(r->colour_guid), false);
    if (q == nullptr) return 0;
  }
  // The parameter that stands for a one-value-per-medium parameter
  // (Temperature) in each medium.
  auto in_fluid = [](CVisualizationParameter* x) {
    return x->m_location == 0 ? VisParams->Special(SP_FLUID_TEMPERATURE) : x;
  };
  auto in_solid = [](CVisualizationParameter* x) {
    return x->m_location == 0 ? VisParams->Special(SP_SOLID_TEMPERATURE) : x;
  };
  const bool fluid_field = nCV_fluid > 0;
  const bool solid_field = solid_conduction_flag != 0 && nCV_solid > 0;

  // A medium takes part only if the parameter exists in it and the field has cvs of it. In the
  // fluid the locations 1 and 3 are accepted, in the solid 2 and 3; with another one the reference
  // is dropped and the medium is left out.
  if (!p->m_flags[VF_FLUID] || !fluid_field) {
    set_reference(&fluid_param, nullptr);
  } else {
    set_reference(&fluid_param, in_fluid(p));
    if (cv_cache_fluid() == nullptr) return 0;
    if (fluid_param != nullptr && fluid_param->m_location != 1 && fluid_param->m_location != 3)
      set_reference(&fluid_param, nullptr);
  }
  if (!p->m_flags[VF_SOLID] || !solid_field) {
    set_reference(&solid_param, nullptr);
  } else {
    set_reference(&solid_param, in_solid(p));
    if (cv_cache_solid() == nullptr) return 0;
    if (solid_param != nullptr && solid_param->m_location != 2 && solid_param->m_location != 3)
      set_reference(&solid_param, nullptr);
  }
  if (!r->colour_by_param) {
    set_reference(&fluid_colour, nullptr);
    set_reference(&solid_colour, nullptr);
  } else {
    set_reference(&fluid_colour, q->m_flags[VF_FLUID] && fluid_field ? in_fluid(q) : nullptr);
    if (fluid_colour != nullptr && fluid_colour->m_location != 1 && fluid_colour->m_location != 3)
      set_reference(&fluid_colour, nullptr);
    set_reference(&solid_colour, q->m_flags[VF_SOLID] && solid_field ? in_solid(q) : nullptr);
    if (solid_colour != nullptr && solid_colour->m_location != 2 && solid_colour->m_location != 3)
      set_reference(&solid_colour, nullptr);
    // With colouring asked for, a medium that has no colour parameter loses its value parameter
    // too, so that no triangle is made without a colour. If this leaves neither medium, the
    // request is refused.
    if (fluid_colour == nullptr) set_reference(&fluid_param, nullptr);
    if (solid_colour == nullptr) set_reference(&solid_param, nullptr);
  }
  if (fluid_param == nullptr && solid_param == nullptr) return 0;

  // The base cells under the box. A box that misses the base mesh on an
  // axis gives an empty range: nothing of an earlier request is re-used.
  for (int a = 0; a < 3; ++a) {
    const double* X = BasePlanes[a];
    const int32_t n = nBase[a];
    const double lo = r->box[2 * a], hi = r->box[2 * a + 1];
    // The first cell is the lowest whose upper plane reaches lo, the last the highest whose lower
    // plane is not above hi, so cells that only touch the box count. With planes 0, 1, 2, 3 and a
    // box from 1 to 1.5 the range is cells 0 to 1. Bounds that are not numbers match nothing and
    // end in a refusal.
    int32_t first = -1, last = -1;
    for (int32_t i = 1; i <= n && first < 0; ++i)
      if (lo <= X[i]) first = i - 1;
    for (int32_t i = n - 1; i >= 0 && last < 0; --i)
      if (hi >= X[i]) last = i;
    if (first < 0 || last < 0 || last < first) return 0;
    range[2 * a] = first;
    range[2 * a + 1] = last;
  }
  // Sweeping along the axis with the most base cells keeps the slabs thin in number of cells; on a
  // tie the lower axis wins.
  sweep_axis = 0;
  for (int a = 1; a < 3; ++a)
    if (range[2 * a + 1] - range[2 * a] > range[2 * sweep_axis + 1] - range[2 * sweep_axis]) sweep_axis = a;
  // Four base cells per slab, rounded up: a range of 0 to 9 has ten cells and gives (9 + 4) / 4 =
  // 3 slabs, the last with two cells. The caller runs Loop with 0 up to this count less one.
  const int32_t count = (range[2 * sweep_axis + 1] - range[2 * sweep_axis] + 4) / 4;
  if (count <= 0) return 0;

  auto* results = new (std::nothrow) ISO_LEVEL_RESULT[size_t(r->level_count)]();
  if (results == nullptr) return 0;
  const int32_t bands = r->colour_by_param ? r->band_count + 1 : 0;
  // The entry is made before the band lists are allocated, so that DestroyResults can undo a
  // partly built block: levels not reached yet still have a null bands pointer.
  handed_.push_back(SHanded{results, r->level_count, bands});
  if (bands > 0) {
    for (int32_t l = 0; l < r->level_count; ++l) {
      results[l].bands = new (std::nothrow) ISO_BAND_LIST[size_t(bands)]();
      if (results[l].bands == nullptr) {
        DestroyResults(results);
        return 0;
      }
    }
  }
  // Published only when the whole block exists, so after a failed allocation the record does not
  // point to released memory.
  r->results = results;
  r->solid_pass = solid_param != nullptr && (!r->colour_by_param || solid_colour != nullptr) ? 1 : 0;
  for (CVisualizationParameter* x : {fluid_param, solid_param, fluid_colour, solid_colour})
    if (x != nullptr) request_parameter_values(x);

  // The mesh-line tolerance of each axis: its smallest base spacing
  // scaled to single precision.
  for (int a = 0; a < 3; ++a) {
    // A spacing of 0.01 gives a tolerance of about 1.2e-9, far below any cell size, so only edges
    // lying in a base plane are taken as mesh lines.
    double h = std::numeric_limits<double>::infinity();
    for (int32_t i = 0; i < nBase[a]; ++i) h = std::min(h, BasePlanes[a][i + 1] - BasePlanes[a][i]);
    line_tolerance_[a] = h * kFloatEps;
  }
  lines_logged_ = false;
  prepared = true;
  slab_count = count;
  return count;
}

int32_t CIsoSurfaceBuilder::Loop(int32_t i) {
  if (!prepared || request == nullptr || i < 0 || i >= slab_count) return 0;
  // A field loaded since prepare may have fewer base cells than its range.
  if (BaseBricks == nullptr) return 0;
  for (int a = 0; a < 3; ++a)
    if (range[2 * a + 1] >= nBase[a]) return 0;
  if (i == 0) {
    // Ids count per medium; a field whose ids run past its counts still
    // gets a slot for each of them.
    int32_t n = std::max(nCV_fluid, nCV_solid);
    // Fluid and solid ids may overlap. They can share one pool size because each pass ends with
    // empty pools before the other begins.
    int32_t top_id[2] = {-1, -1};  // the largest id of the fluid and of the solid cvs
    CV* first_cv[2] = {nullptr, nullptr};
    for (int32_t k = 0; CV_arr != nullptr && k < nCV_fluid + nCV_solid; ++k) {
      CV* cv = CV_arr[k];
      if (cv == nullptr) continue;
      // The largest int32 is left out because adding 1 to it would overflow; a cv with such an id
      // finds no slot and is passed over by Register.
      if (cv->id >= n && cv->id < std::numeric_limits<int32_t>::max()) n = cv->id + 1;
      const int m = cv->is_solid() ? 1 : 0;
      top_id[m] = std::max(top_id[m], cv->id);
      if (first_cv[m] == nullptr && cv->id >= 0) first_cv[m] = cv;
    }
    pass_empty_[0] = NothingToRegister(fluid_param, first_cv[0], top_id[0]);
    pass_empty_[1] = NothingToRegister(solid_param, first_cv[1], top_id[1]);
    pools_ok_ = samples_pool.Init(n) && groups_pool.Init(n);
    if (!pools_ok_) {
      samples_pool.Free();
      groups_pool.Free();
      return 0;
    }
  }
  // After a first call that could not allocate, later calls do nothing.
  if (!pools_ok_) return 0;
  const int32_t solid = request->solid_pass;
  // The record's solid_pass is switched between the passes, so a guard puts the caller's value
  // back on every way out, an exception included. Without it a later Loop call would read the
  // wrong value and could skip the solid.
  struct SRestore {
    ISO_SURFACE* r;
    int32_t v;
    ~SRestore() { r->solid_pass = v; }
  } restore{request, solid};
  request->solid_pass = 0;
  int32_t result = 1;
  if (fluid_param != nullptr && (!request->colour_by_param || fluid_colour != nullptr)) result = SlabPass(i);
  request->solid_pass = solid;
  if (solid == 0 || result == 0 || solid_param == nullptr || (request->colour_by_param && solid_colour == nullptr))
    return result;
  return SlabPass(i);
}

int32_t CIsoSurfaceBuilder::SlabPass(int32_t i) {
  int32_t slab[6];
  std::memcpy(slab, range, sizeof slab);
  const int a = sweep_axis;
  // Slabs share no base cell. With a range starting at 5, slab 1 covers cells 9 to 12 on the sweep
  // axis, cut off at the end of the range.
  slab[2 * a] = range[2 * a] + 4 * i;
  slab[2 * a + 1] = std::min(range[2 * a] + 4 * i + 3, range[2 * a + 1]);
  collected = false;
  const bool solid = SolidPass();
  // No cv of this medium can pass the reject test: the walk would find
  // nothing to register.
  if (pass_empty_[solid ? 1 : 0]) return 1;
  CBrickIterator it;
  it.SetBox(slab);
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    if (b->cv == nullptr) continue;
    // A brick keeps its fluid cvs first: 0 up to n_fluid are fluid, n_fluid up to n_cv solid.
    const int from = solid ? b->n_fluid : 0, to = solid ? b->n_cv : b->n_fluid;
    for (int k = from; k < to; ++k) {
      CV* cv = &b->cv[k];
      if (solid && cv->id < 0) continue;
      Register(cv);
    }
  }
  // Nothing was taken from the pools, so they are still empty and need no reset.
  if (!collected) return 1;
  // All groups are evaluated before any cv is polygonised, since Evaluate writes the values into
  // the sample records that Polygonise reads. Both loops go from the highest id down, which also
  // fixes the order of the stored triangles.
  for (int32_t id = groups_pool.Size() - 1; id >= 0; --id)
    if (ISO_POINT_GROUP* g = groups_pool.Find(id)) Evaluate(g);
  for (int32_t id = samples_pool.Size() - 1; id >= 0; --id)
    if (ISO_CV_SAMPLES* s = samples_pool.Find(id)) Polygonise(s);
  // Emptying the pools after each pass bounds the memory by one slab. If this fails, the pools are
  // given up and later calls return 0, while the triangles stored so far stay in the results.
  if (!samples_pool.Reset() || !groups_pool.Reset()) {
    samples_pool.Free();
    groups_pool.Free();
    pools_ok_ = false;
  }
  return 1;
}

// ---------------------------------------------------------------- registration

bool CIsoSurfaceBuilder::NothingToRegister(CVisualizationParameter* P, CV* any_cv, int32_t top_id) {
  // True is returned only when it is certain that no cv can be crossed; every doubt gives false,
  // which costs a walk through the cells but loses no surface. Location 3 is excluded since
  // Register compares cell values there, not ranges.
  if (P == nullptr || P->m_location == 3 || any_cv == nullptr || request == nullptr) return false;
  // Loads the parameter's per-cv ranges when the field has them.
  double lo = 0, hi = 0;
  if (P->GetCVRange(any_cv, &lo, &hi) != 1 || P->m_cvRanges == nullptr) return false;
  // Every cv of the medium must have its range: the reject test keeps a cv
  // without one (an id past the table, or an entry the parameter marks
  // with the largest double).
  const int64_t items = P->m_cvRangesLength / 2;
  if (top_id < 0 || top_id >= items) return false;
  constexpr double kUnset = std::numeric_limits<double>::max();
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (int64_t k = 0; k < items; ++k) {
    const double a = P->m_cvRanges[2 * k], b = P->m_cvRanges[2 * k + 1];
    // The negated test also catches a range that is not a number. One such entry spoils the whole
    // answer, as its cv would be kept by Register.
    if (!(a <= b) || a == kUnset || b == kUnset) return false;
    low = std::min(low, a);
    high = std::max(high, b);
  }
  // A level strictly inside some cv's range lies strictly inside the
  // union of the ranges.
  for (int32_t l = 0; l < request->level_count; ++l)
    if (low < request->levels[l] && request->levels[l] < high) return false;
  return true;
}

int32_t CIsoSurfaceBuilder::Register(CV* cv) {
  CVisualizationParameter* P = Param();
  if (P == nullptr || cv == nullptr || cv->brick == nullptr) return 1;
  const bool solid = SolidPass();
  const int32_t levels = request->level_count;
  const double* lv = request->levels;
  BRICK* B = cv->brick;
  if (P->m_location != 3) {
    double lo = 0, hi = 0;
    if (P->GetCVRange(cv, &lo, &hi) == 1) {
      bool crossed = false;
      // Strict on both sides, so a cv with a constant value equal to the level is rejected. If no
      // range can be had, the cv is kept and the marching decides.
      for (int32_t l = 0; l < levels && !crossed; ++l) crossed = lo < lv[l] && lv[l] < hi;
      if (!crossed) return 1;
    }
  } else {
    // One value per cell: kept when a level lies between the cell's value
    // and that of an adjacent cell of the pass's medium.
    auto cell_value = [P](const BRICK* b, double* v) {
      if (P->m_values[0] == nullptr || b->cell < 0 || b->cell >= P->m_counts[0]) return false;
      *v = P->m_values[0][b->cell];
      return true;
    };
    double own = 0;
    BRICK** list = nullptr;
    int32_t n = 0;
    if (cell_value(B, &own) && CBrickNeighbours::Get(B->cell, &list, &n) == 1) {
      bool crossed = false;
      for (int32_t k = 0; k < n && !crossed; ++k) {
        const BRICK* adj = list[k];
        if (adj == nullptr || (solid ? adj->n_fluid == adj->n_cv : adj->n_fluid == 0)) continue;
        double other = 0;
        if (!cell_value(adj, &other)) continue;
        // Uses the same side rule as March, where a value equal to the level is on the lower side.
        // With 3 here and 5 next door, level 4 keeps the cv and level 5 does not.
        for (int32_t l = 0; l < levels && !crossed; ++l) crossed = (own > lv[l]) != (other > lv[l]);
      }
      if (!crossed) return 1;
    }
  }
  const int32_t id = cv->id;
  // Ids outside the pool are passed over before collected is set, so a slab made up of such cvs
  // alone ends without evaluation.
  if (id < 0 || id >= samples_pool.Size()) return 1;
  collected = true;
  ISO_CV_SAMPLES* record = samples_pool.Take(id);
  if (record == nullptr) return 1;
  record->cv = cv;
  double bounds[6], pts[27][3];
  B->get_bounds(bounds);
  sample_points(bounds, pts);
  ISO_POINT_GROUP* group = groups_pool.Take(id);
  if (group == nullptr) return 1;
  // Every point is stored with the id and sample number it belongs to, so that Evaluate can hand
  // the value back to the right record.
  for (int p = 0; p < 27; ++p)
    if (!group->Append(id, uint8_t(p), pts[p])) break;
  group->cv = cv;
  return 1;
}

// ---------------------------------------------------------------- evaluation

void CIsoSurfaceBuilder::Evaluate(ISO_POINT_GROUP* group) {
  CVisualizationParameter* P = Param();
  CVisualizationParameter* Q = Colour();
  if (P == nullptr || group == nullptr || group->cv == nullptr || group->count == 0) return;
  const bool solid = SolidPass();
  const int32_t n = group->count;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Three values per point leave room for vectors. A point that the evaluation leaves unwritten
  // stays not a number, and March then drops the tetrahedra that use it.
  work_values_.assign(size_t(3 * n), nan);
  work_colours_.assign(size_t(3 * n), nan);
  const auto* pts = static_cast<const double*>(group->coords.items);
  auto evaluate = [&](CVisualizationParameter* x, std::vector<double>& out) {
    SPointParameter sp;
    sp.object = x;
    sp.location = x->m_location;
    sp.vector = x->m_vector;
    const int32_t option = solid && x->m_id == VP_ID_SOLID_TEMPERATURE ? 1 : 5;
    evaluate_points(group->cv->brick, group->cv, nullptr, pts, n, out.data(), 1, &sp, option);
    // A vector is replaced by its length, in place. Going upwards is essential: entry k is written
    // from entries 3k to 3k + 2, so the ones still to be read are never overwritten.
    if (x->m_vector)
      for (int32_t k = 0; k < n; ++k)
        out[size_t(k)] = std::sqrt(out[3 * size_t(k)] * out[3 * size_t(k)] +
                                   out[3 * size_t(k) + 1] * out[3 * size_t(k) + 1] +
                                   out[3 * size_t(k) + 2] * out[3 * size_t(k) + 2]);
  };
  evaluate(P, work_values_);
  const bool colours = request->colour_by_param != 0 && Q != nullptr;
  const bool per_vertex = colours && request->colour_per_vertex != 0;
  if (per_vertex) {
    // Surfaces coloured by their own parameter re-use the values instead of evaluating the points
    // twice.
    if (Q == P) work_colours_ = work_values_;
    else evaluate(Q, work_colours_);
  }
  if (colours && !per_vertex) {
    if (ISO_CV_SAMPLES* own = samples_pool.Find(group->cv->id)) {
      double v = 0;
      // A cv whose value cannot be had gets colour 0 rather than an invalid number. The one value
      // goes to all its samples, so interpolation leaves it constant over the cv.
      if (get_cell_param_value(group->cv, Q, solid ? 1 : 0, &v) != 1 || !std::isfinite(v)) v = 0;
      for (double& c : own->colours) c = v;
    }
  }
  const auto* entries = static_cast<const ISO_GROUP_ENTRY*>(group->entries.items);
  for (int32_t k = 0; k < n; ++k) {
    ISO_CV_SAMPLES* s = samples_pool.Find(entries[k].cv_id);
    // The sample number indexes a fixed table of 27 values, so a larger one is refused.
    if (s == nullptr || entries[k].sample >= 27) continue;
    s->values[entries[k].sample] = work_values_[size_t(k)];
    if (per_vertex) s->colours[entries[k].sample] = work_colours_[size_t(k)];
  }
}

// ---------------------------------------------------------------- polygonisation

void CIsoSurfaceBuilder::AnalyseNeighbours(const BRICK* B) {
  // Finds which faces and edges of the cell are divided on the other side, so that its faces can
  // be triangulated to match and the surface has no cracks there. The diagonal rule reads key, so
  // position_to_key must have run for this cell first.
  std::memset(split_face, 0, sizeof split_face);
  std::memset(split_edge, 0, sizeof split_edge);
  std::memset(diagonal, 0, sizeof diagonal);
  const int level = std::max<int>(B->level, 0);
  for (int a = 0; a < 3; ++a) {
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    for (int s = 0; s < 2; ++s) {
      const BRICK* N = B->get_neighbour_periodic(2 * a + s);
      if (N == nullptr) continue;
      if (!N->is_leaf()) {
        // A neighbour with children divides the common face, and with it the four edges around
        // that face: two along u, at either side of v, and two along v, at either side of u.
        split_face[2 * a + s] = 1;
        split_edge[4 * v + 2 * s] = split_edge[4 * v + 2 * s + 1] = 1;
        split_edge[4 * a + s] = split_edge[4 * a + s + 2] = 1;
      } else if (N->level != B->level) {
        // A larger neighbour cuts each quarter of its face between two edge midpoints, and the
        // parity of this cell's place picks the same diagonal. At (0, 0) the sum is 0 and ring
        // corners 2 and 6 are joined; at (1, 0) it is 1 and corners 0 and 4 are joined.
        diagonal[2 * a + s] = uint8_t((key[8 * u + level] + key[8 * v + level]) % 2);
      } else {
        for (int t = 0; t < 2; ++t) {
          // With an equal neighbour the face is whole, but its edge may still be divided by a cell
          // diagonally across it, which is reached through the neighbour.
          const BRICK* across_u = N->get_neighbour_periodic(2 * u + t);
          if (across_u != nullptr && !across_u->is_leaf()) split_edge[4 * a + s + 2 * t] = 1;
          const BRICK* across_v = N->get_neighbour_periodic(2 * v + t);
          if (across_v != nullptr && !across_v->is_leaf()) split_edge[4 * v + t + 2 * s] = 1;
        }
      }
    }
  }
}

int32_t CIsoSurfaceBuilder::FaceTriangles(int a, int s, uint8_t out[8][3]) const {
  const int u = (a + 1) % 3, v = (a + 2) % 3;
  // The ring: corners at even positions, edge midpoints (or -1) at odd ones.
  int R[8];
  // Position k runs round the face: 0 is (0, 0), 2 is (1, 0), 4 is (1, 1) and 6 is (0, 1) in u and
  // v. For the high x face the corners are samples 1, 3, 7 and 5.
  const int bu[8] = {0, -1, 1, 1, 1, -1, 0, 0}, bv[8] = {0, 0, 0, -1, 1, 1, 1, -1};
  for (int k = 0; k < 8; k += 2) R[k] = (s << a) + (bu[k] << u) + (bv[k] << v);
  const int edge[8] = {-1, 4 * v + 2 * s, -1, 4 * a + s + 2, -1, 4 * v + 2 * s + 1, -1, 4 * a + s};
  int m = 0;
  for (int k = 1; k < 8; k += 2) {
    R[k] = split_edge[edge[k]] ? 15 + edge[k] : -1;
    if (R[k] >= 0) ++m;
  }
  const int F = 8 + 2 * a + s;
  // Positions wrap modulo 8, so the patterns below can be written once from a starting position
  // and turned round the ring.
  auto r = [&R](int k) { return uint8_t(R[((k % 8) + 8) % 8]); };
  int32_t n = 0;
  auto tri = [&](uint8_t p, uint8_t q, uint8_t w) {
    out[n][0] = p;
    out[n][1] = q;
    out[n][2] = w;
    ++n;
  };
  // Each quarter of the face gives two triangles, one at the face centre and one at the corner,
  // eight in all, which fills the table of the caller. Otherwise a face with m divided edges gives
  // 2 + m triangles. Their winding is not uniform; the orientation is settled later from the
  // values.
  if (split_face[2 * a + s] || m == 4) {
    // A split face has its four midpoints whatever the flags say.
    for (int k = 1; k < 8; k += 2) R[k] = 15 + edge[k];
    const int quads[4][3] = {{7, 0, 1}, {3, 4, 5}, {3, 2, 1}, {7, 6, 5}};
    for (const auto& q : quads) {
      tri(uint8_t(F), r(q[0]), r(q[2]));
      tri(r(q[0]), r(q[1]), r(q[2]));
    }
    return n;
  }
  if (m == 0) {
    if (diagonal[2 * a + s] == 0) {
      tri(r(0), r(2), r(6));
      tri(r(2), r(4), r(6));
    } else {
      tri(r(0), r(2), r(4));
      tri(r(4), r(6), r(0));
    }
    return n;
  }
  int first = -1;
  for (int k = 1; k < 8; k += 2)
    if (R[k] >= 0 && first < 0) first = k;
  if (m == 1) {
    // A fan from the single midpoint to the four corners.
    const int k = first;
    tri(r(k), r(k + 1), r(k + 3));
    tri(r(k), r(k + 5), r(k + 3));
    tri(r(k), r(k + 5), r(k + 7));
    return n;
  }
  if (m == 2) {
    int second = -1;
    for (int k = first + 2; k < 8; k += 2)
      if (R[k] >= 0) second = k;
    // Divided edges opposite each other, such as 1 and 5: the line between the midpoints halves
    // the face and each half is cut into two triangles.
    if (second - first == 4) {
      const int k = first;
      tri(r(k), r(k + 4), r(k + 1));
      tri(r(k), r(k + 4), r(k + 7));
      tri(r(k + 5), r(k + 4), r(k + 7));
      tri(r(k + 3), r(k + 4), r(k + 1));
      return n;
    }
    // Neighbouring split edges p and p + 2 (modulo 8) share the corner
    // p + 1; j is the corner opposite it.
    const int p = second - first == 2 ? first : second;
    const int j = p + 5;
    tri(r(j), r(j + 5), r(j + 6));
    tri(r(j), r(j + 5), r(j + 3));
    tri(r(j), r(j + 2), r(j + 3));
    tri(r(j + 4), r(j + 5), r(j + 3));
    return n;
  }
  // Three edges are divided here, so exactly one entry is still -1 and the search ends within the
  // ring.
  int k = 1;
  while (R[k] >= 0) k += 2;
  tri(r(k + 4), r(k + 3), r(k + 2));
  tri(r(k + 4), r(k + 6), r(k + 2));
  tri(r(k + 4), r(k + 6), r(k + 5));
  tri(r(k + 1), r(k + 6), r(k + 2));
  tri(r(k + 1), r(k + 6), r(k + 7));
  return n;
}

int32_t CIsoSurfaceBuilder::Polygonise(ISO_CV_SAMPLES* record) {
  if (record == nullptr || record->cv == nullptr || record->cv->brick == nullptr) return 1;
  CV* cv = record->cv;
  const BRICK* B = cv->brick;
  // Set for ClipAndStore, which takes the walls from it, and cleared at the end. The key filled
  // below serves AnalyseNeighbours now and Lines later.
  current_cv = cv;
  const int32_t pos[3] = {B->ix, B->iy, B->iz};
  position_to_key(std::max<int>(B->level, 0), pos, key);
  AnalyseNeighbours(B);
  double bounds[6], pts[27][3];
  B->get_bounds(bounds);
  sample_points(bounds, pts);
  for (int a = 0; a < 3; ++a)
    for (int s = 0; s < 2; ++s) {
      uint8_t tris[8][3];
      const int32_t n = FaceTriangles(a, s, tris);
      for (int32_t t = 0; t < n; ++t) {
        // Each face triangle forms a tetrahedron with the centre sample 14, so the six faces
        // together fill the cell. A cell among equal, undivided neighbours gives twelve
        // tetrahedra.
        const int corner[4] = {14, tris[t][0], tris[t][1], tris[t][2]};
        double P[4][3], V[4], C[4];
        for (int c = 0; c < 4; ++c) {
          std::memcpy(P[c], pts[corner[c]], sizeof P[c]);
          V[c] = record->values[corner[c]];
          C[c] = record->colours[corner[c]];
        }
        for (int32_t l = 0; l < request->level_count; ++l) March(P, V, C, l);
      }
    }
  current_cv = nullptr;
  return 1;
}

void CIsoSurfaceBuilder::March(const double P[4][3], const double V[4], const double C[4], int32_t level) {
  // A corner without a finite value would land on the upper side and
  // make vertices of NaN: the tetrahedron is left out.
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(V[i])) return;
  const double lambda = request->levels[level];
  int s = 0, imax = 0;
  for (int i = 0; i < 4; ++i) {
    // s tells the case: 4 or -4 has all corners on one side, 2 or -2 has one corner alone, 0 has
    // two on each. A value equal to the level counts as low, so no corner is left undecided.
    s += V[i] <= lambda ? 1 : -1;
    if (V[i] > V[imax]) imax = i;
  }
  if (s == 4 || s == -4) return;
  auto crossing = [&](int i, int j, float q[3], double* colour) {
    const double d = V[j] - V[i];
    if (d == 0) return false;
    // Linear along the edge: values 1 and 3 at level 2.5 give t = 0.75. The same t is used for the
    // colour.
    const double t = (lambda - V[i]) / d;
    for (int k = 0; k < 3; ++k) q[k] = float(P[i][k] + t * (P[j][k] - P[i][k]));
    *colour = C[i] + t * (C[j] - C[i]);
    return true;
  };
  auto normal_of = [](const float* a, const float* b, const float* c, float n[3]) {
    double A[3], B[3], Cc[3], e1[3], e2[3], g[3];
    to_double(a, A, 3);
    to_double(b, B, 3);
    to_double(c, Cc, 3);
    sub3(B, A, e1);
    sub3(Cc, A, e2);
    cross3(e1, e2, g);
    const double len = std::sqrt(dot3(g, g));
    // The normal is computed from the rounded float points, as these are what is stored. A
    // triangle without area keeps a zero vector instead of being divided by zero.
    for (int k = 0; k < 3; ++k) n[k] = float(len != 0 ? g[k] / len : g[k]);
  };
  auto flip_of = [&](int from, int to, const float n[3]) {
    double d[3];
    sub3(P[to], P[from], d);
    // True when the normal points from the highest corner towards a lower one. Flipping it then
    // makes all normals point to the side of higher values.
    return d[0] * n[0] + d[1] * n[1] + d[2] * n[2] > 0;
  };
  if (s == 2 || s == -2) {
    static constexpr int kEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    float Q[9];
    double colours[3];
    int found = 0, other = -1;
    for (const auto& e : kEdges) {
      const int i = e[0], j = e[1];
      // Three of the six edges are cut, those that meet in the lone corner. The corner paired with
      // imax on a cut edge is a low one, which gives the direction for the flip test.
      if ((V[i] > lambda) == (V[j] > lambda)) continue;
      if (found == 3 || !crossing(i, j, Q + 3 * found, &colours[found])) return;
      ++found;
      if (i == imax) other = j;
      if (j == imax) other = i;
    }
    if (found != 3 || other < 0) return;
    float n[3];
    normal_of(Q, Q + 3, Q + 6, n);
    const bool flip = flip_of(imax, other, n);
    // ClipAndStore moves the cursor on before it looks at a wall, so -1 makes it start at the
    // first one.
    wall_cursor = -1;
    ClipAndStore(Q, colours, level, flip, n);
    return;
  }
  int h2 = -1;
  for (int i = 0; i < 4 && h2 < 0; ++i)
    if (i != imax && V[i] > lambda) h2 = i;
  int l1 = -1, l2 = -1;
  for (int i = 0; i < 4; ++i) {
    if (i == imax || i == h2) continue;
    if (l1 < 0) l1 = i;
    else if (l2 < 0) l2 = i;
  }
  if (h2 < 0 || l1 < 0 || l2 < 0) return;
  float A[3], Bp[3], Cp[3], D[3];
  double cA, cB, cC, cD;
  // Two corners are high and two low, so four edges are cut. A and Bp share imax, Bp and D share
  // l2, D and Cp share h2: the section runs A, Bp, D, Cp and is divided along Bp-Cp.
  if (!crossing(imax, l1, A, &cA) || !crossing(imax, l2, Bp, &cB) || !crossing(h2, l1, Cp, &cC) ||
      !crossing(h2, l2, D, &cD))
    return;
  float first[9], second[9], n1[3], n2[3];
  std::memcpy(first, A, sizeof A);
  std::memcpy(first + 3, Bp, sizeof Bp);
  std::memcpy(first + 6, Cp, sizeof Cp);
  std::memcpy(second, D, sizeof D);
  std::memcpy(second + 3, Bp, sizeof Bp);
  std::memcpy(second + 6, Cp, sizeof Cp);
  normal_of(A, Bp, Cp, n1);
  // The two triangles lie on opposite sides of the diagonal they list in the same order, so their
  // windings differ. Each needs its own normal and flip test.
  normal_of(D, Bp, Cp, n2);
  const double c1[3] = {cA, cB, cC}, c2[3] = {cD, cB, cC};
  const bool f1 = flip_of(imax, l1, n1), f2 = flip_of(imax, l1, n2);
  wall_cursor = -1;
  ClipAndStore(first, c1, level, f1, n1);
  wall_cursor = -1;
  ClipAndStore(second, c2, level, f2, n2);
}

// ---------------------------------------------------------------- clipping and storing

void CIsoSurfaceBuilder::ClipAndStore(const float Qin[9], const double cin[3], int32_t level, bool flip,
                                      const float nin[3]) {
  float Q[9], n[3];
  double c[3];
  std::memcpy(Q, Qin, sizeof Q);
  std::memcpy(c, cin, sizeof c);
  std::memcpy(n, nin, sizeof n);
  // Swapping the first and last corner reverses the winding, so the colours are swapped and the
  // normal negated with it. The recursive calls below pass false, as their pieces are already
  // oriented by n.
  if (flip) {
    for (int k = 0; k < 3; ++k) std::swap(Q[k], Q[6 + k]);
    std::swap(c[0], c[2]);
    for (float& x : n) x = -x;
  }
  const CV* cv = current_cv;
  const int32_t walls = cv != nullptr && cv->fw != nullptr ? cv->n_fw : 0;
  // The cursor is a member, so a call made for a piece continues behind the wall just used. Walls
  // that are not eligible are stepped over.
  ++wall_cursor;
  while (wall_cursor < walls && !eligible_wall(cv->fw[wall_cursor])) ++wall_cursor;
  if (wall_cursor >= walls) {
    Store(Q, c, level, n, true);
    return;
  }
  const FACE_W* w = cv->fw[wall_cursor];
  // The mesh keeps a wall's normal pointing from its l_cv into its r_cv:
  // the cv's own side is the positive one for its r_cv.
  const double sigma = cv == w->r_cv ? 1.0 : -1.0;
  double q[3][3], d[3];
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    to_double(Q + 3 * i, q[i], 3);
    double rel[3];
    sub3(q[i], w->crd, rel);
    d[i] = sigma * dot3(rel, w->normal);
    // A vertex exactly on the wall counts as outside. The sum is 3 or -3 when all are on one side,
    // 1 with one vertex outside and -1 with one inside.
    count += d[i] > 0 ? 1 : -1;
  }
  if (count == -3) return;
  if (count == 3) {
    Store(Q, c, level, n, true);
    return;
  }
  // K: the vertex alone on its side.
  int K = 0;
  // For a sum of 1 this finds the single vertex outside, for -1 the single one inside.
  for (int i = 0; i < 3; ++i)
    if ((d[i] > 0) == (count == -1)) K = i;
  auto cut = [&](int other, float out[3], double* colour) {
    double e[3], rel[3];
    sub3(q[other], q[K], e);
    sub3(w->crd, q[K], rel);
    const double den = dot3(e, w->normal);
    // The middle of the edge stands in when the edge runs parallel to the wall and the quotient
    // has no value.
    const double t = den == 0 ? 0.5 : dot3(rel, w->normal) / den;
    for (int k = 0; k < 3; ++k) out[k] = float(q[K][k] + t * e[k]);
    *colour = c[K] + t * (c[other] - c[K]);
  };
  const int K1 = (K + 1) % 3, K2 = (K + 2) % 3;
  float I1[3], I2[3];
  double c1, c2;
  cut(K1, I1, &c1);
  cut(K2, I2, &c2);
  auto make = [](const float* a, const float* b, const float* e, float out[9]) {
    std::memcpy(out, a, 3 * sizeof(float));
    std::memcpy(out + 3, b, 3 * sizeof(float));
    std::memcpy(out + 6, e, 3 * sizeof(float));
  };
  float piece[9];
  // With K outside, the rest is a quadrilateral stored as two triangles; with K inside, only its
  // own corner remains. The pieces do not all keep the winding of the original, so n is passed
  // along and Store orders the points by it.
  if (count == 1) {
    make(I1, I2, Q + 3 * K2, piece);
    const double pc1[3] = {c1, c2, c[K2]};
    ClipAndStore(piece, pc1, level, false, n);
    make(I1, Q + 3 * K2, Q + 3 * K1, piece);
    const double pc2[3] = {c1, c[K2], c[K1]};
    ClipAndStore(piece, pc2, level, false, n);
  } else {
    make(I1, I2, Q + 3 * K, piece);
    const double pc[3] = {c1, c2, c[K]};
    ClipAndStore(piece, pc, level, false, n);
  }
}

void CIsoSurfaceBuilder::Store(const float Q[9], const double c[3], int32_t level, const float n[3], bool box_test) {
  ISO_SURFACE* r = request;
  if (r == nullptr || r->results == nullptr || level < 0 || level >= r->level_count) return;
  // Pieces come back with box_test false. Their corners are rounded to float and may land just
  // outside the box again, which would otherwise start another clip.
  if (box_test && r->clip_to_box) {
    bool outside = false;
    for (int i = 0; i < 3 && !outside; ++i)
      for (int a = 0; a < 3; ++a)
        if (Q[3 * i + a] < r->box[2 * a] || Q[3 * i + a] > r->box[2 * a + 1]) outside = true;
    if (outside) {
      double tri[9], box[6], pieces[kMaxPoly][9], colours[kMaxPoly][3];
      to_double(Q, tri, 9);
      for (int k = 0; k < 6; ++k) box[k] = r->box[k];
      const int32_t m = clip_triangle_to_box(tri, box, c, pieces, colours);
      for (int32_t t = 0; t < m; ++t) {
        float f[9];
        for (int k = 0; k < 9; ++k) f[k] = float(pieces[t][k]);
        Store(f, colours[t], level, n, false);
      }
      return;
    }
  }
  ISO_LEVEL_RESULT& res = r->results[level];
  if (!r->colour_by_param) {
    double q[9], e1[3], e2[3], g[3];
    to_double(Q, q, 9);
    sub3(q + 3, q, e1);
    sub3(q + 6, q + 3, e2);
    cross3(e1, e2, g);
    // The points are written in reverse if their winding disagrees with n, so drawing order and
    // normal match however the triangle was cut.
    const bool keep = g[0] * n[0] + g[1] * n[1] + g[2] * n[2] > 0;
    // When the buffer cannot grow, the triangle is left out and the count stays as it was, so the
    // list remains valid.
    if (grow_floats(&res.triangles, &res.triangle_capacity, 9 * (int64_t(res.triangle_count) + 1), 64000, 1000)) {
      float* out = res.triangles + 9 * int64_t(res.triangle_count);
      for (int i = 0; i < 3; ++i) std::memcpy(out + 3 * i, Q + 3 * (keep ? i : 2 - i), 3 * sizeof(float));
      ++res.triangle_count;
    }
  } else {
    BandSplit(Q, c, level, n);
  }
  if (r->draw_lines) Lines(Q, level, n);
}

void CIsoSurfaceBuilder::StorePiece(ISO_BAND_LIST* list, const double* pts, int32_t count, const float n[3]) {
  if (count < 3) return;
  // Corners 0, 1, 2 make the triangle and 0, 2, 3, 4 the quadrilateral, which share the edge from
  // 0 to 2.
  if (count == 5) {  // a triangle and a quadrilateral
    StorePiece(list, pts, 3, n);
    const double quad[12] = {pts[0], pts[1], pts[2], pts[6], pts[7], pts[8], pts[9], pts[10], pts[11],
                             pts[12], pts[13], pts[14]};
    StorePiece(list, quad, 4, n);
    return;
  }
  if (count > 4) return;
  double g[3] = {0, 0, 0};
  for (int32_t i = 1; i + 1 < count; ++i) {
    double e1[3], e2[3], x[3];
    sub3(pts + 3 * i, pts, e1);
    sub3(pts + 3 * (i + 1), pts, e2);
    cross3(e1, e2, x);
    for (int k = 0; k < 3; ++k) g[k] += x[k];
  }
  const bool keep = g[0] * n[0] + g[1] * n[1] + g[2] * n[2] > 0;
  if (!grow_floats(&list->points, &list->capacity, 3 * int64_t(list->point_count) + 12, 128000, 2000)) return;
  float* out = list->points + 3 * int64_t(list->point_count);
  for (int32_t i = 0; i < 4; ++i) {
    // Every entry takes four points. A triangle repeats its first written point: 0, 1, 2, 0 in
    // order, or 2, 1, 0, 2 when reversed.
    const int32_t src = i < count ? (keep ? i : count - 1 - i) : (keep ? 0 : count - 1);
    for (int k = 0; k < 3; ++k) out[3 * i + k] = float(pts[3 * src + k]);
  }
  list->point_count += 4;
}

void CIsoSurfaceBuilder::BandSplit(const float Q[9], const double c[3], int32_t level, const float n[3]) {
  ISO_SURFACE* r = request;
  ISO_BAND_LIST* bands = r->results[level].bands;
  if (bands == nullptr) return;
  const int32_t N = r->band_count;
  const double m = r->colour_min, M = r->colour_max;
  double tri[9];
  to_double(Q, tri, 9);
  auto whole = [&](int32_t band) { StorePiece(&bands[band], tri, 3, n); };
  // A colour that is not a number has no band: the triangle goes to band 0.
  if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) return whole(0);
  const double width = (M - m) / N;
  const double rel = width / std::max(std::fabs(M), std::fabs(m));
  // Bands too narrow for double precision at this magnitude cannot be told apart, so all goes to
  // band 0. The negated test also covers a range of 0 to 0, where the quotient is not a number.
  if (!(rel >= 2.220446049250313e-15)) return whole(0);
  auto band_of = [&](double v) -> int32_t {
    if (v <= m) return 0;
    if (v >= M) return N - 1;
    // With colours from 0 to 10 in 5 bands, 3.9 gives trunc(1.95) = 1. Values on or past the ends
    // go to the first or last band, which also keeps the conversion to int within range.
    const double b = std::trunc((v - m) * N / (M - m));
    return b >= N - 1 ? N - 1 : int32_t(b);
  };
  if (c[0] > M && c[1] > M && c[2] > M) return whole(N - 1);
  if (c[0] < m && c[1] < m && c[2] < m) return whole(0);
  const int32_t b0 = band_of(c[0]), b1 = band_of(c[1]), b2 = band_of(c[2]);
  if (b0 == b1 && b1 == b2) return whole(b0);
  const int32_t lo = std::min({b0, b1, b2}), hi = std::max({b0, b1, b2});
  SPolyPoint base[3];
  for (int i = 0; i < 3; ++i) {
    std::memcpy(base[i].p, tri + 3 * i, 3 * sizeof(double));
    base[i].c = c[i];
  }
  // With that range, corners of 1, 3 and 5 lie in bands 0, 1 and 2, and the triangle is cut once
  // for each. The first band has no lower cut and the last no upper one, so parts beyond the range
  // are kept.
  for (int32_t k = lo; k <= hi; ++k) {
    SPolyPoint a[kMaxPoly], b[kMaxPoly];
    int32_t cnt = 3;
    std::copy(base, base + 3, a);
    if (k > 0) cnt = clip_polygon(a, cnt, b, 3, m + k * (M - m) / N, 1.0);
    else std::copy(a, a + cnt, b);
    if (k < N - 1) cnt = clip_polygon(b, cnt, a, 3, m + (k + 1) * (M - m) / N, -1.0);
    else std::copy(b, b + cnt, a);
    // Two parallel cuts leave at most five corners, which is the room in pts. Pieces that only
    // touch a band limit are dropped.
    if (cnt < 3 || cnt > 5 || degenerate_polygon(a, cnt)) continue;
    double pts[15];
    for (int32_t i = 0; i < cnt; ++i) std::memcpy(pts + 3 * i, a[i].p, 3 * sizeof(double));
    StorePiece(&bands[k], pts, cnt, n);
  }
}

void CIsoSurfaceBuilder::Lines(const float Qf[9], int32_t level, const float n[3]) {
  const ISO_SURFACE* r = request;
  double Q[9];
  to_double(Qf, Q, 9);
  if (r->lines_by_spacing) {
    const double s = r->line_spacing;
    double k0[3], k1[3];
    bool ok = std::isfinite(s) && s > 0;
    for (int a = 0; a < 3 && ok; ++a) {
      const double o = BasePlanes[a][0];
      const double lo = std::min({Q[a], Q[3 + a], Q[6 + a]}), hi = std::max({Q[a], Q[3 + a], Q[6 + a]});
      // Planes are counted from the first base plane. With it at 0 and a spacing of 0.5, a
      // triangle from 0.6 to 1.7 gets k from 2 to 3, the planes 1.0 and 1.5. The small term keeps
      // a plane that passes through the lowest point: 1.0 gives trunc(2.9999999) = 2.
      k0[a] = std::trunc((lo - o) / s + 1 - kFloatEps);
      k1[a] = std::trunc((hi - o) / s);
      ok = std::isfinite(k0[a]) && std::isfinite(k1[a]) && k1[a] - k0[a] < kMaxLinePlanes;
    }
    if (!ok) {
      // Reported once per prepared request, since the same spacing would fail again for many
      // triangles.
      if (!lines_logged_) slv_printf("Isosurface lines: spacing %g gives no lines\n", double(s));
      lines_logged_ = true;
      return;
    }
    for (int a = 0; a < 3; ++a) {
      for (double k = k0[a]; k <= k1[a]; k += 1) {
        const double q = k * s + BasePlanes[a][0];
        double pts[2][3];
        int found = 0;
        const int edges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
        for (int e = 0; e < 3 && found < 2; ++e) {
          const double* f = Q + 3 * edges[e][0];
          const double* g = Q + 3 * edges[e][1];
          // A corner on the plane counts as not below it, so a triangle has either no cut edge or
          // two. One lying flat in the plane gets no line.
          if ((f[a] < q) == (g[a] < q)) continue;
          const double d = g[a] - f[a];
          const double t = std::fabs(d) < kDoubleEps ? 0.0 : (q - f[a]) / d;
          for (int c = 0; c < 3; ++c) pts[found][c] = f[c] + t * (g[c] - f[c]);
          ++found;
        }
        if (found == 2) AppendSegment(pts[0], pts[1], n, level);
      }
    }
    return;
  }
  const int edges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (const auto& e : edges) {
    const double* f = Q + 3 * e[0];
    const double* g = Q + 3 * e[1];
    for (int a = 0; a < 3; ++a) {
      // The first key entry of each axis serves as the index of a base plane. Only that one plane
      // per axis is tested for this cell.
      const int32_t i = key[8 * a];
      if (i < 0 || i > nBase[a]) continue;
      const double X = BasePlanes[a][i], tol = line_tolerance_[a];
      if (std::fabs(f[a] - X) < tol && std::fabs(g[a] - X) < tol) {
        AppendSegment(f, g, n, level);
        // An edge lying in planes of two axes is stored once.
        break;
      }
    }
  }
}

void CIsoSurfaceBuilder::AppendSegment(const double a[3], const double b[3], const float n[3], int32_t level) {
  ISO_LEVEL_RESULT& res = request->results[level];
  const int64_t count = int64_t(res.segment_count) + 1;
  // Both buffers must have room before either is written. If the second cannot grow, the count is
  // unchanged and segments and normals stay in step.
  if (!grow_floats(&res.segments, &res.segment_capacity, 6 * count, 64000, 1000) ||
      !grow_floats(&res.segment_normals, &res.segment_normal_capacity, 3 * count, 64000, 1000))
    return;
  float* s = res.segments + 6 * (count - 1);
  for (int k = 0; k < 3; ++k) {
    s[k] = float(a[k]);
    s[3 + k] = float(b[k]);
  }
  std::memcpy(res.segment_normals + 3 * (count - 1), n, 3 * sizeof(float));
  res.segment_count = int32_t(count);
}

void CIsoSurfaceBuilder::Free(ISO_SURFACE* r) {
  samples_pool.Free();
  groups_pool.Free();
  // Loop returns 0 from here until the next Prepare. The parameter references are kept; the next
  // Prepare replaces them or the destructor releases them.
  pools_ok_ = false;
  prepared = false;
  if (r == nullptr || r->results == nullptr) return;
  // Results are released only if they are in the list of blocks handed out; others are reported
  // and left alone. The pointer is nulled, so a second call returns early.
  for (const SHanded& h : handed_)
    if (h.results == r->results) {
      DestroyResults(r->results);
      r->results = nullptr;
      return;
    }
  slv_printf("FREE_isosurface: the record's results were not made by this library\n");
}

// ---------------------------------------------------------------- exports

int32_t get_isosurface_prepare(ISO_SURFACE* request) {
  // No exception may cross the library boundary to the caller: it is logged and turned into 0, the
  // same answer as a refused request.
  try {
    return IsoSurfaceBuilder.Prepare(request);
  } catch (...) {
    slv_printf("Error in get_isosurface_prepare() %s(%d)\n", kModule, __LINE__);
    return 0;
  }
}

int32_t get_isosurface_loop(int32_t i) {
  try {
    // The answer 1 also covers a slab in which no surface was found; 0 means the call was refused
    // or the pools could not be set up.
    return IsoSurfaceBuilder.Loop(i);
  } catch (...) {
    slv_printf("Error in get_isosurface_loop() %s(%d)\n", kModule, __LINE__);
    return 0;
  }
}

void FREE_isosurface(ISO_SURFACE* request) {
  try {
    IsoSurfaceBuilder.Free(request);
  } catch (...) {
    slv_printf("Error in FREE_isosurface() %s(%d)\n", kModule, __LINE__);
  }
}
