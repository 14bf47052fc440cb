// Colour bands, isolines and segment lists of the results library's
// section records (see SectionPortion.h for the records' roles).
#include "post/render/SectionPortion.h"

#include <GL/gl.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "post/document/cdoc.h"
#include "post/geometry/VectorMath.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"
#include "post/render/PlotColours.h"
#include "post/render/BlockListCursor.h"
#include "post/render/SceneDecorations.h"
#include "viewer/section_records.h"

namespace {

// True when the first n floats at p hold neither NaN nor infinity. With n = 0 the loop does not
// run and the answer is true. The drawing loops call this before they send coordinates, so one
// damaged record costs one element and not the whole picture.
bool Finite(const float* p, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

// One pass of the band drawing: the primitive, how many vertices an
// element has and how many triangles it counts for.
struct SPass {
  GLenum mode;
  int32_t vertices;
  // Used for the statistics alone: a quad adds 2 and a triangle adds 1, whatever the driver makes
  // of them.
  int32_t triangles;
};
constexpr SPass kQuads{GL_QUADS, 4, 2};
constexpr SPass kTriangles{GL_TRIANGLES, 3, 1};

// What stays fixed while the bands of a portion are drawn.
struct SBandDrawing {
  const SECTION_PORTION* bands;
  int32_t n;  // level count: bands 0..n
  bool palette;
  const float* levels;
  int32_t kind;
  int normals;  // 0 none sent, 1 the element's own, 2 computed
  COpenGL::SPlotDrawStats* stats;

  // Does nothing without a palette, so the single colour set by DrawSectionPortion before the
  // passes stays current for every band. glColor is legal between glBegin and glEnd, which lets
  // the array passes change colour without closing the primitive.
  void BandColour(int32_t b) const {
    if (!palette) return;
    float rgb[3];
    LevelColor(b, n, levels, kind, rgb);
    glColor3fv(rgb);
  }
  // Open and Close keep g_glPrimitiveOpen in step with glBegin and glEnd. A second Open leaves the
  // primitive as it is and ignores its mode, so a pass has to Close before another mode is opened.
  void Open(GLenum mode) const {
    if (g_glPrimitiveOpen) return;
    glBegin(mode);
    g_glPrimitiveOpen = true;
  }
  static void Close() {
    if (!g_glPrimitiveOpen) return;
    glEnd();
    g_glPrimitiveOpen = false;
  }
  // In mode 1 a missing or non-finite stored normal sends nothing, and OpenGL then keeps the last
  // normal it was given. In mode 0 no normal is sent at all.
  void Normal(const float* vertices, const float* own) const {
    if (normals == 1 && own != nullptr && Finite(own, 3)) {
      glNormal3fv(own);
    } else if (normals == 2) {
      // One normal, computed from the start of the vertex list, serves all vertices of the
      // element, so it is flat shaded.
      float computed[3];
      TriangleNormal(vertices, computed);
      glNormal3fv(computed);
    }
  }
  // Sends one element unless a coordinate is not finite.
  void Element(const SPass& pass, const float* vertices, const float* normal) const {
    // The test covers all vertices before the first one is sent. Stopping halfway through a quad
    // would leave a partial vertex group inside the open glBegin and shift the grouping of all
    // later elements.
    if (!Finite(vertices, 3 * pass.vertices)) return;
    Normal(vertices, normal);
    for (int32_t v = 0; v < pass.vertices; ++v) glVertex3fv(vertices + 3 * v);
    if (stats != nullptr) stats->triangles += pass.triangles;
  }

  // Passes 1 and 2: the plain arrays of every band.
  void ArrayPass(const SPass& pass, c_array SECTION_PORTION::*elements, c_array SECTION_PORTION::*normalArray) const {
    for (int32_t b = 0; b <= n; ++b) {
      const c_array& list = bands[b].*elements;
      // An empty band is passed over before Open, so a pass with nothing to draw issues no
      // glBegin.
      if (list.count <= 0 || list.items == nullptr) continue;
      Open(pass.mode);
      BandColour(b);
      const auto* x = static_cast<const float*>(list.items);
      const auto* own = static_cast<const float*>((bands[b].*normalArray).items);
      // Coordinates advance by 3 * vertices floats and normals by 3. Quad i = 2 therefore starts
      // at float 24 of the list and its normal at float 6.
      for (int32_t i = 0; i < list.count; ++i)
        Element(pass, x + static_cast<size_t>(3 * pass.vertices) * i, own != nullptr ? own + 3 * i : nullptr);
    }
    // One primitive spans all bands of the pass; it is closed here because the next pass may use
    // another mode.
    Close();
  }

  // Passes 3 and 4: the blocked lists, each read from its end.
  void BlockedPass(const SPass& pass, block_list SECTION_PORTION::*elements,
                   block_list SECTION_PORTION::*normalList) const {
    const size_t width = sizeof(float) * static_cast<size_t>(3 * pass.vertices);
    for (int32_t b = 0; b <= n; ++b) {
      const block_list& list = bands[b].*elements;
      if (CBackCursor::Empty(list)) continue;
      Open(pass.mode);
      BandColour(b);
      CBackCursor cursor(list, width);
      // The normals are walked backward like the elements, so the last normal meets the last
      // element. The two lists have to be equally long for the pairing to hold.
      CBackCursor normalCursor(bands[b].*normalList, 3 * sizeof(float));
      while (const void* e = cursor.Previous()) {
        // The normal is taken before Element can reject the coordinates. Moving this behind that
        // test would shift the normals of all remaining elements by one after a skipped one.
        const void* own = normals == 1 ? normalCursor.Previous() : nullptr;
        Element(pass, static_cast<const float*>(e), static_cast<const float*>(own));
      }
    }
    Close();
  }

  // Pass 5: one GL_POLYGON per polygon.
  void PolygonPass() const {
    // Unlike the other passes, the primitive is opened and closed for each polygon, since
    // GL_POLYGON treats all vertices up to glEnd as one outline.
    for (int32_t b = 0; b <= n; ++b) {
      const block_list& list = bands[b].whole_polygons;
      if (CBackCursor::Empty(list)) continue;
      BandColour(b);
      CBackCursor cursor(list, sizeof(WHOLE_POLYGON));
      CBackCursor normalCursor(bands[b].whole_polygon_normals, 3 * sizeof(float));
      while (const void* e = cursor.Previous()) {
        const auto* own = static_cast<const float*>(normals == 1 ? normalCursor.Previous() : nullptr);
        const auto* polygon = static_cast<const WHOLE_POLYGON*>(e);
        // The normal cursor has already advanced when a polygon is rejected here, which keeps the
        // two lists in step.
        if (polygon->poly == nullptr || polygon->vertex_count < 3 || !Finite(polygon->poly, 3 * polygon->vertex_count))
          continue;
        Normal(polygon->poly, own);
        Open(GL_POLYGON);
        for (int32_t v = 0; v < polygon->vertex_count; ++v) glVertex3fv(polygon->poly + 3 * v);
        Close();
        // A polygon of v vertices counts as v - 2 triangles, so a pentagon adds 3.
        if (stats != nullptr) stats->triangles += polygon->vertex_count - 2;
      }
    }
  }
};

}  // namespace

void COpenGL::DrawSectionPortion(const SECTION_PORTION* portion, const SECTION_COORDINATES* request,
                                 const CQVPostViewSettings* settings, int usePalette, const float* levels,
                                 uint32_t colour, int normalsMode) {
  // A fill_levels of 0 is valid and draws the single band 0; fill_levels = 10 draws 11 bands, so
  // portion must point to that many records.
  if (portion == nullptr || request == nullptr || request->fill_on == 0 || request->fill_levels < 0) return;
  if (usePalette == 0) GLColorRef(colour);
  const SBandDrawing d{portion,
                       request->fill_levels,
                       usePalette != 0,
                       levels,
                       settings != nullptr ? settings->contoursOption : 0,
                       m_advancedLighting != 0 ? normalsMode : 0,
                       m_statsTarget};
  d.ArrayPass(kQuads, &SECTION_PORTION::quads, &SECTION_PORTION::quad_normals);
  d.ArrayPass(kTriangles, &SECTION_PORTION::triangles, &SECTION_PORTION::triangle_normals);
  d.BlockedPass(kQuads, &SECTION_PORTION::whole_quads, &SECTION_PORTION::whole_quad_normals);
  d.BlockedPass(kTriangles, &SECTION_PORTION::whole_triangles, &SECTION_PORTION::whole_triangle_normals);
  d.PolygonPass();
}

void COpenGL::DrawSectionIsolines(const ISOLINE_PORTION* isolines, const SECTION_COORDINATES* request,
                                  const CQVPostViewSettings* settings, uint32_t isolineColour,
                                  const double* planeNormal, float offset) {
  if (isolines == nullptr || request == nullptr || request->iso_levels < 0) return;
  const int32_t n = request->iso_levels;
  const bool follow = settings != nullptr && settings->isolinesFlag != 0;
  const int32_t kind = settings != nullptr ? settings->contoursOption : 0;
  if (!follow) GLColorRef(isolineColour);
  // The offset vector is the plane normal scaled to length offset: normal (0, 0, 2) with offset
  // 0.5 gives (0, 0, 0.5). A zero normal leaves it at zero and avoids the division.
  float o[3] = {0.0f, 0.0f, 0.0f};
  if (planeNormal != nullptr) {
    const float u[3] = {static_cast<float>(planeNormal[0]), static_cast<float>(planeNormal[1]),
                        static_cast<float>(planeNormal[2])};
    const float length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (length > 0.0f)
      for (int a = 0; a < 3; ++a) o[a] = u[a] / length * offset;
  }
  int32_t drawn = 0;
  for (int32_t i = 0; i <= n; ++i) {
    const ISOLINE_PORTION& level = isolines[i];
    if (level.point_count <= 0 || level.points.items == nullptr) continue;
    // Opened at the first level that has points and kept open for the later ones, so an empty set
    // issues no glBegin.
    if (!g_glPrimitiveOpen) {
      glBegin(GL_LINES);
      g_glPrimitiveOpen = true;
    }
    if (follow) {
      float rgb[3];
      // The palette position runs from 0 at the first level to 1 at the last: level 1 with n = 4
      // gives 0.25. The test on n avoids 0 / 0 when there is a single level.
      PaletteColorAt(n > 0 ? static_cast<float>(i) / static_cast<float>(n) : 0.0f, kind, n, rgb);
      glColor3fv(rgb);
    }
    const auto* p = static_cast<const float*>(level.points.items);
    // Integer division drops an unpaired last vertex: 7 points give 3 segments.
    const int32_t segments = level.point_count / 2;
    // With a plane normal each segment is drawn twice, shifted by plus and by minus the offset, so
    // a copy lies on either side of the plane. Without one it is drawn once, unshifted.
    for (int side = 0; side < (planeNormal != nullptr ? 2 : 1); ++side) {
      const float s = side == 0 ? 1.0f : -1.0f;
      for (int32_t k = 0; k < segments; ++k) {
        const float* a = p + 6 * k;
        if (!Finite(a, 6)) continue;
        // Counted on the first side alone, so the statistics give segments and not drawn copies.
        if (side == 0) ++drawn;
        if (planeNormal == nullptr) {
          glVertex3fv(a);
          glVertex3fv(a + 3);
          continue;
        }
        for (const float* v : {a, a + 3}) glVertex3f(v[0] + s * o[0], v[1] + s * o[1], v[2] + s * o[2]);
      }
    }
  }
  if (g_glPrimitiveOpen) {
    glEnd();
    g_glPrimitiveOpen = false;
  }
  if (m_statsTarget != nullptr) m_statsTarget->isolineSegments += drawn;
}

namespace {

float Length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The frame of a label: along its segment `d`, across it in the plane
// (normal x d), and the plane's unit normal; column-major. False when the
// segment has no length or lies along the normal.
bool LabelFrame(const float normal[3], const float d[3], double m[16]) {
  float c[3];
  CrossProduct3f(normal, d, c);
  const float ld = Length3(d), lc = Length3(c), ln = Length3(normal);
  // Written as negated comparisons so that a NaN length fails as well. The divisions below rely on
  // this test.
  if (!(ld > 0.0f) || !(lc > 0.0f) || !(ln > 0.0f)) return false;
  for (int a = 0; a < 3; ++a) {
    // For normal (0, 0, 1) and d = (2, 0, 0) the columns become (1, 0, 0), (0, 1, 0) and (0, 0,
    // 1). The translation column stays zero because the caller places the label itself.
    m[a] = d[a] / ld;
    m[4 + a] = c[a] / lc;
    m[8 + a] = normal[a] / ln;
    m[12 + a] = 0.0;
  }
  m[3] = m[7] = m[11] = 0.0;
  m[15] = 1.0;
  return true;
}

}  // namespace

void COpenGL::DrawIsolineLabels(const ISOLINE_PORTION* isolines, const SECTION_COORDINATES* request,
                                const double planeNormal[3], double modelSize, CModelView* view,
                                int32_t unitCategory) {
  if (isolines == nullptr || request == nullptr || planeNormal == nullptr || view == nullptr || m_doc == nullptr ||
      request->iso_levels < 0)
    return;
  const uint32_t base = view->OutlineGlyphBase();
  if (base == 0) return;  // the view has no glyph lists
  glColor3f(0.0f, 0.0f, 0.0f);
  const float normal[3] = {static_cast<float>(planeNormal[0]), static_cast<float>(planeNormal[1]),
                           static_cast<float>(planeNormal[2])};
  const float length = Length3(normal);
  if (!(length > 0.0f)) return;
  // Lift and text size follow the model: modelSize = 2 raises a label by 0.002 along the normal
  // and scales the glyphs by 0.025.
  const auto lift = static_cast<float>(modelSize * 0.001);
  const auto scale = static_cast<float>(modelSize * 0.0125);
  const int32_t n = request->iso_levels;
  for (int32_t i = 0; i <= n; ++i) {
    const ISOLINE_PORTION& level = isolines[i];
    const auto* positions = static_cast<const float*>(level.label_positions.items);
    const auto* segments = static_cast<const int32_t*>(level.label_segments.items);
    const auto* points = static_cast<const float*>(level.points.items);
    if (level.label_count <= 0 || positions == nullptr || segments == nullptr || points == nullptr) continue;
    // Levels are spaced evenly from iso_min to iso_max: for 0 to 100 with n = 4, level 1 reads 25.
    // A single level shows iso_min.
    const double value =
        request->iso_min + (n > 0 ? (request->iso_max - request->iso_min) * i / n : 0.0);
    const std::wstring text = m_doc->FormatValueText(value, unitCategory, true);
    for (int32_t j = 0; j < level.label_count; ++j) {
      const int32_t k = segments[j];
      // The segment's second vertex, 2k + 1, must exist: k = 3 needs at least 8 points.
      if (k < 0 || 2 * k + 1 >= level.point_count) continue;
      const float* a = points + 6 * k;
      const float* p = positions + 3 * j;
      const float d[3] = {a[3] - a[0], a[4] - a[1], a[5] - a[2]};
      double frame[16];
      // Tested before glPushMatrix, so skipping a label cannot leave the matrix stack unbalanced.
      if (!Finite(a, 6) || !Finite(p, 3) || !LabelFrame(normal, d, frame)) continue;
      glPushMatrix();
      glTranslatef(p[0] + normal[0] / length * lift, p[1] + normal[1] / length * lift,
                   p[2] + normal[2] / length * lift);
      glScalef(scale, scale, scale);
      // OpenGL applies the last matrix first: glyphs are turned into the label frame, then scaled,
      // then moved to the lifted position.
      glMultMatrixd(frame);
      glListBase(base);
      DrawGlyphText(text, view, kGlyphOutline, base, 0);
      // The list base is global OpenGL state, so it is put back to 0 for later glCallLists users.
      glListBase(0);
      glPopMatrix();
    }
  }
}

void DrawSegmentList(const MESH_LINE* first) {
  if (first == nullptr) return;
  glColor3f(0.0f, 0.0f, 0.0f);
  glBegin(GL_LINES);
  for (const MESH_LINE* line = first; line != nullptr; line = line->next) {
    // A skipped node still advances to its successor, so the rest of the chain is drawn.
    if (!Finite(line->p1, 3) || !Finite(line->p2, 3)) continue;
    glVertex3fv(line->p1);
    glVertex3fv(line->p2);
  }
  glEnd();
}
