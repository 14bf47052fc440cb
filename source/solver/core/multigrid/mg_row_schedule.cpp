#include "solver/core/multigrid/mg_row_schedule.h"

#include <algorithm>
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
  rows_.clear();
  chunk_start_.clear();
  dep_start_.clear();
  deps_.clear();
  done_.reset();
  epoch_ = 0;
}

bool CRowSchedule::Build(uint32_t n, const int32_t* const* cols, const uint16_t* len, uint32_t chunk) {
  Clear();
  if (n == 0 || chunk == 0) return false;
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
    // Chunks: each level cut into pieces of at most `chunk` rows.
    std::vector<uint32_t> chunk_of(n);
    for (uint32_t L = 0; L < levels; ++L)
      for (uint32_t p = level_start[L]; p < level_start[L + 1]; p += chunk) chunk_start_.push_back(p);
    chunk_start_.push_back(n);
    const uint32_t chunks = static_cast<uint32_t>(chunk_start_.size() - 1);
    for (uint32_t c = 0; c < chunks; ++c)
      for (uint32_t p = chunk_start_[c]; p < chunk_start_[c + 1]; ++p) chunk_of[rows_[p]] = c;
    // The couplings between chunks, as (waiting chunk, chunk waited for):
    // a row's columns of lower levels are chunks it waits for, its columns
    // of higher levels chunks that wait for it. Repeats within one chunk's
    // rows are dropped as they come, the rest after sorting.
    std::vector<uint64_t> pairs;
    std::vector<uint32_t> seen_low(chunks, UINT32_MAX), seen_high(chunks, UINT32_MAX);
    for (uint32_t c = 0; c < chunks; ++c)
      for (uint32_t p = chunk_start_[c]; p < chunk_start_[c + 1]; ++p) {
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
    done_.reset(new std::atomic<uint32_t>[chunks]);
    for (uint32_t c = 0; c < chunks; ++c) done_[c].store(0, std::memory_order_relaxed);
    rows_count_ = n;
    levels_ = levels;
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  return true;
}

void CRowSchedule::Begin() {
  if (++epoch_ == 0) {
    // After 2^32 runs the marks start again from a clean slate.
    for (uint32_t c = 0; c < Chunks(); ++c) done_[c].store(0, std::memory_order_relaxed);
    epoch_ = 1;
  }
  next_.store(0, std::memory_order_relaxed);
}

void CRowSchedule::WaitFor(uint32_t chunk) const {
  int spins = 0;
  while (done_[chunk].load(std::memory_order_acquire) != epoch_) {
    if (++spins < kSpinsBeforeYield) {
      cpu_pause();
    } else {
      std::this_thread::yield();
      spins = 0;
    }
  }
}
