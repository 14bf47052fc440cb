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
// Each level's rows are cut into as many chunks as there are threads (fewer
// on small levels), in row order, and chunk k of every level belongs to
// thread k: in a flow order, rows near in number are near in the mesh, so a
// thread reads mostly the values it wrote itself. A chunk waits only for the
// chunks its rows are coupled with (their done marks, acquire and release),
// not for the whole level below: no thread waits at a barrier. A thread
// that finds a chunk it needs not yet taken by its owner (a thread that is
// late, or off its core before it took it, or never joined the sweep)
// takes it and does it itself, so the sweep finishes whatever number of
// threads join it, the caller alone included.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/runtime/c_threads.h"

class CRowSchedule {
 public:
  // The schedule of the rows of a pattern for `threads` threads: row i's
  // columns cols[i][0 .. len[i]), every one in [0, n). False (and the
  // schedule left empty) when a column lies outside the rows or memory
  // runs out; the caller then sweeps serially.
  bool Build(uint32_t n, const int32_t* const* cols, const uint16_t* len, int threads);
  void Clear();
  bool Empty() const { return chunk_start_.empty(); }
  uint32_t Rows() const { return rows_count_; }
  int Threads() const { return threads_; }
  uint32_t Levels() const { return levels_; }
  uint32_t Chunks() const { return static_cast<uint32_t>(chunk_start_.size()); }

  // row(i) for every row on up to `threads` threads (those the schedule
  // was made for, usually; with fewer, one thread does the chunks of
  // several), each row after the rows it is coupled with that come before
  // it. row(i) may read and write what the serial sweep's row i reads and
  // writes.
  template <class Row>
  void Run(int threads, Row&& row) {
    struct SContext {
      CRowSchedule* self;
      Row* row;
    } context{this, &row};
    Begin();
    run_on_threads(
        threads_, std::min(threads, threads_), 1,
        [](void* p, int64_t begin, int64_t end) {
          auto* c = static_cast<SContext*>(p);
          for (int64_t t = begin; t < end; ++t) c->self->Work(static_cast<uint32_t>(t), *c->row);
        },
        &context);
  }

 private:
  // Thread t's chunks in level order.
  template <class F>
  void Work(uint32_t t, F& row) {
    for (uint32_t c = own_start_[t]; c < own_start_[t + 1]; ++c)
      if (Take(c)) RunChunk(c, row);
  }
  template <class F>
  void RunChunk(uint32_t c, F& row) {
    for (uint32_t d = dep_start_[c]; d < dep_start_[c + 1]; ++d) WaitFor(deps_[d], row);
    for (uint32_t p = chunk_start_[c]; p < chunk_end_[c]; ++p) row(rows_[p]);
    done_[c].store(epoch_, std::memory_order_release);
  }
  // Waits for chunk c, doing it when no thread has taken it yet.
  template <class F>
  void WaitFor(uint32_t c, F& row) {
    int spins = 0;
    while (done_[c].load(std::memory_order_acquire) != epoch_) {
      if (Take(c)) {
        RunChunk(c, row);
        return;
      }
      Pause(&spins);
    }
  }
  bool Take(uint32_t c) {
    uint32_t seen = taken_[c].load(std::memory_order_relaxed);
    return seen != epoch_ && taken_[c].compare_exchange_strong(seen, epoch_, std::memory_order_acq_rel);
  }
  static void Pause(int* spins);
  void Begin();

  uint32_t rows_count_ = 0;
  uint32_t levels_ = 0;
  int threads_ = 0;
  std::vector<uint32_t> rows_;         // the rows by level, ascending within a level
  // The chunks are numbered thread by thread, each thread's in level order,
  // so that a thread's marks lie together: the others only read them.
  std::vector<uint32_t> chunk_start_, chunk_end_;  // per chunk its places in rows_
  std::vector<uint32_t> dep_start_;    // per chunk its first place in deps_, then the end
  std::vector<uint32_t> deps_;         // the chunks each chunk waits for
  std::vector<uint32_t> own_start_;    // per thread its first chunk, then the end
  // Per chunk the run that took it and the run that finished it.
  std::unique_ptr<std::atomic<uint32_t>[]> taken_, done_;
  uint32_t epoch_ = 0;
};

// Which form of a sweep runs, serial or by the schedule: both give the same
// bits, so the one whose rows have lately taken less time goes. A thread
// of the schedule that loses its core holds up every chunk that needs its
// rows, so on a busy machine the serial form can be the faster; each form
// is tried again every kProbeEvery sweeps to follow the machine's load. The
// times are per row and sweep, smoothed over the last few sweeps, and start
// again when the thread count changes.
class CSweepForm {
 public:
  static constexpr uint32_t kProbeEvery = 24;

  // Whether the next sweep runs by the schedule, on `threads` threads.
  bool Threaded(int threads);
  // The time of a sweep of the form Threaded() chose: `ns` over `rows`
  // rows (all the rows of all its passes).
  void Record(int64_t ns, uint64_t rows);
  // The smoothed time a row of each form took (0 before any sweep of it).
  double SerialRowNs() const { return ns_[0]; }
  double ThreadedRowNs() const { return ns_[1]; }

 private:
  double ns_[2] = {0.0, 0.0};
  uint32_t sweeps_ = 0;
  int threads_ = 0;
  bool threaded_ = false;
};

// Nanoseconds of a steady clock, for the sweeps' times.
int64_t sweep_clock_ns();

