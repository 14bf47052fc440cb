// Picture action 0: the section of the loaded field by an axis-parallel
// plane as a raster picture: its cells coloured by the current parameter,
// its isolines or velocity arrows, optionally the mesh, in a frame with
// scales, a title block and a legend. The cells are drawn by the section
// traversal through the cell drawing of section_cells.
#pragma once

#include <cstdint>

#include "viewer/eval/surface_pieces.h"
#include "viewer/pictures/picture_settings.h"
#include "viewer/pictures/section_cells.h"

// The smallest picture whose plot area the layout can offer.
inline constexpr int32_t kSectionMinWidth = 200, kSectionMinHeight = 130;

// Fills the frame of a section picture (axes, zoom, mapping, colour range)
// from the settings; false with a message on standard output for a
// request that cannot be drawn (bad zoom or section axis, too small).
bool SetSectionMapping(const PictureSettings& settings, SSectionMapping* m);

// A value of a scale from min to max in steps of `step`, with the digits
// that tell it from the next step, at least three ("%.3g" would print
// 101325 and 101327 alike).
std::string ScaleText(double value, double min, double max, double step);
// The text of isoline level k (see IsolineLevelValue) in the plot's labels
// and in the legend: its value as ScaleText gives it.
std::string IsolineLevelText(const SSectionMapping& m, int32_t k);

// Where a picture's caption starts: centred over its plot (`centred`),
// unless it would then share columns with the product title at
// `title_left` one line above, which it then follows.
int32_t CaptionLeft(int32_t centred, int32_t title_left, const std::string& title, const std::string& caption);

// The colour bar of contour pictures from `left` to `right` below `top`,
// the highest colour on top: a band of rows a colour, as many rows as a
// colour of 254 gets and `room` (the plot's height) allow, at least one
// row a colour; with a positive level step ticks from `right` and their
// labels beside them, the end values where no tick lies near.
void DrawColourBar(int32_t left, int32_t right, int32_t top, int32_t colours, double min, double max,
                   double level_step, int32_t room);

// The picture: 0 drawn (also when it shows only the out-of-domain
// message), 1 not drawn; prints "Failed draw image." for 1 and then always
// "Image drawing complete.".
int32_t DrawSectionAction(PictureSettings& settings);

// ---- the outline of a cut cell in the section ----
// Plane points (h, v) of the section outline of a cell with bounds `box`
// on the plane AXIS = POSITION: its kept rectangle corners (flag 2) and
// the points where the body surface crosses the rectangle's sides (flag
// 0), side by side; a null record keeps the whole rectangle. At most 8
// points; their number.
int32_t SectionCutOfCell(const SCellCutData* cut, int32_t axis, double position, const double box[6],
                         double points[8][2], int32_t flags[8]);
// The outlines of the bodies where they cross the plane: for every wall
// face whose brick the plane crosses inside the zoom window ({x first, x
// last, y first, ...} in base-mesh lines), the segments between
// consecutive surface points of its cell's section outline, in colour 1.
// Returns 1.
int32_t DrawSectionOutlines(const SSectionMapping& m, double position, const int32_t window[6]);
