// A-faces: the piece of one brick side that belongs to one control volume
// of a cut brick, and the a-face set with the grouping that collects the
// a-faces of one control volume.
#pragma once

#include <cstdint>

#include "common/anatomizer/ca_list_template.h"

struct CFaceA {
  ca_vec<int32_t> points;      // closed polygon: the first point repeated at the end
  ca_vec<int32_t> edge_parts;
  int32_t side;
  int32_t geometry;
  uint8_t marked;
  double area;                 // fraction of the side's area
  int32_t cv;
  double crd[3];

  void reset() {
    points.clear();
    edge_parts.clear();
    marked = 0;
    cv = -1;
    area = 0;
  }
  bool has_edge_part(int32_t index) const { return ca_contains(edge_parts, index); }
  // Uses the instance's points, connections, facets and bounds.
  void calculate_area();
  void calculate_crd();
};

// The a-face record of a brick structure.
struct MFACE_A {
  double area;       // absolute area
  double crd[3];
  uint8_t cv;        // cv number in the brick, 250 until set
  uint8_t nb;        // cv across the side in the neighbour, 251 for none

  void init() {
    area = 0;
    crd[0] = crd[1] = crd[2] = 0;
    cv = 250;
    nb = 251;
  }
  bool has_neighbour() const { return nb != 251; }
};

// The a-face set of the brick.
void faceas_clear_marks(ca_list<CFaceA>& faces);
bool faceas_has_unmarked(const ca_list<CFaceA>& faces);
// The group of the first unmarked face: faces that meet it across brick
// edges through shared edge parts, with its geometry, depth first.
void faceas_collect_group(ca_list<CFaceA>& faces, ca_vec<int32_t>& out);
