// The cell drawing of the section picture: one cell of the section at a
// time, its rectangle in the plane with the values at its four corners and,
// for a cell cut by a body, the polygon of its part, put on the canvas as
// filled colours, isolines with their label places, the mesh rectangle or
// a velocity arrow. Plane coordinates (h, v) follow the section axis
// cyclically (x-section: y, z; y-section: z, x; z-section: x, y) and map to
// pixels through the picture's mapping, v growing upward.
#pragma once

#include <cstdint>

// The frame of the section picture that the cells are drawn in.
struct SSectionMapping {
  int32_t axis = 2;                       // the section axis
  double scale_h = 1, scale_v = -1;       // pixel x = offset_h + scale_h h,
  double offset_h = 0, offset_v = 0;      // pixel y = offset_v + scale_v v
  int32_t plot_left = 0, plot_top = 0, plot_width = 0, plot_height = 0;
  int32_t colours = 254;                  // colour levels: indices 2 .. colours
  int32_t palette_entries = 10;           // isoline levels + 2
  double min = 0, max = 1;                // the colour range
  double level_step = 0;                  // between isoline levels
  int32_t cell_pixels = 10;               // a mean cell, in pixels
  double aspect = 1;                      // factor on horizontal lengths
  bool mach = false;                      // the parameter is the Mach number: the sonic line too
};

// A cell's rectangle: h low, h high, v low, v high. Corner values f0 at
// (h low, v low), f1 at (h high, v low), f2 at (h low, v high), f3 at
// (h high, v high).
struct SSectionCell {
  double rect[4];
  double f[4];
};

// The label place of one isoline level and the number of cells that
// offered one.
struct SIsolineLabel {
  int32_t x = 0, y = 0;
  uint8_t count = 0;
};
inline constexpr int32_t kIsolineLabelCount = 256;
extern SIsolineLabel IsolineLabels[kIsolineLabelCount];
void clear_isoline_labels();

// The isoline levels of the mapping: level k (0-based) is drawn in colour
// k + 2 at the value min + (k + 1) level_step; in a Mach picture the last
// level is the sonic line, value 1, in colour 1.
int32_t IsolineLevelCount(const SSectionMapping& m);
bool IsSonicLevel(const SSectionMapping& m, int32_t k);
double IsolineLevelValue(const SSectionMapping& m, int32_t k);
int32_t IsolineLevelColour(const SSectionMapping& m, int32_t k);

// The colour of pixel (px, py) of a cell covering columns x1 .. x2 and rows
// y_top .. y_bottom (y_bottom the row of v low): bilinear in the corner
// values, 2 .. colours; -1 for a value that is not finite.
int32_t SectionPixelColor(const SSectionMapping& m, int32_t x1, int32_t x2, int32_t y_top, int32_t y_bottom,
                          const double f[4], int32_t px, int32_t py);
// 1 when (x, y) lies on the inner side of every edge of the polygon
// (n pixel points, x and y each).
int32_t IsPointInPolygon(double x, double y, const double* polygon, int32_t n);
// The cell's part (n model points in order around it) filled with the
// colour scale; nothing for fewer than 3 points.
void FillCellPolygon(const SSectionMapping& m, const SSectionCell& cell, const double* points, int32_t n);
// FillCellPolygon for each of `count` pieces over the same polygon (the
// quarters of a cell), one after the other: where two pieces meet, the
// later one's pixels stay. The polygon's pixels, edges and row crossings
// are worked out once for all of them.
void FillCellPieces(const SSectionMapping& m, const SSectionCell* cells, int32_t count, const double* points,
                    int32_t n);
// The isolines of the cell, clipped to its part, and their label places
// (whole cells only: partial -1).
void DrawCellIsolines(const SSectionMapping& m, const SSectionCell& cell, int32_t partial, const double* points,
                      int32_t n);
// The rectangle's outline in colour 1.
void DrawCellRect(const SSectionMapping& m, const double rect[4]);
// One arrow in colour 1 from the point (h, v) for the velocity (a along h,
// b along v); the arrow of the speed `max` is one mean cell long. The
// lower end of the colour range becomes 0.
void DrawCellArrow(SSectionMapping& m, double h, double v, double a, double b);
// FillCellPolygon for kind 0, DrawCellIsolines for kind 1, nothing else.
void DrawCellPiece(const SSectionMapping& m, int32_t kind, const SSectionCell& cell, int32_t partial,
                   const double* points, int32_t n);
// DrawCellPiece for each of `count` pieces over the same polygon, in turn.
void DrawCellPieces(const SSectionMapping& m, int32_t kind, const SSectionCell* cells, int32_t count,
                    int32_t partial, const double* points, int32_t n);
