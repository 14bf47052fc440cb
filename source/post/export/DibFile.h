// Picture files of packed device-independent bitmaps: BMP files written
// from a packed bitmap (40-byte header, colour table or masks, rows), the
// packed bitmap of a bitmap handle, and JPEG files through libjpeg.
//
// Every file is written whole or not at all: the bytes go to a temporary
// file beside the target, which replaces the target only when every write
// and the close succeeded (qv::CAtomicFile). A failure answers 0 and
// leaves an existing file of that name byte for byte as it was.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/gfx.h"

// Entries of the colour table that follows the header: for bit counts up
// to 8 the colours-used value, or 2^(bit count) when that is 0; above 8
// the colours-used value, plus 3 for bit-field compression (the masks).
int32_t DibTableEntries(const BITMAPINFOHEADER& header);
// The pixel rows' bytes: the header's image size when nonzero, else
// |height| x the padded row x planes, computed in 64 bits.
int64_t DibImageBytes(const BITMAPINFOHEADER& header);
// False for a header whose sizes cannot be trusted: |width| or |height|
// above 32767, more table entries than its bit count has colours (or
// above 256), or an image above 2^31 bytes.
bool DibHeaderSane(const BITMAPINFOHEADER& header);

// Writes the packed bitmap `header` (its table follows it) as a BMP file,
// with the rows at `pixels`, or right after the table when null. 1
// written; 0 for no path or header, a header DibHeaderSane refuses, or a
// file that cannot be made or written.
int WriteDIBFile(const std::wstring& path, const BITMAPINFOHEADER* header, const void* pixels);

// The packed bitmap (header, table, rows) of `bitmap` in `bitCount` bits
// and `compression` (BI_RGB, or BI_BITFIELDS for 16 and 32 bits). 8 bits
// take their colours from `palette`, or from gfx's default palette when
// none is given. Allocated with operator new (FreeDIB frees it); null
// when the bitmap cannot be described, the memory cannot be had or fewer
// rows than its height come back.
BITMAPINFOHEADER* DIBFromBitmap(HPALETTE palette, HBITMAP bitmap, uint16_t bitCount, uint32_t compression);
void FreeDIB(const void* block);

// A picture handed to SaveJPEG by its header and rows. Both none at
// first; Free deletes both blocks (operator delete) and clears them.
class CJpegSource {
 public:
  CJpegSource() = default;
  CJpegSource(const CJpegSource&) = delete;
  CJpegSource& operator=(const CJpegSource&) = delete;
  void Free();

  BITMAPINFOHEADER* header = nullptr;
  void* pixels = nullptr;
};

// A baseline JFIF file of a 24-bit (colour) or 8-bit (greyscale) picture at
// `quality` (0 to 100). `header` and `pixels` default to the source's; the
// last stored row is the picture's top, so a bottom-up bitmap comes out
// upright. 1 written; 0 for a missing picture, another bit count, a
// quality outside 0..100, a library error or a failed write.
int SaveJPEG(CJpegSource& source, const std::wstring& path, int quality, const BITMAPINFOHEADER* header,
             const void* pixels);
// SaveJPEG of an explicit picture.
int WriteJPEGFile(const std::wstring& path, int quality, const BITMAPINFOHEADER* header, const void* pixels);
