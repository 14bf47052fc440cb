// Cell geometry of the loaded mesh; see w_r_ort2.h.
#include "viewer/w_r_ort2.h"

#include <algorithm>
#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "viewer/AdvancedField.h"
#include "viewer/w_main.h"

namespace {

// Goes depth first and reports the state of each leaf; a leaf with a negative state is passed
// over.
void scan_brick(const BRICK* brick, leaf_kind_callback callback, void* user) {
  if (brick->is_leaf()) {
    if (brick->state >= 0) callback(brick->state, user);
    return;
  }
  for (int child = 0; child < 8; ++child) scan_brick(&brick->next[child], callback, user);
}

}  // namespace

// Starts at the middle of the base cell, and each level's 0 or 1 shifts the centre by a quarter of
// the parent's width. In a base cell [0, 1] the path 1, 0 gives 0.5 + 0.25 - 0.125 = 0.625.
double* cell_center_from_path(uint8_t level, const SCellPath* path, double out[3]) {
  const int32_t deepest = std::min<int32_t>(level, kDeepestLevel);
  for (int a = 0; a < 3; ++a) {
    const double* P = BasePlanes[a];
    const int32_t i = path->xyz[a][0];
    double c = (P[i] + P[i + 1]) / 2;
    const double h = P[i + 1] - P[i];
    double scale = 1.0;
    for (int32_t l = 1; l <= deepest; ++l) {
      scale *= 2.0;
      c += (path->xyz[a][l] - 0.5) * h / scale;
    }
    out[a] = c;
  }
  return out;
}

void cell_bounds_from_path(uint8_t level, const SCellPath* path, double x[2], double y[2], double z[2]) {
  double* out[3] = {x, y, z};
  const int32_t deepest = std::min<int32_t>(level, kDeepestLevel);
  for (int a = 0; a < 3; ++a) {
    const double* P = BasePlanes[a];
    const int32_t n = nBase[a];
    const int32_t raw = path->xyz[a][0];
    // The clamp keeps both plane reads inside the array when the path starts outside the grid.
    const int32_t i = std::clamp(raw, 0, n - 1);
    double lo = P[i], hi = P[i + 1];
    const double h = hi - lo;
    // An index below the grid gives a cell of the first cell's width just outside it; -1 and -2
    // give the same one. The next line does likewise at the far end.
    if (raw < 0) lo -= h, hi -= h;
    if (raw > n - 1) lo += h, hi += h;
    double scale = 1.0;
    for (int32_t l = 1; l <= deepest; ++l) {
      scale *= 2.0;
      // A 1 raises the lower bound by the child's width and a 0 lowers the upper bound by it. In
      // [0, 1] the path 1, 0 gives [0.5, 1], then [0.5, 0.75].
      lo += path->xyz[a][l] * h / scale;
      hi += (path->xyz[a][l] - 1) * h / scale;
    }
    out[a][0] = lo;
    out[a][1] = hi;
  }
}

// The result is 0 whether or not the scan ran, so it tells the caller nothing about the cells
// found.
int32_t scan_leaf_cells(leaf_kind_callback callback, void* user) {
  if (BaseBricks == nullptr || callback == nullptr) return 0;
  for (int32_t k = 0; k < nBase[2]; ++k)
    for (int32_t j = 0; j < nBase[1]; ++j)
      for (int32_t i = 0; i < nBase[0]; ++i) scan_brick(base_brick(i, j, k), callback, user);
  return 0;
}

// Sides are numbered in pairs by axis, and a nonzero direction picks the second of the pair: axis
// 1 with direction 1 asks for side 3.
BRICK* neighbour_across(const BRICK* brick, int axis, int direction) {
  if (brick == nullptr || axis < 0 || axis > 2) return nullptr;
  return brick->get_neighbour_periodic(2 * axis + (direction != 0 ? 1 : 0));
}

// A position exactly on an inner plane belongs to the layer above it, and positions outside the
// grid go to the nearest end layer. With planes 0, 1, 2, 3, c = 1 gives layer 1, -5 gives 0 and 9
// gives 2.
int32_t section_base_layer(const double* planes, int32_t n, double c) {
  for (int32_t i = 1; i <= n - 1; ++i)
    if (planes[i] > c) return i - 1;
  return std::max(n - 1, 0);
}

// A factor of -0.25 or less would give no step or a negative one, and the
// grid would never end: such factors count as 0.
double regular_arrow_step(const double rect[4], double factor) {
  const double f = factor > 0.0 ? factor : 0.0;
  // The shorter side sets the step for both directions. A 1 by 2 rectangle with factor 0 has step
  // 0.25, hence 4 by 8 points.
  return std::min(rect[1] - rect[0], rect[3] - rect[2]) / (16.0 * f + 4.0);
}

std::vector<double> regular_arrow_points(const double rect[4], double factor) {
  std::vector<double> points;
  const double step = regular_arrow_step(rect, factor);
  // An empty or inverted rectangle has no positive step and would keep the loops below from
  // advancing properly.
  if (!(step > 0.0)) return points;
  int32_t nu = 0;
  // The step comes from the shorter side, so a long thin rectangle could ask for a huge number of
  // points; the cap bounds each direction.
  for (double u = rect[0]; u < rect[1] && nu < kMaxArrowsPerAxis; u += step, ++nu) {
    int32_t nv = 0;
    for (double v = rect[2]; v < rect[3] && nv < kMaxArrowsPerAxis; v += step, ++nv) {
      points.push_back(u);
      points.push_back(v);
    }
  }
  return points;
}

namespace {

// The in-plane axes of a section normal to `axis`.
void plane_axes(int axis, int* u, int* v) {
  *u = (axis + 1) % 3;
  *v = (axis + 2) % 3;
}

// Bit a of the child number selects the upper half along axis a: child 5 (binary 101) is high in x
// and z and low in y.
void child_box(const double box[6], int child, double out[6]) {
  for (int a = 0; a < 3; ++a) {
    const double middle = (box[2 * a] + box[2 * a + 1]) / 2;
    const bool high = ((child >> a) & 1) != 0;
    out[2 * a] = high ? middle : box[2 * a];
    out[2 * a + 1] = high ? box[2 * a + 1] : middle;
  }
}

struct SSectionWalk {
  int axis;
  double position;
  char mode;
  ISectionPicture* picture;

  void Outline(const double box[6]) const {
    int u, v;
    plane_axes(axis, &u, &v);
    const double rect[4] = {box[2 * u], box[2 * u + 1], box[2 * v], box[2 * v + 1]};
    picture->Outline(rect);
  }

  void Arrows(const BRICK* brick) const {
    int u, v;
    plane_axes(axis, &u, &v);
    for (int16_t i = 0; i < brick->n_fluid; ++i) {
      const CV& cv = brick->cv[i];
      if (cv.U == nullptr) continue;
      double centre[3];
      cv.get_center(centre);
      // Moves the arrow's foot onto the section plane, since the volume's centre usually lies off
      // it.
      centre[axis] = position;
      const double* U = cv.U;
      picture->Arrow(centre[u], centre[v], U[1 + u] / U[4], U[1 + v] / U[4]);
    }
  }

  // In mode 'M' refined parents are outlined as well as leaves; arrows come from leaves only.
  void Visit(const BRICK* brick, const double box[6]) const {
    if (mode == 'M') Outline(box);
    if (brick->is_leaf()) {
      if (mode == 'A') Arrows(brick);
      return;
    }
    // Only the four children on the section's side of the middle are entered, so each level is
    // crossed once.
    const int half = section_child_half((box[2 * axis] + box[2 * axis + 1]) / 2, position);
    for (int child = 0; child < 8; ++child) {
      if (((child >> axis) & 1) != half) continue;
      double inner[6];
      child_box(box, child, inner);
      Visit(&brick->next[child], inner);
    }
  }
};

}  // namespace

int32_t draw_section_cells(const SViewerState& state, char mode, ISectionPicture* picture) {
  if (mode == 'F' || (mode == 'A' && (v_int_arr[66] == 1 || v_int_arr[114] == 1))) {
    report_not_built(mode == 'F' ? "draw_section_values" : "draw_regular_arrows");
    return 0;
  }
  if (BaseBricks == nullptr || picture == nullptr || state.section_axis < 0 || state.section_axis > 2) return 0;
  const SSectionWalk walk{state.section_axis, state.section_position, mode, picture};
  const int a = state.section_axis;
  int32_t lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    // The upper end is clamped to no less than the lower one, so an inverted window draws nothing.
    lo[k] = std::clamp(state.window[2 * k], 0, nBase[k]);
    hi[k] = std::clamp(state.window[2 * k + 1], lo[k], nBase[k]);
  }
  // Replaces the window along the section axis by the single base layer holding the section, so it
  // has to come after the clamping loop.
  lo[a] = section_base_layer(BasePlanes[a], nBase[a], state.section_position);
  hi[a] = lo[a] + 1;
  int32_t index[3];
  for (index[2] = lo[2]; index[2] < hi[2]; ++index[2])
    for (index[1] = lo[1]; index[1] < hi[1]; ++index[1])
      for (index[0] = lo[0]; index[0] < hi[0]; ++index[0]) {
        double box[6];
        for (int k = 0; k < 3; ++k) {
          box[2 * k] = BasePlanes[k][index[k]];
          box[2 * k + 1] = BasePlanes[k][index[k] + 1];
        }
        walk.Visit(base_brick(index[0], index[1], index[2]), box);
      }
  return 1;
}
