// The goal evaluation pass (scan_goals) beside a bare walk of the same
// query list over the same elements whose callback keeps the goals' sums
// inline: 10 global pressure goals over 4096 fluid cells, and 1 to 100
// surface pressure goals sharing 4096 wall faces of those cells. The
// goals: the pass at most 1.3 times the bare walk, and the surface-goal
// pass flat from 1 to 100 goals. Each side reports the first goal's mean
// as a checksum.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "common/flowpar/fpar_query_list.h"
#include "common/flowpar/fpar_scan.h"
#include "common/flowpar/v_flow_data.h"
#include "common/geometry/v_safe_arrays.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "solver/core/models/sw_goals.h"
#include "solver/core/geometry_db_stub.h"
#include "solver/dll/sw_goalscan.h"
#include "solver/core/models/sw_goalscan_pass.h"

namespace {

constexpr int kCells = 4096;
constexpr int kState = 16;
constexpr int kGoals = 10;

SProjectGoal pressure_goal(int g, int32_t value_kind) {
  SProjectGoal goal;
  goal.name = L"p" + std::to_wstring(g);
  goal.identifier = L"{p" + std::to_wstring(g) + L"}";
  goal.value_kind = value_kind;
  return goal;
}

// Every model face lies in volume 1.
class OneVolumeDb : public coretest::GeometryDbStub {
 public:
  HRESULT GetFaceVolumeIds(const VARIANT* faces, VARIANT* volumes) override {
    const size_t n = V_ARRAY(faces) != nullptr ? V_ARRAY(faces)->rgsabound[0].cElements : 0;
    const std::vector<int32_t> ones(n, 1);
    return MakeIntSafeArray(&ones, volumes);
  }
};

// The cells, and one wall face on the side of each.
struct SGoalSetup {
  SUBDOMAIN region{};
  std::vector<CV> cells;
  std::vector<CV*> ptrs;
  std::vector<double> states, part;
  std::vector<FACE_W> faces;
  std::vector<int8_t> kinds;
  std::vector<RefFaceData> refs;
  std::vector<int32_t> ref_ids;
  std::vector<double> ref_shares;

  SGoalSetup() {
    flow_data_reset();
    Geometries.default_type = 0;  // cells without a geometry entry are fluid
    region.slot_T = 9;
    region.state_size = kState;
    region.rho_ref = 1.0;
    cells.assign(kCells, CV{});
    states.assign(kCells * kState, 0.0);
    part.assign(4 * kCells, 0.0);
    faces.assign(kCells, FACE_W{});
    kinds.assign(kCells, -3);
    refs.assign(kCells, RefFaceData{});
    ref_ids.assign(kCells, 0);
    ref_shares.assign(kCells, 1.0);
    for (int i = 0; i < kCells; ++i) {
      CV& c = cells[i];
      c.number = c.id = c.partial = i;
      c.subdomain = &region;
      c.U = &states[i * kState];
      c.U[0] = 100.0 + (i % 50);
      c.U[4] = 1.2;
      part[4 * i] = 1e-6;
      ptrs.push_back(&c);
      FACE_W& f = faces[i];
      f.fid = i;
      f.r_cv = &c;
      f.area = 1e-4;
      f.normal[0] = 1.0;
      f.type = FW_FS;
      refs[i].ind = &ref_ids[i];
      refs[i].ds = &ref_shares[i];
      refs[i].n = 1;
    }
    CV_arr = ptrs.data();
    nCV_fluid = kCells;
    nCV_solid = 0;
    PartCvFluid = part.data();
    NF_pid = kCells;
    // The no-flow mode keeps the run's own statistics out: the pass then
    // requests the goals' pressure alone, as the bare walk does.
    I_arr[88] = 1;
  }

  void Goals(int global, int surface) {
    for (auto& list : ProjectGoals) list.clear();
    for (int g = 0; g < global; ++g) ProjectGoals[0].push_back(pressure_goal(g, g % 2 == 0 ? 0 : 1000));
    for (int g = 0; g < surface; ++g) ProjectGoals[1].push_back(pressure_goal(g, 10));
    init_goals(100);
  }
  void NoFaces() {
    Fw_total = nullptr;
    nFw_total = 0;
    fw_WType = nullptr;
    release_goal_scan();
  }
  // The faces split among `n` surface goals in runs of kCells / n.
  void FacesOf(int n) {
    Fw_total = faces.data();
    nFw_total = kCells;
    fw_WType = kinds.data();
    std::vector<SWallGoalSurface> surfaces(static_cast<size_t>(n));
    for (int g = 0; g < n; ++g) surfaces[static_cast<size_t>(g)] = SWallGoalSurface{{1000 + g}, {1}, {g}};
    for (int i = 0; i < kCells; ++i) ref_ids[i] = 1000 + i * n / kCells;
    RefFacesData = SRefFacesSet{refs.data(), kCells};
    OneVolumeDb* db = new OneVolumeDb;
    WallGoalFaces.Collect(db, surfaces);
    db->Release();
    RefFacesData = SRefFacesSet{};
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
  setup().NoFaces();
  setup().Goals(kGoals, 0);
  for (auto _ : state) {
    for (SBareSums& s : BareSums) s = SBareSums{};
    ScanField(&GoalQueryList, bare_goals, SCAN_CELLS | SCAN_FACES);
  }
  state.counters["checksum"] = BareSums[0].value / BareSums[0].weight;
}
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMicrosecond);

void BM_ScanGoals(benchmark::State& state) {
  setup().NoFaces();
  setup().Goals(kGoals, 0);
  for (auto _ : state) scan_goals(1);
  state.counters["checksum"] = SolverGoals.goals[0].value;
  int32_t accumulating = 0;
  for (const SGoalRecord& g : SolverGoals.goals) accumulating += g.accumulate != nullptr && g.param_index >= 0;
  state.counters["goals"] = accumulating;
}
BENCHMARK(BM_ScanGoals)->Unit(benchmark::kMicrosecond);

// The surface goals' sums of the bare walk, by the goal of the face.
std::vector<SBareSums> SurfaceSums;
int32_t SurfaceGoalCount = 1;

// A face's visit from its fluid cell hands the pressure to the face's goal.
int32_t bare_surface_goals(SFpInfo* p, int32_t, void*) {
  if (p->face == nullptr || p->onFace != 0 || GoalQueryList.entries.empty() || !GoalQueryList.entries[0].active)
    return 0;
  const double v = GoalQueryList.entries[0].value, w = p->area;
  SBareSums& s = SurfaceSums[static_cast<size_t>(p->face->fid * SurfaceGoalCount / kCells)];
  s.weight += w;
  s.value += v * w;
  s.min = std::min(s.min, v);
  s.max = std::max(s.max, v);
  return 0;
}

void BM_BareSurfaceWalk(benchmark::State& state) {
  SurfaceGoalCount = static_cast<int32_t>(state.range(0));
  setup().FacesOf(SurfaceGoalCount);
  setup().Goals(0, SurfaceGoalCount);
  for (auto _ : state) {
    SurfaceSums.assign(static_cast<size_t>(SurfaceGoalCount), SBareSums{});
    ScanField(&GoalQueryList, bare_surface_goals, SCAN_CELLS | SCAN_FACES);
  }
  state.counters["checksum"] = SurfaceSums[0].value / SurfaceSums[0].weight;
}
BENCHMARK(BM_BareSurfaceWalk)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_SurfaceGoals(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  setup().FacesOf(n);
  setup().Goals(0, n);
  for (auto _ : state) scan_goals(1);
  state.counters["checksum"] = SolverGoals.goals[0].value;
}
BENCHMARK(BM_SurfaceGoals)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
