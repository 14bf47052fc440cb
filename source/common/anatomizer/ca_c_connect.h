// Connections: the trace of a body surface on one brick side, joining two
// crossing points of that side (or a crossing and a junction, where the
// traces of three media meet inside the side), and the meeting line of three
// media inside the brick between two junctions.
#pragma once

#include <cstdint>

#include "common/anatomizer/ca_c_point.h"
#include "common/anatomizer/ca_list_template.h"

struct CConnect {
  int32_t p0, p1;
  int32_t Tind0, Tind1;
  int32_t face0, face1;
  double uv0[2], uv1[2];
  int32_t geometries[2];
  int32_t n_geometries;
  int32_t side;
  double area_term;   // signed area between chord and curve, in the side's plane
  float curvature;
  double middle[3];
  uint8_t visited;
  // The traced curve's points from p0 to p1 (x, y, z each), the ends
  // included; a connection split at a junction keeps its own piece.
  ca_vec<double> path;

  void reset() {
    n_geometries = 0;
    visited = 0;
  }
  int32_t other_end(int32_t point) const;
  void add_geometry(int32_t g);
  bool has_geometry(int32_t g) const {
    return (n_geometries > 0 && geometries[0] == g) || (n_geometries > 1 && geometries[1] == g);
  }
  bool is_end(int32_t point) const;
  // Every field but the geometries.
  void copy_from(const CConnect& other);
  // Runs from point j to point k, taking their triangles, faces and (u, v).
  void join(const ca_list<CPoint>& points, int32_t j, int32_t k);
};
