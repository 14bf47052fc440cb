// The colour button helpers of the display dialogs: a caption text of a
// colour and a small bitmap filled with it. (Bitmap files are written by
// WriteDIBFile of post/export/DibFile.h.)
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/gfx.h"

// "(R = %d; G = %d; B = %d)".
std::wstring FormatColorCaption(COLORREF color);

// A 10 x 10 bitmap compatible with the screen, filled with the colour; the
// caller deletes it. Null on failure.
HBITMAP CreateColorSwatch(COLORREF color);
