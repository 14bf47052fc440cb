// Screen captures and the off-screen DIB section; see DibCapture.h.
#include "post/render/DibCapture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "post/export/DibFile.h"

namespace {

// The device bitmap as a packed 24-bit DIB. The screen holds true colours,
// so the DIB needs no palette.
HGLOBAL BitmapToPackedDib(HBITMAP bitmap) {
  BITMAP bm{};
  if (GetObjectW(bitmap, sizeof bm, &bm) == 0) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biWidth = bm.bmWidth;
  info.bmiHeader.biHeight = bm.bmHeight;
  info.bmiHeader.biBitCount = 24;
  // The first call passes no buffer, so GDI only fills in the header, including biSizeImage. Rows
  // are padded to four bytes: 5 pixels take 15 bytes, stored as 16, so 3 rows need 48.
  if (GetDIBits(nullptr, bitmap, 0, static_cast<UINT>(bm.bmHeight), nullptr, &info, DIB_RGB_COLORS) == 0) {
    return nullptr;
  }
  const size_t pixels = info.bmiHeader.biSizeImage;
  HGLOBAL packed = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + pixels);
  if (packed == nullptr) return nullptr;
  auto* bytes = static_cast<BYTE*>(GlobalLock(packed));
  const int lines = GetDIBits(nullptr, bitmap, 0, static_cast<UINT>(bm.bmHeight), bytes + sizeof(BITMAPINFOHEADER),
                              &info, DIB_RGB_COLORS);
  // The header goes in front of the pixels only now, after both GetDIBits calls have had their
  // chance to complete it.
  std::memcpy(bytes, &info.bmiHeader, sizeof(BITMAPINFOHEADER));
  GlobalUnlock(packed);
  // GlobalFree returns null on success, so an incomplete copy is freed and reported as a failure
  // in one step. The block must be unlocked before this.
  if (lines != bm.bmHeight) return GlobalFree(packed);
  return packed;
}

}  // namespace

HGLOBAL CopyWindowToDIB(HWND window, int mode) {
  if (window == nullptr) return nullptr;
  RECT rect{};
  if (mode == kCaptureWholeWindow) {
    if (!GetWindowRect(window, &rect)) return nullptr;
  } else if (mode == kCaptureClientArea) {
    if (!GetClientRect(window, &rect)) return nullptr;
    // GetClientRect counts from the client area's own corner, while the capture needs screen
    // coordinates. A 300 by 200 client area whose corner is at (100, 50) becomes (100, 50, 400,
    // 250).
    POINT topLeft{rect.left, rect.top};
    POINT bottomRight{rect.right, rect.bottom};
    ClientToScreen(window, &topLeft);
    ClientToScreen(window, &bottomRight);
    rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  } else {
    return nullptr;
  }
  return CaptureScreenRectToDIB(rect);
}

HGLOBAL CaptureScreenRectToDIB(const RECT& rect) {
  HBITMAP bitmap = CaptureScreenRectToBitmap(rect);
  if (bitmap == nullptr) return nullptr;
  HGLOBAL packed = BitmapToPackedDib(bitmap);
  // The packed DIB is a copy, so the device bitmap goes whether or not the conversion worked.
  DeleteObject(bitmap);
  return packed;
}

HBITMAP CaptureScreenRectToBitmap(const RECT& rect) {
  if (IsRectEmpty(&rect)) return nullptr;
  HDC screen = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  if (screen == nullptr) return nullptr;
  HDC memory = CreateCompatibleDC(screen);
  RECT clipped = rect;
  // A rectangle from -20 to 100 across is cut to 0 to 100, so the bitmap is 100 wide, not 120. One
  // wholly off the screen ends up empty and gives null below.
  clipped.left = std::max<LONG>(clipped.left, 0);
  clipped.top = std::max<LONG>(clipped.top, 0);
  clipped.right = std::min<LONG>(clipped.right, GetDeviceCaps(screen, HORZRES));
  clipped.bottom = std::min<LONG>(clipped.bottom, GetDeviceCaps(screen, VERTRES));
  HBITMAP bitmap = nullptr;
  if (memory != nullptr && !IsRectEmpty(&clipped)) {
    const int width = clipped.right - clipped.left;
    const int height = clipped.bottom - clipped.top;
    // Made compatible with the screen, not with the memory context: a new memory context holds a
    // monochrome bitmap, and the copy would lose its colours.
    bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = bitmap != nullptr ? SelectObject(memory, bitmap) : nullptr;
    if (previous != nullptr) {
      BitBlt(memory, 0, 0, width, height, screen, clipped.left, clipped.top, SRCCOPY);
      // The bitmap must leave the context before it is handed out, since GetDIBits needs a bitmap
      // that is not selected.
      SelectObject(memory, previous);
    }
  }
  if (memory != nullptr) DeleteDC(memory);
  DeleteDC(screen);
  return bitmap;
}

CDibSection::~CDibSection() { Release(); }

HBITMAP CDibSection::Create(int32_t width, int32_t height, uint16_t bitCount) {
  if (m_dc != nullptr || m_bitmap != nullptr) Release();
  m_width = width;
  m_height = height;
  m_header = BITMAPINFOHEADER{};
  m_header.biWidth = width;
  m_header.biHeight = height;
  m_header.biBitCount = bitCount;
  m_dc = CreateCompatibleDC(nullptr);
  if (m_dc == nullptr) return nullptr;
  // Room for an 8-bit table after the header.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } info{};
  info.header = m_header;
  m_bitmap = CreateDIBSection(m_dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_PAL_COLORS, &m_bits, nullptr, 0);
  if (m_bitmap == nullptr) return nullptr;
  // The replaced bitmap is kept so that Release can put it back before deleting the section.
  m_previous = SelectObject(m_dc, m_bitmap);
  return m_previous;
}

void CDibSection::SetPalette(HPALETTE palette) {
  if (palette == nullptr || m_dc == nullptr) return;
  WORD count = 0;
  if (GetObjectW(palette, sizeof count, &count) == 0 || count == 0) return;
  std::vector<PALETTEENTRY> entries(count);
  const UINT read = GetPaletteEntries(palette, 0, count, entries.data());
  std::vector<RGBQUAD> table(read);
  // PALETTEENTRY stores red first and RGBQUAD blue first, so the channels are copied by name.
  for (UINT i = 0; i < read; ++i) table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
  // This acts on the DIB section selected into m_dc, so a palette can only be set after Create.
  SetDIBColorTable(m_dc, 0, read, table.data());
}

bool CDibSection::SaveBitmapFile(const std::wstring& path) {
  if (path.empty() || m_bitmap == nullptr) return false;
  if (m_header.biBitCount > 8) return WriteDIBFile(path, &m_header, m_bits) == 1;
  // The header block of an 8-bit file carries the section's colour table.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } block{};
  block.header = m_header;
  // GDI may still be holding back batched drawing; it must reach the section before m_bits is read
  // directly.
  GdiFlush();
  GetDIBColorTable(m_dc, 0, 256, block.colors);
  return WriteDIBFile(path, &block.header, m_bits) == 1;
}

void CDibSection::Release() {
  // A bitmap cannot be deleted while it is selected, so the old one goes back first, then the
  // section and the context go.
  if (m_dc != nullptr && m_previous != nullptr) SelectObject(m_dc, m_previous);
  if (m_bitmap != nullptr) DeleteObject(m_bitmap);
  if (m_dc != nullptr) DeleteDC(m_dc);
  // Clearing the handles makes a second Release harmless, such as the destructor's after an
  // explicit call. The pixel memory belonged to the section and went with it.
  m_bitmap = nullptr;
  m_previous = nullptr;
  m_bits = nullptr;
  m_dc = nullptr;
  m_width = 0;
  m_height = 0;
  m_header = BITMAPINFOHEADER{};
}
