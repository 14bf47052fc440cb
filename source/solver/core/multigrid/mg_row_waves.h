// Gauss-Seidel-type sweeps of a sparse matrix on several threads with the
// bits of the one-thread sweep in row order.
//
// In an ordered sweep row i reads the new values of the earlier rows it is
// coupled to and the old values of the later ones. Grouped into waves
// (wave of a row = 1 + the largest wave of the earlier rows coupled to it,
// coupled meaning that either row holds the other as a column), the rows
// of one wave share no coupling, so they may run at once, each with the
// same operations in the same order, as long as every earlier wave is done
// before a wave starts. Coupling either way counts: a row also writes
// what belongs to its columns (a sweep's flags), and reads the old value
// of a later row.
//
// The pressure solve's sweeps keep the ordered loop: on the solver's cell
// numbering the waves cost more than they share (mg_row_waves_bench: a
// wave's rows lie far apart in memory, so the wave order alone takes twice
// the ordered loop's time on 110,592 rows, and the hand-over between waves
// takes longer than a wave's work on 8,000).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CRowWaves {
 public:
  // Rows handed to a thread at a time, never across a wave (16, 64 and 256
  // measured: 64 the best of the three).
  static constexpr uint32_t kChunkRows = 64;

  // The waves of the n rows whose columns row(i, cols) gives: it returns
  // the count and sets *cols to the row's first column.
  template <class Row>
  void Build(uint32_t n, Row row) {
    std::vector<uint32_t> wave(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t* cols = nullptr;
      const uint32_t count = row(i, &cols);
      uint32_t w = wave[i];
      for (uint32_t k = 0; k < count; ++k)
        if (static_cast<uint32_t>(cols[k]) < i && wave[cols[k]] + 1 > w) w = wave[cols[k]] + 1;
      wave[i] = w;
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t c = static_cast<uint32_t>(cols[k]);
        if (c > i && c < n && wave[c] < w + 1) wave[c] = w + 1;
      }
    }
    Group(wave);
  }

  uint32_t rows() const { return static_cast<uint32_t>(rows_.size()); }
  uint32_t waves() const { return waves_; }

  // body(rows, count) for every chunk of rows, wave after wave, on up to
  // `threads` threads of the pool (the caller one of them); a chunk's rows
  // ascend. A thread waits for the earlier waves to end before it starts a
  // chunk. body may run on any thread; what it adds up must go into
  // per-row slots or be order-free.
  template <class Body>
  void Run(int threads, Body body) const {
    RunChunks(
        threads, [](void* context, const uint32_t* rows, uint32_t count) { (*static_cast<Body*>(context))(rows, count); },
        &body);
  }

 private:
  void Group(const std::vector<uint32_t>& wave);
  void RunChunks(int threads, void (*body)(void*, const uint32_t*, uint32_t), void* context) const;

  std::vector<uint32_t> rows_;         // wave after wave, ascending in a wave
  std::vector<uint32_t> chunk_start_;  // chunks of rows_, one more entry at the end
  std::vector<uint32_t> chunk_wave_;   // the wave of each chunk
  std::vector<uint32_t> wave_chunks_;  // chunks of each wave
  uint32_t waves_ = 0;
  // The running sweep's counters, each on a cache line of its own: the
  // chunks of each wave done, then the next chunk to hand out.
  struct alignas(64) SCounter {
    std::atomic<uint32_t> value{0};
  };
  std::unique_ptr<SCounter[]> counters_;
};
