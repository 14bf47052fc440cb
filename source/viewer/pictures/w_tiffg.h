// The raster canvas of the results library: one 8-bit indexed picture at a
// time with a 16-bit-per-component colour map, drawn with a few clipped
// primitives and the 8 x 12 code page 437 font, and written on close in
// the output kind of the settings (v_int_arr[100]): 0 and 2 an
// uncompressed palette TIFF "outp.tif" (which the picture action then
// re-writes compressed), 3 a BMP file at the path of set_output_bmp_path,
// 1 and 4 a bitmap in named shared memory. Index 0 is white, 1 black, 2
// and up the picture's colour scale. Coordinates are pixels from the top
// left, y downwards. Module state of the library instance, no locks: the
// solver's preview uses a private copy of the library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "viewer/pictures/picture_settings.h"

// The largest picture side: coordinates are 16-bit.
inline constexpr int32_t CANVAS_MAX_SIDE = 32767;
// Colours of the scale: indices 2 to colours + 1 must fit 256 entries.
inline constexpr int32_t CANVAS_MAX_COLOURS = 254;
// Bytes in front of the pixels of the uncompressed TIFF.
inline constexpr uint32_t CANVAS_TIFF_HEADER_BYTES = 1710;
// Vertices FillPolygon takes.
inline constexpr int32_t CANVAS_MAX_POLYGON = 32;

using CanvasReport = void (*)(const char* message, int32_t code);
void ReportToStderr(const char* message, int32_t code);

class CASGraphics {
 public:
  // Lays out, then Init with "outp.bmp" for kind 3 and "outp.tif"
  // otherwise. 1 on success; 0 (nothing allocated) for a size outside
  // 1..32767, an unopenable picture file or a failed allocation.
  static int32_t Open(PictureSettings& settings, int32_t palette_function);
  static void Layout(PictureSettings& settings);
  static int32_t Init(const char* file_name, int32_t width, int32_t height, int32_t compression,
                      CanvasReport report, int32_t palette_function, int32_t colours);
  // Writes the picture and frees it. 1 when the picture was written, 0 on
  // any failure of the write (a full disk, no BMP path for kind 3).
  static int32_t Close(PictureSettings& settings);
  // Frees the picture without writing it; an uncompressed picture file
  // already begun is removed.
  static void Discard();
  static int32_t writetiff(PictureSettings& settings);
};

void SetDrawColor(int32_t index);
void SetPixel(int16_t x, int16_t y, int32_t colour);
// Row y of the open picture, `width` colour indices, for a drawing that
// sets many pixels of one row: writing entry x is SetPixel(x, y) for x in
// 0 .. width - 1. Null (width 0) outside the picture or without one.
uint8_t* CanvasRow(int32_t y, int32_t* width);
void VertLine(int16_t x, int16_t y1, int16_t y2, int32_t colour);
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour);
void DrawLineCur(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void FillRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour);
void DrawRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour);
void DrawRectCur(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// points: n (x, y) pairs.
void DrawPolyline(int32_t n, const int16_t* points, int32_t colour);
// Refuses n outside 1..32.
void FillPolygon(int32_t n, const int16_t* points, int32_t colour);
// The inner scanline spans of a polygon of n points (1..32): span(y, x0,
// x1) for each row strictly between its top and bottom rows; its edges
// are left to an outline.
void ForEachPolygonSpan(int32_t n, const int16_t* points, const std::function<void(int32_t, int32_t, int32_t)>& span);
void DrawText(int16_t x, int16_t y, const char* text, int32_t colour);
void DrawTextCur(int16_t x, int16_t y, const char* text);
int32_t TextWidth(const char* text);
// The whole part of the value (towards zero), one up where the fraction
// is 0.5 or more.
int32_t RoundHalfUpOutsideInt(double value);
inline int32_t RoundHalfUp(double value) {
  // Within the int range the conversion truncates and value - whole is
  // exact, the whole part and fraction that modf gives; a pixel position
  // lies there, so the library call is left for the rest.
  if (value > -2147483648.0 && value < 2147483648.0) {
    const int32_t whole = static_cast<int32_t>(value);
    return whole + (value - double(whole) >= 0.5 ? 1 : 0);
  }
  return RoundHalfUpOutsideInt(value);
}
void SwapShort(int16_t* a, int16_t* b);
// A computed pixel position narrowed to 16 bits: clamped first, NaN to 0.
int16_t PixelCoord(double value);

// Opens a stream for a path that is UTF-16 (path mode v_int_arr[106] = 1)
// or a byte string, in stored or POSIX form.
FILE* OpenPathFile(const void* path, const char* mode);
// Copies a path with its terminator, in the units of the path mode, at
// most `capacity` units (the copy is cut and terminated when longer).
void CopyPathString(void* destination, size_t capacity, const void* source);

// The POSIX path of a work file of the pictures ("outp.tif", "outp.bmp")
// in the library's private folder; empty when there is none.
std::string picture_work_path(const char* name);

// The named section of the solver's preview, stored at LoadFldFromSolver.
extern std::u16string SolverPreviewSection;

// Read access for the picture code and tests; null / 0 when closed.
const uint8_t* canvas_pixels();
const uint16_t* canvas_colour_map();
int32_t canvas_width();
int32_t canvas_height();
// Forgets the once-per-library range report (tests).
void canvas_reset_range_report();
