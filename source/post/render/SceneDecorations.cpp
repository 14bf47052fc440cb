/*
 * Draws what surrounds the plots in a scene: the results box with its ticks, grid, labels and axis
 * names, the computational domain, the plane outlines and the visualization objects. Text depends
 * on display lists numbered glyph base plus UTF-16 unit, built on first use and flagged in the
 * view. StepMultiples supplies the positions shared by ticks, grid lines and labels. Drawing works
 * on the current OpenGL context, and the label routines set the list base before drawing text and
 * put it back to zero afterwards.
 */
#include "post/render/SceneDecorations.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "hostapi/IQVProject.h"
#include "platform/gfx/gfx.h"
#include "platform/win/wtext.h"
#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/units_format.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/CVisualizationObject.h"
#include "post/render/GlyphPrimitives.h"
#include "post/render/ModelView.h"
#include "post/render/PlotColours.h"

// --- text through glyph lists ---

namespace {

// The results font selected into the current context's device context
// while it lives; the previous font goes back at the end.
class CResultsFontScope {
 public:
  CResultsFontScope() : m_dc(wglGetCurrentDC()) {
    // InitFonts has to come first, because resultsFont is read from the application a few lines
    // further on.
    if (theApp.fontsCreated == 0) theApp.InitFonts();
    if (m_dc == nullptr) return;
    m_font = CreateFontIndirectW(&theApp.resultsFont);
    // After a failure m_font stays null, so the destructor does nothing, but dc() still answers
    // and glyphs are then built with the font already selected.
    if (m_font == nullptr) {
      PostJournal("CModelView::InitFonts CreateFont Failed\n");
      return;
    }
    m_previous = SelectObject(m_dc, m_font);
  }
  ~CResultsFontScope() {
    if (m_font == nullptr) return;
    // The old font goes back first, because GDI does not delete a font properly while it is
    // selected into a device context.
    SelectObject(m_dc, m_previous);
    DeleteObject(m_font);
  }
  // A copy would select the old font back and delete the same font a second time.
  CResultsFontScope(const CResultsFontScope&) = delete;
  CResultsFontScope& operator=(const CResultsFontScope&) = delete;
  HDC dc() const { return m_dc; }

 private:
  HDC m_dc;
  HFONT m_font = nullptr;
  HGDIOBJ m_previous = nullptr;
};

// One glyph into `list`; true when it was built.
bool BuildGlyph(HDC dc, int32_t mode, uint16_t unit, uint32_t list, int bitmapAttempts) {
  // A bitmap failure is reported as false, so BuildGlyphLists leaves the unit unmarked and tries
  // it again with the next text that contains it.
  if (mode == kGlyphBitmap) {
    for (int attempt = 0; attempt < bitmapAttempts; ++attempt)
      if (wglUseFontBitmapsW(dc, unit, 1, list)) return true;
    return false;
  }
  // The call fills one metrics record per glyph and one glyph is asked for, so a single local
  // record is enough. Its contents are not used; text advances by the movement stored in the
  // lists.
  GLYPHMETRICSFLOAT metrics{};
  wglUseFontOutlinesW(dc, unit, 1, list, 0.0f, 0.2f, WGL_FONT_POLYGONS, &metrics);
  return true;  // outline glyphs count as built whatever the call answers
}

// Other modes have no built flags in the view, so callers build no glyphs for them.
bool HasGlyphTable(int32_t mode) { return mode == kGlyphBitmap || mode == kGlyphOutline; }

int32_t DrawGlyphsImmediately(const std::u16string& units, int32_t mode) {
  CResultsFontScope font;
  const auto count = static_cast<GLsizei>(units.size());
  // The lists are consecutive and live for this one call, one per UTF-16 unit, so a repeated
  // letter is built again. The view's built flags are neither read nor changed.
  const GLuint first = glGenLists(count);
  if (first == 0) {
    PostJournal("DrawGlyphText glGenLists Failed\n");
    return 0;
  }
  glListBase(first);
  for (GLsizei i = 0; i < count; ++i) {
    const auto list = first + static_cast<GLuint>(i);
    if (HasGlyphTable(mode) && font.dc() != nullptr) BuildGlyph(font.dc(), mode, units[static_cast<size_t>(i)], list, 1);
    // glCallList takes the list number as it is and does not add the list base. A list that was
    // not filled draws nothing.
    glCallList(list);
  }
  glDeleteLists(first, count);
  return 1;
}

}  // namespace

void CModelView::MarkGlyphBuilt(int32_t mode, uint16_t unit) {
  // The two modes keep separate flags because the same unit may be needed both as a bitmap and as
  // an outline. The flag says nothing about which glyph base was used, so a view's lists must stay
  // at one base per mode.
  if (mode == kGlyphBitmap) m_bitmapBuilt[unit] = 1;
  else if (mode == kGlyphOutline) m_outlineBuilt[unit] = 1;
}

bool CModelView::GlyphBuilt(int32_t mode, uint16_t unit) const {
  if (mode == kGlyphBitmap) return m_bitmapBuilt[unit] != 0;
  if (mode == kGlyphOutline) return m_outlineBuilt[unit] != 0;
  return false;
}

int32_t BuildGlyphLists(const std::wstring& text, CModelView* view, int32_t glyphMode, uint32_t glyphBase) {
  // Without a glyph range (a view whose fonts are not made) the lists
  // base + c would be other lists of the context: nothing is built.
  if (view == nullptr || !HasGlyphTable(glyphMode) || glyphBase == 0) return 1;
  // The font stays selected for the whole loop, so new glyphs of one text share a single font
  // creation.
  CResultsFontScope font;
  if (font.dc() == nullptr) return 1;
  for (const char16_t unit : qv::to_utf16(text)) {
    const auto code = static_cast<uint16_t>(unit);
    // Lists already built are reused. With base 1000 the letter A, unit 65, is list 1065; a
    // character outside the basic plane takes two units and so two lists.
    if (view->GlyphBuilt(glyphMode, code)) continue;
    if (BuildGlyph(font.dc(), glyphMode, code, glyphBase + code, 2)) view->MarkGlyphBuilt(glyphMode, code);
  }
  return 1;
}

int32_t DrawGlyphText(const std::wstring& text, CModelView* view, int32_t glyphMode, uint32_t glyphBase,
                      uint8_t immediate) {
  if (view == nullptr || text.empty()) return 0;
  const std::u16string units = qv::to_utf16(text);
  if (immediate != 0) return DrawGlyphsImmediately(units, glyphMode);
  if (glyphBase == 0) return 0;  // no glyph range: lists 0 + c are not glyphs
  BuildGlyphLists(text, view, glyphMode, glyphBase);
  // glCallLists adds the list base current in OpenGL, not `glyphBase`, so the caller must have
  // passed the same value to glListBase beforehand. The lists have to be built by now, since
  // undefined ones are silently skipped.
  glCallLists(static_cast<GLsizei>(units.size()), GL_UNSIGNED_SHORT, units.data());
  glFrontFace(GL_CCW);  // outline glyph lists change the front face
  return 1;
}

// --- positions at multiples of a step ---

std::vector<float> StepMultiples(double minimum, double maximum, float step, int every) {
  std::vector<float> out;
  // Written as a negated comparison so that a NaN step is turned away as well.
  if (!(step > 0.0f) || !std::isfinite(step) || !std::isfinite(minimum) || !std::isfinite(maximum)) return out;
  every = std::max(every, 1);
  // Counting stops when adding the step no longer moves the position (a
  // step below the float resolution there).
  int64_t k = 0;
  // Walks up from zero, not from `minimum`, so k is the multiple's number and the choice of
  // multiples does not depend on the range. The work therefore grows with the distance from zero
  // to `maximum` in steps, even for a narrow range far from zero.
  for (float t = 0.0f; t < maximum; ++k) {
    // Both comparisons are strict: a multiple lying exactly on an end of the range is left out.
    if (t > minimum && k % every == 0) out.push_back(t);
    const float next = t + step;
    if (next == t) break;
    t = next;
  }
  k = -1;
  // Starts one step below zero so that zero is not added twice. The result is thus not sorted: for
  // -2.5 to 2.5 with step 1 it is 0, 1, 2, -1, -2. The remainder test also holds for negative k.
  for (float t = -step; t > minimum; --k) {
    if (t < maximum && k % every == 0) out.push_back(t);
    const float next = t - step;
    if (next == t) break;
    t = next;
  }
  return out;
}

// --- the view's settings ---

SDecorationSettings ReadDecorationSettings(const CModelView& view) {
  const CQVPostViewSettings& s = view.Settings();
  SDecorationSettings d;
  const auto& options = s.displayOptions;
  d.decorations = static_cast<int32_t>(options.words[0]);
  d.box = static_cast<int32_t>(options.words[1]);
  d.boxColour = options.words[2];
  d.boxOpacity = options.GetFloat(3);
  d.grid = static_cast<int32_t>(options.words[4]);
  // The flags follow the box's own order, x min, x max, y min, y max, z min, z max, which
  // DrawDomainGrid uses to index them.
  for (size_t i = 0; i < 6; ++i) d.gridFaces[i] = static_cast<int32_t>(options.words[5 + i]);
  d.gridColour = s.firstFont.words[0];
  d.gridOpacity = s.firstFont.GetFloat(1);
  d.labels = static_cast<int32_t>(s.firstFont.words[2]);
  d.labelsColour = s.firstFont.words[3];
  d.labelsOpacity = s.firstFont.GetFloat(4);
  d.labelsSize = s.firstFont.GetFloat(5);
  d.axisNames = static_cast<int32_t>(s.secondFont.words[0]);
  d.axisNamesColour = s.secondFont.words[1];
  d.axisNamesOpacity = s.secondFont.GetFloat(2);
  d.axisNamesSize = s.secondFont.GetFloat(3);
  // The while-dynamic switches of the box frame, grid, labels and axis
  // names are entries 5 to 8 of the option block's thirty.
  for (size_t i = 0; i < 4; ++i) d.whileMoving[i] = static_cast<int32_t>(s.optionBlock.words[5 + i]);
  // These three words lie between the ranges that ReadPlanarGridSettings takes from the same
  // block.
  for (size_t i = 0; i < 3; ++i) d.steps[i] = s.displayBlock.GetFloat(8 + i);
  return d;
}

// --- the results-domain box ---

namespace {

void SetColourWithOpacity(uint32_t colour, float opacity) {
  float rgb[3];
  ColorRefToRGB(colour, rgb);
  glColor4f(rgb[0], rgb[1], rgb[2], opacity);
}

void Vertex(double x, double y, double z) { glVertex3d(x, y, z); }

// The three axes' multiples, or nothing on an axis whose step is not
// positive.
struct SAxisMultiples {
  std::vector<float> at[3];
};
SAxisMultiples AxisMultiples(const double box[6], const float steps[3]) {
  SAxisMultiples m;
  // The box keeps its bounds in pairs, so axis a runs from box[2a] to box[2a + 1].
  for (int a = 0; a < 3; ++a) m.at[a] = StepMultiples(box[2 * a], box[2 * a + 1], steps[a]);
  return m;
}

bool AnyOn(const int32_t faces[6], std::initializer_list<int> which) {
  return std::any_of(which.begin(), which.end(), [&](int f) { return faces[f] != 0; });
}

}  // namespace

void DrawAxisTicks(const double box[6], const float steps[3]) {
  const SAxisMultiples m = AxisMultiples(box, steps);
  if (m.at[0].empty() && m.at[1].empty() && m.at[2].empty()) return;
  // Tick length along each axis; an axis without a positive step gets no
  // strokes along it either.
  double length[3];
  bool along[3];
  for (int a = 0; a < 3; ++a) {
    along[a] = steps[a] > 0.0f;
    // A stroke is 0.3 of the step of the axis it points along, but at most half the box: step 2 in
    // a box 10 long gives 0.6, while step 20 gives 5 instead of 6.
    length[a] = std::min(0.3 * steps[a], (box[2 * a + 1] - box[2 * a]) / 2);
  }
  const double origin[3] = {box[0], box[2], box[4]};
  auto stroke = [&](int axis, int direction, float at) {
    if (!along[direction]) return;
    // The strokes start on the three edges that meet at the box's minimum corner; moving one
    // coordinate to `at` slides the start along its edge.
    double p[3] = {origin[0], origin[1], origin[2]};
    p[axis] = at;
    glVertex3dv(p);
    p[direction] += length[direction];
    glVertex3dv(p);
  };
  glBegin(GL_LINES);
  // Each position's two strokes, along the other two axes in order.
  for (int a = 0; a < 3; ++a)
    for (const float at : m.at[a]) {
      // The two choices give directions y and z for x positions, x and z for y positions, and x
      // and y for z positions.
      stroke(a, a == 0 ? 1 : 0, at);
      stroke(a, a == 2 ? 1 : 2, at);
    }
  glEnd();
}

void DrawDomainGrid(const double box[6], const int32_t faces[6], const float steps[3]) {
  enum { kXMin, kXMax, kYMin, kYMax, kZMin, kZMax };
  const SAxisMultiples m = AxisMultiples(box, steps);
  const double x0 = box[0], x1 = box[1], y0 = box[2], y1 = box[3], z0 = box[4], z1 = box[5];
  const double lx = x1 - x0, ly = y1 - y0, lz = z1 - z0;
  auto line = [&](int face, double ax, double ay, double az, double bx, double by, double bz) {
    // A face that is switched off adds no vertices, so the pairs expected by GL_LINES stay intact.
    if (faces[face] == 0) return;
    Vertex(ax, ay, az);
    Vertex(bx, by, bz);
  };
  // A line at fixed x can lie on the four faces that are not x faces, so the x faces are not asked
  // about here. The blocks for y and z follow the same rule, and a shown face gets its two line
  // directions from two different blocks.
  if (AnyOn(faces, {kYMin, kYMax, kZMin, kZMax}) && !m.at[0].empty()) {
    glBegin(GL_LINES);
    for (const float x : m.at[0]) {
      line(kZMin, x, y0, z0, x, y0 + ly, z0);
      line(kYMin, x, y0, z0, x, y0, z0 + lz);
      line(kZMax, x, y0, z1, x, y0 + ly, z1);
      line(kYMax, x, y1, z0, x, y1, z0 + lz);
    }
    glEnd();
  }
  if (AnyOn(faces, {kXMin, kXMax, kZMin, kZMax}) && !m.at[1].empty()) {
    glBegin(GL_LINES);
    for (const float y : m.at[1]) {
      line(kZMin, x0, y, z0, x0 + lx, y, z0);
      line(kXMin, x0, y, z0, x0, y, z0 + lz);
      line(kZMax, x0, y, z1, x0 + lx, y, z1);
      line(kXMax, x1, y, z0, x1, y, z0 + lz);
    }
    glEnd();
  }
  if (AnyOn(faces, {kXMin, kXMax, kYMin, kYMax}) && !m.at[2].empty()) {
    glBegin(GL_LINES);
    for (const float z : m.at[2]) {
      line(kYMin, x0, y0, z, x0 + lx, y0, z);
      line(kXMin, x0, y0, z, x0, y0 + ly, z);
      line(kYMax, x0, y1, z, x0 + lx, y1, z);
      line(kXMax, x1, y0, z, x1, y0 + ly, z);
    }
    glEnd();
  }
}

void BillboardModelView() {
  GLdouble m[16];
  // The matrix is read at the moment of the call, even while a display list is being compiled, so
  // a list would freeze the view of that moment.
  glGetDoublev(GL_MODELVIEW_MATRIX, m);
  // Keeping the last column holds the current point in place, while the identity part drops
  // rotation and scale alike. glLoadMatrixd acts on the current matrix mode, which must be the
  // model-view one.
  GLdouble billboard[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, m[12], m[13], m[14], m[15]};
  glLoadMatrixd(billboard);
}

namespace {

// One text at a model point, facing the viewer, `size` model units high.
void DrawLabelAt(const double point[3], float size, const std::wstring& text, CModelView* view, uint32_t base) {
  glPushMatrix();
  // The order matters: the translation must run under the view's rotation to reach the model
  // point, and the scale must follow the billboard step, which would otherwise erase it.
  glTranslatef(static_cast<float>(point[0]), static_cast<float>(point[1]), static_cast<float>(point[2]));
  BillboardModelView();
  glScalef(size, size, size);
  DrawGlyphText(text, view, kGlyphOutline, base, 0);
  glPopMatrix();
}

std::wstring LengthText(CModelView* view, double value) {
  CDoc* doc = view != nullptr ? view->GetDoc() : nullptr;
  // Without a document the text is empty, and DrawGlyphText then draws nothing.
  return doc != nullptr ? doc->FormatValueText(value, kUnitCategoryLength, true) : std::wstring();
}

// The names of the x, y and z axes.
constexpr const wchar_t* kAxisNames[3] = {L"X", L"Y", L"Z"};

}  // namespace

void DrawCoordinateLabels(const double box[6], const float steps[3], float size, CModelView* view,
                          uint32_t glyphBase) {
  const SAxisMultiples m = AxisMultiples(box, steps);
  const double s = size;
  // DrawGlyphText relies on this base when it calls the lists by UTF-16 unit.
  glListBase(glyphBase);
  for (const float x : m.at[0]) {
    // Labels sit one label size outside the box on the two other axes, beside the same minimum
    // edges that carry the ticks.
    const double p[3] = {x, box[2] - s, box[4] - s};
    DrawLabelAt(p, size, LengthText(view, x), view, glyphBase);
  }
  for (const float y : m.at[1]) {
    const double p[3] = {box[0] - s, y, box[4] - s};
    DrawLabelAt(p, size, LengthText(view, y), view, glyphBase);
  }
  for (const float z : m.at[2]) {
    const double p[3] = {box[0] - s, box[2] - s, z};
    DrawLabelAt(p, size, LengthText(view, z), view, glyphBase);
  }
  glListBase(0);
}

void DrawAxisNames(const double box[6], float size, CModelView* view, uint32_t glyphBase) {
  const double centre[3] = {(box[0] + box[1]) / 2, (box[2] + box[3]) / 2, (box[4] + box[5]) / 2};
  // These are the far ends of the three edges leaving the minimum corner, so a name stands where
  // its axis ends.
  const double corners[3][3] = {{box[1], box[2], box[4]}, {box[0], box[3], box[4]}, {box[0], box[2], box[5]}};
  glListBase(glyphBase);
  for (int a = 0; a < 3; ++a) {
    double d[3], p[3];
    for (int i = 0; i < 3; ++i) d[i] = corners[a][i] - centre[i];
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Scales the direction from the centre so that the name moves out by exactly `size`. For a box
    // of 0 to 10 and size 1 the x corner (10, 0, 0) becomes about (10.58, -0.58, -0.58). A box
    // shrunk to a point leaves the name on the corner.
    const double away = length > 0.0 ? size / length : 0.0;
    for (int i = 0; i < 3; ++i) p[i] = corners[a][i] + away * d[i];
    DrawLabelAt(p, size, kAxisNames[a], view, glyphBase);
  }
  glListBase(0);
}

void COpenGL::DrawDomainDecorations(CModelView* view, int moving, uint32_t glyphBase) {
  if (view == nullptr || m_doc == nullptr) return;
  const SDecorationSettings d = ReadDecorationSettings(*view);
  if (d.decorations == 0) return;
  double box[6];
  if (m_doc->GetDomainBox(box) != S_OK) return;
  // While the view moves, a part needs both its own switch and its while-moving switch. The part
  // numbers 0 to 3 must match the order in which ReadDecorationSettings fills whileMoving.
  auto shown = [&](int32_t on, int part) { return on != 0 && (moving == 0 || d.whileMoving[part] != 0); };
  if (shown(d.box, 0)) {
    SetColourWithOpacity(d.boxColour, d.boxOpacity);
    DrawBoxEdges(box);
    // The ticks have no switch or colour of their own: they come and go with the box frame.
    DrawAxisTicks(box, d.steps);
  }
  if (shown(d.grid, 1)) {
    SetColourWithOpacity(d.gridColour, d.gridOpacity);
    DrawDomainGrid(box, d.gridFaces, d.steps);
  }
  if (shown(d.labels, 2)) {
    SetColourWithOpacity(d.labelsColour, d.labelsOpacity);
    DrawCoordinateLabels(box, d.steps, d.labelsSize, view, glyphBase);
  }
  if (shown(d.axisNames, 3)) {
    SetColourWithOpacity(d.axisNamesColour, d.axisNamesOpacity);
    DrawAxisNames(box, d.axisNamesSize, view, glyphBase);
  }
}

// --- the computational domain and the plane outlines ---

namespace {

// Corner i of face k as indices of the box's x, y and z.
constexpr int kFaceCorners[6][4][3] = {
    {{0, 3, 4}, {0, 2, 4}, {0, 2, 5}, {0, 3, 5}}, {{1, 2, 4}, {1, 3, 4}, {1, 3, 5}, {1, 2, 5}},
    {{0, 2, 4}, {1, 2, 4}, {1, 2, 5}, {0, 2, 5}}, {{1, 3, 4}, {0, 3, 4}, {0, 3, 5}, {1, 3, 5}},
    {{1, 2, 4}, {0, 2, 4}, {0, 3, 4}, {1, 3, 4}}, {{1, 2, 5}, {1, 3, 5}, {0, 3, 5}, {0, 2, 5}},
};

// A short stroke across each corner of a marked face.
void DrawFaceMark(const double box[6], int face) {
  double c[4][3];
  // Consecutive corners of a face share an edge, so the corners before and after are the
  // neighbours along the two edges that meet here.
  for (int i = 0; i < 4; ++i) DomainFaceCorner(box, face, i, c[i]);
  glBegin(GL_LINES);
  for (int i = 0; i < 4; ++i) {
    // Adding 3 instead of subtracting 1 keeps the index from going negative at corner 0.
    const double* prev = c[(i + 3) % 4];
    const double* next = c[(i + 1) % 4];
    double a[3], b[3];
    for (int j = 0; j < 3; ++j) {
      // Both ends lie 2 percent along the neighbouring edges, so the stroke cuts the corner off:
      // on a face 10 by 10 it joins points 0.2 from the corner.
      a[j] = c[i][j] + 0.02 * (prev[j] - c[i][j]);
      b[j] = c[i][j] + 0.02 * (next[j] - c[i][j]);
    }
    glVertex3dv(a);
    glVertex3dv(b);
  }
  glEnd();
}

}  // namespace

void DomainFaceCorner(const double box[6], int face, int corner, double out[3]) {
  // The table holds indices into the box: face 0, corner 0 is {0, 3, 4}, that is x min, y max, z
  // min. The corners run counter-clockwise seen from outside the box. Neither index is checked, so
  // face must be 0 to 5 and corner 0 to 3.
  for (int j = 0; j < 3; ++j) out[j] = box[kFaceCorners[face][corner][j]];
}

void COpenGL::DrawComputationalDomain() {
  if (m_doc == nullptr) return;
  const CCompDomainProp& domain = m_doc->GetDomainProperties();
  IQVProject* project = m_doc->GetProjectInterface();
  if (domain.boxHidden != 0 || project == nullptr) return;
  int32_t mask = 0;
  // When the host cannot give the mask the box is still drawn, just without face marks.
  if (project->GetDomainFaceMask(&mask) != S_OK) mask = 0;
  GLColorRef(static_cast<uint32_t>(domain.edgeColor));
  // The saved line state confines the double width to the box edges; the face marks after it use
  // the previous width.
  glPushAttrib(GL_LINE_BIT);
  glLineWidth(2.0f);
  DrawBoxEdges(domain.domainBox);
  glPopAttrib();
  // Bit k stands for face k of the corner table, so a mask of 5 marks the x min and y min faces.
  // The marks keep the edge colour set above.
  for (int face = 0; face < 6; ++face)
    if ((mask & (1 << face)) != 0) DrawFaceMark(domain.domainBox, face);
  // Nearly transparent faces are skipped, and the negated form skips a NaN opacity too.
  if (!(domain.faceOpacity > 0.0001f)) return;
  float rgb[3];
  ColorRefToRGB(static_cast<uint32_t>(domain.faceColor), rgb);
  glColor4f(rgb[0], rgb[1], rgb[2], domain.faceOpacity);
  glBegin(GL_QUADS);
  for (int face = 0; face < 6; ++face)
    for (int i = 0; i < 4; ++i) {
      double corner[3];
      DomainFaceCorner(domain.domainBox, face, i, corner);
      glVertex3dv(corner);
    }
  glEnd();
}

void COpenGL::DrawPlaneOutlines() {
  if (m_doc == nullptr) return;
  const CDoc::SPlaneLists& planes = m_doc->m_planeLists;
  // Nothing is drawn unless the lists of all three axes are present, even if one of them has
  // planes to show.
  if (!planes.present[0] || !planes.present[1] || !planes.present[2]) return;
  glColor3fv(planes.colour);
  // The outlines span the computational domain's box, not the results box used by
  // DrawDomainDecorations.
  const double* b = m_doc->GetDomainProperties().domainBox;
  auto loop = [](const double (&v)[4][3]) {
    glBegin(GL_LINE_LOOP);
    for (const auto& p : v) glVertex3d(p[0], p[1], p[2]);
    glEnd();
  };
  for (const double x : planes.coordinates[0])
    loop({{x, b[2], b[4]}, {x, b[3], b[4]}, {x, b[3], b[5]}, {x, b[2], b[5]}});
  for (const double y : planes.coordinates[1])
    loop({{b[0], y, b[4]}, {b[1], y, b[4]}, {b[1], y, b[5]}, {b[0], y, b[5]}});
  for (const double z : planes.coordinates[2])
    loop({{b[0], b[2], z}, {b[1], b[2], z}, {b[1], b[3], z}, {b[0], b[3], z}});
}

// --- visualization objects ---

bool VisualObjectInPass(int32_t kind, bool pass) {
  // Kinds 0 to 29 belong to one pass, except 4 and 21, which are not drawn in either. A kind
  // outside that range answers true both times and so is drawn in both passes.
  switch (kind) {
    case 0: case 3: case 15: case 16: case 17: case 18: case 22: case 23: case 24: case 25: case 27: case 29:
      return pass;
    case 1: case 2: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14:
    case 19: case 20: case 26: case 28:
      return !pass;
    case 4: case 21:
      return false;
    default:
      return true;
  }
}

namespace {

// The triad's list at its point in the view's glyph scale, lit, with its
// axis letters.
void DrawLitTriad(CModelView* view, const SVisualObjectDraw& object, uint32_t list) {
  const float glyphScale = view != nullptr ? view->m_glyphScale : 1.0f;
  // Culling is switched on before the attributes are saved, so it is still on after glPopAttrib
  // and covers the letters as well. The glDisable at the end then leaves it off, whatever it was
  // before.
  glEnable(GL_CULL_FACE);
  glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT);
  glEnable(GL_LIGHTING);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  // The glyph scale below would also stretch the normals, so they are brought back to unit length
  // for correct lighting.
  glEnable(GL_NORMALIZE);
  glPushMatrix();
  glTranslated(object.point[0], object.point[1], object.point[2]);
  glScaled(glyphScale, glyphScale, glyphScale);
  glCallList(list);
  // The lighting state is restored before the letters, which are therefore drawn with the caller's
  // lighting, but still under the triad's translation and scale.
  glPopAttrib();
  DrawTriadLetters(view, object.axes, object.size, 0);
  glPopMatrix();
  glDisable(GL_CULL_FACE);
}

}  // namespace

void COpenGL::DrawVisualizationObject(CModelView* view, const SVisualObjectDraw& object, bool pass,
                                      const std::function<uint32_t()>& render) {
  if (object.hidden || !VisualObjectInPass(object.kind, pass)) return;
  // With no document both options count as off.
  const uint8_t hidePlotObjects = m_doc != nullptr ? m_doc->m_displayOptions[0] : 0;
  const uint8_t noImmediate = m_doc != nullptr ? m_doc->m_displayOptions[1] : 0;
  if (hidePlotObjects != 0 && object.kind >= 5 && object.kind <= 8) return;
  const int32_t kind = object.kind;
  // Kind 13 draws by running its render function in each matching pass; its list is not looked at.
  if (kind == 13) {
    if (noImmediate == 0 && render) render();
    return;
  }
  if (kind == 19 || kind == 20) {
    uint32_t list = object.list;
    // The triad kinds may build their list here when it is missing or no longer exists in the
    // context. The result is checked again, since rendering can fail. Other kinds with a lost list
    // are just skipped.
    if ((list == 0 || !glIsList(list)) && render) list = render();
    if (list == 0 || !glIsList(list)) return;
    DrawLitTriad(view, object, list);
    return;
  }
  if (object.list == 0 || !glIsList(object.list)) return;
  if (kind == 22 || kind == 23) {
    // Lighting both sides shows these surfaces from behind too. The setting is global to the
    // context, so it is put back to one-sided straight after the list.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glCallList(object.list);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  } else if (kind == 15 || kind == 16 || kind == 18) {
    // Hides the back faces of these kinds; culling is left off afterwards for the objects that
    // follow.
    glEnable(GL_CULL_FACE);
    glCallList(object.list);
    glDisable(GL_CULL_FACE);
  } else {
    glCallList(object.list);
  }
}

namespace {

SVisualObjectDraw DrawStateOf(const CVisualizationObject& object) {
  SVisualObjectDraw d;
  d.kind = object.GetKind();
  d.hidden = object.IsHidden();
  d.list = object.GetList();
  // Missing points or too few vector floats leave the defaults in place. Nine floats are needed
  // for three axis vectors.
  if (object.PointCount() >= 1 && object.Points() != nullptr)
    for (int i = 0; i < 3; ++i) d.point[i] = object.Points()[i];
  if (object.VectorFloats() >= 9) d.axes = object.Vectors();
  d.size = object.Scale();
  return d;
}

}  // namespace

// The objects are held while they draw: an object's Render may reach the
// host, which may change the map.
void COpenGL::DrawVisualizationObjects(CModelView* view, const CMapStringToVisObject& map, bool pass) {
  std::vector<CVisualizationObject*> objects;
  map.ForEach([&](const std::wstring&, CVisualizationObject* const& object) {
    if (object == nullptr) return;
    // The reference keeps the object alive even if the map drops it during drawing; null entries
    // are left out, so the loop below needs no check.
    object->AddRef();
    objects.push_back(object);
  });
  for (CVisualizationObject* object : objects) {
    // The state is taken before any rendering, so the callback asks the object for its list again
    // after Render instead of using the earlier value.
    DrawVisualizationObject(view, DrawStateOf(*object), pass, [object]() -> uint32_t {
      object->Render();
      return object->GetList();
    });
    // Balances the AddRef above and comes last, because the callback uses the object until the
    // drawing returns.
    object->Release();
  }
}
