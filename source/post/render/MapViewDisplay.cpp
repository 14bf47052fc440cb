// The map view: the model's triangles compiled faintly into the map-view
// list, and the overview inset that shows them with the outline of what
// the view shows, in the view's top-right corner.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/runtime/m_alloc.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"

bool COpenGL::ColorMapView(const std::wstring& /*name*/, CModelView* view) {
  CDoc* doc = m_doc;
  if (doc == nullptr || view == nullptr) return true;
  if (doc->FindViewGeometry(view) != nullptr) {
    SViewPlotGeometry& record = doc->m_viewGeometry.Of(view);
    CTessData& tess = record.mapView;
    if (tess.nX > 0 && (tess.X != nullptr || tess.Xd != nullptr)) {
      doc->CComponent::SetProgressText(L"\tColoring MapView...", 0);
      glColor4f(0.0f, 0.1f, 0.0f, 0.04f);
      glBegin(GL_TRIANGLES);
      for (int32_t i = 0; i < tess.nX; ++i) {
        if (tess.X != nullptr) glVertex3fv(tess.X + 3 * i);
        else glVertex3dv(tess.Xd + 3 * i);
      }
      glEnd();
      doc->CComponent::SetProgressText(L"   Done", 1);
    }
    // The buffer is drawn once: the list keeps what it showed.
    tess.Release();
    tess.Reset();
    m_free(&record.mapViewArray);
    record.mapViewCount = 0;
  }
  if (doc->IsCancelled() != 0) {
    doc->SetProgressState(1);
    return false;
  }
  return true;
}

namespace {

// The map view's words of the display block (after its switch): the inset's
// size, then background, frame and marker, each a COLORREF and an opacity.
constexpr size_t kMapViewWidth = 20, kMapViewHeight = 21, kMapViewColours = 22;

struct SInsetLook {
  int32_t width = 0, height = 0;
  float colour[3][4] = {};  // background, frame, marker
};

SInsetLook InsetLook(const CQVPostViewSettings& s) {
  const auto& w = s.displayBlock.words;
  SInsetLook look;
  look.width = static_cast<int32_t>(w[kMapViewWidth]);
  look.height = static_cast<int32_t>(w[kMapViewHeight]);
  for (size_t k = 0; k < 3; ++k) {
    const uint32_t c = w[kMapViewColours + 2 * k];
    for (size_t b = 0; b < 3; ++b) look.colour[k][b] = static_cast<float>((c >> (8 * b)) & 0xFF) / 255.0f;
    look.colour[k][3] = std::bit_cast<float>(w[kMapViewColours + 2 * k + 1]);
  }
  return look;
}

// Whether some corner of the box projects outside the view's viewport.
bool BoxLeavesViewport(const double box[6], const CModelView& view) {
  const int32_t* vp = view.m_viewport.data();
  for (int corner = 0; corner < 8; ++corner) {
    GLdouble x = 0, y = 0, z = 0;
    gluProject(box[(corner & 1) ? 1 : 0], box[(corner & 2) ? 3 : 2], box[(corner & 4) ? 5 : 4],
               view.m_modelView.data(), view.m_projection.data(), vp, &x, &y, &z);
    if (x < vp[0] || y < vp[1] || x > vp[0] + vp[2] || y > vp[1] + vp[3]) return true;
  }
  return false;
}

// The inset's square in its viewport's coordinates, `x` and `y` from the
// middle to the sides.
void Square(GLenum mode, float x, float y) {
  glBegin(mode);
  glVertex2f(-x, -y);
  glVertex2f(x, -y);
  glVertex2f(x, y);
  glVertex2f(-x, y);
  glEnd();
}

// The outline of the area the view shows, in model units, and its cross
// hairs when it is small in the inset.
void DrawVisibleArea(const CModelView& view, const SInsetLook& look, double half) {
  const int32_t* vp = view.m_viewport.data();
  const double windows[4][2] = {{static_cast<double>(vp[0]), static_cast<double>(vp[1])},
                                {static_cast<double>(vp[0] + vp[2]), static_cast<double>(vp[1])},
                                {static_cast<double>(vp[0] + vp[2]), static_cast<double>(vp[1] + vp[3])},
                                {static_cast<double>(vp[0]), static_cast<double>(vp[1] + vp[3])}};
  double corners[4][3] = {};
  for (int i = 0; i < 4; ++i)
    gluUnProject(windows[i][0], windows[i][1], 0.0, view.m_modelView.data(), view.m_projection.data(), vp,
                 &corners[i][0], &corners[i][1], &corners[i][2]);
  glColor4fv(look.colour[2]);
  glBegin(GL_LINES);
  for (int i = 0; i < 4; ++i) {
    glVertex2d(corners[i][0], corners[i][1]);
    glVertex2d(corners[(i + 1) % 4][0], corners[(i + 1) % 4][1]);
  }
  const double diagonal = std::hypot(corners[2][0] - corners[0][0], corners[2][1] - corners[0][1]);
  if (diagonal * std::hypot(look.width, look.height) / (2.0 * half) <= 20.0) {
    const double cx = (corners[0][0] + corners[2][0]) / 2, cy = (corners[0][1] + corners[2][1]) / 2;
    glVertex2d(-1000.0, cy);
    glVertex2d(1000.0, cy);
    glVertex2d(cx, -1000.0);
    glVertex2d(cx, 1000.0);
  }
  glEnd();
}

}  // namespace

void COpenGL::DrawMapViewInset(CModelView* view) {
  if (view == nullptr || m_doc == nullptr || view->m_mapView == 0) return;
  double box[6] = {0, 0, 0, 0, 0, 0};
  m_doc->GetDomainBox(box);
  if (!BoxLeavesViewport(box, *view)) return;
  const SInsetLook look = InsetLook(view->Settings());
  const int32_t* vp = view->m_viewport.data();
  const int32_t width = std::clamp(look.width, 1, std::max(vp[2], 1));
  const int32_t height = std::clamp(look.height, 1, std::max(vp[3], 1));
  // While a frame is recorded for a picture, the picture draws the
  // inset's background and outline itself.
  GLint renderMode = GL_RENDER;
  glGetIntegerv(GL_RENDER_MODE, &renderMode);
  const bool printing = renderMode == GL_FEEDBACK;
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glViewport(vp[0] + vp[2] - width, vp[1] + vp[3] - height, width, height);
  if (!printing) {
    glColor4fv(look.colour[0]);
    Square(GL_QUADS, 1.0f, 1.0f);
    // The frame through the centres of the outermost pixels: lines on the
    // viewport's border itself would land beside the inset.
    glColor4fv(look.colour[1]);
    Square(GL_LINE_LOOP, 1.0f - 1.0f / static_cast<float>(width), 1.0f - 1.0f / static_cast<float>(height));
  }
  // The domain seen along z, centred in the inset; the depth range holds
  // every z of the box.
  const double diagonal = std::hypot(box[1] - box[0], box[3] - box[2], box[5] - box[4]);
  const double size = m_doc->m_boxDiagonal > 0.0f ? static_cast<double>(m_doc->m_boxDiagonal) : diagonal;
  const double half = std::max(size, 1e-12) * 0.71;
  const double depth = 10.0 * std::max(1.0, diagonal) + std::max(std::fabs(box[4]), std::fabs(box[5]));
  const double cx = (box[0] + box[1]) / 2, cy = (box[2] + box[3]) / 2;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(cx - half, cx + half, cy - half, cy + half, -depth, depth);
  glMatrixMode(GL_MODELVIEW);
  glPassThrough(5.0f);
  view->DisplayMap(kMapViewMap).ForEach([](const std::wstring&, const TFeatureDisplayRec& rec) {
    if (rec.hidden == 0 && rec.list != 0 && glIsList(rec.list)) glCallList(rec.list);
  });
  if (!printing) DrawVisibleArea(*view, look, half);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glViewport(vp[0], vp[1], vp[2], vp[3]);
}
