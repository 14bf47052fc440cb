// Free helpers of the plot points on faces: the cross product and the
// extent of a box along a direction from an origin (float and double).
#pragma once

// result = a x b.
void Cross3d(double result[3], const double a[3], const double b[3]);
// The smallest and largest of ((corner - o) . d) / |d| over the box's eight
// corners (box in per-axis pairs x min, x max, y min, ...).
void BoxExtentAlong(const float origin[3], const float direction[3], const double box[6], float* minimum,
                    float* maximum);
void BoxExtentAlongD(const double origin[3], const double direction[3], const double box[6], double* minimum,
                     double* maximum);
