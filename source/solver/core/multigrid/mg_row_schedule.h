// A Gauss-Seidel sweep over rows 0 .. n-1 of a sparse pattern on several
// threads, with every row's arithmetic and inputs those of the serial sweep.
//
// Row i must see the new values of the rows before it that it reads, and
// the old values of the rows after it that it reads; a row before it that
// reads row i must be done before row i changes. So two rows coupled either
// way (j in row i's columns, or i in row j's) keep their serial order, and
// rows that are not coupled may run at once. Each row's level is one more
// than the highest level of the earlier rows it is coupled with; rows of
// one level never couple.
//
// The rows go out in chunks of one level each, chunks in level order, from
// a counter every thread takes from in ascending order. A chunk waits only
// for the chunks its rows are coupled with (their done marks, acquire and
// release), not for the whole level below: no thread waits at a barrier,
// and one thread off its core holds up only the chunks that need its rows.
// Because the chunks are taken in ascending order and depend only on lower
// chunks, the lowest chunk not done can always go on: any number of threads
// that join, the caller alone included, finish the sweep.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/runtime/c_threads.h"

class CRowSchedule {
 public:
  // The schedule of the rows of a pattern: row i's columns cols[i][0 ..
  // len[i]), every one in [0, n). `chunk` is the most rows a chunk takes.
  // False (and the schedule left empty) when a column lies outside the
  // rows or memory runs out; the caller then sweeps serially.
  bool Build(uint32_t n, const int32_t* const* cols, const uint16_t* len, uint32_t chunk);
  void Clear();
  bool Empty() const { return chunk_start_.empty(); }
  uint32_t Rows() const { return rows_count_; }
  uint32_t Levels() const { return levels_; }
  uint32_t Chunks() const { return chunk_start_.empty() ? 0 : static_cast<uint32_t>(chunk_start_.size() - 1); }

  // row(i) for every row on up to `threads` threads, each row after the
  // rows it is coupled with that come before it. row(i) may read and write
  // what the serial sweep's row i reads and writes.
  template <class Row>
  void Run(int threads, Row&& row) {
    struct SContext {
      CRowSchedule* self;
      Row* row;
    } context{this, &row};
    Begin();
    run_on_threads(
        threads, threads, 1,
        [](void* p, int64_t, int64_t) {
          auto* c = static_cast<SContext*>(p);
          c->self->Work([c](uint32_t i) { (*c->row)(i); });
        },
        &context);
  }

 private:
  template <class F>
  void Work(F&& row) {
    const uint32_t chunks = Chunks();
    for (;;) {
      const uint32_t c = next_.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunks) return;
      for (uint32_t d = dep_start_[c]; d < dep_start_[c + 1]; ++d) WaitFor(deps_[d]);
      for (uint32_t p = chunk_start_[c]; p < chunk_start_[c + 1]; ++p) row(rows_[p]);
      done_[c].store(epoch_, std::memory_order_release);
    }
  }
  void Begin();
  void WaitFor(uint32_t chunk) const;

  uint32_t rows_count_ = 0;
  uint32_t levels_ = 0;
  std::vector<uint32_t> rows_;         // the rows by level, ascending within a level
  std::vector<uint32_t> chunk_start_;  // per chunk its first place in rows_, then the end
  std::vector<uint32_t> dep_start_;    // per chunk its first place in deps_, then the end
  std::vector<uint32_t> deps_;         // the chunks each chunk waits for
  std::unique_ptr<std::atomic<uint32_t>[]> done_;  // per chunk the run that finished it
  uint32_t epoch_ = 0;
  std::atomic<uint32_t> next_{0};
};
