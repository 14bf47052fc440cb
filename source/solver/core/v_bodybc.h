// Services of the body and boundary condition values that the rest of the
// solver calls: a point in a condition's coordinate system with its radius
// and angles about the condition's axis, and the rotation of a vector given
// in that system. A condition's coordinate block is 16 doubles: a 3x3
// rotation matrix (row-major), the origin, four further values.
#pragma once

#include <cstdint>

// Moves `point` into the coordinate system of `block` and writes the point
// record: x, y, z in that system, the radius and angle about axis
// `axisType` (0 x, 1 y, 2 z) and the polar angle from it. Returns 1.
int to_cylindrical_coords(int32_t axisType, const double* block, const double point[3], double out[6]);
// out := R v with R the rotation matrix at the start of `block`.
void apply_coord_rotation(const double* block, const double v[3], double out[3]);

struct CV;
class CFlowCondition;
// The condition's mass fractions at the point for the species of the
// cell's subdomain: each species takes the condition's concentration of
// that fluid substance (the run's substances are in the project's order);
// a one-species subdomain gets 1.0.
void calc_condition_mass_fractions(const CFlowCondition* condition, const CV* cv, const double* point, double* y);
