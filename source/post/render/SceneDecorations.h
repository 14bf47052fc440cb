// Scene decorations and text: the results-domain box with its tick marks,
// grid lines, coordinate labels and axis names; the text drawing through a
// view's glyph display lists that the labels, captions and legends share.
// The scene's own passes (computational domain, plane outlines,
// visualization objects, planar grid) are COpenGL members (COpenGL.h).
//
// Everything here emits immediate-mode OpenGL into the current context
// (or the list the caller has open) and balances its matrix pushes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDoc;
class CModelView;

// Glyph modes of the text drawing.
inline constexpr int32_t kGlyphBitmap = 0;   // bitmap glyphs of the results font
inline constexpr int32_t kGlyphOutline = 1;  // outline glyphs (model-space text)

// Builds the glyph lists of the text's code units not yet built in the
// view's table of `glyphMode` into glyphBase + code unit, with the results
// font selected into the current context; nothing for a glyph base of 0.
// Always 1.
int32_t BuildGlyphLists(const std::wstring& text, CModelView* view, int32_t glyphMode, uint32_t glyphBase);

// Draws `text` through glyph lists. `immediate` 0: the view's lasting lists
// (built on first use) relative to the list base the caller set with
// glListBase, then the front face back to GL_CCW. Non-zero: lists made for
// this text only and deleted afterwards (the list base is left at them).
// 0 for a null view or an empty text, and with `immediate` 0 for a glyph
// base of 0 (the view has no glyph range: nothing is built or called);
// else 1.
int32_t DrawGlyphText(const std::wstring& text, CModelView* view, int32_t glyphMode, uint32_t glyphBase,
                      uint8_t immediate);

// The multiples k * step (k any integer) strictly between `minimum` and
// `maximum`, counted in single precision from 0 upwards while below the
// maximum, then from -step downwards while above the minimum. Empty for a
// step of zero or less (or not a number): such an axis gets no ticks,
// grid lines or labels. `every` > 1 keeps every `every`-th multiple only
// (k divisible by it).
std::vector<float> StepMultiples(double minimum, double maximum, float step, int every = 1);

// The decoration settings of a view, read from its view-settings words.
struct SDecorationSettings {
  int32_t decorations = 0;
  int32_t box = 1;
  uint32_t boxColour = 256;
  float boxOpacity = 1.0f;
  int32_t grid = 1;
  int32_t gridFaces[6] = {1, 0, 1, 0, 1, 0};  // x-min, x-max, y-min, y-max, z-min, z-max
  uint32_t gridColour = 256;
  float gridOpacity = 0.4f;
  int32_t labels = 0;
  uint32_t labelsColour = 0;
  float labelsOpacity = 1.0f;
  float labelsSize = 10.0f;
  int32_t axisNames = 0;
  uint32_t axisNamesColour = 256;
  float axisNamesOpacity = 1.0f;
  float axisNamesSize = 10.0f;
  // Drawn while the view moves: box, grid, labels, axis names.
  int32_t whileMoving[4] = {0, 0, 0, 0};
  float steps[3] = {1.0f, 1.0f, 1.0f};
};
SDecorationSettings ReadDecorationSettings(const CModelView& view);

// The parts of the domain box; `box` in the order x-min, x-max, y-min,
// y-max, z-min, z-max.
void DrawAxisTicks(const double box[6], const float steps[3]);
void DrawDomainGrid(const double box[6], const int32_t faces[6], const float steps[3]);
void DrawCoordinateLabels(const double box[6], const float steps[3], float size, CModelView* view,
                          uint32_t glyphBase);
void DrawAxisNames(const double box[6], float size, CModelView* view, uint32_t glyphBase);

// Corner `corner` (0..3) of domain-box face `face` (0..5) of `box`.
void DomainFaceCorner(const double box[6], int face, int corner, double out[3]);

// Replaces the model-view matrix by one that keeps only its translation:
// text drawn next faces the viewer, unrotated and unscaled.
void BillboardModelView();

// One visualization object as the passes see it.
struct SVisualObjectDraw {
  int32_t kind = 1;
  bool hidden = false;
  uint32_t list = 0;
  double point[3] = {0.0, 0.0, 0.0};  // the object's first point
  const float* axes = nullptr;        // a triad's three axes (nine floats)
  float size = 0.0f;                  // a triad's size
};
// Whether an object of `kind` is drawn in pass `pass` (false: pass 0).
bool VisualObjectInPass(int32_t kind, bool pass);
