// Face segment lists (see the header).
#include "common/anatomizer/ca_c_facesegments.h"

#include <cmath>

#include "common/mesh/b_ray_parcon.h"

namespace {

// Compares two traced curves as whole segment lists, whichever way each was walked, and measures
// how far a point lies from a curve's two outer ends.
const char kSource[] = "source/common.src/ca_c_facesegments";

double distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

bool CFaceSegments::equal(const CFaceSegments& other) const {
  const int32_t n = segments.count;
  if (n != other.segments.count || n == 0) return false;
  bool reversed;
  // The first segment fixes the direction: with three segments, a match with the other list's
  // segment 2 pairs 0, 1, 2 with 2, 1, 0 below.
  if (segments[0].same_as(other.segments[n - 1])) reversed = true;
  else if (segments[0].same_as(other.segments[0])) reversed = false;
  else return false;
  if (n == 1) return true;
  for (int32_t i = 0; i < n; ++i) {
    if (!segments[i].same_as(other.segments[reversed ? n - 1 - i : i])) return false;
  }
  return true;
}

double CFaceSegments::distance_to_point(const double p[3]) const {
  if (!report_assertion(segments.count > 0, kSource, __LINE__, nullptr)) return 0;
  const double a = distance(p, segments[0].start);
  const double b = distance(p, last().end);
  return a < b ? a : b;
}
