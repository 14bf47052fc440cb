#include "solver/core/multigrid/mg_row_schedule.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace {

void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Looks at a chunk's mark this many times before the waiting thread gives
// its core away between looks: a chunk is a few microseconds of work.
constexpr int kSpinsBeforeYield = 2048;
// The fewest rows a chunk of a level takes when the level has enough.
constexpr uint32_t kMinChunkRows = 16;

// Each row's level (see the header) in one pass over the rows: a row's
// level is final once the rows before it are done, and it raises the
// levels of the later rows it reads. False for a column outside the rows.
bool row_levels(uint32_t n, const int32_t* const* cols, const uint16_t* len, std::vector<uint32_t>& level) {
  level.assign(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t L = level[i];
    for (uint32_t k = 0; k < len[i]; ++k) {
      const int32_t j = cols[i][k];
      if (j < 0 || static_cast<uint32_t>(j) >= n) return false;
      if (static_cast<uint32_t>(j) < i) L = std::max(L, level[static_cast<uint32_t>(j)] + 1);
    }
    level[i] = L;
    for (uint32_t k = 0; k < len[i]; ++k) {
      const uint32_t j = static_cast<uint32_t>(cols[i][k]);
      if (j > i) level[j] = std::max(level[j], L + 1);
    }
  }
  return true;
}

}  // namespace

void CRowSchedule::Clear() {
  rows_count_ = levels_ = 0;
  threads_ = 0;
  rows_.clear();
  chunk_start_.clear();
  chunk_end_.clear();
  dep_start_.clear();
  deps_.clear();
  own_start_.clear();
  taken_.reset();
  done_.reset();
  epoch_ = 0;
}

bool CRowSchedule::Build(uint32_t n, const int32_t* const* cols, const uint16_t* len, int threads) {
  Clear();
  if (n == 0 || threads < 1) return false;
  const uint32_t T = static_cast<uint32_t>(threads);
  try {
    std::vector<uint32_t> level;
    if (!row_levels(n, cols, len, level)) return false;
    const uint32_t levels = *std::max_element(level.begin(), level.end()) + 1;
    // The rows by level, ascending within each (a counting sort).
    std::vector<uint32_t> level_start(levels + 1, 0);
    for (uint32_t i = 0; i < n; ++i) ++level_start[level[i] + 1];
    for (uint32_t L = 0; L < levels; ++L) level_start[L + 1] += level_start[L];
    rows_.resize(n);
    {
      std::vector<uint32_t> fill(level_start.begin(), level_start.end() - 1);
      for (uint32_t i = 0; i < n; ++i) rows_[fill[level[i]]++] = i;
    }
    // Each level in up to T pieces of equal size (at least kMinChunkRows
    // rows unless the level is smaller); piece k of a level cut in P goes
    // to thread k T / P.
    std::vector<uint32_t> piece_start, owner;
    for (uint32_t L = 0; L < levels; ++L) {
      const uint32_t first = level_start[L], rows = level_start[L + 1] - first;
      const uint32_t parts = std::clamp<uint32_t>(rows / kMinChunkRows, 1, T);
      for (uint32_t k = 0; k < parts; ++k) {
        piece_start.push_back(first + static_cast<uint32_t>(uint64_t{rows} * k / parts));
        owner.push_back(static_cast<uint32_t>(uint64_t{k} * T / parts));
      }
    }
    piece_start.push_back(n);
    const uint32_t chunks = static_cast<uint32_t>(owner.size());
    // The chunks: the pieces thread by thread, in level order.
    own_start_.assign(T + 1, 0);
    for (uint32_t q = 0; q < chunks; ++q) ++own_start_[owner[q] + 1];
    for (uint32_t t = 0; t < T; ++t) own_start_[t + 1] += own_start_[t];
    chunk_start_.resize(chunks);
    chunk_end_.resize(chunks);
    std::vector<uint32_t> chunk_of(n);
    {
      std::vector<uint32_t> fill(own_start_.begin(), own_start_.end() - 1);
      for (uint32_t q = 0; q < chunks; ++q) {
        const uint32_t c = fill[owner[q]]++;
        chunk_start_[c] = piece_start[q];
        chunk_end_[c] = piece_start[q + 1];
        for (uint32_t p = piece_start[q]; p < piece_start[q + 1]; ++p) chunk_of[rows_[p]] = c;
      }
    }
    // The couplings between chunks, as (waiting chunk, chunk waited for):
    // a row's columns of lower levels are chunks it waits for, its columns
    // of higher levels chunks that wait for it. Repeats within one chunk's
    // rows are dropped as they come, the rest after sorting.
    std::vector<uint64_t> pairs;
    std::vector<uint32_t> seen_low(chunks, UINT32_MAX), seen_high(chunks, UINT32_MAX);
    for (uint32_t c = 0; c < chunks; ++c)
      for (uint32_t p = chunk_start_[c]; p < chunk_end_[c]; ++p) {
        const uint32_t i = rows_[p];
        for (uint32_t k = 0; k < len[i]; ++k) {
          const uint32_t j = static_cast<uint32_t>(cols[i][k]);
          const uint32_t d = chunk_of[j];
          if (level[j] < level[i] && seen_low[d] != c) {
            seen_low[d] = c;
            pairs.push_back(uint64_t{c} << 32 | d);
          } else if (level[j] > level[i] && seen_high[d] != c) {
            seen_high[d] = c;
            pairs.push_back(uint64_t{d} << 32 | c);
          }
        }
      }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    dep_start_.assign(chunks + 1, 0);
    deps_.resize(pairs.size());
    for (size_t k = 0; k < pairs.size(); ++k) {
      ++dep_start_[(pairs[k] >> 32) + 1];
      deps_[k] = static_cast<uint32_t>(pairs[k]);
    }
    for (uint32_t c = 0; c < chunks; ++c) dep_start_[c + 1] += dep_start_[c];
    taken_.reset(new std::atomic<uint32_t>[chunks]);
    done_.reset(new std::atomic<uint32_t>[chunks]);
    for (uint32_t c = 0; c < chunks; ++c) {
      taken_[c].store(0, std::memory_order_relaxed);
      done_[c].store(0, std::memory_order_relaxed);
    }
    rows_count_ = n;
    levels_ = levels;
    threads_ = threads;
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  return true;
}

void CRowSchedule::Begin() {
  if (++epoch_ == 0) {
    // After 2^32 runs the marks start again from a clean slate.
    for (uint32_t c = 0; c < Chunks(); ++c) {
      taken_[c].store(0, std::memory_order_relaxed);
      done_[c].store(0, std::memory_order_relaxed);
    }
    epoch_ = 1;
  }
}

void CRowSchedule::Pause(int* spins) {
  if (++*spins < kSpinsBeforeYield) {
    cpu_pause();
  } else {
    std::this_thread::yield();
    *spins = 0;
  }
}

bool CSweepForm::Threaded(int threads) {
  if (threads <= 1) return threaded_ = false;
  if (threads != threads_) {
    threads_ = threads;
    ns_[0] = ns_[1] = 0.0;
    sweeps_ = 0;
  }
  ++sweeps_;
  // Each form once first, then the faster, the other one now and then.
  if (ns_[0] == 0.0) return threaded_ = false;
  if (ns_[1] == 0.0) return threaded_ = true;
  const bool faster = ns_[1] < ns_[0];
  return threaded_ = sweeps_ % kProbeEvery == 0 ? !faster : faster;
}

void CSweepForm::Record(int64_t ns, uint64_t rows) {
  if (rows == 0 || threads_ <= 1) return;
  const double per_row = std::max(static_cast<double>(ns), 1.0) / static_cast<double>(rows);
  double& kept = ns_[threaded_ ? 1 : 0];
  kept = kept == 0.0 ? per_row : 0.75 * kept + 0.25 * per_row;
}

int64_t sweep_clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

