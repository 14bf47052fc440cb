// The column-data plot: a numeric text table becomes a line graph on the
// raster canvas. One column gives the horizontal coordinate, up to sixteen
// others are drawn as curves against it in a frame with ticks, labels, an
// axis title, a title and a caption line and the legend lines of the
// library's pictures. The plot text writers write their tables and call
// PlotColumnsFromFile on them. Module state of one plot at a time.
#pragma once

#include <cstdint>
#include <string>

#include "viewer/pictures/picture_settings.h"

// Columns a selection names; numbers read from a row at most.
inline constexpr int32_t PLOT_CURVES = 16;
inline constexpr int32_t PLOT_ROW_NUMBERS = 20;
// The smallest picture whose plot area is not empty.
inline constexpr int32_t PLOT_MIN_WIDTH = 200;
inline constexpr int32_t PLOT_MIN_HEIGHT = 130;
// Ticks drawn along one axis at most.
inline constexpr int64_t PLOT_MAX_TICKS = 1000;

// 1 when the table was read and the picture written, else 0 with a message.
int32_t PlotColumnsFromFile(PictureSettings& settings, const std::string& posix_path, int32_t x_column,
                            const int32_t selection[PLOT_CURVES]);
// The number of data rows stored, 0 on failure.
int32_t ReadColumnData(const std::string& posix_path, int32_t x_column, const int32_t selection[PLOT_CURVES]);
// 1 when drawn, 0 when the canvas cannot be opened or the picture is too small.
int32_t DrawColumnPlot(PictureSettings& settings, int32_t rows, const int32_t selection[PLOT_CURVES]);
int32_t OpenPlotPicture(PictureSettings& settings);
void SetPlotRanges(double x_min, double x_max, double y_min, double y_max);
void SetPlotAxes(PictureSettings& settings, int32_t x_threshold, int32_t x_minor, int32_t y_threshold, int32_t y_minor);
void DrawPlotAxes(PictureSettings& settings);
int32_t PlotPixelX(double x);
int32_t PlotPixelY(double y);
int32_t PlotPixelDistance(double x1, double y1, double x2, double y2);
int32_t MarkPlotPoint(double x, double y, int32_t colour);
// The significant digits of the axis labels of the ticks at the multiples
// of `step` in [low, high]: `least`, or more where the labels would not
// otherwise tell the ticks apart.
int PlotTickPrecision(double low, double high, double step, int least);

// The ranges the last read found (tests).
void plot_ranges(double out[4]);
