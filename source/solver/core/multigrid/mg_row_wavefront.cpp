#include "solver/core/multigrid/mg_row_wavefront.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace {

// How long a waiting chunk spins before it gives its core away between
// looks: a block of rows takes about a microsecond, so a chunk a block
// behind is soon there; a longer wait is for a whole chunk or for a thread
// off its core. The clock is read every few spins only.
constexpr int64_t kSpinNs = 20000;
constexpr int kSpinsBetweenClocks = 64;

// The chunk of row r given the chunks' starts.
int chunk_of(const std::vector<uint32_t>& start, uint32_t r) {
  return static_cast<int>(std::upper_bound(start.begin(), start.end(), r) - start.begin()) - 1;
}

}  // namespace

bool CRowWavefront::Build(uint32_t n, const int32_t* const* cols, const uint16_t* len, int chunks) {
  Clear();
  if (chunks < 2 || chunks > kMaxChunks || n < uint32_t{kBlockRows} * static_cast<uint32_t>(chunks)) return false;
  const size_t C = static_cast<size_t>(chunks);
  try {
    // Chunk starts on whole blocks, so that no block straddles two chunks.
    start_.assign(C + 1, 0);
    for (size_t c = 0; c < C; ++c)
      start_[c] = static_cast<uint32_t>(uint64_t{n} * c / C) / kBlockRows * kBlockRows;
    start_[C] = n;
    const size_t blocks = (n + kBlockRows - 1) / kBlockRows;
    need_.assign(blocks * C, 0);
    // Row i coupled with row j of another chunk: the block of each waits
    // for the other row (its end, j + 1) in that chunk.
    for (uint32_t i = 0; i < n; ++i) {
      const int ci = chunk_of(start_, i);
      const uint32_t low = start_[static_cast<size_t>(ci)], high = start_[static_cast<size_t>(ci) + 1];
      for (uint32_t k = 0; k < len[i]; ++k) {
        const int32_t j = cols[i][k];
        if (j < 0 || static_cast<uint32_t>(j) >= n) {
          Clear();
          return false;
        }
        const uint32_t u = static_cast<uint32_t>(j);
        if (u >= low && u < high) continue;
        const size_t cj = static_cast<size_t>(chunk_of(start_, u));
        uint32_t& mine = need_[(i / kBlockRows) * C + cj];
        uint32_t& theirs = need_[(u / kBlockRows) * C + static_cast<size_t>(ci)];
        mine = std::max(mine, u + 1);
        theirs = std::max(theirs, i + 1);
      }
    }
    // Which chunks each chunk waits for, and how far ahead its waits on
    // the previous sweep reach.
    coupled_.assign(C * C, 0);
    lead_ = 1;
    for (size_t c = 0; c < C; ++c)
      for (uint32_t b = start_[c] / kBlockRows; b * kBlockRows < start_[c + 1]; ++b)
        for (size_t d = 0; d < C; ++d)
          if (need_[b * C + d] != 0 && d != c) {
            coupled_[c * C + d] = 1;
            if (d > c) lead_ = std::max(lead_, static_cast<int>(d - c));
          }
    if (marks_ == nullptr || marks_count_ < chunks) {
      marks_.reset(new SMark[C]);
      marks_count_ = chunks;
    }
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  rows_ = n;
  chunks_ = chunks;
  ordered_sweeps_ = -1;
  return true;
}

// The arrays keep their room for the next pattern.
void CRowWavefront::Clear() {
  rows_ = 0;
  chunks_ = 0;
  ordered_sweeps_ = -1;
  tasks_ = 0;
}

void CRowWavefront::Begin(int sweeps) {
  tasks_ = static_cast<uint32_t>(std::max(sweeps, 0)) * static_cast<uint32_t>(chunks_);
  active_.assign(tasks_, 0);
  if (ordered_sweeps_ != sweeps) Order(static_cast<uint32_t>(std::max(sweeps, 0)));
  ordered_sweeps_ = sweeps;
  for (int c = 0; c < chunks_; ++c) marks_[static_cast<size_t>(c)].done.store(0, std::memory_order_relaxed);
  next_.store(0, std::memory_order_relaxed);
}

// The tasks in the order they are taken: each after every task it
// waits on (its chunk's previous sweep, the chunks it waits for), and
// among those ready the one a pipeline of unit chunks would start first:
// chunk c of sweep k at about c + k (lead + 1), a sweep following the one
// before it as closely as its waits on that sweep let it.
void CRowWavefront::Order(uint32_t sweeps) {
  const uint32_t C = static_cast<uint32_t>(chunks_);
  const uint64_t step = static_cast<uint64_t>(lead_) + 1;
  const auto coupled = [&](uint32_t c, uint32_t d) { return coupled_[size_t{c} * C + d] != 0; };
  // Task p = k C + c waits on (k - 1, c), on (k, d) for the earlier d it
  // is coupled with and on (k - 1, d) for the later ones.
  waits_.assign(tasks_, 0);
  for (uint32_t p = 0; p < tasks_; ++p) {
    const uint32_t k = p / C, c = p % C;
    for (uint32_t d = 0; d < C; ++d)
      if (d != c && coupled(c, d) && (d < c || k > 0)) ++waits_[p];
    if (k > 0) ++waits_[p];
  }
  const auto later = [&](uint32_t p, uint32_t q) {
    const uint64_t rank_p = p % C + uint64_t{p / C} * step, rank_q = q % C + uint64_t{q / C} * step;
    return rank_p != rank_q ? rank_p > rank_q : p > q;
  };
  ready_.clear();
  order_.clear();
  for (uint32_t p = 0; p < tasks_; ++p)
    if (waits_[p] == 0) ready_.push_back(p);
  std::make_heap(ready_.begin(), ready_.end(), later);
  const auto release = [&](uint32_t q) {
    if (--waits_[q] != 0) return;
    ready_.push_back(q);
    std::push_heap(ready_.begin(), ready_.end(), later);
  };
  while (!ready_.empty()) {
    std::pop_heap(ready_.begin(), ready_.end(), later);
    const uint32_t p = ready_.back();
    ready_.pop_back();
    order_.push_back(p);
    const uint32_t k = p / C, c = p % C;
    // The tasks that wait on p: the chunks after c that it couples in
    // sweep k, the chunks before it in sweep k + 1, and c in sweep k + 1.
    for (uint32_t d = c + 1; d < C; ++d)
      if (coupled(d, c)) release(p + d - c);
    if (k + 1 >= sweeps) continue;
    for (uint32_t d = 0; d < c; ++d)
      if (coupled(d, c)) release(p + C - c + d);
    release(p + C);
  }
}

bool CRowWavefront::SweepActive(uint32_t sweep) const {
  const uint32_t C = static_cast<uint32_t>(chunks_);
  for (uint32_t c = 0; c < C; ++c)
    if (active_[size_t{sweep} * C + c] != 0) return true;
  return false;
}

void CRowWavefront::WaitSlowly(const SMark& m, uint64_t mark) {
  const int64_t since = sweep_clock_ns();
  int spins = 0;
  bool yielding = false;
  while (m.done.load(std::memory_order_acquire) < mark) {
    if (yielding) {
      std::this_thread::yield();
      continue;
    }
    __builtin_ia32_pause();
    yielding = ++spins % kSpinsBetweenClocks == 0 && sweep_clock_ns() - since > kSpinNs;
  }
}

int64_t sweep_clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
