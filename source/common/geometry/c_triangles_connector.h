// Triangle connectivity of a geometry's surface.
//
// The host hands a geometry over as a soup of triangles: vertices repeat per
// triangle and neighbouring faces may meet with T-junctions. CSwapTriangles
// finds for every triangle its neighbours across each side (side s lies
// opposite vertex s), prunes ambiguous ones, and lets callers walk the
// surface breadth-first from any triangle. The geometry records build it
// right after hashing their triangles; the vertex surface coordinates, the
// curvature fit and the anatomizer's facets walk it. It travels with its
// geometry through swap files and the results file (Save / Load).
#pragma once

#include <cstdint>

#include "common/geometry/c_arrays.h"
#include "common/geometry/c_hash_tables.h"

// The breadth-first queue of a walk: elements enter at the front and leave
// at the back.
struct c_queue {
  int32_t* m_data = nullptr;  // the buffer (tag c_triangles_connector m_data)
  int32_t capacity = 0;
  int32_t front = 0;          // index of the front element
  int32_t count = 0;          // elements held

  bool PushFront(int32_t t);
  void Free();
};

class CSwapTriangles {
 public:
  CSwapTriangles();
  CSwapTriangles(const CSwapTriangles&) = delete;
  CSwapTriangles& operator=(const CSwapTriangles&) = delete;
  ~CSwapTriangles();

  // Builds the record over the triangles (9 doubles each) with the hash
  // built over the same triangles and the hash plane of every triangle.
  // sameBodyOnly also skips the T-junction pass. bodyOfTriangle (optional)
  // gives the body number per triangle for sameBodyOnly. 1 when done, 0
  // without triangles or when an array cannot be allocated.
  int Make(const CHashTable& hash, const CRefArray<double>& triangles, const int8_t* projectionAxes,
           int sameBodyOnly, const int32_t* bodyOfTriangle = nullptr);

  void Clear();

  // Adds `neighbour` to `t`'s list across `side` (the rules of the build:
  // a more coplanar exact neighbour replaces the first one on that side).
  bool AddNeighbour(int32_t t, int side, int32_t neighbour, const double* triangles);

  // Walks; each returns 1 on success, 0 otherwise.
  int BeginWalk(int32_t t);
  int PopWalk();
  int PeekWalk(int32_t* t);
  int PushNeighbours();
  int PushSideNeighbours(int side);

  // ---- reading the record ----
  bool IsMade() const { return m_made != 0; }
  int32_t Count() const { return m_count; }
  // Number of neighbours of t in all, and across one side.
  int32_t NeighbourCount(int32_t t) const;
  int32_t SideBegin(int32_t t, int side) const;
  int32_t SideEnd(int32_t t, int side) const;
  int32_t Neighbour(int32_t t, int32_t i) const { return m_tc[t][i]; }
  const int32_t* Neighbours(int32_t t) const { return m_tc[t]; }
  int32_t Current() const { return m_current; }

  // ---- the stream form (swap files and the results file) ----
  // count, the three 16-bit count arrays, then each triangle's neighbours.
  template <class File>
  int Save(File& file) const;
  // Reads the stream form; 0 (record left empty) on a short read or counts
  // that do not fit together. triangleCount >= 0 also requires that count
  // and bounds every neighbour index.
  template <class File>
  int Load(File& file, int32_t triangleCount = -1);
  // The older form: count, then three arrays of one neighbour or -1 per side.
  template <class File>
  int LoadOld(File& file, int32_t triangleCount = -1);
  // Clears this record and takes over `other`'s lists, leaving it empty.
  void TakeFrom(CSwapTriangles& other);
  // The mesh core's name of the older form's reader.
  template <class File>
  int LoadTriples(File& file) {
    return LoadOld(file);
  }

 private:
  bool AllocLists(int32_t count);
  bool AppendEntry(int32_t t, int side, int32_t neighbour);
  bool HasNeighbour(int32_t t, int32_t c) const;
  void PruneAndGroup(const double* triangles);
  int PushFiltered(int side);
  bool LoadCounts(const int32_t* totals, int32_t n);
  bool CheckLoaded(int32_t triangleCount) const;

  int32_t** m_tc = nullptr;       // per triangle: neighbours grouped by side
  uint16_t* m_ribt[3] = {nullptr, nullptr, nullptr};  // running counts per side
  uint8_t** m_rib_ind = nullptr;  // per neighbour its side; only while building
  int32_t* m_capacity = nullptr;  // per triangle: entries allocated; only while building
  int32_t m_count = 0;            // triangles
  int32_t m_made = 0;             // 1 when complete
  int32_t* m_marked = nullptr;    // walk mark per triangle
  int32_t m_mark = -1;            // current mark; -1 before the first walk
  c_queue m_queue;
  int32_t m_current = -1;         // current triangle of the walk
};

// The pair test of the build: true when triangles a and b share a side
// (two bit-identical vertices), or, with allowOverlap, when a side of each
// lies on one line and they overlap; the sides come back in sideOfA/sideOfB.
bool AreNeighbours(const double* a, const double* b, bool allowOverlap, int* sideOfA, int* sideOfB);

// The mesh generator's body record; the solver and the results library only
// release it, member by member.
// The mesh core knows the triangle connector of a geometry's surface data
// by this name.
using CTrianglesConnector = CSwapTriangles;

struct CTriBodyData {
  CRefArray<double> a0, a1, a2;
  CRefArrayPair3 pair3;
  CHashTable hash;
  CRefArraySet6 set6;
  CRefArray<double> a3;
  CRefArray<int32_t> b0, b1;
  CRefArray<uint8_t> c0;
  CSwapTriangles swap;
  void Free();
};

// ---- stream form ----

template <class File>
int CSwapTriangles::Save(File& file) const {
  int32_t n = m_count;
  if (file.int_write(&n, 1) != 1) return 0;
  if (n == 0) return 1;
  for (int s = 0; s < 3; ++s)
    if (file.shrt_write(reinterpret_cast<int16_t*>(m_ribt[s]), n) != n) return 0;
  for (int32_t t = 0; t < n; ++t) {
    const int32_t total = m_ribt[2][t];
    if (total != 0 && file.int_write(m_tc[t], total) != total) return 0;
  }
  return 1;
}

template <class File>
int CSwapTriangles::Load(File& file, int32_t triangleCount) {
  Clear();
  int32_t n = 0;
  if (file.int_read(&n, 1) != 1 || n < 0) return 0;
  if (triangleCount >= 0 && n != triangleCount && n != 0) return 0;
  if (n == 0) {
    m_made = 1;
    return 1;
  }
  if (!AllocLists(n)) return 0;
  for (int s = 0; s < 3; ++s)
    if (file.shrt_read(reinterpret_cast<int16_t*>(m_ribt[s]), n) != n) {
      Clear();
      return 0;
    }
  for (int32_t t = 0; t < n; ++t) {
    // The running counts must not fall from side to side.
    if (m_ribt[0][t] > m_ribt[1][t] || m_ribt[1][t] > m_ribt[2][t]) {
      Clear();
      return 0;
    }
    const int32_t total = m_ribt[2][t];
    if (total == 0) continue;
    m_tc[t] = static_cast<int32_t*>(m_malloc(uint32_t(total) * 4u, mem__c_triangles_connector__m_tc));
    if (m_tc[t] == nullptr || file.int_read(m_tc[t], total) != total) {
      Clear();
      return 0;
    }
  }
  if (!CheckLoaded(n)) {
    Clear();
    return 0;
  }
  m_made = 1;
  return 1;
}

template <class File>
int CSwapTriangles::LoadOld(File& file, int32_t triangleCount) {
  Clear();
  int32_t n = 0;
  if (file.int_read(&n, 1) != 1 || n < 0) return 0;
  if (triangleCount >= 0 && n != triangleCount && n != 0) return 0;
  if (n == 0) {
    m_made = 1;
    return 1;
  }
  int32_t* sides[3] = {nullptr, nullptr, nullptr};
  bool ok = true;
  for (int s = 0; s < 3 && ok; ++s) {
    sides[s] = static_cast<int32_t*>(m_malloc(uint32_t(n) * 4u, mem__c_triangles_connector__tmp_tc));
    ok = sides[s] != nullptr && file.int_read(sides[s], n) == n;
  }
  ok = ok && AllocLists(n);
  for (int32_t t = 0; t < n && ok; ++t) {
    int32_t total = 0;
    for (int s = 0; s < 3; ++s) {
      if (sides[s][t] != -1) ++total;
      m_ribt[s][t] = static_cast<uint16_t>(total);
    }
    if (total == 0) continue;
    m_tc[t] = static_cast<int32_t*>(m_malloc(uint32_t(total) * 4u, mem__c_triangles_connector__m_tc));
    if (m_tc[t] == nullptr) {
      ok = false;
      break;
    }
    int32_t i = 0;
    for (int s = 0; s < 3; ++s)
      if (sides[s][t] != -1) m_tc[t][i++] = sides[s][t];
  }
  for (int32_t*& side : sides) m_free(&side);
  if (!ok || !CheckLoaded(n)) {
    Clear();
    return 0;
  }
  m_made = 1;
  return 1;
}
