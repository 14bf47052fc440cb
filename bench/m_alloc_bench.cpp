// Cost of the tracked allocator with tracking off, against the C heap.
// Goal: m_malloc/m_free within a few percent of malloc/free.
//   cmake --preset dev && cmake --build --preset dev --target m_alloc_bench
//   build/dev/bench/m_alloc_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "common/runtime/m_alloc.h"

namespace {

constexpr int kBatch = 256;  // blocks alive at once, to keep the heap honest

void BM_CHeap(benchmark::State& state) {
  void* blocks[kBatch];
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    for (auto& b : blocks) b = std::malloc(size);
    benchmark::DoNotOptimize(blocks);
    for (auto& b : blocks) std::free(b);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_TrackedOff(benchmark::State& state) {
  m_alloc_reset();
  void* blocks[kBatch];
  const auto size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    for (auto& b : blocks) b = m_malloc(size, mem__3d_brick__CV_arr);
    benchmark::DoNotOptimize(blocks);
    for (auto& b : blocks) m_free(&b);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["Count_mem"] = Count_mem;  // checksum: stays 0 with tracking off
}

void BM_TrackedOn(benchmark::State& state) {
  m_alloc_reset();
  m_alloc_create_watcher();
  MemTrackingSwitch = 1;
  void* blocks[kBatch];
  const auto size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    for (auto& b : blocks) b = m_malloc(size, mem__3d_brick__CV_arr);
    benchmark::DoNotOptimize(blocks);
    for (auto& b : blocks) m_free(&b);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["Count_mem"] = Count_mem;  // checksum: back to 0
  m_alloc_reset();
}

BENCHMARK(BM_CHeap)->Arg(64)->Arg(4096);
BENCHMARK(BM_TrackedOff)->Arg(64)->Arg(4096);
BENCHMARK(BM_TrackedOn)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
