// Reference-face records, the cut items of a brick and the partial-volume
// work record. See 3d_msh_rfd.h.
#include "common/mesh/3d_msh_rfd.h"

#include <cmath>
#include <cstring>

#include "common/blockfile/zstream.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/geom_kernels.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/runtime/m_alloc.h"
#include "hostapi/IGeometryDB.h"

namespace {

const char kModule[] = "3d_msh_rfd";

// Null means no database was set here, and rfd_geometry_db() then falls back to
// geometry_database().
IGeometryDB* RefFaceGeometryDB = nullptr;

// Points of a polygon closer than this are one point (2^-52).
constexpr double kPolygonTolerance = 2.220446049250313e-16;

// Side fractions this close outside [0, 1] are rounding, not data.
constexpr double kSnap = 1e-4;

// Resizes both arrays of a record to `capacity` entries, keeping the first n.
int rf_reserve(RefFaceData* rf, int32_t capacity) {
  // Arrays only grow. The capacity is raised after both reallocations have succeeded, so it never
  // exceeds the length of either array, even when the second one fails.
  if (capacity <= rf->capacity) return 1;
  auto* ind = static_cast<int32_t*>(
      m_realloc(rf->ind, static_cast<uint32_t>(capacity) * sizeof(int32_t), mem__3d_msh_rfd__ind));
  if (ind == nullptr) return 0;
  rf->ind = ind;
  auto* ds = static_cast<double*>(
      m_realloc(rf->ds, static_cast<uint32_t>(capacity) * sizeof(double), mem__3d_msh_rfd__ds));
  if (ds == nullptr) return 0;
  rf->ds = ds;
  rf->capacity = capacity;
  return 1;
}

// Appends one entry, doubling the arrays when they are full.
int rf_append(RefFaceData* rf, int32_t index, double area) {
  if (rf->n >= rf->capacity && !rf_reserve(rf, rf->capacity < 4 ? 4 : 2 * rf->capacity)) return 0;
  rf->ind[rf->n] = index;
  rf->ds[rf->n] = area;
  ++rf->n;
  return 1;
}

// Replaces `dest` by the entries of `source` that `keep` accepts.
template <class Keep>
int rf_copy_if(RefFaceData* dest, const RefFaceData& source, Keep keep) {
  // Two passes: the first counts the accepted entries so that the arrays are allocated at their
  // exact size. `source` must not be `dest`, because mr_item_init frees the arrays of `dest`
  // before the second pass reads the source.
  int32_t count = 0;
  for (int32_t i = 0; i < source.n; ++i) count += keep(source.ds[i]) ? 1 : 0;
  // mr_item_init zeroes the whole record, so the status is carried across it. With no accepted
  // entry the arrays stay null and the copy still succeeds.
  const uint8_t status = dest->status;
  mr_item_init(dest, count);
  dest->status = status;
  if (count > 0 && (dest->ind == nullptr || dest->ds == nullptr)) return 0;
  int32_t k = 0;
  for (int32_t i = 0; i < source.n; ++i) {
    if (!keep(source.ds[i])) continue;
    dest->ind[k] = source.ind[i];
    dest->ds[k] = source.ds[i];
    ++k;
  }
  return 1;
}

// Reports a failed check (report_assertion answers the log's byte count,
// not the condition) and gives the condition back.
bool check(bool ok, int line, const char* message) {
  if (!ok) report_assertion(0, kModule, line, message);
  return ok;
}

// A missing database, a failed lookup and an answer of -1 all give geometry 0, so such faces are
// grouped with those of geometry 0.
int32_t reference_face_geometry(int32_t index) {
  int32_t g = -1;
  IGeometryDB* db = rfd_geometry_db();
  if (db == nullptr || db->GetReferenceFaceGeometry(index, &g) != S_OK || g == -1) return 0;
  return g;
}

// Overwrites the item without freeing its face arrays, so it is meant for raw memory and not for
// an item in use.
void clear_item(MFW* item) { std::memset(item, 0, sizeof(MFW)); }

// Both limits are exclusive: -0.00005 becomes 0 and 1.00005 becomes 1, while 1.2 passes through
// unchanged for the caller to judge.
double snap(double v) {
  if (v < 0.0 && v > -kSnap) return 0.0;
  if (v > 1.0 && v < 1.0 + kSnap) return 1.0;
  return v;
}

}  // namespace

// An index without a geometry entry takes the default type. mf_number_cvs relies on this sign: +1
// volumes are numbered first, and -1 volumes are counted as solid.
int mesh_geometry_sign(int32_t gi) {
  const SGeomEntry* g = geometry_entry(gi);
  const int32_t type = g != nullptr ? g->type : Geometries.default_type;
  return type != 0 ? -1 : 1;
}

// ---- RefFaceData ----
void mr_item_free(RefFaceData* rf) {
  m_free(&rf->ind);
  m_free(&rf->ds);
  std::memset(rf, 0, sizeof(RefFaceData));
}

// Leaves n equal to the capacity, so the record counts as full and the caller must fill every
// entry. After a failed allocation, or with a capacity of 0 or less, the record is empty with n =
// 0.
void mr_item_init(RefFaceData* rf, int32_t capacity) {
  mr_item_free(rf);
  if (capacity <= 0) return;
  if (!m_alloc_array_8(static_cast<uint32_t>(capacity), &rf->ds, mem__3d_msh_rfd__ds) ||
      !m_alloc_array_4a(static_cast<uint32_t>(capacity), &rf->ind, mem__3d_msh_rfd__ind)) {
    mr_item_free(rf);
    return;
  }
  rf->n = rf->capacity = capacity;
}

void rfd_set_geometry_db(IGeometryDB* database) { RefFaceGeometryDB = database; }
IGeometryDB* rfd_geometry_db() { return RefFaceGeometryDB != nullptr ? RefFaceGeometryDB : geometry_database(); }

int RefFaceData::Add(int32_t index, double area) {
  // A face that is already listed gets the area added to its entry, so face indices stay unique as
  // long as entries come in through here.
  for (int32_t i = 0; i < n; ++i) {
    if (ind[i] == index) {
      ds[i] += area;
      return 1;
    }
  }
  return rf_append(this, index, area);
}

// Unlike Add, this makes a new entry even when index 0 is already listed.
int RefFaceData::AppendEmpty() { return rf_append(this, 0, 0.0); }

// The test is against exact zero, so tiny and negative areas are kept. n_aside is left at 0.
int RefFaceData::CopyNonzero(const RefFaceData& source) {
  return rf_copy_if(this, source, [](double a) { return a != 0.0; });
}

int RefFaceData::Copy(const RefFaceData& source) {
  if (!rf_copy_if(this, source, [](double) { return true; })) return 0;
  // Set after the copy because mr_item_init clears it. The status stays that of the destination
  // and is not taken from the source.
  n_aside = source.n_aside;
  return 1;
}

// Scales the areas so that the faces of each geometry add up to `area` separately. With area 2,
// faces of 1 and 3 in one geometry become 0.5 and 1.5, and a lone face of 5 in another becomes 2.
// If a work array cannot be allocated, the areas stay as they were.
void RefFaceData::Normalize(double area) {
  if (n <= 0) return;
  int32_t* group = nullptr;
  int32_t* values = nullptr;
  double* sums = nullptr;
  const auto count = static_cast<uint32_t>(n);
  if (m_alloc_array_4a(count, &group, mem__3d_msh_rfd__rfgi) &&
      m_alloc_array_4b(count, &values, mem__3d_msh_rfd__grgi) &&
      m_alloc_array_8(count, &sums, mem__3d_msh_rfd__S_old)) {
    int32_t n_groups = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t g = reference_face_geometry(ind[i]);
      int32_t k = 0;
      while (k < n_groups && values[k] != g) ++k;
      if (k == n_groups) values[n_groups++] = g;
      group[i] = k;
      // The sums are added onto the array just as the allocator hands it over, so this relies on
      // it arriving zeroed.
      sums[k] += ds[i];
    }
    for (int32_t i = 0; i < n; ++i) {
      // A geometry whose areas sum to zero keeps them, which avoids the division by zero.
      if (sums[group[i]] != 0.0) ds[i] = area * ds[i] / sums[group[i]];
    }
  }
  m_free(&group);
  m_free(&values);
  m_free(&sums);
}

// ---- items and lists ----
void mfw_copy(MFW* dest, const MFW& source, int partial) {
  // The destination's old faces are released first, so `dest` must hold valid or null pointers and
  // must not be `source`. A nonzero `partial` leaves the face record empty and the edge data of
  // `dest` as it was.
  mr_item_free(&dest->rf);
  dest->key = 0;
  dest->state = 0;
  std::memcpy(dest->side, source.side, sizeof source.side);
  std::memcpy(dest->normal, source.normal, sizeof source.normal);
  dest->dist = source.dist;
  if (partial == 0) {
    dest->rf.Copy(source.rf);
    std::memcpy(dest->edge, source.edge, sizeof source.edge);
    std::memcpy(dest->edge_state, source.edge_state, sizeof source.edge_state);
  }
  dest->key = source.key;
  dest->state = source.state;
  dest->refresh = MFW_REFRESH_UNKNOWN;
}

int mr_add(MR_LIST* list, const MFW& source, int8_t state, int32_t key) {
  // This only reports; the item is still added.
  report_assertion(source.rf.status != RFD_ABSENT, kModule, 364,
                   "Reference faces data is absent for mesh face.");
  if (!check(list->count < MR_MAX_ITEMS, __LINE__, "Too many cut items.")) return 0;
  // The array grows by one item and may move, so pointers to items of this list are invalid
  // afterwards. For the same reason `source` must not be an item of the list itself.
  auto* items = static_cast<MFW*>(
      m_realloc(list->items, static_cast<uint32_t>(list->count + 1) * sizeof(MFW), mem__3d_msh_rfd__mfw));
  if (items == nullptr) return 0;
  list->items = items;
  MFW* item = &items[list->count];
  // The new slot holds whatever the reallocation left there. It must be zeroed before mfw_copy,
  // which frees the face arrays it finds in its destination.
  clear_item(item);
  mfw_copy(item, source, 0);
  item->rf.status = 0;
  item->key = key;
  item->state = state;
  ++list->count;
  return 1;
}

int mr_remove(MR_LIST* list, int32_t k) {
  if (!check(k >= 0 && k < list->count, __LINE__, "No such cut item.")) return 0;
  mr_item_free(&list->items[k].rf);
  // The later items move down bytewise and take their face arrays with them. The slot past the new
  // end still holds copies of those pointers, so nothing may read or free beyond `count`.
  std::memmove(&list->items[k], &list->items[k + 1],
               static_cast<size_t>(list->count - k - 1) * sizeof(MFW));
  if (--list->count == 0) m_free(&list->items);
  return 1;
}

// Relies on items in ascending key order and picks the one with the current geometry's key, or
// else the last one below it. With keys 0, 2 and 5, current geometry 3 gives the item with key 2,
// and 7 gives the one with key 5. A single item is returned whatever its key.
MFW* mr_get_active(const MR_LIST* list) {
  if (!check(list != nullptr && list->count > 0, 403, nullptr)) return nullptr;
  if (list->count == 1) return &list->items[0];
  const int32_t active = Geometries.current;
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->items[i].key == active) return &list->items[i];
    if (list->items[i].key > active) {
      // The current geometry lies below the first key: this is reported and the first item serves.
      report_assertion(i > 0, kModule, 417, nullptr);
      return &list->items[i > 0 ? i - 1 : 0];
    }
  }
  return &list->items[list->count - 1];
}

// Releases the items and their face arrays but not the MR_LIST itself, which can be filled again.
void mr_free(MR_LIST* list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count && list->items != nullptr; ++i) mr_item_free(&list->items[i].rf);
  m_free(&list->items);
  list->count = 0;
}

int mr_new_single(MR_LIST* list) {
  mr_free(list);
  list->items = static_cast<MFW*>(m_calloc(1, sizeof(MFW), mem__3d_msh_rfd__mfw));
  if (list->items == nullptr) return 0;
  list->count = 1;
  return 1;
}

namespace {

// Creates the brick's data and an empty list on demand; null means an allocation failed.
MR_LIST* brick_list(BRICK* brick) {
  if (brick->md == nullptr && brick->new_md() == nullptr) return nullptr;
  if (brick->md->mr == nullptr) {
    brick->md->mr = static_cast<MR_LIST*>(m_calloc(1, sizeof(MR_LIST), mem__3d_hd__md_mr));
  }
  return brick->md->mr;
}

// The copy of the current geometry shares the brick's list: keep it so.
void mirror_current_copy(MD* md) {
  // Both pointers name one list, not two. This has to run after md->mr is replaced or freed, or
  // the copy would keep pointing at the old list.
  if (md->cp != nullptr && md->gi >= 0 && md->gi < md->cp_count) md->cp[md->gi].mr = md->mr;
}

// Solid and fluid bricks hold no cut item list; every other kind one item.
bool holds_cut_list(int8_t state) { return state != BRICK_SOLID && state != BRICK_FLUID; }

}  // namespace

int add_md_mr(BRICK* brick, const MFW& source, int8_t state, int32_t key) {
  MR_LIST* list = brick_list(brick);
  const int ok = list != nullptr && mr_add(list, source, state, key);
  // Runs even when the add failed, since brick_list may have created the list already.
  if (brick->md != nullptr) mirror_current_copy(brick->md);
  return ok;
}

// `state` only decides whether the brick gets a list; brick->state is not changed here. The old
// list is freed in either case.
int reset_md_mr(BRICK* brick, int8_t state) {
  if (brick->md != nullptr) free_mr_list(&brick->md->mr);
  int ok = 1;
  if (holds_cut_list(state)) {
    MR_LIST* list = brick_list(brick);
    ok = list != nullptr && mr_new_single(list);
  }
  if (brick->md != nullptr) mirror_current_copy(brick->md);
  return ok;
}

namespace {

// `plane` holds the unit normal in its first three entries and the distance in the fourth. The
// item's faces, state and refresh mark are not touched.
void fill_cut_item(MFW& m, const double sides[6], const double plane[4], const double fractions[12],
                   const int32_t states[12], int32_t value) {
  std::memcpy(m.side, sides, sizeof m.side);
  std::memcpy(m.normal, plane, sizeof m.normal);
  m.dist = plane[3];
  std::memcpy(m.edge, fractions, sizeof m.edge);
  for (int e = 0; e < 12; ++e) m.edge_state[e] = static_cast<int8_t>(states[e]);
  m.key = value;
}

}  // namespace

void store_cut_item(BRICK* brick, int32_t kind, const double sides[6], const double plane[4],
                    const double fractions[12], const int32_t states[12], int32_t value) {
  // A kind of 0 or below stops after the reset, so if such a kind holds a list, its one item stays
  // zeroed.
  if (!reset_md_mr(brick, static_cast<int8_t>(kind)) || kind <= 0) return;
  fill_cut_item(brick->md->mr->items[0], sides, plane, fractions, states, value);
}

// Builds the list without touching a brick, so a failed allocation leaves the brick as it was;
// take_cut_item_list then installs the result. True with a null list means the kind needs none,
// false means out of memory.
bool new_cut_item_list(int32_t kind, const double sides[6], const double plane[4], const double fractions[12],
                       const int32_t states[12], int32_t value, MR_LIST** list) {
  *list = nullptr;
  if (!holds_cut_list(static_cast<int8_t>(kind))) return true;
  auto* made = static_cast<MR_LIST*>(m_calloc(1, sizeof(MR_LIST), mem__3d_hd__md_mr));
  if (made == nullptr) return false;
  if (!mr_new_single(made)) {
    free_mr_list(&made);
    return false;
  }
  if (kind > 0) fill_cut_item(made->items[0], sides, plane, fractions, states, value);
  *list = made;
  return true;
}

void take_cut_item_list(BRICK* brick, MR_LIST* list) {
  // The brick must already have its data record. It takes ownership of `list`, which may be null
  // but must not be the list it already holds, as that one is freed here.
  free_mr_list(&brick->md->mr);
  brick->md->mr = list;
  mirror_current_copy(brick->md);
}

// ---- stream form ----
int mr_write(const MR_LIST* list) {
  // A null list is written as a count of 0, which mr_read turns back into no list. The order of
  // the fields must match read_item. The refresh mark, the face status and n_aside are not stored.
  const int32_t count = list != nullptr ? list->count : 0;
  const auto count_byte = static_cast<unsigned char>(count);
  int ok = uchr_write2(&count_byte, 1) == 1;
  for (int32_t i = 0; i < count && ok; ++i) {
    const MFW& m = list->items[i];
    const auto state = static_cast<unsigned char>(m.state);
    ok = uchr_write2(&state, 1) == 1 && int_write2(&m.key, 1) == 1 && dbl_write2(m.side, 6) == 6 &&
         dbl_write2(m.normal, 3) == 3 && dbl_write2(&m.dist, 1) == 1 && int_write2(&m.rf.n, 1) == 1;
    if (ok && m.rf.n != 0) ok = long_write2(m.rf.ind, m.rf.n) == m.rf.n && dbl_write2(m.rf.ds, m.rf.n) == m.rf.n;
    ok = ok && dbl_write2(m.edge, 12) == 12 &&
         uchr_write2(reinterpret_cast<const unsigned char*>(m.edge_state), 12) == 12;
  }
  return ok ? 1 : 0;
}

namespace {

// Fixed bytes of an item in the stream, without its reference faces.
constexpr int64_t kItemBytes = 1 + 4 + 10 * 8 + 4 + 12 * 8 + 12;

int read_item(MFW* m, int64_t* budget) {
  unsigned char state = 0;
  int32_t n = 0;
  // The budget is the number of bytes the stream may still supply. The fixed part, 1 + 4 + 80 + 4
  // + 96 + 12 = 197 bytes, is charged at once, including the edge data that is read after the
  // faces.
  if (*budget < kItemBytes) return 0;
  *budget -= kItemBytes;
  if (uchr_read2(&state, 1) != 1 || int_read2(&m->key, 1) != 1 || dbl_read2(m->side, 6) != 6 ||
      dbl_read2(m->normal, 3) != 3 || dbl_read2(&m->dist, 1) != 1 || int_read2(&n, 1) != 1) {
    return 0;
  }
  m->state = static_cast<int8_t>(state);
  // Each face takes 12 bytes, 4 for the index and 8 for the area. Dividing the budget cannot
  // overflow and bounds the count before anything is allocated: 100 bytes left allow at most 8
  // faces.
  if (n < 0 || n > *budget / 12) return 0;
  if (n != 0) {
    *budget -= 12 * static_cast<int64_t>(n);
    mr_item_init(&m->rf, n);
    if (m->rf.n != n || long_read2(m->rf.ind, n) != n || dbl_read2(m->rf.ds, n) != n) return 0;
  }
  return dbl_read2(m->edge, 12) == 12 &&
         uchr_read2(reinterpret_cast<unsigned char*>(m->edge_state), 12) == 12;
}

}  // namespace

int mr_read(MR_LIST** list, int64_t* budget) {
  free_mr_list(list);
  unsigned char count = 0;
  if (*budget < 1 || uchr_read2(&count, 1) != 1) return 0;
  *budget -= 1;
  if (count == 0) return 1;
  // Checked before allocating: three items, for example, need at least 591 bytes.
  if (count > MR_MAX_ITEMS || count * kItemBytes > *budget) return 0;
  *list = static_cast<MR_LIST*>(m_calloc(1, sizeof(MR_LIST), mem__3d_hd__md_mr));
  if (*list == nullptr) return 0;
  (*list)->items = static_cast<MFW*>(m_calloc(count, sizeof(MFW), mem__3d_msh_rfd__mfw));
  if ((*list)->items == nullptr) {
    free_mr_list(list);
    return 0;
  }
  (*list)->count = count;
  // The count is set and the items are zeroed before the first read, so a failure halfway can hand
  // the whole list to free_mr_list: items not yet read have null arrays.
  for (int32_t i = 0; i < count; ++i) {
    if (!read_item(&(*list)->items[i], budget)) {
      free_mr_list(list);
      return 0;
    }
  }
  return 1;
}

// ---- the work record ----
int mf_create(MF* mf, int32_t capacity, bool neighbour) {
  // Arrays already held by `mf` would be lost here, so it must be new or freed. `neighbour` only
  // selects the allocation tags.
  std::memset(mf, 0, sizeof(MF));
  const int32_t items = capacity < 1 ? 1 : capacity;
  // n cut items divide a brick into n + 1 partial volumes, hence one more entry here than there
  // are items.
  const auto pv = static_cast<uint32_t>(items + 1);
  mf->mcv = static_cast<MCV*>(
      m_calloc(pv, sizeof(MCV), neighbour ? mem__3d_msh_rfd_bcf__nb_mf_mcv : mem__3d_msh_rfd_bcf__mf_mcv));
  mf->bi = static_cast<int8_t*>(
      m_calloc(pv, 1, neighbour ? mem__3d_msh_rfd_bcf__nb_mf_bi : mem__3d_msh_rfd_bcf__mf_bi));
  mf->mfw = static_cast<MFW*>(m_calloc(static_cast<uint32_t>(items), sizeof(MFW),
                                       neighbour ? mem__3d_msh_rfd_bcf__nb_mf_mfw : mem__3d_msh_rfd_bcf__mf_mfw));
  // Set before the null check because mf_free uses it to walk the items.
  mf->capacity = items;
  if (mf->mcv == nullptr || mf->bi == nullptr || mf->mfw == nullptr) {
    mf_free(mf);
    return 0;
  }
  return 1;
}

void mf_load(MF* mf, const MR_LIST* list, int partial) {
  const int32_t count = list != nullptr ? list->count : 0;
  // A list that is too long is reported and then treated like an uncut brick, with one partial
  // volume.
  if (count <= 0 || count > mf->capacity) {
    check(count <= mf->capacity, __LINE__, "Work record too small.");
    mf->n_items = 0;
    mf->n_pv = 1;
    return;
  }
  mf->n_items = count;
  mf->n_pv = count + 1;
  for (int32_t i = 0; i < count; ++i) {
    mfw_copy(&mf->mfw[i], list->items[i], partial);
    // Volume i takes the key of item i as its geometry. The last volume has no item, and its
    // geometry is set by mf_load_brick.
    mf->mcv[i].gi = list->items[i].key;
  }
}

void mf_load_brick(MF* mf, const BRICK* brick, int partial) {
  const MR_LIST* list = brick->md != nullptr ? brick->md->mr : nullptr;
  if (list != nullptr && list->count > 0) {
    mf_load(mf, list, partial);
  } else {
    mf->n_items = 0;
    mf->n_pv = 1;
  }
  // The last volume gets the geometry of the brick's data record, or without one the index held in
  // `mb`, or -1 when there is neither.
  const int32_t own = brick->mb.is_index() ? brick->mb.index() : -1;
  mf->mcv[mf->n_pv - 1].gi = brick->md != nullptr ? brick->md->gi : own;
}

// Needs the geometry of every volume, so it comes after loading and before mf_number_cvs.
void mf_set_types(MF* mf) {
  for (int32_t j = 0; j < mf->n_pv; ++j) mf->mcv[j].type = static_cast<int16_t>(mesh_geometry_sign(mf->mcv[j].gi));
}

// Item fractions are cumulative: each covers all volumes up to its cut. Items with 0.2 and 0.7 on
// a side give volumes of 0.2, 0.5 and 0.3. The items must therefore be in order, or a difference
// turns negative.
void mf_split_sides(MF* mf) {
  MCV* pv = mf->mcv;
  if (mf->n_pv == 1) {
    for (double& f : pv[0].side) f = 1.0;
    return;
  }
  if (mf->n_pv == 2) {
    for (int s = 0; s < 6; ++s) {
      const double x = snap(mf->mfw[0].side[s]);
      // Snapping before taking the complement keeps the pair consistent: 1.00005 gives 1 and 0,
      // not 1 and a small negative share.
      pv[0].side[s] = x;
      pv[1].side[s] = 1.0 - x;
    }
    return;
  }
  report_assertion(mf->n_items > 0, kModule, 598, nullptr);
  const int32_t last = mf->n_items - 1;
  for (int s = 0; s < 6; ++s) {
    pv[0].side[s] = mf->mfw[0].side[s];
    for (int32_t k = 1; k <= last; ++k) pv[k].side[s] = mf->mfw[k].side[s] - mf->mfw[k - 1].side[s];
    pv[last + 1].side[s] = 1.0 - mf->mfw[last].side[s];
  }
  for (int32_t j = 0; j < mf->n_pv; ++j) {
    for (double& f : pv[j].side) {
      // Each share is snapped on its own, after the differences are taken. A value still outside
      // [0, 1] is reported but kept.
      f = snap(f);
      report_assertion(f >= 0.0 && f <= 1.0, kModule, 631, nullptr);
    }
  }
}

// Numbers the volumes of positive type first and the solid ones after them, each group in volume
// order. Types -1, 1, -1 give the numbers 1, 0, 2 and a return value of 2.
int mf_number_cvs(MF* mf) {
  int next = 0, solid = 0;
  for (int32_t j = 0; j < mf->n_pv; ++j) {
    if (mf->mcv[j].type >= 0) mf->bi[j] = static_cast<int8_t>(next++);
  }
  for (int32_t j = 0; j < mf->n_pv; ++j) {
    if (mf->mcv[j].type < 0) {
      mf->bi[j] = static_cast<int8_t>(next++);
      ++solid;
    }
  }
  return solid;
}

void mf_free(MF* mf) {
  // Walks the full capacity rather than n_items, because an earlier, larger load may have left
  // face arrays in later items.
  for (int32_t i = 0; i < mf->capacity && mf->mfw != nullptr; ++i) mr_item_free(&mf->mfw[i].rf);
  m_free(&mf->mfw);
  m_free(&mf->mcv);
  m_free(&mf->bi);
  mf->n_items = mf->n_pv = mf->capacity = 0;
}

// ---- the cut centre ----
namespace {

bool inside_box(const double p[3], const double b[6]) {
  for (int a = 0; a < 3; ++a) {
    if (p[a] < b[2 * a] || p[a] > b[2 * a + 1]) return false;
  }
  return true;
}

// Centre of the polygon in which the plane through `point` with `normal`
// cuts the box; false when the plane misses the box.
bool plane_box_center(const double b[6], const double normal[3], const double point[3], double centre[3]) {
  const double plane[4] = {normal[0], normal[1], normal[2],
                           -(normal[0] * point[0] + normal[1] * point[1] + normal[2] * point[2])};
  double pts[FW_POLYGON_ROOM * 3];
  int count = 0;
  plane_box_edge_points(b, plane, pts, &count);
  if (count == 0) return false;
  // The cut points are found edge by edge, so they are put in order before the centre is taken.
  sort_polygon_points(pts, &count, get_max_abs_index(normal, 3), kPolygonTolerance);
  calc_polygon_center(pts, count, centre);
  return true;
}

}  // namespace

void calc_cut_center(const double bounds[6], const double normal[3], double dist, double centre[3]) {
  double box_centre[3];
  for (int a = 0; a < 3; ++a) box_centre[a] = 0.5 * (bounds[2 * a] + bounds[2 * a + 1]);
  // The second try moves the plane closer to the box centre, for a plane that just misses. In a
  // unit cube with normal (1, 0, 0) and distance 0.52 the plane lies at x = -0.02; at 0.9 of that
  // it lies at x = 0.032 and cuts the box.
  for (double d : {dist, 0.9 * dist}) {
    double point[3];
    for (int a = 0; a < 3; ++a) point[a] = box_centre[a] - d * normal[a];
    if (plane_box_center(bounds, normal, point, centre) && inside_box(centre, bounds)) return;
  }
  // Neither try gave a centre within the box, so the box centre replaces whatever they left in
  // `centre`.
  std::memcpy(centre, box_centre, sizeof box_centre);
}

namespace {

// The centroid of the box corners whose side of the plane differs from the
// centre's (offset sign); false when there is none.
bool centroid_beyond_plane(const double centre[3], double offset, const double normal[3], const double box[6],
                           double centroid[3]) {
  int count = 0;
  centroid[0] = centroid[1] = centroid[2] = 0.0;
  for (int corner = 0; corner < 8; ++corner) {
    double c[3];
    double s = offset;
    for (int a = 0; a < 3; ++a) {
      // Bit a of the corner number picks the low or high bound on axis a. The sum becomes the
      // corner's signed distance from the plane, starting from that of the centre.
      c[a] = box[2 * a + ((corner >> a) & 1)];
      s += (c[a] - centre[a]) * normal[a];
    }
    // Corners on the plane give 0 and are skipped along with those on the centre's side. With an
    // offset of 0 no corner would pass, so the caller tests for that first.
    if (s * offset >= 0.0) continue;
    for (int a = 0; a < 3; ++a) centroid[a] += c[a];
    ++count;
  }
  for (int a = 0; a < 3; ++a) centroid[a] /= count > 0 ? count : 1;
  return count > 0;
}

}  // namespace

void plane_point_in_box(const double centre[3], double offset, const double normal[3], const double box[6],
                        double point[3]) {
  double target[3];
  double along = 0.0;
  if (offset != 0.0 && centroid_beyond_plane(centre, offset, normal, box, target)) {
    for (int a = 0; a < 3; ++a) along += (target[a] - centre[a]) * normal[a];
  }
  // Without a corner beyond the plane the answer is the foot of the perpendicular from the centre,
  // which may lie outside the box. For an offset of 0 it is the centre itself.
  if (along == 0.0) {
    for (int a = 0; a < 3; ++a) point[a] = centre[a] - offset * normal[a];
    return;
  }
  // The target lies beyond the plane, so t is between 0 and 1 and the point stays on the segment
  // from the centre to it. In a unit cube with normal (1, 0, 0) and offset 0.25 the target is (0,
  // 0.5, 0.5), `along` is -0.5, t is 0.5 and the point has x = 0.25.
  const double t = -offset / along;
  for (int a = 0; a < 3; ++a) point[a] = centre[a] + t * (target[a] - centre[a]);
}

int32_t edge_crossing_face(const double point[3], int axis, const xs* line, int32_t i) {
  // Triangle numbers refer to the current geometry, so the one the ray belongs to must be selected
  // before the call.
  const CGeometryTriangles* g = GeometrySet.CurrentItem();
  if (g == nullptr || g->TriangleCount() == 0) return -1;
  int32_t t = line->tind != nullptr ? line->tind[i] : -1;
  if (t < 0 || t >= g->TriangleCount()) {
    // The ray kept no triangle: the nearest of those hashed along it.
    const int32_t* candidates = nullptr;
    const int32_t n = g->m_TriangleHash.FindCell(point, axis, &candidates);
    double nearest = 0.0;
    for (int32_t c = 0; c < n && candidates != nullptr; ++c) {
      const int32_t k = candidates[c];
      if (k < 0 || k >= g->TriangleCount()) continue;
      // A triangle takes nine doubles, three corners of three coordinates; the index is widened
      // before the multiplication.
      const double d = get_point_triangle_distance(g->m_Triangles.data + 9 * static_cast<size_t>(k), point);
      if (t < 0 || d < nearest) {
        t = k;
        nearest = d;
      }
    }
  }
  // The result is the face number, not the triangle number, so crossings in different triangles of
  // one face compare equal. -1 means no triangle was found.
  return t >= 0 && t < g->TriangleCount() ? g->m_FaceIndex.data[t] : -1;
}

int32_t brick_single_face(const BRICK* brick) {
  if (brick->state < 1) return 0;
  const CGeometryTriangles* g = GeometrySet.CurrentItem();
  if (g == nullptr || g->TriangleCount() == 0) return 0;
  // -2 marks that no crossing has been seen yet and differs from -1, a crossing without a face. A
  // cut brick without crossings therefore answers 1.
  int32_t first = -2;
  bool single = true;
  for_each_edge_crossing(brick, [&](const double* point, int axis, const xs* line, int32_t i) {
    // The walk is not stopped from here, so once the answer is no, the remaining crossings skip
    // the face search.
    if (!single) return;
    const int32_t face = edge_crossing_face(point, axis, line, i);
    if (first == -2) first = face;
    single = face >= 0 && face == first;
  });
  return single ? 1 : 0;
}
