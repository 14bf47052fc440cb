// Anatomizer control volumes: a region of a cut brick built from a group
// of a-faces and the w-faces that bound it.
#pragma once

#include <cstdint>

#include "common/anatomizer/ca_list_template.h"

struct CCv {
  ca_vec<int32_t> points;
  ca_vec<int32_t> w_faces;
  ca_vec<int32_t> a_faces;
  double side_fractions[6];
  int32_t geometry;
  int32_t number;
  int32_t merged;

  void reset() {
    points.clear();
    w_faces.clear();
    a_faces.clear();
    for (double& f : side_fractions) f = 0;
    geometry = 0;
    number = -1;
    merged = 0;
  }
  void add_w_face(int32_t index) { w_faces.push_back(index); }
  // The instance's a-face `index` joins this volume.
  void add_a_face(int32_t index);
  void merge(int32_t self, int32_t other);
  void remove_w_face_links(int32_t w);
  int32_t count_shared_points(int32_t w_face) const;
  int32_t max_faces_per_side() const;
  int32_t count_u_shaped_w_faces() const;
  void complete_points();
};

int32_t cvs_count_not_merged(const ca_list<CCv>& cvs);
