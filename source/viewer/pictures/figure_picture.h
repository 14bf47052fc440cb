// Picture action 1, the figure: the pieces of the body surfaces in the mesh
// cells seen under the three view angles, painted far to near, each filled
// with the current parameter's colours pixel by pixel, flat, or with its
// isolines, in a frame with a title block, the legend and the axes
// indicator. The pieces go through the work files of figure_files.
#pragma once

#include <cstdint>

#include "viewer/pictures/figure_files.h"
#include "viewer/pictures/picture_settings.h"

class CCellTopsCache;

// The picture: 0 drawn, 1 not drawn ("Failed draw image."), then always
// "Image drawing complete."; the work files are removed either way. A
// figure whose work files fail, or whose kept pieces are all left out,
// leaves no picture.
int32_t DrawFigureAction(PictureSettings& settings);

// The state of the piece being painted: its plane in view coordinates (unit
// normal n, n . p = d), its brick's bounds and the current parameter's
// values on the brick's lattice.
struct SFigurePolygon {
  double normal[3] = {0, 0, 1};
  double d = 0.0;
  double bounds[6] = {0, 1, 0, 1, 0, 1};
  double lattice[27] = {};
  double mean = 0.0;
};

// The view matrix of the settings and its inverse.
void FigureMatrices(const PictureSettings& settings, double v[3][3], double inverse[3][3]);
// The piece's state from its view record; 0 when its wall face has no brick.
// With a cache, a cell's lattice is taken from it (the pieces of one cell,
// and the cells shared by several wall faces, are evaluated once).
int32_t SetupFigurePolygon(const SFigureRecord& view_record, SFigurePolygon* polygon,
                           CCellTopsCache* cache = nullptr);
// The trilinear value at a model point from the eighth of the brick that
// holds it (`clamp`: the point is first moved into the bounds).
double FigureModelValue(const SFigurePolygon& polygon, const double p[3], bool clamp);
// The value at pixel (x, y) of the current piece: the point of its plane
// under the pixel, back in model coordinates; 0 for a piece seen edge-on.
double FigurePixelValue(const PictureSettings& settings, const SFigurePolygon& polygon, const double inverse[3][3],
                        int32_t x, int32_t y);
// Paints the pieces in depth order: 1 with the number painted in `drawn`,
// -1 when a work file cannot be opened or a record read from it is bad.
int32_t DrawFigure(PictureSettings& settings, int32_t* drawn);
// The x, y and z axes of the view from (triad_x, triad_y).
void DrawAxesTriad(const PictureSettings& settings);
