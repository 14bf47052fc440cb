// The face window's plan: run as the threaded assemblies run it (each
// chunk's faces made into their slots, then the chunk's rows read theirs),
// every row finds each face it reads in its slot, on meshes whose rows read
// faces near them; where the rows read faces far apart, or the mesh is one
// chunk, every face has a slot of its own.
#include "solver/core/flow/c_face_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "solver/core/face_window_rows.h"

namespace {

struct SRowReads {
  std::vector<int64_t> lo, hi;
};

// The rows of a box of nx x ny x nz cells in cell order, each reading the
// faces of its cell and of its neighbours `reach` cells back and ahead
// along the slowest axis (three faces a cell); a row with `far_row` set
// also reads face 0.
SRowReads box_reads(int32_t nx, int32_t ny, int32_t nz, int32_t reach, int32_t far_row = -1) {
  SRowReads reads;
  const int32_t cells = nx * ny * nz, plane = nx * ny;
  for (int32_t r = 0; r < cells; ++r) {
    const int32_t first = std::max(0, r - reach * plane), last = std::min(cells, r + reach * plane + 1);
    reads.lo.push_back(r == far_row ? 0 : int64_t{first} * 3);
    reads.hi.push_back(int64_t{last} * 3);
  }
  return reads;
}

// Runs the plan: false when a row would read a slot that holds another
// face, or a face was never made.
bool every_read_finds_its_face(const SFaceWindow& w, const SRowReads& reads, int64_t faces) {
  std::vector<int64_t> slot(static_cast<size_t>(w.capacity), -1);
  int64_t made = 0;
  int32_t row = 0;
  for (size_t c = 0; c < w.row_end.size(); ++c) {
    for (; made < w.face_end[c]; ++made) slot[static_cast<size_t>(w.Slot(made))] = made;
    for (; row < w.row_end[c]; ++row)
      for (int64_t k = reads.lo[static_cast<size_t>(row)]; k < reads.hi[static_cast<size_t>(row)]; ++k)
        if (slot[static_cast<size_t>(w.Slot(k))] != k) return false;
  }
  return made == faces && row == static_cast<int32_t>(reads.lo.size());
}

TEST(FaceWindow, RowsFindTheirFacesAndTheRingIsSmallOnlyWhereTheyReadNearby) {
  struct Case {
    const char* name;
    int32_t nx, ny, nz, reach, far_row, rows_min;
    bool windowed;
  } cases[] = {
      {"near, many chunks", 10, 10, 60, 1, -1, 200, true},
      {"two planes back and ahead", 10, 10, 60, 2, -1, 300, true},
      {"last row reads face 0", 10, 10, 60, 1, 5999, 200, false},
      {"first row reads face 0", 10, 10, 60, 1, 0, 200, true},
      {"one chunk", 10, 10, 6, 1, -1, 8192, false},
      {"the whole box in reach", 10, 10, 8, 8, -1, 100, false},
  };
  for (const Case& c : cases) {
    const CFaceWindowRows window(c.rows_min);
    const SRowReads reads = box_reads(c.nx, c.ny, c.nz, c.reach, c.far_row);
    const int32_t rows = c.nx * c.ny * c.nz;
    const int64_t faces = int64_t{rows} * 3;
    const SFaceWindow w = plan_face_window(faces, rows, [&reads](int32_t r, int64_t* lo, int64_t* hi) {
      *lo = reads.lo[static_cast<size_t>(r)], *hi = reads.hi[static_cast<size_t>(r)];
    });
    EXPECT_TRUE(every_read_finds_its_face(w, reads, faces)) << c.name;
    EXPECT_EQ(w.capacity < faces, c.windowed) << c.name << ": " << w.capacity;
    if (!c.windowed) {
      EXPECT_EQ(w.row_end.size(), 1u) << c.name;
    }
  }
}

// Rows that read nothing (cells without faces) and faces no row reads are
// planned too: every face is still made.
TEST(FaceWindow, RowsReadingNothingAndUnreadFacesAreCovered) {
  const CFaceWindowRows window(100);
  SRowReads reads = box_reads(10, 10, 40, 1);
  for (size_t r = 0; r < reads.lo.size(); r += 7) reads.hi[r] = reads.lo[r];
  const int32_t rows = 4000;
  const int64_t faces = int64_t{rows} * 3 + 50;
  const SFaceWindow w = plan_face_window(faces, rows, [&reads](int32_t r, int64_t* lo, int64_t* hi) {
    *lo = reads.lo[static_cast<size_t>(r)], *hi = reads.hi[static_cast<size_t>(r)];
  });
  EXPECT_LT(w.capacity, faces);
  EXPECT_TRUE(every_read_finds_its_face(w, reads, faces));
}

}  // namespace
