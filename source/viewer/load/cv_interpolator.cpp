// The control-volume interpolator cache (see cv_interpolator.h).
#include "viewer/load/cv_interpolator.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/flowpar/fpar_catalogue.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/c_bl_data.h"
#include "common/results/c_depository.h"
#include "common/results/interpolator2.h"
#include "common/services/c_solver_log.h"
#include "common/services/slv_run_state.h"
#include "platform/win/files.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"

cv_interpolator* cv_intrp_f = nullptr;
cv_interpolator* cv_intrp_s = nullptr;
cv_interpolator* cv_intrp_frw = nullptr;

namespace {

constexpr int32_t kMaskBits = 26;
constexpr int32_t kCountShift = 26;
constexpr int32_t kMaxTopSize = 255;
constexpr int32_t kSolidTemperatureId = 75;
constexpr int32_t kShearStressId = 19;

// The items of the caches: the loaded field's cvs by index, per medium.
struct SFieldItems {
  std::vector<CV*> fluid;
  std::vector<CV*> solid;
  std::vector<CV*> ids;  // fluid cvs by id, bound to the simple interpolator
  // The wall cv list: the fluid cvs that carry a real-wall face, in the
  // order of their fluid index, with their real-wall faces (face numbers,
  // row r's from wallFaceStart[r] to wallFaceStart[r + 1]); and the row of
  // each fluid cv by its index, -1 for a cv without a real-wall face.
  std::vector<int32_t> wallRowOfFluid;
  std::vector<int32_t> wallFaceStart;
  std::vector<int32_t> wallFaces;
};
// Held through a plain pointer: the module's release may run at unload,
// after the destructors of static objects.
SFieldItems* ItemTable = nullptr;
SFieldItems& items() {
  if (ItemTable == nullptr) ItemTable = new SFieldItems;
  return *ItemTable;
}

// The caches of a stored file, each read when first asked for: a verb that
// interpolates nothing reads none, and a point in the fluid reads the fluid
// cache only. The file holds their streams in file order (fluid, solid,
// walls); `next` is the first stream not read yet and `offset` its place.
struct SDeferredCaches {
  std::mutex lock;
  std::atomic<int> next{3};  // 3: nothing left in the file
  std::wstring path;
  int64_t offset = 0;
  bool wanted[3] = {};
};
// Held through a plain pointer, as the item table.
SDeferredCaches* Deferred = nullptr;
SDeferredCaches& deferred() {
  if (Deferred == nullptr) Deferred = new SDeferredCaches;
  return *Deferred;
}

// The evaluator top of mask bit b (25 = corner 0 .. 0 = side 5).
int top_of_bit(int b) {
  const int order = kMaskBits - 1 - b;  // 0..7 corners, 8..19 edges, 20..25 sides
  if (order < 8) return kTopCorner0 + order;
  if (order < 20) return kTopEdge0 + order - 8;
  return kTopSide0 + order - 20;
}

const std::vector<CV*>& items_of(int32_t kind) { return kind == CV_CACHE_SOLID ? items().solid : items().fluid; }

// The steps of each top from its cell's low corner, per axis, in halves of
// the cell: the centre 1 on every axis, a side 0 or 2 across it, an edge 0
// or 2 on the two axes across it, a corner 0 or 2 on all three.
struct STopSteps {
  int8_t t[kTopCount][3];
};
constexpr STopSteps make_top_steps() {
  STopSteps steps{};
  for (int top = 0; top < kTopCount; ++top) {
    int8_t* t = steps.t[top];
    t[0] = t[1] = t[2] = 1;
    if (top >= kTopCorner0) {
      const int c = top - kTopCorner0;
      for (int a = 0; a < 3; ++a) t[a] = static_cast<int8_t>(2 * (c >> a & 1));
    } else if (top >= kTopEdge0) {
      const int e = top - kTopEdge0, a = (e / 4 + 2) % 3, j = e % 4;
      t[(a + 1) % 3] = static_cast<int8_t>(2 * (j >> 1));
      t[(a + 2) % 3] = static_cast<int8_t>(2 * (j & 1));
    } else if (top >= kTopSide0) {
      const int side = top - kTopSide0;
      t[side / 2] = static_cast<int8_t>(2 * (side % 2));
    }
  }
  return steps;
}
constexpr STopSteps kTopSteps = make_top_steps();

// A cell's low corner and size in quarter units of the finest level.
struct SCellUnits {
  int64_t low[3];
  int64_t extent;
  explicit SCellUnits(const BRICK* cell) : extent(cell->extent()) {
    for (int a = 0; a < 3; ++a) low[a] = 4 * int64_t{cell->position(a)};
  }
};

// The place of a top along one axis in quarter units of the finest level,
// wrapped into the domain along a periodic axis.
int64_t top_place_along(const SCellUnits& cell, int top, int a) {
  int64_t p = cell.low[a] + 2 * kTopSteps.t[top][a] * cell.extent;
  if (Periodic[a]) {
    const int64_t units = 4 * (int64_t{nBase[a]} << MaxLevel);
    if (units > 0) p = ((p % units) + units) % units;
  }
  return p;
}

void top_place(const SCellUnits& cell, int top, int64_t out[3]) {
  for (int a = 0; a < 3; ++a) out[a] = top_place_along(cell, top, a);
}

// Whether the top lies at `place`, its axes taken one by one.
bool top_is_at(const SCellUnits& cell, int top, const int64_t place[3]) {
  for (int a = 0; a < 3; ++a)
    if (top_place_along(cell, top, a) != place[a]) return false;
  return true;
}

bool is_corner(int top) { return top >= kTopCorner0; }

/* ---------------------------- building ---------------------------- */

class CTopBuilder {
 public:
  CTopBuilder(cv_interpolator* cache, CPointEvaluator* e) : m_cache(cache), m_e(e) {}
  bool Item(int32_t i, CV* cv);

 private:
  int32_t FindSharedTop(int32_t i, const CV* cv, int top) const;
  bool MakeTop(int32_t i, int top, int32_t* index);
  bool SameTop(int32_t t, const std::vector<std::pair<int32_t, double>>& entries,
               const std::vector<uint16_t>& codes) const;

  cv_interpolator* m_cache;
  CPointEvaluator* m_e;
  // Scratch lists of MakeTop, kept from top to top.
  std::vector<std::pair<int32_t, double>> m_entries;
  std::vector<uint16_t> m_codes;
  std::vector<int32_t> m_candidates;
};

// The partner top in an already built neighbour across a low side: equal
// levels share corners, cells one level apart share the coarser cell's
// points that are corners of the finer one.
int32_t CTopBuilder::FindSharedTop(int32_t i, const CV* cv, int top) const {
  int64_t place[3];
  top_place(SCellUnits(cv->brick), top, place);
  for (int side = 0; side < 6 && cv->fa != nullptr; side += 2) {
    for (int f = cv->side_start[side]; f < cv->side_start[side + 1]; ++f) {
      const FACE_A* face = cv->fa[f];
      const CV* other = face == nullptr ? nullptr : (face->cv0 == cv ? face->cv1 : face->cv0);
      if (other == nullptr || other->id < 0 || other->id > i || other == cv) continue;
      if (other->id >= m_cache->itemCount || other->is_solid() != cv->is_solid()) continue;
      const int own = cv->brick->level, their = other->brick->level;
      if (own == their ? !is_corner(top) : (own > their && !is_corner(top))) continue;
      const cv_data& d = m_cache->items[size_t(other->id)];
      const SCellUnits units(other->brick);
      int32_t k = 0;
      for (int b = kMaskBits - 1; b >= 0; --b) {
        if ((d.packed >> b & 1) == 0) continue;
        const int partner = top_of_bit(b);
        const int32_t index = m_cache->data_tops[size_t(d.first + k++)];
        if (own == their ? !is_corner(partner) : (own < their && !is_corner(partner))) continue;
        if (index >= 0 && top_is_at(units, partner, place)) return index;
      }
    }
  }
  return -1;
}

bool CTopBuilder::SameTop(int32_t t, const std::vector<std::pair<int32_t, double>>& entries,
                          const std::vector<uint16_t>& codes) const {
  if (m_cache->top_size[size_t(t)] != entries.size()) return false;
  const int32_t start = m_cache->top_start[size_t(t)];
  for (size_t j = 0; j < entries.size(); ++j)
    if (m_cache->top_ncv[size_t(start) + j] != entries[j].first || m_cache->top_k[size_t(start) + j] != codes[j])
      return false;
  return true;
}

// Finds or appends the top of the evaluator for item i. A cv that fills
// several octants is one entry with the summed weight; more than 255 cvs
// cannot be stored and fail the build.
bool CTopBuilder::MakeTop(int32_t i, int top, int32_t* index) {
  *index = -1;
  std::vector<std::pair<int32_t, double>>& entries = m_entries;
  m_e->TopEntries(top, &entries);
  if (entries.empty()) return true;
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t kept = 0;
  for (size_t j = 0; j < entries.size(); ++j) {
    if (kept > 0 && entries[kept - 1].first == entries[j].first) entries[kept - 1].second += entries[j].second;
    else entries[kept++] = entries[j];
  }
  entries.resize(kept);
  if (entries.size() > size_t(kMaxTopSize)) return false;
  std::vector<uint16_t>& codes = m_codes;
  codes.clear();
  for (const auto& e : entries) codes.push_back(cv_weight_code(e.second));
  // Candidates: the tops of the listed cvs already in the cache.
  std::vector<int32_t>& candidates = m_candidates;
  candidates.clear();
  for (const auto& e : entries) {
    if (e.first >= i) continue;
    const int32_t* tops = nullptr;
    const int32_t n = m_cache->ItemTops(e.first, &tops);
    for (int32_t k = 0; k < n; ++k)
      if (tops[k] >= 0 && std::find(candidates.begin(), candidates.end(), tops[k]) == candidates.end())
        candidates.push_back(tops[k]);
  }
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
    if (SameTop(*it, entries, codes)) {
      *index = *it;
      return true;
    }
  *index = m_cache->TopCount();
  m_cache->top_size.push_back(static_cast<uint8_t>(entries.size()));
  m_cache->top_start.push_back(static_cast<int32_t>(m_cache->top_ncv.size()));
  for (size_t j = 0; j < entries.size(); ++j) {
    m_cache->top_ncv.push_back(entries[j].first);
    m_cache->top_k.push_back(codes[j]);
  }
  return true;
}

bool CTopBuilder::Item(int32_t i, CV* cv) {
  cv_data& d = m_cache->items[size_t(i)];
  d = cv_data{};
  d.first = static_cast<int32_t>(m_cache->data_tops.size());
  if (m_e->Broken() || !m_e->Prepare(false)) return true;  // an empty record
  int32_t mask = 0;
  for (int c = 0; c < 8; ++c) mask = (mask << 1) | (m_e->TopPresent(kTopCorner0 + c) ? 1 : 0);
  if (m_e->Octants()) {
    for (int e = 0; e < 12; ++e) mask = (mask << 1) | (m_e->TopStatus(kTopEdge0 + e) == 1 ? 1 : 0);
    for (int s = 0; s < 6; ++s) mask = (mask << 1) | (m_e->TopStatus(kTopSide0 + s) == 1 ? 1 : 0);
  } else {
    mask <<= 18;
  }
  for (int b = kMaskBits - 1; b >= 0; --b) {
    if ((mask >> b & 1) == 0) continue;
    const int top = top_of_bit(b);
    int32_t index = m_cache->kind == CV_CACHE_WALLS ? -1 : FindSharedTop(i, cv, top);
    if (index < 0 && !MakeTop(i, top, &index)) return false;
    m_cache->data_tops.push_back(index);
  }
  d.packed = (std::popcount(static_cast<uint32_t>(mask)) << kCountShift) | mask;
  return true;
}

// A wall face that the real-wall map lists.
bool is_real_wall(int32_t fid) { return Face_frw.fid_map != nullptr && Face_frw.fid_map[fid] >= 0; }

// The items of a cache: fluid or solid cvs by index, or every face number.
int32_t item_count(int32_t kind) {
  return kind == CV_CACHE_WALLS ? std::max(nFw_total, int32_t{0}) : static_cast<int32_t>(items_of(kind).size());
}

bool build_cv_interpolator(cv_interpolator* cache) {
  if (!cache->notBuilt) return true;
  cache->notBuilt = 0;
  // The tops depend on the mesh alone: a catalogue row stands for the set's
  // member that picks the region and the target kind.
  const bool walls = cache->kind == CV_CACHE_WALLS;
  SPointParameter param;
  find_catalogue_parameter(walls ? kShearStressId : kSolidTemperatureId, &param);
  const int32_t mode = cache->kind == CV_CACHE_FLUID ? EVAL_FLOW : EVAL_PARAM;
  cache->itemCount = item_count(cache->kind);
  cache->items.assign(size_t(cache->itemCount), cv_data{});
  if (cache->itemCount == 0) {
    mesh_printf("warning %s(%d): Tops count = 0\n", "source/common.src/interpolator2", 1341);
    cache->invalid = 0;
    return true;
  }
  bool ok = cache->kind == CV_CACHE_FLUID || param.row != nullptr;
  // One evaluator goes from item to item and keeps its storage.
  CPointEvaluator e;
  CTopBuilder builder(cache, &e);
  for (int32_t i = 0; ok && i < cache->itemCount; ++i) {
    if (walls) {
      if (!is_real_wall(i)) continue;
      e.SetTarget(nullptr, nullptr, &Fw_total[i], mode, &param, 0, 0);
      ok = builder.Item(i, nullptr);
      continue;
    }
    CV* cv = items_of(cache->kind)[size_t(i)];
    if (cv == nullptr) continue;
    e.SetTarget(cv->brick, cv, nullptr, mode, &param, 1, 0);
    ok = builder.Item(i, cv);
  }
  if (ok) mesh_printf("Tops count = %d\n", static_cast<int>(cache->TopCount()));
  cache->invalid = ok ? 0 : 1;
  return ok;
}

/* ---------------------------- files ---------------------------- */

bool write_cache(const cv_interpolator& c) {
  if (c.invalid) return false;
  const int32_t n = c.itemCount;
  bool ok = int_write2(&n, 1) == 1;
  for (int32_t i = 0; ok && i < n; ++i) {
    const int32_t* tops = nullptr;
    const int32_t count = c.ItemTops(i, &tops);
    ok = int_write2(&c.items[size_t(i)].packed, 1) == 1 && (count == 0 || int_write2(tops, count) == count);
  }
  const int32_t m = c.TopCount();
  ok = ok && int_write2(&m, 1) == 1 && (m == 0 || uchr_write2(c.top_size.data(), m) == m);
  for (int32_t t = 0; ok && t < m; ++t) {
    const int size = c.top_size[size_t(t)];
    const int32_t start = c.top_start[size_t(t)];
    ok = int_write2(&c.top_ncv[size_t(start)], size) == size &&
         shrt_write2(reinterpret_cast<const int16_t*>(&c.top_k[size_t(start)]), size) == size;
  }
  return ok;
}

// The cache's many small reads of the current stream: straight from its
// bytes when it was inflated whole and holds what is asked for, else
// through the typed helpers (which also report a short read).
class CCacheReader {
 public:
  CCacheReader() : m_stream(stream_current2()) {}
  bool Ints(int32_t* out, int n) { return Direct(out, size_t(n) * 4) || int_read2(out, n) == n; }
  bool Shorts(int16_t* out, int n) { return Direct(out, size_t(n) * 2) || shrt_read2(out, n) == n; }

 private:
  bool Direct(void* out, size_t bytes) {
    if (m_stream == nullptr || !m_stream->IsWhole() || m_stream->WholeBytesLeft() < static_cast<int64_t>(bytes))
      return false;
    return m_stream->ReadFromWhole(out, bytes) == bytes;
  }
  CZStream* m_stream;
};

// A count read from the file is trusted only when it fits this mesh and
// the bytes that follow: a bad item count, packed count, top or cv index
// rejects the file, and the depository builds the cache anew.
bool read_cache(cv_interpolator* c, int32_t expectedItems, int32_t indexLimit) {
  CCacheReader in;
  int32_t n = 0;
  if (!in.Ints(&n, 1) || n != expectedItems) return false;
  c->itemCount = n;
  c->items.assign(size_t(n), cv_data{});
  // The tops of all items take at most what is left of the stream; pages
  // of the room reserved and not used are never touched.
  const int64_t left = stream_whole_bytes_left2();
  if (left > 0) c->data_tops.reserve(size_t(std::min<int64_t>(left / 4, int64_t{kCvDataMaxTops} * n)));
  for (int32_t i = 0; i < n; ++i) {
    cv_data& d = c->items[size_t(i)];
    if (!in.Ints(&d.packed, 1)) return false;
    const uint32_t packed = static_cast<uint32_t>(d.packed);
    const int32_t count = static_cast<int32_t>(packed >> kCountShift);
    if (count > kCvDataMaxTops || count != std::popcount(packed & ((1u << kMaskBits) - 1))) return false;
    d.first = static_cast<int32_t>(c->data_tops.size());
    // An item's few tops go through a buffer of their own: growing the
    // list by each item's count was a call per item.
    int32_t tops[kCvDataMaxTops];
    if (count > 0 && !in.Ints(tops, count)) return false;
    for (int32_t k = 0; k < count; ++k) c->data_tops.push_back(tops[k]);
  }
  int32_t m = 0;
  if (!in.Ints(&m, 1) || m < 0 || int64_t{m} > int64_t{kCvDataMaxTops} * std::max(n, 1)) return false;
  for (int32_t t : c->data_tops)
    if (t < -1 || t >= m) return false;
  c->top_size.resize(size_t(m));
  if (m > 0 && uchr_read2(c->top_size.data(), m) != m) return false;
  c->top_start.resize(size_t(m));
  size_t entries = 0;
  for (int32_t t = 0; t < m; ++t) entries += c->top_size[size_t(t)];
  // Each entry takes 6 bytes of the stream: sizes that the rest of the
  // stream cannot hold are damage, refused before anything is sized.
  const int64_t rest = stream_whole_bytes_left2();
  if (rest >= 0 && entries > static_cast<uint64_t>(rest) / 6) return false;
  c->top_ncv.resize(entries);
  c->top_k.resize(entries);
  size_t start = 0;
  for (int32_t t = 0; t < m; ++t) {
    const int size = c->top_size[size_t(t)];
    if (size == 0) return false;
    c->top_start[size_t(t)] = static_cast<int32_t>(start);
    if (!in.Ints(&c->top_ncv[start], size) || !in.Shorts(reinterpret_cast<int16_t*>(&c->top_k[start]), size))
      return false;
    for (size_t j = start; j < start + size_t(size); ++j)
      if (c->top_ncv[j] < 0 || c->top_ncv[j] >= indexLimit || c->top_k[j] == 0) return false;
    start += size_t(size);
  }
  c->notBuilt = 0;
  c->invalid = 0;
  return true;
}

// Which caches this field calls for, in file order.
bool wants_fluid() { return !items().fluid.empty(); }
bool wants_solid() { return field_has_cht() && !items().solid.empty(); }
bool wants_walls() { return Fw_total != nullptr && nFw_total > 0 && Face_frw.fid_map != nullptr && Face_frw.count > 0; }

cv_interpolator** slot_of(int32_t kind) {
  if (kind == CV_CACHE_WALLS) return &cv_intrp_frw;
  return kind == CV_CACHE_SOLID ? &cv_intrp_s : &cv_intrp_f;
}

cv_interpolator* fresh_cache(int32_t kind) {
  cv_interpolator** slot = slot_of(kind);
  delete *slot;
  *slot = new cv_interpolator;
  (*slot)->kind = kind;
  return *slot;
}

void log_size(const char* name, const cv_interpolator& c) {
  mesh_printf("size of %s = %.2f Mb\n", name, static_cast<double>(c.Bytes()) / 1048576.0);
}

/* ---------------------------- field items ---------------------------- */

// The fluid cv of a wall face.
const CV* fluid_cv_of(const FACE_W& face) {
  if (face.r_cv != nullptr && !face.r_cv->is_solid()) return face.r_cv;
  if (face.l_cv != nullptr && !face.l_cv->is_solid()) return face.l_cv;
  return nullptr;
}

// The fluid cv of real-wall face f that the field's fluid list holds, or
// -1 for its index.
int32_t wall_face_fluid_index(const SFieldItems& items, int32_t f) {
  if (!is_real_wall(f)) return -1;
  const CV* cv = fluid_cv_of(Fw_total[f]);
  if (cv == nullptr || cv->id < 0 || size_t(cv->id) >= items.fluid.size() || items.fluid[size_t(cv->id)] != cv)
    return -1;
  return cv->id;
}

// The wall cv list from the real-wall map: each real-wall face goes to
// its fluid cv; the cvs that got faces become the rows. Two passes over
// the faces: the counts give the rows, then the faces are placed.
void collect_wall_cvs(SFieldItems* items) {
  std::vector<int32_t>& row_of = items->wallRowOfFluid;
  row_of.assign(items->fluid.size(), -1);
  if (Fw_total == nullptr || Face_frw.fid_map == nullptr) return;
  std::vector<int32_t> count(items->fluid.size(), 0);
  for (int32_t f = 0; f < nFw_total; ++f)
    if (const int32_t i = wall_face_fluid_index(*items, f); i >= 0) ++count[size_t(i)];
  std::vector<int32_t>& start = items->wallFaceStart;
  int32_t placed = 0;
  for (size_t i = 0; i < count.size(); ++i) {
    if (count[i] == 0) continue;
    row_of[i] = static_cast<int32_t>(start.size());
    start.push_back(placed);
    placed += count[i];
  }
  start.push_back(placed);
  items->wallFaces.assign(size_t(placed), -1);
  std::vector<int32_t> next(start.begin(), start.end() - 1);
  for (int32_t f = 0; f < nFw_total; ++f)
    if (const int32_t i = wall_face_fluid_index(*items, f); i >= 0)
      items->wallFaces[size_t(next[size_t(row_of[size_t(i)])]++)] = f;
}

}  // namespace

void collect_interpolator_items() {
  SFieldItems& Items = items();
  Items = SFieldItems{};
  for (int32_t c = 0; c < nCells; ++c) {
    BRICK* b = Cells[c];
    for (int k = 0; b != nullptr && k < b->n_cv && b->cv != nullptr; ++k) {
      CV* cv = &b->cv[k];
      if (cv->id < 0) continue;
      std::vector<CV*>& list = cv->is_solid() ? Items.solid : Items.fluid;
      if (size_t(cv->id) >= list.size()) list.resize(size_t(cv->id) + 1, nullptr);
      list[size_t(cv->id)] = cv;
    }
  }
  collect_wall_cvs(&Items);
  // The simple interpolator reads the fluid cvs through the cell table of
  // the common interpolator.
  int32_t values = 0;
  for (CV* cv : Items.fluid) values = std::max(values, field_value_count(cv));
  SolverCells.fluid = Items.fluid.data();
  SolverCells.fluidCount = static_cast<int32_t>(Items.fluid.size());
  SolverCells.valueCount = values;
}

namespace {

// The caches are module state: their depository functions need no key.
int compute_caches(SDepositKey*) { return build_cv_interpolators(nullptr); }
int write_caches(CFldFile* file, SDepositKey*) { return save_cv_interpolators(file); }
int read_caches(CFldFile* file, SDepositKey* key) { return load_cv_interpolators_deferring(file, key->path); }
void clear_caches(SDepositKey*) { free_cv_interpolators(); }

// The library's own depository kinds, closed by a row of kind -1.
const SDepositKind kCvInterpRows[] = {
    {kCvInterpKind, compute_caches, write_caches, read_caches, clear_caches, nullptr, L".cv_int", 1, 1},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr, L"", 0, 0}};

}  // namespace

/* ============================ structure ============================ */

int32_t cv_interpolator::ItemTops(int32_t item, const int32_t** tops) const {
  if (item < 0 || item >= itemCount || size_t(item) >= items.size()) return 0;
  const cv_data& d = items[size_t(item)];
  *tops = data_tops.data() + d.first;
  return static_cast<int32_t>(static_cast<uint32_t>(d.packed) >> kCountShift);
}

int32_t cv_interp_neighbour_numbers(const CV* cv, const int32_t** numbers) {
  thread_local std::vector<int32_t> around;
  around.clear();
  *numbers = nullptr;
  const cv_interpolator* c = cv_cache_fluid();
  if (c == nullptr || c->invalid || cv == nullptr || cv->is_solid()) return 0;
  const std::vector<CV*>& fluid = items().fluid;
  const int32_t* tops = nullptr;
  const int32_t n = c->ItemTops(cv->id, &tops);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t t = tops[k];
    if (t < 0) continue;
    const int32_t first = c->top_start[size_t(t)];
    for (int32_t j = first; j < first + c->top_size[size_t(t)]; ++j) {
      const int32_t id = c->top_ncv[size_t(j)];
      const CV* other = id >= 0 && size_t(id) < fluid.size() ? fluid[size_t(id)] : nullptr;
      if (other != nullptr && other != cv) around.push_back(other->number);
    }
  }
  std::sort(around.begin(), around.end());
  around.erase(std::unique(around.begin(), around.end()), around.end());
  *numbers = around.data();
  return static_cast<int32_t>(around.size());
}

int64_t cv_interpolator::Bytes() const {
  return int64_t(top_size.capacity()) +
         4 * (int64_t(top_k.capacity()) + 2 * int64_t(itemCount) + int64_t(top_ncv.capacity())) + 36 +
         6 * int64_t(top_ncv.size());
}

uint16_t cv_weight_code(double weight) {
  const double w = weight * 255.0;
  if (!(w >= 1.0)) return 1;
  if (w > 65535.0) return 65535;
  return static_cast<uint16_t>(w);
}

/* ============================ depository kind 11 ============================ */

int build_cv_interpolators(void*) {
  int result = 1;
  if (wants_fluid()) {
    cv_interpolator* c = fresh_cache(CV_CACHE_FLUID);
    result = build_cv_interpolator(c) ? 1 : 0;
    log_size("cv_intrp_f", *c);
  }
  if (result == 1 && wants_solid()) {
    cv_interpolator* c = fresh_cache(CV_CACHE_SOLID);
    result = build_cv_interpolator(c) ? 1 : 0;
    log_size("cv_intrp_s", *c);
  }
  if (result == 1 && wants_walls()) {
    cv_interpolator* c = fresh_cache(CV_CACHE_WALLS);
    result = build_cv_interpolator(c) ? 1 : 0;
    log_size("cv_intrp_frw", *c);
  }
  return result;
}

int save_cv_interpolators(CFldFile* file) {
  if (file == nullptr) return 0;
  const struct {
    bool wanted;
    const cv_interpolator* cache;
  } order[3] = {{wants_fluid(), cv_intrp_f}, {wants_solid(), cv_intrp_s}, {wants_walls(), cv_intrp_frw}};
  for (const auto& o : order) {
    if (!o.wanted) continue;
    if (o.cache == nullptr || stream_open_write2(file->file) == nullptr) return 0;
    const bool written = write_cache(*o.cache);
    if (stream_close2() != 1 || !written) return 0;
  }
  return 1;
}

namespace {

struct SCacheOrder {
  bool wanted;
  int32_t kind;
};

// Reads the stored streams of the caches wanted, in file order; false at
// the first that fails.
bool read_caches_in_order(CFldFile* file, const SCacheOrder* order, int count) {
  for (int k = 0; k < count; ++k) {
    if (!order[k].wanted) continue;
    cv_interpolator* c = fresh_cache(order[k].kind);
    if (stream_open_read2(file->file) == nullptr) return false;
    const int32_t limit = item_count(order[k].kind);
    const bool read = read_cache(c, limit, limit);
    stream_close2();
    if (!read) return false;
  }
  return true;
}

constexpr int32_t kCacheKinds[3] = {CV_CACHE_FLUID, CV_CACHE_SOLID, CV_CACHE_WALLS};

// The caches the file holds up to stream `last`, read from it again from
// the first not read yet; when it is gone or they cannot be read, they and
// every later one are built from the mesh (the same caches) and the file
// is let go. True when a damaged file was removed: the caller stores the
// caches again.
bool take_deferred_caches(SDeferredCaches* d, int last) {
  const int first = d->next.load(std::memory_order_relaxed);
  SCacheOrder order[3];
  for (int k = 0; k < 3; ++k) order[k] = {k >= first && k <= last && d->wanted[k], kCacheKinds[k]};
  CFldFile file;
  bool read = false, damaged = false;
  if (!d->path.empty() && ReopenDepositFile(&file, d->path, kCvInterpKind, d->offset)) {
    stream_save2();
    try {
      read = read_caches_in_order(&file, order, 3);
    } catch (int) {
      read = false;
    }
    stream_restore2();
    const int64_t offset = std::ftell(file.file);
    file.Close();
    if (read && offset > 0) {
      d->offset = offset;
      d->next.store(last + 1, std::memory_order_release);
      return false;
    }
    damaged = !read && qv::delete_file(d->path);
  }
  mesh_printf("The stored interpolator caches could not be read: built again\n");
  for (int k = first; k < 3; ++k) {
    if (!d->wanted[k]) continue;
    build_cv_interpolator(fresh_cache(kCacheKinds[k]));
  }
  d->next.store(3, std::memory_order_release);
  return damaged;
}

void forget_deferred_caches() {
  SDeferredCaches& d = deferred();
  const std::lock_guard<std::mutex> hold(d.lock);
  d.next.store(3, std::memory_order_release);
  d.path.clear();
}

// With the stored file's path, notes where the caches' streams begin and
// reads none of them now; without one (or without a place to note),
// everything is read now.
int load_caches(CFldFile* file, const std::wstring& path) {
  if (file == nullptr) return 0;
  forget_deferred_caches();
  const SCacheOrder order[3] = {
      {wants_fluid(), CV_CACHE_FLUID}, {wants_solid(), CV_CACHE_SOLID}, {wants_walls(), CV_CACHE_WALLS}};
  const int64_t offset = path.empty() ? -1 : std::ftell(file->file);
  if (offset <= 0) return read_caches_in_order(file, order, 3) ? 1 : 0;
  free_cv_interpolators();
  SDeferredCaches& d = deferred();
  const std::lock_guard<std::mutex> hold(d.lock);
  d.path = path;
  d.offset = offset;
  for (int k = 0; k < 3; ++k) d.wanted[k] = order[k].wanted;
  d.next.store(0, std::memory_order_release);
  return 1;
}

// The cache of stream `index` (0 fluid, 1 solid, 2 walls), read first
// when the file still holds it.
cv_interpolator* deferred_cache(int index, cv_interpolator* const* slot) {
  SDeferredCaches& d = deferred();
  // A cache the load did not want was never in the file's streams to read.
  if (d.next.load(std::memory_order_acquire) > index || !d.wanted[index]) return *slot;
  bool storeAgain = false;
  {
    const std::lock_guard<std::mutex> hold(d.lock);
    if (d.next.load(std::memory_order_relaxed) <= index && d.wanted[index]) storeAgain = take_deferred_caches(&d, index);
  }
  // Outside the lock: the depository takes its own first.
  if (storeAgain && FieldDepository != nullptr) {
    stream_save2();
    FieldDepository->StoreAgain(kCvInterpKind);
    stream_restore2();
  }
  return *slot;
}

}  // namespace

int load_cv_interpolators(CFldFile* file) { return load_caches(file, std::wstring()); }

int load_cv_interpolators_deferring(CFldFile* file, const std::wstring& path) { return load_caches(file, path); }

cv_interpolator* cv_cache_fluid() { return deferred_cache(0, &cv_intrp_f); }
cv_interpolator* cv_cache_solid() { return deferred_cache(1, &cv_intrp_s); }
cv_interpolator* cv_cache_walls() { return deferred_cache(2, &cv_intrp_frw); }

void free_cv_interpolators() {
  forget_deferred_caches();
  for (cv_interpolator** slot : {&cv_intrp_f, &cv_intrp_s, &cv_intrp_frw}) {
    delete *slot;
    *slot = nullptr;
  }
}

/* ============================ evaluation ============================ */

void SCvInterpCursor::AddWeight(int32_t index, double w) {
  for (int32_t i = 0; i < inlineCount; ++i)
    if (inlineWeights[i].first == index) {
      inlineWeights[i].second += w;
      return;
    }
  for (auto& p : moreWeights)
    if (p.first == index) {
      p.second += w;
      return;
    }
  if (inlineCount < kInlineWeights) inlineWeights[inlineCount++] = {index, w};
  else moreWeights.push_back({index, w});
}

void cv_interp_attach(SCvInterpCursor* cursor, const cv_interpolator* cache) {
  cursor->cache = cache;
  cursor->needsLoad = true;
  cursor->broken = true;
  cursor->cv = nullptr;
  cursor->face = nullptr;
}

namespace {

// The item of the cache at a cv (its index) or at a wall face (its number),
// with the cell whose box its tops span; -1 when the cache has no such item.
int32_t cursor_item(const cv_interpolator& c, CV* cv, FACE_W* face, BRICK** cell) {
  if (c.kind == CV_CACHE_WALLS) {
    *cell = face != nullptr ? face->get_brick() : nullptr;
    return *cell != nullptr ? face->fid : -1;
  }
  if (cv == nullptr || cv->id < 0 || cv->brick == nullptr) return -1;
  if (c.kind == CV_CACHE_FLUID ? cv->is_solid() : !cv->is_solid()) return -1;
  *cell = cv->brick;
  return cv->id;
}

bool load_item(SCvInterpCursor* k, CV* cv, FACE_W* face) {
  const cv_interpolator* c = k->cache;
  BRICK* cell = nullptr;
  const int32_t item = cursor_item(*c, cv, face, &cell);
  const int32_t* tops = nullptr;
  const int32_t n = item >= 0 ? c->ItemTops(item, &tops) : 0;
  if (n == 0) return false;
  cell->get_bounds(k->box);
  const int32_t mask = c->items[size_t(item)].packed & ((1 << kMaskBits) - 1);
  int32_t at = 0;
  auto next = [&](int b) { return (mask >> b & 1) != 0 ? tops[at++] : -1; };
  for (int i = 0; i < 8; ++i) k->corners[i] = next(kMaskBits - 1 - i);
  for (int i = 0; i < 12; ++i) k->edges[i] = next(kMaskBits - 9 - i);
  for (int i = 0; i < 6; ++i) k->sides[i] = next(kMaskBits - 21 - i);
  k->octants = (mask & ((1 << 18) - 1)) != 0;
  k->valueCount = c->kind == CV_CACHE_WALLS ? 0 : field_value_count(cv);
  return k->valueCount > 0 || c->kind == CV_CACHE_WALLS;
}

bool wall_layer_mode(int32_t mode) { return mode == EVAL_WALL_LAYER || mode == EVAL_THERMAL_LAYER; }

// Whether a cv of the cursor's cache takes part: in the boundary-layer
// modes only cvs with a record of the mode's table.
bool takes_part(const SCvInterpCursor& k, int32_t index) {
  if (!wall_layer_mode(k.mode)) return true;
  const std::vector<CV*>& cvs = items_of(k.cache->kind);
  double unused[6];
  return size_t(index) < cvs.size() && CvWallTableValues(cvs[size_t(index)], k.mode == EVAL_WALL_LAYER, unused);
}

// Adds weight w of a top spread over its cvs that take part by their
// codes; the weight added: w, or 0 when none takes part.
double add_top(SCvInterpCursor* k, int32_t top, double w) {
  const cv_interpolator* c = k->cache;
  const int32_t start = c->top_start[size_t(top)], size = c->top_size[size_t(top)];
  double s = 0.0;
  for (int32_t j = 0; j < size; ++j)
    if (takes_part(*k, c->top_ncv[size_t(start + j)])) s += c->top_k[size_t(start + j)];
  if (s == 0.0) return 0.0;
  for (int32_t j = 0; j < size; ++j) {
    const int32_t cv = c->top_ncv[size_t(start + j)];
    if (takes_part(*k, cv)) k->AddWeight(cv, w * c->top_k[size_t(start + j)] / s);
  }
  return w;
}

// The item's support tops (0..7 corners, 8..19 edges, 20..25 sides)
// standing for a support top at half-cell steps t: the top itself, or its
// stored corners.
int stored_tops(const SCvInterpCursor& k, const int t[3], int32_t out[8]) {
  int middle = 0;
  for (int a = 0; a < 3; ++a) middle += t[a] == 1;
  if (middle == 0) {
    const int c = t[0] / 2 + 2 * (t[1] / 2) + 4 * (t[2] / 2);
    return k.corners[c] >= 0 ? (out[0] = c, 1) : 0;
  }
  int32_t self = -1;
  if (middle == 2) {
    for (int a = 0; a < 3; ++a)
      if (t[a] != 1 && k.sides[2 * a + t[a] / 2] >= 0) self = 20 + 2 * a + t[a] / 2;
  } else if (middle == 1) {
    for (int a = 0; a < 3; ++a) {
      const int e = 4 * ((a + 1) % 3) + 2 * (t[(a + 1) % 3] / 2) + t[(a + 2) % 3] / 2;
      if (t[a] == 1 && k.edges[e] >= 0) self = 8 + e;
    }
  }
  if (self >= 0) {
    out[0] = self;
    return 1;
  }
  int n = 0;
  for (int c = 0; c < 8; ++c) {
    bool on = true;
    for (int a = 0; a < 3; ++a) on = on && (t[a] == 1 || t[a] == 2 * ((c >> a) & 1));
    if (on && k.corners[c] >= 0) out[n++] = c;
  }
  return n;
}

// The cache's index of the item's support top.
int32_t top_index(const SCvInterpCursor& k, int32_t place) {
  return place < 8 ? k.corners[place] : (place < 20 ? k.edges[place - 8] : k.sides[place - 20]);
}

}  // namespace

namespace {

// The parameter location each cache's items hold values of.
int32_t cache_location(const cv_interpolator& c) {
  if (c.kind == CV_CACHE_WALLS) return 5;
  return c.kind == CV_CACHE_SOLID ? 2 : 1;
}

// The cache serves the flow values (mode 0, number 1) and a set member's
// stored values over the items of its kind (mode 1).
bool cache_serves(const cv_interpolator& c, int32_t mode, const SPointParameter* param, int32_t number) {
  if (mode == EVAL_FLOW) return number == 1 && c.kind == CV_CACHE_FLUID;
  if (wall_layer_mode(mode)) return c.kind == CV_CACHE_FLUID;
  if (mode != EVAL_PARAM_VALUES || param == nullptr || param->object == nullptr) return false;
  return param->location == cache_location(c);
}

// The stored values of the member at item `index` of the cache.
bool item_values(const cv_interpolator& c, const CVisualizationParameter& p, int32_t index, double* out) {
  if (c.kind == CV_CACHE_WALLS)
    return index >= 0 && index < nFw_total && parameter_face_values(p, &Fw_total[index], out);
  const std::vector<CV*>& items = items_of(c.kind);
  return size_t(index) < items.size() && parameter_array_values(p, items[size_t(index)], out);
}

}  // namespace

namespace {

// The values of cv `index` of the cursor's cache in its mode: the flow
// values, a boundary-layer record or the member's stored values (the last
// two into `stored`, six doubles); null without them.
const double* cv_values(const SCvInterpCursor& k, int32_t index, double* stored) {
  const std::vector<CV*>& items = items_of(k.cache->kind);
  if (wall_layer_mode(k.mode)) {
    if (size_t(index) >= items.size() || !CvWallTableValues(items[size_t(index)], k.mode == EVAL_WALL_LAYER, stored))
      return nullptr;
    return stored;
  }
  if (k.object == nullptr) {
    const CV* src = size_t(index) < items.size() ? items[size_t(index)] : nullptr;
    if (src == nullptr || (k.energyAsPressure && !flow_energy_as_pressure(src, k.valueCount))) return nullptr;
    return src->U;
  }
  return item_values(*k.cache, *k.object, index, stored) ? stored : nullptr;
}

// The support box of the point and the weight of each of its eight
// support tops' places: the whole box, or the octant that holds the point.
void support_weights(const SCvInterpCursor& k, const double p[3], int t[8][3], double w[8]) {
  double lo[3], hi[3];
  int octant[3] = {0, 0, 0};
  for (int a = 0; a < 3; ++a) {
    lo[a] = k.box[2 * a];
    hi[a] = k.box[2 * a + 1];
    if (!k.octants) continue;
    const double mid = 0.5 * (lo[a] + hi[a]);
    octant[a] = p[a] >= mid ? 1 : 0;
    (octant[a] ? lo[a] : hi[a]) = mid;
  }
  for (int c = 0; c < 8; ++c) {
    w[c] = 1.0;
    for (int a = 0; a < 3; ++a) {
      const int bit = (c >> a) & 1;
      t[c][a] = k.octants ? octant[a] + bit : 2 * bit;
      w[c] *= bit ? p[a] - lo[a] : hi[a] - p[a];
    }
  }
}

// The values a point's sums fill: in mode 0 only the leading ones the
// caller reads (the density, value 4, among them), unless the energy is
// turned back from the pressure, which takes them all.
int32_t summed_count(const SCvInterpCursor& k) {
  const int32_t used = k.flowValuesUsed;
  if (k.mode == EVAL_FLOW && !k.energyAsPressure && used > 4 && used < k.valueCount) return used;
  return k.valueCount;
}

// The weighted sums divided by the total weight; a zero density fails, and
// an interpolated pressure turns back into energy density.
int finish_sums(const SCvInterpCursor* k, double total, double* out) {
  const int32_t summed = summed_count(*k);
  for (int32_t v = 0; v < summed; ++v) out[v] /= total;
  if (k->mode == EVAL_FLOW && k->valueCount > 4 && out[4] == 0.0) return 0;
  if (k->energyAsPressure) out[0] = state_energy(k->cv, out);
  return 1;
}

// Each point on its own: every support top spreads its weight over its cvs
// into the cursor's weight list.
int evaluate_plain(SCvInterpCursor* k, const double p[3], double* out) {
  std::fill(out, out + k->valueCount, 0.0);
  int t[8][3];
  double weight[8];
  support_weights(*k, p, t, weight);
  k->ClearWeights();
  const int32_t summed = summed_count(*k);
  double total = 0.0;
  for (int c = 0; c < 8; ++c) {
    int32_t tops[8];
    const int n = stored_tops(*k, t[c], tops);
    const double w = weight[c];
    if (n == 0 || w == 0.0) continue;
    // A top whose cvs all lack a boundary-layer record drops out, as an
    // absent top does in the evaluator.
    for (int j = 0; j < n; ++j) total += add_top(k, top_index(*k, tops[j]), w / n);
  }
  if (total == 0.0 || !std::isfinite(total)) return 0;
  bool missing = false;
  k->ForEachWeight([&](int32_t index, double w) {
    double stored[6];
    const double* values = cv_values(*k, index, stored);
    if (values == nullptr) {
      missing = true;
      return;
    }
    out[0] += w * (k->energyAsPressure ? state_pressure(items_of(k->cache->kind)[size_t(index)], values) : values[0]);
    for (int32_t v = 1; v < summed; ++v) out[v] += w * values[v];
  });
  if (missing) return 0;
  return finish_sums(k, total, out);
}

// The spread of the item's support top `place` in the cursor's tables (the
// cvs that take part, in the cache's order); null when they have no room.
const SCvInterpCursor::STopShare* top_share(SCvInterpCursor* k, int32_t place) {
  SCvInterpCursor::STopShare& share = k->topShare[place];
  if (share.first >= 0) return &share;
  const cv_interpolator* c = k->cache;
  const int32_t top = top_index(*k, place);
  const int32_t start = c->top_start[size_t(top)], size = c->top_size[size_t(top)];
  if (k->shareEntries + size > SCvInterpCursor::kShareEntries) return nullptr;
  const int32_t first = k->shareEntries;
  double codes = 0.0;
  for (int32_t j = 0; j < size; ++j) {
    const int32_t cv = c->top_ncv[size_t(start + j)];
    if (!takes_part(*k, cv)) continue;
    int32_t slot = 0;
    while (slot < k->slotCount && k->slotCv[slot] != cv) ++slot;
    if (slot == k->slotCount) {
      if (slot == SCvInterpCursor::kShareSlots) {
        k->shareEntries = first;  // nothing of this top is kept
        return nullptr;
      }
      k->slotCv[slot] = cv;
      for (SCvInterpCursor::SSlotReads& r : k->reads) r.read[slot] = 0;
      k->slotStamp[slot] = 0;
      ++k->slotCount;
    }
    codes += c->top_k[size_t(start + j)];
    k->entrySlot[k->shareEntries] = int16_t(slot);
    k->entryCode[k->shareEntries] = c->top_k[size_t(start + j)];
    ++k->shareEntries;
  }
  share.first = int16_t(first);
  share.count = int16_t(k->shareEntries - first);
  share.codes = codes;
  return &share;
}

// One point's weights per slot from its support tops' weights: the slots
// in the order they first take weight, and the total weight.
void weigh_slots(SCvInterpCursor* k, const double weight[8], const int32_t places[8][8], const int counts[8],
                 int32_t* orderedOut, double* totalOut) {
  // A fresh stamp marks the slots this point weighs; at its wrap every
  // slot's stamp is cleared.
  if (++k->stamp == 0) {
    std::fill(k->slotStamp, k->slotStamp + SCvInterpCursor::kShareSlots, 0u);
    k->stamp = 1;
  }
  int32_t ordered = 0;
  double total = 0.0;
  for (int c = 0; c < 8; ++c) {
    const int n = counts[c];
    for (int j = 0; j < n; ++j) {
      const SCvInterpCursor::STopShare& share = k->topShare[places[c][j]];
      const double w = weight[c] / n;
      if (share.codes == 0.0) {
        total += 0.0;
        continue;
      }
      // Entries with the code of the one before take its share: the same
      // quotient without dividing again (a top's cvs mostly share a code).
      int32_t code = -1;
      double x = 0.0;
      for (int32_t e = share.first; e < share.first + share.count; ++e) {
        const int16_t slot = k->entrySlot[e];
        if (k->entryCode[e] != code) {
          code = k->entryCode[e];
          x = w * code / share.codes;
        }
        if (k->slotStamp[slot] != k->stamp) {
          k->slotStamp[slot] = k->stamp;
          k->slotWeight[slot] = x;
          k->slotOrder[ordered++] = slot;
        } else {
          k->slotWeight[slot] += x;
        }
      }
      total += w;
    }
  }
  *orderedOut = ordered;
  *totalOut = total;
}

// One point through the shared tops, with the plain path's operations in
// its order: the same bits. -1 when the tables have no room for its tops.
int evaluate_shared(SCvInterpCursor* k, const double p[3], double* out) {
  int32_t ordered = 0;
  double total = 0.0;
  if (k->lastWeighed && std::memcmp(k->lastPoint, p, sizeof k->lastPoint) == 0) {
    ordered = k->lastOrdered;
    total = k->lastTotal;
  } else {
    int t[8][3];
    double weight[8];
    support_weights(*k, p, t, weight);
    int32_t places[8][8];
    int counts[8];
    for (int c = 0; c < 8; ++c) {
      counts[c] = stored_tops(*k, t[c], places[c]);
      if (weight[c] == 0.0) counts[c] = 0;
      for (int j = 0; j < counts[c]; ++j)
        if (top_share(k, places[c][j]) == nullptr) return -1;
    }
    weigh_slots(k, weight, places, counts, &ordered, &total);
    std::memcpy(k->lastPoint, p, sizeof k->lastPoint);
    k->lastOrdered = ordered;
    k->lastTotal = total;
    k->lastWeighed = true;
  }
  std::fill(out, out + k->valueCount, 0.0);
  if (total == 0.0 || !std::isfinite(total)) return 0;
  const int32_t summed = summed_count(*k);
  SCvInterpCursor::SSlotReads& r = k->reads[k->readTable];
  bool missing = false;
  for (int32_t i = 0; i < ordered; ++i) {
    const int16_t slot = k->slotOrder[i];
    if (r.read[slot] == 0) {
      r.values[slot] = cv_values(*k, k->slotCv[slot], r.stored[slot]);
      r.read[slot] = r.values[slot] != nullptr ? 1 : -1;
      if (r.values[slot] != nullptr && k->energyAsPressure)
        r.stored[slot][0] = state_pressure(items_of(k->cache->kind)[size_t(k->slotCv[slot])], r.values[slot]);
    }
    if (r.read[slot] < 0) {
      missing = true;
      continue;
    }
    const double* values = r.values[slot];
    const double w = k->slotWeight[slot];
    out[0] += w * (k->energyAsPressure ? r.stored[slot][0] : values[0]);
    for (int32_t v = 1; v < summed; ++v) out[v] += w * values[v];
  }
  if (missing) return 0;
  return finish_sums(k, total, out);
}

// Takes the read table of the cursor's mode and member: the one that holds
// their values of the item's slots, else the least recently used one,
// emptied.
void select_reads(SCvInterpCursor* k) {
  int take = -1;
  for (int t = 0; t < SCvInterpCursor::kReadTables && take < 0; ++t) {
    const SCvInterpCursor::SSlotReads& r = k->reads[t];
    if (r.used && r.object == k->object && r.mode == k->mode && r.energyAsPressure == k->energyAsPressure) take = t;
  }
  if (take < 0) {
    take = 0;
    for (int t = 0; t < SCvInterpCursor::kReadTables; ++t) {
      const SCvInterpCursor::SSlotReads& r = k->reads[t];
      if (!r.used) {
        take = t;
        break;
      }
      if (r.lastUse < k->reads[take].lastUse) take = t;
    }
    SCvInterpCursor::SSlotReads& r = k->reads[take];
    r.used = true;
    r.object = k->object;
    r.mode = k->mode;
    r.energyAsPressure = k->energyAsPressure;
    std::fill(r.read, r.read + k->slotCount, int8_t{0});
  }
  k->reads[take].lastUse = ++k->readClock;
  k->readTable = take;
}

}  // namespace

int cv_interp_evaluate(SCvInterpCursor* k, CV* cv, FACE_W* face, const double p[3], double* out, int32_t mode,
                       const SPointParameter* param, int32_t number, int32_t options) {
  if (k->cache == nullptr || k->cache->invalid || !cache_serves(*k->cache, mode, param, number)) return 0;
  const CVisualizationParameter* object = mode == EVAL_PARAM_VALUES ? param->object : nullptr;
  if (k->broken || cv != k->cv || face != k->face || mode != k->mode || options != k->options || object != k->object) {
    // The same item in another mode or member (neither of the boundary-layer
    // modes, which leave cvs out): the spread of its tops over the cvs and
    // the last point's weights stand; the cvs' values are read anew unless
    // a read table still holds them for this mode and member.
    const bool sameSpread = !k->broken && cv == k->cv && face == k->face && !wall_layer_mode(mode) &&
                            !wall_layer_mode(k->mode);
    k->cv = cv;
    k->face = face;
    k->mode = mode;
    k->options = options;
    k->object = object;
    k->broken = !load_item(k, cv, face) ||
                (object != nullptr && request_parameter_values(const_cast<CVisualizationParameter*>(object)) != 1);
    if (object != nullptr) k->valueCount = object->m_vector ? 3 : 1;
    if (wall_layer_mode(mode)) k->valueCount = 6;
    k->energyAsPressure = mode == EVAL_FLOW && !k->broken && flow_energy_as_pressure(cv, k->valueCount);
    k->needsLoad = false;
    if (!(sameSpread && !k->broken)) {
      for (SCvInterpCursor::STopShare& share : k->topShare) share = SCvInterpCursor::STopShare{};
      k->shareEntries = 0;
      k->slotCount = 0;
      k->lastWeighed = false;
      for (SCvInterpCursor::SSlotReads& r : k->reads) r.used = false;
    }
    if (!k->broken) select_reads(k);
  }
  if (k->broken) return 0;
  if (k->shareTops) {
    const int result = evaluate_shared(k, p, out);
    if (result >= 0) return result;
  }
  return evaluate_plain(k, p, out);
}

namespace {

// The stored value of a member at an item of the cache, a vector by its
// magnitude.
bool stored_scalar(const cv_interpolator& c, const CVisualizationParameter& p, int32_t item, double* value) {
  double v[3];
  if (!item_values(c, p, item, v)) return false;
  *value = p.m_vector ? std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) : v[0];
  return true;
}

}  // namespace

CItemScalars::CItemScalars(const cv_interpolator& cache, const CVisualizationParameter& member)
    : m_cache(cache), m_member(member) {
  const size_t n = size_t(item_count(cache.kind));
  m_value.assign(n, 0.0);
  m_state.assign(n, 0);
}

// An item not taken yet, without a value, or beyond the items.
bool CItemScalars::Take(int32_t item, double* value) {
  if (item < 0 || size_t(item) >= m_state.size()) return stored_scalar(m_cache, m_member, item, value);
  int8_t& state = m_state[size_t(item)];
  if (state == 0) state = stored_scalar(m_cache, m_member, item, &m_value[size_t(item)]) ? 1 : -1;
  if (state < 0) return false;
  *value = m_value[size_t(item)];
  return true;
}

int cv_interp_range(const cv_interpolator* cache, int32_t item, double* minimum, double* maximum,
                    const SPointParameter* param, CItemScalars* scalars) {
  if (cache == nullptr || cache->invalid || param == nullptr || param->object == nullptr) return 0;
  if (param->location != cache_location(*cache)) return 0;
  CVisualizationParameter* object = param->object;
  if (item < 0 || item >= cache->itemCount || request_parameter_values(object) != 1) return 0;
  const auto scalar = [&](int32_t i, double* v) {
    return scalars != nullptr ? scalars->Get(i, v) : stored_scalar(*cache, *object, i, v);
  };
  double value = 0.0;
  if (!scalar(item, &value)) return 0;
  double lo = value, hi = value;
  const int32_t* tops = nullptr;
  const int32_t n = cache->ItemTops(item, &tops);
  for (int32_t t = 0; t < n; ++t) {
    if (tops[t] < 0) continue;
    const int32_t start = cache->top_start[size_t(tops[t])], size = cache->top_size[size_t(tops[t])];
    double sum = 0.0, weights = 0.0;
    for (int32_t j = start; j < start + size; ++j) {
      double q = 0.0;
      if (!scalar(cache->top_ncv[size_t(j)], &q)) return 0;
      sum += cache->top_k[size_t(j)] * q;
      weights += cache->top_k[size_t(j)];
    }
    const double top = sum / weights;
    lo = std::min(lo, top);
    hi = std::max(hi, top);
  }
  *minimum = lo;
  *maximum = hi;
  return 1;
}

int32_t wall_cv_count() {
  const std::vector<int32_t>& start = items().wallFaceStart;
  return start.empty() ? 0 : static_cast<int32_t>(start.size()) - 1;
}

int32_t wall_cv_row(const CV* cv) {
  const std::vector<int32_t>& rows = items().wallRowOfFluid;
  if (cv == nullptr || cv->is_solid() || cv->id < 0 || size_t(cv->id) >= rows.size()) return -1;
  return items().fluid[size_t(cv->id)] == cv ? rows[size_t(cv->id)] : -1;
}

int cv_interp_wall_cv_range(const cv_interpolator* cache, int32_t row, double* minimum, double* maximum,
                            const SPointParameter* param, CItemScalars* scalars) {
  if (cache == nullptr || cache->kind != CV_CACHE_WALLS || row < 0 || row >= wall_cv_count()) return 0;
  const SFieldItems& t = items();
  bool found = false;
  double lo = 0.0, hi = 0.0;
  for (int32_t k = t.wallFaceStart[size_t(row)]; k < t.wallFaceStart[size_t(row) + 1]; ++k) {
    double a = 0.0, b = 0.0;
    if (cv_interp_range(cache, t.wallFaces[size_t(k)], &a, &b, param, scalars) != 1) continue;
    lo = found ? std::min(lo, a) : a;
    hi = found ? std::max(hi, b) : b;
    found = true;
  }
  if (!found) return 0;
  *minimum = lo;
  *maximum = hi;
  return 1;
}

/* ============================ the field's requests ============================ */

int request_field_interpolators() {
  RegisterDepositKinds(kCvInterpRows);
  collect_interpolator_items();
  if (FieldDepository == nullptr) return 0;
  if (!items().fluid.empty()) FieldDepository->GetResult(7, nullptr);
  return FieldDepository->GetResult(kCvInterpKind, nullptr);
}

void release_field_interpolators() {
  free_cv_interpolators();
  delete Deferred;
  Deferred = nullptr;
  FreeSimpleInterpolator();
  delete ItemTable;
  ItemTable = nullptr;
  SolverCells.fluid = nullptr;
  SolverCells.fluidCount = 0;
  SolverCells.valueCount = 0;
}
