// Particle paths of a particle study beside flow trajectories, in this
// process, on the rigid rotation (u = -3y, v = 3x, w = 0) of air in the box
// [-1,1] x [-1,1] x [0,0.25] of 32 x 32 x 2 whole fluid cells:
//   - BM_FlowOneWorker: FlowPath_mt in flow mode with one worker, 256
//     starts on rings, forward for 2 s; traced points per second, with the
//     process's CPU time a point and the page faults of a request;
//   - BM_ParticlesOneWorker/D: RunParticlePool with one worker on the same
//     starts, particles of D um and 1000 kg/m^3 (100 um relax in 30 ms, 20
//     um in 1.2 ms and take some 300 sub-steps a corrector pass), forward
//     for 2 s, all fifteen particle values recorded; counters as above;
//   - BM_ParticleBatches: the 100 um run on one worker in batches of 20
//     starts on one run, each batch tracing into the paths of the one
//     before, as a study runs them; counters as above;
//   - BM_LongParticleBatches: the same batches traced for 40 s, a batch's
//     rows more than the allocator would keep if they were freed;
//   - BM_ParticleWorkers/N: the 100 um run on N workers, with the CPU time
//     a point and the waits, preemptions and page faults of a request;
//   - BM_WallParticleWorkers/N: the particle run with heavy particles
//     (1 mm) that leave the rings, strike a reflecting model wall across
//     the box at z = 0.05 under gravity, and erode it; the wall
//     contributions are merged after the run as a study merges them.
// Each benchmark reports a checksum of what it computed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "services/fake_host.h"
#include "support/field_fixture.h"
#include "rotation_field.h"
#include "common/results/flowpath_records.h"
#include "viewer/modules/eval/wall_store.h"
#include "common/results/particle_records.h"
#include "viewer/paths/flowpath_mt3.h"
#include "viewer/paths/ps_walls.h"
#include "viewer/paths/ptk_parameters.h"
#include "viewer/paths/w_flowpath_mt.h"
#include "viewer/paths/w_flowpath_proc.h"


namespace {

namespace fs = std::filesystem;

constexpr int kStarts = benchfield::kRingStarts;
constexpr double kTime = 2.0;
// Slots of the air's properties beyond the fixture's own.
constexpr int32_t kSlotVisc = 9, kSlotCp = 10, kSlotPr = 11, kSlotSound = 12;

bool LoadField() {
  static benchfield::SRotationField field;
  return field.Load(
      {{kSlotVisc, [](const double*) { return 1.8e-5; }},
       {kSlotCp, [](const double*) { return 1005.0; }},
       {kSlotPr, [](const double*) { return 0.7; }},
       {kSlotSound, [](const double*) { return 340.0; }}},
      [](SUBDOMAIN* region) {
        region->slot_visc = kSlotVisc;
        region->slot_Cp = kSlotCp;
        region->slot_Pr = kSlotPr;
        region->slot_sound = kSlotSound;
        region->stored_sound = 1;
      });
}


CDependency* constant(double value) {
  auto* d = new CDependency();
  d->kind = DEP_CONSTANT;
  d->constant = value;
  return d;
}

// Flow mode on `workers` workers; the points traced and a checksum.
int64_t TraceFlow(int32_t workers, double* checksum, benchfield::SBits* bits = nullptr) {
  std::vector<FP_START> starts = benchfield::RingStarts();
  FLOW_PATH r = benchfield::RingRequest(starts, kTime, workers);
  int64_t points = 0;
  if (FlowPath_mt(&r) == 1)
    for (const FP_TRAJECTORY& t : *r.trajectories) {
      points += t.point_count;
      if (t.point_count > 0) *checksum += t.positions.data[3 * (t.point_count - 1)];
      if (bits != nullptr && t.point_count > 0) bits->Add(t.positions.data, 3 * sizeof(float) * size_t(t.point_count));
    }
  FREE_FlowPath_mt(&r);
  return points;
}

// The particle run on `workers` workers: light particles on the rings, or
// heavy ones onto the wall (erosion arrays of `erosion`).
int64_t TraceParticles(int32_t workers, double diameter, bool walls, std::vector<double>* erosion,
                       double* checksum, benchfield::SBits* bits = nullptr, int32_t batch = 0,
                       double time = kTime) {
  std::vector<FP_START> starts = benchfield::RingStarts(diameter);
  PS_RUN run;
  PS_OPTIONS& o = run.options;
  o.particle_mode = 1;
  o.mesh_walls = walls ? 0 : 1;
  o.max_length = 1e3;
  o.max_time = time;
  o.flags = PS_FLAG_FORWARD;
  for (int k = 0; k < 6; ++k) o.region[k] = k % 2 == 0 ? -10.0 : 10.0;
  o.material.density = constant(1000.0);
  o.material.specific_heat = constant(800.0);
  if (walls) {
    o.material.gravity[2] = -9.81;
    o.erosion[PS_EROSION_K] = constant(2e-9);
    o.erosion[PS_EROSION_DIAMETER] = constant(1.0);
    o.erosion[PS_EROSION_ANGLE] = constant(1.0);
    o.erosion[PS_EROSION_EXPONENT] = constant(2.5);
    erosion->assign(size_t(nFw_total), 0.0);
    o.erosion_mass = erosion->data();
    o.wall_face_count = nFw_total;
  }
  for (int32_t row = 0; row < PTK_ROWS; ++row) {
    PS_PARAM_ENTRY e;
    e.id = get_PTK_PARAMETERS()[row].id;
    e.table_index = row;
    o.values.push_back(e);
  }
  set_v_int_arr(109, workers - 1);
  int64_t points = 0;
  // One run of every start, or batches of `batch` starts on the one run as
  // a study runs them (each batch tracing into the paths of the one before).
  const int32_t step = batch > 0 ? batch : kStarts;
  for (int32_t done = 0; done < kStarts; done += step) {
    run.starts = starts.data() + done;
    run.start_count = std::min(step, kStarts - done);
    if (RunParticlePool(&run) != 1) break;
    for (PS_PATH& p : *run.results) {
      points += p.point_count;
      // The last point's X coordinate.
      if (p.point_count > 0) *checksum += p.values.data[int64_t(p.point_count - 1) * PTK_ROWS + FindParticleValueIndex(150)];
      if (bits != nullptr && p.point_count > 0) {
        bits->Add(p.values.data, sizeof(double) * size_t(p.values.count));
        bits->Add(p.flags.data, size_t(p.flags.count));
        bits->Add(&p.stop_code, sizeof p.stop_code);
      }
      if (walls) MergeWallContributions(o, &p);
    }
  }
  return points;
}

bool LoadWalls() {
  if (!LoadField()) return false;
  // The wall across the box at z = 0.05, facing up, where paths do not end
  // (the cells below it keep their flow values).
  evaltest::fill_wall_store(
      {{{-1, -1, 0.05f, 1, -1, 0.05f, 1, 1, 0.05f}, 0}, {{-1, -1, 0.05f, 1, 1, 0.05f, -1, 1, 0.05f}, 0}});
  // The bottom side's faces are the mesh's wall faces of the struck cells.
  for (int32_t i = 0; i < nFw_total; ++i)
    if (Fw_total[i].type == FW_FE + 4) Fw_total[i].type = 0;
  if (g_wall_conditions.conditions.empty()) {
    PS_WALL_CONDITION c;
    c.kind = 2;
    c.normal_restitution = constant(0.8);
    c.tangential_restitution = constant(0.95);
    c.wall_density = constant(7800.0);
    g_wall_conditions.conditions.push_back(std::move(c));
  }
  return true;
}

// Times trace(&sum, nullptr) per iteration and reports the points, their
// checksum and the process usage; labelled runs then trace once more with
// trace(&ignored, &bits) for the label of the paths' bits.
template <class Trace>
void RunTraces(benchmark::State& state, Trace trace, bool labelled) {
  if (!LoadField()) return state.SkipWithError("the field did not load");
  double sum = 0;
  int64_t points = 0;
  benchfield::SUsage usage;
  for (auto _ : state) {
    usage.Start();
    points += trace(&sum, nullptr);
    usage.Add();
  }
  state.counters["points"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
  state.counters["checksum"] = sum / double(state.iterations());
  usage.Report(state, points);
  if (!labelled) return;
  benchfield::SBits bits;
  double ignored = 0;
  trace(&ignored, &bits);
  state.SetLabel(bits.Label());
}

void BM_FlowOneWorker(benchmark::State& state) {
  RunTraces(state, [](double* sum, benchfield::SBits* bits) { return TraceFlow(1, sum, bits); }, true);
}
BENCHMARK(BM_FlowOneWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticlesOneWorker(benchmark::State& state) {
  const double diameter = 1e-6 * double(state.range(0));
  RunTraces(
      state,
      [diameter](double* sum, benchfield::SBits* bits) {
        return TraceParticles(1, diameter, false, nullptr, sum, bits);
      },
      true);
}
BENCHMARK(BM_ParticlesOneWorker)->Arg(100)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 100 um run on one worker in batches of 20, as a study runs them. The
// diameter is the one-run benchmark's, 1e-6 * 100, so that the label is the
// one-run label.
void BM_ParticleBatches(benchmark::State& state) {
  RunTraces(
      state,
      [](double* sum, benchfield::SBits* bits) {
        return TraceParticles(1, 1e-6 * 100.0, false, nullptr, sum, bits, 20);
      },
      true);
}
BENCHMARK(BM_ParticleBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same batches traced for 40 s: paths of some 265 points, whose rows
// (32 KB a path), if they were freed after a batch, would leave more free
// memory at the heap's end than the allocator keeps.
void BM_LongParticleBatches(benchmark::State& state) {
  RunTraces(
      state,
      [](double* sum, benchfield::SBits* bits) {
        return TraceParticles(1, 1e-6 * 100.0, false, nullptr, sum, bits, 20, 40.0);
      },
      true);
}
BENCHMARK(BM_LongParticleBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleWorkers(benchmark::State& state) {
  const auto workers = int32_t(state.range(0));
  RunTraces(
      state,
      [workers](double* sum, benchfield::SBits* bits) {
        return TraceParticles(workers, 1e-4, false, nullptr, sum, bits);
      },
      false);
}
BENCHMARK(BM_ParticleWorkers)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WallParticleWorkers(benchmark::State& state) {
  if (!LoadWalls()) return state.SkipWithError("the field did not load");
  double sum = 0, eroded = 0;
  int64_t points = 0;
  std::vector<double> erosion;
  benchfield::SBits bits;
  benchfield::SUsage usage;
  for (auto _ : state) {
    bits = benchfield::SBits{};
    usage.Start();
    points += TraceParticles(int32_t(state.range(0)), 1e-3, true, &erosion, &sum, &bits);
    usage.Add();
    for (double e : erosion) eroded += e;
  }
  usage.Report(state, points);
  bits.Add(erosion.data(), sizeof(double) * erosion.size());
  state.SetLabel(bits.Label());
  state.counters["points"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
  state.counters["checksum"] = sum / double(state.iterations());
  state.counters["erosion"] = eroded / double(state.iterations());
}
BENCHMARK(BM_WallParticleWorkers)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
