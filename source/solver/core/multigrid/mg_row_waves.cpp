#include "solver/core/multigrid/mg_row_waves.h"

#include <algorithm>
#include <thread>

#include "solver/core/flow/c_threads.h"

namespace {

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until *count reaches `target`, giving the core away every 64 looks:
// on a machine with more work than cores the thread that holds the wave up
// may need this one's core.
void wait_for(const std::atomic<uint32_t>& count, uint32_t target) {
  for (uint32_t look = 1; count.load(std::memory_order_acquire) != target; ++look) {
    if (look % 64 == 0)
      std::this_thread::yield();
    else
      cpu_relax();
  }
}

}  // namespace

void CRowWaves::Group(const std::vector<uint32_t>& wave) {
  const uint32_t n = static_cast<uint32_t>(wave.size());
  waves_ = n == 0 ? 0 : *std::max_element(wave.begin(), wave.end()) + 1;
  std::vector<uint32_t> first(waves_ + 1, 0);
  for (const uint32_t w : wave) ++first[w + 1];
  for (uint32_t w = 0; w < waves_; ++w) first[w + 1] += first[w];
  rows_.assign(n, 0);
  std::vector<uint32_t> at(first.begin(), first.end() - 1);
  for (uint32_t i = 0; i < n; ++i) rows_[at[wave[i]]++] = i;

  chunk_start_.clear();
  chunk_wave_.clear();
  wave_chunks_.assign(waves_, 0);
  for (uint32_t w = 0; w < waves_; ++w)
    for (uint32_t s = first[w]; s < first[w + 1]; s += kChunkRows) {
      chunk_start_.push_back(s);
      chunk_wave_.push_back(w);
      ++wave_chunks_[w];
    }
  chunk_start_.push_back(n);
  counters_.reset(new SCounter[waves_ + 1]);
}

void CRowWaves::RunChunks(int threads, void (*body)(void*, const uint32_t*, uint32_t), void* context) const {
  const uint32_t chunks = static_cast<uint32_t>(chunk_wave_.size());
  if (threads <= 1 || waves_ <= 1) {
    for (uint32_t k = 0; k < chunks; ++k) body(context, &rows_[chunk_start_[k]], chunk_start_[k + 1] - chunk_start_[k]);
    return;
  }
  for (uint32_t w = 0; w <= waves_; ++w) counters_[w].value.store(0, std::memory_order_relaxed);
  // Every thread that joins takes the next chunk until none is left; the
  // chunks go out in wave order, so the chunks a thread waits for are held
  // by threads that wait only for chunks before them.
  struct SShared {
    const CRowWaves* waves;
    void (*body)(void*, const uint32_t*, uint32_t);
    void* context;
    uint32_t chunks;
  } shared{this, body, context, chunks};
  run_on_threads(
      threads, threads, 1,
      [](void* p, int64_t, int64_t) {
        const SShared& s = *static_cast<const SShared*>(p);
        const CRowWaves& w = *s.waves;
        SCounter* done = w.counters_.get();
        std::atomic<uint32_t>& next = done[w.waves_].value;
        for (;;) {
          const uint32_t k = next.fetch_add(1, std::memory_order_relaxed);
          if (k >= s.chunks) return;
          const uint32_t wave = w.chunk_wave_[k];
          if (wave > 0) wait_for(done[wave - 1].value, w.wave_chunks_[wave - 1]);
          s.body(s.context, &w.rows_[w.chunk_start_[k]], w.chunk_start_[k + 1] - w.chunk_start_[k]);
          done[wave].value.fetch_add(1, std::memory_order_release);
        }
      },
      &shared);
}
