// Section point comparison. See 3d_rr_section.h.
#include "common/mesh/3d_rr_section.h"

#include <cmath>

namespace {
// Absolute bound, not scaled to the size of the coordinates.
constexpr double kSamePoint = 1e-12;
}

// Not transitive: with equal y, x of 0, 8e-13 and 1.6e-12 match only as neighbours.
bool SSectionPoint::IsEqual(SSectionPoint other) const {
  return std::fabs(x - other.x) <= kSamePoint && std::fabs(y - other.y) <= kSamePoint;
}
