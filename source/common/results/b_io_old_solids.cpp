// The solid a-faces beside unnumbered solid cvs (see b_io_old_solids.h).
#include "common/results/b_io_old_solids.h"

#include <algorithm>
#include <cstdint>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"

namespace {

// Drops `face` from the a-face list of `cv`, the sides after it moving up.
void drop_a_face(CV* cv, const FACE_A* face) {
  const int n = cv->n_fa();
  int k = 0;
  while (k < n && cv->fa[k] != face) ++k;
  if (k == n) return;
  std::copy(cv->fa + k + 1, cv->fa + n, cv->fa + k);
  cv->fa[n - 1] = nullptr;
  for (int s = 1; s <= 6; ++s) {
    if (cv->side_start[s] > k) --cv->side_start[s];
  }
}

}  // namespace

void fix_solid_face_sides() {
  int32_t fixed = 0;
  for (int32_t i = 0; i < Fa_solid.count; ++i) {
    FACE_A& f = Fa_solid.faces[i];
    if (f.cv0 == nullptr || f.cv1 == nullptr || (f.cv0->id < 0) == (f.cv1->id < 0)) continue;
    CV*& cleared = f.cv0->id < 0 ? f.cv0 : f.cv1;
    drop_a_face(cleared, &f);
    cleared = nullptr;
    ++fixed;
  }
  if (fixed > 0) mesh_printf("Solid a-faces beside unnumbered cv's: %ld\n", static_cast<long>(fixed));
}
