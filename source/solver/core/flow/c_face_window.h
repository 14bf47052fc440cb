// Faces made ahead on the threads for matrix rows summed on the threads
// from them, a window at a time: the rows go in chunks of consecutive
// cells, and each chunk's faces are made just before its rows are summed,
// into a ring of slots (face k in slot k % capacity) that holds only the
// faces some later chunk's rows still read. On a mesh whose cells'
// neighbours lie a few planes of cells apart in cell order, the ring holds
// a small part of the faces where one array of every face held them all
// from two threads on. Each face is made once and each row summed as
// before, so the rows' bits do not depend on the window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

// The chunks and the ring's size for `faces` faces read by `rows` rows,
// row r reading faces [lo, hi) that range(r, &lo, &hi) gives (lo >= hi:
// none).
struct SFaceWindow {
  int64_t capacity = 0;            // slots of the ring
  std::vector<int32_t> row_end;    // each chunk's rows end here
  std::vector<int64_t> face_end;   // faces made by the end of each chunk
  int64_t Slot(int64_t face) const { return face < capacity ? face : face % capacity; }
};

// Rows a chunk has at least (tests take fewer, to cut small meshes).
inline constexpr int32_t kFaceWindowRowsMin = 8192;
inline int32_t FaceWindowRowsMin = kFaceWindowRowsMin;
// Chunks a mesh is cut into at most: each costs two loops' starts.
inline constexpr int32_t kFaceWindowChunks = 16;

// The plan: one chunk of every row and a slot for every face where a
// window saves less than a quarter of the faces' slots.
template <class Range>
SFaceWindow plan_face_window(int64_t faces, int32_t rows, Range range) {
  SFaceWindow w;
  const int32_t per_chunk = std::max(std::max(FaceWindowRowsMin, 1), (rows + kFaceWindowChunks - 1) / kFaceWindowChunks);
  std::vector<int64_t> lo;
  for (int32_t a = 0; a < rows; a += per_chunk) {
    const int32_t b = std::min(rows, a + per_chunk);
    int64_t chunk_lo = std::numeric_limits<int64_t>::max(), chunk_hi = w.face_end.empty() ? 0 : w.face_end.back();
    for (int32_t r = a; r < b; ++r) {
      int64_t l = 0, h = 0;
      range(r, &l, &h);
      if (l >= h) continue;
      chunk_lo = std::min(chunk_lo, l);
      chunk_hi = std::max(chunk_hi, h);
    }
    w.row_end.push_back(b);
    w.face_end.push_back(chunk_hi);
    lo.push_back(chunk_lo);
  }
  if (!w.face_end.empty()) w.face_end.back() = std::max(w.face_end.back(), faces);
  // A chunk's faces stay until the last chunk that reads them is done.
  for (size_t c = lo.size(); c-- > 1;) lo[c - 1] = std::min(lo[c - 1], lo[c]);
  for (size_t c = 0; c < lo.size(); ++c)
    if (lo[c] < w.face_end[c]) w.capacity = std::max(w.capacity, w.face_end[c] - lo[c]);
  w.capacity = std::max<int64_t>(w.capacity, 1);
  if (4 * w.capacity > 3 * faces || w.row_end.size() < 2) {
    w.capacity = std::max<int64_t>(faces, 1);
    w.row_end.assign(1, rows);
    w.face_end.assign(1, faces);
  }
  return w;
}

// Walks the plan's chunks in order: chunk(first, last, begin, end) makes
// faces [first, last) into their slots and then sums rows [begin, end).
template <class Chunk>
void for_each_window_chunk(const SFaceWindow& w, Chunk chunk) {
  int64_t made = 0;
  int32_t row = 0;
  for (size_t c = 0; c < w.row_end.size(); ++c) {
    chunk(made, w.face_end[c], row, w.row_end[c]);
    made = w.face_end[c];
    row = w.row_end[c];
  }
}
