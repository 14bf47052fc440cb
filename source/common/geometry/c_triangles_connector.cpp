// Triangle connectivity; see c_triangles_connector.h.
#include "common/geometry/c_triangles_connector.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "common/geometry/geom_kernels.h"
#include "common/geometry/geom_log.h"
#include "common/geometry/v_triang_func.h"

namespace {

// An angle of about 4.5e-4 rad still counts as parallel, since 1 - cos is roughly half the angle
// squared.
constexpr double kParallel = 1e-7;       // |cos| within this of 1 is parallel
constexpr int32_t kQueueStep = 20;       // the walk queue grows by this many entries
// One below INT32_MAX, so the increment in BeginWalk cannot overflow.
constexpr int32_t kLastMark = 2147483646;  // marks restart after this one

// Exact comparison with no tolerance: two vertices match when all three coordinates are equal, so
// a difference in the last bit separates them.
inline bool same_vertex(const double* p, const double* q) {
  return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
}

// Writes the unit direction from one point to the other. Coincident points give false and leave
// out untouched, so callers must test the result before using it.
bool unit(const double* from, const double* to, double* out) {
  const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (length == 0.0) return false;
  for (int k = 0; k < 3; ++k) out[k] = d[k] / length;
  return true;
}

inline double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// True when triangle a shares its side `side` exactly (two identical
// vertices) with b.
bool shares_side_exactly(const double* a, const double* b, int side) {
  // AreNeighbours stops at the first two matching vertex pairs, so the answer concerns that pair's
  // side of a; which side of b it meets does not matter here.
  int sideA = -1, sideB = -1;
  return AreNeighbours(a, b, false, &sideA, &sideB) && sideA == side;
}

}  // namespace

// ------------------------------------------------------------- pair test

bool AreNeighbours(const double* a, const double* b, bool allowOverlap, int* sideOfA, int* sideOfB) {
  int found = 0;
  // Vertex indices of the matches so far, in a and in b. With one match held, a second that reuses
  // either index is refused.
  int ia[2] = {0, 0}, kb[2] = {0, 0};
  // Two distinct vertices of each: a triangle with a repeated vertex (the
  // host's tessellation has them at poles) must not pair one vertex twice.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      if (same_vertex(a + 3 * i, b + 3 * k) && !(found == 1 && (ia[0] == i || kb[0] == k))) {
        ia[found] = i;
        kb[found] = k;
        // A side carries the number of the vertex opposite it. The three indices add up to 3, so
        // matches at vertices 1 and 2 give side 3 - 1 - 2 = 0.
        if (++found == 2) {
          *sideOfA = 3 - ia[0] - ia[1];
          *sideOfB = 3 - kb[0] - kb[1];
          return true;
        }
      }
  // From here on the sides need not share vertices: they must lie on one line and overlap over
  // some length, as where a long side meets two shorter ones.
  if (!allowOverlap) return false;
  for (int h = 0; h < 3; ++h) {
    const int h1 = (h + 1) % 3;
    const double* a0 = a + 3 * h;
    const double* a1 = a + 3 * h1;
    double da[3];
    // A side of zero length has no direction to compare and is passed over.
    if (!unit(a0, a1, da)) continue;
    for (int v = 0; v < 3; ++v) {
      const int v1 = (v + 1) % 3;
      const double* b0 = b + 3 * v;
      const double* b1 = b + 3 * v1;
      double db[3];
      if (!unit(b0, b1, db)) continue;
      if (std::fabs(std::fabs(dot(da, db)) - 1.0) > kParallel) continue;
      // Parallel sides may still lie on different lines. Unless the start points coincide, the
      // line joining them must run along b's side too.
      if (!same_vertex(a0, b0)) {
        double w[3];
        if (!unit(b0, a0, w) || std::fabs(std::fabs(dot(db, w)) - 1.0) > kParallel) continue;
      }
      // Positions along a's side are measured on the axis where it extends furthest. Its length is
      // not zero, so neither is the divisor below.
      int axis = 0;
      const double side[3] = {a1[0] - a0[0], a1[1] - a0[1], a1[2] - a0[2]};
      for (int k = 1; k < 3; ++k)
        if (std::fabs(side[k]) > std::fabs(side[axis])) axis = k;
      const double t1 = (b0[axis] - a0[axis]) / side[axis];
      const double t2 = (b1[axis] - a0[axis]) / side[axis];
      // On this scale a's side runs from 0 to 1. Ends of b at 0.5 and 2 overlap it, as do -1 and
      // 2; ends at 1 and 2 merely touch it and are rejected.
      if ((t1 > 0.0 || t2 > 0.0) && !(t1 >= 1.0 && t2 >= 1.0)) {
        *sideOfA = 3 - h - h1;
        *sideOfB = 3 - v - v1;
        return true;
      }
    }
  }
  return false;
}

// ----------------------------------------------------------------- queue

bool c_queue::PushFront(int32_t t) {
  // The buffer fills from its end towards index 0. At 0 it grows if full; otherwise pops have left
  // room behind the elements and moving them is enough. A full buffer of 20 grows to 40, its
  // elements move to 20..39 and the new one goes to 19.
  if (front == 0) {
    if (count >= capacity) {
      const int32_t grown = capacity + kQueueStep;
      auto* block = static_cast<int32_t*>(m_realloc(m_data, uint32_t(grown) * 4u, mem__c_queue__m_data));
      if (block == nullptr) return false;
      m_data = block;
      capacity = grown;
    }
    // Move the elements to the end of the buffer to make room in front.
    const int32_t start = capacity - count;
    if (count > 0) std::memmove(m_data + start, m_data + front, size_t(count) * 4u);
    front = start;
  }
  m_data[--front] = t;
  ++count;
  return true;
}

void c_queue::Free() {
  m_free(&m_data);
  capacity = front = count = 0;
}

// --------------------------------------------------------- CSwapTriangles

CSwapTriangles::CSwapTriangles() = default;

CSwapTriangles::~CSwapTriangles() { Clear(); }

// Moves the arrays over and leaves the source empty. The self test comes first because Clear would
// otherwise free the very arrays to be taken. The queue is not handed over, so a walk must be
// begun anew here.
void CSwapTriangles::TakeFrom(CSwapTriangles& other) {
  if (&other == this) return;
  Clear();
  m_tc = std::exchange(other.m_tc, nullptr);
  for (int side = 0; side < 3; ++side) m_ribt[side] = std::exchange(other.m_ribt[side], nullptr);
  m_rib_ind = std::exchange(other.m_rib_ind, nullptr);
  m_capacity = std::exchange(other.m_capacity, nullptr);
  m_count = std::exchange(other.m_count, 0);
  m_made = std::exchange(other.m_made, 0);
  m_marked = std::exchange(other.m_marked, nullptr);
  m_mark = std::exchange(other.m_mark, -1);
  m_current = std::exchange(other.m_current, -1);
}

// Frees each triangle's list before the arrays that point to them, and needs m_count for that, so
// the count is reset afterwards. It also serves to undo a partly finished build.
void CSwapTriangles::Clear() {
  if (m_tc != nullptr)
    for (int32_t t = 0; t < m_count; ++t) m_free(&m_tc[t]);
  if (m_rib_ind != nullptr)
    for (int32_t t = 0; t < m_count; ++t) m_free(&m_rib_ind[t]);
  m_free(&m_tc);
  m_free(&m_rib_ind);
  m_free(&m_capacity);
  for (uint16_t*& counts : m_ribt) m_free(&counts);
  m_free(&m_marked);
  m_count = 0;
  m_made = 0;
  m_mark = -1;
  m_queue.Free();
  m_current = -1;
}

bool CSwapTriangles::AllocLists(int32_t count) {
  // The limit of 268435455 triangles keeps count * 8 bytes, the size of the pointer array, below
  // 2^31.
  if (count <= 0 || count > (INT32_MAX / 8)) return false;
  // Set before the allocations so that Clear can walk the lists if one of them fails.
  m_count = count;
  const uint32_t n = static_cast<uint32_t>(count);
  // The build reads counts and list pointers before writing any, so these blocks have to start as
  // zeros.
  m_tc = static_cast<int32_t**>(m_calloc(n, sizeof(int32_t*), mem__c_triangles_connector__m_tc));
  for (uint16_t*& counts : m_ribt)
    counts = static_cast<uint16_t*>(m_calloc(n, sizeof(uint16_t), mem__c_triangles_connector__m_ribt));
  if (m_tc == nullptr || m_ribt[0] == nullptr || m_ribt[1] == nullptr || m_ribt[2] == nullptr) {
    Clear();
    return false;
  }
  return true;
}

// Relies on the running counts left by PruneAndGroup, where the entry for side 2 is the total. An
// index out of range or absent lists give 0.
int32_t CSwapTriangles::NeighbourCount(int32_t t) const {
  if (t < 0 || t >= m_count || m_ribt[2] == nullptr) return 0;
  return m_ribt[2][t];
}

// In the finished lists m_ribt holds running ends. With 1, 2 and 1 neighbours across sides 0, 1
// and 2 it holds 1, 3 and 4, so side 1 occupies entries 1 and 2.
int32_t CSwapTriangles::SideBegin(int32_t t, int side) const { return side == 0 ? 0 : m_ribt[side - 1][t]; }

int32_t CSwapTriangles::SideEnd(int32_t t, int side) const { return m_ribt[side][t]; }

// While building, m_ribt[s][t] counts the neighbours across side s alone and
// m_rib_ind names the side of each entry.
bool CSwapTriangles::AppendEntry(int32_t t, int side, int32_t neighbour) {
  const int32_t total = m_ribt[0][t] + m_ribt[1][t] + m_ribt[2][t];
  if (total >= m_capacity[t]) {
    // Room for three comes first, one neighbour per side being the usual case; beyond that the
    // list grows by single entries.
    const int32_t grown = m_capacity[t] < 3 ? 3 : m_capacity[t] + 1;
    auto* list = static_cast<int32_t*>(m_realloc(m_tc[t], uint32_t(grown) * 4u, mem__c_triangles_connector__m_tc));
    if (list == nullptr) return false;
    m_tc[t] = list;
    auto* sides = static_cast<uint8_t*>(m_realloc(m_rib_ind[t], uint32_t(grown), mem__c_triangles_connector__m_rib_ind));
    if (sides == nullptr) return false;
    m_rib_ind[t] = sides;
    // Updated once both arrays have grown. If the second allocation fails, the old capacity still
    // describes what both can hold.
    m_capacity[t] = grown;
  }
  m_tc[t][total] = neighbour;
  m_rib_ind[t][total] = static_cast<uint8_t>(side);
  // One more would wrap the 16-bit count to 0, so the build is given up instead.
  if (m_ribt[side][t] == UINT16_MAX) return false;
  ++m_ribt[side][t];
  return true;
}

// Records a neighbour across one side. If the side's first entry and the newcomer both share it
// exactly, the more coplanar one takes the slot; otherwise the newcomer is appended. A displaced
// triangle keeps its own entry for t, so the lists need not be mutual.
bool CSwapTriangles::AddNeighbour(int32_t t, int side, int32_t neighbour, const double* triangles) {
  if (side < 0 || side > 2) return false;
  const int32_t total = m_ribt[0][t] + m_ribt[1][t] + m_ribt[2][t];
  for (int32_t i = 0; i < total; ++i) {
    if (m_rib_ind[t][i] != side) continue;
    const int32_t existing = m_tc[t][i];
    const double* own = triangles + 9 * size_t(t);
    const double* first = triangles + 9 * size_t(existing);
    const double* candidate = triangles + 9 * size_t(neighbour);
    if (shares_side_exactly(own, first, side) && shares_side_exactly(own, candidate, side) &&
        triangle_normals_dot(own, candidate) > triangle_normals_dot(own, first)) {
      m_tc[t][i] = neighbour;
      return true;
    }
    // The newcomer competes with the side's first entry alone; PruneAndGroup settles sides that
    // end up with several.
    break;
  }
  return AppendEntry(t, side, neighbour);
}

bool CSwapTriangles::HasNeighbour(int32_t t, int32_t c) const {
  // Valid during the build, while the three counts are separate. After grouping, counts 1, 1, 1
  // have become 1, 2, 3, and their sum of 6 would run past the list.
  const int32_t total = m_ribt[0][t] + m_ribt[1][t] + m_ribt[2][t];
  for (int32_t i = 0; i < total; ++i)
    if (m_tc[t][i] == c) return true;
  return false;
}

int CSwapTriangles::Make(const CHashTable& hash, const CRefArray<double>& triangles,
                         const int8_t* projectionAxes, int sameBodyOnly, const int32_t* bodyOfTriangle) {
  Clear();
  geom_printf("\t\tMaking triangles connectivity...");
  const long long started = geom_clock_ms();
  const int32_t count = triangles.count / 9;
  if (triangles.data == nullptr || count == 0) return 0;
  if (!AllocLists(count)) return 0;
  const uint32_t n = static_cast<uint32_t>(count);
  m_rib_ind = static_cast<uint8_t**>(m_calloc(n, sizeof(uint8_t*), mem__c_triangles_connector__m_rib_ind));
  m_capacity = static_cast<int32_t*>(m_calloc(n, sizeof(int32_t), mem__c_triangles_connector__m_rib_ind));
  if (m_rib_ind == nullptr || m_capacity == nullptr) {
    Clear();
    return 0;
  }
  const double* all = triangles.data;
  bool ok = true;
  // The first pass pairs triangles by identical vertices. The second, left out when sameBodyOnly
  // is set, adds partly overlapping sides for triangles still short of three neighbours.
  for (int pass = 0; pass < (sameBodyOnly ? 1 : 2) && ok; ++pass) {
    for (int32_t k = 0; k < count && ok; ++k) {
      const int32_t total = m_ribt[0][k] + m_ribt[1][k] + m_ribt[2][k];
      if (pass == 1 && total >= 3) continue;
      const double* tk = all + 9 * size_t(k);
      double box[6];
      for (int a = 0; a < 3; ++a) {
        box[2 * a] = std::fmin(tk[a], std::fmin(tk[3 + a], tk[6 + a]));
        box[2 * a + 1] = std::fmax(tk[a], std::fmax(tk[3 + a], tk[6 + a]));
      }
      // Any two vertices of a triangle include vertex 0 or 1, so two probes reach every exactly
      // shared side. An overlap gives no such guarantee, so all three vertices are probed.
      const int probes = pass == 0 ? 2 : 3;
      for (int v = 0; v < probes && ok; ++v) {
        const int32_t* first = nullptr;
        const int32_t found = hash.FindCell(tk + 3 * v, projectionAxes[k], &first);
        for (int32_t i = 0; i < found && ok; ++i) {
          const int32_t c = first[i];
          // The same candidate can turn up at several vertices, or have been paired already on its
          // own turn; a second entry would inflate the counts.
          if (c == k || c < 0 || c >= count || HasNeighbour(k, c)) continue;
          if (sameBodyOnly && bodyOfTriangle != nullptr && bodyOfTriangle[c] != bodyOfTriangle[k]) continue;
          const double* tc = all + 9 * size_t(c);
          if (!triangle_overlaps_box(box, tc)) continue;
          int sideK = -1, sideC = -1;
          if (!AreNeighbours(tk, tc, pass == 1, &sideK, &sideC)) continue;
          // Both triangles get their entry at once. A failure here ends all the loops, and the
          // whole build is then discarded.
          ok = AddNeighbour(k, sideK, c, all) && AddNeighbour(c, sideC, k, all);
        }
      }
    }
  }
  if (!ok) {
    Clear();
    return 0;
  }
  // Must run before m_rib_ind is freed, since grouping reads the side of each entry from it.
  // Afterwards the running counts alone tell the sides apart.
  PruneAndGroup(all);
  for (int32_t t = 0; t < count; ++t) m_free(&m_rib_ind[t]);
  m_free(&m_rib_ind);
  m_free(&m_capacity);
  geom_printf("Ok. (%.3f s).\n", double(geom_clock_ms() - started) * 0.001);

  int32_t good = 0, bad = 0;
  int32_t least = m_ribt[2][0], most = m_ribt[2][0];
  for (int32_t t = 0; t < count; ++t) {
    const int32_t total = m_ribt[2][t];
    if (total >= 3) ++good;
    else ++bad;
    if (total < least) least = total;
    if (total > most) most = total;
  }
  geom_printf("\t\tNeighbour triangles: %.2f %% (good connect) - %.2f %% (bad connect). Min: %d. Max: %d.\n",
              good * 100.0 / count, bad * 100.0 / count, least, most);
  // Set last: BeginWalk refuses to start until the lists are complete.
  m_made = 1;
  return 1;
}

// Steps 4 to 6 of the build: trim short lists, keep only the most coplanar
// exact neighbour on over-full sides, then order every list by side with
// running counts.
void CSwapTriangles::PruneAndGroup(const double* all) {
  for (int32_t t = 0; t < m_count; ++t) {
    int32_t total = m_ribt[0][t] + m_ribt[1][t] + m_ribt[2][t];
    if (total < 3) {
      if (total == 0) {
        m_free(&m_tc[t]);
        m_free(&m_rib_ind[t]);
      } else if (m_capacity[t] > total) {
        // Gives back the unused tail. If the smaller block cannot be had, the old one stays in
        // use.
        auto* list = static_cast<int32_t*>(m_realloc(m_tc[t], uint32_t(total) * 4u, mem__c_triangles_connector__m_tc));
        if (list != nullptr) m_tc[t] = list;
      }
      m_capacity[t] = total;
    } else if (total > 3) {
      const double* own = all + 9 * size_t(t);
      bool dropped = false;
      for (int side = 0; side < 3; ++side) {
        if (m_ribt[side][t] <= 1) continue;
        int32_t best = -1;
        double bestDot = -1.0;
        for (int32_t i = 0; i < total; ++i) {
          if (m_rib_ind[t][i] != side) continue;
          const double d = triangle_normals_dot(own, all + 9 * size_t(m_tc[t][i]));
          if (best < 0 || d > bestDot) {
            best = i;
            bestDot = d;
          }
        }
        // When even the most coplanar neighbour merely overlaps the side, several may lie along
        // it, so all of them are kept.
        if (best < 0 || !shares_side_exactly(own, all + 9 * size_t(m_tc[t][best]), side)) continue;
        for (int32_t i = 0; i < total; ++i)
          if (i != best && m_rib_ind[t][i] == side) {
            // Dropped entries are only marked here, so positions stay in step with m_rib_ind. They
            // carry a side already dealt with, so later sides never look up the -1.
            m_tc[t][i] = -1;
            dropped = true;
          }
        m_ribt[side][t] = 1;
      }
      if (dropped) {
        int32_t kept = 0;
        for (int32_t i = 0; i < total; ++i) {
          if (m_tc[t][i] == -1) continue;
          m_tc[t][kept] = m_tc[t][i];
          m_rib_ind[t][kept] = m_rib_ind[t][i];
          ++kept;
        }
        total = kept;
      }
    }
    // Group by side: side 0 keeps its order, the others may change theirs.
    int32_t next = 0;
    // Swaps entries forward in place. Sides 2, 0, 1 become 0, 2, 1 and then 0, 1, 2, leaving
    // running ends 1, 2, 3.
    for (int side = 0; side < 3; ++side) {
      for (int32_t i = next; i < total; ++i) {
        if (m_rib_ind[t][i] != side) continue;
        std::swap(m_tc[t][i], m_tc[t][next]);
        std::swap(m_rib_ind[t][i], m_rib_ind[t][next]);
        ++next;
      }
      m_ribt[side][t] = static_cast<uint16_t>(next);
    }
    // Fails if some entry names a side outside 0 to 2, or if the counts and the list disagree.
    geom_report_assertion(next == total, __FILE__, 693, nullptr);
  }
}

// Checks that every neighbour index lies in 0..n-1, taking m_ribt[2] as the list length, so the
// counts must already be running ends.
bool CSwapTriangles::CheckLoaded(int32_t n) const {
  for (int32_t t = 0; t < n; ++t)
    for (int32_t i = 0; i < m_ribt[2][t]; ++i)
      if (m_tc[t][i] < 0 || m_tc[t][i] >= n) return false;
  return true;
}

// ------------------------------------------------------------------ walks

int CSwapTriangles::BeginWalk(int32_t t) {
  if (!m_made || t < 0 || t >= m_count) return 0;
  if (m_marked == nullptr) {
    m_marked = static_cast<int32_t*>(m_calloc(uint32_t(m_count), 4u, mem__c_triangles_connector__m_marked));
    if (m_marked == nullptr) return 0;
    m_mark = -1;
  }
  // Each walk stamps triangles with its own number, so older stamps count as unvisited without
  // clearing the array. In walk 3, a triangle stamped 2 is still new. Zeroing is needed at the
  // first walk and when the numbers run out.
  if (m_mark == -1 || m_mark >= kLastMark) {
    std::memset(m_marked, 0, size_t(m_count) * 4u);
    m_mark = 1;
  } else {
    ++m_mark;
  }
  m_marked[t] = m_mark;
  m_queue.count = 0;
  // Puts the empty queue at the buffer's end, so that earlier memory is reused and pushes have
  // room in front.
  m_queue.front = m_queue.capacity;
  if (!m_queue.PushFront(t)) return 0;
  m_current = t;
  return 1;
}

// Removes the oldest entry, at the back, while pushes go to the front, so the walk is
// breadth-first. The current triangle moves on to the next one, or to -1 when none is left; push a
// triangle's neighbours before popping it.
int CSwapTriangles::PopWalk() {
  if (m_queue.count == 0) return 0;
  --m_queue.count;
  m_current = m_queue.count > 0 ? m_queue.m_data[m_queue.front + m_queue.count - 1] : -1;
  return 1;
}

int CSwapTriangles::PeekWalk(int32_t* t) {
  if (m_queue.count == 0) return 0;
  m_current = m_queue.m_data[m_queue.front + m_queue.count - 1];
  *t = m_current;
  return 1;
}

int CSwapTriangles::PushFiltered(int side) {
  if (m_current < 0 || m_current >= m_count || m_marked == nullptr) return 0;
  const int32_t begin = side < 0 ? 0 : SideBegin(m_current, side);
  const int32_t end = side < 0 ? m_ribt[2][m_current] : SideEnd(m_current, side);
  for (int32_t i = begin; i < end; ++i) {
    const int32_t n = m_tc[m_current][i];
    if (n < 0 || n >= m_count || m_marked[n] == m_mark) continue;
    // Marked on entering the queue rather than on leaving it, so a triangle reached from two
    // neighbours is queued once.
    m_marked[n] = m_mark;
    if (!m_queue.PushFront(n)) return 0;
  }
  return 1;
}

int CSwapTriangles::PushNeighbours() { return PushFiltered(-1); }

int CSwapTriangles::PushSideNeighbours(int side) {
  // PushFiltered reads a negative side as all sides, so such values are turned away here.
  if (side < 0 || side > 2) return 0;
  return PushFiltered(side);
}

void CTriBodyData::Free() {
  a0.Release();
  a1.Release();
  a2.Release();
  pair3.Free();
  hash.Free();
  set6.Free();
  a3.Release();
  b0.Release();
  b1.Release();
  c0.Release();
  swap.Clear();
}
