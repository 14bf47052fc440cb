// The A, B and gradient structures on box meshes numbered in octree order,
// against a plain reference built from grid positions; the row store's
// layouts and failures.
#include "solver/core/flow/c_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/cv_geom_init.h"
#include "solver/core/refined_cells.h"
#include "support/thread_count.h"

namespace {

using coretest::BoxCells;
using coretest::SBoxCellsSetup;
using Row = std::vector<int32_t>;

class MatrixStructureTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    // The cells were made before a test switched the tracking on: released
    // while it is on, they would take the tracked byte count below zero.
    MemTrackingSwitch.store(0);
    free_kA_kDA();
    free_kB_kDB();
    free_jGr_all();
    free_MatB();
    m_free(&pFCV), CellTable = nullptr, nCellTable = 0;
    cells_.reset();
    I_arr[55] = 0;
    m_alloc_fail_after(-1);
    LogTest::TearDown();
  }
  void Box(int32_t nx, int32_t ny, int32_t nz) {
    SBoxCellsSetup s;
    s.n[0] = nx;
    s.n[1] = ny;
    s.n[2] = nz;
    n_[0] = nx;
    n_[1] = ny;
    n_[2] = nz;
    cells_ = std::make_unique<BoxCells>(s);
    pFCV = nullptr;
    ASSERT_EQ(numerate_fluid_cvs(), 1);
  }
  int32_t id(const int32_t p[3]) { return cells_->cell(p[0], p[1], p[2])->id; }
  // The cell `steps` cells from p along axis a, or -1 outside the grid.
  int32_t step(const int32_t p[3], int a, int steps) {
    int32_t q[3] = {p[0], p[1], p[2]};
    q[a] += steps;
    return q[a] < 0 || q[a] >= n_[a] ? -1 : id(q);
  }
  template <class Table>
  static Row row(const Table& table, const uint16_t* lengths, int32_t i) {
    return Row(table[i], table[i] + lengths[i]);
  }

  // Reference rows of a uniform grid cell.
  Row reference_gradient(const int32_t p[3], int a) {
    Row r;
    for (int s : {-2, -1, 0, 1, 2})
      if (int32_t j = step(p, a, s); j >= 0) r.push_back(j);
    return r;
  }
  Row reference_B(const int32_t p[3]) {
    Row r;
    for (int a = 2; a >= 0; --a)
      if (int32_t j = step(p, a, -1); j >= 0) r.push_back(j);
    r.push_back(id(p));
    for (int a = 0; a < 3; ++a)
      if (int32_t j = step(p, a, 1); j >= 0) r.push_back(j);
    return r;
  }
  Row reference_A(const int32_t p[3]) {
    Row lower, upper;
    const int32_t i = id(p);
    for (int a = 0; a < 3; ++a)
      for (int s : {-1, -2, 1, 2})
        if (int32_t j = step(p, a, s); j >= 0) (j < i ? lower : upper).push_back(j);
    Row r(lower.rbegin(), lower.rend());
    r.push_back(i);
    r.insert(r.end(), upper.begin(), upper.end());
    return r;
  }

  // Every cell's B, A and gradient rows against the reference, with the
  // diagonal where kDB and kDA place it.
  void ExpectReferenceRows() {
    for (int32_t k = 0; k < n_[2]; ++k)
      for (int32_t j = 0; j < n_[1]; ++j)
        for (int32_t i = 0; i < n_[0]; ++i) {
          const int32_t p[3] = {i, j, k};
          const int32_t c = id(p);
          ASSERT_EQ(row(jB, kB, c), reference_B(p)) << i << "," << j << "," << k;
          ASSERT_EQ(row(jA, kA, c), reference_A(p)) << i << "," << j << "," << k;
          for (int a = 0; a < 3; ++a) ASSERT_EQ(row(jGr[a], kGr[a], c), reference_gradient(p, a));
          EXPECT_EQ(jB[c][kDB[c]], c);
          EXPECT_EQ(jA[c][kDA[c]], c);
        }
  }

  std::unique_ptr<BoxCells> cells_;
  int32_t n_[3] = {1, 1, 1};
};

TEST_F(MatrixStructureTest, CellSevenOfTheUniformCube) {
  Box(4, 4, 4);
  ASSERT_EQ(alloc_mem_n_def_A(), 1);
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  ASSERT_EQ(alloc_mem_n_def_Gr(), 1);
  EXPECT_EQ(row(jB, kB, 7), (Row{3, 5, 6, 7, 14, 21, 35}));
  EXPECT_EQ(kDB[7], 3);
  EXPECT_EQ(row(jA, kA, 7), (Row{3, 5, 6, 7, 14, 15, 21, 23, 35, 39}));
  EXPECT_EQ(kDA[7], 3);
  EXPECT_EQ(row(jGr[0], kGr[0], 7), (Row{6, 7, 14, 15}));
  EXPECT_EQ(row(jGr[2], kGr[2], 7), (Row{3, 7, 35, 39}));
  EXPECT_EQ(bandwidth_A, 32);
}

// Every row of uneven grids against the reference, the grid of more cells
// than a threaded loop takes on 1 and on 8 threads.
TEST_F(MatrixStructureTest, EveryRowMatchesTheGridReference) {
  const int32_t grids[][3] = {{3, 4, 5}, {8, 8, 8}, {8, 8, 8}, {6, 1, 2}};
  const int32_t bandwidths[] = {-1, 224, 224, -1};
  const char* threads[] = {"1", "1", "8", "8"};
  for (int g = 0; g < 4; ++g) {
    SCOPED_TRACE(g);
    testsupport::ThreadCount count(threads[g]);
    Box(grids[g][0], grids[g][1], grids[g][2]);
    ASSERT_EQ(alloc_mem_n_def_A(), 1);
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(alloc_mem_n_def_Gr(), 1);
    ASSERT_NO_FATAL_FAILURE(ExpectReferenceRows());
    if (bandwidths[g] >= 0) {
      EXPECT_EQ(bandwidth_A, bandwidths[g]);
    }
    free_kA_kDA();
    free_kB_kDB();
    free_jGr_all();
    m_free(&pFCV), CellTable = nullptr, nCellTable = 0;
    cells_.reset();
  }
}

// Built again in the same step, the column rows take the blocks the first
// build handed back, left as they were: every entry is written anew.
TEST_F(MatrixStructureTest, RowsBuiltAgainOverBlocksLeftDirty) {
  Box(3, 4, 5);
  scratch_open_step();
  const auto build = [] {
    ASSERT_EQ(alloc_mem_n_def_A(), 1);
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(alloc_mem_n_def_Gr(), 1);
  };
  build();
  const int32_t* first_row = jA[0];
  for (int32_t c = 0; c < nFCV; ++c) {
    std::fill(jA[c], jA[c] + kA[c], -7);
    std::fill(jB[c], jB[c] + kB[c], -7);
    for (int a = 0; a < 3; ++a) std::fill(jGr[a][c], jGr[a][c] + kGr[a][c], -7);
  }
  free_kA_kDA();
  free_kB_kDB();
  free_jGr_all();
  build();
  EXPECT_EQ(jA[0], first_row);  // the same block again
  ASSERT_NO_FATAL_FAILURE(ExpectReferenceRows());
  free_kA_kDA();
  free_kB_kDB();
  free_jGr_all();
  scratch_close_step();
  scratch_drop();
}

// A coarse cell beside a refined brick: four faces on its high side, in
// child order, and the cells beyond them in the second layer.
TEST_F(MatrixStructureTest, CoarseCellBesideFourFinerCells) {
  const int32_t n[3] = {2, 1, 1};
  coretest::RefinedCells cells(n, {{1, 0, 0}});
  ASSERT_EQ(alloc_mem_n_def_A(), 1);
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  ASSERT_EQ(alloc_mem_n_def_Gr(), 1);
  ASSERT_EQ(cells.id(1, 0, 0, 0), 1);
  EXPECT_EQ(row(jB, kB, 0), (Row{0, 1, 3, 5, 7}));
  EXPECT_EQ(row(jA, kA, 0), (Row{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(row(jGr[0], kGr[0], 0), (Row{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(row(jGr[1], kGr[1], 0), Row{0});
  // child 0 of the refined brick: the coarse cell on its low x side
  EXPECT_EQ(row(jB, kB, 1), (Row{0, 1, 2, 3, 5}));
  EXPECT_EQ(row(jGr[0], kGr[0], 1), (Row{0, 1, 2}));
  EXPECT_EQ(row(jA, kA, 1), (Row{0, 1, 2, 3, 5}));
}

// The same brick with the coarse cell on its high x side: the coarse
// cell's gradient row runs from the farthest low cell through its four
// low faces, in child order, each neighbour after the cell beyond it.
TEST_F(MatrixStructureTest, CoarseCellBesideFourFinerCellsOnItsLowSide) {
  const int32_t n[3] = {2, 1, 1};
  coretest::RefinedCells cells(n, {{0, 0, 0}});
  ASSERT_EQ(alloc_mem_n_def_Gr(), 1);
  ASSERT_EQ(cells.id(1, 0, 0), 8);
  ASSERT_EQ(cells.id(0, 0, 0, 1), 1);
  EXPECT_EQ(row(jGr[0], kGr[0], 8), (Row{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(row(jGr[1], kGr[1], 8), Row{8});
  EXPECT_EQ(row(jGr[0], kGr[0], 1), (Row{0, 1, 8}));
  EXPECT_EQ(row(jGr[0], kGr[0], 0), (Row{0, 1, 8}));
}

// Across a periodic x axis the low neighbour of cell 0 is cell 3: B keeps
// it on the low side, A puts it after the diagonal by its number.
TEST_F(MatrixStructureTest, PeriodicLowNeighbourWithALargerNumber) {
  SBoxCellsSetup s;
  s.n[0] = 4;
  s.periodic[0] = 1;
  BoxCells periodic(s);
  pFCV = nullptr;
  ASSERT_EQ(numerate_fluid_cvs(), 1);
  ASSERT_EQ(alloc_mem_n_def_A(), 1);
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  EXPECT_EQ(row(jB, kB, 0), (Row{3, 0, 1}));
  EXPECT_EQ(kDB[0], 1);
  EXPECT_EQ(row(jA, kA, 0), (Row{0, 3, 2, 1, 2}));
  EXPECT_EQ(kDA[0], 0);
  free_kA_kDA();
  free_kB_kDB();
  m_free(&pFCV), CellTable = nullptr, nCellTable = 0;
  Periodic[0] = 0;
}

TEST_F(MatrixStructureTest, OneCellHasOnlyItsDiagonal) {
  Box(1, 1, 1);
  ASSERT_EQ(alloc_mem_n_def_A(), 1);
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  ASSERT_EQ(alloc_mem_n_def_Gr(), 1);
  EXPECT_EQ(row(jA, kA, 0), Row{0});
  EXPECT_EQ(row(jB, kB, 0), Row{0});
  for (int a = 0; a < 3; ++a) EXPECT_EQ(row(jGr[a], kGr[a], 0), Row{0});
  EXPECT_EQ(kDA[0], 0);
  EXPECT_EQ(kDB[0], 0);
  EXPECT_EQ(bandwidth_A, 0);
  EXPECT_EQ(max_row_length(1, kB), 1);
  EXPECT_EQ(max_row_length(0, kB), 0);
}

TEST_F(MatrixStructureTest, BuildersRunOnceAndCheckTheirOrder) {
  Box(2, 2, 2);
  EXPECT_EQ(alloc_mem_n_def_jB(), 0);
  EXPECT_NE(log_text().find("ERROR: invalid call of function  alloc_mem_n_def_jB()\n"), std::string::npos);
  EXPECT_EQ(alloc_mem_n_def_jA(), 0);
  EXPECT_EQ(alloc_mem_n_def_jGr(), 0);
  EXPECT_NE(log_text().find("ERROR: invalid call of function  alloc_mem_n_def_jGr()\n"), std::string::npos);
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  int32_t** before = jB;
  int32_t* first_row = jB[0];
  EXPECT_EQ(alloc_mem_n_def_B(), 1);
  EXPECT_EQ(jB, before);
  EXPECT_EQ(jB[0], first_row);
}

// A cell's three gradient rows share one row of the store: a cell whose
// three lengths together pass a row's 16-bit length is refused with the
// builder's error and leaves no rows; with the lengths back the rows are
// made as the grid says.
TEST_F(MatrixStructureTest, GradientRowsThatTogetherPassARowAreRefused) {
  Box(3, 4, 5);
  ASSERT_EQ(alloc_mem_n_def_kGr(), 1);
  const uint16_t kept[3] = {kGr[0][1], kGr[1][1], kGr[2][1]};
  kGr[0][1] = kGr[1][1] = 30000, kGr[2][1] = 6000;
  EXPECT_EQ(alloc_mem_n_def_jGr(), 0);
  EXPECT_EQ(jGr[0], nullptr);
  EXPECT_NE(log_text().find("ERROR: alloc_mem_n_def_jGr(): row 1 has 66000 entries, more than 65535\n"),
            std::string::npos)
      << log_text();
  for (int a = 0; a < 3; ++a) kGr[a][1] = kept[a];
  ASSERT_EQ(alloc_mem_n_def_A(), 1);
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  ASSERT_EQ(alloc_mem_n_def_jGr(), 1);
  ASSERT_NO_FATAL_FAILURE(ExpectReferenceRows());
}

// Row-store layouts by I_arr[55]: one chunk of 1 MiB, one chunk per row
// when the limit is 2 ints (every B row of the cube is longer), or a block
// per row.
TEST_F(MatrixStructureTest, RowStoreLayoutBySetting) {
  Box(4, 4, 4);
  struct {
    int32_t setting;
    int32_t chunks;
  } const cases[] = {{0, 1}, {1, 1}, {8, 64}, {-1, 0}, {1000000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    I_arr[55] = c.setting;
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    EXPECT_EQ(jB_rows.chunk_count, c.chunks);
    EXPECT_EQ(jB_rows.per_row, c.setting < 0 ? 1 : 0);
    if (c.chunks == 1) {  // rows packed one after the other
      for (int32_t i = 1; i < nFCV; ++i) ASSERT_EQ(jB[i], jB[i - 1] + kB[i - 1]);
    }
    EXPECT_EQ(row(jB, kB, 7), (Row{3, 5, 6, 7, 14, 21, 35}));
    free_kB_kDB();
  }
}

// With the limit at 3 ints, B rows of length 4 and 5 close a chunk each;
// a chunk holds exactly the rows since the last one.
TEST_F(MatrixStructureTest, ChunkClosesOnTheRowThatCrossesTheLimit) {
  Box(1, 1, 1);
  uint16_t lengths[] = {1, 1, 0, 2, 5, 1, 1};
  int32_t* table[7] = {};
  CRowArray store;
  I_arr[55] = 12;  // 3 ints
  ASSERT_TRUE(store.Alloc(lengths, 7, table, mem__Unknown));
  EXPECT_EQ(store.chunk_count, 3);  // {1,1,_,2} {5} {1,1}
  EXPECT_EQ(table[2], nullptr);
  EXPECT_EQ(table[1], table[0] + 1);
  EXPECT_EQ(table[3], table[1] + 1);
  EXPECT_EQ(table[4], static_cast<int32_t*>(store.chunks[1]));
  EXPECT_EQ(table[5], static_cast<int32_t*>(store.chunks[2]));
  for (int r : {0, 1, 3, 4, 5, 6})
    for (int k = 0; k < lengths[r]; ++k) EXPECT_EQ(table[r][k], 0);
  store.Free();
  EXPECT_EQ(table[4], nullptr);
  EXPECT_EQ(store.rows, nullptr);
}

// Chunks lie in blocks of the largest power of two of chunks that the rest
// holds (at most RowStoreBlockChunks where that is set); a store of fewer
// than eight makes each chunk a block. The rows and chunks are the
// same either way, zero-filled, and freeing gives every byte back.
TEST_F(MatrixStructureTest, ChunksShareBlocksOfPowerOfTwoSizes) {
  Box(1, 1, 1);
  MemTrackingSwitch.store(1);
  const uint32_t before = Count_mem;
  constexpr int32_t kMostChunks = 43;
  // With the limit at 3 ints every pair of rows of 2 closes a chunk.
  uint16_t lengths[2 * kMostChunks];
  std::fill(std::begin(lengths), std::end(lengths), uint16_t{2});
  I_arr[55] = 12;
  const struct {
    int32_t bound;  // RowStoreBlockChunks
    int32_t chunks;
    std::vector<int32_t> blocks;  // chunks in each block, in order
  } cases[] = {{0, kMostChunks, {32, 8, 2, 1}},  {0, 16, {16}},  {0, 13, {8, 4, 1}},
               {0, 7, {1, 1, 1, 1, 1, 1, 1}},   {16, kMostChunks, {16, 16, 8, 2, 1}},
               {16, 13, {8, 4, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bound) + " " + std::to_string(c.chunks));
    RowStoreBlockChunks = c.bound;
    int32_t* table[2 * kMostChunks] = {};
    CRowArray store;
    ASSERT_TRUE(store.Alloc(lengths, 2 * c.chunks, table, mem__Unknown));
    ASSERT_EQ(store.chunk_count, c.chunks);
    int32_t first = 0;
    for (int32_t size : c.blocks) {
      EXPECT_EQ(store.ChunksOfBlockAt(first), size);
      for (int32_t k = first; k < first + size; ++k) {
        EXPECT_EQ(table[2 * k], static_cast<int32_t*>(store.chunks[k]));
        EXPECT_EQ(table[2 * k + 1], table[2 * k] + 2);
        if (k > first) {
          EXPECT_EQ(table[2 * k], table[2 * k - 1] + 2);
        }
      }
      first += size;
    }
    EXPECT_EQ(first, c.chunks);
    for (int32_t r = 0; r < 2 * c.chunks; ++r) EXPECT_EQ(table[r][0] | table[r][1], 0);
    store.Free();
    EXPECT_EQ(store.planned_chunks, 0);
    EXPECT_EQ(Count_mem, before);
  }
  RowStoreBlockChunks = 0;
}

// The rows are freed by the layout they were made in, even when the setting
// changed meanwhile.
TEST_F(MatrixStructureTest, FreeFollowsTheLayoutOfTheAllocation) {
  Box(4, 4, 4);
  MemTrackingSwitch.store(1);
  const uint32_t before = Count_mem;
  for (int32_t made : {0, -1}) {
    SCOPED_TRACE(made);
    I_arr[55] = made;
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(alloc_MatB(), 1);
    I_arr[55] = made < 0 ? 0 : -1;
    free_MatB();
    free_kB_kDB();
    EXPECT_EQ(Count_mem, before);
  }
}

// A failed allocation at any step of building B leaves only what the
// failure handling promises (the length tables), and a later call builds.
TEST_F(MatrixStructureTest, FailureAtAnyStepLeavesNoRows) {
  Box(4, 4, 4);
  MemTrackingSwitch.store(1);
  const uint32_t before = Count_mem;
  for (int32_t setting : {8, -1}) {
    I_arr[55] = setting;
    for (int32_t k = 0;; ++k) {
      SCOPED_TRACE(testing::Message() << setting << " step " << k);
      m_alloc_fail_after(k);
      const int ok = alloc_mem_n_def_B();
      m_alloc_fail_after(-1);
      if (ok == 1) break;
      EXPECT_EQ(jB, nullptr);
      EXPECT_EQ(jB_rows.chunks, nullptr);
      free_kB_kDB();
      EXPECT_EQ(Count_mem, before);
    }
    EXPECT_EQ(row(jB, kB, 7), (Row{3, 5, 6, 7, 14, 21, 35}));
    free_kB_kDB();
    for (int32_t k = 0;; ++k) {
      SCOPED_TRACE(testing::Message() << setting << " gradient step " << k);
      m_alloc_fail_after(k);
      const int ok = alloc_mem_n_def_Gr();
      m_alloc_fail_after(-1);
      if (ok == 1) break;
      EXPECT_EQ(jGr[0], nullptr);
      EXPECT_EQ(jGr_rows.chunks, nullptr);
      free_jGr_all();
      EXPECT_EQ(Count_mem, before);
    }
    EXPECT_EQ(row(jGr[2], kGr[2], 7), (Row{3, 7, 35, 39}));
    free_jGr_all();
  }
}

}  // namespace
