// Brick facets: one per side of the brick being cut. A facet lists the
// points on its side's four edges, traces the body surface across the side
// (pairing the side's crossings into traces) and walks the side along edge
// parts and connections to build its a-faces.
#pragma once

#include <cstdint>

#include "common/anatomizer/ca_c_facesegments.h"
#include "common/anatomizer/ca_list_template.h"

struct CBrickFacet {
  int32_t side = 0;
  double side_area = 0;
  int32_t axis = 0, axis1 = 1, axis2 = 2;
  double plane = 0;
  double lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
  ca_vec<int32_t> edge_lists[4];  // per slot: the points on the edge, corners included
  int32_t crossings = 0;
  int32_t face_count = 0;
  int32_t tracing_start = -1;  // the start of the trace being built
  mutable bool chord_only = false;  // the end was chosen by the nearest face: no march
  int32_t first_face = 0;

  void set_geometry(int32_t s, const double bounds[6]);
  void reset_edge_lists();
  // One geometry: corners and that geometry's crossings; true when the
  // number of crossings is even.
  bool build_edge_lists_from_crossings();
  // Merged geometries: the ends of the ribs' parts.
  void build_edge_lists_from_edge_parts();
  // All traces of the side, as inner-point polylines set on their points.
  void trace_side();
  // All a-faces of the side; false on a broken walk.
  bool build_a_faces();
  // A trace between two crossings on one curved face, far enough apart, is
  // marched along the face's surface; the marched points join the line.
  bool marches_along_surface(int32_t start, int32_t end) const;
  void march_along_surface(int32_t start, int32_t end, struct CInnerPoints& line) const;

 private:
  int32_t choose_start() const;
  int32_t find_end(int32_t start) const;
  void candidates_of(int32_t start, bool with_start, ca_vec<int32_t>& out) const;
  int32_t nearest_from_last_end(int32_t point) const;
  int32_t end_by_segments(int32_t start, const ca_vec<int32_t>& candidates) const;
  int32_t end_without_segments(int32_t start, const ca_vec<int32_t>& candidates) const;
  bool exact_procedure() const;
  void exact_segments();
  void keep_two_per_curve();
  bool trace_point(int32_t point, CFaceSegments& list);
  int32_t cutting_triangle(int32_t point) const;
  bool cut_triangle(int32_t triangle, struct STracePiece* piece) const;
  bool on_boundary(const double x[3]) const;
  double cut_plane() const;
  void build_polyline(int32_t start, int32_t end);
  bool initial_direction(int slot, const double normal[3], double dir[2]) const;
  bool solve_step(const double su[3], const double sv[3], double d1, double d2, double duv[2]) const;
  int32_t slot_of(int32_t point) const;
  bool walk_a_face(int32_t start, int32_t g);
  void whole_side_a_face();
  bool is_inner(int32_t slot, size_t at) const;
  int32_t a_face_start(int32_t g) const;
};
