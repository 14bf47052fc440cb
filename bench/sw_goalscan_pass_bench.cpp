// The goal evaluation pass (scan_goals) with 10 global pressure goals over
// 4096 fluid cells, beside a bare walk of the same query list over the
// same cells whose callback keeps the same ten means inline. The goal: the
// pass at most 1.3 times the bare walk. Each side reports the first goal's
// mean as a checksum (the cells' mean pressure).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "common/flowpar/fpar_query_list.h"
#include "common/flowpar/fpar_scan.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "solver/core/sw_goals.h"
#include "solver/core/sw_goalscan_pass.h"

namespace {

constexpr int kCells = 4096;
constexpr int kState = 16;
constexpr int kGoals = 10;

struct SGoalSetup {
  SUBDOMAIN region{};
  std::vector<CV> cells;
  std::vector<CV*> ptrs;
  std::vector<double> states, part;

  SGoalSetup() {
    flow_data_reset();
    region.slot_T = 9;
    region.state_size = kState;
    region.rho_ref = 1.0;
    cells.assign(kCells, CV{});
    states.assign(kCells * kState, 0.0);
    part.assign(4 * kCells, 0.0);
    for (int i = 0; i < kCells; ++i) {
      CV& c = cells[i];
      c.number = c.id = c.partial = i;
      c.subdomain = &region;
      c.U = &states[i * kState];
      c.U[0] = 100.0 + (i % 50);
      c.U[4] = 1.2;
      part[4 * i] = 1e-6;
      ptrs.push_back(&c);
    }
    CV_arr = ptrs.data();
    nCV_fluid = kCells;
    nCV_solid = 0;
    PartCvFluid = part.data();
    NF_pid = kCells;
    // The no-flow mode keeps the run's own statistics out: the pass then
    // requests the goals' pressure alone, as the bare walk does.
    I_arr[88] = 1;
    for (int g = 0; g < kGoals; ++g) {
      SProjectGoal goal;
      goal.name = L"p" + std::to_wstring(g);
      goal.identifier = L"{p" + std::to_wstring(g) + L"}";
      goal.value_kind = g % 2 == 0 ? 0 : 1000;
      ProjectGoals[0].push_back(goal);
    }
    init_goals(100);
  }
};

SGoalSetup& setup() {
  static SGoalSetup s;
  return s;
}

// The bare walk's goals: the sums of a volume mean, kept inline.
struct SBareSums {
  double weight = 0.0, value = 0.0, mass = 0.0, mass_value = 0.0, min = 1e300, max = -1e300;
};
SBareSums BareSums[kGoals];

// Every goal takes the cell's pressure into its sums, with no accumulator
// call, element record or statistics: the work the pass cannot avoid.
int32_t bare_goals(SFpInfo* p, int32_t, void*) {
  if (p->face != nullptr || GoalQueryList.entries.empty() || !GoalQueryList.entries[0].active) return 0;
  const double v = GoalQueryList.entries[0].value, w = p->fluidVolume;
  const double q = p->get_U()[4] * w;
  for (SBareSums& s : BareSums) {
    s.weight += w;
    s.value += v * w;
    s.mass += q;
    s.mass_value += v * q;
    s.min = std::min(s.min, v);
    s.max = std::max(s.max, v);
  }
  return 0;
}

void BM_BareWalk(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    for (SBareSums& s : BareSums) s = SBareSums{};
    ScanField(&GoalQueryList, bare_goals, SCAN_CELLS | SCAN_FACES);
  }
  state.counters["checksum"] = BareSums[0].value / BareSums[0].weight;
}
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMicrosecond);

void BM_ScanGoals(benchmark::State& state) {
  setup();
  for (auto _ : state) scan_goals(1);
  state.counters["checksum"] = SolverGoals.goals[0].value;
  int32_t accumulating = 0;
  for (const SGoalRecord& g : SolverGoals.goals) accumulating += g.accumulate != nullptr && g.param_index >= 0;
  state.counters["goals"] = accumulating;
}
BENCHMARK(BM_ScanGoals)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
