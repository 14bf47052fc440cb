// Several Gauss-Seidel sweeps over rows 0 .. n-1 of a sparse pattern on
// several threads as a pipeline, every row's arithmetic and inputs those of
// the serial sweeps.
//
// The rows are cut into chunks of consecutive rows. A chunk
// sweeps its rows in row order; before a block of its rows it waits only
// until the rows of other chunks that the block is coupled with (a column
// of one row that is the other row, either way) are where the serial sweeps
// would have them: the rows of earlier chunks done in this sweep, the rows
// of later chunks done in the previous sweep (and not yet touched in this
// one, which their own wait on this chunk ensures). So chunk 0 can start
// its second sweep while chunk 1 is still on its first: one sweep alone
// runs no faster, several sweeps overlap.
//
// Each chunk publishes "done up to row r of sweep k" in a counter of its
// own cache line (release); the waiting chunks read it (acquire), spin
// briefly, then yield. The rows a block waits for are found once per
// pattern (Build), not per sweep.
//
// A sweep's chunks follow one another, so about as many chunks work at
// once as there are sweeps: a caller may cut the rows into more chunks
// than the threads it runs them on, which shortens the lag between one
// sweep and the next. The tasks (each a chunk's sweep) are taken by whichever thread is free,
// in an order where a sweep follows the one before it a few chunks behind
// and every task comes after the tasks it waits on: the sweeps finish
// whatever number of threads join them, the caller alone included.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/runtime/c_threads.h"

// Nanoseconds of a steady clock, for the waits' and the sweeps' times.
int64_t sweep_clock_ns();

class CRowWavefront {
 public:
  // The rows a block's wait is worked out for: one wait and one
  // publication per block.
  static constexpr uint32_t kBlockRows = 32;
  static constexpr int kMaxChunks = 1024;

  // The pipeline of the rows of a pattern in `chunks` chunks: row i's
  // columns cols[i][0 .. len[i]). False (and the pipeline left empty) when
  // a column lies outside the rows, the rows are too few for the chunks or
  // memory runs out; the caller then sweeps serially. The arrays keep
  // their room from pattern to pattern, so that a solve's pipeline asks
  // the heap for nothing once the sizes have been met.
  bool Build(uint32_t n, const int32_t* const* cols, const uint16_t* len, int chunks);
  void Clear();
  bool Empty() const { return chunks_ == 0; }
  uint32_t Rows() const { return rows_; }
  int Chunks() const { return chunks_; }
  uint32_t ChunkStart(int c) const { return start_[static_cast<size_t>(c)]; }

  // active = row(i) for every row in each of `sweeps` sweeps, on up to
  // `threads` threads. row(i) may read and write what row i of the serial
  // sweeps reads and writes; values that two rows not coupled both write
  // must be the same and stored atomically. Keeps per sweep whether any
  // row of it returned true: SweepActive(k).
  template <class Row>
  void Run(int threads, int sweeps, Row&& row) {
    struct SContext {
      CRowWavefront* self;
      Row* row;
    } context{this, &row};
    Begin(sweeps);
    run_on_threads(
        chunks_, std::min(threads, chunks_), 1,
        [](void* p, int64_t, int64_t) {
          auto* c = static_cast<SContext*>(p);
          c->self->Work(*c->row);
        },
        &context);
  }
  bool SweepActive(uint32_t sweep) const;

 private:
  struct alignas(64) SMark {
    std::atomic<uint64_t> done{0};  // sweep * rows + (the last row done) + 1
  };

  // Takes the tasks in order until none is left.
  template <class Row>
  void Work(Row& row) {
    for (;;) {
      const uint32_t next = next_.fetch_add(1, std::memory_order_relaxed);
      if (next >= tasks_) return;
      const uint32_t task = order_[next];
      const int chunk = static_cast<int>(task % static_cast<uint32_t>(chunks_));
      const uint32_t sweep = task / static_cast<uint32_t>(chunks_);
      active_[task] = RunTask(chunk, sweep, row) ? 1 : 0;
    }
  }

  template <class Row>
  bool RunTask(int chunk, uint32_t sweep, Row& row) {
    const uint64_t now = uint64_t{sweep} * rows_;
    SMark& mine = marks_[static_cast<size_t>(chunk)];
    // The chunk's previous sweep, perhaps run by another thread.
    if (sweep > 0) WaitUntil(chunk, now - rows_ + start_[static_cast<size_t>(chunk) + 1]);
    bool active = false;
    const uint32_t end = start_[static_cast<size_t>(chunk) + 1];
    for (uint32_t first = start_[static_cast<size_t>(chunk)]; first < end; first += kBlockRows) {
      const uint32_t last = std::min(first + kBlockRows, end);
      WaitForBlock(chunk, first / kBlockRows, now);
      for (uint32_t i = first; i < last; ++i) active = row(i) || active;
      mine.done.store(now + last, std::memory_order_release);
    }
    return active;
  }

  // Waits until the rows block b is coupled with are where the serial
  // sweeps would have them when they reach the block in sweep now / rows.
  void WaitForBlock(int chunk, uint32_t block, uint64_t now) {
    const uint32_t* need = &need_[static_cast<size_t>(block) * static_cast<size_t>(chunks_)];
    for (int c = 0; c < chunk; ++c)
      if (need[c] != 0) WaitUntil(c, now + need[c]);
    if (now == 0) return;
    for (int c = chunk + 1; c < chunks_; ++c)
      if (need[c] != 0) WaitUntil(c, now - rows_ + need[c]);
  }

  void WaitUntil(int chunk, uint64_t mark) {
    const SMark& m = marks_[static_cast<size_t>(chunk)];
    if (m.done.load(std::memory_order_acquire) >= mark) return;
    WaitSlowly(m, mark);
  }
  static void WaitSlowly(const SMark& m, uint64_t mark);
  void Begin(int sweeps);
  void Order(uint32_t sweeps);

  uint32_t rows_ = 0;
  int chunks_ = 0;
  std::vector<uint32_t> start_;  // per chunk its first row, then the end
  // Per block and chunk the end of the block's coupled rows in that chunk
  // (0: none).
  std::vector<uint32_t> need_;
  // Per chunk c and chunk d whether c waits for d: in the same sweep when
  // d comes before c, in the previous sweep when after.
  std::vector<uint8_t> coupled_;
  int lead_ = 1;  // how many chunks ahead a chunk's wait on the previous sweep reaches
  std::unique_ptr<SMark[]> marks_;
  int marks_count_ = 0;
  // The tasks in the order they are taken, made for ordered_sweeps_
  // sweeps; with the counts and the ready tasks that make it.
  std::vector<uint32_t> order_, waits_, ready_;
  int ordered_sweeps_ = -1;
  std::vector<uint8_t> active_;  // per task, whether a row of it was active
  uint32_t tasks_ = 0;
  std::atomic<uint32_t> next_{0};
};
