// Brick geometry, partial-brick data and brick neighbours. All lengths come
// from the coordinate stack at the brick's integer position; nothing is
// cached in the brick.
#include "common/mesh/3d_hd.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/m_alloc.h"

// Every leaf holds a cv and a partial-brick record: their sizes are what a
// cell costs, so a field added in the wrong place shows here.
static_assert(sizeof(void*) != 8 || sizeof(CV) == 72);
static_assert(sizeof(void*) != 8 || sizeof(MD) == 32);

namespace {

const char kModule[] = "3d_hd";

// Low coordinate on `axis` of a brick at finest position `pos`.
inline double line(int axis, int64_t pos) { return xsl.H[axis][pos]; }

// Records of one size that every leaf of a captured mesh holds (its
// partial-brick record, its array of per-geometry copies) are carved from
// blocks of kRecordsPerBlock records rather than taken from the heap one by
// one; a freed record goes on a free list (its first bytes link it) and the
// blocks go back to the heap when the last record is freed, as when the
// mesh is.
constexpr size_t kRecordsPerBlock = 4096;

class CRecordPool {
 public:
  // Records of `bytes` bytes (a multiple of 8, at least 8) under `tag`.
  CRecordPool(size_t bytes, int32_t tag) : bytes_(bytes), tag_(tag) {}

  void* Take() {
    std::lock_guard<std::mutex> hold(lock_);
    char* record = nullptr;
    if (free_ != nullptr) {
      record = free_;
      std::memcpy(&free_, record, sizeof(free_));
    } else {
      if (carved_ == kRecordsPerBlock) {
        void* block = m_malloc(static_cast<uint32_t>(kRecordsPerBlock * bytes_), tag_);
        if (block == nullptr) return nullptr;
        blocks_.push_back(static_cast<char*>(block));
        carved_ = 0;
      }
      record = blocks_.back() + bytes_ * carved_++;
    }
    ++live_;
    std::memset(record, 0, bytes_);
    return record;
  }

  // Up to n records, in the order n calls of Take would hand them out,
  // under one lock and not cleared: the caller clears each before use.
  // Fewer only when the heap refused a block.
  size_t TakeMany(size_t n, void** out) {
    std::lock_guard<std::mutex> hold(lock_);
    size_t taken = 0;
    for (; taken < n && free_ != nullptr; ++taken) {
      out[taken] = free_;
      std::memcpy(&free_, free_, sizeof(free_));
    }
    while (taken < n) {
      if (carved_ == kRecordsPerBlock) {
        void* block = m_malloc(static_cast<uint32_t>(kRecordsPerBlock * bytes_), tag_);
        if (block == nullptr) break;
        blocks_.push_back(static_cast<char*>(block));
        carved_ = 0;
      }
      for (; taken < n && carved_ < kRecordsPerBlock; ++taken) out[taken] = blocks_.back() + bytes_ * carved_++;
    }
    live_ += taken;
    return taken;
  }

  void Give(void* record) {
    std::lock_guard<std::mutex> hold(lock_);
    std::memcpy(record, &free_, sizeof(free_));
    free_ = static_cast<char*>(record);
    if (--live_ > 0) return;
    for (char*& block : blocks_) m_free(&block);
    blocks_.clear();
    free_ = nullptr;
    carved_ = kRecordsPerBlock;
  }

 private:
  const size_t bytes_;
  const int32_t tag_;
  std::mutex lock_;
  std::vector<char*> blocks_;
  char* free_ = nullptr;
  size_t carved_ = kRecordsPerBlock;  // records carved from the last block
  size_t live_ = 0;
};

static_assert(sizeof(MD) % 8 == 0 && sizeof(MD_COPY) % 8 == 0, "a free record holds the link to the next");

CRecordPool& md_pool() {
  static CRecordPool* pool = new CRecordPool(sizeof(MD), mem__3d_hd__md);  // outlives every mesh, even at exit
  return *pool;
}

// One pool per copy count (a count is a byte); a run uses one count, that
// of its geometries.
CRecordPool* copies_pool(int32_t count) {
  static std::mutex lock;
  static CRecordPool* pools[256] = {};
  if (count <= 0 || count > 255) return nullptr;
  std::lock_guard<std::mutex> hold(lock);
  CRecordPool*& pool = pools[count];
  if (pool == nullptr) pool = new CRecordPool(sizeof(MD_COPY) * static_cast<size_t>(count), mem__3d_sw_mgeo__brick_md_cp);
  return pool;
}

}  // namespace

void BRICK::get_bounds(double out[6]) const {
  if (next != nullptr) mesh_printf("ERROR in %s(%d)\n", kModule, __LINE__);
  const int32_t h = extent();
  for (int a = 0; a < 3; ++a) {
    out[2 * a] = line(a, position(a));
    out[2 * a + 1] = line(a, position(a) + h);
  }
}

void BRICK::get_side_center(int side, double out[3]) const {
  get_center(out);
  const int a = side / 2;
  out[a] = line(a, position(a) + (side % 2) * extent());
}

MD* BRICK::new_md() {
  free_md();
  md = static_cast<MD*>(md_pool().Take());
  return md;
}

namespace {

// TakeMany of `pool` into out; on a shortfall the records taken go back,
// last first, so that the pool hands them out again in the same order.
bool take_many(CRecordPool* pool, size_t n, void** out) {
  if (pool == nullptr) return n == 0;
  const size_t taken = pool->TakeMany(n, out);
  if (taken == n) return true;
  for (size_t k = taken; k-- > 0;) pool->Give(out[k]);
  return false;
}

}  // namespace

bool md_take_many(size_t n, MD** out) { return take_many(&md_pool(), n, reinterpret_cast<void**>(out)); }

void md_give_many(size_t n, MD** records) {
  for (size_t k = n; k-- > 0;) md_pool().Give(records[k]);
}

bool md_copies_take_many(int32_t count, size_t n, MD_COPY** out) {
  return take_many(copies_pool(count), n, reinterpret_cast<void**>(out));
}

MD_COPY* md_copies_take(int32_t count) {
  CRecordPool* pool = copies_pool(count);
  return pool != nullptr ? static_cast<MD_COPY*>(pool->Take()) : nullptr;
}

void md_copies_give(MD_COPY** copies, int32_t count) {
  if (*copies == nullptr) return;
  if (CRecordPool* pool = copies_pool(count)) pool->Give(*copies);
  *copies = nullptr;
}

void free_ctd(CTD* ctd) {
  if (ctd == nullptr) return;
  m_free(&ctd->data);
  m_free(&ctd);
}

void free_mr_list(MR_LIST** list) {
  if (list == nullptr || *list == nullptr) return;
  mr_free(*list);
  m_free(list);
}

void BRICK::free_md_mr() {
  if (md != nullptr) free_mr_list(&md->mr);
}

void BRICK::free_md() {
  if (md == nullptr) return;
  // The copy of the current geometry shares the brick's own records.
  for (int i = 0; i < md->cp_count && md->cp != nullptr; ++i) {
    if (md->cp[i].ctd != md->ctd) free_ctd(md->cp[i].ctd);
    if (md->cp[i].mr != md->mr) free_mr_list(&md->cp[i].mr);
  }
  free_mr_list(&md->mr);
  free_ctd(md->ctd);
  md_copies_give(&md->cp, md->cp_count);
  md_pool().Give(md);
  md = nullptr;
}

void free_brick_md_mr(BRICK* brick) {
  if (brick == nullptr || brick->md == nullptr || brick->md->mr == nullptr) return;
  brick->free_md_mr();
}

namespace {

// The neighbour search of both neighbour queries: step one brick extent
// across `side`, optionally wrap, and descend from the base brick no deeper
// than this brick's level.
BRICK* neighbour_across(const BRICK* brick, int side, bool wrap) {
  const int a = side / 2;
  // positions are never negative past the range check: shifts divide by 2^MaxLevel
  const int shift = MaxLevel;
  int32_t pos[3] = {brick->ix, brick->iy, brick->iz};
  pos[a] += (side % 2) ? brick->extent() : -brick->extent();
  if (wrap && Periodic[a]) {
    if (pos[a] < 0) pos[a] = (nBase[a] << shift) - 1;
    else if ((pos[a] >> shift) >= nBase[a]) pos[a] = 0;
  }
  if (pos[a] < 0 || (pos[a] >> shift) >= nBase[a]) return nullptr;
  BRICK* current = base_brick(pos[0] >> shift, pos[1] >> shift, pos[2] >> shift);
  const int depth = brick->level < 0 ? 0 : brick->level;
  for (int i = 1; current->next != nullptr && i <= depth; ++i) {
    const int bit = MaxLevel - i;
    const int child = ((pos[0] >> bit) & 1) + 2 * ((pos[1] >> bit) & 1) + 4 * ((pos[2] >> bit) & 1);
    current = &current->next[child];
  }
  return current;
}

}  // namespace

BRICK* BRICK::get_neighbour_periodic(int side) const { return neighbour_across(this, side, true); }

BRICK* BRICK::get_neighbour(int side) const { return neighbour_across(this, side, false); }

uint32_t BRICK::get_mem_size() const {
  uint32_t size = 49;
  for (int i = 0; i < n_cv && cv != nullptr; ++i) {
    size += 45 + 4u * (static_cast<uint32_t>(cv[i].n_fa()) + cv[i].n_fw);
  }
  return size;
}

int32_t BRICK::get_subdom_index() const {
  if (!mb.is_index()) return -1;
  const int32_t g = mb.index();
  if (g == -2) return -2;
  return (g >= 0 && g <= Geometries.count) ? g : -1;
}
