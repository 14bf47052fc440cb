// The colour bar drawn over the scene in window pixels.
#include "platform/gfx/gfx.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"

void COpenGL::DrawLegendOverlay(CModelView* view) {
  if (view == nullptr || m_doc == nullptr || !m_doc->AreResultsLoaded() || view->m_colorBarShown == 0) return;
  CColorBar& bar = view->m_colorBar;
  if (bar.document == nullptr) bar.Attach(m_doc, view);
  const int32_t viewWidth = view->m_viewport[2], viewHeight = view->m_viewport[3];
  // Inside the viewport: first no negative corner, then no end past the
  // far sides (a bar larger than the viewport ends at a negative place).
  bar.left = std::max(bar.left, 0);
  bar.top = std::max(bar.top, 0);
  bar.left = std::min(bar.left, viewWidth - bar.width);
  bar.top = std::min(bar.top, viewHeight - bar.height);
  auto& words = view->Settings().viewOptionValues.words;
  words[3] = static_cast<uint32_t>(bar.left);
  words[4] = static_cast<uint32_t>(bar.top);
  glPushMatrix();
  glTranslatef(static_cast<float>(bar.left), static_cast<float>(viewHeight - bar.top), 0.0f);
  const int32_t viewport[4] = {view->m_viewport[0], view->m_viewport[1], viewWidth, viewHeight};
  if (bar.Draw(view, m_doc, viewport, view->BitmapGlyphBase())) {
    if (bar.hovered != 0) {
      glColor3f(1.0f, 0.0f, 0.0f);
      glBegin(GL_LINE_LOOP);
      glVertex2f(0.0f, 0.0f);
      glVertex2f(0.0f, static_cast<float>(-bar.height));
      glVertex2f(static_cast<float>(bar.width), static_cast<float>(-bar.height));
      glVertex2f(static_cast<float>(bar.width), 0.0f);
      glEnd();
    }
    if (bar.arrowHovered != 0) bar.DrawMarker();
  }
  glPopMatrix();
}

// The picture's legend: the view's colour bar at its place in the
// picture's window pixels. The picture's context has none of the view's
// glyph lists, so the captions go through lists made for each text.
int CModelView::DrawExportLegend(int32_t kind, const CMediaData* media, int32_t width, int32_t height) {
  (void)kind;
  (void)media;
  if (m_doc == nullptr || !m_doc->AreResultsLoaded() || m_colorBarShown == 0) return 1;
  CColorBar& bar = m_colorBar;
  if (bar.document == nullptr) bar.Attach(m_doc, this);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  const int32_t left = std::max(0, std::min(bar.left, width - bar.width));
  const int32_t top = std::max(0, std::min(bar.top, height - bar.height));
  glTranslatef(static_cast<float>(left), static_cast<float>(height - top), 0.0f);
  const int32_t viewport[4] = {0, 0, width, height};
  const uint8_t immediate = bar.immediateText;
  bar.immediateText = 1;
  bar.Draw(this, m_doc, viewport, 0);
  bar.immediateText = immediate;
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  return 1;
}
