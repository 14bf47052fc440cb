// The planar measuring grid of a view: a rectangle parallel to the screen
// with ticks at multiples of a step, optional grid lines and length labels
// on every second tick, placed in model units or by pixel margins from the
// view's edges (COpenGL::DrawPlanarGrid draws it).
#pragma once

#include <cstdint>

class CModelView;

// The grid's settings, read from the view's settings words.
struct SPlanarGridSettings {
  int32_t on = 0;
  float rect[4] = {-10.0f, 10.0f, -10.0f, 10.0f};  // x min, x max, y min, y max
  float steps[2] = {1.0f, 1.0f};
  int32_t gridLines = 1;
  int32_t labels = 0;
  uint32_t frameColour = 0xFF0000;
  float frameOpacity = 1.0f;
  uint32_t lineColour = 0x4C3333;
  float lineOpacity = 0.3f;
  uint32_t labelColour = 0;
  float labelOpacity = 1.0f;
  float labelSize = 1.0f;
  int32_t windowAnchored = 1;
  int32_t margins[4] = {120, 70, 25, 50};  // left, right, bottom, top (pixels)
  int32_t rounding[2] = {10, 10};          // x, y
  int32_t labelPixels = 15;
};
SPlanarGridSettings ReadPlanarGridSettings(const CModelView& view);
