// Edge parts: the pieces of a brick edge between two consecutive points of
// that edge, with the brick numbering that every anatomizer element uses,
// and the per-edge part lists (ribs).
//
// Corner c = x + 2y + 4z; side s = 2 * axis + (1 for the high bound), its
// opposite s ^ 1; edges 0-3 run along z, 4-7 along x, 8-11 along y, each
// from its first (low) corner to its last.
#pragma once

#include <cstdint>

#include "common/anatomizer/ca_list_template.h"
#include "common/properties/v_codes.h"

// The two sides that meet at each edge.
//                                  edge:  0       1       2       3       4       5       6       7       8       9       10      11
inline constexpr int kAnatomEdgeSides[12][2] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {0, 4}, {1, 4}, {0, 5}, {1, 5}};
// The four edges of each side in the order a side walks them.
inline constexpr int kAnatomSideEdges[6][4] = {{0, 1, 8, 10}, {2, 3, 9, 11}, {4, 5, 0, 2},
                                         {6, 7, 1, 3},  {8, 9, 4, 6},  {10, 11, 5, 7}};

inline bool edge_in_side(int edge, int side) {
  return kAnatomEdgeSides[edge][0] == side || kAnatomEdgeSides[edge][1] == side;
}
// The side across `edge` from `side`.
inline int side_across_edge(int edge, int side) {
  return kAnatomEdgeSides[edge][0] == side ? kAnatomEdgeSides[edge][1] : kAnatomEdgeSides[edge][0];
}

struct CPoint;

struct CEdgePart {
  int32_t edge;
  int32_t ordinal;    // position along the edge from its first corner
  int32_t p0, p1;     // low and high end along the edge's axis
  int32_t geometry;   // per geometry: 0 in its region, 1 not; merged: the geometry index
  uint8_t used;       // taken by the a-face walk of the current side
  int32_t faces[2];   // a-faces containing the part
  int32_t n_faces;

  void reset() { n_faces = 0; used = 0; }
  void set(int32_t e, int32_t ord, int32_t a, int32_t b, int32_t g) {
    edge = e;
    ordinal = ord;
    p0 = a;
    p1 = b;
    geometry = g;
    used = 0;
    n_faces = 0;
  }
  int32_t other_end(int32_t point) const;
  void add_face(int32_t face);
};

// The parts of one edge, in order along it.
struct CRib {
  ca_vec<int32_t> parts;
  int32_t edge = 0;

  void reset() { parts.clear(); }
  // Orders the parts along the edge and renumbers their ordinals.
  void sort_along_edge(ca_list<CEdgePart>& edge_parts, const ca_list<CPoint>& points);
};
