/*
 * Turns the view's stored settings words into a frame rectangle, tick steps and label size, then
 * draws them with OpenGL in a plane that ignores the view's rotation. DrawPlanarGrid reads the
 * settings, starts from the model-unit frame and, when anchored to the window, has WindowFrame
 * replace it with one unprojected from the pixel margins. GridMatrix supplies the matrix for both
 * that unprojection and the drawing, so the two must stay in step. Labels go through the glyph
 * lists at the caller's list base.
 */
#include "post/render/PlanarGrid.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <string>

#include "post/document/cdoc.h"
#include "post/document/units_format.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"
#include "post/render/PlotColours.h"
#include "post/render/SceneDecorations.h"

SPlanarGridSettings ReadPlanarGridSettings(const CModelView& view) {
  const CQVPostViewSettings& s = view.Settings();
  const auto& o = s.optionBlock;
  const auto& d = s.displayBlock;
  auto word = [](uint32_t w) { return static_cast<int32_t>(w); };
  SPlanarGridSettings g;
  g.on = word(o.words[30]);
  for (size_t i = 0; i < 4; ++i) g.rect[i] = o.GetFloat(31 + i);
  g.steps[0] = o.GetFloat(35);
  g.gridLines = word(o.words[36]);
  g.labels = word(o.words[37]);
  g.steps[1] = d.GetFloat(0);
  g.frameColour = d.words[1];
  g.frameOpacity = d.GetFloat(2);
  g.lineColour = d.words[3];
  g.lineOpacity = d.GetFloat(4);
  g.labelColour = d.words[5];
  g.labelOpacity = d.GetFloat(6);
  g.labelSize = d.GetFloat(7);
  // Display words 8 to 10 are skipped here because ReadDecorationSettings reads them as the domain
  // box's three axis steps.
  g.windowAnchored = word(d.words[11]);
  for (size_t i = 0; i < 4; ++i) g.margins[i] = word(d.words[12 + i]);
  g.rounding[0] = word(d.words[16]);
  g.rounding[1] = word(d.words[17]);
  g.labelPixels = word(d.words[18]);
  return g;
}

namespace {

// The rectangle, steps and label scale the grid is drawn with.
struct SGridFrame {
  double x0, x1, y0, y1;
  float sx, sy;
  double labelScale, labelGap;
};

void SetColour(uint32_t colour, float opacity) {
  float rgb[3];
  ColorRefToRGB(colour, rgb);
  glColor4f(rgb[0], rgb[1], rgb[2], opacity);
}

// The grid's model-view matrix: no rotation, the view's translation.
void GridMatrix(const CModelView& view, double m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
  // OpenGL matrices are column-major, so elements 12 to 14 hold the translation. Zoom is not taken
  // from this matrix.
  for (int i = 12; i < 15; ++i) m[i] = view.m_modelView[static_cast<size_t>(i)];
}

// The rectangle inside the pixel margins; false when the margins leave
// less than 20 pixels.
bool WindowFrame(CModelView* view, const SPlanarGridSettings& g, SGridFrame* f) {
  const int width = view->m_viewport[2], height = view->m_viewport[3];
  const int left = g.margins[0], right = g.margins[1], bottom = g.margins[2], top = g.margins[3];
  // With margins 120 and 70, a 200 pixel wide view fails, since 190 > 180. The check also keeps
  // the divisor `pixels` below at 20 or more.
  if (left + right > width - 20 || bottom + top > height - 20) return false;
  double m[16];
  GridMatrix(*view, m);
  const GLint viewport[4] = {view->m_viewport[0], view->m_viewport[1], width, height};
  double z = 0.0;
  // Window y counts upwards from the bottom, so the top margin is subtracted from the height and
  // gives y1, while the bottom margin is used directly for y0.
  gluUnProject(left, height - top, 0.0, m, view->m_projection.data(), viewport, &f->x0, &f->y1, &z);
  gluUnProject(width - right, bottom, 0.0, m, view->m_projection.data(), viewport, &f->x1, &f->y0, &z);
  CDoc* doc = view->GetDoc();
  const double extentX = f->x1 - f->x0, extentY = f->y1 - f->y0;
  // Without a document the step is the whole extent, which leaves few or no multiples inside the
  // frame.
  f->sx = static_cast<float>(doc != nullptr ? doc->ChooseLengthStep(extentX, g.rounding[0]) : extentX);
  f->sy = static_cast<float>(doc != nullptr ? doc->ChooseLengthStep(extentY, g.rounding[1]) : extentY);
  const double pixels = height - bottom - top;
  // extentY / pixels is the model length of one pixel. For 525 pixels over 10.5 units it is 0.02,
  // so 15 pixel labels get scale 0.3 and the two pixel gap is 0.04.
  f->labelScale = g.labelPixels * extentY / pixels;
  f->labelGap = 2.0 * extentY / pixels;
  return true;
}

SGridFrame ModelFrame(const SPlanarGridSettings& g) {
  return {g.rect[0], g.rect[1], g.rect[2], g.rect[3], g.steps[0], g.steps[1], g.labelSize, g.labelSize * 0.25};
}

void DrawFrameAndTicks(const SGridFrame& f, const SPlanarGridSettings& g) {
  // One length, a hundredth of the width, serves both directions, so horizontal and vertical ticks
  // match whatever the frame's proportions.
  const double tick = (f.x1 - f.x0) * 0.01;
  const std::vector<float> xs = StepMultiples(f.x0, f.x1, f.sx);
  const std::vector<float> ys = StepMultiples(f.y0, f.y1, f.sy);
  auto line = [](double ax, double ay, double bx, double by) {
    glVertex3d(ax, ay, 0.0);
    glVertex3d(bx, by, 0.0);
  };
  glBegin(GL_LINES);
  line(f.x0, f.y0, f.x1, f.y0);
  line(f.x1, f.y0, f.x1, f.y1);
  line(f.x1, f.y1, f.x0, f.y1);
  line(f.x0, f.y1, f.x0, f.y0);
  for (const float t : xs) {
    line(t, f.y0, t, f.y0 + tick);
    line(t, f.y1, t, f.y1 - tick);
  }
  for (const float t : ys) {
    line(f.x0, t, f.x0 + tick, t);
    line(f.x1, t, f.x1 - tick, t);
  }
  if (g.gridLines != 0) {
    // glColor is allowed between glBegin and glEnd, so the grid lines change colour in the same
    // batch. The frame and ticks before this use the colour the caller set.
    SetColour(g.lineColour, g.lineOpacity);
    for (const float t : xs) line(t, f.y0, t, f.y1);
    for (const float t : ys) line(f.x0, t, f.x1, t);
  }
  glEnd();
}

void DrawLabel(CModelView* view, unsigned listBase, const std::wstring& text, double x, double y, double scale) {
  const auto s = static_cast<float>(scale);
  glPushMatrix();
  glTranslatef(static_cast<float>(x), static_cast<float>(y), 0.0f);
  glScalef(s, s, s);
  DrawGlyphText(text, view, kGlyphOutline, listBase, 0);
  glPopMatrix();
}

void DrawLabels(CModelView* view, unsigned listBase, const SGridFrame& f, const SPlanarGridSettings& g) {
  CDoc* doc = view->GetDoc();
  auto text = [&](double v) {
    return doc != nullptr ? doc->FormatValueText(v, kUnitCategoryLength, true) : std::wstring();
  };
  const double s = f.labelScale;
  SetColour(g.labelColour, g.labelOpacity);
  glListBase(listBase);
  // Counting starts at zero, not at the frame's edge, so the labelled multiples stay the same when
  // the frame moves. With step 1 from -2.5 to 5.2 they are 0, 2, 4 and -2.
  for (const float x : StepMultiples(f.x0, f.x1, f.sx, 2)) {
    const std::wstring t = text(x);
    // Centres the text by taking a character as half the scale wide: six characters at scale 0.3
    // shift left by 0.45.
    DrawLabel(view, listBase, t, x - static_cast<double>(t.size()) * s * 0.25, f.y0 - s, s);
  }
  for (const float y : StepMultiples(f.y0, f.y1, f.sy, 2)) DrawLabel(view, listBase, text(y), f.x1 + f.labelGap, y - s * 0.25, s);
  glListBase(0);
}

}  // namespace

void COpenGL::DrawPlanarGrid(CModelView* view, unsigned listBase) {
  if (view == nullptr) return;
  const SPlanarGridSettings g = ReadPlanarGridSettings(*view);
  if (g.on == 0) return;
  SGridFrame frame = ModelFrame(g);
  // WindowFrame overwrites the whole model frame on success. When the margins leave too little
  // room, the grid is not drawn at all.
  if (g.windowAnchored == 1 && !WindowFrame(view, g, &frame)) return;
  SetColour(g.frameColour, g.frameOpacity);
  double m[16];
  GridMatrix(*view, m);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadMatrixd(m);
  DrawFrameAndTicks(frame, g);
  if (g.labels != 0) DrawLabels(view, listBase, frame, g);
  glPopMatrix();
}
