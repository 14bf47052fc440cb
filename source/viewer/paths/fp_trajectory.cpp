// Construction and release of a traced trajectory: every trajectory owns its
// per-point arrays and its own evaluator pool, so that worker threads never
// share interpolation state. The pool is made by the trace, on the thread
// that traces the trajectory, not with the record: a request's records are
// all made on the calling thread before any worker starts.
#include "common/results/flowpath_records.h"
#include "viewer/paths/fp_evaluator_pool.h"

FP_TRAJECTORY::FP_TRAJECTORY() = default;

// A copy is a fresh empty trajectory: nothing is copied.
FP_TRAJECTORY::FP_TRAJECTORY(const FP_TRAJECTORY&) : FP_TRAJECTORY() {}

FP_TRAJECTORY::~FP_TRAJECTORY() { Clear(); }

void FP_TRAJECTORY::Clear() {
  positions.Free();
  times.Free();
  lengths.Free();
  values.Free();
  flags.Free();
  particle_values.Free();
  wall_impacts.Free();
  point_count = 0;
  delete pool;
  pool = nullptr;
}
