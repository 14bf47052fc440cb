// The copy-image command's worker: the host redraws the view, whose window
// is then copied to the clipboard.
#include "hostapi/IHostModelView.h"
#include "post/export/DibUtil.h"
#include "post/render/COpenGL.h"
#include "post/render/DibCapture.h"

int16_t COpenGL::CopyViewImage(CModelView* view) {
  if (view == nullptr) return static_cast<int16_t>(kDibNothingGiven);
  RedrawHostView();
  IHostModelView* host = view->GetHostView();
  HWND window = nullptr;
  if (host != nullptr) host->GetWindowHandle(&window);
  return static_cast<int16_t>(ClipboardFromWindow(window, kCaptureWholeWindow));
}
