// The brick structure (see the header).
#include "common/anatomizer/ca_brickstruct.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/blockfile/b_io_checks.h"
#include "common/blockfile/zstream.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

// Every cut brick holds a structure and its w-faces until the mesh is
// written: a field added in the wrong place shows here.
static_assert(sizeof(void*) != 8 || sizeof(CBrickStruct) == 144);
static_assert(sizeof(void*) != 8 || sizeof(MFACE_W) == 152);

namespace {

const char kSource[] = "source/common.src/ca_brickstruct";

// Bytes of one a-face record and the fixed part of one w-face record.
constexpr int64_t kAFaceRecord = 34;
// The terms are two cv bytes, five floats, the reference count, twelve doubles and twelve state
// bytes, 134 in all. The references are charged to the budget separately.
constexpr int64_t kWFaceFixed = 2 + 20 + 4 + 96 + 12;

// Null stands both for an empty array and for failed memory, so callers have to look at the count
// to tell them apart.
template <class T>
T* alloc_items(int32_t count, int32_t tag) {
  if (count <= 0) return nullptr;
  return static_cast<T*>(m_calloc(static_cast<uint32_t>(count), sizeof(T), tag));
}

// The arrays of a structure being read: from the caller's blocks when it
// gives them (the reader writes every item whole), else zeroed from the
// tracked heap.
template <class T>
T* read_items(int32_t count, int32_t tag, CBrickStruct::TakeBytes take) {
  if (take == nullptr) return alloc_items<T>(count, tag);
  if (count <= 0) return nullptr;
  return static_cast<T*>(take(static_cast<size_t>(count) * sizeof(T)));
}

// The field order is the file format and has to match read_w_face. All reference ids come before
// all weights, and a face without references writes neither.
void write_w_face(const MFACE_W& w) {
  const uint8_t cvs[2] = {w.cv0, w.cv1};
  uchr_write2(cvs, 2);
  flt_write2(w.surface, 5);
  int_write2(&w.n_refs, 1);
  if (w.n_refs > 0) {
    int_write2(w.ref_ids, w.n_refs);
    dbl_write2(w.ref_weights, w.n_refs);
  }
  dbl_write2(w.edge_data, 12);
  uchr_write2(w.edge_state, 12);
}

// Area, centre and the two cv bytes make 8 + 24 + 2 = 34 bytes, the size read_a_face takes in one
// read.
void write_a_face(const MFACE_A& a) {
  dbl_write2(&a.area, 1);
  dbl_write2(a.crd, 3);
  const uint8_t cvs[2] = {a.cv, a.nb};
  uchr_write2(cvs, 2);
}

// The limit of 250 is applied before the count sizes any array or loop.
bool read_count(uint8_t* n, SStreamBudget* budget) {
  return uchr_read2(n, 1) == 1 && budget->take(1, 1) && *n <= 250;
}

// A w-face record into `w`, whose every field it sets (`w` may hold any
// bytes before: from the caller's blocks nothing is zeroed). Each run of
// the record's items is taken in one read: the cvs, the surface and the
// reference count; the references; the edges' data and states.
bool read_w_face(MFACE_W& w, uint8_t n_cv, SStreamBudget* budget, CBrickStruct::TakeBytes take) {
  // The two fixed runs are 26 and 108 bytes, together the 134 of kWFaceFixed; a change to one of
  // these constants has to be made in the other.
  constexpr int kHead = 2 + 5 * 4 + 4;
  constexpr int kEdges = 12 * 8 + 12;
  uint8_t head[kHead];
  int32_t r = 0;
  // Cleared before the first possible return, because init_refs starts by freeing whatever these
  // pointers hold.
  w.ref_ids = nullptr;
  w.ref_weights = nullptr;
  w.n_refs = 0;
  if (!budget->take(1, kWFaceFixed) || uchr_read2(head, kHead) != kHead || head[0] >= n_cv || head[1] >= n_cv) {
    return false;
  }
  w.cv0 = head[0];
  w.cv1 = head[1];
  // Copied rather than cast, since the floats and the count start at offsets 2 and 22 of a byte
  // buffer and are not aligned there.
  std::memcpy(w.surface, head + 2, sizeof w.surface);
  std::memcpy(&r, head + 2 + sizeof w.surface, sizeof r);
  // The count is checked and its 12 bytes per reference (a 4-byte id and an 8-byte weight) are
  // charged before any memory is requested for it.
  if (r < 0 || !budget->take(r, 12)) return false;
  if (take == nullptr) {
    if (!w.init_refs(r)) return false;
  } else if (r > 0) {
    w.ref_ids = read_items<int32_t>(r, mem__ca_brickstruct__fw, take);
    w.ref_weights = read_items<double>(r, mem__ca_brickstruct__fw, take);
    if (w.ref_ids == nullptr || w.ref_weights == nullptr) return false;
    // Set only once both arrays exist, so a nonzero count never goes with a null array.
    w.n_refs = r;
  }
  if (r > 0 && (int_read2(w.ref_ids, r) != r || dbl_read2(w.ref_weights, r) != r)) return false;
  uint8_t edges[kEdges];
  if (uchr_read2(edges, kEdges) != kEdges) return false;
  std::memcpy(w.edge_data, edges, sizeof w.edge_data);
  std::memcpy(w.edge_state, edges + sizeof w.edge_data, sizeof w.edge_state);
  return true;
}

// The record in one read: the area, the centre, the cv and its neighbour.
bool read_a_face(MFACE_A& a, SStreamBudget* budget) {
  uint8_t record[kAFaceRecord];
  if (!budget->take(1, kAFaceRecord) || uchr_read2(record, kAFaceRecord) != kAFaceRecord) return false;
  // The offsets follow write_a_face: area at 0, centre at 8 to 31, cv at 32, neighbour at 33. The
  // cv is checked against the cv count later, in ReadBody.
  std::memcpy(&a.area, record, sizeof a.area);
  std::memcpy(a.crd, record + 8, sizeof a.crd);
  a.cv = record[32];
  a.nb = record[33];
  return true;
}

// Memory that a structure read onto the heap is read into first: the
// sizes of its arrays are known only once the whole record is read. Its
// last chunk serves record after record until the reader drops it. Plain
// pointers only: a thread's object with a destructor would keep a library
// that reads structures from being unloaded in order.
class CReadScratch {
 public:
  void* Take(size_t bytes) {
    // Sizes are rounded up to a multiple of 16, so 34 bytes take 48 and the next item starts
    // aligned again.
    bytes = (bytes + kAlign - 1) / kAlign * kAlign;
    if (last_ == nullptr || last_->size - used_ < bytes) {
      // A new chunk is at least twice the last one and large enough for the request. Older chunks
      // stay linked and untouched, so pointers handed out earlier in the same record remain valid.
      const size_t size = std::max({kFirstChunk, last_ != nullptr ? 2 * last_->size : 0, bytes});
      auto* chunk = static_cast<SChunk*>(std::malloc(sizeof(SChunk) + size));
      if (chunk == nullptr) return nullptr;
      chunk->previous = last_;
      chunk->size = size;
      last_ = chunk;
      used_ = 0;
    }
    // The header's size is a multiple of its alignment of 16, so the bytes behind it start on an
    // aligned offset.
    void* p = reinterpret_cast<char*>(last_ + 1) + used_;
    used_ += bytes;
    return p;
  }
  // Keeps the last (largest) chunk for the next record.
  void Reset() {
    // Everything handed out so far becomes invalid here, so a record's arrays have to be copied
    // out first. Keeping only the largest chunk means that later records of similar size need no
    // further request.
    if (last_ != nullptr) FreeChunks(last_->previous);
    if (last_ != nullptr) last_->previous = nullptr;
    used_ = 0;
  }
  void Drop() {
    FreeChunks(last_);
    last_ = nullptr;
    used_ = 0;
  }

 private:
  // A chunk's header; its bytes follow.
  struct alignas(16) SChunk {
    SChunk* previous;
    size_t size;
  };
  static constexpr size_t kAlign = 16;
  static constexpr size_t kFirstChunk = size_t{16} << 10;
  // The exchange reads the link to the previous chunk before the current one is freed.
  static void FreeChunks(SChunk* chunk) {
    while (chunk != nullptr) std::free(std::exchange(chunk, chunk->previous));
  }
  SChunk* last_ = nullptr;
  size_t used_ = 0;  // of the last chunk
};

// Enforces the rule above: a member with a destructor would fail to compile here.
static_assert(std::is_trivially_destructible_v<CReadScratch>);
// One per thread, so readers on different threads need no lock. The kept chunk stays allocated
// until brickstruct_drop_read_scratch runs on that same thread.
thread_local CReadScratch read_scratch;

// A plain function, because TakeBytes is called without any object of its own.
void* take_read_scratch(size_t bytes) { return read_scratch.Take(bytes); }

// Frees an array of a structure, or only forgets it where the structure's
// one block holds it.
template <class T>
void free_unless_in_block(T** array, uint8_t* in_block, uint8_t bit) {
  // The bit is cleared afterwards in either case, so an array that later replaces this one counts
  // as a heap array of its own.
  if ((*in_block & bit) != 0) *array = nullptr;
  else m_free(array);
  *in_block = static_cast<uint8_t>(*in_block & ~bit);
}

void replace_in(uint8_t& field, uint8_t a, uint8_t b) {
  if (field == a) field = b;
}

void swap_in(uint8_t& field, uint8_t a, uint8_t b) {
  // The else matters: without it a field just changed from a to b would be turned back to a.
  if (field == a) field = b;
  else if (field == b) field = a;
}

}  // namespace

// ---- items ----
void MFACE_W::clear() { std::memset(this, 0, sizeof(*this)); }

// Any earlier lists are freed first, so the pointers must be null or from the heap. If only one of
// the two requests succeeds, that one is released and the face is left without references.
bool MFACE_W::init_refs(int32_t count) {
  free_refs();
  n_refs = count;
  if (count <= 0) return true;
  ref_ids = alloc_items<int32_t>(count, mem__ca_brickstruct__fw);
  ref_weights = alloc_items<double>(count, mem__ca_brickstruct__fw);
  if (ref_ids != nullptr && ref_weights != nullptr) return true;
  free_refs();
  return false;
}

void MFACE_W::free_refs() {
  m_free(&ref_ids);
  m_free(&ref_weights);
  n_refs = 0;
}

// ---- structure ----
void CBrickStruct::clear() { std::memset(this, 0, sizeof(*this)); }

void CBrickStruct::free() {
  // References are released before mface_w, through which they are reached, and the shared block
  // goes last because the arrays may lie inside it.
  for (int i = 0; i < n_w; ++i) {
    release_refs(mface_w[i]);
    mface_w[i].clear();
  }
  for (int i = 0; i < n_a; ++i) mface_a[i].init();
  free_unless_in_block(&mface_w, &in_rib_block, kWFacesInBlock);
  free_unless_in_block(&mface_a, &in_rib_block, kAFacesInBlock);
  free_unless_in_block(&mcv_geom_ind, &in_rib_block, kGeometriesInBlock);
  // A block supplied by the caller is only forgotten; its memory is not this structure's to free.
  if ((in_rib_block & kBlockNotOnHeap) != 0) rib_block = nullptr;
  else m_free(&rib_block);
  clear();
}

void CBrickStruct::release_refs(MFACE_W& w) {
  // References inside the one block have no heap allocation of their own, so only the pointers and
  // the count are reset.
  if ((in_rib_block & kReferencesInBlock) == 0) {
    w.free_refs();
    return;
  }
  w.ref_ids = nullptr;
  w.ref_weights = nullptr;
  w.n_refs = 0;
}

namespace {

// Each rib entry is a pair of one-byte a-face indices, hence two bytes per entry.
uint32_t rib_bytes(const uint8_t counts[12]) {
  uint32_t bytes = 0;
  for (int e = 0; e < 12; ++e) bytes += 2u * counts[e];
  return bytes;
}

}  // namespace

// The edges' lists are packed one after another. Counts 2, 0, 3 put edge 0 at offset 0, leave edge
// 1 null, put edge 2 at 4 and the next at 10. If memory was needed but is null, all counts become
// zero, so no loop follows a null list. Passing rib_count itself as the counts works, as each
// entry is read before it is rewritten.
void CBrickStruct::lay_out_ribs(uint8_t* at, const uint8_t counts[12]) {
  const bool ok = at != nullptr || rib_bytes(counts) == 0;
  for (int e = 0; e < 12; ++e) {
    rib_count[e] = ok ? counts[e] : 0;
    rib_fa_ind[e] = ok && counts[e] > 0 ? at : nullptr;
    if (rib_fa_ind[e] != nullptr) at += 2 * counts[e];
  }
}

bool CBrickStruct::alloc_ribs(const uint8_t counts[12], int32_t tag) {
  // Once the arrays share a block, rib_block is the start of that block, and freeing it here would
  // take the faces and geometries with it.
  if (!report_assertion(in_rib_block == 0, kSource, __LINE__, nullptr)) return false;
  m_free(&rib_block);
  const uint32_t bytes = rib_bytes(counts);
  if (bytes > 0) rib_block = static_cast<uint8_t*>(m_calloc(bytes, 1, tag));
  lay_out_ribs(rib_block, counts);
  return bytes == 0 || rib_block != nullptr;
}

// The ribs of a structure read into the caller's blocks: rib_block stays
// null, as there is nothing of the heap to free.
bool CBrickStruct::take_ribs(const uint8_t counts[12], TakeBytes take) {
  const uint32_t bytes = rib_bytes(counts);
  uint8_t* block = bytes > 0 ? static_cast<uint8_t*>(take(bytes)) : nullptr;
  lay_out_ribs(block, counts);
  return bytes == 0 || block != nullptr;
}

// A cv's geometry index takes 4 bytes and a rib entry 2 (an a-face on each
// side of the edge), as stored.
int32_t CBrickStruct::reported_size() const {
  // Computed from the counts alone, so padding and spare heap bytes do not enter. A w-face with 3
  // references adds 131 + 36 = 167.
  int32_t size = 22 + 34 * n_a + 4 * n_cv;
  for (int i = 0; i < n_w; ++i) size += 131 + 12 * mface_w[i].n_refs;
  for (uint8_t count : rib_count) size += 2 * count + 4;
  return size;
}

// Changes only the references to a cv; its entry in mcv_geom_ind is the caller's to move. The nb
// of an a-face is left alone.
void CBrickStruct::replace_cv(uint8_t a, uint8_t b) {
  for (int i = 0; i < n_w; ++i) {
    replace_in(mface_w[i].cv0, a, b);
    replace_in(mface_w[i].cv1, a, b);
  }
  for (int i = 0; i < n_a; ++i) replace_in(mface_a[i].cv, a, b);
}

// Exchanges the two numbers in a single pass, which two calls of replace_cv could not do: the
// first would merge both cvs. sort_cvs exchanges the geometry entries to match.
void CBrickStruct::swap_cvs(uint8_t a, uint8_t b) {
  for (int i = 0; i < n_w; ++i) {
    swap_in(mface_w[i].cv0, a, b);
    swap_in(mface_w[i].cv1, a, b);
  }
  for (int i = 0; i < n_a; ++i) swap_in(mface_a[i].cv, a, b);
}

// Removing a face merges the two cvs it separates. The lower number and its geometry survive, and
// higher numbers close the gap.
void CBrickStruct::remove_w_face(int32_t index) {
  MFACE_W& w = mface_w[index];
  const uint8_t lo = w.cv0 < w.cv1 ? w.cv0 : w.cv1;
  const uint8_t hi = w.cv0 < w.cv1 ? w.cv1 : w.cv0;
  replace_cv(hi, lo);
  // Ascending order is needed, because each number moves into the one just vacated. With 4 cvs and
  // a face between 1 and 2, cv 2 becomes 1, then cv 3 becomes 2 and takes its geometry along.
  for (int k = hi + 1; k < n_cv; ++k) {
    replace_cv(static_cast<uint8_t>(k), static_cast<uint8_t>(k - 1));
    mcv_geom_ind[k - 1] = mcv_geom_ind[k];
  }
  release_refs(w);
  w.clear();
  if (report_assertion(n_cv > 1, kSource, __LINE__, nullptr)) {
    // The entries were already shifted down, so the first n_cv - 1 are the ones to keep.
    int32_t* geoms = alloc_items<int32_t>(n_cv - 1, mem__ca_brickstruct__mcv_geom_ind);
    if (geoms != nullptr) std::memcpy(geoms, mcv_geom_ind, sizeof(int32_t) * (n_cv - 1));
    free_unless_in_block(&mcv_geom_ind, &in_rib_block, kGeometriesInBlock);
    mcv_geom_ind = geoms;
    --n_cv;
  }
  MFACE_W* rest = alloc_items<MFACE_W>(n_w - 1, mem__ca_brickstruct__mface_w);
  for (int i = 0, k = 0; rest != nullptr && i < n_w; ++i) {
    // The records are copied with their reference pointers, so ownership moves to the new array.
    // The old array is therefore released without freeing references; those of the removed face
    // are gone already.
    if (i != index) rest[k++] = mface_w[i];
  }
  free_unless_in_block(&mface_w, &in_rib_block, kWFacesInBlock);
  mface_w = rest;
  --n_w;
}

// Orders the cvs by ascending geometry index and renumbers the faces to match. Returns 1 if
// anything moved; with one cv or an ascending list it returns 0 and leaves the w-faces as they
// are.
int CBrickStruct::sort_cvs() {
  bool sorted = true;
  for (int i = 1; i < n_cv; ++i) sorted = sorted && mcv_geom_ind[i - 1] <= mcv_geom_ind[i];
  if (n_cv <= 1 || sorted) return 0;
  for (int j = 0; j < n_cv; ++j) {
    int best = j;
    for (int k = j + 1; k < n_cv; ++k)
      if (mcv_geom_ind[k] < mcv_geom_ind[best]) best = k;
    if (best == j) continue;
    // The references and the geometry entry must be exchanged together. Geometries 5, 2, 2 become
    // 2, 5, 2 and then 2, 2, 5, so the original cv 0 ends as cv 2.
    swap_cvs(static_cast<uint8_t>(j), static_cast<uint8_t>(best));
    const int32_t t = mcv_geom_ind[j];
    mcv_geom_ind[j] = mcv_geom_ind[best];
    mcv_geom_ind[best] = t;
  }
  for (int i = 0; i < n_w; ++i) {
    MFACE_W& w = mface_w[i];
    // Turns each w-face so that cv0 has the geometry index that is larger or equal.
    if (mcv_geom_ind[w.cv0] < mcv_geom_ind[w.cv1]) {
      const uint8_t t = w.cv0;
      w.cv0 = w.cv1;
      w.cv1 = t;
    }
  }
  return 1;
}

// Each pair is a cv number and its new geometry index. Returns the geometry when a single cv
// remains, so the caller can store a plain index for the brick; otherwise, or when there is no
// input or no memory, returns -1.
int32_t CBrickStruct::ApplyCvGeometry(const int32_t* pairs, int32_t n_pairs) {
  if (pairs == nullptr || n_pairs <= 0) return -1;
  // Gives the position of the first pair that names the cv, or -1, so later duplicates are not
  // seen by the face loop.
  auto listed = [&](int cv) {
    for (int32_t i = 0; i < n_pairs; ++i)
      if (pairs[2 * i] == cv) return i;
    return -1;
  };
  int32_t* geoms = static_cast<int32_t*>(m_malloc(static_cast<uint32_t>(8 * n_pairs), mem__ca_brickstruct__mcv_geom_ind));
  if (geoms == nullptr) return -1;
  // The loop below changes geometries, and the caller's pairs are const, so it works on a copy.
  std::memcpy(geoms, pairs, sizeof(int32_t) * 2 * static_cast<size_t>(n_pairs));
  for (int i = 0; i < n_w; ++i) {
    const int32_t a = listed(mface_w[i].cv0), b = listed(mface_w[i].cv1);
    // Where both cvs of a face are listed, cv0 takes over the geometry of cv1. Pairs (0, 4) and
    // (1, 6) with a face from 0 to 1 give both cvs geometry 6, and the face is then removed. Faces
    // are handled in order, so a later face sees the changes of an earlier one.
    if (a >= 0 && b >= 0 && geoms[2 * a + 1] != geoms[2 * b + 1]) geoms[2 * a + 1] = geoms[2 * b + 1];
  }
  for (int32_t i = 0; i < n_pairs; ++i) {
    // Pairs whose cv number is outside this structure are ignored.
    if (geoms[2 * i] >= 0 && geoms[2 * i] < n_cv) mcv_geom_ind[geoms[2 * i]] = geoms[2 * i + 1];
  }
  m_free(&geoms);
  // The scan starts over after each removal, since remove_w_face replaces the face array and
  // renumbers the cvs.
  for (bool removed = true; removed && n_w > 0;) {
    removed = false;
    for (int i = 0; i < n_w && !removed; ++i) {
      if (mcv_geom_ind[mface_w[i].cv0] != mcv_geom_ind[mface_w[i].cv1]) continue;
      remove_w_face(i);
      removed = true;
    }
  }
  if (n_cv == 1) return mcv_geom_ind[0];
  sort_cvs();
  return -1;
}

bool CBrickStruct::touches_side_once(int32_t a_face, int side) const {
  int count = 0;
  for (int e : kAnatomSideEdges[side]) {
    // A rib entry holds one a-face for each of the two sides meeting at the edge. The slot picks
    // the one on this side: if it is the edge's second side, positions 1, 3, 5 and so on are
    // compared.
    const int slot = kAnatomEdgeSides[e][0] == side ? 0 : 1;
    for (int k = 0; k < rib_count[e]; ++k) count += rib_fa_ind[e][2 * k + slot] == a_face;
  }
  return count == 1;
}

// Neighbours are the entries just before and after the face along an edge, in the same slot and so
// on the same brick side. For an entry k these are k - 1 and k + 1, and the ends of the edge have
// only one.
bool CBrickStruct::has_no_neighbour_of_same_geometry(int32_t a_face) const {
  const int32_t g = mcv_geom_ind[mface_a[a_face].cv];
  for (int e = 0; e < 12; ++e) {
    for (int k = 0; k < rib_count[e]; ++k) {
      for (int slot = 0; slot < 2; ++slot) {
        if (rib_fa_ind[e][2 * k + slot] != a_face) continue;
        for (int d = -1; d <= 1; d += 2) {
          const int at = k + d;
          if (at < 0 || at >= rib_count[e]) continue;
          const uint8_t other = rib_fa_ind[e][2 * at + slot];
          if (other < n_a && mcv_geom_ind[mface_a[other].cv] == g) return false;
        }
      }
    }
  }
  return true;
}

// ---- the results-file record ----
int CBrickStruct::Write() const {
  // The order is the record format that ReadBody follows. Each count precedes its items, except
  // that all twelve rib counts come before the first rib list.
  uchr_write2(&n_w, 1);
  for (int i = 0; i < n_w; ++i) write_w_face(mface_w[i]);
  uchr_write2(&n_a, 1);
  for (int i = 0; i < n_a; ++i) write_a_face(mface_a[i]);
  uchr_write2(&n_cv, 1);
  if (n_cv > 0) int_write2(mcv_geom_ind, n_cv);
  uchr_write2(rib_count, 12);
  for (int e = 0; e < 12; ++e) {
    if (rib_count[e] > 0) uchr_write2(rib_fa_ind[e], 2 * rib_count[e]);
  }
  return 1;
}

// Onto the heap the record is read into scratch memory first, whose arrays
// then move into one block: one heap request per structure in place of one
// per array and reference list.
int CBrickStruct::Read(SStreamBudget* budget, int32_t n_geometries, TakeBytes take) {
  // Whatever the structure held is forgotten, not freed, so it must be empty or already released.
  clear();
  const bool read = take != nullptr ? ReadBody(budget, n_geometries, take) != 0
                                    : ReadBody(budget, n_geometries, take_read_scratch) && move_into_one_block(nullptr);
  // Only after the move, because until then every array still lies in the scratch memory.
  if (take == nullptr) read_scratch.Reset();
  if (read) return 1;
  // A failed read leaves pointers into scratch or caller memory; clearing drops them, and no heap
  // array is lost because ReadBody was given a source of memory.
  clear();
  return 0;
}

// Unlike Read with a source, which asks it for each array, this asks take_block once for the whole
// size, after the record has been read and checked.
int CBrickStruct::ReadIntoBlock(SStreamBudget* budget, int32_t n_geometries, TakeBytes take_block) {
  clear();
  const bool read = ReadBody(budget, n_geometries, take_read_scratch) && move_into_one_block(take_block);
  read_scratch.Reset();
  if (read) return 1;
  clear();
  return 0;
}

bool CBrickStruct::move_into_one_block(TakeBytes take_block) {
  size_t refs = 0;
  for (int i = 0; i < n_w; ++i) refs += static_cast<size_t>(mface_w[i].n_refs);
  const size_t w_bytes = n_w * sizeof(MFACE_W);
  const size_t a_bytes = n_a * sizeof(MFACE_A);
  // Widest items first, so that each array is aligned for its items.
  const size_t total = w_bytes + a_bytes + refs * (sizeof(double) + sizeof(int32_t)) + n_cv * sizeof(int32_t) +
                       rib_bytes(rib_count);
  // The heap request takes a 32-bit size, so a larger total is refused rather than cut short.
  if (total > UINT32_MAX) return false;
  auto* block = static_cast<uint8_t*>(take_block != nullptr ? take_block(total)
                                                             : m_malloc(static_cast<uint32_t>(total), mem__ca_brickstruct__mface_w));
  if (block == nullptr) return false;
  uint8_t* at = block;
  auto place = [&at](const void* from, size_t bytes) {
    uint8_t* to = at;
    if (bytes > 0) std::memcpy(to, from, bytes);
    at += bytes;
    return to;
  };
  // From here mface_w refers to the copies, so the loops below redirect the reference pointers in
  // the block and not those in scratch memory.
  mface_w = n_w > 0 ? reinterpret_cast<MFACE_W*>(place(mface_w, w_bytes)) : nullptr;
  mface_a = n_a > 0 ? reinterpret_cast<MFACE_A*>(place(mface_a, a_bytes)) : nullptr;
  // All weights are placed before any ids. Alternating them would break alignment: 3 ids take 12
  // bytes, and the next double would start 4 bytes off.
  for (int i = 0; i < n_w; ++i) {
    MFACE_W& w = mface_w[i];
    if (w.n_refs > 0) w.ref_weights = reinterpret_cast<double*>(place(w.ref_weights, w.n_refs * sizeof(double)));
  }
  for (int i = 0; i < n_w; ++i) {
    MFACE_W& w = mface_w[i];
    if (w.n_refs > 0) w.ref_ids = reinterpret_cast<int32_t*>(place(w.ref_ids, w.n_refs * sizeof(int32_t)));
  }
  mcv_geom_ind = reinterpret_cast<int32_t*>(place(mcv_geom_ind, n_cv * sizeof(int32_t)));
  // lay_out_ribs overwrites rib_fa_ind, so the old list addresses are saved to copy from.
  uint8_t* ribs[12];
  std::copy(rib_fa_ind, rib_fa_ind + 12, ribs);
  lay_out_ribs(at, rib_count);
  for (int e = 0; e < 12; ++e) {
    if (rib_count[e] > 0) std::memcpy(rib_fa_ind[e], ribs[e], 2u * rib_count[e]);
  }
  rib_block = block;
  // With these bits set, free() and the editing methods do not release the parts one by one; the
  // block itself goes once, through rib_block.
  in_rib_block = kWFacesInBlock | kAFacesInBlock | kGeometriesInBlock | kReferencesInBlock;
  if (take_block != nullptr) in_rib_block |= kBlockNotOnHeap;
  return true;
}

// The cv numbers of the w-faces are checked once the cv count is known.
int CBrickStruct::ReadBody(SStreamBudget* budget, int32_t n_geometries, TakeBytes take) {
  uint8_t n = 0;
  if (!read_count(&n, budget)) return 0;
  mface_w = read_items<MFACE_W>(n, mem__ca_brickstruct__mface_w, take);
  if (n > 0 && mface_w == nullptr) return 0;
  // Each count is stored only after its array exists. On any failure the structure is left partly
  // filled and the caller clears it.
  n_w = n;
  for (int i = 0; i < n_w; ++i) {
    // The cv count comes later in the record, so only the general limit of 250 applies here.
    if (!read_w_face(mface_w[i], 250, budget, take)) return 0;
  }
  if (!read_count(&n, budget)) return 0;
  mface_a = read_items<MFACE_A>(n, mem__ca_brickstruct__mface_a, take);
  if (n > 0 && mface_a == nullptr) return 0;
  n_a = n;
  for (int i = 0; i < n_a; ++i) {
    mface_a[i].init();
    if (!read_a_face(mface_a[i], budget)) return 0;
  }
  // At least one cv is required, as later code reads mcv_geom_ind[0].
  if (!read_count(&n, budget) || n == 0 || !budget->take(n, 4)) return 0;
  mcv_geom_ind = read_items<int32_t>(n, mem__ca_brickstruct__mcv_geom_ind, take);
  if (mcv_geom_ind == nullptr || int_read2(mcv_geom_ind, n) != n) return 0;
  n_cv = n;
  for (int i = 0; i < n_cv; ++i) {
    // The upper bound is inclusive: n_geometries itself is accepted, as in slot_value_class.
    if (mcv_geom_ind[i] < 0 || mcv_geom_ind[i] > n_geometries) return 0;
  }
  for (int i = 0; i < n_w; ++i) {
    if (mface_w[i].cv0 >= n_cv || mface_w[i].cv1 >= n_cv) return 0;
  }
  for (int i = 0; i < n_a; ++i) {
    if (mface_a[i].cv >= n_cv) return 0;
  }
  uint8_t counts[12];
  if (!budget->take(12, 1) || uchr_read2(counts, 12) != 12) return 0;
  for (int e = 0; e < 12; ++e) {
    // A zero count is reported but not turned into a failed read; the loop below skips that edge.
    report_assertion(counts[e] != 0, kSource, __LINE__, nullptr);
    if (counts[e] > 250 || !budget->take(counts[e], 2)) return 0;
  }
  if (take == nullptr ? !alloc_ribs(counts, mem__ca_brickstruct__rib_fa_ind) : !take_ribs(counts, take)) return 0;
  for (int e = 0; e < 12; ++e) {
    if (rib_count[e] == 0) continue;
    if (uchr_read2(rib_fa_ind[e], 2 * rib_count[e]) != 2 * rib_count[e]) return 0;
    for (int k = 0; k < 2 * rib_count[e]; ++k) {
      // Entries index mface_a, so each must be below n_a; a record without a-faces can therefore
      // have no rib entries.
      if (rib_fa_ind[e][k] >= n_a) return 0;
    }
  }
  return 1;
}

// Affects only the calling thread's scratch memory, so each thread that read structures has to
// call it for itself.
void brickstruct_drop_read_scratch() { read_scratch.Drop(); }

// The zeroed memory is the same state as after clear(), so the structure can be read into or freed
// straight away.
CBrickStruct* brickstruct_alloc(int32_t tag) {
  return static_cast<CBrickStruct*>(m_calloc(1, sizeof(CBrickStruct), tag));
}

void brickstruct_release_slot(SBrickGeom* slot, int32_t value) {
  CBrickStruct* s = slot->structure();
  // The slot holds either a structure or a plain index. The structure's contents go before the
  // structure itself, and the index then overwrites the old pointer.
  if (s != nullptr) {
    s->free();
    m_free(&s);
  }
  slot->set_index(value);
}

void brickstruct_release_all() {
  if (BaseBricks == nullptr) return;
  scan_mesh(
      [](BRICK* b, void*) {
        // Every slot visited ends at -2, whether or not it held a structure.
        brickstruct_release_slot(&b->mb, -2);
        return 1;
      },
      nullptr, SCAN_ALL);
}

// With 5 geometries, 0 to 5 and -2 come back unchanged, while 6 or -7 become -1.
int32_t slot_value_class(int32_t value) {
  if (value >= 0 && value <= Geometries.count) return value;
  return value == -2 ? -2 : -1;
}

// The 4 bytes stand for the slot's own value, and a structure adds its reported size.
int32_t slot_memory(const BRICK* brick) {
  const CBrickStruct* s = brick->mb.structure();
  return s == nullptr ? 4 : 4 + s->reported_size();
}
