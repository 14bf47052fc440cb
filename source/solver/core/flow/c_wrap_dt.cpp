#include "solver/core/flow/c_wrap_dt.h"

#include <cmath>
#include <cstdint>

#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_main.h"
#include "solver/dll/c_ambientpar.h"

STimeMoments TimeMoments;

namespace {

int wrapped = 0;
int32_t warned_iteration = -1;

// The next moment of the periodic series that the step should end on (*T)
// with its index (*o); *r the index of the last one passed.
void periodic_target(double t, double m, double* T, double* o, double* r) {
  const double P = TimeMoments.period, t0 = TimeMoments.t0;
  *T = m;
  *o = *r = 0.0;
  if (!(P > 0.0) || m < t0) return;
  if (t < t0) {
    *T = t0;
    *o = 1.0;
    return;
  }
  *r = std::floor((t - t0) / P);
  if ((*r + 1.0) * P == t - t0) *r += 1.0;
  const double n = std::floor((m - t0) / P);
  *T = (*r + 1.0) * P + t0;
  *o = *r + 1.0;
  if (*r == n && !(std::fabs(m - *T) < 0.05 * TimeStep)) {
    *T = m;
    *o = *r;
  }
}

// The step that ends on the first listed moment after t, or within 5 % of
// the step of its end; 1 when one applies (*equal when the step already
// ends on it).
bool listed_moment(double t, double* moment, bool* equal) {
  const double m = t + TimeStep;
  const std::vector<double>& L = TimeMoments.moments;
  for (double x : L)
    if (t < x && x <= m) return *moment = x, *equal = (m == x), true;
  for (double x : L)
    if (std::fabs(m - x) < 0.05 * TimeStep) return *moment = x, *equal = (m == x), true;
  return false;
}

}  // namespace

int wrap_GTimeStep() {
  wrapped = 0;
  if (I_arr[i_slot::kOutputTimes] == 0 || TimeStep > 1e20) return 0;
  const double t = PhysicalTime;
  double T = 0.0, o = 0.0, r = 0.0;
  periodic_target(t, t + TimeStep, &T, &o, &r);
  bool end = TimeMoments.t_end > 0.0 && T > TimeMoments.t_end - 0.05 * TimeStep;
  if (I_arr[i_slot::kEndAtTime] == 1) end = false;
  int changed = 0;
  if (o != r || end) {
    if (end) T = TimeMoments.t_end;
    const double d = T - t;
    if (d / TimeStep <= 0.05 && warned_iteration != CurrentIteration) {
      warned_iteration = CurrentIteration;
      slv_printf("WARNING: %s(%d): GTimeStep_new/GTimeStep=%g\n", "source/SOLVER/solver/c_wrap_dt", 104, d / TimeStep);
    }
    if (d > 0.0) TimeStep = d, changed = 1, wrapped = 1;
  }
  double moment = 0.0;
  bool equal = false;
  if (TimeMoments.moments.empty() || !listed_moment(t, &moment, &equal)) return changed;
  TimeStep = moment - t;
  wrapped = 1;
  return equal ? changed : 1;
}

int gtimestep_wrapped() { return wrapped; }
