// The current parameter along a line for the plot text writers: its value
// at a point of the fluid and its name as a byte string.
#pragma once

#include <cstdint>
#include <string>

struct SPointLookup;

// The current parameter's value at p in a fluid cell; false in solids,
// outside the mesh, or where it cannot be taken. `lookup` (may be null)
// receives the bounds of the brick that holds p.
bool fluid_value_at(const double p[3], double* value);
// Bounds of the brick holding p; false outside the mesh.
bool brick_bounds_at(const double p[3], double bounds[6]);
std::string current_parameter_name();
// The text output file of the library as a POSIX path.
std::string text_output_path();
