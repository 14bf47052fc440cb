// The wall distribution tables (picture actions 8 and 9): one visualization
// parameter at the centres of the wall faces, the area vector and the
// pressure-plus-friction force of every real-wall face with their sums,
// and the SSM parameters table, each written to the library's text output
// file for the faces inside the distribution box (the zoom region of the
// view, the whole domain by default).
#pragma once

#include <cstdint>

#include "viewer/pictures/picture_settings.h"

extern "C" {
// 1 written; 0 when no parameter has the identifier (or it is null) or the
// file cannot be opened.
int32_t SurfaceParamDistribution(const char16_t* identifier);
int32_t SurfaceForceDistribution();
}
int32_t WriteSsmDistribution(PictureSettings& settings);

// Releases the parameter the tables hold between calls (unload, tests).
void release_distribution_parameter();
