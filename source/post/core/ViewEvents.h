// What the view sink does at a host repaint (the host view's query before
// it, the plots drawn into the host's frame, the feedback capture of a
// requested picture, the refresh held back while the host manipulates the
// view) and with the mouse messages of the host's view windows (the
// colour-bar drag, the range markers' drag, the display property sheet
// opened by a double click on the bar).
#pragma once

#include <cstdint>

#include "platform/win/wintypes.h"

class CDoc;

// The feedback buffer of a capture grows by this many values a pass and
// gives up at the cap.
inline constexpr int64_t kFeedbackStep = 10'000'000;
inline constexpr int64_t kFeedbackCap = 50'000'000;

// Widens the projection P (column-major) so that the eight corners of
// `box` (x min, x max, y min, y max, z min, z max) seen through the
// model-view M lie between its near and far planes, and gives the depth
// range that keeps the depths of the old planes. False (P unchanged, the
// range [0, 1]) when the box lies between the planes already.
bool FitDepthRange(double P[16], const double M[16], const double box[6], double* nearDepth, double* farDepth);

// ViewWindowFilter (declared in App.h) is the hook's filter of the view
// windows' messages.
// Forgets the position of the last left press the filter handled.
void ForgetLastViewPress();
