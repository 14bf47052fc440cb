// Bricks that no surface crosses (see the header).
#include "common/anatomizer/ca_whole_brick.h"

#include <algorithm>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/anatomizer/ca_c_brickanatomizer.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/corner_marks.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/properties/v_codes.h"
#include "common/properties/v_frame_utils.h"

namespace {

// Crossings of a line at or before x.
int32_t crossings_up_to(const xs* line, double x) {
  if (line == nullptr) return 0;
  return static_cast<int32_t>(std::upper_bound(line->x, line->x + line->n, x) - line->x);
}

// Crossings from `from` on (all beyond a stretch) up to x: counted one by
// one, since a line has few crossings and a stretch seldom any near it.
int32_t crossings_from_up_to(const double* from, const double* end, double x) {
  int32_t n = 0;
  for (; from != end && *from <= x; ++from) ++n;
  return n;
}

// In a two-dimensional run a corner's bit along the normal axis follows
// the two in-plane bits where they agree.
int32_t two_d_bits(int32_t bits, int two_d_axis) {
  if (two_d_axis < 0) return bits;
  const int b = (two_d_axis + 1) % 3, d = (two_d_axis + 2) % 3;
  const int32_t vb = (bits >> b) & 1, vd = (bits >> d) & 1;
  return vb == vd ? (bits & ~(1 << two_d_axis)) | (vb << two_d_axis) : bits;
}

// The brick's extent in finest-level units and its low and high
// coordinate per axis.
struct SBrickFrame {
  int32_t extent;
  double bounds[6];
};

SBrickFrame brick_frame(const int32_t position[3], int32_t level) {
  SBrickFrame f{};
  f.extent = int32_t{1} << (xsl.level - level);
  for (int a = 0; a < 3; ++a) {
    f.bounds[2 * a] = xsl.H[a][position[a]];
    f.bounds[2 * a + 1] = xsl.H[a][position[a] + f.extent];
  }
  return f;
}

// Geometry g's mark for the whole brick (0: its region, 1: outside it), or
// -1 when one of its rays crosses an edge.
int32_t geometry_mark(const SWholeBrickRules& rules, const SBrickFrame& f, const int32_t position[3], int32_t g) {
  // Per edge the parity of the crossings up to each end, the snap past the
  // end included (the anatomizer's count at the corner there).
  int32_t parity[12][2];
  for (int e = 0; e < 12; ++e) {
    const int first = kEdgeCorners[e][0], a = edge_axis(e);
    int32_t at[3];
    for (int k = 0; k < 3; ++k) at[k] = position[k] + ((first >> k) & 1) * f.extent;
    const xs* line = xsl_find_line_of(g, at, a);
    parity[e][0] = parity[e][1] = 0;
    if (line == nullptr) continue;
    const double lo = f.bounds[2 * a], hi = f.bounds[2 * a + 1];
    const double* end = line->x + line->n;
    const double* beyond = std::lower_bound(static_cast<const double*>(line->x), end, lo);
    if (beyond != end && *beyond <= hi) return -1;
    // No crossing lies in [lo, hi]: those before lo count at both ends,
    // and any within the snap past an end at that end.
    const int32_t before = static_cast<int32_t>(beyond - line->x);
    parity[e][0] = (before + crossings_from_up_to(beyond, end, lo + rules.snap[a])) & 1;
    parity[e][1] = (before + crossings_from_up_to(beyond, end, hi + rules.snap[a])) & 1;
  }
  // The majority of the corners' marks stands for the brick, a tie for
  // the region (as the anatomizer makes a brick without crossings whole).
  int32_t outside = 0;
  for (int c = 0; c < 8; ++c) {
    int32_t bits = 0;
    for (int a = 0; a < 3; ++a) bits |= parity[kCornerEdges[c][a]][(c >> a) & 1] << a;
    outside += two_d_bits(bits, rules.two_d_axis) != 0 ? 1 : 0;
  }
  return outside > 8 - outside ? 1 : 0;
}

// geometry_mark from the marks of the brick's corners.
int32_t marked_geometry_mark(const SWholeBrickRules& rules, const uint8_t bits[8]) {
  if (corner_edges_crossed(bits)) return -1;
  int32_t outside = 0;
  for (int c = 0; c < 8; ++c) outside += two_d_bits(bits[c] & CORNER_PARITIES, rules.two_d_axis) != 0 ? 1 : 0;
  return outside > 8 - outside ? 1 : 0;
}

const xs* line_of_geometry(int32_t g, const int32_t at[3], int axis) { return xsl_find_line_of(g, at, axis); }

}  // namespace

SWholeBrickRules whole_brick_rules(const CBrickAnatomizer& an) {
  SWholeBrickRules rules{};
  for (int a = 0; a < 3; ++a) rules.snap[a] = an.vertex_snap(a);
  rules.two_d_axis = an.two_d_axis;
  rules.n_geometries = an.n_geometries;
  return rules;
}

int32_t corner_region_bits(const xs* const edge_lines[12], int corner, const double at[3], const double snap[3],
                           int two_d_axis) {
  int32_t bits = 0;
  for (int e : kCornerEdges[corner]) {
    const int a = edge_axis(e);
    if (crossings_up_to(edge_lines[e], at[a] + snap[a]) & 1) bits |= 1 << a;
  }
  return two_d_bits(bits, two_d_axis);
}

int32_t whole_brick_geometry(const SWholeBrickRules& rules, const int32_t position[3], int32_t level) {
  const SBrickFrame f = brick_frame(position, level);
  // The lowest geometry that holds the brick wins, but a crossing of any
  // geometry leaves the brick to the anatomizer.
  int32_t whole = rules.n_geometries;
  for (int32_t g = rules.n_geometries - 1; g >= 0; --g) {
    const int32_t mark = geometry_mark(rules, f, position, g);
    if (mark < 0) return -1;
    if (mark == 0) whole = g;
  }
  return whole;
}

int32_t whole_brick_geometry(const SWholeBrickRules& rules, const CCornerMarks& marks, const int32_t position[3],
                             int32_t level) {
  if (level < 0 || level > xsl.level || marks.geometries() != rules.n_geometries ||
      !marks.Covers(position, int32_t{1} << (xsl.level - level)))
    return whole_brick_geometry(rules, position, level);
  int32_t whole = rules.n_geometries;
  for (int32_t g = rules.n_geometries - 1; g >= 0; --g) {
    uint8_t bits[8];
    if (!marks.CornerBits(position, g, bits)) return whole_brick_geometry(rules, position, level);
    const int32_t mark = marked_geometry_mark(rules, bits);
    if (mark < 0) return -1;
    if (mark == 0) whole = g;
  }
  return whole;
}

bool whole_brick_marks(const SWholeBrickRules& rules, CCornerMarks* marks) {
  CCornerMarks::SRule rule{};
  for (int a = 0; a < 3; ++a) rule.snap[a] = rules.snap[a];
  rule.low_end_in = true;
  return marks->Build(rules.n_geometries, int32_t{1} << xsl.level, rule, line_of_geometry);
}

int32_t whole_brick_store(BRICK* brick, int32_t g) {
  brickstruct_release_slot(&brick->mb, g);
  const int32_t status = get_geometry_sign(g) == -1 ? -1 : 0;
  brick->state = static_cast<int8_t>(status);
  return status;
}
