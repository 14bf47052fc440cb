// Inner-point polylines: the ordered points of one traced curve on a brick
// side, with its area term (the signed area between curve and chord), its
// middle point and, in two-dimensional runs, its curvature.
#pragma once

#include <cstdint>

#include "common/anatomizer/ca_c_facesegments.h"
#include "common/anatomizer/ca_list_template.h"

struct SPolylineItem {
  double X[3];
  double N[3];
  int32_t face;
  int32_t spare;
};

struct CInnerPoints {
  ca_vec<SPolylineItem> items;
  int32_t side;
  double area_term;
  uint8_t no_triangle;
  float curvature;
  double middle[3];
  int32_t start, end;

  void reset() {
    items.clear();
    area_term = 0;
    no_triangle = 0;
    curvature = 0;
  }
  void add_item(const double X[3], const double N[3], int32_t face);
  // The items of a traced curve: the two ends of each planar face's
  // segment, every piece end on other faces.
  void fill_from_segments(const CFaceSegments& list);
  void calculate_middle();
  void calculate_area_term();
  // Two-dimensional runs: the mean curvature of the runs of items on
  // curved faces (side_diagonal: the diagonal of the side's rectangle).
  void calculate_curvature(double side_diagonal);
};
