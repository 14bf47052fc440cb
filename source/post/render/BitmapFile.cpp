// Bitmap files and colour swatches; see BitmapFile.h.
#include "post/render/BitmapFile.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/paths.h"
#include "platform/win/temp_files.h"

namespace {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMaskBytes = 12;
constexpr uint32_t kMaxTableEntries = 256;
constexpr uint64_t kMaxPixelBytes = 0x7FFFFFFFull;
constexpr DWORD kRle8 = 1;
constexpr DWORD kRle4 = 2;

// Entries of the colour table in the file; -1 when there would be too many.
int64_t TableEntries(const BITMAPINFOHEADER& h) {
  bool hasTable = false;
  switch (h.biCompression) {
    case BI_RGB: hasTable = h.biBitCount <= 8 || h.biClrUsed != 0; break;
    case kRle8:
    case kRle4: hasTable = true; break;
    case BI_BITFIELDS: hasTable = h.biClrUsed != 0; break;
    default: break;
  }
  if (!hasTable) return 0;
  const uint64_t entries = h.biClrUsed != 0 ? h.biClrUsed : (h.biBitCount < 32 ? 1ull << h.biBitCount : ~0ull);
  return entries > kMaxTableEntries ? -1 : static_cast<int64_t>(entries);
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> FileHeader(uint32_t headerBlock, uint32_t pixelBytes) {
  std::vector<uint8_t> out;
  PutLe(out, 0x4D42, 2);
  PutLe(out, kBitmapFileHeaderSize + headerBlock + pixelBytes, 4);
  PutLe(out, 0, 2);
  PutLe(out, 0, 2);
  PutLe(out, kBitmapFileHeaderSize + headerBlock, 4);
  return out;
}

// The rights a new file of fopen(... "wb") would have had.
void GiveDefaultMode(int fd) {
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

bool WriteAll(FILE* file, const void* data, size_t bytes) {
  return bytes == 0 || std::fwrite(data, 1, bytes, file) == bytes;
}

}  // namespace

bool BitmapFileSizes(const BITMAPINFOHEADER& h, uint32_t* headerBlock, uint32_t* pixelBytes) {
  const int64_t entries = TableEntries(h);
  if (entries < 0) return false;
  const uint32_t masks = h.biCompression == BI_BITFIELDS ? kMaskBytes : 0;
  uint64_t pixels = h.biSizeImage;
  if (pixels == 0) {
    const uint64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    const uint64_t width = h.biWidth < 0 ? 0 : static_cast<uint64_t>(h.biWidth);
    pixels = height * ((width * h.biBitCount + 31) / 32 * 4);
  }
  if (pixels > kMaxPixelBytes) return false;
  *headerBlock = kInfoHeaderSize + masks + static_cast<uint32_t>(entries) * 4;
  *pixelBytes = static_cast<uint32_t>(pixels);
  return true;
}

int32_t WriteBitmapFile(const std::wstring& path, const BITMAPINFOHEADER* header, const void* bits) {
  uint32_t headerBlock = 0;
  uint32_t pixelBytes = 0;
  if (path.empty() || header == nullptr || !BitmapFileSizes(*header, &headerBlock, &pixelBytes)) return -1;
  if (bits == nullptr && pixelBytes != 0) return -1;
  const std::string target = qv::to_posix_path(path);
  std::string temporary = qv::temp_file_pattern(target + ".copy-");
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return -1;
  GiveDefaultMode(fd);
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    unlink(temporary.c_str());
    return -1;
  }
  const std::vector<uint8_t> fileHeader = FileHeader(headerBlock, pixelBytes);
  bool ok = WriteAll(file, fileHeader.data(), fileHeader.size()) && WriteAll(file, header, headerBlock) &&
            WriteAll(file, bits, pixelBytes);
  // Buffered bytes that cannot be written fail here, not in fwrite.
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return -1;
  }
  return 0;
}

std::wstring FormatColorCaption(COLORREF color) {
  wchar_t text[64];
  std::swprintf(text, 64, L"(R = %d; G = %d; B = %d)", GetRValue(color), GetGValue(color), GetBValue(color));
  return text;
}

HBITMAP CreateColorSwatch(COLORREF color) {
  constexpr int kSide = 10;
  BITMAPINFO info{};
  info.bmiHeader.biWidth = kSide;
  info.bmiHeader.biHeight = kSide;
  info.bmiHeader.biBitCount = 32;
  const uint32_t pixel = GetRValue(color) * 65536u + GetGValue(color) * 256u + GetBValue(color);
  const std::vector<uint32_t> bits(kSide * kSide, pixel);
  HDC screen = GetDC(nullptr);
  HBITMAP swatch = CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, bits.data(), &info, DIB_RGB_COLORS);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return swatch;
}
