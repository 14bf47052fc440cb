// Alignment of the global time step of a transient run with the moments it
// must hit: the final time, periodic moments and a list of moments.
#pragma once

#include <vector>

// The run's time options (0 for none), set from its convergence options.
struct STimeMoments {
  double t_end = 0.0;
  double t0 = 0.0;      // first periodic moment
  double period = 0.0;  // P of the moments t0 + k P
  std::vector<double> moments;
};
extern STimeMoments TimeMoments;

// 1 when the global step (TimeStep) was changed, else 0.
int wrap_GTimeStep();
// 1 when the last call changed the step.
int gtimestep_wrapped();
