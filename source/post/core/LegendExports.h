// Exports the legend of a host view's model view to the host's report.
#pragma once

#include <cstdint>

#include "platform/export.h"

struct IHostModelView;

// The legend of the active post document's model view of `hostView`:
// the band count of the contours palette into levels, the contours range
// into range[0], range[1], and up to `capacity` bands' colours (three
// floats each, from 0 to 1; the out-of-range band last) into colours.
// Returns the number of bands (levels + 1), or 0 when there is no such
// model view.
QV_EXPORT int ViewLegend(IHostModelView* hostView, int32_t* levels, double* range, float* colours, int32_t capacity);
