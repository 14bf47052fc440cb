// Colour captions and swatches; see BitmapFile.h.
#include "post/render/BitmapFile.h"

#include <cstdio>
#include <vector>

std::wstring FormatColorCaption(COLORREF color) {
  wchar_t text[64];
  // The longest text, with three values of 255, has 27 characters and fits the buffer.
  std::swprintf(text, 64, L"(R = %d; G = %d; B = %d)", GetRValue(color), GetGValue(color), GetBValue(color));
  return text;
}

HBITMAP CreateColorSwatch(COLORREF color) {
  constexpr int kSide = 10;
  BITMAPINFO info{};
  info.bmiHeader.biWidth = kSide;
  info.bmiHeader.biHeight = kSide;
  info.bmiHeader.biBitCount = 32;
  // COLORREF keeps red in its low byte, while a 32-bit DIB pixel keeps blue there, so the channels
  // are repacked: R 255, G 128, B 0 becomes 0xFF8000.
  const uint32_t pixel = GetRValue(color) * 65536u + GetGValue(color) * 256u + GetBValue(color);
  const std::vector<uint32_t> bits(kSide * kSide, pixel);
  HDC screen = GetDC(nullptr);
  HBITMAP swatch = CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, bits.data(), &info, DIB_RGB_COLORS);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return swatch;
}
