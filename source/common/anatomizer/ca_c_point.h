// Anatomizer points: the eight corners of the brick being cut (indices
// 0..7 of every point array) and the crossings of body surfaces with its
// edges.
#pragma once

#include <cstdint>

#include "common/anatomizer/ca_list_template.h"

struct CConnect;

struct CPoint {
  uint8_t visited;
  double X[3];
  double N[3];            // unit surface normal
  int32_t edge;           // crossing: its edge; corner: region mark (0 in, 1 out, -1 unset)
  int32_t ordinal;        // crossing: its number along the edge; -1 for corners
  int32_t mark_before;    // crossing: 0 when the stretch before it is in the region; -1 corners
  int32_t Tind;           // surface triangle, -1 none
  int32_t face;           // face of the triangle, -1 none
  double u, v;
  int32_t plane_triangle;
  int32_t trace_end[2];
  int32_t trace_side[2];
  int32_t trace_polyline[2];  // -1 marks a free slot
  uint8_t trace_dir[2];
  int32_t segment_list;
  uint8_t slot;           // slot 0..3 on the side being traced
  int32_t fw_link;
  ca_vec<int32_t> connections;
  ca_vec<int32_t> chain;
  int32_t edge_parts[3];
  int32_t n_edge_parts;
  int32_t twin;           // the same point in the other point array

  bool is_corner(int32_t index) const { return index < 8; }
  void reset();
  void set_trace(int32_t side, int32_t other_end, int32_t polyline, uint8_t direction);
  void add_connection(int32_t index) { connections.push_back(index); }
  void remove_connection(int32_t index);
  void replace_connection(int32_t old_index, int32_t new_index);
  bool has_connection(int32_t other, int32_t side, const ca_list<CConnect>& connects) const;
  void add_edge_part(int32_t index);
  bool has_two_connections() const { return connections.size() == 2; }
  double distance(const CPoint& other) const;
  // Position, normal, edge, ordinal, mark, triangle, face and (u, v).
  void copy_crossing(const CPoint& src);
};

// The region mark of a corner's edge field, or of a crossing's stretch.
inline bool point_is_crossing(int32_t index) { return index >= 8; }

// Compares points a and b (by index) along the axis of `edge`: -1, 0 or 1
// (see CBrickAnatomizer::compare_along_edge for the tolerance).
int compare_points_along_edge(const ca_list<CPoint>& points, int32_t a, int32_t b, int edge,
                              const double tolerance[3]);
// The same for two points given by index and coordinate along the edge, so
// that points of different arrays (the corners share their indices) can be
// compared: a crossing never equals a corner, however close it lies.
int compare_ends_along_edge(int32_t a, double xa, int32_t b, double xb, int edge, const double tolerance[3]);

// Among the crossings of the array, the one on q's edge nearest to q along
// it; -1 when none (the caller counts it).
int32_t find_point_on_same_edge(const ca_list<CPoint>& points, const CPoint& q);
