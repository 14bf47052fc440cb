// Picture export and view capture: the picture branch of ExportPlot (one
// plot rendered off screen into a DIB section and written as BMP or JPEG)
// and SaveImage (slot 41: the current view's pixels as a JPEG file, quality
// 85, under a new unique name "tmpXXXXXX.jpg" in the project folder).
// Every picture is written to a temporary file renamed over the target
// only when whole: a failure writes nothing and answers 0 (SaveImage:
// written 0, no path, no file left).
#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <stdlib.h>
#include <unistd.h>

#include "hostapi/IHostModelDoc.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/win/paths.h"
#include "post/document/cdoc.h"
#include "post/export/DibFile.h"
#include "post/export/DibUtil.h"
#include "post/geometry/CFaceDisplayRecord.h"
#include "post/plots/CPlotViewRecord.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/CPlotPictureRenderer.h"
#include "post/render/CPlotRanges.h"
#include "post/render/DibCapture.h"
#include "post/render/ModelView.h"

namespace {

constexpr int kCutPlotKind = 0;
constexpr int kSurfacePlotKind = 1;
constexpr int kIsosurfacesKind = 7;
constexpr int kProfileKind = 9;
constexpr int32_t kDirectionMode = 0;
constexpr int32_t kCameraMode = 8;
constexpr int32_t kStandardOrientation = 7;
constexpr int32_t kSaveImageQuality = 85;
constexpr DWORD kPictureFormat = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL;

// The 33 doubles of a VT_ARRAY | VT_R8 matrix variant; false when it has
// fewer or another type.
bool ReadDoubles(const VARIANT& value, double* out, int count) {
  if (value.vt != (VT_ARRAY | VT_R8) || value.parray == nullptr) return false;
  LONG low = 0, high = -1;
  if (FAILED(SafeArrayGetLBound(value.parray, 1, &low)) || FAILED(SafeArrayGetUBound(value.parray, 1, &high)) ||
      high - low + 1 < count)
    return false;
  for (LONG i = 0; i < count; ++i) {
    LONG index = low + i;
    if (FAILED(SafeArrayGetElement(value.parray, &index, &out[i]))) return false;
  }
  return true;
}

// The camera of the picture from the image settings; the view mode.
int32_t SetCamera(CPlotPictureRenderer& renderer, IQVImageSettings* image, int32_t width, int32_t height,
                  GLint viewport[4]) {
  LONG mode = kStandardOrientation;
  if (image != nullptr) image->get_Orientation(&mode);
  viewport[0] = 0, viewport[1] = 0, viewport[2] = width, viewport[3] = height;
  if (mode == kDirectionMode) {
    double d[3] = {0, 0, 1}, m[16];
    image->GetPoint(&d[0], &d[1], &d[2]);
    PictureDirectionMatrix(d, m);
    renderer.SetModelViewMatrix(m, false);
    renderer.explicitView = true;
  } else if (mode == kCameraMode) {
    VARIANT matrices;
    VariantInit(&matrices);
    double values[33];
    if (SUCCEEDED(image->GetMatrices(&matrices)) && ReadDoubles(matrices, values, 33)) {
      renderer.SetModelViewMatrix(values, false);
      renderer.SetProjectionMatrix(values + 16);
      int32_t fitted[4];
      FitAspectViewport(width, height, values[32], fitted);
      for (int i = 0; i < 4; ++i) viewport[i] = fitted[i];
      glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    VariantClear(&matrices);
    renderer.explicitView = true;
    renderer.explicitProjection = true;
  } else {
    renderer.SetOrientation(mode);
  }
  return mode;
}

// The rendered surface in the request's bit count as its file: BMP
// through the DIB writer, JPEG (24 bits) through libjpeg. 1 when written.
int WritePicture(const CDoc::SPictureRequest& request, HBITMAP surface) {
  BITMAPINFOHEADER* dib = DIBFromBitmap(nullptr, surface, static_cast<uint16_t>(request.bitCount), BI_RGB);
  if (dib == nullptr) return 0;
  const int written = request.type == 0 ? WriteDIBFile(request.file, dib, nullptr)
                                        : WriteJPEGFile(request.file, request.quality, dib, DibPixelsPtr(dib));
  FreeDIB(dib);
  return written == 1 ? 1 : 0;
}

}  // namespace

int CDoc::ExportPicture(const SPictureRequest& request, int kind, CQVPostPlot* plot, CPlotRanges* ranges) {
  (void)ranges;
  CModelView* view = GetModelView();
  if (view == nullptr || request.width < 1 || request.height < 1) return 0;
  CDibSection surface(this);
  if (surface.Create(request.width, request.height, 24) == nullptr) return 0;
  CPlotPictureRenderer renderer;
  if (!renderer.CreateForBitmap(surface.GetDC(), kPictureFormat, request.includeCAD)) return 0;
  renderer.Init();
  renderer.SetSize(request.width, request.height);
  double box[6];
  GetDomainBox(box);
  renderer.SetSource(box);
  GLint viewport[4];
  renderer.MakeCurrent();
  const int32_t mode = SetCamera(renderer, request.imageSettings, request.width, request.height, viewport);
  renderer.SetProjection();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  m_scene.SetupExportLighting(view, request.includeCAD ? 1 : 0);
  renderer.SetModelView();
  if (mode != kCameraMode) {
    renderer.FitScale(viewport);
    renderer.SetModelView();
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_ACCUM_BUFFER_BIT);
  CFaceDisplayRecordList transparent;
  if (request.includeCAD) m_scene.DrawModelBodies(view, &transparent);
  const bool lit = view->Settings().applyLighting != 0;
  if (!lit) glDisable(GL_LIGHTING);
  glEnable(GL_COLOR_MATERIAL);
  const CMediaData* media = nullptr;
  if (kind == kCutPlotKind) m_scene.SetCutPlotCoordinates(static_cast<CQVPostCutPlot*>(plot), view);
  if (kind == kProfileKind) m_scene.SetProfile3DCoordinates(static_cast<CQVPost3DProfilePlot*>(plot), view);
  if (kind == kSurfacePlotKind) m_scene.SetSurfPlotCoordinates(static_cast<CQVPostSurfacePlot*>(plot), view);
  if (kind == kIsosurfacesKind) m_scene.SetIsoSurfaceCoordinates(L"", view);
  glDisable(GL_COLOR_MATERIAL);
  if (request.includeCAD) {
    m_scene.DrawExportOverlay(view, &transparent);
    glEnable(GL_LINE_SMOOTH);
  } else if (lit) {
    glDisable(GL_LIGHTING);
  }
  view->DrawExportLegend(kind, media, request.width, request.height);
  glFlush();
  wglMakeCurrent(nullptr, nullptr);
  GdiFlush();
  return WritePicture(request, surface.GetBitmap());
}

HRESULT CDoc::SaveImage(BSTR* path, VARIANT_BOOL* written) {  // slot 41
  if (path == nullptr || written == nullptr) return E_POINTER;
  *path = nullptr;
  *written = 0;
  CModelView* view = GetModelView();
  const std::wstring folder = GetProjectFolder();
  if (view == nullptr || folder.empty()) return S_OK;
  // A name nobody else has: the file is made (O_EXCL) and then replaced
  // whole by the picture, or removed again.
  std::string reserved = qv::to_posix_path(folder) + "/tmpXXXXXX.jpg";
  const int handle = mkstemps(reserved.data(), 4);
  if (handle < 0) return S_OK;
  close(handle);
  if (IHostModelDoc* model = GetModelDoc()) model->HostCall82();
  m_capturingImage = 1;
  BITMAPINFOHEADER* header = nullptr;
  uint8_t* bits = m_scene.ReadDIBitmap(&header, view);
  m_capturingImage = 0;
  const std::wstring file = qv::to_stored_path(reserved);
  const bool saved = bits != nullptr && WriteJPEGFile(file, kSaveImageQuality, header, bits) == 1;
  std::free(bits);
  std::free(header);
  if (!saved) {
    unlink(reserved.c_str());
    return S_OK;
  }
  *path = qv::bstr_from_wstring(file);
  *written = 1;
  return S_OK;
}
