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

#include <cstdint>

#include "viewer/flowpath_records.h"
#include "viewer/load/point_evaluator.h"

struct TRAJ_POINT;

// What a trace reads of the loaded field, gathered once before tracing (on
// the caller's thread when traces run in parallel).
struct SFlowPathField {
  double domain[6] = {0, 0, 0, 0, 0, 0};  // xmin, xmax, ymin, ymax, zmin, zmax
  int32_t periodic[3] = {0, 0, 0};
  int32_t symmetry = 0;            // bit k: box face k (xmin, xmax, ymin, ...) is a symmetry plane
  double near_wall_length = 0.0;   // G of the near-wall step limit, m; 0 when not set
  uint8_t has_geometry = 0;        // the model geometry's wall triangles are at hand
  SPointParameter fluid_temperature, sound_speed, heat_ratio;
  uint8_t has_fluid_temperature = 0, has_sound_speed = 0, has_heat_ratio = 0;
};

// Fills `field` from the loaded field and brings the model geometry cache
// up to date; false without a loaded mesh.
bool FlowPathPrepareField(SFlowPathField* field);

// Drag coefficient times the particle Reynolds number. Arguments: relative
// Mach number, particle Reynolds number, specific heat ratio, the fluid's
// dynamic viscosity, density and speed of sound, the particle diameter,
// fluid and particle temperatures. At Re = 0 the compressible form stays
// finite (a particle at rest in still gas).
double DragSubsonic(double M, double Re, double gamma, double mu, double rho_f, double c, double d, double T_f,
                    double T_p, uint8_t compressible);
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
// Body acceleration: gravity less buoyancy, and in a rotating frame (the
// whole domain's, else the point's region's) the centrifugal and Coriolis
// terms.
void ParticleAcceleration(double a[3], double rho_f, double rho_p, TRAJ_POINT* point, const double gravity[3],
                          const double v[3], const double u[3]);
