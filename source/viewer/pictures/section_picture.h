// Picture action 0: the section of the loaded field by an axis-parallel
// plane as a raster picture: its cells coloured by the current parameter,
// its isolines or velocity arrows, optionally the mesh, in a frame with
// scales, a title block and a legend. The cells are drawn by the section
// traversal through the cell drawing of section_cells.
#pragma once

#include <cstdint>

#include "viewer/pictures/picture_settings.h"
#include "viewer/pictures/section_cells.h"

// The smallest picture whose plot area the layout can offer.
inline constexpr int32_t kSectionMinWidth = 200, kSectionMinHeight = 130;

// Fills the frame of a section picture (axes, zoom, mapping, colour range)
// from the settings; false with a message on standard output for a
// request that cannot be drawn (bad zoom or section axis, too small).
bool SetSectionMapping(const PictureSettings& settings, SSectionMapping* m);

// The picture: 0 drawn (also when it shows only the out-of-domain
// message), 1 not drawn; prints "Failed draw image." for 1 and then always
// "Image drawing complete.".
int32_t DrawSectionAction(PictureSettings& settings);

// ---- the outline of a cut cell in the section ----
// The cut record of a cell: per cell edge (0-3 along z at (x, y) = (min,
// min), (min, max), (max, min), (max, max); 4-7 along x at (y, z) likewise;
// 8-11 along y at (x, z) = (min, min), (max, min), (min, max), (max, max))
// a state (1 outside, 2 inside from the lower end up to 1 - t, 3 inside
// from t to the upper end, 4 inside) and the fraction t.
struct SCellCutData {
  uint8_t state[12];
  double t[12];
};
// Plane points (h, v) of the section outline of a cell with bounds `box`
// on the plane AXIS = POSITION: its kept rectangle corners (flag 2) and
// the points where the body surface crosses the rectangle's sides (flag
// 0), side by side; a null record keeps the whole rectangle. At most 8
// points; their number.
int32_t SectionCutOfCell(const SCellCutData* cut, int32_t axis, double position, const double box[6],
                         double points[8][2], int32_t flags[8]);
