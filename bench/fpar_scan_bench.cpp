// The field scan with a query list of 1 and of 20 entries against a plain
// loop that evaluates the same parameter once per cell (and per entry) on
// a fresh query point. The cells are 4096 fluid cells of one ideal-gas air
// region; every entry evaluates the temperature, so the figures measure
// the scan and the list, not the evaluators. "bytes_grown" is the tracked
// memory that the timed scans added (0: no allocation per place).
#include <benchmark/benchmark.h>

#include <vector>

#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/fpar_scan.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"

namespace {

constexpr int kCells = 4096;
constexpr int kState = 16;

// Twenty slots, each the temperature in fluid cells.
std::vector<SFparSlot> make_table() {
  std::vector<SFparSlot> t;
  for (int32_t s = 1; s <= 20; ++s) t.push_back({s, -1, SLOT_FLUID, fpar_T, 0});
  t.push_back({-1, -1, 0, nullptr, 0});
  return t;
}

struct SScanSetup {
  SUBDOMAIN region{};
  std::vector<CV> cells;
  std::vector<CV*> ptrs;
  std::vector<double> states, part;
  std::vector<SFparSlot> table = make_table();

  SScanSetup() {
    flow_data_reset();
    region.slot_T = 9;
    region.state_size = kState;
    cells.assign(kCells, CV{});
    states.assign(kCells * kState, 0.0);
    part.assign(4 * kCells, 0.0);
    for (int i = 0; i < kCells; ++i) {
      CV& c = cells[i];
      c.number = c.id = c.partial = i;
      c.subdomain = &region;
      c.U = &states[i * kState];
      c.U[9] = 280.0 + (i % 50);
      part[4 * i] = 1e-6;
      ptrs.push_back(&c);
    }
    CV_arr = ptrs.data();
    nCV_fluid = kCells;
    nCV_solid = 0;
    PartCvFluid = part.data();
    NF_pid = kCells;
  }
};

SScanSetup& setup() {
  static SScanSetup s;
  return s;
}

int32_t sum_place(SFpInfo*, int32_t, void* user) {
  auto* list = static_cast<CFparQueryList*>(user);
  double v = 0.0;
  for (const SFparEntry& e : list->entries) v += e.value;
  benchmark::DoNotOptimize(v);
  return 0;
}

void BM_PlainLoop(benchmark::State& state) {
  SScanSetup& s = setup();
  const int entries = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double sum = 0.0;
    for (int e = 0; e < entries; ++e) {
      for (CV* cv : s.ptrs) {
        SFpInfo p;
        p.cv = cv;
        sum += fpar_T(&p);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["per_cell_entry_ns"] = benchmark::Counter(
      static_cast<double>(kCells) * entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScanField(benchmark::State& state) {
  SScanSetup& s = setup();
  const int entries = static_cast<int>(state.range(0));
  CFparQueryList list;
  list.Clear(s.table.data());
  for (int32_t slot = 1; slot <= entries; ++slot) list.AddParam(slot, 0);
  list.BuildIndex();
  MemTrackingSwitch = 1;
  const uint32_t before = Count_mem;
  for (auto _ : state) ScanField(&list, sum_place, SCAN_CELLS, nullptr, &list);
  state.counters["bytes_grown"] = static_cast<double>(Count_mem - before);
  MemTrackingSwitch = 0;
  state.counters["per_cell_entry_ns"] = benchmark::Counter(
      static_cast<double>(kCells) * entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_PlainLoop)->Arg(1)->Arg(20);
BENCHMARK(BM_ScanField)->Arg(1)->Arg(20);

}  // namespace

BENCHMARK_MAIN();
