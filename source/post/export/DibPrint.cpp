// Printing DIBs; see DibPrint.h.
#include "post/export/DibPrint.h"

#include <algorithm>
#include <cstring>

#include "common/runtime/prj_identity.h"
#include "platform/gfx/print.h"
#include "post/export/DibUtil.h"
#include "post/render/DibCapture.h"

namespace {

// Cuts toward zero, so callers that want the nearest pixel add 0.5 first: 12.4 + 0.5 gives 12,
// 12.6 + 0.5 gives 13.
int32_t Trunc(double value) { return static_cast<int32_t>(value); }

// Rectangles that do not meet come out inverted, not zeroed: 0..10 with 20..30 gives left 20 and
// right 10, which IsRectEmpty then reports as empty.
RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// Prints one page of the picture on the dialog's printer: 0 when the
// document or the page cannot be started (nothing printed), else the
// stretch's code.
uint16_t PrintPage(HDC dc, const RECT& rect, const BITMAPINFOHEADER* header, const void* pixels) {
  DOCINFOW document;
  document.lpszDocName = PrjName();
  if (StartDocW(dc, &document) <= 0) return kDibDone;
  if (StartPage(dc) <= 0) {
    AbortDoc(dc);
    return kDibDone;
  }
  // Target and clip are the same rectangle, so the picture is not cropped; the stretch flag must
  // be nonzero or the call returns before drawing.
  uint16_t result = StretchDibToDevice(dc, rect, rect, 1, 1, header, pixels);
  // A page that cannot be put out is a failed print, not a printed one.
  if (EndPage(dc) > 0) {
    EndDoc(dc);
  } else {
    AbortDoc(dc);
    if (result == kDibDone) result = kDibStretchFailed;
  }
  return result;
}

}  // namespace

uint16_t PrintGlobalDib(HGLOBAL dib, uint16_t option, uint16_t xScale, uint16_t yScale) {
  if (dib == nullptr) return kDibNothingGiven;
  void* block = GlobalLock(dib);
  if (block == nullptr) return kDibUnlockable;
  const auto* header = static_cast<const BITMAPINFOHEADER*>(block);
  const uint8_t* pixels = DibPixelsPtr(block);
  PRINTDLGW dialog;
  dialog.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_HIDEPRINTTOFILE | PD_NONETWORKBUTTON;
  // Stands for both a cancelled dialog and one that returned no printer context; only an attempted
  // page replaces it.
  uint16_t result = kDibPrintCancelled;
  if (PrintDlgW(&dialog) && dialog.hDC != nullptr) {
    SetStretchBltMode(dialog.hDC, COLORONCOLOR);
    // The scales travel in left and top, where CalcPrintRect reads them for kPrintScale; the other
    // options overwrite them unread.
    RECT rect{xScale, yScale, 0, 0};
    CalcPrintRect(dialog.hDC, &rect, option, header->biWidth, header->biHeight);
    result = PrintPage(dialog.hDC, rect, header, pixels);
    DeleteDC(dialog.hDC);
  }
  // The dialog may have allocated these two blocks for its caller, so they are freed whether or
  // not a page was printed.
  if (dialog.hDevMode != nullptr) GlobalFree(dialog.hDevMode);
  if (dialog.hDevNames != nullptr) GlobalFree(dialog.hDevNames);
  // header and pixels point into the locked block, so the unlock has to follow the page.
  GlobalUnlock(dib);
  return result;
}

void CalcPrintRect(HDC dc, RECT* rect, uint16_t option, int32_t width, int32_t height) {
  if (dc == nullptr || rect == nullptr) return;
  const int pageWidth = GetDeviceCaps(dc, HORZRES);
  const int pageHeight = GetDeviceCaps(dc, VERTRES);
  const int dpiX = GetDeviceCaps(dc, LOGPIXELSX);
  const int dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  if (option == kPrintFitWidth) {
    // A picture without pixels or a device without a resolution has no
    // aspect: it takes the page.
    if (width == 0 || dpiX == 0) {
      *rect = RECT{0, 0, pageWidth, pageHeight};
      return;
    }
    // The casts make the products double: a 4800-pixel page width at 600 x 1200 dpi and a 640 x
    // 480 picture give 1200 * 4800 * 480 = 2764800000, too big for a signed 32-bit integer, over
    // 600 * 640 = 384000, so 7200 rows.
    const double tall = static_cast<double>(dpiY) * pageWidth * height / (static_cast<double>(dpiX) * width);
    *rect = RECT{0, 0, pageWidth, Trunc(tall)};
  } else if (option == kPrintScale) {
    *rect = RECT{0, 0, rect->left * width, rect->top * height};
  } else {
    *rect = RECT{0, 0, pageWidth, pageHeight};
  }
}

uint16_t StretchDibToDevice(HDC dc, const RECT& target, const RECT& clip, int, int stretch,
                            const BITMAPINFOHEADER* header, const void* pixels) {
  // Width and height are divisors below, so zero sizes must leave here.
  if (stretch == 0 || header == nullptr || header->biWidth == 0 || header->biHeight == 0) return kDibDone;
  const int32_t width = header->biWidth;
  const int32_t height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  const double xFactor = static_cast<double>(target.right - target.left) / width;
  const double yFactor = static_cast<double>(target.bottom - target.top) / height;
  const RECT visible = Intersect(target, clip);
  if (IsRectEmpty(&visible) || xFactor <= 0.0 || yFactor <= 0.0) return kDibDone;
  const int32_t x0 = Trunc((visible.left - target.left) / xFactor + 0.5);
  const int32_t y0 = Trunc((visible.top - target.top) / yFactor + 0.5);
  // The end is measured from the rounded start. With a factor of 2.5, a target from 0 and a
  // visible span 30..130, x0 is 12 and x1 is 100 / 2.5 + 12 = 52, so 40 source columns.
  const int32_t x1 = Trunc((visible.right - visible.left) / xFactor + x0 + 0.5);
  const int32_t y1 = Trunc((visible.bottom - visible.top) / yFactor + y0 + 0.5);
  // y0 and y1 count from the picture's top, but the source origin of a bottom-up DIB is its lower
  // left corner, hence height - y1. For 50 rows with the upper half visible, y1 is 25 and the
  // source starts at row 25 from the bottom.
  const int rows = StretchDIBits(dc, visible.left, visible.top, visible.right - visible.left,
                                 visible.bottom - visible.top, x0, height - y1, x1 - x0, y1 - y0, pixels,
                                 reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS, SRCCOPY);
  return rows > 0 ? kDibDone : kDibStretchFailed;
}

uint16_t PrintWindowDib(HWND window, int mode, uint16_t option, uint16_t xScale, uint16_t yScale) {
  if (window == nullptr) return kDibNothingGiven;
  HGLOBAL dib = CopyWindowToDIB(window, mode == kCaptureWholeWindow ? kCaptureWholeWindow : kCaptureClientArea);
  if (dib == nullptr) return kDibCaptureFailed;
  const uint16_t result = PrintGlobalDib(dib, option, xScale, yScale);
  // PrintGlobalDib only locks and unlocks the block, so the capture is still owned here, whatever
  // the result.
  GlobalFree(dib);
  return result;
}
