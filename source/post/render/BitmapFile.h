// Windows bitmap files of device-independent bitmaps, and the colour
// button helpers of the display dialogs: a caption text of a colour and a
// small bitmap filled with it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/gfx.h"

// Writes `header` (followed in memory by its colour masks and colour table,
// as its compression and counts say) and the pixel rows at `bits` as a
// ".bmp" file. The file is written under a temporary name in the same
// folder and renamed only when complete, so a failed write leaves an
// existing file of that name as it was and nothing else behind. 0 when
// written, -1 on failure (no folder, a short write, a header whose colour
// table would exceed 256 entries, or an image above 2 GiB).
int32_t WriteBitmapFile(const std::wstring& path, const BITMAPINFOHEADER* header, const void* bits);

// The header block's size in the file (header, masks, colour table) and
// the pixel data's; false for a header that cannot be written.
bool BitmapFileSizes(const BITMAPINFOHEADER& header, uint32_t* headerBlock, uint32_t* pixelBytes);

// "(R = %d; G = %d; B = %d)".
std::wstring FormatColorCaption(COLORREF color);

// A 10 x 10 bitmap compatible with the screen, filled with the colour; the
// caller deletes it. Null on failure.
HBITMAP CreateColorSwatch(COLORREF color);
