// The point records of the section curve fit that the two-dimensional
// curvature uses: a crossing of the model surface with a side of the cell
// face's rectangle, and an end point of a section segment. Coordinates are
// in the section plane (x along axis (k + 1) mod 3, y along (k + 2) mod 3).
#pragma once

#include <cstdint>

// One point of a rectangle side's list: its ends and the surface crossings.
struct SSideCrossing {
  double x = 0.0;
  double y = 0.0;
  int32_t sense = -1;     // 0 or 1 alternating at crossings; -1 at the side's ends
  bool used = false;      // taken by the contour walk
  double u = 1e6;         // surface parameters; (1e6, 1e6) for none
  double v = 1e6;
  int32_t triangle = -1;  // surface triangle crossed, -1 for none
  int32_t face = -1;      // face record of that triangle, -1 for none
};

// An end of a section segment; the fit keeps further fields after x and y.
struct SSectionPoint {
  double x;
  double y;

  // The same point within 1e-12 on each coordinate. A coordinate that is
  // not a number is never within the tolerance, so such points differ.
  bool IsEqual(SSectionPoint other) const;
};
