// The DIB object; see CDib.h.
#include "post/export/CDib.h"

#include <cstring>

#include "post/export/DibFile.h"

namespace {

constexpr DWORD kCoreHeaderSize = 12;
constexpr DWORD kInfoHeaderSize = 40;
constexpr DWORD kV4HeaderSize = 108;
constexpr DWORD kRle8 = 1;
constexpr DWORD kRle4 = 2;
constexpr DWORD kCompressionJpeg = 13;  // with 0 bits: the header says nothing of the rows
constexpr DWORD kCompressionPng = 14;
constexpr int64_t kMaxSide = 32767;
constexpr int64_t kMaxImageBytes = int64_t{1} << 31;

// Widens before negating, so the lowest LONG, -2147483648, gives 2147483648 without overflow and
// then fails the side limit.
int64_t Magnitude(LONG value) { return value < 0 ? -int64_t{value} : int64_t{value}; }

bool MasksAre(const DWORD* masks, DWORD red, DWORD green, DWORD blue) {
  return masks[0] == red && masks[1] == green && masks[2] == blue;
}

}  // namespace

CDib::~CDib() { Free(); }

// Both blocks must come from ::operator new. In a packed bitmap m_pixels points into the header
// block, so kOwnsPixels belongs only with rows that are an allocation of their own.
void CDib::Free() {
  if ((m_flags & kOwnsHeader) != 0) ::operator delete(m_header);
  if ((m_flags & kOwnsPixels) != 0) ::operator delete(m_pixels);
  // With the two ownership bits cleared, a second Free, such as the destructor's, deletes nothing.
  // Other flag bits stay.
  m_flags &= ~(kOwnsHeader | kOwnsPixels);
  m_header = nullptr;
  m_pixels = nullptr;
  m_coreColors = nullptr;
  m_colors = nullptr;
  m_masks = nullptr;
  m_topRow = nullptr;
}

bool CDib::Attach(const void* header, void* pixels, uint32_t flags) {
  if (header == nullptr) return false;
  // Must come before the new pointer and flags are stored, because it deletes by the old ones.
  Free();
  m_header = static_cast<uint8_t*>(const_cast<void*>(header));
  m_flags = flags;
  m_coreColors = nullptr;
  m_colors = nullptr;
  m_masks = nullptr;
  m_tableEntries = 0;
  m_importantColors = 0;
  m_imageBytes = 0;
  DWORD size = 0;
  // The first four bytes give the header's size, which decides how the rest is read. Copying with
  // memcpy asks no alignment of the caller's block.
  std::memcpy(&size, header, sizeof size);
  DWORD compression = BI_RGB;
  if (size == kCoreHeaderSize) {
    BITMAPCOREHEADER core;
    std::memcpy(&core, header, sizeof core);
    if (!DescribeCore(core)) return false;
  } else if (size == kInfoHeaderSize || size == kV4HeaderSize) {
    BITMAPINFOHEADER info;
    std::memcpy(&info, header, sizeof info);
    if (!DescribeInfo(info)) return false;
    compression = info.biCompression;
  } else {
    return false;
  }
  // The order matters: PlaceRows needs the sizes from the Describe call, and PickFormat needs the
  // bit count and m_masks. A core header has no compression field, so BI_RGB stands for it.
  return PlaceRows(pixels) && PickFormat(compression);
}

// Core sides are unsigned words, so a nonzero height means bottom-up rows in PlaceRows. The table
// has three bytes per entry: at 4 bits, 16 entries put the rows at byte 12 + 48 = 60.
bool CDib::DescribeCore(const BITMAPCOREHEADER& core) {
  m_width = core.bcWidth;
  m_height = core.bcHeight;
  m_planes = core.bcPlanes;
  m_bitCount = core.bcBitCount;
  if (m_bitCount > 32 || m_width > kMaxSide || m_height > kMaxSide) return false;
  uint8_t* after = m_header + kCoreHeaderSize;
  m_pixels = after;
  if (m_bitCount <= 8) {
    m_tableEntries = m_importantColors = 1 << m_bitCount;
    m_coreColors = reinterpret_cast<const RGBTRIPLE*>(after);
    m_pixels = after + 3 * m_tableEntries;
  }
  return true;
}

bool CDib::DescribeInfo(const BITMAPINFOHEADER& info) {
  if (Magnitude(info.biWidth) > kMaxSide || Magnitude(info.biHeight) > kMaxSide || info.biBitCount > 32) return false;
  m_width = info.biWidth;
  m_height = info.biHeight;
  m_planes = info.biPlanes;
  m_bitCount = info.biBitCount;
  m_imageBytes = static_cast<int32_t>(info.biSizeImage & 0x7FFFFFFF);
  if (info.biSizeImage > kMaxImageBytes) return false;
  // Held in 64 bits so that a huge biClrUsed stays positive and meets the limit below. Up to 8
  // bits, 0 means a full table (16 entries at 4 bits); above that, 0 means no table.
  int64_t entries = info.biClrUsed;
  if (m_bitCount <= 8 && entries == 0) entries = int64_t{1} << m_bitCount;
  // A table larger than the bit count can index is a header not to trust.
  const int64_t limit = m_bitCount <= 8 ? int64_t{1} << m_bitCount : 256;
  if (entries > limit) return false;
  m_tableEntries = static_cast<int32_t>(entries);
  m_importantColors = static_cast<int32_t>(info.biClrImportant);
  uint8_t* after = m_header + info.biSize;
  const bool bitFields = info.biCompression == BI_BITFIELDS;
  if (bitFields) {
    // Byte 40 serves both header sizes. After a 40-byte header the three masks push the table, or
    // the rows if there is none, to byte 52.
    m_masks = reinterpret_cast<const DWORD*>(m_header + kInfoHeaderSize);
    // A version-4 header holds its masks in its own fields.
    if (info.biSize == kInfoHeaderSize) after += 12;
  }
  if (m_tableEntries > 0) {
    if (m_importantColors == 0) m_importantColors = m_tableEntries;
    m_colors = reinterpret_cast<const RGBQUAD*>(after);
    after += 4 * static_cast<size_t>(m_tableEntries);
  }
  m_pixels = after;
  return true;
}

bool CDib::PlaceRows(void* pixels) {
  if (pixels != nullptr) m_pixels = static_cast<uint8_t*>(pixels);
  if (m_pixels == nullptr) return false;
  m_planeBits = m_planes * m_bitCount;
  // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes.
  const int64_t stride = (int64_t{m_bitCount} * m_width + 31) / 32 * 4;
  const int64_t height = m_height < 0 ? -int64_t{m_height} : m_height;
  const int64_t image = stride * m_planes * height;
  if (m_width < 0 || image > kMaxImageBytes) return false;
  m_stride = static_cast<int32_t>(stride);
  // A positive height means the bottom row is stored first, so reading starts at the last row and
  // steps back. With 3 rows of 16 bytes in one plane, the top row is at byte 32 and Row(2) at byte
  // 0.
  if (m_height > 0) {
    m_rowStep = -m_stride;
    m_topRow = m_pixels + (height - 1) * stride * m_planes;
  } else {
    m_height = static_cast<int32_t>(height);
    m_topRow = m_pixels;
    m_rowStep = m_stride;
  }
  // A size given by the header wins, since compressed rows need not fill stride times height.
  if (m_imageBytes == 0) m_imageBytes = static_cast<int32_t>(image);
  return true;
}

bool CDib::PickFormat(uint32_t compression) {
  switch (m_bitCount) {
    case 0:
      if (compression != kCompressionJpeg && compression != kCompressionPng) return false;
      m_format = kDib1Bit;
      break;
    case 1: m_format = kDib1Bit; break;
    case 2: m_format = kDib2Bit; break;
    case 4: m_format = compression == kRle4 ? kDib4BitRle : kDib4Bit; break;
    case 8: m_format = compression == kRle8 ? kDib8BitRle : kDib8Bit; break;
    case 16: m_format = kDib16BitMasks; break;
    case 24: m_format = kDib24Bit; break;
    case 32: m_format = kDib32BitMasks; break;
    default: return false;
  }
  // Both depths start as the mask formats and get a plain format only when the masks match exactly
  // or none apply. Other masks leave the reader to use Masks().
  if (m_bitCount == 16 || m_bitCount == 32) {
    const bool plain = compression != BI_BITFIELDS || m_masks == nullptr;
    if (m_bitCount == 16) {
      if (plain || MasksAre(m_masks, 0x7C00, 0x3E0, 0x1F)) m_format = kDib16Bit555;
      else if (MasksAre(m_masks, 0xF800, 0x7E0, 0x1F)) m_format = kDib16Bit565;
    } else if (plain || MasksAre(m_masks, 0xFF0000, 0xFF00, 0xFF)) {
      m_format = kDib32Bit;
    }
  }
  return true;
}

int CDib::Save(const std::wstring& path) const {
  if (m_header == nullptr) return 0;
  DWORD size = 0;
  std::memcpy(&size, m_header, sizeof size);
  // The file writer takes info headers; a core header has no file form here.
  if (size != kInfoHeaderSize) return 0;
  return WriteDIBFile(path, reinterpret_cast<const BITMAPINFOHEADER*>(m_header), m_pixels);
}
