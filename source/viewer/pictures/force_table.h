// The force distribution table (picture action 5): the totals of force
// and moment and their distribution over the base-mesh cell layers along
// x, as the solver hands them over with its field, written to the
// library's text output file.
#pragma once

#include <cstdint>
#include <vector>

// The forces the solver hands over with its field or stores in the section
// block of its results files; absent for a mesh file.
struct SForceDistribution {
  bool present = false;
  double force[3] = {0, 0, 0};
  double moment[3] = {0, 0, 0};
  std::vector<double> square;  // one value per base x line (nx + 1)
  std::vector<double> layers;  // a force triplet per base cell layer along x (3 nx)
};
// No static object: the library's teardown at process exit releases the
// field after the static objects are gone. Freed at the very end of the
// library's unload.
extern SForceDistribution& FieldForces;

// Takes a copy of a force distribution for the base mesh held (nBase[0]
// layers): the total force and moment (6), a force triplet per layer (the
// first nx of `layers`) and nx + 1 flow areas. Any of them null, or no base
// mesh, leaves the field without one.
void TakeForceDistribution(const double* totals, const double* layers, const double* squares);
// The distribution of a results file's section block, when it was read.
void TakeFileForceDistribution();
void DropForceDistribution();

// 1 when the table was written; 0 without forces (one log line, no file)
// or when the file cannot be opened.
int32_t WriteForceDistribution();
