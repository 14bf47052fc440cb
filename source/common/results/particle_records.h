// The records of a particle study as the results library keeps them in
// memory: the options every path of a run shares, one particle path, the
// wall conditions of a run, and the study's results (particle values with
// their ranges, injections with their trajectory records, per-wall-face
// arrays). The integrator (flowpath3, ps_walls), the run (w_flowpath_proc,
// flowpath_mt3), the study objects and the ".ps_data" file all work on
// these; the file layout itself is in ps_data_file.h.
//
// Kept apart from section_records.h: the paths hold the growable c_array
// template, whose name the section records' plain c_array would clash with
// in one unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "common/results/flowpath_records.h"

class CDependency;
struct FP_EVALUATOR_POOL;

// PS_OPTIONS::flags (2, 4 and 16 as for flow trajectories).
enum : int32_t {
  PS_FLAG_FORWARD = 2,
  PS_FLAG_BOTH = 4,
  PS_FLAG_THIN = 16,
  PS_FLAG_EROSION = 0x40,
  PS_FLAG_ACCUMULATION = 0x200,
};

// The largest number of steps a study may ask for; more is clamped (with a
// log line) so that a closed orbit with unbounded length and time ends.
inline constexpr int32_t kMaxParticleSteps = 1000000;

// One particle value a path records: its parameter id (150-158 or 199) and
// its position in the exported particle value list.
struct PS_PARAM_ENTRY {
  int32_t id = 0;
  int32_t table_index = -1;
  GUID key = GUID_NULL;
};

// The particle material: gravity and the temperature-dependent density and
// specific heat (owned by the options block).
struct PS_MATERIAL {
  double gravity[3] = {0.0, 0.0, 0.0};
  CDependency* density = nullptr;
  CDependency* specific_heat = nullptr;
};

// Index of the erosion dependencies in PS_OPTIONS::erosion.
enum : int32_t { PS_EROSION_K = 0, PS_EROSION_DIAMETER = 1, PS_EROSION_ANGLE = 2, PS_EROSION_EXPONENT = 3 };

// Read-only during a run and shared by every worker.
struct PS_OPTIONS {
  int32_t particle_mode = 0;         // 0 massless tracer, else inertial particles
  int32_t mesh_walls = 0;            // 1 walls from the mesh cells, 0 from the model geometry
  uint8_t start_correction = 0;      // move start points off walls first
  float correction_direction[3] = {0.0f, 0.0f, 0.0f};
  double max_length = 0.0;
  double max_time = 0.0;
  int32_t max_steps = 0;
  int32_t flags = 0;                 // PS_FLAG_*
  double region[6] = {0, 0, 0, 0, 0, 0};  // xmin, xmax, ymin, ymax, zmin, zmax
  PS_MATERIAL material;
  std::vector<PS_PARAM_ENTRY> values;     // requested particle values, recorded in this order
  CDependency* erosion[4] = {nullptr, nullptr, nullptr, nullptr};  // K, h(d), f(theta), n(|V|)
  // Per-wall-face arrays of the injection being run (the study's); each
  // may be null. wall_face_count is their length.
  double* erosion_mass = nullptr;
  double* erosion_depth = nullptr;
  int32_t* impact_count = nullptr;
  double* accumulation_mass = nullptr;
  double* accumulation_height = nullptr;
  int32_t* particle_count = nullptr;
  int32_t wall_face_count = 0;

  PS_OPTIONS() = default;
  PS_OPTIONS(const PS_OPTIONS&) = delete;
  PS_OPTIONS& operator=(const PS_OPTIONS&) = delete;
  ~PS_OPTIONS() { ReleaseDependencies(); }
  // Releases the density, specific-heat and four erosion dependencies and
  // nulls them.
  void ReleaseDependencies();
};

// What one path did to one wall face. A path keeps its contributions and
// the run adds them to the study's arrays in path order after each batch,
// so the arrays are the same for any number of workers.
struct PS_WALL_CONTRIBUTION {
  int32_t face = -1;
  double erosion_mass = 0.0;
  double erosion_depth = 0.0;
  int32_t impacts = 0;
  double accumulation_mass = 0.0;
  double accumulation_height = 0.0;
  int32_t particles = 0;
};

// One particle path. The copy constructor makes a fresh empty path. The
// evaluator pool is made by the trace on the thread that traces the path
// (a run's worker frees it again when the trace is done).
struct PS_PATH {
  FP_START start{};
  int32_t point_count = 0;
  int32_t backward_stop_code = 0;
  int32_t stop_code = 0;
  c_array<double, 500> values;   // point_count rows of options.values.size() doubles
  c_array<uint8_t, 500> flags;   // 1 continues the previous point, 0 after a periodic jump
  int32_t wall_interactions = 0;
  int32_t steps = 0;
  double time = 0.0;
  double length = 0.0;
  FP_EVALUATOR_POOL* pool = nullptr;
  std::vector<PS_WALL_CONTRIBUTION> wall_contributions;

  PS_PATH();
  PS_PATH(const PS_PATH&);
  PS_PATH& operator=(const PS_PATH&) = delete;
  ~PS_PATH();
};

// One wall condition of a run.
struct PS_WALL_CONDITION {
  std::u16string name;
  int32_t kind = 0;                       // low byte: 1 ideal reflection, 2 restitution, else absorb
  CDependency* normal_restitution = nullptr;
  CDependency* tangential_restitution = nullptr;
  CDependency* wall_density = nullptr;
  int32_t face_count = 0;

  PS_WALL_CONDITION() = default;
  PS_WALL_CONDITION(PS_WALL_CONDITION&& other) noexcept;
  PS_WALL_CONDITION& operator=(PS_WALL_CONDITION&& other) noexcept;
  PS_WALL_CONDITION(const PS_WALL_CONDITION&) = delete;
  PS_WALL_CONDITION& operator=(const PS_WALL_CONDITION&) = delete;
  ~PS_WALL_CONDITION();
};

// The wall conditions of the current run (one table per library instance):
// the conditions and, once a face was marked, each wall face's condition
// (a 16-bit index; at most 65,535 conditions).
struct PS_WALL_TABLE {
  std::vector<PS_WALL_CONDITION> conditions;
  std::vector<uint16_t> face_index;  // empty until a face is marked
};

// One particle value a study carries, with its range over every point.
struct SPsParamRange {
  GUID key = GUID_NULL;
  int32_t id = 0;             // 150, 151, 152 are X, Y, Z
  int32_t table_index = -1;   // position in the particle value list; -1 unknown id
  uint8_t empty = 1;
  double min = 0.0;
  double max = 0.0;

  // Widens the range by one value (the first sets both bounds).
  void Merge(double value) {
    if (empty) { min = max = value; empty = 0; return; }
    if (value < min) min = value;
    if (value > max) max = value;
  }
};

struct SPsTrajectory {
  double start[3] = {0.0, 0.0, 0.0};
  int32_t values_offset = 0;   // absolute file offset of the point values
  int32_t flags_offset = -1;   // absolute file offset of the segment flags; -1 none stored
  int32_t backward_stop_code = 0;
  int32_t stop_code = 0;
  int32_t wall_interactions = 0;
  int32_t steps = 0;
  int32_t point_count = 0;
  double time = 0.0;
  double length = 0.0;
  double mass_flow = 0.0;
};

// Per-injection wall parameter keys, in file order.
enum : int32_t {
  PS_KEY_EROSION_MASS = 0,
  PS_KEY_EROSION_DEPTH = 1,
  PS_KEY_ACCUMULATION_MASS = 2,
  PS_KEY_ACCUMULATION_HEIGHT = 3,
  PS_KEY_PARTICLE_COUNT = 4,
};

struct SPsInjection {
  std::u16string id;     // the injection's GUID text, compared without regard to case
  std::u16string name;
  std::vector<SPsTrajectory> trajectories;
  GUID keys[5] = {GUID_NULL, GUID_NULL, GUID_NULL, GUID_NULL, GUID_NULL};
};

// What a calculated or loaded study holds: the file's identity, the
// particle values, the injections and the per-injection wall arrays (one
// value per wall face of the loaded field).
struct SPsStudyResults {
  GUID results_id = GUID_NULL;
  GUID study_id = GUID_NULL;
  std::vector<SPsParamRange> values;
  std::vector<SPsInjection> injections;
  std::vector<std::vector<double>> erosion_mass;
  std::vector<std::vector<double>> erosion_depth;
  std::vector<std::vector<double>> accumulation_mass;
  std::vector<std::vector<double>> accumulation_height;
  std::vector<std::vector<int32_t>> particle_count;
  std::vector<std::vector<int32_t>> impact_count;  // the run's only; never stored

  void Clear() { *this = SPsStudyResults(); }
};
