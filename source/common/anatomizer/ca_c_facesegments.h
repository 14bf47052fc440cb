// The list of face segments that one traced curve of a brick side makes.
#pragma once

#include "common/anatomizer/ca_c_facesegment.h"

struct CFaceSegments {
  ca_list<CFaceSegment> segments;

  void reset() { segments.reset(); }
  // The same curve: the same segments in order, or in reverse order and
  // direction.
  bool equal(const CFaceSegments& other) const;
  // The smaller distance from p to the first segment's start or to the last
  // segment's end.
  double distance_to_point(const double p[3]) const;
  const CFaceSegment& last() const { return segments[segments.count - 1]; }
};
