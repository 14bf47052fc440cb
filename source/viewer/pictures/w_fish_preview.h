// The solver's preview picture: one flow parameter on a plane section of
// the domain as filled contours or isolines, or the velocity as arrows,
// over the surface pieces the caller hands in (PREVIEW_GEOMETRY), with the
// mesh lines and the outlines drawn over it. The picture is drawn on the
// canvas with the preview palette (254 colours, indices 2 to 255) and
// handed over in the current output kind: the solver's named section
// (kind 1) or a BMP file (kind 3).
//
// Module state of the library instance, no locks: calls must not overlap.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "viewer/fieldviewer_api.h"

// One isoline crossing: the point and its level.
struct PREVIEW_CROSSING {
  double x, y, z, level;
};

// The crossings of the levels min + k * step with the edge a-b whose end
// values are fa and fb, appended to `out`; their number. None for a range
// that is empty or reversed, an edge outside the range or a constant edge.
int32_t IsolineCrossings(std::vector<PREVIEW_CROSSING>* out, double fa, const double Pa[3], double fb,
                         const double Pb[3], double min, double max, double step);

// The coefficients of the linear interpolation of three values over a
// triangle projected by dropping `axis`: coef[r][i], r the p, q and
// constant term, i the vertex. 0 when the projection is degenerate.
int32_t TriangleInterpolation(double coef[3][3], const double points[9], const double values[3], int32_t axis);

// The geometry is read only; 1 drawn, 0 nothing to draw (no canvas opened,
// nothing written), PREVIEW_NULL_POINTER for a missing record or a
// parameter the field does not offer.
QV_EXPORT int32_t MakeFishPreview(PREVIEW_GEOMETRY* geometry, PREVIEW_REQUEST* request);
