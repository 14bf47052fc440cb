// Checks of a converted face structure shared by the conversion tests.
#pragma once

#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"

namespace meshtest {

// The outward area vector sum of a cv's faces.
inline void closure(const CV& cv, double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  for (int s = 0; s < 6; ++s) {
    for (int k = cv.side_start[s]; k < cv.side_start[s + 1]; ++k) {
      out[s / 2] += (s % 2 ? 1.0 : -1.0) * cv.fa[k]->get_area();
    }
  }
  for (int k = 0; k < cv.n_fw; ++k) {
    const FACE_W* f = cv.fw[k];
    const double sign = f->l_cv == &cv ? 1.0 : -1.0;
    for (int a = 0; a < 3; ++a) out[a] += sign * f->area * f->normal[a];
  }
}

struct SClosure {
  double worst = 0.0;
  int cvs = 0;
};

inline int check_closure(BRICK* b, void* arg) {
  auto* c = static_cast<SClosure*>(arg);
  for (int i = 0; i < b->n_cv; ++i) {
    double v[3];
    closure(b->cv[i], v);
    c->worst = std::fmax(c->worst, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    ++c->cvs;
  }
  return 1;
}

}  // namespace meshtest
