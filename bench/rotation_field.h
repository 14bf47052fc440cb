// The rigid-rotation field of the trajectory and particle benches, loaded
// into the bench process through the library's own load export: the test
// fixture's field over [-1,1] x [-1,1] x [0,0.25] in 32 x 32 x 2 cells, and
// ring starts at radii 0.2 to 0.8.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "services/fake_host.h"
#include "support/field_fixture.h"
#include "common/results/flowpath_records.h"

extern "C" {
int32_t InitUserDLL3();
int32_t LoadFlowField(const void* path);
int32_t set_v_int_arr(int32_t index, int32_t value);
int32_t SetProjectData(IUnknown* project);
}

namespace benchfield {

constexpr int kRingStarts = 256;

struct SRotationField {
  std::filesystem::path dir;
  fake::FolderProject* project = nullptr;
  bool ready = false;

  // Writes and loads the field once; `slots` adds value slots to the
  // fixture's, `regions` then adjusts each cell's region record.
  bool Load(const std::vector<testsupport::SFieldSlot>& slots = {},
            const std::function<void(SUBDOMAIN*)>& regions = {}) {
    if (ready) return true;
    char pattern[] = "/tmp/qv_rotbench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    dir = pattern;
    testsupport::SFieldSetup setup = testsupport::default_field();
    const int32_t cells[3] = {32, 32, 2};
    const double box[6] = {-1, 1, -1, 1, 0, 0.25};
    std::memcpy(setup.cells, cells, sizeof cells);
    std::memcpy(setup.box, box, sizeof box);
    setup.slots.insert(setup.slots.end(), slots.begin(), slots.end());
    const std::string field = testsupport::write_field_file((dir / "rotation.fld").string(), setup);
    if (field.empty()) return false;
    project = new fake::FolderProject(dir.string());
    SetProjectData(project);
    if (InitUserDLL3() != 1) return false;
    set_v_int_arr(106, 1);
    const std::u16string wide(field.begin(), field.end());
    if (LoadFlowField(wide.c_str()) != 1) return false;
    for (int32_t c = 0; c < nCells; ++c) {
      SUBDOMAIN* region = Cells[c]->cv[0].subdomain;
      region->slot_T = testsupport::FIELD_SLOT_T;
      if (regions) regions(region);
    }
    ready = true;
    return true;
  }
};

// Starts on rings of radius 0.2 to 0.8 at z = 0.1, each carrying `diameter`
// and a mass flow of 1e-4 kg/s (unused by streamlines).
inline std::vector<FP_START> RingStarts(double diameter = 0.0) {
  std::vector<FP_START> starts(kRingStarts);
  for (int i = 0; i < kRingStarts; ++i) {
    const double radius = 0.2 + 0.6 * i / (kRingStarts - 1), angle = 0.4 * i;
    FP_START& s = starts[size_t(i)];
    s = FP_START{};
    s.position[0] = float(radius * std::cos(angle));
    s.position[1] = float(radius * std::sin(angle));
    s.position[2] = 0.1f;
    s.diameter = diameter;
    s.mass_flow = 1e-4;
  }
  return starts;
}

// A forward flow-path request over the ring starts, up to `time` seconds,
// on `workers` workers (the library's worker setting is set here).
inline FLOW_PATH RingRequest(std::vector<FP_START>& starts, double time, int32_t workers) {
  FLOW_PATH r{};
  r.starts = starts.data();
  r.start_count = int32_t(starts.size());
  r.options.mesh_walls = 1;
  r.options.plane_normal[1] = 1;
  r.options.max_length = 1e3;
  r.options.max_time = time;
  r.options.flags = FP_FLAG_FORWARD;
  r.options.colour_param = -1;
  set_v_int_arr(109, workers - 1);
  return r;
}

// A 64-bit FNV-1a hash of everything a run stored, printed as the bench's
// label: equal labels mean bit-identical results.
struct SBits {
  uint64_t hash = 1469598103934665603ull;
  void Add(const void* data, size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ b[i]) * 1099511628211ull;
  }
  std::string Label() const {
    char text[32];
    std::snprintf(text, sizeof text, "bits=%016llx", static_cast<unsigned long long>(hash));
    return text;
  }
};

// What the process (every thread, the finished ones included) used between
// Start and Add, summed over a benchmark's requests: CPU seconds, context
// switches a thread gave up the processor for (waits) or was taken off it
// (preemption), and minor page faults. CPU per point does not depend on how
// many cores other jobs leave free the way wall time does: more CPU per
// point with more workers is work the workers add (contention, shared
// memory traffic), fewer cores only stretch the wall time.
struct SUsage {
  double cpu = 0;
  double waits = 0, preempted = 0, faults = 0;
  rusage at{};
  static double Seconds(const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); }
  void Start() { getrusage(RUSAGE_SELF, &at); }
  void Add() {
    rusage now{};
    getrusage(RUSAGE_SELF, &now);
    cpu += Seconds(now.ru_utime) + Seconds(now.ru_stime) - Seconds(at.ru_utime) - Seconds(at.ru_stime);
    waits += double(now.ru_nvcsw - at.ru_nvcsw);
    preempted += double(now.ru_nivcsw - at.ru_nivcsw);
    faults += double(now.ru_minflt - at.ru_minflt);
  }
  // Counters: CPU microseconds a point, and per request the waits,
  // preemptions and faults.
  template <class State>
  void Report(State& state, int64_t points) const {
    const double requests = double(state.iterations());
    state.counters["cpu_us_point"] = points > 0 ? 1e6 * cpu / double(points) : 0.0;
    state.counters["waits"] = waits / requests;
    state.counters["preempted"] = preempted / requests;
    state.counters["faults"] = faults / requests;
  }
};

}  // namespace benchfield
