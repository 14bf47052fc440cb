#include "solver/core/multigrid/mg_row_wavefront.h"

#include <algorithm>
#include <new>
#include <thread>

namespace {

// Spins of a waiting chunk before it gives its core away: a row takes
// 10 to 30 ns, so a wait for a chunk a block behind is over in a few
// spins; a longer one is a thread off its core.
constexpr int kSpinsBeforeYield = 256;

// The chunk of row r given the chunks' starts.
int chunk_of(const std::vector<uint32_t>& start, uint32_t r) {
  return static_cast<int>(std::upper_bound(start.begin(), start.end(), r) - start.begin()) - 1;
}

}  // namespace

bool CRowWavefront::Build(uint32_t n, const int32_t* const* cols, const uint16_t* len, int chunks) {
  Clear();
  if (chunks < 2 || chunks > kMaxChunks || n < uint32_t{kBlockRows} * static_cast<uint32_t>(chunks)) return false;
  try {
    // Chunk starts on whole blocks, so that no block straddles two chunks.
    std::vector<uint32_t> start(static_cast<size_t>(chunks) + 1);
    for (int c = 0; c < chunks; ++c)
      start[static_cast<size_t>(c)] =
          static_cast<uint32_t>(uint64_t{n} * static_cast<uint32_t>(c) / static_cast<uint32_t>(chunks)) /
          kBlockRows * kBlockRows;
    start[static_cast<size_t>(chunks)] = n;
    const size_t blocks = (n + kBlockRows - 1) / kBlockRows;
    std::vector<uint32_t> need(blocks * static_cast<size_t>(chunks), 0);
    // Row i coupled with row j of another chunk: the block of each waits
    // for the other row (its end, j + 1) in that chunk.
    for (uint32_t i = 0; i < n; ++i) {
      const int ci = chunk_of(start, i);
      for (uint32_t k = 0; k < len[i]; ++k) {
        const int32_t j = cols[i][k];
        if (j < 0 || static_cast<uint32_t>(j) >= n) return false;
        const uint32_t u = static_cast<uint32_t>(j);
        if (u >= start[static_cast<size_t>(ci)] && u < start[static_cast<size_t>(ci) + 1]) continue;
        const int cj = chunk_of(start, u);
        uint32_t& mine = need[(i / kBlockRows) * static_cast<size_t>(chunks) + static_cast<size_t>(cj)];
        uint32_t& theirs = need[(u / kBlockRows) * static_cast<size_t>(chunks) + static_cast<size_t>(ci)];
        mine = std::max(mine, u + 1);
        theirs = std::max(theirs, i + 1);
      }
    }
    marks_.reset(new SMark[static_cast<size_t>(chunks)]);
    start_ = std::move(start);
    need_ = std::move(need);
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  rows_ = n;
  chunks_ = chunks;
  return true;
}

void CRowWavefront::Clear() {
  rows_ = 0;
  chunks_ = 0;
  start_.clear();
  need_.clear();
  marks_.reset();
  active_.clear();
  pieces_ = 0;
}

void CRowWavefront::Begin(int sweeps) {
  pieces_ = static_cast<uint32_t>(std::max(sweeps, 0)) * static_cast<uint32_t>(chunks_);
  active_.assign(pieces_, 0);
  for (int c = 0; c < chunks_; ++c) marks_[static_cast<size_t>(c)].done.store(0, std::memory_order_relaxed);
  next_.store(0, std::memory_order_relaxed);
}

std::vector<bool> CRowWavefront::Outcome() const {
  const uint32_t sweeps = chunks_ > 0 ? pieces_ / static_cast<uint32_t>(chunks_) : 0;
  std::vector<bool> active(sweeps, false);
  for (uint32_t p = 0; p < pieces_; ++p)
    if (active_[p] != 0) active[p / static_cast<uint32_t>(chunks_)] = true;
  return active;
}

void CRowWavefront::WaitSlowly(const SMark& m, uint64_t mark) {
  int spins = 0;
  while (m.done.load(std::memory_order_acquire) < mark) {
    if (++spins < kSpinsBeforeYield) {
      __builtin_ia32_pause();
    } else {
      std::this_thread::yield();
      spins = 0;
    }
  }
}
