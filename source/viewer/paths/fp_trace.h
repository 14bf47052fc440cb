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

#include "viewer/flowpath_records.h"
#include "viewer/paths/flowpath3.h"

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
