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
    std::vector<std::vector<int>> before(static_cast<size_t>(chunks)), after(static_cast<size_t>(chunks));
    int lead = 1;
    for (int c = 0; c < chunks; ++c)
      for (int d = 0; d < chunks; ++d) {
        if (d == c) continue;
        bool coupled = false;
        for (uint32_t b = start[static_cast<size_t>(c)] / kBlockRows;
             !coupled && b * kBlockRows < start[static_cast<size_t>(c) + 1]; ++b)
          coupled = need[b * static_cast<size_t>(chunks) + static_cast<size_t>(d)] != 0;
        if (!coupled) continue;
        (d < c ? before : after)[static_cast<size_t>(c)].push_back(d);
        if (d > c) lead = std::max(lead, d - c);
      }
    marks_.reset(new SMark[static_cast<size_t>(chunks)]);
    before_ = std::move(before);
    after_ = std::move(after);
    lead_ = lead;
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
  before_.clear();
  after_.clear();
  order_.clear();
  active_.clear();
  pieces_ = 0;
}

void CRowWavefront::Begin(int sweeps) {
  pieces_ = static_cast<uint32_t>(std::max(sweeps, 0)) * static_cast<uint32_t>(chunks_);
  active_.assign(pieces_, 0);
  Order(static_cast<uint32_t>(std::max(sweeps, 0)));
  for (int c = 0; c < chunks_; ++c) marks_[static_cast<size_t>(c)].done.store(0, std::memory_order_relaxed);
  next_.store(0, std::memory_order_relaxed);
}

// The pieces in the order they are taken: each after every piece it
// waits on (its chunk's previous sweep, the chunks it waits for), and
// among those ready the one a pipeline of unit chunks would start first:
// chunk c of sweep k at about c + k (lead + 1), a sweep following the one
// before it as closely as its waits on that sweep let it.
void CRowWavefront::Order(uint32_t sweeps) {
  const uint32_t chunks = static_cast<uint32_t>(chunks_);
  order_.clear();
  order_.reserve(pieces_);
  // The pieces still waiting, by their count of pieces not yet ordered.
  std::vector<uint32_t> waits(pieces_, 0);
  std::vector<std::vector<uint32_t>> released(pieces_);
  const auto piece = [chunks](uint32_t k, uint32_t c) { return k * chunks + c; };
  for (uint32_t k = 0; k < sweeps; ++k)
    for (uint32_t c = 0; c < chunks; ++c) {
      const uint32_t p = piece(k, c);
      const auto after = [&](uint32_t q) {
        released[q].push_back(p);
        ++waits[p];
      };
      if (k > 0) after(piece(k - 1, c));
      for (const int d : before_[c]) after(piece(k, static_cast<uint32_t>(d)));
      if (k > 0)
        for (const int d : after_[c]) after(piece(k - 1, static_cast<uint32_t>(d)));
    }
  const auto later = [&](uint32_t p, uint32_t q) {
    const uint64_t rank_p = p % chunks + uint64_t{p / chunks} * static_cast<uint64_t>(lead_ + 1);
    const uint64_t rank_q = q % chunks + uint64_t{q / chunks} * static_cast<uint64_t>(lead_ + 1);
    return rank_p != rank_q ? rank_p > rank_q : p > q;
  };
  std::vector<uint32_t> ready;
  for (uint32_t p = 0; p < pieces_; ++p)
    if (waits[p] == 0) ready.push_back(p);
  std::make_heap(ready.begin(), ready.end(), later);
  while (!ready.empty()) {
    std::pop_heap(ready.begin(), ready.end(), later);
    const uint32_t p = ready.back();
    ready.pop_back();
    order_.push_back(p);
    for (const uint32_t q : released[p])
      if (--waits[q] == 0) {
        ready.push_back(q);
        std::push_heap(ready.begin(), ready.end(), later);
      }
  }
}

std::vector<bool> CRowWavefront::Outcome() const {
  const uint32_t sweeps = chunks_ > 0 ? pieces_ / static_cast<uint32_t>(chunks_) : 0;
  std::vector<bool> active(sweeps, false);
  for (uint32_t p = 0; p < pieces_; ++p)
    if (active_[p] != 0) active[p / static_cast<uint32_t>(chunks_)] = true;
  return active;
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
