// Pictures as bitmaps: captures of the screen (the host's composed frame)
// as packed DIBs or device bitmaps, and CDibSection, an off-screen DIB
// section in a memory context of its own that OpenGL can draw into and that
// is saved as a bitmap file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/gfx.h"
#include "platform/win/global_memory.h"

// Capture modes of CopyWindowToDIB.
inline constexpr int kCaptureWholeWindow = 1;
inline constexpr int kCaptureClientArea = 2;

// A packed DIB (header, then the pixel rows: 24-bit, bottom-up) of the
// window's area of the screen; the caller frees it. 0 for no window, an
// unknown mode or a failed capture.
HGLOBAL CopyWindowToDIB(HWND window, int mode);
// The same for a rectangle of the screen, clipped to it.
HGLOBAL CaptureScreenRectToDIB(const RECT& rect);
// A device bitmap of the clipped rectangle; the caller deletes it. 0 for an
// empty rectangle or a failed capture.
HBITMAP CaptureScreenRectToBitmap(const RECT& rect);

class CDibSection {
 public:
  explicit CDibSection(void* owner) : m_owner(owner) {}
  virtual ~CDibSection();
  CDibSection(const CDibSection&) = delete;
  CDibSection& operator=(const CDibSection&) = delete;

  // Makes the DIB section (releasing an earlier one) and selects it into
  // the object's memory context: the bitmap it replaced there (not 0), or 0
  // when the DIB section could not be made.
  HBITMAP Create(int32_t width, int32_t height, uint16_t bitCount);
  // Copies the palette's entries into the colour table; null changes nothing.
  void SetPalette(HPALETTE palette);
  // False for an empty path, no DIB section or a failed write.
  bool SaveBitmapFile(const std::wstring& path);
  // Restores the context's bitmap, deletes the DIB section and the context.
  void Release();

  HDC GetDC() const { return m_dc; }
  void* GetBits() const { return m_bits; }
  const BITMAPINFOHEADER& GetHeader() const { return m_header; }
  HBITMAP GetBitmap() const { return m_bitmap; }
  void* GetOwner() const { return m_owner; }

 private:
  void* m_owner;
  BITMAPINFOHEADER m_header{};
  HBITMAP m_bitmap = nullptr;
  HBITMAP m_previous = nullptr;
  void* m_bits = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
  HDC m_dc = nullptr;
};
