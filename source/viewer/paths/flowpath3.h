// The step routines that flow trajectories and particle paths share: the
// drag law of a sphere (subsonic and supersonic forms), the exponential
// relaxation of a particle's velocity toward the flow, where a segment
// leaves a box, the particle's momentum and heat relaxation rates, its body
// acceleration (gravity with buoyancy, rotating-frame terms), and the flow
// at a point of the path.
//
// All quantities are SI. The routines are called for every pass of every
// step of every path, on the tracing threads; they read the loaded field and
// the path's own point and evaluator pool only.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "common/results/flowpath_records.h"
#include "viewer/load/point_evaluator.h"
#include "common/results/particle_records.h"
#include "viewer/paths/fp_evaluator_pool.h"
#include "viewer/paths/ptk_parameters.h"

struct TRAJ_POINT;

// What a trace reads of the loaded field, gathered once before tracing (on
// the caller's thread when traces run in parallel).
struct SFlowPathField {
  double domain[6] = {0, 0, 0, 0, 0, 0};  // xmin, xmax, ymin, ymax, zmin, zmax
  int32_t periodic[3] = {0, 0, 0};
  int32_t symmetry = 0;            // bit k: box face k (xmin, xmax, ymin, ...) is a symmetry plane
  double near_wall_length = 0.0;   // G of the near-wall step limit, m; 0 when not set
  uint8_t has_geometry = 0;        // the model geometry's wall triangles are at hand
  int32_t flat_axis = -1;          // the out-of-plane axis of a two-dimensional calculation, -1 none
  uint8_t wall_motion = 0;         // the results give some wall face a velocity
  SPointParameter fluid_temperature, sound_speed, heat_ratio;
  uint8_t has_fluid_temperature = 0, has_sound_speed = 0, has_heat_ratio = 0;
  // The three (those present) share one evaluator target of a control
  // volume, so that a particle step reads them in one interpolation.
  uint8_t point_set = 0;
};

// Fills `field` from the loaded field and brings the model geometry cache
// up to date; false without a loaded mesh.
bool FlowPathPrepareField(SFlowPathField* field);
// The point parameters a particle reads (its point's parameter slots): the
// fluid temperature, and in a gas the speed of sound and the heat ratio,
// those the field has.
SPointParameterSlots FlowPathPointParameters(const SFlowPathField& field);
// Lets a particle path's pool read those with the flow values, where its
// flow options are the particle's and they form a set; else none.
void FlowPathReadPointParameters(const SFlowPathField& field, FP_EVALUATOR_POOL* pool);

// Values kept with the exact bits of the N arguments each was computed
// from, the last K computed: Get computes again only for arguments whose
// bits none of them holds (the oldest then gives way), so what it gives is
// bit for bit what computing it afresh gives. More than one pays where an
// interpolated argument takes a few values in turn (a constant property
// interpolated between tops differs in its last bits from point to point).
template <int N, int K = 1>
class CKeptValue {
 public:
  template <class F>
  double Get(const std::array<double, N>& args, F compute) {
    std::array<uint64_t, N> bits;
    for (int i = 0; i < N; ++i) bits[size_t(i)] = std::bit_cast<uint64_t>(args[size_t(i)]);
    for (int k = 0; k < m_held; ++k)
      if (m_bits[size_t(k)] == bits) return m_values[size_t(k)];
    const int k = m_held < K ? m_held++ : m_next;
    m_next = (k + 1) % K;
    m_values[size_t(k)] = compute();
    m_bits[size_t(k)] = bits;
    return m_values[size_t(k)];
  }

 private:
  std::array<std::array<uint64_t, N>, K> m_bits{};
  std::array<double, K> m_values{};
  int m_held = 0;  // entries in use, the first m_held
  int m_next = 0;  // the entry the next new value replaces once all are in use
};

// What a particle's rates and recorded values compute again and again
// from the same arguments along a path: the material at a temperature (a
// step starts at the temperature its point was recorded with), the
// diameter of a particle of unchanged mass, the Prandtl number's power.
// One memo serves one path and its material, on one thread.
struct SParticleRateMemo {
  CKeptValue<1> density, specific_heat;  // of the path's material at T
  CKeptValue<3> diameter;                // d0 cbrt(rho0 / rho_p) of (d0, rho0, rho_p)
  // Pr^0.33, and the compressible drag law's exp(-0.247 Re_S) of Re_S and
  // exp(-q) of q = mu / (rho_f c d): of interpolated fluid properties, which
  // where the field's are uniform take a few values in turn.
  static constexpr int kFluidKept = 8;
  CKeptValue<1, kFluidKept> prandtl_power;
  CKeptValue<1, kFluidKept> slip_decay, rarefied_decay;
};

// Drag coefficient times the particle Reynolds number. Arguments: relative
// Mach number, particle Reynolds number, specific heat ratio, the fluid's
// dynamic viscosity, density and speed of sound, the particle diameter,
// fluid and particle temperatures. At Re = 0 the compressible form stays
// finite (a particle at rest in still gas). A memo (may be null) keeps the
// compressible law's exponentials of the fluid's properties.
double DragSubsonic(double M, double Re, double gamma, double mu, double rho_f, double c, double d, double T_f,
                    double T_p, uint8_t compressible, SParticleRateMemo* memo = nullptr);
double DragSupersonic(double M, double Re, double gamma, double mu, double rho_f, double c, double d, double T_f,
                      double T_p);
// result = v relaxed toward u over dt with rate k and constant acceleration
// a; u itself when inertial is 0.
void RelaxVelocity(const double v[3], double result[3], const double u[3], double k, double dt, const double a[3],
                   int32_t inertial);
// Where the segment p0-p1 leaves the box: p1 is moved onto the exit face,
// *face gets 0-5 (xmin, xmax, ymin, ymax, zmin, zmax), and the result is the
// fraction of the segment inside the box; -1 and 0 when it leaves through
// no face.
double SegmentBoxExit(const double box[6], const double p0[3], double p1[3], int32_t* face);

// A property of the particle material at temperature T: the constant, or
// the table interpolated and clamped at both ends.
double MaterialProperty(const FP_PROPERTY& property, double T);

// Flow velocity (mass fluxes over density), fluid temperature and density
// at the point; any output may be null. 0 when the point has no flow values.
int32_t FlowAtParticle(const SFlowPathField& field, FP_EVALUATOR_POOL* pool, TRAJ_POINT* point, double u[3],
                       double* T_f, double* rho_f);
// Momentum and heat relaxation rates (1/s) of a particle of start diameter
// d0 and start density rho0 with velocity v and temperature T_p at the
// point; left unchanged without flow values, 0 where the fluid or the
// material gives no usable viscosity, density or diameter.
void ParticleRates(const SFlowPathField& field, FP_EVALUATOR_POOL* pool, const FP_PARTICLE_MATERIAL& material,
                   double d0, double rho0, const double v[3], double T_p, TRAJ_POINT* point, double* k_v,
                   double* k_T);
// The same with the material's density rho_p and specific heat cp_p at
// T_p given.
void ParticleRatesAt(const SFlowPathField& field, FP_EVALUATOR_POOL* pool, double rho_p, double cp_p, double d0,
                     double rho0, const double v[3], double T_p, TRAJ_POINT* point, double* k_v, double* k_T);
// ParticleRatesAt where the flow at the point is known (u, T_f and rho_f as
// FlowAtParticle gave them, which left the point's flow values valid), with
// the parts that repeat along the path kept in `memo`.
void ParticleRatesWithFlow(const SFlowPathField& field, FP_EVALUATOR_POOL* pool, double rho_p, double cp_p, double d0,
                           double rho0, const double v[3], double T_p, TRAJ_POINT* point, const double u[3],
                           double T_f, double rho_f, SParticleRateMemo* memo, double* k_v, double* k_T);
// Body acceleration: gravity less buoyancy, and in a rotating frame (the
// whole domain's, else the point's region's) the centrifugal and Coriolis
// terms.
void ParticleAcceleration(double a[3], double rho_f, double rho_p, TRAJ_POINT* point, const double gravity[3],
                          const double v[3], const double u[3]);

// ---- particle paths of a particle study ----
//
// A study's path (PS_PATH) is traced by one worker at a time with the
// study's options (PS_OPTIONS), which every worker only reads. Material
// properties are property dependencies evaluated at a scalar argument.

// The conversions of the project's units, taken on the caller's thread
// before a run's workers start (the project interface is not called from
// the workers): for every unit quantity 0 .. 99, the value of 0 and of 1
// in the project's unit. Without a project every conversion is the
// identity.
void CaptureProjectUnits();
// An SI value in the project's unit of the quantity, and back; a quantity
// outside 0 .. 99, or one the project did not convert, is left as it is.
double ProjectToUserUnits(double value, int32_t quantity);
double ProjectFromUserUnits(double value, int32_t quantity);

// The value of a property dependency at a scalar argument (temperature,
// diameter, impact angle, speed or 0); 0 without a dependency. Formula
// kinds are evaluated under one lock: the formula variables are module
// state.
double EvaluateProperty(CDependency* dependency, double argument);
// A particle's start velocity where the start record gives none: the flow
// velocity m / rho plus the relative speed along the mass flux m; 0 where
// the mass flux is 0.
void StartVelocityAlongFlow(const double m[3], double rho, double relative_speed, double v[3]);

// The state of one particle trace: its options, its path and the field
// data the trace reads.
struct SParticleTrace {
  const PS_OPTIONS* options = nullptr;
  PS_PATH* path = nullptr;
  SFlowPathField field;
  int64_t max_steps = kMaxParticleSteps;
  bool inertial = true;
  bool mesh_walls = true;
  double tolerance = 0.0;  // the snap tolerance of start points
  bool opening_exit = false;  // the last step ended where it left the fluid through an opening
  SParticleRateMemo memo;  // the rates' repeated parts along this path
};

// Empties the path for another trace: no points, stop codes, wall
// interactions, steps, time, length or wall contributions; its rows keep
// their storage.
void ClearParticlePath(PS_PATH* path);
// Traces path->start into path (cleared first, as ClearParticlePath). `field` is the data gathered by FlowPathPrepareField; null
// gathers them here. A path without a pool gets one.
void TraceParticle(const PS_OPTIONS* options, PS_PATH* path, const SFlowPathField* field = nullptr);
// One run from the start point, direction +1 (forward) or -1 (backward).
void TraceParticleDirection(SParticleTrace* trace, int32_t direction);
// One adaptive step from `point`: 1 with the next point, velocity,
// temperature, the signed time step and the new step factor; 0 with the
// path's stop code set.
int32_t ParticleStep(SParticleTrace* trace, TRAJ_POINT* point, const double velocity[3], double temperature,
                     TRAJ_POINT* next, double next_velocity[3], double* next_temperature, double* time_step,
                     int32_t direction, double* step_factor);
// The particle state (PS_STATE_* layout) at the point: velocity,
// temperature, the diameter of the particle's unchanged mass at the
// material density of T, that density, the porous factor, position, and
// the path's time and length so far.
void ParticleStateAtPoint(double state[PS_STATE_SIZE], const PS_MATERIAL& material, const PS_PATH* path, double T,
                          const double v[3], TRAJ_POINT* point);
// The requested particle values of the last point (row point_count - 1);
// 0 where the point has no flow values.
void RecordParticleParameters(PS_PATH* path, const PS_OPTIONS* options, TRAJ_POINT* point, const double* state);
// Reverses the points (n values a row) and moves each segment break to the
// first point after its jump.
void ReverseParticlePath(PS_PATH* path, int32_t n);
// Drops the points that add nothing to the drawing (paths of 3 or more
// points that record X, Y and Z); the first and last points stay.
void ThinParticlePath(const PS_OPTIONS* options, PS_PATH* path);
// Per axis, a coordinate below the minimum by at most `tolerance` becomes
// the minimum, one above the maximum by at most `tolerance` the maximum.
void SnapIntoBox(double point[3], const double box[6], double tolerance);

// Checks an injection before its particles are traced: the material's
// density and specific heat must be finite and positive at every start
// temperature (an offset is taken from the fluid temperature at the start
// point, which needs `field`), gravity finite and every diameter finite
// and positive. False with the reason in `reason`.
bool ValidateInjectionMaterial(const PS_OPTIONS& options, const FP_START* starts, int32_t count,
                               const SFlowPathField* field, std::string* reason);
