// The results library's own geometry of the loaded mesh, worked from the
// base-mesh planes and the path from a base brick down to a cell: cell
// centres and bounds, the scan of all leaf cells, and the pieces of the
// section traversal with its mesh lines and velocity arrows, and the
// polygon in which a section plane meets a control volume.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/eval/cell_clipping.h"

struct BRICK;
struct CV;
struct SViewerState;

inline constexpr int kDeepestLevel = 7;

// Per axis: element 0 the base-brick index, element l (1..7) the child bit
// chosen at refinement level l.
struct SCellPath {
  int32_t xyz[3][8];
};

// The centre of a cell of level L; returns `out`.
double* cell_center_from_path(uint8_t level, const SCellPath* path, double out[3]);
// The bounds of a cell of level L; a base index outside the mesh gives a
// ghost brick of the edge brick's size beyond the edge.
void cell_bounds_from_path(uint8_t level, const SCellPath* path, double x[2], double y[2], double z[2]);

// Calls `callback` with the kind byte of every leaf cell whose byte is not
// negative: base bricks z outer, y, x inner; children in the order x + 2y + 4z.
using leaf_kind_callback = void (*)(int32_t kind, void* user);
int32_t scan_leaf_cells(leaf_kind_callback callback, void* user);

// Numbers every leaf in the order a brick iterator over the whole base
// mesh yields them (0, 1, 2 ...) and rebuilds the cell list so that entry
// n holds the leaf numbered n; returns the number of leaves.
int32_t renumber_leaf_bricks();

// The brick across side 2 axis + direction, around periodic axes.
BRICK* neighbour_across(const BRICK* brick, int axis, int direction);

// The base layer that holds position c on an axis with planes P[0..n]:
// P[layer] <= c < P[layer + 1] inside the domain; 0 below P[1], n - 1
// when no inner plane lies above c.
int32_t section_base_layer(const double* planes, int32_t n, double c);
// The child half (0 lower, 1 upper) of a refined brick that holds c.
inline int32_t section_child_half(double brick_middle, double c) { return brick_middle <= c ? 1 : 0; }

// The regular arrow grid of a section rectangle {u low, u high, v low, v
// high}: the step min(width, height) / (16 factor + 4), a negative factor
// taken as 0; points from the lower corner while below the upper bounds,
// at most kMaxArrowsPerAxis along each axis. Points come as (u, v) pairs.
inline constexpr int32_t kMaxArrowsPerAxis = 1024;
double regular_arrow_step(const double rect[4], double factor);
std::vector<double> regular_arrow_points(const double rect[4], double factor);

// The section picture's primitives that the traversal draws with: the
// outline of a rectangle {u low, u high, v low, v high} in the section
// plane and an arrow at (u, v) with components (du, dv). In-plane axes
// follow the section axis cyclically: (y, z) for x, (z, x) for y, (x, y)
// for z.
class ISectionPicture {
 public:
  virtual ~ISectionPicture() = default;
  virtual void Outline(const double rect[4]) = 0;
  virtual void Arrow(double u, double v, double du, double dv) = 0;
  // Fills a quarter rectangle of a cell clipped by the cv's section polygon
  // (`count` points of three coordinates) with the values at the quarter's
  // corners, in turn (u lo, v lo), (u hi, v lo), (u hi, v hi), (u lo, v
  // hi); style 0 colour fill, 1 the second style.
  virtual void Fill(int style, const double quarter[4], const double* polygon, int count, const double values[4]) = 0;
  // The four quarters of one cell over the same polygon, as Fill for
  // quarters[q] with values[q], q = 0 .. 3 in turn; a picture may draw them
  // together.
  virtual void FillQuarters(int style, const double quarters[4][4], const double* polygon, int count,
                            const double values[4][4]) {
    for (int q = 0; q < 4; ++q) Fill(style, quarters[q], polygon, count, values[q]);
  }
};

// Points of a section polygon at most, with room for its centroid.
inline constexpr int kSectionPolygonMax = kClipMaxPoints + 1;
// The polygon in which the section plane of `state` meets a cv of the cell
// with box {x lo, x hi, y lo, y hi, z lo, z hi}: the cell's rectangle in
// the plane, clipped by the cv's wall faces; no points once fewer than
// three remain. `points` holds kSectionPolygonMax points.
void section_polygon_of_cv(const SViewerState& state, double* points, int* count, const CV* cv, const double box[6]);

// Arrows on the regular grid of the section rectangle (the index window's
// planes on the two in-plane axes) at the points that lie in fluid, from
// values interpolated there; the drawing ends at the first point whose
// values cannot be interpolated.
void draw_regular_arrows(const SViewerState& state, ISectionPicture* picture);

// Walks the cells that the section plane of `state` (its axis and
// position, the index window on the other two axes) cuts: base bricks z
// outer, y, x inner, refined bricks only on the child half that holds the
// plane. Mode 'M' outlines every brick on the way. Mode 'A' draws the
// arrow of every fluid control volume of the leaves at its centre moved
// into the plane, from its own values or (v_int_arr[114] = 1) from values
// interpolated there; with v_int_arr[66] = 1 it draws the regular arrow
// grid instead. Mode 'F' fills the section polygon of each cv that the
// current parameter is defined in, quarter by quarter of its cell, with
// the cv's value or (v_int_arr[114] = 1) values from the cell's tops; the
// fill style is the picture kind. 1 when drawn.
int32_t draw_section_cells(const SViewerState& state, char mode, ISectionPicture* picture);
// The mesh lines of the section.
int32_t draw_section_mesh(const SViewerState& state, ISectionPicture* picture);
// The section's values by picture kind: 0 and 1 filled values of the
// current parameter (Temperature as Fluid and then Solid Temperature,
// Temperature current again afterwards), 2 arrows; 1 on success, 0 for
// another kind or when the values cannot be made.
int32_t draw_section_values(const SViewerState& state, ISectionPicture* picture);
