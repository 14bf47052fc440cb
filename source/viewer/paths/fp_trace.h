// Tracing one trajectory of a flow-path request through the loaded field:
// from its start record, backward, forward or both ways, with an adaptive
// step sized from the cell and the local speed, recording a point after
// every step, until a stop reason (FP_STOP_*). In flow mode the path is a
// streamline (optionally in a plane); in particle mode the path of a
// particle with mass, drag, heat exchange, gravity with buoyancy and the
// rotating-frame terms, reflected or stopped at walls.
//
// A trace touches only its own trajectory, its evaluator pool and its start
// record (the particle density), and reads the loaded field: any number of
// traces may run in parallel once the field data they read exist (see
// FlowPathPrepareField).
#pragma once

#include <cstdint>

#include "common/results/flowpath_records.h"
#include "viewer/paths/flowpath3.h"

struct CV;
struct FACE_W;
struct TRAJ_POINT;

// The state of one trace: the request, the trajectory and what the step
// tells the boundary handling about the box cut.
struct STraceContext {
  const FP_OPTIONS* options = nullptr;
  FP_TRAJECTORY* trajectory = nullptr;
  SFlowPathField field;
  int64_t max_steps = 0;
  bool particles = false;
  bool mesh_walls = true;
  int32_t exit_face = -1;  // box face the last step was cut at, -1 none
  double beyond[3] = {0, 0, 0};  // where that step would have ended
  bool opening_exit = false;     // the last step ended where it left the fluid through an opening
};

// The passes of one adaptive step, shared by flow trajectories and particle
// paths: a predictor and up to two correctors. Each pass's end point is cut
// at the domain box (stop 10 when less than 1e-5 of the step stays inside)
// and must lie in the start point's control volume or one across a face of
// it, else the time step is cut to 0.2 and the step starts over; a pass with
// a non-finite result is cut the same way. A step factor that falls below
// 0.9 of the current one restarts the step with a new size (at most once
// for the floor 0.02, at most twice otherwise); a larger one is taken for
// the next step. A step that enters another fluid region ends there. More
// than 100 passes end the path with code 16.
//
// The caller supplies the size of a (re)started step and each pass.
class CStepPasses {
 public:
  virtual ~CStepPasses() = default;
  // The signed time step of a step started with `factor`, which it may
  // lower (near walls).
  virtual double Size(double* factor) = 0;
  // Pass k (0 the predictor) over the signed time step dt with the current
  // factor: writes the pass's end point and its proposed factor (clamped by
  // the loop). 1 done; 0 the path stops (the code set through Stop); -1 a
  // non-finite result.
  virtual int32_t Pass(int32_t k, double dt, double factor, double q[3], double* proposed) = 0;
  virtual void Stop(int32_t code) = 0;
  // After the box cut of a pass: true when the step ends where the pass
  // left the fluid (the fraction of the time step shrinks with it).
  virtual bool EndsAt(TRAJ_POINT* /*P*/, TRAJ_POINT* /*Q*/, double* /*fraction*/) { return false; }

  int32_t exit_face = -1;        // box face the last pass was cut at, -1 none
  double beyond[3] = {0, 0, 0};  // where that pass would have ended
};

// Runs the passes of one step from P; Q gets the end point. 1 with the
// signed time step used and the next step factor, 0 when the path stops.
int32_t RunStepPasses(CStepPasses* step, TRAJ_POINT* P, TRAJ_POINT* Q, const double domain[6], bool meshWalls,
                      double* step_factor, double* time_step);

// The step P -> Q leaves P's control volume through a w-face that the field
// marks as an opening, also one inside the domain box that no box cut sees
// (a model face at the end of a pipe): Q moves to the first crossing point,
// the time fraction shrinks with it, and the result is true; the path ends
// there, as beyond such a face there are no flow values to step on with.
// `boxCut`: the step was cut at a side of the domain box, whose openings
// are then left to the box cut.
bool StepLeavesThroughOpening(TRAJ_POINT* P, TRAJ_POINT* Q, bool boxCut, double* fraction);

// How far a wall point is moved into the fluid for the step after an
// impact: the mesh tolerance (the largest of its three axes).
double FluidSideOffset();

// The boundary face of the cv (a cut face or a fluid side of the domain)
// that faces the way of a model triangle's normal best, when it belongs to
// an opening; null otherwise. The mesh knows its openings by face (a cut
// cell at an outlet's rim may carry one slanted face for the rim), while
// the results library's model triangles carry no condition marks: behind
// such a triangle, this tells an opening from a wall.
const FACE_W* OpeningAlong(const CV* cv, const double normal[3]);
// A point in front of the model's wall triangles that the mesh puts in
// the solid volume `qcv` of its cut cell (the mesh's plane wall stands
// before a curved model face) has met the mesh's wall: true with the
// wall's nearest point and unit normal (into the fluid), the point moved
// behind the wall along that normal (by the mesh tolerance at least, where
// the locator and the plane disagree by a hair) so that an impact sees the
// wall's own normal. False, with nothing changed, for a fluid volume or
// one without a wall.
bool BehindMeshWall(TRAJ_POINT* Q, const CV* qcv, double wall[3], double normal[3]);
// A point that the mesh puts in a solid volume moves to the fluid side of
// that volume's wall: its nearest point moved along the wall's normal by
// the mesh tolerance, ten times that, and so on up to a tenth of the
// cell, until the mesh puts it in the fluid. Kept when it is not in a
// solid volume with a wall.
void OntoFluidSideOfMeshWall(TRAJ_POINT* p);

// The length a step from P is sized by: 0.3 x the sum of its cell's edges
// (0 without a cell). Without walls from the mesh, a model-geometry wall
// nearer than 0.4 of it shortens the step through `factor`, never below
// 0.3 x the near-wall length or 0.01 of the length.
double StepLength(TRAJ_POINT* P, bool meshWalls, double nearWallLength, double* factor);

// A particle material as the steps read it: density and specific heat at a
// temperature.
class CParticleProperties {
 public:
  virtual ~CParticleProperties() = default;
  virtual double Density(double T) const = 0;
  virtual double SpecificHeat(double T) const = 0;
};

// The passes of a particle step (inertial or massless) from the point P
// with velocity v and temperature T: the flow, rates and acceleration at P
// are taken by Begin, each pass relaxes the velocity toward the flow (the
// correctors average the rates, flow and acceleration of both ends and
// integrate along the chord in sub-steps). The size of a step is the
// subclass's. After a step, `next_velocity` and `next_temperature` hold
// the last pass's values.
class CParticlePasses : public CStepPasses {
 public:
  // Flow, rates and acceleration at P; 0 (stop 4) without flow values.
  int32_t Begin();
  int32_t Pass(int32_t k, double dt, double factor, double q[3], double* proposed) override;

  const SFlowPathField* field = nullptr;
  FP_EVALUATOR_POOL* pool = nullptr;
  const CParticleProperties* material = nullptr;
  const double* gravity = nullptr;
  double d0 = 0.0, rho0 = 0.0;  // start diameter and density
  bool inertial = true;
  TRAJ_POINT* P = nullptr;
  TRAJ_POINT* Q = nullptr;
  const double* v = nullptr;
  double T = 0.0;

  // At P, after Begin.
  double uP[3] = {0, 0, 0}, TfP = 0.0, rhoP = 0.0, kvP = 0.0, kTP = 0.0, aP[3] = {0, 0, 0};
  // The last pass's.
  double* next_velocity = nullptr;
  double next_temperature = 0.0;
  // The rates' repeated parts: the path's memo, or without one this step's.
  SParticleRateMemo* memo = nullptr;

 private:
  SParticleRateMemo& Memo() { return memo != nullptr ? *memo : m_stepMemo; }
  void RelaxTemperature(double kT, double dt, double Tf);
  double Density(double T) { return Memo().density.Get({T}, [&] { return material->Density(T); }); }
  double SpecificHeat(double T) { return Memo().specific_heat.Get({T}, [&] { return material->SpecificHeat(T); }); }
  SParticleRateMemo m_stepMemo;
};

// Traces trajectory->start into trajectory (its arrays, point count, stop
// code, wall hits, steps, wall impacts, time and length are reset first).
// `field` is the field data gathered by FlowPathPrepareField; null gathers
// them here (on this thread). A trajectory without a pool gets one.
void TraceTrajectory(const FP_OPTIONS* options, FP_TRAJECTORY* trajectory, const SFlowPathField* field = nullptr);

// One pass from the start point, direction +1 (forward) or -1 (backward).
void TraceDirection(STraceContext* trace, int32_t direction);
// One adaptive step from `point`; 1 with the next point, velocity,
// temperature, the signed time step and the new step factor, 0 with the
// stop code set.
int32_t TraceStep(STraceContext* trace, TRAJ_POINT* point, const double velocity[3], double temperature,
                  TRAJ_POINT* next, double next_velocity[3], double* next_temperature, double* time_step,
                  int32_t direction, double* step_factor);
// Flow velocity (projected in plane mode), fluid temperature and density at
// the point; 0 with stop code 4 without flow values.
int32_t FlowAtPoint(STraceContext* trace, TRAJ_POINT* point, double velocity[3], double* T_f, double* rho_f);
// A particle's hit on the wall point: records the impact, then stops (6)
// or reflects the velocity and moves the next point onto the wall (5 when
// it then lies in no cell). 1 when the trace goes on.
int32_t ParticleWallImpact(STraceContext* trace, TRAJ_POINT* next, const double wall_point[3],
                           double next_velocity[3], double temperature);
