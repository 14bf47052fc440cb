// CDib: a packed device-independent bitmap (a 12-byte core header or a
// 40- or 108-byte info header, its colour table or masks, the rows)
// described for reading: its format, sizes, tables and the rows in the
// order they are seen, top row first, whichever way they are stored.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/gfx.h"

// The bitmap layouts CDib tells apart.
enum DibFormat : int32_t {
  kDib1Bit = 0,       // also 0 bits with compression 13 or 14
  kDib2Bit = 1,
  kDib4Bit = 2,
  kDib4BitRle = 3,
  kDib8Bit = 4,
  kDib8BitRle = 5,
  kDib16Bit555 = 6,
  kDib16Bit565 = 7,
  kDib24Bit = 8,
  kDib32Bit = 9,
  kDib16BitMasks = 11,
  kDib32BitMasks = 12,
};

// The 12-byte header of old-style bitmaps.
struct BITMAPCOREHEADER {
  DWORD bcSize = 12;
  WORD bcWidth = 0;
  WORD bcHeight = 0;
  WORD bcPlanes = 1;
  WORD bcBitCount = 0;
};
static_assert(sizeof(BITMAPCOREHEADER) == 12);

struct RGBTRIPLE {
  BYTE rgbtBlue;
  BYTE rgbtGreen;
  BYTE rgbtRed;
};

class CDib {
 public:
  // Ownership flags: the object frees the header block (and with it a
  // packed bitmap), or a separate pixel block.
  static constexpr uint32_t kOwnsHeader = 0x2;
  static constexpr uint32_t kOwnsPixels = 0x10;

  CDib() = default;
  virtual ~CDib();
  CDib(const CDib&) = delete;
  CDib& operator=(const CDib&) = delete;

  // Describes the packed bitmap `header`; the rows are at `pixels`, or
  // after the header and table when null. False (the object then owns
  // `header` as `flags` say but describes nothing) for an unknown header
  // size, a bit count or compression of no format, a side above 32767 or
  // an image above 2^31 bytes.
  bool Attach(const void* header, void* pixels, uint32_t flags);
  // Frees the owned blocks and clears the matching flags and pointers.
  void Free();
  // 0 without a header; else WriteDIBFile of header and rows.
  int Save(const std::wstring& path) const;

  // Row `y` of the picture as seen, 0 the top row.
  uint8_t* Row(int32_t y) const { return m_topRow + static_cast<intptr_t>(y) * m_rowStep; }

  int32_t Format() const { return m_format; }
  uint32_t Flags() const { return m_flags; }
  const void* Header() const { return m_header; }
  uint8_t* Pixels() const { return m_pixels; }
  const RGBTRIPLE* CoreColors() const { return m_coreColors; }
  const RGBQUAD* Colors() const { return m_colors; }
  int32_t TableEntries() const { return m_tableEntries; }
  int32_t ImportantColors() const { return m_importantColors; }
  const DWORD* Masks() const { return m_masks; }
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  int32_t Planes() const { return m_planes; }
  int32_t BitCount() const { return m_bitCount; }
  int32_t PlaneBits() const { return m_planeBits; }
  int32_t ImageBytes() const { return m_imageBytes; }
  int32_t Stride() const { return m_stride; }
  uint8_t* TopRow() const { return m_topRow; }
  int32_t RowStep() const { return m_rowStep; }

 private:
  bool DescribeCore(const BITMAPCOREHEADER& core);
  bool DescribeInfo(const BITMAPINFOHEADER& info);
  bool PlaceRows(void* pixels);
  bool PickFormat(uint32_t compression);

  int32_t m_format = 0;
  uint32_t m_flags = 0;
  uint8_t* m_header = nullptr;
  uint8_t* m_pixels = nullptr;
  const RGBTRIPLE* m_coreColors = nullptr;
  const RGBQUAD* m_colors = nullptr;
  int32_t m_tableEntries = 0;
  int32_t m_importantColors = 0;
  const DWORD* m_masks = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_planes = 1;
  int32_t m_bitCount = 1;
  int32_t m_planeBits = 1;
  int32_t m_imageBytes = 0;
  int32_t m_stride = 0;
  uint8_t* m_topRow = nullptr;
  int32_t m_rowStep = 0;
};
