// Printing a packed DIB on the printer chosen in the print dialog (gfx/'s
// print stand-in), fitted to the page width, stretched to the page or
// scaled. Result codes as in DibUtil.h.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx.h"
#include "platform/win/global_memory.h"

// Print options.
inline constexpr uint16_t kPrintFitWidth = 1;
inline constexpr uint16_t kPrintStretch = 2;
inline constexpr uint16_t kPrintScale = 3;

// Prints `dib` on one page: 0 done (also when no document or page could
// be started: nothing printed), 3 it cannot be locked, 6 the dialog was
// cancelled or gave no printer, 9 the stretch failed, 20 no DIB.
uint16_t PrintGlobalDib(HGLOBAL dib, uint16_t option, uint16_t xScale, uint16_t yScale);
// The target rectangle on the page of `dc` for a width x height picture:
// option 1 the page width with the picture's aspect (in device pixels,
// corrected for unequal x and y resolutions), 3 the scales from the
// rectangle's left and top on entry times the picture's size, any other
// the whole page. Nothing without a context.
void CalcPrintRect(HDC dc, RECT* rect, uint16_t option, int32_t width, int32_t height);
// Stretch-copies the part of the DIB that falls inside `clip` onto its
// place in `target`: 0 done, also 0 for a zero stretch flag or an empty
// visible part; 9 when the copy fails.
uint16_t StretchDibToDevice(HDC dc, const RECT& target, const RECT& clip, int reserved, int stretch,
                            const BITMAPINFOHEADER* header, const void* pixels);
// Captures the window (mode as CopyWindowToDIB) and prints it: 20 without
// a window, 21 when the capture fails, else PrintGlobalDib's code; the
// capture is freed.
uint16_t PrintWindowDib(HWND window, int mode, uint16_t option, uint16_t xScale, uint16_t yScale);
