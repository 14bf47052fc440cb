// The force distribution table (picture action 5): the totals of force
// and moment and their distribution over the base-mesh cell layers along
// x, as the solver hands them over with its field, written to the
// library's text output file.
#pragma once

#include <cstdint>
#include <vector>

// The forces the solver hands over with its field; absent for a field read
// from a file.
struct SForceDistribution {
  bool present = false;
  double force[3] = {0, 0, 0};
  double moment[3] = {0, 0, 0};
  std::vector<double> square;  // one value per base x line (nx + 1)
  std::vector<double> layers;  // a force triplet per base cell layer along x (3 nx)
};
extern SForceDistribution FieldForces;

// 1 when the table was written; 0 without forces (one log line, no file)
// or when the file cannot be opened.
int32_t WriteForceDistribution();
