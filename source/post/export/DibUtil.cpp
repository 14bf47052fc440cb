// Small DIB functions and the clipboard; see DibUtil.h.
#include "post/export/DibUtil.h"

#include <cstring>
#include <vector>

#include "platform/ui/clipboard.h"
#include "post/export/CDib.h"
#include "post/render/DibCapture.h"

namespace {

constexpr DWORD kCoreHeaderSize = 12;
constexpr DWORD kInfoHeaderSize = 40;

// Both header kinds begin with their own size as a DWORD, which is what tells them apart. The copy
// avoids any demand on the pointer's alignment.
DWORD HeaderSize(const void* header) {
  DWORD size = 0;
  std::memcpy(&size, header, sizeof size);
  return size;
}

// The palette of a conversion selected (foreground) and realised in the
// screen's context, or a memory context's without a screen; the former
// palette is selected again (background) and realised, and the context
// released, on every path.
class CRealisedPalette {
 public:
  explicit CRealisedPalette(HPALETTE palette) : m_dc(GetDC(nullptr)) {
    if (m_dc == nullptr) {
      m_dc = CreateCompatibleDC(nullptr);
      m_memory = true;
    }
    if (m_dc == nullptr) return;
    // The former palette is kept because the destructor has to put it back before the context is
    // given up.
    m_previous = SelectPalette(m_dc, palette, FALSE);
    RealizePalette(m_dc);
  }
  ~CRealisedPalette() {
    if (m_dc == nullptr) return;
    SelectPalette(m_dc, m_previous != nullptr ? m_previous : GetStockObject(DEFAULT_PALETTE), TRUE);
    RealizePalette(m_dc);
    // A context from GetDC must be released and one from CreateCompatibleDC deleted; m_memory
    // remembers which it was.
    if (m_memory)
      DeleteDC(m_dc);
    else
      ReleaseDC(nullptr, m_dc);
  }
  // A copy would restore the palette and give up the same context twice.
  CRealisedPalette(const CRealisedPalette&) = delete;
  CRealisedPalette& operator=(const CRealisedPalette&) = delete;
  HDC dc() const { return m_dc; }

 private:
  HDC m_dc;
  HPALETTE m_previous = nullptr;
  bool m_memory = false;
};

// Written only by CreateSystemPalette and null until its first success.
HPALETTE g_systemPalette = nullptr;

}  // namespace

uint16_t DibColorCount(const void* header) {
  const DWORD size = HeaderSize(header);
  WORD bits = 0;
  if (size == kCoreHeaderSize) {
    BITMAPCOREHEADER core;
    std::memcpy(&core, header, sizeof core);
    bits = core.bcBitCount;
  } else {
    BITMAPINFOHEADER info;
    // Any size other than 12 is read as an info header, so at least 40 bytes must be readable at
    // the pointer.
    std::memcpy(&info, header, sizeof info);
    // The cap keeps the narrowing from wrapping: 65536 would otherwise become 0, which means no
    // table.
    if (info.biClrUsed != 0) return static_cast<uint16_t>(info.biClrUsed > 0xFFFF ? 0xFFFF : info.biClrUsed);
    bits = info.biBitCount;
  }
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

uint16_t DibTableBytes(const void* header) {
  // Core headers use three-byte RGBTRIPLE entries, info headers four-byte RGBQUAD ones: 256
  // colours take 768 or 1024 bytes.
  const uint32_t entryBytes = HeaderSize(header) == kCoreHeaderSize ? 3 : 4;
  const uint32_t bytes = DibColorCount(header) * entryBytes;
  return static_cast<uint16_t>(bytes > 0xFFFF ? 0xFFFF : bytes);
}

uint8_t* DibPixelsPtr(void* header) {
  const DWORD size = HeaderSize(header);
  // The masks of a bit-field DIB lie between an info header and its rows.
  size_t masks = 0;
  // Only the 40-byte header is followed by separate masks; larger info headers hold them inside.
  // An 8-bit DIB has its rows at 40 + 1024 = 1064, a 16-bit bit-field one without a table at 40 +
  // 12 = 52.
  if (size == kInfoHeaderSize) {
    BITMAPINFOHEADER info;
    std::memcpy(&info, header, sizeof info);
    if (info.biCompression == BI_BITFIELDS) masks = 12;
  }
  return static_cast<uint8_t*>(header) + size + masks + DibTableBytes(header);
}

// Calls GetDIBits twice: first without a row buffer, to have the header filled in and learn the
// image size, then into a block large enough for header, table and rows.
HGLOBAL BitmapToGlobalDib(HBITMAP bitmap, HPALETTE palette) {
  BITMAP bm{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof bm, &bm) == 0) return nullptr;
  if (palette == nullptr) palette = GetStockObject(DEFAULT_PALETTE);
  const int depth = bm.bmPlanes * bm.bmBitsPixel;
  // Depths are rounded up to the next of the four formats, so 16-bit and 32-bit bitmaps both
  // become 24-bit.
  const WORD bits = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= 8 ? 8 : 24;
  BITMAPINFOHEADER header{};
  header.biSize = kInfoHeaderSize;
  header.biWidth = bm.bmWidth;
  header.biHeight = bm.bmHeight;
  header.biPlanes = 1;
  header.biBitCount = bits;
  // biClrUsed is still 0, so the table size follows from the bit count alone: 40 bytes in total
  // for 24 bits, 1064 for 8.
  const size_t headerBytes = kInfoHeaderSize + DibTableBytes(&header);
  // Has to live across both GetDIBits calls, which use its context; its destructor undoes the
  // selection on every return below.
  CRealisedPalette selected(palette);
  HGLOBAL block = GlobalAlloc(GHND, headerBytes);
  if (block == nullptr) return nullptr;
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  std::memcpy(bytes, &header, sizeof header);
  const auto height = static_cast<UINT>(bm.bmHeight);
  // GlobalFree answers null on success, so returning its result frees the block and reports the
  // failure at once.
  if (GetDIBits(selected.dc(), bitmap, 0, height, nullptr, reinterpret_cast<BITMAPINFO*>(bytes), DIB_RGB_COLORS) == 0)
    return GlobalFree(block);
  std::memcpy(&header, bytes, sizeof header);
  if (header.biSizeImage == 0)
    header.biSizeImage = static_cast<DWORD>(DibRowBytes(header.biWidth, bits)) * static_cast<DWORD>(bm.bmHeight);
  // The block grows to take the rows (a new block, the table copied over).
  HGLOBAL grown = GlobalAlloc(GHND, headerBytes + header.biSizeImage);
  if (grown == nullptr) return GlobalFree(block);
  auto* into = static_cast<uint8_t*>(GlobalLock(grown));
  std::memcpy(into, bytes, headerBytes);
  // Copied again over the block's header, because a computed biSizeImage exists only in the local
  // one.
  std::memcpy(into, &header, sizeof header);
  GlobalFree(block);
  const int rows = GetDIBits(selected.dc(), bitmap, 0, height, into + headerBytes, reinterpret_cast<BITMAPINFO*>(into),
                             DIB_RGB_COLORS);
  // A partial copy counts as a failure: every scan line must have arrived.
  if (rows != bm.bmHeight) return GlobalFree(grown);
  GlobalUnlock(grown);
  return grown;
}

int SystemPaletteSize(HDC dc) {
  const int size = GetDeviceCaps(dc, SIZEPALETTE);
  if (size != 0) return size;
  return GetDeviceCaps(dc, NUMCOLORS);
}

HPALETTE CreateSystemPalette() {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return nullptr;
  const int count = SystemPaletteSize(screen);
  // Catches the -1 of a screen with too many colours for a palette as well as 0.
  if (count < 1) {
    ReleaseDC(nullptr, screen);
    return nullptr;
  }
  // The system palette's entries are the default palette's here.
  std::vector<uint8_t> storage;
  try {
    // The resize zeroes the storage, so entries that GetPaletteEntries does not supply stay black.
    // LOGPALETTE already holds one entry, which leaves one to spare.
    storage.resize(sizeof(LOGPALETTE) + static_cast<size_t>(count) * sizeof(PALETTEENTRY));
  } catch (const std::bad_alloc&) {
    ReleaseDC(nullptr, screen);
    return nullptr;
  }
  auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = static_cast<WORD>(count);
  GetPaletteEntries(GetStockObject(DEFAULT_PALETTE), 0, static_cast<UINT>(count), logical->palPalEntry);
  // Replaces the remembered handle, with null if the creation fails; the early returns above leave
  // it as it was.
  g_systemPalette = CreatePalette(logical);
  ReleaseDC(nullptr, screen);
  return g_systemPalette;
}

HPALETTE SystemPalette() { return g_systemPalette; }

uint16_t PutDibOnClipboard(HWND window, HGLOBAL dib) {
  // A clipboard that cannot be opened took nothing: that is a refusal too.
  if (!OpenClipboard(window)) {
    GlobalFree(dib);
    return kDibClipboardRefused;
  }
  // Emptying also makes the window the clipboard's owner, and has to precede SetClipboardData.
  EmptyClipboard();
  const bool taken = SetClipboardData(CF_DIB, dib) != nullptr;
  CloseClipboard();
  // From here the clipboard owns the block, so it must not be freed on this path.
  if (taken) return kDibDone;
  GlobalFree(dib);
  return kDibClipboardRefused;
}

uint16_t ClipboardFromWindow(HWND window, int mode) {
  if (window == nullptr) return kDibNothingGiven;
  for (int attempt = 0;; ++attempt) {
    HGLOBAL dib = CopyWindowToDIB(window, mode == kCaptureWholeWindow ? kCaptureWholeWindow : kCaptureClientArea);
    if (dib == nullptr) return kDibCaptureFailed;
    const uint16_t result = PutDibOnClipboard(window, dib);
    // PutDibOnClipboard has freed a refused DIB, so the retry goes back to the capture. attempt
    // reaches 1 at most, which limits this to two captures; results other than a refusal return at
    // once.
    if (result != kDibClipboardRefused || attempt > 0) return result;
  }
}
