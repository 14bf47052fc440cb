// Correction of the coordinate stack where the three rays through a brick
// corner disagree on whether the corner is solid: the dissenting rays are
// first cast again through the geometry's surfaces, the new lines replace
// the old ones and every brick whose crossings changed along a new line is
// marked for a new cut computation (kind -100). What re-casting leaves
// unresolved goes to the parity correction of the minority ray
// (correct_brick_corner_rays).
//
// Runs on the calculation thread over the global x-stack and brick tree.
#pragma once

#include <cstdint>

struct BRICK;
struct xs;

// A sub-list of an x-stack line: the crossings inside one range.
struct xpoints {
  double* x;   // crossing coordinates, ascending
  int32_t n;   // number of crossings
};

// The ray caster of the geometry code: casts the ray from `point` along
// `axis` with the compare flag; the in/out line is replaced (null when the
// ray meets no surface) and 1 returned when it changed, else 0 with the
// line left alone. The default is the geometry's ray intersector; tests
// bind their own, null restores the default.
using axis_ray_caster = int (*)(const double* point, int axis, int compare, xs** line);
void xs_correction_set_caster(axis_ray_caster caster);

// 1 when the brick's corners disagreed before any repair, else 0.
int correct_brick_xs(BRICK* brick);
// True when some corner has a dissenting axis off the 2-D symmetry axis.
bool brick_corners_disagree(const BRICK* brick);
// Casts the line through grid point `indices` along `axis` again (from
// `point`): 1 when the line changed (stored, bricks invalidated).
int recast_ray(const double point[3], const int32_t indices[3], int axis, int compare);
int recast_dissenting_rays(const double corners[8][3], const int codes[8], const int32_t edge_indices[12][3]);
int recast_all_rays_of_dissenting_corners(const double corners[8][3], const int codes[8],
                                          const int32_t edge_indices[12][3]);
// Corner codes (bit a: the corner is solid on its ray along axis a) from
// the 12 edge lines (any may be null); 1.
int corner_codes_from_lines(const double corners[8][3], xs* const lines[12], int codes[8]);
// True when one of the brick's four edges along `axis` lies on the line
// through grid point `indices`.
bool brick_on_line(const BRICK* brick, const int32_t indices[3], int axis);
// The crossings x of `line` with low <= x <= high, in a fresh sub-list
// (freed with xpoints_free).
void line_section(double low, double high, const xs* line, xpoints* out);
void xpoints_free(xpoints* points);
// 1 when x lies after an odd number of crossings strictly inside the
// line's range, else 0.
int line_parity_at(double x, const xs* line);
// Marks for a new cut every leaf on the line (not already -100) whose
// crossings or end parities differ between the old and the new line.
void invalidate_bricks_on_line(const int32_t indices[3], int axis, const xs* old_line, const xs* new_line);
