#include "viewer/eval/w_sec_lst.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

namespace {

constexpr float kSame = 1.1920928955078126e-08f;

// The lines of a list live in blocks that the list owns. A removed line's
// slot goes back to its list for the next line, and clearing the list frees
// its blocks, so most lines cost no heap call of their own. The first block
// opens with the pool's record and holds the list's first line in its first
// slot: the list finds its pool through `first`, which stays its line until
// the list is emptied (a merge removes only lines after the one they go into).
struct SLineBlock {
  SLineBlock* next;  // the lines follow
};

struct SLinePool {
  SLineBlock* blocks;      // the newest first
  MESH_LINE* free_lines;   // removed lines, linked through `next`
  MESH_LINE* unused;       // the newest block's slots not handed out yet ...
  MESH_LINE* end;          // ... up to here
  size_t slots;            // in all its blocks: at least its lines
};

struct SFirstBlock {
  SLineBlock block;
  SLinePool pool;
};

// Blocks are kept as small as the C heap's fast free lists take (chunks of
// up to 64 * sizeof(size_t) / 4 bytes, its size field included): such
// chunks stay in those lists when freed, ready for the next plot's lines,
// as single lines did. Larger blocks freed together coalesce at the heap's
// top, which is given back to the system and faulted in afresh by the next
// plot, a page fault for every 4 KB of lines.
constexpr size_t kKeptBytes = 64 * sizeof(size_t) / 4 - sizeof(size_t);
constexpr uint32_t kBlockLines = uint32_t((kKeptBytes - sizeof(SLineBlock)) / sizeof(MESH_LINE));
constexpr uint32_t kFirstBlockLines = uint32_t((kKeptBytes - sizeof(SFirstBlock)) / sizeof(MESH_LINE));
static_assert(kFirstBlockLines >= 1 && kBlockLines >= 1);
static_assert(sizeof(SLineBlock) % alignof(MESH_LINE) == 0 && sizeof(SFirstBlock) % alignof(MESH_LINE) == 0);

MESH_LINE* lines_after(void* header, size_t header_size) {
  return reinterpret_cast<MESH_LINE*>(static_cast<std::byte*>(header) + header_size);
}

SLinePool* pool_of(const MESH_LINE_LIST* list) {
  auto* first = reinterpret_cast<std::byte*>(list->first) - sizeof(SFirstBlock);
  return &reinterpret_cast<SFirstBlock*>(first)->pool;
}

void* block_memory(size_t header_size, uint32_t lines) {
  return m_malloc(uint32_t(header_size + size_t(lines) * sizeof(MESH_LINE)), mem__w_sec_lst__MESH_LINE_pLine);
}

// A new pool; null when it cannot be had. Its first slot is handed out: it
// becomes the list's first line.
SLinePool* new_pool(MESH_LINE** first) {
  auto* block = static_cast<SFirstBlock*>(block_memory(sizeof(SFirstBlock), kFirstBlockLines));
  if (block == nullptr) return nullptr;
  block->block.next = nullptr;
  MESH_LINE* slots = lines_after(block, sizeof(SFirstBlock));
  block->pool = SLinePool{&block->block, nullptr, slots + 1, slots + kFirstBlockLines, kFirstBlockLines};
  *first = slots;
  return &block->pool;
}

// A new newest block; the slots left in the last one go to the removed lines.
bool grow_pool(SLinePool* pool) {
  auto* block = static_cast<SLineBlock*>(block_memory(sizeof(SLineBlock), kBlockLines));
  if (block == nullptr) return false;
  for (; pool->unused != pool->end; ++pool->unused) {
    pool->unused->next = pool->free_lines;
    pool->free_lines = pool->unused;
  }
  block->next = pool->blocks;
  pool->blocks = block;
  pool->unused = lines_after(block, sizeof(SLineBlock));
  pool->end = pool->unused + kBlockLines;
  pool->slots += kBlockLines;
  return true;
}

MESH_LINE* take_line(SLinePool* pool) {
  if (MESH_LINE* line = pool->free_lines) {
    pool->free_lines = line->next;
    return line;
  }
  if (pool->unused == pool->end && !grow_pool(pool)) return nullptr;
  return pool->unused++;
}

void give_back(SLinePool* pool, MESH_LINE* line) {
  line->next = pool->free_lines;
  pool->free_lines = line;
}

void free_pool(SLinePool* pool) {
  for (SLineBlock* block = pool->blocks; block != nullptr;) {
    SLineBlock* next = block->next;  // the first block holds the pool's record
    m_free(&block);
    block = next;
  }
}

// The list's pool, with room made so that the next `lines` lines taken from
// it cannot fail; null when that room cannot be had. An empty list gets a
// new pool whose first slot, in *first, must become the list's first line.
SLinePool* reserve_lines(MESH_LINE_LIST* list, size_t lines, MESH_LINE** first) {
  *first = nullptr;
  const bool fresh = list->first == nullptr;
  SLinePool* pool = fresh ? new_pool(first) : pool_of(list);
  if (pool == nullptr) return nullptr;
  for (size_t room = size_t(pool->end - pool->unused) + (fresh ? 1 : 0); room < lines; room += kBlockLines)
    if (!grow_pool(pool)) {
      if (fresh) free_pool(pool);  // the blocks of a kept pool serve its later lines
      *first = nullptr;
      return nullptr;
    }
  return pool;
}

// A new line of the list, zero-filled with its ends; linking it is the
// caller's. The list's first line when the list is empty.
MESH_LINE* new_line(MESH_LINE_LIST* list, const float p[3], const float q[3]) {
  MESH_LINE* line = nullptr;
  if (list->first == nullptr) {
    if (new_pool(&line) == nullptr) return nullptr;
  } else {
    line = take_line(pool_of(list));
    if (line == nullptr) return nullptr;
  }
  std::memset(line, 0, sizeof *line);
  std::memcpy(line->p1, p, sizeof line->p1);
  std::memcpy(line->p2, q, sizeof line->p2);
  return line;
}

// The slice of a coordinate among `parts` equal parts of the domain's
// extent; an axis without extent is one slice. Clamped before converting.
int32_t slice(double x, double lo, double hi, int32_t parts) {
  const double extent = hi - lo;
  if (!(extent > 0)) return 0;
  double s = std::floor(parts * (x - lo) / extent);
  if (!(s >= 0)) s = 0;
  if (s > parts - 1) s = parts - 1;
  return int32_t(s);
}

bool near(const float* a, const float* b) {
  return std::fabs(a[0] - b[0]) < kSame && std::fabs(a[1] - b[1]) < kSame && std::fabs(a[2] - b[2]) < kSame;
}

}  // namespace

int32_t mesh_line_code(const double p[3], const double q[3], const double d[6]) {
  const bool same[3] = {p[0] == q[0], p[1] == q[1], p[2] == q[2]};
  const int n = int(same[0]) + int(same[1]) + int(same[2]);
  if (n >= 2) {
    int a, b;
    if (n == 3 || (same[0] && same[2])) {
      a = 0;
      b = 2;
    } else if (same[0]) {
      a = 0;
      b = 1;
    } else {
      a = 1;
      b = 2;
    }
    return slice(p[a], d[2 * a], d[2 * a + 1], 4) + 4 * slice(p[b], d[2 * b], d[2 * b + 1], 4) + 16 * (a + b) - 16;
  }
  if (n == 1) {
    const int a = same[0] ? 0 : (same[1] ? 1 : 2);
    return 16 * (a + 3) + slice(p[a], d[2 * a], d[2 * a + 1], 16);
  }
  return 96;
}

int32_t mesh_line_add(MESH_LINE_LIST* list, const double p[3], const double q[3], int32_t code, const double domain[6]) {
  const double length = std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]));
  if (!(length > 0)) return 0;  // a merge divides by the lengths
  if (code == -1) code = mesh_line_code(p, q, domain);
  const int32_t k = code == -2 ? 0 : code + 1;
  if (k < 0 || k >= 98) return 0;
  const float pf[3] = {float(p[0]), float(p[1]), float(p[2])}, qf[3] = {float(q[0]), float(q[1]), float(q[2])};
  MESH_LINE* line = new_line(list, pf, qf);
  if (line == nullptr) return 0;
  line->length = float(length);
  line->bucket_code = int8_t(code);
  if (list->first == nullptr) {
    list->first = list->last = line;
  } else if (list->heads[k] == nullptr) {
    list->last->next = line;
    list->heads[k] = line;
  } else {
    line->next = list->tails[k]->next;
    list->tails[k]->next = line;
  }
  if (list->heads[k] == nullptr) list->heads[k] = line;
  list->tails[k] = line;
  if (line->next == nullptr) list->last = line;
  return 1;
}

int32_t mesh_line_append(MESH_LINE_LIST* list, const float p[3], const float q[3]) {
  MESH_LINE* line = new_line(list, p, q);
  if (line == nullptr) return 0;
  if (list->first == nullptr)
    list->first = line;
  else
    list->last->next = line;
  list->last = line;
  return 1;
}

namespace {

// The axes along which the lines of a bucket code keep their coordinates.
void fixed_axes(int code, bool fixed[3]) {
  fixed[0] = fixed[1] = fixed[2] = false;
  if (code < 16) fixed[0] = fixed[1] = true;
  else if (code < 32) fixed[0] = fixed[2] = true;
  else if (code < 48) fixed[1] = fixed[2] = true;
  else if (code < 96) fixed[code / 16 - 3] = true;
}

// The one pair of near ends of L and M (n11: L's p1 near M's p1, n21: L's
// p2 near M's p1, n12: L's p1 near M's p2): S of L with A its other end,
// Mshared of M with D its other end.
struct SOneSharedEnd {
  const float* S;
  const float* A;
  const float* D;
  const float* Mshared;
};
template <class Line>
SOneSharedEnd one_shared_end(const Line* L, const Line* M, bool n11, bool n21, bool n12) {
  const bool atL1 = n11 || n12, atM1 = n11 || n21;
  return {atL1 ? L->p1 : L->p2, atL1 ? L->p2 : L->p1, atM1 ? M->p2 : M->p1, atM1 ? M->p1 : M->p2};
}

// L after M went into it at one shared end: L's far end A to M's far end D
// when M continues L, else the longer of the two (A, D and Mshared may lie
// in L or M, so they are copied before L changes).
template <class Line>
void take_merged(Line* L, const Line* M, const float* A, const float* D, const float* Mshared, bool continues) {
  float a[3], d[3], s[3];
  std::memcpy(a, A, sizeof a);
  std::memcpy(d, D, sizeof d);
  std::memcpy(s, Mshared, sizeof s);
  if (continues) {
    std::memcpy(L->p1, a, sizeof a);
    std::memcpy(L->p2, d, sizeof d);
    L->length += M->length;
  } else if (L->length < M->length) {
    std::memcpy(L->p1, s, sizeof s);
    std::memcpy(L->p2, d, sizeof d);
    L->length = M->length;
  }
}

// Whether M goes into L: M continues L (L grows to cover both), folds back
// over it (L keeps the longer of the two), or repeats it. L is changed in
// place; the caller unlinks M when the answer is true. `Line` is a
// MESH_LINE or the merge's compact copy of one.
template <class Line>
bool merge_into(Line* L, const Line* M, const bool fixed[3]) {
  for (int a = 0; a < 3; ++a)
    if (fixed[a] && !(std::fabs(M->p1[a] - L->p1[a]) <= kSame && std::fabs(M->p2[a] - L->p1[a]) <= kSame))
      return false;
  const bool n11 = near(L->p1, M->p1), n21 = near(L->p2, M->p1), n12 = near(L->p1, M->p2), n22 = near(L->p2, M->p2);
  const int shared = int(n11) + int(n21) + int(n12) + int(n22);
  if (shared == 2 || shared == 4) return true;
  if (shared != 1) return false;
  const auto [S, A, D, Mshared] = one_shared_end(L, M, n11, n21, n12);
  double u[3], w[3];
  for (int a = 0; a < 3; ++a) {
    u[a] = fixed[a] ? 0.0 : double(S[a]) - A[a];
    w[a] = fixed[a] ? 0.0 : double(D[a]) - S[a];
  }
  const double cx = u[1] * w[2] - u[2] * w[1], cy = u[2] * w[0] - u[0] * w[2], cz = u[0] * w[1] - u[1] * w[0];
  const double c = cx * cx + cy * cy + cz * cz;
  if (!(c / (double(L->length) * M->length) < 1.4210854715202004e-12)) return false;
  take_merged(L, M, A, D, Mshared, u[0] * w[0] + u[1] * w[1] + u[2] * w[2] > 0);
  return true;
}

}  // namespace

void mesh_line_merge_bucket(MESH_LINE_LIST* list, int32_t k) {
  if (list->first == nullptr) return;
  SLinePool* pool = pool_of(list);
  for (MESH_LINE* L = list->heads[k]; L != nullptr && L->next != nullptr; L = L->next) {
    if (L->bucket_code == -2) continue;
    const int code = L->bucket_code;
    bool fixed[3];
    fixed_axes(code, fixed);
    MESH_LINE* before = L;
    for (MESH_LINE* M = L->next; M != nullptr; M = before->next) {
      if (M->bucket_code == -2) {
        before = M;
        continue;
      }
      if (M->bucket_code != code) break;
      if (!merge_into(L, M, fixed)) {
        before = M;
        continue;
      }
      // Unlink M, keeping the bucket's head and tail and the chain's last.
      before->next = M->next;
      if (list->last == M) list->last = before;
      for (int b = 0; b < 98; ++b) {
        if (list->tails[b] == M) list->tails[b] = before;
        if (list->heads[b] == M) list->heads[b] = M->next;
      }
      give_back(pool, M);
    }
  }
}

namespace {

// Hands out the arrays of one block in turn. Without a block it only
// counts, so that a first round over the same requests sizes the block.
class CCarver {
 public:
  explicit CCarver(std::byte* base) : m_base(base) {}
  template <class T>
  T* Take(size_t count) {
    m_used = (m_used + alignof(T) - 1) / alignof(T) * alignof(T);
    T* at = m_base == nullptr ? nullptr : reinterpret_cast<T*>(m_base + m_used);
    m_used += count * sizeof(T);
    return at;
  }
  size_t Used() const { return m_used; }

 private:
  std::byte* m_base;
  size_t m_used = 0;
};

// A line of the chain, copied out so that the merge's many visits stay
// within one compact array.
struct SRunLine {
  enum : uint8_t { kRemoved, kLeft, kChanged };
  MESH_LINE* line;
  float p1[3];
  float p2[3];
  float length;
  int8_t code;
  uint8_t state;  // kChanged: took another line in
  bool opens;     // the first line of a run of its code
};

// The end points of a run's lines filed by the cell of a coarse grid (many
// times the coincidence distance) that holds them, one chain per hash
// bucket of cells, each chain in line order, so that a line finds the later
// lines that may share an end with it in order, without comparing it with
// every other. Built when a pass first needs it, from the line being merged
// into on: a line is changed only while it is the one merged into, so the
// lines after it are those the pass started with, and its own entries hold
// its ends as they are then. Cells that share a bucket only add candidates.
class CEndTable {
 public:
  // Takes the table's arrays, room for `ends` entries, from the carver.
  void Carve(CCarver& c, size_t ends) {
    m_next = c.Take<int32_t>(ends);
    m_head = c.Take<int32_t>(size_t(1) << BitsFor(ends));
    m_spread = c.Take<uint8_t>(ends);
  }

  // One entry per end (2 j + e for end e of line j) of every line left
  // from `first` on: the merge asks only for lines after the one it stands at.
  void Build(const SRunLine* run, size_t first, size_t lines) {
    size_t left = 0;
    for (size_t j = first; j < lines; ++j) left += run[j].state != SRunLine::kRemoved;
    m_bits = BitsFor(2 * left);
    std::fill(m_head, m_head + (size_t(1) << m_bits), -1);
    // Every entry read is written first (a removed line's entries are never
    // read). Filed backwards, each entry before the later ones of its bucket.
    const float* last = nullptr;  // the end whose key was made last
    uint32_t key = 0;
    bool spread = false;
    for (size_t j = lines; j-- > first;) {
      if (run[j].state == SRunLine::kRemoved) continue;
      for (int e = 1; e >= 0; --e) {
        const int32_t entry = int32_t(2 * j + size_t(e));
        const float* p = e == 0 ? run[j].p1 : run[j].p2;
        // A line often starts where the one before it ends.
        if (last == nullptr || std::memcmp(p, last, 3 * sizeof(float)) != 0) key = Key(p, &spread);
        last = p;
        m_next[entry] = m_head[key];
        m_head[key] = entry;
        m_spread[entry] = spread;
      }
    }
  }

  // The later lines that may share an end with one point: the chains of the
  // cells within the coincidence distance of it, read forward as the merge
  // moves on.
  class CNear {
   public:
    // Points at the cells of the point p of `entry` (an end the table
    // holds, of a line not after the one the merge stands at).
    void Start(const CEndTable& t, int32_t entry, const float p[3]) {
      m_count = 0;
      // The entries of later lines follow the entry in its chain.
      m_cursors[m_count++] = t.m_next[size_t(entry)];
      if (!t.m_spread[size_t(entry)]) return;
      int64_t q[3], lo[3], hi[3];
      cells_of(p, q, lo, hi);
      int64_t c[3];
      for (c[0] = lo[0]; c[0] <= hi[0]; ++c[0])
        for (c[1] = lo[1]; c[1] <= hi[1]; ++c[1])
          for (c[2] = lo[2]; c[2] <= hi[2]; ++c[2]) {
            if (c[0] == q[0] && c[1] == q[1] && c[2] == q[2]) continue;
            m_cursors[m_count++] = t.m_head[t.Hash(c)];
          }
    }
    // The first line after `at` that is left, over all the cells; `none`
    // when there is none.
    int32_t Next(const CEndTable& t, const SRunLine* run, int32_t at, int32_t none) {
      int32_t next = none;
      for (int k = 0; k < m_count; ++k) {
        int32_t& c = m_cursors[k];
        for (; c >= 0; c = t.m_next[size_t(c)]) {
          const int32_t j = c >> 1;
          if (j > at && run[size_t(j)].state != SRunLine::kRemoved) break;
        }
        if (c >= 0) next = std::min(next, c >> 1);
      }
      return next;
    }

   private:
    int32_t m_cursors[27];  // an entry of each chain, -1 past its end
    int m_count = 0;
  };

 private:
  // A prime multiple of the coincidence distance: with a power-of-two
  // multiple the ends of a mesh of 1/2^k steps all lie on cell bounds, and
  // each query would have to open up to eight cells instead of one.
  static constexpr double kPerCell = 1.0 / (1031.0 * 1.1920928955078126e-08);
  static constexpr double kMargin = 2.0 / 1031.0;  // twice the coincidence distance, in cells

  // Buckets for `ends` entries: twice as many, so that cells rarely share
  // one.
  static int BitsFor(size_t ends) {
    int bits = 4;
    while (bits < 30 && (size_t(1) << bits) < 2 * ends) ++bits;
    return bits;
  }
  // The cell q of p and, along each axis, the cells lo .. hi within twice
  // the coincidence distance of it; false when a coordinate is not finite
  // or too far out for a cell (such ends meet only ends equal to them,
  // which share the key).
  static bool cells_of(const float p[3], int64_t q[3], int64_t lo[3], int64_t hi[3]) {
    for (int a = 0; a < 3; ++a) {
      const double x = double(p[a]) * kPerCell;
      if (!(std::fabs(x) < 4e18)) return false;
      int64_t c = int64_t(x);
      if (double(c) > x) --c;  // the floor
      const double f = x - double(c);
      q[a] = c;
      lo[a] = f < kMargin ? c - 1 : c;
      hi[a] = f > 1.0 - kMargin ? c + 1 : c;
    }
    return true;
  }
  uint32_t Far() const { return uint32_t((uint64_t(1) << m_bits) - 1); }
  uint32_t Hash(const int64_t q[3]) const {
    uint64_t h = uint64_t(q[0]) * 0x9E3779B97F4A7C15ull ^ uint64_t(q[1]) * 0xC2B2AE3D27D4EB4Full ^
                 uint64_t(q[2]) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    const uint32_t k = uint32_t(h >> (64 - m_bits));
    return k == Far() ? 0 : k;
  }
  // The bucket of p's cell; `spread` when p lies so near a cell bound that
  // the cells beside it must be searched too.
  uint32_t Key(const float p[3], bool* spread) const {
    int64_t q[3];
    bool edge = false;
    for (int a = 0; a < 3; ++a) {
      const double x = double(p[a]) * kPerCell;
      if (!(std::fabs(x) < 4e18)) {
        *spread = false;
        return Far();
      }
      int64_t c = int64_t(x);
      if (double(c) > x) --c;  // the floor, as cells_of
      const double f = x - double(c);
      edge = edge || f < kMargin || f > 1.0 - kMargin;
      q[a] = c;
    }
    *spread = edge;
    return Hash(q);
  }

  int m_bits = 4;                // bits of a bucket
  int32_t* m_next = nullptr;     // per entry: the next entry of its bucket, -1 at the end
  int32_t* m_head = nullptr;     // per bucket: its first entry, -1 when empty
  uint8_t* m_spread = nullptr;   // per entry: the cells beside its own are searched too
};

// The entry of a line end after a merge moved it: the end it was copied
// from, L's two ends or M's (m).
int32_t entry_of(const float p[3], const float before[6], const int32_t from[2], const SRunLine* M, int32_t m) {
  if (std::memcmp(p, before, 3 * sizeof(float)) == 0) return from[0];
  if (std::memcmp(p, before + 3, 3 * sizeof(float)) == 0) return from[1];
  if (std::memcmp(p, M->p1, 3 * sizeof(float)) == 0) return 2 * m;
  return 2 * m + 1;
}

// Whether two lines have an end in common, bit for bit: the later one is
// then among the candidates the end table gives for the earlier one.
bool share_an_end(const SRunLine& a, const SRunLine& b) {
  auto same = [](const float* p, const float* q) { return std::memcmp(p, q, 3 * sizeof(float)) == 0; };
  return same(a.p2, b.p1) || same(a.p1, b.p1) || same(a.p1, b.p2) || same(a.p2, b.p2);
}

// `merge_into` for the lines of one axis line, whose ends all have the same
// finite coordinates on the two other axes: the fixed axes' test passes,
// ends are near when their coordinates along the free axis t are, the cross
// product is 0 unless a difference along t is not finite, and the dot
// product is the one along t. The same answer and the same L afterwards.
bool merge_along(SRunLine* L, const SRunLine* M, int t) {
  const bool n11 = std::fabs(L->p1[t] - M->p1[t]) < kSame, n21 = std::fabs(L->p2[t] - M->p1[t]) < kSame;
  const bool n12 = std::fabs(L->p1[t] - M->p2[t]) < kSame, n22 = std::fabs(L->p2[t] - M->p2[t]) < kSame;
  const int shared = int(n11) + int(n21) + int(n12) + int(n22);
  if (shared == 2 || shared == 4) return true;
  if (shared != 1) return false;
  const auto [S, A, D, Mshared] = one_shared_end(L, M, n11, n21, n12);
  const double u = double(S[t]) - A[t], w = double(D[t]) - S[t];
  if (!(std::isfinite(u) && std::isfinite(w))) return false;
  if (!(0.0 / (double(L->length) * M->length) < 1.4210854715202004e-12)) return false;
  take_merged(L, M, A, D, Mshared, u * w > 0);
  return true;
}

// Up to `passes` passes of the bucket merge over one run of lines of one
// code (the lines in chain order); a pass that removes nothing ends it, as
// every later pass would find the same. Lines merged into another get
// kRemoved, lines that took one in kChanged. `along`: the free axis when
// the run is one axis line (see `merge_along`), else -1.
void merge_run(SRunLine* run, int32_t n, int code, int passes, CEndTable& table, int along = -1) {
  if (n < 2) return;
  bool fixed[3];
  fixed_axes(code, fixed);
  for (int pass = 0; pass < passes; ++pass) {
    int32_t left = 0;
    for (int32_t j = 0; j < n && left < 2; ++j) left += int32_t(run[size_t(j)].state != SRunLine::kRemoved);
    if (left < 2) break;
    bool built = false;  // the end table, made when first asked
    bool removed = false;
    CEndTable::CNear near_ends[2];
    for (int32_t i = 0; i + 1 < n; ++i) {
      SRunLine* L = &run[size_t(i)];
      if (L->state == SRunLine::kRemoved) continue;
      // Only a line with an end near one of L's can go into L; the others
      // the scan would pass over unchanged. Once the table is built, L's
      // ends are always copies of ends it holds, whose cells it knows; until
      // then `from` stays at L's own entries.
      int32_t from[2] = {2 * i, 2 * i + 1};
      // A cursor is (re)started only when the table is asked: while each
      // next line left continues L, it is the next candidate without asking.
      bool stale[2] = {true, true};
      for (int32_t at = i;;) {
        int32_t next = at + 1;
        while (next < n && run[size_t(next)].state == SRunLine::kRemoved) ++next;
        if (next == n) break;
        if (!share_an_end(*L, run[size_t(next)])) {
          if (!built) {
            table.Build(run, size_t(i), size_t(n));
            built = true;  // L's entries 2 i and 2 i + 1 hold its ends as they are now
          }
          for (int e = 0; e < 2; ++e)
            if (stale[e]) {
              near_ends[e].Start(table, from[e], e == 0 ? L->p1 : L->p2);
              stale[e] = false;
            }
          next = near_ends[0].Next(table, run, at, n);
          next = near_ends[1].Next(table, run, at, next);
          if (next == n) break;
        }
        SRunLine* M = &run[size_t(next)];
        const float before[6] = {L->p1[0], L->p1[1], L->p1[2], L->p2[0], L->p2[1], L->p2[2]};
        if (along >= 0 ? merge_along(L, M, along) : merge_into(L, M, fixed)) {
          if (built) {
            const int32_t to[2] = {entry_of(L->p1, before, from, M, next), entry_of(L->p2, before, from, M, next)};
            for (int e = 0; e < 2; ++e)
              if (to[e] != from[e]) {
                from[e] = to[e];
                stale[e] = true;
              }
          }
          M->state = SRunLine::kRemoved;
          L->state = SRunLine::kChanged;
          removed = true;
        }
        at = next;
      }
    }
    if (!removed) break;
  }
}

// The lines of a run whose code keeps one or two axes fixed, split by
// their fixed coordinates into tracks (the axis lines or planes they lie
// on). When every line keeps its fixed coordinates exactly and the distinct
// values on each fixed axis lie at least the coincidence distance apart, no
// end of one track is near an end of another, so no line of one track goes
// into a line of another: each track is merged on its own, its lines side
// by side in chain order, and a line continued by the next of its track
// needs no end table.
class CTracks {
 public:
  void Carve(CCarver& c, size_t longest) {
    m_lines = c.Take<SRunLine>(longest);
    m_places = c.Take<int32_t>(longest);
    m_track_of = c.Take<int32_t>(longest);
    m_ends = c.Take<int32_t>(longest);
    m_keys = c.Take<uint64_t>(longest);
    m_values = c.Take<float>(longest);
    m_slots = c.Take<int32_t>(size_t(1) << SlotBits(longest));
  }

  // Merges the run track by track, as `merge_run` would merge it whole;
  // false, with nothing changed, when its lines do not fall into tracks.
  bool Merge(SRunLine* run, int32_t n, int code, int passes, CEndTable& table) {
    if (!FindAxes(code) || !Split(run, n) || !TracksApart()) return false;
    if (m_tracks == n) return true;  // no line has another on its track
    if (m_tracks == 1) {
      merge_run(run, n, code, passes, table, Along(0));
      return true;
    }
    if (InTurn(n)) {
      // Each track's lines already stand together: merged where they are.
      for (int32_t t = 0, begin = 0; t < m_tracks; begin = m_ends[t++])
        merge_run(run + begin, m_ends[t] - begin, code, passes, table, Along(t));
      return true;
    }
    Gather(run, n);
    for (int32_t t = 0, begin = 0; t < m_tracks; begin = m_ends[t++])
      merge_run(m_lines + begin, m_ends[t] - begin, code, passes, table, Along(t));
    for (int32_t k = 0; k < n; ++k) run[m_places[k]] = m_lines[k];
    return true;
  }

 private:
  static int SlotBits(size_t lines) {
    int bits = 4;
    while (bits < 31 && (size_t(1) << bits) < 2 * lines) ++bits;
    return bits;
  }
  // The free axis of track t when it is an axis line at finite fixed
  // coordinates, else -1.
  int Along(int32_t t) const {
    if (m_axis_count != 2) return -1;
    for (int k = 0; k < 2; ++k)
      if (!std::isfinite(ValueOf(m_keys[t], k))) return -1;
    return 3 - m_axes[0] - m_axes[1];
  }
  bool FindAxes(int code) {
    bool fixed[3];
    fixed_axes(code, fixed);
    m_axis_count = 0;
    for (int a = 0; a < 3; ++a)
      if (fixed[a]) m_axes[m_axis_count++] = a;
    return m_axis_count > 0;
  }
  // The fixed coordinates of a line, both ends equal on each (-0 as +0);
  // false when they differ or are not numbers.
  bool KeyOf(const SRunLine& l, uint64_t* key) const {
    *key = 0;
    for (int k = 0; k < m_axis_count; ++k) {
      const int a = m_axes[k];
      if (!(l.p1[a] == l.p2[a])) return false;
      const float v = l.p1[a] + 0.0f;
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      *key |= uint64_t(bits) << (32 * k);
    }
    return true;
  }
  float ValueOf(uint64_t key, int k) const {
    const auto bits = uint32_t(key >> (32 * k));
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // Numbers the tracks in the order of their first lines.
  bool Split(const SRunLine* run, int32_t n) {
    const int bits = SlotBits(size_t(n));
    const size_t mask = (size_t(1) << bits) - 1;
    std::fill(m_slots, m_slots + mask + 1, -1);
    m_tracks = 0;
    for (int32_t i = 0; i < n; ++i) {
      uint64_t key;
      if (!KeyOf(run[i], &key)) return false;
      size_t s = size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
      while (m_slots[s] >= 0 && m_keys[m_slots[s]] != key) s = (s + 1) & mask;
      if (m_slots[s] < 0) {
        m_slots[s] = m_tracks;
        m_keys[m_tracks] = key;
        m_ends[m_tracks++] = 0;
      }
      m_track_of[i] = m_slots[s];
    }
    return true;
  }
  // Whether the distinct values on each fixed axis lie at least the
  // coincidence distance apart, as the merge test computes the distance.
  bool TracksApart() {
    for (int k = 0; k < m_axis_count; ++k) {
      for (int32_t t = 0; t < m_tracks; ++t) m_values[t] = ValueOf(m_keys[t], k);
      std::sort(m_values, m_values + m_tracks);
      for (int32_t t = 0; t + 1 < m_tracks; ++t)
        if (m_values[t] != m_values[t + 1] && !(std::fabs(m_values[t + 1] - m_values[t]) >= kSame)) return false;
    }
    return true;
  }
  // Whether the tracks follow one another, each line's track the one of
  // the line before it or the next; m_ends[t] is then where track t ends.
  bool InTurn(int32_t n) {
    for (int32_t i = 1; i < n; ++i)
      if (m_track_of[i] < m_track_of[i - 1]) return false;
    for (int32_t i = 0; i < n; ++i) m_ends[m_track_of[i]] = i + 1;
    return true;
  }
  // The lines sorted by track, stably; m_ends[t] is where track t ends.
  void Gather(const SRunLine* run, int32_t n) {
    for (int32_t i = 0; i < n; ++i) ++m_ends[m_track_of[i]];
    for (int32_t t = 0, at = 0; t < m_tracks; ++t) {
      const int32_t count = m_ends[t];
      m_ends[t] = at;
      at += count;
    }
    for (int32_t i = 0; i < n; ++i) {
      const int32_t place = m_ends[m_track_of[i]]++;
      m_lines[place] = run[i];
      m_places[place] = i;
    }
  }

  SRunLine* m_lines = nullptr;   // the run's lines by track
  int32_t* m_places = nullptr;   // per line there: its place in the run
  int32_t* m_track_of = nullptr; // per line of the run: its track
  int32_t* m_ends = nullptr;     // per track: its line count, then its end
  uint64_t* m_keys = nullptr;    // per track: its fixed coordinates
  float* m_values = nullptr;     // one fixed axis's values of the tracks
  int32_t* m_slots = nullptr;    // the tracks by hash of their keys, -1 free
  int32_t m_tracks = 0;
  int m_axes[3] = {};
  int m_axis_count = 0;
};

// The chain's lines copied out in chain order: the merge then visits only
// this array, and each line of the list is read once. The chain is walked
// as pieces side by side, one from its first line and one from each bucket
// head, each up to the next piece's start: a walk waits for each line before
// it knows the next, so one walk at a time would wait on the memory line by
// line, while side by side the pieces' lines are fetched together.
class CChainCopy {
 public:
  CChainCopy() = default;
  CChainCopy(const CChainCopy&) = delete;
  CChainCopy& operator=(const CChainCopy&) = delete;
  ~CChainCopy() {
    std::free(m_lines);
    std::free(m_chunks);
  }

  // `lines`: at least the lines the list holds. False when the memory cannot be
  // had, the list is too long to number or holds more lines than said, or a
  // bucket head is not in the chain.
  bool Make(const MESH_LINE_LIST* list, size_t lines) {
    if (lines >= size_t(INT32_MAX) / 2) return false;
    if (list->first != nullptr) {
      FindPieces(list);
      if (!Walk(lines)) return false;
    }
    m_lines = static_cast<SRunLine*>(std::malloc(std::max<size_t>(m_count, 1) * sizeof(SRunLine)));
    if (m_lines == nullptr) return false;
    Copy();
    return true;
  }
  size_t Count() const { return m_count; }
  size_t Longest() const { return m_longest; }
  SRunLine* Lines() const { return m_lines; }

 private:
  static constexpr int32_t kChunk = 512;  // lines a chunk of the walk's record holds
  static constexpr int32_t kAhead = 16;   // lines fetched ahead of the copy
  static constexpr int kStartBits = 8;    // the starts' hash slots: twice 99, and more

  struct SPiece {
    const MESH_LINE* at;   // the next line of the walk
    int32_t first_chunk;   // the chunks of its lines, linked through m_chunk_next
    int32_t last_chunk;
    int32_t filled;        // lines in the last chunk
    int32_t then;          // the piece that starts after its last line, -1 at the end
  };

  static uint32_t SlotOf(const MESH_LINE* l) {
    return uint32_t((uint64_t(reinterpret_cast<uintptr_t>(l)) * 0x9E3779B97F4A7C15ull) >> (64 - kStartBits));
  }
  // The piece that starts at l, or -1.
  int32_t PieceAt(const MESH_LINE* l) const {
    for (uint32_t s = SlotOf(l);; s = (s + 1) & ((1u << kStartBits) - 1)) {
      if (m_starts[s] == nullptr) return -1;
      if (m_starts[s] == l) return m_start_piece[s];
    }
  }
  void AddStart(const MESH_LINE* l) {
    uint32_t s = SlotOf(l);
    for (; m_starts[s] != nullptr; s = (s + 1) & ((1u << kStartBits) - 1))
      if (m_starts[s] == l) return;
    m_starts[s] = l;
    m_start_piece[s] = m_piece_count;
    m_pieces[m_piece_count++] = SPiece{l, -1, -1, kChunk, -1};
  }
  void FindPieces(const MESH_LINE_LIST* list) {
    AddStart(list->first);
    for (const MESH_LINE* head : list->heads)
      if (head != nullptr) AddStart(head);
  }
  // Records the line of piece p; false when the chunks are used up.
  bool Record(SPiece& p, const MESH_LINE* l) {
    if (p.filled == kChunk) {
      if (m_chunks_used == m_chunk_count) return false;
      const int32_t c = m_chunks_used++;
      m_chunk_next[c] = -1;
      if (p.last_chunk >= 0)
        m_chunk_next[p.last_chunk] = c;
      else
        p.first_chunk = c;
      p.last_chunk = c;
      p.filled = 0;
    }
    m_chunks[size_t(p.last_chunk) * kChunk + size_t(p.filled++)] = l;
    return true;
  }
  // Walks the pieces side by side, then lays them in chain order.
  bool Walk(size_t lines) {
    m_chunk_count = int32_t(lines / kChunk) + m_piece_count + 1;
    m_chunks = static_cast<const MESH_LINE**>(
        std::malloc(size_t(m_chunk_count) * (kChunk * sizeof(MESH_LINE*) + sizeof(int32_t))));
    if (m_chunks == nullptr) return false;
    m_chunk_next = reinterpret_cast<int32_t*>(m_chunks + size_t(m_chunk_count) * kChunk);
    int32_t walking[99];
    int32_t active = 0;
    for (int32_t p = 0; p < m_piece_count; ++p) walking[active++] = p;
    while (active > 0)
      for (int32_t a = 0; a < active;) {
        SPiece& p = m_pieces[walking[a]];
        if (!Record(p, p.at)) return false;
        const MESH_LINE* next = p.at->next;
        const int32_t then = next == nullptr ? -1 : PieceAt(next);
        if (next != nullptr && then < 0) {
          p.at = next;
          ++a;
          continue;
        }
        p.then = then;
        walking[a] = walking[--active];
      }
    // From the first line's piece on; a piece met twice or not at all means
    // a head outside the chain.
    int32_t order = 0;
    for (int32_t p = 0; p >= 0 && order <= m_piece_count; p = m_pieces[p].then) m_order[order++] = p;
    if (order != m_piece_count) return false;
    for (int32_t k = 0; k < m_piece_count; ++k) {
      const SPiece& p = m_pieces[m_order[k]];
      for (int32_t c = p.first_chunk; c >= 0; c = m_chunk_next[c]) m_count += size_t(c == p.last_chunk ? p.filled : kChunk);
    }
    return m_count < size_t(INT32_MAX) / 2;
  }
  void Copy() {
    int code = -2;  // of the run being counted
    size_t length = 0;
    size_t i = 0;
    for (int32_t k = 0; k < m_piece_count; ++k) {
      const SPiece& p = m_pieces[m_order[k]];
      for (int32_t c = p.first_chunk; c >= 0; c = m_chunk_next[c]) {
        const MESH_LINE* const* chunk = m_chunks + size_t(c) * kChunk;
        const int32_t n = c == p.last_chunk ? p.filled : kChunk;
        for (int32_t j = 0; j < n; ++j) {
          // The lines lie scattered: fetch a few ahead.
          if (j + kAhead < n) __builtin_prefetch(chunk[j + kAhead]);
          const MESH_LINE* l = chunk[j];
          SRunLine& r = m_lines[i++];
          r.line = const_cast<MESH_LINE*>(l);
          std::memcpy(r.p1, l->p1, sizeof r.p1);
          std::memcpy(r.p2, l->p2, sizeof r.p2);
          r.length = l->length;
          r.code = l->bucket_code;
          r.state = SRunLine::kLeft;
          r.opens = false;
          if (r.code == -2) continue;
          r.opens = r.code != code;
          length = r.opens ? 1 : length + 1;
          code = r.code;
          m_longest = std::max(m_longest, length);
        }
      }
    }
  }

  SRunLine* m_lines = nullptr;
  size_t m_count = 0;
  size_t m_longest = 0;
  const MESH_LINE* m_starts[1 << kStartBits] = {};
  int32_t m_start_piece[1 << kStartBits] = {};
  SPiece m_pieces[99] = {};
  int32_t m_order[100] = {};
  int32_t m_piece_count = 0;
  const MESH_LINE** m_chunks = nullptr;  // the walk's record, then the chunks' links
  int32_t* m_chunk_next = nullptr;
  int32_t m_chunk_count = 0;
  int32_t m_chunks_used = 0;
};

// Room for the run being merged when lines of code -2 stand among its
// lines (it is merged in place in the chain's copy otherwise), and for its
// end table.
struct SRunRoom {
  SRunLine* run = nullptr;
  int32_t* places = nullptr;  // per line of the run: its place in the chain
  CEndTable table;
  CTracks tracks;
  std::unique_ptr<std::byte[]> block;

  void Carve(CCarver& c, size_t longest) {
    run = c.Take<SRunLine>(longest);
    places = c.Take<int32_t>(longest);
    table.Carve(c, 2 * longest);
    tracks.Carve(c, longest);
  }
  bool Make(size_t longest) {
    CCarver sizing(nullptr);
    Carve(sizing, longest);
    block.reset(new (std::nothrow) std::byte[sizing.Used()]);
    if (block == nullptr) return false;
    CCarver carver(block.get());
    Carve(carver, longest);
    return true;
  }
};

// Relinks the lines left in chain order. A removed bucket tail passes to
// the line left before it (a head opens its run and is never removed).
void relink(MESH_LINE_LIST* list, const SRunLine* lines, size_t count, const int32_t tail_at[98]) {
  // The buckets by the place of their tail, to hand each its line in one sweep.
  int32_t by_tail[98];
  int32_t tails = 0;
  for (int32_t b = 0; b < 98; ++b)
    if (tail_at[b] >= 0) by_tail[tails++] = b;
  std::sort(by_tail, by_tail + tails, [&](int32_t a, int32_t b) { return tail_at[a] < tail_at[b]; });
  MESH_LINE* previous = nullptr;
  int32_t t = 0;
  for (size_t i = 0; i < count; ++i) {
    if (lines[i].state != SRunLine::kRemoved) {
      if (previous != nullptr) previous->next = lines[i].line;
      previous = lines[i].line;
    }
    for (; t < tails && size_t(tail_at[by_tail[t]]) == i; ++t) list->tails[by_tail[t]] = previous;
  }
  if (previous != nullptr) previous->next = nullptr;
  list->last = previous;
}

// Hands the removed lines' slots back to the pool, linked in one sweep.
void give_back_removed(SLinePool* pool, const SRunLine* lines, size_t count) {
  constexpr size_t kAhead = 16;  // the slots lie scattered: fetch a few ahead
  MESH_LINE* freed = pool->free_lines;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(lines[i + kAhead].line, 1);
    if (lines[i].state != SRunLine::kRemoved) continue;
    lines[i].line->next = freed;
    freed = lines[i].line;
  }
  pool->free_lines = freed;
}

// Merges a run track by track where its lines fall into tracks, else whole.
void merge_lines(SRunLine* run, int32_t n, int code, int passes, SRunRoom& room) {
  if (n >= 2 && !room.tracks.Merge(run, n, code, passes, room.table)) merge_run(run, n, code, passes, room.table);
}

// Merges the run that opens at `first` (its lines of one code, lines of
// code -2 among them passed over) and returns the place after it.
size_t merge_run_at(SRunLine* lines, size_t count, size_t first, int passes, SRunRoom& room) {
  const int code = lines[first].code;
  size_t end = first + 1;
  int32_t n = 1;
  for (; end < count && (lines[end].code == -2 || (lines[end].code == code && !lines[end].opens)); ++end)
    n += int32_t(lines[end].code == code);
  if (size_t(n) == end - first) {
    merge_lines(lines + first, n, code, passes, room);
    return end;
  }
  n = 0;
  for (size_t j = first; j < end; ++j)
    if (lines[j].code == code) {
      room.run[n] = lines[j];
      room.places[n++] = int32_t(j);
    }
  merge_lines(room.run, n, code, passes, room);
  for (int32_t k = 0; k < n; ++k) lines[room.places[k]] = room.run[k];
  return end;
}

// The merge of every bucket by runs, on a copy of the chain. False, with
// nothing changed, when the merge must go bucket by bucket instead.
bool merge_runs(MESH_LINE_LIST* list) {
  if (list->first == nullptr) return true;  // no line, no pool
  // Everything the merge needs is allocated before any line changes.
  CChainCopy copy;
  if (!copy.Make(list, pool_of(list)->slots)) return false;
  SRunLine* lines = copy.Lines();
  const size_t count = copy.Count();
  // Where each bucket's merge starts, and where its tail stands.
  int32_t head_at[98], tail_at[98];
  std::fill(head_at, head_at + 98, -1);
  std::fill(tail_at, tail_at + 98, -1);
  for (size_t i = 0; i < count; ++i) {
    const int k = lines[i].code == -2 ? 0 : lines[i].code + 1;  // as the lines were added
    if (k < 0 || k >= 98) continue;
    if (list->heads[k] == lines[i].line && head_at[k] < 0) head_at[k] = int32_t(i);
    if (list->tails[k] == lines[i].line) tail_at[k] = int32_t(i);
  }
  // Whether a line stands after the first line of a run and before its
  // last: a merge from there on would take part of the run only.
  auto inside_a_run = [&](size_t h) {
    if (lines[h].code != -2) return !lines[h].opens;
    while (h < count && lines[h].code == -2) ++h;
    return h < count && !lines[h].opens;
  };
  // Merging bucket k passes over every run from its head on, so a run is
  // merged once per bucket whose head lies at or before it.
  for (int k = 0; k < 98; ++k) {
    const int32_t h = head_at[k];
    const bool inside_run = h >= 0 && inside_a_run(size_t(h));
    const bool tail_elsewhere = list->tails[k] != nullptr && tail_at[k] < 0;
    // A head that opens no run or a tail outside its bucket: merge bucket
    // by bucket as stated.
    if ((list->heads[k] != nullptr && h < 0) || inside_run || tail_elsewhere) return false;
  }
  SRunRoom room;
  if (!room.Make(copy.Longest())) return false;
  for (size_t i = 0; i < count;) {
    if (!lines[i].opens) {
      ++i;
      continue;
    }
    int passes = 0;
    for (int32_t h : head_at)
      if (h >= 0 && size_t(h) <= i) ++passes;
    i = merge_run_at(lines, count, i, passes, room);
  }
  for (size_t i = 0; i < count; ++i)
    if (lines[i].state == SRunLine::kChanged) {
      MESH_LINE* l = lines[i].line;
      std::memcpy(l->p1, lines[i].p1, sizeof l->p1);
      std::memcpy(l->p2, lines[i].p2, sizeof l->p2);
      l->length = lines[i].length;
    }
  relink(list, lines, count, tail_at);
  give_back_removed(pool_of(list), lines, count);
  return true;
}

}  // namespace

void mesh_line_merge_all(MESH_LINE_LIST* list) {
  // Without the memory for the runs, the buckets are merged one by one.
  if (!merge_runs(list))
    for (int32_t b = 0; b < 98; ++b) mesh_line_merge_bucket(list, b);
}

namespace {

// Copies the lines of `s`, moved by -o, behind the list's lines, into the
// list's own blocks, and frees the blocks of `s`. False, with nothing
// changed, when room for all of them cannot be had.
bool copy_lines(MESH_LINE_LIST* list, MESH_LINE_LIST* s, size_t count, const float* o) {
  MESH_LINE* first = nullptr;  // a new pool's first slot: the list's first line
  SLinePool* pool = reserve_lines(list, count, &first);
  if (pool == nullptr) return false;
  for (const MESH_LINE* l = s->first; l != nullptr; l = l->next) {
    MESH_LINE* copy = first != nullptr ? first : take_line(pool);  // reserved: never null
    first = nullptr;
    *copy = *l;
    copy->next = nullptr;
    for (int a = 0; o != nullptr && a < 3; ++a) {
      copy->p1[a] -= o[a];
      copy->p2[a] -= o[a];
    }
    if (list->first == nullptr)
      list->first = copy;
    else
      list->last->next = copy;
    list->last = copy;
  }
  free_pool(pool_of(s));
  return true;
}

// The lines of `s`, moved by -o, linked behind the list's lines where they
// lie: the blocks of `s` join the list's (their free slots stay idle until
// the list is cleared). Needs no memory.
void join_lines(MESH_LINE_LIST* list, MESH_LINE_LIST* s, const float* o) {
  for (MESH_LINE* l = s->first; o != nullptr && l != nullptr; l = l->next)
    for (int a = 0; a < 3; ++a) {
      l->p1[a] -= o[a];
      l->p2[a] -= o[a];
    }
  if (list->first == nullptr) {
    list->first = s->first;  // its pool comes with it
  } else {
    SLinePool* to = pool_of(list);
    SLinePool* from = pool_of(s);
    SLineBlock* last = from->blocks;
    while (last->next != nullptr) last = last->next;
    // Behind the list's newest block, which keeps handing out its slots.
    last->next = to->blocks->next;
    to->blocks->next = from->blocks;
    to->slots += from->slots;
    list->last->next = s->first;
  }
  list->last = s->last;
}

}  // namespace

void mesh_line_move_from(MESH_LINE_LIST* list, MESH_LINE_LIST* s, const float* o) {
  if (s->first == nullptr) return;
  size_t count = 0;
  for (MESH_LINE* l = s->first; l != nullptr; l = l->next) {
    if (o != nullptr) {
      float p[3], q[3];
      for (int a = 0; a < 3; ++a) {
        p[a] = l->p1[a] + o[a];
        q[a] = l->p2[a] + o[a];
      }
      mesh_line_append(list, p, q);  // a failed copy is dropped alone
    }
    ++count;
  }
  // Copied, the merged lines leave the slots of the lines merged into them
  // behind, freed with the source's blocks.
  if (!copy_lines(list, s, count, o)) join_lines(list, s, o);
  std::memset(s, 0, sizeof *s);
}

void mesh_line_clear(MESH_LINE_LIST* list) {
  if (list == nullptr) return;
  if (list->first != nullptr) free_pool(pool_of(list));
  std::memset(list, 0, sizeof *list);
}

// ---------------------------------------------------------------- VCMList

namespace {

SVcmRecord** VcmTable = nullptr;
int32_t VcmLength = 0;

}  // namespace

SVcmRecord* find_vcm_record(const BRICK* cell) {
  if (VcmTable == nullptr || cell == nullptr || cell->cell < 0 || cell->cell >= VcmLength) return nullptr;
  return VcmTable[cell->cell];
}

SVcmRecord* get_vcm_record(const BRICK* cell) {
  if (cell == nullptr) return nullptr;
  if (VcmTable == nullptr) {
    if (nCells <= 0) return nullptr;
    VcmTable = static_cast<SVcmRecord**>(
        m_calloc(uint32_t(nCells), sizeof(SVcmRecord*), mem__w_sec_lst__VCMList_bricks));
    if (VcmTable == nullptr) return nullptr;
    VcmLength = nCells;
  }
  // The table was sized for the field of its first use.
  if (cell->cell < 0 || cell->cell >= VcmLength) return nullptr;
  SVcmRecord*& record = VcmTable[cell->cell];
  if (record == nullptr) {
    record = static_cast<SVcmRecord*>(m_calloc(1, sizeof(SVcmRecord), mem__w_sec_lst__VCMList_bricks));
    if (record == nullptr) return nullptr;
    record->cell = const_cast<BRICK*>(cell);
  }
  return record;
}

bool vcm_table_exists() { return VcmTable != nullptr; }

void vcm_release() {
  for (int32_t i = 0; VcmTable != nullptr && i < VcmLength; ++i) m_free(&VcmTable[i]);
  m_free(&VcmTable);
  VcmLength = 0;
}
