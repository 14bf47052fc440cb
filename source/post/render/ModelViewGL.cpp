// The model view's OpenGL side: the context switch of operations that run
// outside the host's draw, the frame matrices, the glyph lists and picking.
#include <cmath>

#include "platform/gfx/gfx.h"
#include "post/document/cdoc.h"
#include "post/render/ModelView.h"

// m_glContext is null until InitFontLists has seen the host's context, so earlier calls fail. When
// the context is already current the result is true with `switched` false, and ReleaseIfSwitched
// then leaves the host's context alone.
bool CModelView::MakeViewCurrent(bool* switched) const {
  *switched = false;
  if (m_glContext == nullptr) return false;
  if (wglGetCurrentContext() == static_cast<HGLRC>(m_glContext)) return true;
  if (!wglMakeCurrent(static_cast<HDC>(m_glDeviceContext), static_cast<HGLRC>(m_glContext))) return false;
  *switched = true;
  return true;
}

// After a switch the thread is left with no current context; the one before it is not restored.
void CModelView::ReleaseIfSwitched(bool switched) const {
  if (switched) wglMakeCurrent(nullptr, nullptr);
}

void CModelView::DeleteList(uint32_t list) { glDeleteLists(list, 1); }

void CModelView::SaveFrameMatrices() {
  glGetDoublev(GL_PROJECTION_MATRIX, m_projection.data());
  glGetDoublev(GL_MODELVIEW_MATRIX, m_modelView.data());
  glGetIntegerv(GL_VIEWPORT, m_viewport.data());
  // OpenGL stores matrices by column, so elements 0 and 5 are the x and y scales. With 0.6 and 0.8
  // the root is 1 and the glyph scale 3; a zero root falls back to 1.
  const double scale = std::sqrt(m_projection[0] * m_projection[0] + m_projection[5] * m_projection[5]);
  m_glyphScale = scale > 0.0 ? static_cast<float>(3.0 / scale) : 1.0f;
}

// Called in the host's draw with its context current: the view keeps that
// context, and the glyphs of code units 0 to 254 are built up front.
void CModelView::InitFontLists() {
  if (m_fontsReady != 0) return;
  const HGLRC context = wglGetCurrentContext();
  const HDC dc = wglGetCurrentDC();
  if (context == nullptr || dc == nullptr) return;
  // Stored before the pixel format is checked, so MakeViewCurrent works even if no glyphs get
  // built. m_fontsReady then stays 0 and the next call tries again.
  m_glContext = context;
  m_glDeviceContext = dc;
  PIXELFORMATDESCRIPTOR format;
  const int index = GetPixelFormat(dc);
  if (index == 0 || DescribePixelFormat(dc, index, sizeof format, &format) == 0 ||
      (format.dwFlags & PFD_DRAW_TO_WINDOW) == 0)
    return;
  // Reserves one consecutive name per 16-bit code unit, so the list of a glyph is base plus unit:
  // 'A' is base + 65.
  m_bitmapGlyphBase = glGenLists(kGlyphCount);
  m_outlineGlyphBase = glGenLists(kGlyphCount);
  // The second call runs only if the first failed; the glyphs are marked built only after a
  // success.
  if (wglUseFontBitmapsW(dc, 0, kEagerGlyphs, m_bitmapGlyphBase) ||
      wglUseFontBitmapsW(dc, 0, kEagerGlyphs, m_bitmapGlyphBase))
    std::fill_n(m_bitmapBuilt.get(), kEagerGlyphs, uint8_t{1});
  GLYPHMETRICSFLOAT metrics[256];
  if (wglUseFontOutlinesW(dc, 0, kEagerGlyphs, m_outlineGlyphBase, 0.0f, 0.2f, WGL_FONT_POLYGONS, metrics))
    std::fill_n(m_outlineBuilt.get(), kEagerGlyphs, uint8_t{1});
  m_colorBar.Attach(m_doc, this);
  m_fontsReady = 1;
}

// Bases, tables and the ready flag are cleared even when the context cannot be made current, so a
// later InitFontLists starts afresh.
int CModelView::DeleteFontLists() {
  if (m_bitmapGlyphBase != 0 || m_outlineGlyphBase != 0) {
    bool switched = false;
    if (MakeViewCurrent(&switched)) {
      if (m_bitmapGlyphBase != 0) glDeleteLists(m_bitmapGlyphBase, kGlyphCount);
      if (m_outlineGlyphBase != 0) glDeleteLists(m_outlineGlyphBase, kGlyphCount);
      ReleaseIfSwitched(switched);
    } else if (m_doc != nullptr) {
      m_doc->Journal("CModelView::~CModelView wglMakeCurrent Failed\n");
    }
  }
  m_bitmapGlyphBase = 0;
  m_outlineGlyphBase = 0;
  std::fill_n(m_bitmapBuilt.get(), kGlyphCount, uint8_t{0});
  std::fill_n(m_outlineBuilt.get(), kGlyphCount, uint8_t{0});
  m_fontsReady = 0;
  return 1;
}

int CModelView::ScreenToModel(int x, int y, double nearPoint[3], double farPoint[3]) const {
  // Window y counts down from the top but OpenGL counts up from the bottom: in a viewport 600
  // high, y 100 becomes 500.
  const double winY = static_cast<double>(m_viewport[3] - y);
  const GLint viewport[4] = {m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]};
  // Depth 0 is the near plane and 1 the far plane, both taken through the matrices last stored by
  // SaveFrameMatrices.
  gluUnProject(x, winY, 0.0, m_modelView.data(), m_projection.data(), viewport, &nearPoint[0], &nearPoint[1],
               &nearPoint[2]);
  gluUnProject(x, winY, 1.0, m_modelView.data(), m_projection.data(), viewport, &farPoint[0], &farPoint[1],
               &farPoint[2]);
  return 1;
}
