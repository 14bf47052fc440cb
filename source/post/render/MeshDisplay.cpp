// The scene's services for one view rather than one plot: the mesh
// display, the box edges it draws, and the read-back of a view's pixels.
#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/gfx.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/render/CGLContext.h"
#include "post/render/COpenGL.h"
#include "post/render/DibCapture.h"
#include "post/render/PlotColours.h"
#include "post/render/GlyphPrimitives.h"
#include "viewer/cell_records.h"

namespace {

// The request of mesh switch `index` (0..4) at `value`.
GET_BRICKS MeshRequest(int index, int32_t value, const double box[6]) {
  GET_BRICKS request;
  // Zeroing matters beyond the filter: each case sets only the fields it needs, and the draw loop
  // later reads count and boxes from this same struct.
  std::memset(&request, 0, sizeof request);
  BRICK_FILTER& f = request.filter;
  f.use_box = 1;
  std::memcpy(f.box, box, sizeof f.box);
  switch (index) {
    case 0: f.use_kind = 1; f.kind = 0; break;
    case 1: f.use_kind = 1; f.kind = -1; break;
    case 2:
      f.use_kind = 1;
      f.kind = 1;
      // The switch's value counts only for this index: 2 to 5 each add one flag, while 1 leaves
      // the request at kind 1 alone.
      if (value == 2) f.marked_fluid = 1;
      else if (value == 3) f.marked_solid = 1;
      else if (value == 4) f.fluid_shared = 1;
      else if (value == 5) f.solid_shared = 1;
      break;
    case 3: f.use_kind = 0; f.kind = 1; f.fluid_wall30 = 1; break;
    default: f.use_kind = 1; f.kind = 2; break;
  }
  return request;
}

}  // namespace

// The scene's members draw box edges through the one glyph primitive.
void COpenGL::DrawBoxEdges(const double box[6]) { ::DrawBoxEdges(box); }

// Runs one query per switched-on mesh switch and draws the returned boxes as edges. Cancellation
// is looked at only after the last switch, so a 0 answer can follow a complete drawing.
int COpenGL::DrawMeshCells(std::wstring /*name*/, CModelView* view) {
  m_doc->CComponent::SetProgressText(L"\tColoring Mesh...", 0);
  const CQVPostMeshPlot& mesh = view->MeshDisplay();
  const int32_t switches[5] = {mesh.cellSwitch0, mesh.cellSwitch1, mesh.cellSwitch2, mesh.cellSwitch3,
                               mesh.cellSwitch4};
  const uint32_t colours[5] = {mesh.cellColour0, mesh.cellColour1, mesh.cellColour2, mesh.cellColour3,
                               mesh.cellColour4};
  CFieldLink* link = m_doc->GetFieldLink();
  for (int i = 0; i < 5; ++i) {
    // Without a link or its query function every switch is skipped, and the call still reports
    // Done.
    if (switches[i] == 0 || link == nullptr || link->Get_bricks == nullptr) continue;
    GET_BRICKS request = MeshRequest(i, switches[i], mesh.domainBox);
    link->Get_bricks(&request);
    // The colour is GL state, so setting it once covers all boxes of this switch.
    GLColorRef(colours[i]);
    for (int32_t b = 0; b < request.count && request.boxes != nullptr; ++b) DrawBoxEdges(request.boxes[b].bounds);
    // The boxes belong to the library that filled the request, so they go back only after the last
    // one is drawn.
    if (link->free_Get_bricks != nullptr) link->free_Get_bricks(&request);
  }
  m_doc->CComponent::SetProgressText(L"\tColoring Mesh...   Done", 1);
  if (m_doc->IsCancelled() != 0) {
    m_doc->SetProgressState(1);
    return 0;
  }
  return 1;
}

// Answers the pixels and puts their header in *header, two separate calloc blocks that pass to the
// caller. On failure both are null.
uint8_t* COpenGL::ReadDIBitmap(BITMAPINFOHEADER** header, CModelView* view) {
  if (header != nullptr) *header = nullptr;
  if (view == nullptr || header == nullptr) return nullptr;
  if (view->m_glContext == nullptr ||
      !wglMakeCurrent(static_cast<HDC>(view->m_glDeviceContext), static_cast<HGLRC>(view->m_glContext))) {
    if (m_doc != nullptr) m_doc->Journal("COpenGL::ReadDIBitmap wglMakeCurrent Failed\n");
    return nullptr;
  }
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int width = viewport[2], height = viewport[3];
  auto* info = static_cast<BITMAPINFOHEADER*>(std::calloc(1, 44));
  // Rows are padded to a multiple of 4 bytes, as a DIB needs: width 5 gives 15 bytes, rounded up
  // to 16.
  const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  // The extra byte keeps the request non-zero for an empty viewport, where calloc might otherwise
  // answer null and look like a failure.
  auto* bits = info != nullptr ? static_cast<uint8_t*>(std::calloc(row * height + 1, 1)) : nullptr;
  if (bits == nullptr) {
    std::free(info);
    wglMakeCurrent(nullptr, nullptr);
    return nullptr;
  }
  glFinish();
  // The pack state must match the row size computed above, or glReadPixels would place rows at
  // other offsets.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bits);
  wglMakeCurrent(nullptr, nullptr);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = bits + row * y;
    // GL delivers RGB while a 24-bit DIB holds BGR. The rows need no flip, since both run
    // bottom-up when the height is positive.
    for (int x = 0; x < width; ++x, p += 3) std::swap(p[0], p[2]);
  }
  *info = BITMAPINFOHEADER{};
  info->biWidth = width;
  info->biHeight = height;
  info->biBitCount = 24;
  info->biSizeImage = static_cast<DWORD>(row * height);
  // 2952 pixels per metre is about 75 per inch (2952 * 0.0254 = 74.98).
  info->biXPelsPerMeter = 2952;
  info->biYPelsPerMeter = 2952;
  *header = info;
  return bits;
}

// The view's feedback record replayed at the document's picture size into
// a DIB section, saved to `fileName`. When the DIB section or its context
// cannot be made, nothing is rendered or written; the record is freed and
// the flag restored all the same.
void COpenGL::WriteViewPicture(CModelView* view, std::wstring fileName) {
  if (view == nullptr) return;
  const int32_t inProgress = m_pictureInProgress;
  m_pictureInProgress = 1;
  {
    // The renderer is declared after the DIB section whose DC it draws on, so it is also destroyed
    // first.
    CDibSection dib(view);
    const bool made = dib.Create(m_pictureWidth, m_pictureHeight, 24) != nullptr;
    CViewPictureRenderer renderer(view);
    renderer.m_doc = m_doc;
    // The replay gets copies of the view's matrices and viewport, kept in the renderer itself.
    std::copy(view->m_modelView.begin(), view->m_modelView.end(), renderer.m_modelView);
    std::copy(view->m_projection.begin(), view->m_projection.end(), renderer.m_projection);
    std::copy(view->m_viewport.begin(), view->m_viewport.end(), renderer.m_viewViewport);
    const bool ready =
        made && renderer.CreateForBitmap(dib.GetDC(), PFD_TYPE_RGBA,
                                         PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL);
    if (ready) {
      dib.SetPalette(renderer.GetPalette());
      renderer.RenderTo(view->m_feedbackBuffer, view->m_feedbackSize, m_pictureWidth, m_pictureHeight);
    }
    // The record can go only now, because RenderTo reads it; the file below is written from the
    // DIB's own pixels.
    view->FreeFeedback();
    if (ready) dib.SaveBitmapFile(fileName);
    renderer.Destroy();
  }
  m_pictureInProgress = inProgress;
}
