// The isosurface drawing: the view's last isosurface result (left by the
// isosurface loader) as OpenGL commands into the open list, then handed
// back to the results library. It computes nothing itself.
//
// The view settings' roles: the isosurface parameter names the surfaces
// (and keys their values), the contours parameter colours them; palette
// levels and kind are the contours' own, the fixed colour is the
// isosurface colour value (red in the low byte).
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/runtime/qvutil_settings.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/VectorMath.h"
#include "post/geometry/ViewPlotGeometry.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/PlotColours.h"
#include "viewer/fieldviewer_api.h"

namespace {

bool Finite(const float* v, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// What one drawing reads of the view, fixed for the call.
struct SIsoStyle {
  bool lit = false;           // normals sent (advanced lighting)
  bool coloured = false;      // the isosurface colouring switch
  bool byOwnValue = false;    // coloured by the isosurface parameter itself
  uint32_t colour = 255;      // the fixed colour
  int32_t levels = 30;
  int32_t kind = 5;
  double min = 0.0, max = 0.0;
  TIsosurfaceData values;     // the surfaces' values, 0 when none recorded
  float offset = 0.0f;        // of the contour lines' two copies
};

void SendNormal(const SIsoStyle& style, const float* vertices) {
  if (!style.lit) return;
  float n[3];
  TriangleNormal(vertices, n);
  glNormal3fv(n);
}

// The colour of surface i: its value's palette colour within the contours
// range (the position clamped to [0, 1]), or the fixed colour.
void SurfaceColour(const SIsoStyle& style, int32_t i) {
  if (!(style.coloured && style.byOwnValue)) {
    GLColorRef(style.colour);
    return;
  }
  const double value = i < style.values.levelCount ? style.values.levels[i] : 0.0;
  float rgb[1][3];
  ColorsFromValues(1, style.levels, style.kind, &value, style.min, style.max, rgb);
  glColor3fv(rgb[0]);
}

void DrawTriangles(const SIsoStyle& style, const ISO_LEVEL_RESULT& item, int32_t i) {
  if (item.triangles == nullptr || item.triangle_count <= 0) return;
  glBegin(GL_TRIANGLES);
  SurfaceColour(style, i);
  for (int32_t t = 0; t < item.triangle_count; ++t) {
    const float* v = item.triangles + 9 * static_cast<size_t>(t);
    if (!Finite(v, 9)) continue;
    SendNormal(style, v);
    for (int k = 0; k < 3; ++k) glVertex3fv(v + 3 * k);
  }
  glEnd();
}

// The bands of the colouring parameter: band k of `bandCount` levels in
// the level colour, the band above the last level in the out-of-range
// colour; all bands of one surface in one GL_QUADS block.
void DrawBands(const SIsoStyle& style, const ISO_LEVEL_RESULT& item, int32_t bandCount) {
  if (!style.coloured || item.bands == nullptr || bandCount < 1) return;
  float* table = MakeLevelTable(bandCount);
  for (int32_t k = 0; k <= bandCount; ++k) {
    const ISO_BAND_LIST& band = item.bands[k];
    if (band.point_count <= 0 || band.points == nullptr) continue;
    if (!g_glPrimitiveOpen) {
      glBegin(GL_QUADS);
      g_glPrimitiveOpen = true;
    }
    float rgb[3];
    LevelColor(k, bandCount, table, style.kind, rgb);
    glColor3fv(rgb);
    for (int32_t q = 0; q + 4 <= band.point_count; q += 4) {
      const float* v = band.points + 3 * static_cast<size_t>(q);
      if (!Finite(v, 12)) continue;
      SendNormal(style, v);
      for (int c = 0; c < 4; ++c) glVertex3fv(v + 3 * c);
    }
  }
  if (g_glPrimitiveOpen) glEnd();
  g_glPrimitiveOpen = false;
  FreeLevelTable(&table);
}

// Each contour segment twice, offset to both sides of the surface.
void DrawContours(const SIsoStyle& style, const ISO_LEVEL_RESULT& item) {
  if (item.segment_count <= 0 || item.segments == nullptr || item.segment_normals == nullptr) return;
  glColor3f(0.0f, 0.0f, 0.0f);
  const float e = style.offset;
  for (int32_t s = 0; s < item.segment_count; ++s) {
    const float* p = item.segments + 6 * static_cast<size_t>(s);
    const float* q = p + 3;
    const float* d = item.segment_normals + 3 * static_cast<size_t>(s);
    if (!Finite(p, 6) || !Finite(d, 3)) continue;
    const float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
    if (dx * dx + dy * dy + dz * dz <= 1e-9f) continue;
    if (!g_glPrimitiveOpen) {
      glBegin(GL_LINES);
      g_glPrimitiveOpen = true;
    }
    for (float side : {e, -e}) {
      glVertex3f(p[0] + side * d[0], p[1] + side * d[1], p[2] + side * d[2]);
      glVertex3f(q[0] + side * d[0], q[1] + side * d[1], q[2] + side * d[2]);
    }
  }
  if (g_glPrimitiveOpen) glEnd();
  g_glPrimitiveOpen = false;
}

SIsoStyle StyleOf(CDoc* doc, CModelView* view, bool lit) {
  const CQVPostViewSettings& s = view->Settings();
  SIsoStyle style;
  style.lit = lit;
  style.coloured = s.isosurfaceFlag != 0;
  style.byOwnValue = s.contoursParam == s.isosurfaceParam;
  style.colour = static_cast<uint32_t>(s.isosurfaceOption);
  style.levels = s.contoursLevels;
  style.kind = s.contoursOption;
  style.min = view->GetContoursMin();
  style.max = view->GetContoursMax();
  if (const TIsosurfaceData* values = s.isosurfaceValues.Lookup(s.isosurfaceParam)) {
    std::copy(values->levels, values->levels + 16, style.values.levels);
    style.values.levelCount = std::clamp(values->levelCount, 0, 16);
  }
  style.offset = static_cast<float>(doc->m_modelSize * 0.0001);
  return style;
}

}  // namespace

int32_t COpenGL::SetIsoSurfaceCoordinates(std::wstring /*name*/, CModelView* view) {
  const std::clock_t start = std::clock();
  const char* tag = "COpenGL::SetIsoSurfaceCoordinates";
  m_advancedLighting = GetAdvancedLighting();
  CDoc* doc = m_doc;
  SViewPlotGeometry* record = doc != nullptr && view != nullptr && doc->FindViewGeometry(view) != nullptr
                                  ? &doc->m_viewGeometry.Of(view)
                                  : nullptr;
  ISO_SURFACE* result = record != nullptr ? record->isoRequest : nullptr;
  if (result != nullptr && result->level_count > 0 && result->results != nullptr) {
    wchar_t text[64];
    std::swprintf(text, 64, L"\tColoring %d Isosurface...", result->level_count);
    doc->CComponent::SetProgressText(text, 0);
    const SIsoStyle style = StyleOf(doc, view, m_advancedLighting != 0);
    const float specular[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    // The bands were built for the request's own level count.
    const int32_t bandCount = result->colour_by_param != 0 ? result->band_count : 0;
    for (int32_t i = 0; i < std::min(result->level_count, 16); ++i) {
      const ISO_LEVEL_RESULT& item = result->results[i];
      DrawTriangles(style, item, i);
      DrawBands(style, item, bandCount);
      DrawContours(style, item);
    }
    doc->CComponent::SetProgressText(L"   Done", 1);
    CViewPlotGeometry::ReleaseIsoRequest(*record, doc->GetFieldLink());
  }
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  const bool stop = doc != nullptr && doc->IsCancelled() != 0;
  if (stop) doc->SetProgressState(1);
  PostJournal("%s %.2f\n", tag, seconds);
  return stop ? 0 : 1;
}

void COpenGL::DrawIsoSurfaceBatch(CModelView* view, const ISO_SURFACE* batch, int32_t index) {
  if (view == nullptr || batch == nullptr || batch->results == nullptr || index < 0 ||
      index >= std::min(batch->level_count, 16))
    return;
  SIsoStyle style = StyleOf(m_doc, view, m_advancedLighting != 0);
  // The batch's surfaces are of the batch's values, not the view's.
  style.values.levelCount = std::min(batch->level_count, 16);
  for (int32_t i = 0; i < style.values.levelCount; ++i) style.values.levels[i] = batch->levels[i];
  const float specular[4] = {0.9f, 0.9f, 0.9f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  const ISO_LEVEL_RESULT& item = batch->results[index];
  DrawTriangles(style, item, index);
  DrawBands(style, item, batch->colour_by_param != 0 ? batch->band_count : 0);
  DrawContours(style, item);
}
