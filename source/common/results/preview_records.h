// The records of the solver's preview picture (the results library's
// MakeFishPreview): the surface pieces of the view, the view itself and
// what to draw. The solver's preview serving fills them; the results
// library draws from them.
#pragma once

#include <cstdint>

// One surface piece of a preview view: triangles (three vertices each, a
// remainder of one or two vertices is ignored) and outline segments, in
// model coordinates. The caller owns the arrays.
struct PREVIEW_ITEM {
  int32_t vertex_count = 0;  // 0 .. PREVIEW_MAX_COUNT; others skip the item
  float* vertices = nullptr;  // x, y, z per vertex
  int32_t segment_count = 0;
  float* segments = nullptr;  // x1, y1, z1, x2, y2, z2 per segment
};
// The items of one group.
struct PREVIEW_ITEM_LIST {
  PREVIEW_ITEM** items = nullptr;
  int32_t count = 0;
};
// The view of a preview picture: the section surface by region (group 0
// fluid, 1 solids, 2 porous media), the picture axes (row 0 horizontal,
// row 1 vertical, row 2 the plane normal), a point of the plane and the
// computational domain (xmin, xmax, ymin, ymax, zmin, zmax).
struct PREVIEW_GEOMETRY {
  PREVIEW_ITEM_LIST groups[3];
  double axes[3][3] = {};
  double origin[3] = {};
  double domain_box[6] = {};
};
// What to draw: the parameter (catalogue id), the colour range (in vector
// pictures max_value is the speed of the longest arrow), the size asked for,
// the switches, the arrow density (0 .. 1) and the kind (0 filled contours,
// 1 isolines, 2 velocity vectors).
struct PREVIEW_REQUEST {
  int32_t param_id = 0;
  double min_value = 0.0;
  double max_value = 0.0;
  int32_t width = 0;   // 1 .. PREVIEW_MAX_SIDE
  int32_t height = 0;  // 1 .. PREVIEW_MAX_SIDE
  int32_t fit_to_section = 0;
  int32_t reserved = 0;
  int32_t draw_mesh = 0;
  int32_t interpolate = 0;
  double vector_density = 0.0;
  int32_t kind = 0;
};
// Most vertices or segments of one item, and the largest picture side.
inline constexpr int32_t PREVIEW_MAX_COUNT = 1 << 24;
inline constexpr int32_t PREVIEW_MAX_SIDE = 8192;
// MakeFishPreview's answers: 1 drawn and handed over, 0 nothing to draw
// (nothing written), PREVIEW_NULL_POINTER for a missing record or a
// parameter the field does not offer.
inline constexpr int32_t PREVIEW_NULL_POINTER = -2;
