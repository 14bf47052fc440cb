// Line plots of the current parameter along the zoom axis (picture action
// 3) and the placeholder action 2: the samples are written as a text
// table to the library's text output path and drawn from there as a
// column-data plot.
#pragma once

#include <cstdint>

#include "viewer/pictures/picture_settings.h"

// Samples walked along the zoom axis at most.
inline constexpr int64_t ZOOM_AXIS_MAX_ROWS = 1000000;

int32_t PlotAlongZoomAxis(PictureSettings& settings);
// 1 when the table was written; 0 without a mesh or when the file cannot
// be created.
int32_t WriteZoomAxisValues(PictureSettings& settings);
// Logs "Function is not available" and answers 0.
int32_t FunctionNotAvailable();
