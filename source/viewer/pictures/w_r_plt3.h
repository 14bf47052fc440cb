// The line plot of the current parameter between two points (picture
// action 12), written as a text table and drawn as a column-data plot, and
// the small vector operations that other evaluations share.
#pragma once

#include <cstdint>

#include "viewer/pictures/picture_settings.h"

// Samples of a line plot at most (n + 1 points are taken).
inline constexpr int32_t LINE_PLOT_MAX_SAMPLES = 1000000;

int32_t PlotAlongLine(PictureSettings& settings, const double x0[3], const double x1[3], int32_t n);
// P = X0 + t (X1 - X0); the distance |P - X0|, negative for t <= 0.
double PointOnSegment(const double x0[3], const double x1[3], double t, double p[3]);
// '*' the cross product of 3-vectors, '+' and '-' component by component
// over n components; another operator leaves `out` unchanged.
void VecOp(const double* a, char op, const double* b, int32_t n, double* out);
// Normalises in place when the length is positive; returns the length.
double VecNormalize(double* v, int32_t n);
double SquareRoot(double x);
