// XY plots along curves: the curve of an XY_PLOT record is walked through
// the leaf cells of the loaded mesh, cut where it crosses cell sides and
// model walls, sampled per parameter in the medium each piece lies in,
// evaluated, and thinned or resampled for drawing. The record is declared
// in fieldviewer_api.h for the library and its callers alike.
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "viewer/fieldviewer_api.h"

// 1 done (also for fewer than two points), 0 refused or failed.
QV_EXPORT int32_t get_XY_Plot(XY_PLOT* xy);
// Releases the result blocks and nulls their fields; harmless twice.
QV_EXPORT void FREE_XY_Plot(XY_PLOT* xy);

// Largest and smallest count of equally spaced samples a resampling makes.
inline constexpr int32_t kXyMaxResample = 1000000;
// Inner samples of one evenly sampled piece at most.
inline constexpr int32_t kXyMaxInnerSamples = 1000;

// The inner-sample count of a piece of length L at `per_size` samples per
// size h: int(per_size L / h) computed in floating point and capped at
// kXyMaxInnerSamples; 0 for a count that is not a positive number.
int32_t xy_inner_count(double per_size, double L, double h);

#include <vector>

struct BRICK;

// The media samples of one piece inside `brick` as the plot classifies
// them with the model's walls used and no model face under the piece:
// point, media code, signed wall distance, wall class.
struct SXyMediaSample {
  double x[3];
  int32_t media;
  double d;
  uint8_t par;
};
std::vector<SXyMediaSample> xy_piece_media(const double p0[3], const double p1[3], BRICK* brick);
// The resolution of unknown sides over the media codes of consecutive
// pieces (each piece's samples at its brick's centre, or at the origin
// without a brick).
void xy_resolve_codes(std::vector<std::vector<int32_t>>* codes, const std::vector<BRICK*>& bricks);
// The near-wall samples of a fluid piece S-E in `brick` with the layer
// thicknesses and the brick size given (S carries wall class 0, E class 1).
std::vector<SXyMediaSample> xy_near_wall_samples(const double S[3], const double E[3], double dS, double dE,
                                                 double tS, double tE, double h, BRICK* brick);
// Thins the samples of every parameter of a plot for drawing, with the
// record's `simplify_accuracy`: corr[p][k] is the index of the first sample
// of curve segment k in parameter p's list (kept, as the ends, breaks and
// local extremes are). false when its work memory cannot be had.
bool xy_thin(XY_PLOT* xy, const std::vector<std::vector<int32_t>>& corr);
// The refined polyline of a curve (points with their domain marks): each
// point with the cell of the piece that starts there.
struct SXyRefinedPoint {
  double x[3];
  BRICK* brick;
};
std::vector<SXyRefinedPoint> xy_walk_curve(std::vector<double> points, std::vector<int32_t> domain,
                                          double model_size);
// The fluid sub-pieces of A-B in a brick: two records each, with the
// index of the record's cv in the brick in `media`.
struct CV;
std::vector<SXyMediaSample> xy_fluid_piece_records(BRICK* brick, CV* hint, const double A[3], const double B[3]);
