// W-faces: the piece of a body surface inside one cut brick that separates
// two of its control volumes, bounded by a closed chain of crossing points
// joined by connections.
#pragma once

#include <cstdint>

#include "common/anatomizer/ca_list_template.h"

inline constexpr uint8_t kEdgeUnclassified = 255;

struct CFaceW {
  ca_vec<int32_t> points;
  ca_vec<int32_t> references;
  ca_vec<double> weights;
  int32_t cv[2];
  int32_t n_cv;
  double side_values[6];
  double normal[3];
  float surface[5];
  double crd[3];
  uint8_t done;               // dropped: not turned into a record
  int32_t geometry;           // dominant geometry
  int32_t geometries[2];
  double edge_data[12];
  uint8_t edge_state[12];

  void reset() {
    points.clear();
    references.clear();
    weights.clear();
    n_cv = 0;
    done = 0;
    for (float& f : surface) f = 0;
    for (double& n : normal) n = 0;
  }
  bool is_u_shaped() const { return edge_state[0] == kEdgeUnclassified; }
  void add_point(int32_t point, int32_t self);
  void add_cv(int32_t index);
  bool contains_all(const ca_vec<int32_t>& list) const;
  bool separates_geometry(int32_t geometry_of_cv) const {
    return geometries[0] == geometry_of_cv || geometries[1] == geometry_of_cv;
  }
  // The computations below use the anatomizer instance.
  void classify_edges();
  void finish(const double v[6], uint32_t options);
  void calculate_crd();
  int32_t dominant_geometry(ca_vec<int32_t>& collected);
  void u_shaped_centre();
  void references_from_points(const ca_vec<int32_t>& collected);
  void references_by_clipped_triangles(const ca_vec<int32_t>& collected);
  void surface_data(const ca_vec<int32_t>& collected);
  void surface_data_2d();
  void contact_area_vector();
};

int32_t facews_count_not_done(const ca_list<CFaceW>& faces);
