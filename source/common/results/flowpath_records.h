// The records of the flow trajectories (FlowPath_mt, FREE_FlowPath_mt) as
// the library and its clients compile them: the request with its options
// and start points, the traced trajectories and their wall impacts. In
// memory only; addresses are pointer-sized. The caller owns FLOW_PATH and
// its start array; FlowPath_mt creates the trajectories and
// FREE_FlowPath_mt releases them.
//
// Kept apart from fieldviewer_api.h (which declares the function types)
// because the trajectories hold the growable c_array template, whose name
// the section records' plain c_array would clash with in one unit.
#pragma once

#include <cstdint>
#include <vector>

#include "common/geometry/c_arrays.h"

class CDependency;
struct SPointParameter;
struct FP_EVALUATOR_POOL;

// FP_OPTIONS::flags
enum : int32_t {
  FP_FLAG_BACKWARD = 1,
  FP_FLAG_FORWARD = 2,
  FP_FLAG_BOTH = 4,         // backward first, then forward
  FP_FLAG_THIN = 16,        // thin the points after tracing
  FP_FLAG_RAW_VALUES = 0x80,  // record every cell variable of the point raw
  FP_FLAG_NO_POINTS = 0x100,  // store no points
};

// Stop codes of a trajectory.
enum : int32_t {
  FP_STOP_NONE = 0,          // the start point lies in no mesh cell
  FP_STOP_END = 1,           // an opening, a boundary that ends paths, or a boundary in plane mode
  FP_STOP_LENGTH = 2,        // |length| reached the maximum length
  FP_STOP_TIME = 3,          // |time| reached the maximum time
  FP_STOP_NO_VALUES = 4,     // no flow values at the point
  FP_STOP_WALL_NO_CELL = 5,  // moved onto a wall and then in no mesh cell
  FP_STOP_WALL_HIT = 6,      // a particle hit a wall and reflection is off
  FP_STOP_POROUS = 7,        // particle mode: porous fraction >= 0.999999
  FP_STOP_LEFT_DOMAIN = 10,  // left the domain box with less than 1e-5 of the step inside
  FP_STOP_NO_CV = 11,        // walls from the mesh: the next point lies in no control volume
  FP_STOP_STEPS = 14,        // the number of steps reached the maximum
  FP_STOP_STALL = 15,        // more than 300 consecutive steps in one mesh cell
  FP_STOP_PASSES = 16,       // more than 100 passes in one step, or the point storage could not grow
};

// A temperature-dependent property of the particle material: the constant,
// or (table flag set) the table read by linear interpolation, clamped at
// both ends; temperatures ascending.
struct FP_PROPERTY {
  int32_t use_table;
  double constant;
  const double* values;
  const double* temperatures;
  int32_t length;
};

struct FP_PARTICLE_MATERIAL {
  double gravity[3];
  FP_PROPERTY density;
  FP_PROPERTY specific_heat;
};

struct FP_OPTIONS {
  int32_t particle_mode;     // 0 streamlines; else particles with mass
  int32_t mesh_walls;        // 1 walls from the mesh cells, 0 from the model geometry
  int32_t plane_mode;        // non-zero: the velocity is projected onto the plane of plane_normal
  double plane_normal[3];    // unit normal
  double max_length;         // m; |length| >= this stops
  double max_time;           // s; |time| >= this stops
  int32_t max_steps;         // steps of a trace; <= 0 means 1,000,000
  int32_t flags;             // FP_FLAG_*
  int32_t param_guid_count;  // visualization parameters to record at each point
  const char16_t* const* param_guids;  // param_guid_count zero-terminated GUID texts
  int32_t colour_param;      // index in the GUID list, -1 none
  double colour_min;
  double colour_max;
  int32_t colour_levels;
  FP_PARTICLE_MATERIAL material;   // particle mode only
  CDependency* dependencies[2];    // owned, released by FREE_FlowPath_mt
  const int32_t* particle_params;  // positions in the particle value list
  int32_t particle_param_count;
  uint8_t reflection;              // 1: a particle that hits a wall is reflected
  void* owned[6];                  // owned arrays, released by FREE_FlowPath_mt
  const SPointParameter* param_list;  // recorded_count parameters, built by FlowPath_mt for the call
  int32_t recorded_count;          // recorded values per point
};

// The start of one trajectory or particle path.
struct FP_START {
  float position[3];
  int32_t velocity_given;     // non-zero: `velocity` is the start velocity
  int32_t temperature_given;  // non-zero: `temperature` is absolute, else an offset to the fluid's
  double velocity[3];         // m/s
  double relative_speed;      // m/s along the mass flux when the velocity is not given
  double temperature;         // K
  double diameter;            // m
  double mass_flow;           // kg/s carried by the path (particle-study statistics)
  double density;             // kg/m^3, written by the tracer in particle mode
};

// A particle's hit on a wall.
struct FP_WALL_IMPACT {
  double point[3];
  double normal[3];          // unit, from the wall point toward the point beyond the wall
  double angle;              // rad
  double tangential_speed;   // m/s
  double normal_speed;       // m/s
  uint8_t reflected;
};

// One traced trajectory. The per-point arrays hold point_count points (their
// own counts may be larger): positions 3 floats per point; times and lengths
// negative on the backward part; values recorded_count doubles per point;
// flags 1, or 0 on the first point after a periodic jump; particle values
// particle_param_count doubles per point. A trajectory owns its arrays and
// its evaluator pool: the copy constructor makes a fresh empty trajectory
// (so a vector of n is built with n independent pools), and a vector of
// trajectories is never grown after it is filled.
struct FP_TRAJECTORY {
  FP_START* start = nullptr;
  c_array<float, 300> positions;
  c_array<float, 100> times;
  c_array<float, 100> lengths;
  c_array<double, 100> values;
  c_array<uint8_t, 100> flags;
  int32_t point_count = 0;
  int32_t stop_code = 0;
  c_array<double, 100> particle_values;
  int32_t wall_hits = 0;
  int32_t steps = 0;
  c_array<FP_WALL_IMPACT, 16> wall_impacts;
  double time = 0.0;
  double length = 0.0;
  FP_EVALUATOR_POOL* pool = nullptr;

  FP_TRAJECTORY();
  FP_TRAJECTORY(const FP_TRAJECTORY&);
  FP_TRAJECTORY& operator=(const FP_TRAJECTORY&) = delete;
  ~FP_TRAJECTORY();
  // Frees the per-point arrays, the wall impacts and the pool; the record
  // stays (a new pool is made on the next trace).
  void Clear();
};

struct FLOW_PATH {
  FP_START* starts;             // start_count records, the caller's
  int32_t start_count;          // negative counts as 0
  int32_t write_file;           // non-zero: write the flow-path file after tracing
  int32_t append;               // non-zero: append without a header
  const char16_t* file_path;    // zero-terminated; empty or null writes nothing
  FP_OPTIONS options;
  std::vector<FP_TRAJECTORY>* trajectories;  // made by FlowPath_mt, freed by FREE_FlowPath_mt
  int32_t next_index;           // the next trajectory a worker takes
};

static_assert(sizeof(FP_START) == 88);
static_assert(sizeof(FP_WALL_IMPACT) == 80);

