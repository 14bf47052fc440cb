// Characteristic curves: pressure rise against flow of a fan, and the other
// tabulated curves of a run, looked up by piecewise-linear interpolation.
#pragma once

#include <cstdint>

// Linear interpolation in a table of n points with ascending abscissas X.
// With `clamp` a value outside the table gives the end ordinate and slope 0;
// without it the end segment is extended. The slope used is reported in
// *slope (when not null).
double curve_interp(double x, const double* X, const double* Y, int32_t n, double* slope, int clamp);
// The same for descending abscissas, always extending the end segments.
double curve_interp_desc(double x, const double* X, const double* Y, int32_t n, double* slope);

// A characteristic curve of the run's project data; the arrays belong to
// the project data and may be reversed in place by the lookups.
struct CFanCurve {
  int32_t scaleByDensity = 0;  // values are per unit density
  int32_t count = 0;
  double* x = nullptr;
  double* y = nullptr;
  double emptyValue = 0.0;  // the value of a curve without points

  // y(x); a descending x table is made ascending first, once.
  double Eval(double x, double* slope, int clamp);
  // x(y) over a y table that falls as x rises (a fan curve).
  double EvalInverse(double y, double* slope);

 private:
  void MakeAscending();
};
