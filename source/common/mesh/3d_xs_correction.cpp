// Correction of the coordinate stack by re-cast rays (see the header).
#include "common/mesh/3d_xs_correction.h"

#include <algorithm>
#include <cstring>

#include "common/geometry/c_ray_intersector.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

namespace {

const char kModule[] = "3d_xs_correction";
// Re-cast rays start this far outside any domain.
constexpr double kFarOutside = -1e10;
// Each round of the parity correction edits the minority rays; a brick
// whose corners still disagree after this many rounds is left to the cut
// code's own checks rather than looping for ever.
constexpr int kMaxCorrectionRounds = 16;

int default_caster(const double* point, int axis, int compare, xs** line) {
  return RayIntersector.CastAxisRay(point, axis, compare, line);
}
// Every re-cast goes through this pointer; xs_correction_set_caster replaces it, and passing null
// there restores the default.
axis_ray_caster g_caster = default_caster;

// The setting counts axes from one, with 0 for no symmetry: a setting of 2 makes axis 1 the
// symmetry axis.
bool on_symmetry_axis(int axis) { return symmetry_2d_setting != 0 && symmetry_2d_setting == axis + 1; }

// A deep copy of a line; null for no line or when memory runs out.
xs* copy_line(const xs* line) {
  if (line == nullptr) return nullptr;
  auto* copy = static_cast<xs*>(m_calloc(1, sizeof(xs), mem__3d_xs_correction__xpoints));
  if (copy != nullptr && xs_copy(copy, line) == 0) m_free(&copy);
  return copy;
}

// The brick's corners, its size in finest units and the grid indices of
// the low end of each of its 12 edges.
struct SBrickFrame {
  double corners[8][3];
  int32_t edge_indices[12][3];
  int32_t size;
};

void make_frame(const BRICK* brick, SBrickFrame* f) {
  double box[6];
  get_brick_box(brick, box);
  f->size = brick->extent();
  // Bit a of the corner number picks the high side along axis a, so corner 5 (binary 101) is high
  // on axes 0 and 2 and low on axis 1.
  for (int c = 0; c < 8; ++c)
    for (int a = 0; a < 3; ++a) f->corners[c][a] = box[2 * a + ((c >> a) & 1)];
  for (int e = 0; e < 12; ++e) {
    const int low = kEdgeCorners[e][0];
    for (int a = 0; a < 3; ++a) f->edge_indices[e][a] = brick->position(a) + f->size * ((low >> a) & 1);
  }
}

// Looks the lines up in the stack on each call, because a re-cast replaces the stored line and a
// pointer kept from before would be stale.
void frame_codes(const SBrickFrame& f, int codes[8]) {
  xs* lines[12];
  for (int e = 0; e < 12; ++e) lines[e] = xsl_find_line(f.edge_indices[e], kEdgeAxis[e]);
  corner_codes_from_lines(f.corners, lines, codes);
}

// A non-negative table entry is the axis whose ray disagrees with the other two. Disagreement
// along the symmetry axis does not count, since no ray is re-cast there.
bool any_dissent(const int codes[8]) {
  for (int c = 0; c < 8; ++c) {
    const int r = kDissenter[codes[c] & 7];
    if (r >= 0 && !on_symmetry_axis(r)) return true;
  }
  return false;
}

// Parity of the crossings at or before x (the rule of ray_verdict).
int parity_before(const xs* line, double x) { return (ray_verdict(line, x) + 1) & 1; }

bool sections_equal(const xpoints& a, const xpoints& b) {
  return a.n == b.n && (a.n == 0 || std::memcmp(a.x, b.x, sizeof(double) * static_cast<size_t>(a.n)) == 0);
}

// Equal crossings inside the brick are not enough, as a change outside it can flip the state of
// its ends. For a brick from 2 to 3, the lines {0, 5} and {0, 1} both have an empty section, but
// the parity at 2 goes from 1 to 0, so the cut is not kept.
bool brick_keeps_cut(const BRICK* brick, int axis, const xs* old_line, const xs* new_line) {
  double box[6];
  get_brick_box(brick, box);
  const double lo = box[2 * axis], hi = box[2 * axis + 1];
  xpoints before{}, after{};
  line_section(lo, hi, old_line, &before);
  line_section(lo, hi, new_line, &after);
  const bool keep = sections_equal(before, after) && line_parity_at(lo, old_line) == line_parity_at(lo, new_line) &&
                    line_parity_at(hi, old_line) == line_parity_at(hi, new_line);
  xpoints_free(&before);
  xpoints_free(&after);
  return keep;
}

// The active geometry's copy of a brick's records, or null.
MD_COPY* current_copy(MD* md) {
  return md != nullptr && md->cp != nullptr && md->gi >= 0 && md->gi < md->cp_count ? &md->cp[md->gi] : nullptr;
}

// The current copy shares the brick's records, so it is cleared with them.
void mark_for_new_cut(BRICK* brick) {
  // Must come first, so that the records cleared below are those of the active geometry and not of
  // the one the brick last held.
  ensure_brick_geometry(brick, Geometries.current);
  brick->state = BRICK_TO_COMPUTE;
  MD* md = brick->md;
  if (md == nullptr) return;
  MD_COPY* copy = current_copy(md);
  free_ctd(md->ctd);
  md->ctd = nullptr;
  reset_md_mr(brick, BRICK_FLUID);
  if (copy != nullptr) {
    // The copy points to the cut data just freed; left as it was, it would dangle and could be
    // freed again.
    copy->ctd = nullptr;
    copy->state = BRICK_TO_COMPUTE;
  }
}

struct SLineWalk {
  const int32_t* indices;
  int axis;
  const xs* old_line;
  const xs* new_line;
};

int invalidate_if_changed(BRICK* brick, void* arg) {
  const auto* w = static_cast<const SLineWalk*>(arg);
  // Bricks already waiting for a new cut are skipped: their records were cleared when they were
  // marked or have yet to be made.
  if (brick->state == BRICK_TO_COMPUTE || !brick_on_line(brick, w->indices, w->axis)) return 1;
  if (!brick_keeps_cut(brick, w->axis, w->old_line, w->new_line)) mark_for_new_cut(brick);
  return 1;
}

// Re-casts the ray of corner c along each axis in `axes` (count of them).
int recast_corner(const double corner[3], const int32_t edge_indices[12][3], int c, const int* axes, int count) {
  int changed = 0;
  for (int i = 0; i < count; ++i) {
    const int r = axes[i];
    if (on_symmetry_axis(r)) continue;
    // The line is found through the edge that leaves corner c along axis r, by the grid indices of
    // that edge's low end.
    if (recast_ray(corner, edge_indices[kCornerEdges[c][r]], r, 1) != 0) changed = 1;
  }
  return changed;
}

}  // namespace

void xs_correction_set_caster(axis_ray_caster caster) { g_caster = caster != nullptr ? caster : default_caster; }

// Needs ascending crossings. With {1, 3, 6, 8}, x = 2 gives 1 and x = 4 gives 0. A point on an
// inner crossing takes the interval below it, so 3 gives 1; points on or beyond the first and last
// crossings give 0.
int line_parity_at(double x, const xs* line) {
  if (line == nullptr || line->n <= 0 || x <= line->x[0] || x >= line->x[line->n - 1]) return 0;
  for (int32_t i = 0; i + 1 < line->n; ++i)
    if (line->x[i] <= x && x <= line->x[i + 1]) return (i + 1) & 1;
  return 0;
}

// Both ends are inclusive: {1, 3, 6} cut to 3..6 yields 3 and 6. The caller owns the result and
// releases it with xpoints_free. Old contents of `out` are overwritten without being freed, and a
// failed allocation looks like an empty section.
void line_section(double low, double high, const xs* line, xpoints* out) {
  out->x = nullptr;
  out->n = 0;
  if (line == nullptr || line->n <= 0) return;
  const double* first = std::lower_bound(line->x, line->x + line->n, low);
  const double* last = std::upper_bound(first, static_cast<const double*>(line->x + line->n), high);
  const int32_t n = static_cast<int32_t>(last - first);
  if (n == 0) return;
  out->x = static_cast<double*>(m_malloc(sizeof(double) * static_cast<uint32_t>(n), mem__3d_xs_correction__xpoints_x));
  if (out->x == nullptr) return;
  std::copy(first, last, out->x);
  out->n = n;
}

void xpoints_free(xpoints* points) {
  m_free(&points->x);
  points->n = 0;
}

// True only for lines that carry an edge of the brick; the index along `axis` itself is ignored.
// For a brick at (4, 8, 0) of size 4 and axis 0, index 1 must be 8 or 12 and index 2 must be 0 or
// 4. A line through the middle of a face does not match.
bool brick_on_line(const BRICK* brick, const int32_t indices[3], int axis) {
  const int32_t s = brick->extent();
  for (int k = 1; k <= 2; ++k) {
    const int a = (axis + k) % 3;
    if (indices[a] != brick->position(a) && indices[a] != brick->position(a) + s) return false;
  }
  return true;
}

void invalidate_bricks_on_line(const int32_t indices[3], int axis, const xs* old_line, const xs* new_line) {
  SLineWalk walk{indices, axis, old_line, new_line};
  scan_mesh(invalidate_if_changed, &walk, SCAN_LEAVES);
}

int corner_codes_from_lines(const double corners[8][3], xs* const lines[12], int codes[8]) {
  std::fill(codes, codes + 8, 0);
  for (int e = 0; e < 12; ++e) {
    const xs* line = lines[e];
    const int a = kEdgeAxis[e];
    const int low = kEdgeCorners[e][0], high = kEdgeCorners[e][1];
    const double lo = corners[low][a], hi = corners[high][a];
    // No crossing reaches this edge, so both corners keep a 0 bit for this axis.
    if (line == nullptr || line->n <= 0 || line->x[0] > hi || line->x[line->n - 1] < lo) continue;
    // An end lying before the first or after the last crossing is outside. For the line {1, 3} and
    // an edge from 2 to 4, the low corner gets 1 (one crossing before it) and the high corner gets
    // 0.
    const int at_low = line->x[0] > lo ? 0 : parity_before(line, lo);
    const int at_high = line->x[line->n - 1] < hi ? 0 : parity_before(line, hi);
    codes[low] |= at_low << a;
    codes[high] |= at_high << a;
  }
  // The symmetry axis takes the verdict of the other two when they agree, so it cannot dissent
  // alone. With setting 3, code 3 (binary 011) becomes 7 and code 4 becomes 0; when the two
  // differ, the bit stays as it is.
  if (symmetry_2d_setting >= 1 && symmetry_2d_setting <= 3) {
    const int s = symmetry_2d_setting - 1;
    const int j = (s + 1) % 3, l = (s + 2) % 3;
    for (int c = 0; c < 8; ++c) {
      const int bj = (codes[c] >> j) & 1, bl = (codes[c] >> l) & 1;
      if (bj == bl) codes[c] = (codes[c] & ~(1 << s)) | (bj << s);
    }
  }
  return 1;
}

int recast_ray(const double point[3], const int32_t indices[3], int axis, int compare) {
  if (on_symmetry_axis(axis)) return 0;
  xs* present = xsl_find_line(indices, axis);
  // Two copies are needed: this one still holds the old crossings after the stored line is
  // destroyed, while the other is handed to the caster to change or replace.
  xs* old_copy = copy_line(present);
  xs* line = copy_line(present);
  double start[3] = {point[0], point[1], point[2]};
  if (symmetry_2d_setting >= 1 && symmetry_2d_setting <= 3) {
    const int s = symmetry_2d_setting - 1;
    // In a symmetric case the ray runs midway between the first and last base planes, whichever
    // corner asked for it.
    start[s] = 0.5 * (BasePlanes[s][0] + BasePlanes[s][nBase[s]]);
  }
  start[axis] = kFarOutside;
  const int changed = g_caster(start, axis, compare, &line) != 0 ? 1 : 0;
  if (changed) {
    int32_t at[3] = {indices[0], indices[1], indices[2]};
    // The stack takes over the new line, so it is not destroyed here; only the line it replaces
    // is.
    xsl_add_line(at, axis, line);
    xs_destroy(present);
    invalidate_bricks_on_line(indices, axis, old_copy, line);
  } else {
    xs_destroy(line);
  }
  xs_destroy(old_copy);
  return changed;
}

// Works from the codes as passed in, which go stale once a ray changes; the caller has to
// recompute them when this returns 1.
int recast_dissenting_rays(const double corners[8][3], const int codes[8], const int32_t edge_indices[12][3]) {
  int changed = 0;
  for (int c = 0; c < 8; ++c) {
    const int r = kDissenter[codes[c] & 7];
    if (r < 0 || on_symmetry_axis(r)) continue;
    changed |= recast_corner(corners[c], edge_indices, c, &r, 1);
  }
  return changed;
}

int recast_all_rays_of_dissenting_corners(const double corners[8][3], const int codes[8],
                                          const int32_t edge_indices[12][3]) {
  int changed = 0;
  for (int c = 0; c < 8; ++c) {
    const int r = kDissenter[codes[c] & 7];
    if (r < 0 || on_symmetry_axis(r)) continue;
    // The dissenting axis comes first, then the two that agreed, since the majority may be the
    // wrong side: r = 2 gives 2, 0, 1.
    const int axes[3] = {r, (r + 1) % 3, (r + 2) % 3};
    changed |= recast_corner(corners[c], edge_indices, c, axes, 3);
  }
  return changed;
}

bool brick_corners_disagree(const BRICK* brick) {
  SBrickFrame f;
  make_frame(brick, &f);
  int codes[8];
  frame_codes(f, codes);
  return any_dissent(codes);
}

// Returns 1 when the corners disagreed on entry and 0 when they did not, even if the disagreement
// has since been removed. Each kind of re-cast is tried once, in the first round; later rounds
// only repeat the parity correction on fresh codes.
int correct_brick_xs(BRICK* brick) {
  SBrickFrame f;
  make_frame(brick, &f);
  int codes[8];
  bool dissenting_done = false, all_done = false;
  int result = -1;
  for (int round = 0;; ++round) {
    frame_codes(f, codes);
    // Set in the first round only, before any ray is touched.
    if (result < 0) result = any_dissent(codes) ? 1 : 0;
    if (!dissenting_done) {
      dissenting_done = true;
      if (recast_dissenting_rays(f.corners, codes, f.edge_indices)) frame_codes(f, codes);
    }
    if (!all_done) {
      all_done = true;
      if (recast_all_rays_of_dissenting_corners(f.corners, codes, f.edge_indices)) frame_codes(f, codes);
    }
    // Zero means no ray was edited, so the codes are final and the loop ends. After an edit the
    // next round reads the lines again, because a changed line can alter the codes of other
    // corners.
    if (!correct_brick_corner_rays(f.corners, codes, f.edge_indices, f.size)) break;
    if (round + 1 >= kMaxCorrectionRounds) {
      report_warning(0, kModule, __LINE__, "corner correction did not settle");
      break;
    }
  }
  return result;
}
