// BMP and JPEG picture files; see DibFile.h.
#include "post/export/DibFile.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <csetjmp>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "platform/gfx/bmp_file.h"
#include "platform/win/atomic_file.h"

namespace {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr DWORD kRle8 = 1;
constexpr DWORD kRle4 = 2;
// The side limit alone is not enough: 32767 x 32767 pixels of 32 bits take about 4.29e9 bytes,
// which the separate image limit refuses.
constexpr int64_t kMaxSide = 32767;
constexpr int64_t kMaxImageBytes = int64_t{1} << 31;
// A scratch header for DIBFromBitmap: the header, 256 entries, 3 masks.
constexpr size_t kScratchBytes = kInfoHeaderSize + 256 * 4 + 12;

// Widened before negating, because the most negative LONG has no positive counterpart in 32 bits.
int64_t Magnitude(LONG value) { return value < 0 ? -int64_t{value} : int64_t{value}; }

// Info block bytes (header and table) of a sane header.
uint32_t InfoBytes(const BITMAPINFOHEADER& header) {
  // An 8-bit header with a full table gives 40 + 4 * 256 = 1064 bytes. Call it only after
  // DibHeaderSane, since a huge entry count would wrap the 32-bit product.
  return kInfoHeaderSize + 4 * static_cast<uint32_t>(DibTableEntries(header));
}

}  // namespace

int32_t DibTableEntries(const BITMAPINFOHEADER& header) {
  if (header.biBitCount <= 8) {
    if (header.biClrUsed != 0) return static_cast<int32_t>(header.biClrUsed & 0x7FFFFFFF);
    return int32_t{1} << header.biBitCount;
  }
  // The three bit-field masks occupy table slots, so a 16-bit header with BI_BITFIELDS and no
  // colours has 3 entries. The sum is made in 64 bits and capped to fit the return type.
  const int64_t entries = int64_t{header.biClrUsed} + (header.biCompression == BI_BITFIELDS ? 3 : 0);
  return entries > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(entries);
}

int64_t DibImageBytes(const BITMAPINFOHEADER& header) {
  if (header.biSizeImage != 0) return header.biSizeImage;
  // Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
  // words, hence 32 bytes for 30 bytes of colour.
  const int64_t rowWords = (int64_t{header.biBitCount} * header.biWidth + 31) / 32;
  return Magnitude(header.biHeight) * rowWords * header.biPlanes * 4;
}

bool DibHeaderSane(const BITMAPINFOHEADER& header) {
  // Checked before DibImageBytes runs, so that its factors are never negative through the width
  // and their product fits in 64 bits.
  if (header.biWidth < 0 || header.biWidth > kMaxSide || Magnitude(header.biHeight) > kMaxSide) return false;
  if (header.biCompression == kRle8 && header.biBitCount != 8) return false;
  if (header.biCompression == kRle4 && header.biBitCount != 4) return false;
  const int64_t entries = DibTableEntries(header);
  // Above 8 bits a table is optional and may hold up to 256 colours; at 4 bits, 17 entries are
  // already refused.
  const int64_t colours = header.biBitCount <= 8 ? int64_t{1} << header.biBitCount : 256;
  if (entries > colours + (header.biCompression == BI_BITFIELDS ? 3 : 0)) return false;
  const int64_t image = DibImageBytes(header);
  return image >= 0 && image <= kMaxImageBytes;
}

int WriteDIBFile(const std::wstring& path, const BITMAPINFOHEADER* header, const void* pixels) {
  if (path.empty() || header == nullptr || !DibHeaderSane(*header)) return 0;
  const uint32_t infoBytes = InfoBytes(*header);
  // Packed form: the rows start where the table ends, at byte 1064 for a full 8-bit table.
  if (pixels == nullptr) pixels = reinterpret_cast<const uint8_t*>(header) + infoBytes;
  const auto imageBytes = static_cast<uint32_t>(DibImageBytes(*header));
  return qv::gfx::WriteBmpFile(path, header, infoBytes, pixels, imageBytes) ? 1 : 0;
}

// --- packed bitmaps of bitmap handles ---

namespace {

// Selects `palette` into the screen's context for the conversion and puts
// the former one back, and releases the context, on every path. Without a
// screen (headless) a memory context holds the palette.
class CScreenPalette {
 public:
  explicit CScreenPalette(HPALETTE palette) : m_dc(GetDC(nullptr)) {
    if (m_dc == nullptr) {
      m_dc = CreateCompatibleDC(nullptr);
      m_memory = true;
    }
    if (m_dc != nullptr && palette != nullptr) {
      m_previous = SelectPalette(m_dc, palette, FALSE);
      // Kept apart from m_previous, which may be null even though the selection took place and has
      // to be undone.
      m_selected = true;
    }
  }
  ~CScreenPalette() {
    // A context that had none gets the default palette, so that the
    // caller's palette is no longer selected anywhere.
    if (m_selected)
      SelectPalette(m_dc, m_previous != nullptr ? m_previous : GetStockObject(DEFAULT_PALETTE), FALSE);
    if (m_dc == nullptr) return;
    // A context made by CreateCompatibleDC must be deleted, while one from GetDC must be released.
    if (m_memory)
      DeleteDC(m_dc);
    else
      ReleaseDC(nullptr, m_dc);
  }
  // A copy would give up the same context twice.
  CScreenPalette(const CScreenPalette&) = delete;
  CScreenPalette& operator=(const CScreenPalette&) = delete;
  HDC dc() const { return m_dc; }

 private:
  HDC m_dc;
  HPALETTE m_previous = nullptr;
  bool m_selected = false;
  bool m_memory = false;
};

}  // namespace

BITMAPINFOHEADER* DIBFromBitmap(HPALETTE palette, HBITMAP bitmap, uint16_t bitCount, uint32_t compression) {
  BITMAP bm{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof bm, &bm) == 0) return nullptr;
  // Zeroed, with room behind the header for the table or masks that GetDIBits may fill in, and
  // aligned because it is accessed as a BITMAPINFO.
  alignas(BITMAPINFOHEADER) uint8_t scratch[kScratchBytes] = {};
  auto* info = reinterpret_cast<BITMAPINFO*>(scratch);
  info->bmiHeader.biSize = kInfoHeaderSize;
  info->bmiHeader.biWidth = bm.bmWidth;
  info->bmiHeader.biHeight = bm.bmHeight;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = bitCount;
  info->bmiHeader.biCompression = compression;
  CScreenPalette screen(palette);
  const auto height = static_cast<UINT>(bm.bmHeight);
  // Without a pixel buffer GetDIBits only fills in the info block, which gives the sizes needed to
  // allocate the packed bitmap. The second call fetches the rows.
  if (GetDIBits(screen.dc(), bitmap, 0, height, nullptr, info, DIB_RGB_COLORS) == 0) return nullptr;
  if (!DibHeaderSane(info->bmiHeader)) return nullptr;
  const uint32_t infoBytes = InfoBytes(info->bmiHeader);
  // A sane header needs at most 40 + 4 * 259 = 1076 bytes, exactly the size of scratch. The check
  // keeps the memcpy inside it should either limit change.
  if (infoBytes > kScratchBytes) return nullptr;
  const auto imageBytes = static_cast<size_t>(DibImageBytes(info->bmiHeader));
  auto* block = static_cast<uint8_t*>(::operator new(infoBytes + imageBytes, std::nothrow));
  if (block == nullptr) return nullptr;
  std::memcpy(block, scratch, infoBytes);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block);
  const int rows = GetDIBits(screen.dc(), bitmap, 0, height, block + infoBytes, reinterpret_cast<BITMAPINFO*>(block),
                             DIB_RGB_COLORS);
  // A partial conversion is dropped whole, so a caller never gets a bitmap with unfilled rows.
  if (rows < bm.bmHeight) {
    FreeDIB(block);
    return nullptr;
  }
  return header;
}

void FreeDIB(const void* block) { ::operator delete(const_cast<void*>(block)); }

// --- JPEG ---

void CJpegSource::Free() {
  ::operator delete(header);
  ::operator delete(pixels);
  // Cleared so that a second Free does nothing and SaveJPEG sees no picture here.
  header = nullptr;
  pixels = nullptr;
}

namespace {

// libjpeg reports a fatal error through error_exit, which must not
// return: it jumps back into SaveJPEG, which then cleans up.
struct SJpegError {
  // Must stay the first member: libjpeg knows only the manager's address, and JumpBack casts that
  // back to the whole structure.
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<SJpegError*>(info->err)->back, 1);
}

// The compressor writes into a buffer that goes to the atomic file, so a
// short write anywhere fails the whole file.
struct SJpegDestination {
  // First member for the same reason: the callbacks cast info->dest back to this structure.
  jpeg_destination_mgr manager;
  qv::CAtomicFile* file;
  JOCTET buffer[64 * 1024];
};

void InitDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<SJpegDestination*>(info->dest);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = sizeof d->buffer;
}

boolean EmptyBuffer(j_compress_ptr info) {
  auto* d = reinterpret_cast<SJpegDestination*>(info->dest);
  // libjpeg calls this with the buffer full and expects all of it to be written, whatever
  // free_in_buffer says at that moment.
  if (!d->file->Write(d->buffer, sizeof d->buffer)) ERREXIT(info, JERR_FILE_WRITE);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = sizeof d->buffer;
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<SJpegDestination*>(info->dest);
  // Only the used part remains to be written: with 60000 of the 65536 bytes free, that is 5536.
  const size_t left = sizeof d->buffer - d->manager.free_in_buffer;
  if (!d->file->Write(d->buffer, left)) ERREXIT(info, JERR_FILE_WRITE);
}

struct SJpegPicture {
  const uint8_t* pixels;
  JDIMENSION width;
  JDIMENSION height;
  int components;
  J_COLOR_SPACE space;
  size_t stride;
};

// Runs the compressor over the picture into `file`; false on a library
// error. Kept apart from anything with a destructor: longjmp skips them.
bool Compress(const SJpegPicture& picture, int quality, qv::CAtomicFile* file) {
  jpeg_compress_struct info{};
  SJpegError error{};
  auto* destination = new (std::nothrow) SJpegDestination{};
  if (destination == nullptr) return false;
  // The error manager has to be in place before jpeg_create_compress, which can already report an
  // error through it.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpBack;
  // Set before the first library call that can fail. The destination is allocated earlier and its
  // pointer not changed afterwards, so its value is still defined after the jump and can be
  // deleted.
  if (setjmp(error.back) != 0) {
    jpeg_destroy_compress(&info);
    delete destination;
    return false;
  }
  jpeg_create_compress(&info);
  destination->file = file;
  destination->manager.init_destination = InitDestination;
  destination->manager.empty_output_buffer = EmptyBuffer;
  destination->manager.term_destination = TermDestination;
  info.dest = &destination->manager;
  info.image_width = picture.width;
  info.image_height = picture.height;
  info.input_components = picture.components;
  info.in_color_space = picture.space;
  jpeg_set_defaults(&info);
  // Follows jpeg_set_defaults, which would reset the quality. TRUE limits the quantisation values
  // to the baseline range.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  // The last stored row is the picture's top.
  for (JDIMENSION row = picture.height; row-- > 0;) {
    auto* line = const_cast<JSAMPROW>(picture.pixels + row * picture.stride);
    jpeg_write_scanlines(&info, &line, 1);
  }
  // Flushes the last bytes through TermDestination, so a write error can still jump back from
  // here.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  delete destination;
  return true;
}

}  // namespace

int SaveJPEG(CJpegSource& source, const std::wstring& path, int quality, const BITMAPINFOHEADER* header,
             const void* pixels) {
  // Header and rows are taken as a pair: if either is missing both come from the source, so one
  // picture's header never describes another's rows.
  if (header == nullptr || pixels == nullptr) {
    header = source.header;
    pixels = source.pixels;
  }
  if (header == nullptr || pixels == nullptr || path.empty() || quality < 0 || quality > 100) return 0;
  // DibHeaderSane accepts zero sides, but a JPEG cannot be empty.
  if (!DibHeaderSane(*header) || header->biWidth == 0 || header->biHeight == 0) return 0;
  SJpegPicture picture{static_cast<const uint8_t*>(pixels), static_cast<JDIMENSION>(header->biWidth),
                       static_cast<JDIMENSION>(Magnitude(header->biHeight)), 0, JCS_UNKNOWN, 0};
  if (header->biBitCount == 24) {
    // DIB rows hold blue, green, red: libjpeg-turbo reads them as they are.
    picture.components = 3;
    picture.space = JCS_EXT_BGR;
  } else if (header->biBitCount == 8) {
    picture.components = 1;
    // The stored bytes are used as grey levels and the colour table is not consulted, so index 128
    // becomes grey 128 whatever colour the table gives it.
    picture.space = JCS_GRAYSCALE;
  } else {
    return 0;
  }
  // Rounds the row up to 4 bytes as a DIB stores it: 10 pixels of 3 bytes give (30 + 3) / 4 * 4 =
  // 32.
  picture.stride = (static_cast<size_t>(picture.components) * picture.width + 3) / 4 * 4;
  qv::CAtomicFile file;
  if (!qv::gfx::TargetReplaceable(path) || !file.Open(path)) return 0;
  // Returning without Commit leaves an existing target as it was.
  if (!Compress(picture, quality, &file)) return 0;
  return file.Commit() ? 1 : 0;
}

int WriteJPEGFile(const std::wstring& path, int quality, const BITMAPINFOHEADER* header, const void* pixels) {
  // An empty source leaves SaveJPEG nothing to fall back on but the explicit picture.
  CJpegSource none;
  if (header == nullptr || pixels == nullptr) return 0;
  return SaveJPEG(none, path, quality, header, pixels);
}
