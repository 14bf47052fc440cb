// The model view's OpenGL side: the context switch of operations that run
// outside the host's draw, the frame matrices, the glyph lists and picking.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

#include "post/render/ModelView.h"

bool CModelView::MakeViewCurrent(bool* switched) const {
  *switched = false;
  return true;
}

void CModelView::ReleaseIfSwitched(bool /*switched*/) const {}

void CModelView::DeleteList(uint32_t list) { glDeleteLists(list, 1); }

void CModelView::SaveFrameMatrices() {
  glGetDoublev(GL_PROJECTION_MATRIX, m_projection.data());
  glGetDoublev(GL_MODELVIEW_MATRIX, m_modelView.data());
  glGetIntegerv(GL_VIEWPORT, m_viewport.data());
  const double scale = std::sqrt(m_projection[0] * m_projection[0] + m_projection[5] * m_projection[5]);
  m_glyphScale = scale > 0.0 ? static_cast<float>(3.0 / scale) : 1.0f;
}

void CModelView::InitFontLists() {}

int CModelView::ScreenToModel(int x, int y, double nearPoint[3], double farPoint[3]) const {
  const double winY = static_cast<double>(m_viewport[3] - y);
  const GLint viewport[4] = {m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]};
  gluUnProject(x, winY, 0.0, m_modelView.data(), m_projection.data(), viewport, &nearPoint[0], &nearPoint[1],
               &nearPoint[2]);
  gluUnProject(x, winY, 1.0, m_modelView.data(), m_projection.data(), viewport, &farPoint[0], &farPoint[1],
               &farPoint[2]);
  return 1;
}
