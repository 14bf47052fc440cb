// Characteristic-curve lookups. See v_fn.h.
#include "common/flowpar/v_fn.h"

#include <algorithm>
#include <cmath>

namespace {

double safe_slope(double dy, double dx) { return dx != 0.0 ? dy / dx : 0.0; }

// The slope used on segment e: the segment's own, unless it is more than
// ten times as steep as the curve as a whole (a near-vertical piece of a
// fan curve), in which case the whole curve's slope keeps the lookup and
// its inverse smooth.
double segment_slope(const double* X, const double* Y, int32_t n, int32_t e) {
  const double s = safe_slope(Y[e + 1] - Y[e], X[e + 1] - X[e]);
  const double m = safe_slope(Y[n - 1] - Y[0], X[n - 1] - X[0]);
  return std::fabs(s) > 10.0 * std::fabs(m) ? m : s;
}

double on_segment(double x, const double* X, const double* Y, int32_t n, int32_t e, double* slope) {
  const double used = segment_slope(X, Y, n, e);
  if (slope != nullptr) *slope = used;
  return Y[e] + (x - X[e]) * used;
}

double single_point(const double* Y, double* slope) {
  if (slope != nullptr) *slope = 0.0;
  return Y[0];
}

}  // namespace

double curve_interp(double x, const double* X, const double* Y, int32_t n, double* slope, int clamp) {
  if (n == 1) return single_point(Y, slope);
  int32_t e = 0;
  if (x <= X[0] || x >= X[n - 1]) {
    const bool low = x <= X[0];
    if (clamp) {
      if (slope != nullptr) *slope = 0.0;
      return low ? Y[0] : Y[n - 1];
    }
    e = low ? 0 : n - 2;
  } else {
    int32_t lo = 0, hi = n;
    while (hi - lo > 1) {
      const int32_t mid = (lo + hi) / 2;
      (x >= X[mid] ? lo : hi) = mid;
    }
    e = lo;
  }
  return on_segment(x, X, Y, n, e, slope);
}

double curve_interp_desc(double x, const double* X, const double* Y, int32_t n, double* slope) {
  if (n == 1) return single_point(Y, slope);
  int32_t e = 0;
  if (x >= X[0]) {
    e = 0;
  } else if (x <= X[n - 1]) {
    e = n - 2;
  } else {
    while (e < n - 2 && !(X[e] >= x && x > X[e + 1])) ++e;
  }
  return on_segment(x, X, Y, n, e, slope);
}

void CFanCurve::MakeAscending() {
  if (x[count - 1] >= x[0]) return;
  std::reverse(x, x + count);
  std::reverse(y, y + count);
}

double CFanCurve::Eval(double at, double* slope, int clamp) {
  if (count <= 0 || x == nullptr || y == nullptr) return emptyValue;
  MakeAscending();
  return curve_interp(at, x, y, count, slope, clamp);
}

double CFanCurve::EvalInverse(double at, double* slope) {
  if (count <= 0 || x == nullptr || y == nullptr) return emptyValue;
  MakeAscending();
  return curve_interp_desc(at, y, x, count, slope);
}
