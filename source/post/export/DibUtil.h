// Small functions of packed DIBs: addressing their table and rows, a
// global-memory DIB of a bitmap handle, the system palette, and copying a
// window's picture to the clipboard (the ui/ clipboard model).
#pragma once

#include <cstdint>

#include "platform/gfx/gfx.h"
#include "platform/win/global_memory.h"

// Result codes of the clipboard and printing functions.
inline constexpr uint16_t kDibDone = 0;
inline constexpr uint16_t kDibClipboardRefused = 1;
inline constexpr uint16_t kDibUnlockable = 3;
inline constexpr uint16_t kDibPrintCancelled = 6;
inline constexpr uint16_t kDibStretchFailed = 9;
inline constexpr uint16_t kDibNothingGiven = 20;
inline constexpr uint16_t kDibCaptureFailed = 21;

// The rows of a packed DIB: after its header (size field), the masks of a
// bit-field info header, and the table.
uint8_t* DibPixelsPtr(void* header);
// Bytes of the table: DibColorCount x 4 for an info header, x 3 for a
// core header.
uint16_t DibTableBytes(const void* header);
// Colours of the table: an info header's colours-used value when nonzero,
// else by the bit count: 1 -> 2, 4 -> 16, 8 -> 256, any other -> 0.
uint16_t DibColorCount(const void* header);

// A global-memory packed DIB of `bitmap` in 1, 4, 8 or 24 bits by its
// depth, colours through `palette` (null: the default palette); the
// caller frees it. Null on any failure.
HGLOBAL BitmapToGlobalDib(HBITMAP bitmap, HPALETTE palette);

// The device's palette size when it has one, else its colour count (-1 on
// a device of more than 256 colours); 0 when it reports neither.
int SystemPaletteSize(HDC dc);
// A palette of the screen's system palette; null on a true-colour screen
// (no palette) or when it cannot be made. The last one made is kept in a
// module-wide variable as well (SystemPalette()).
HPALETTE CreateSystemPalette();
HPALETTE SystemPalette();

// Copies the window's picture (capture mode of CopyWindowToDIB: 1 the
// whole window, otherwise the client area) to the clipboard; a refusal is
// tried once more with a fresh capture. 0 done, 1 refused, 20 no window,
// 21 the capture failed.
uint16_t ClipboardFromWindow(HWND window, int mode);
// Puts `dib` on the clipboard as CF_DIB: 0 when the clipboard took it (it
// owns the DIB from then on); 1 when it refused it or could not be opened,
// the DIB then freed.
uint16_t PutDibOnClipboard(HWND window, HGLOBAL dib);
