/*
 * Holds an 8-bit palette picture and serialises it, low byte first, into a BMP file or a named
 * section. Attach must succeed first: it copies the header and colours and borrows the pixels that
 * Transform, SaveFile and write_section then use. Held rows are exactly `width` bytes long, while
 * both outputs pad each row to a multiple of four. The section outlives Detach and is reused by
 * later writes of the same total size, until Release closes it.
 */
#include "viewer/pictures/dib_image.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win/filemapping.h"
#include "platform/win/sync.h"

DibImage PictureDib;

namespace {

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Rounds the width up to a multiple of four: a width of 5 gives 8, a width of 8 stays 8.
uint32_t DibImage::stored_row_bytes() const { return (static_cast<uint32_t>(m_header.width) + 3u) & ~3u; }

uint32_t DibImage::image_bytes() const { return stored_row_bytes() * static_cast<uint32_t>(m_header.height); }

bool DibImage::Attach(const DibInfoHeader& header, const DibColour* colours, uint8_t* pixels) {
  if (header.bit_count != 8 || header.width <= 0 || header.height <= 0 || colours == nullptr || pixels == nullptr) {
    return false;
  }
  // Computed in 64 bits because width times height can exceed 32 bits here. Once this check has
  // passed, the 32-bit products in image_bytes cannot wrap.
  const uint64_t row = (static_cast<uint64_t>(header.width) + 3u) & ~3ull;
  if (4 + DIB_INFO_BYTES + row * static_cast<uint64_t>(header.height) > DIB_MAX_BYTES) return false;
  // Comes after the checks, so a refused call leaves the earlier picture attached.
  Detach();
  m_header = header;
  // Reads all 256 entries whatever `colours_used` says, so the caller must supply a full table.
  std::memcpy(m_colours, colours, sizeof m_colours);
  m_pixels = pixels;
  return true;
}

void DibImage::Detach() {
  m_header = DibInfoHeader{};
  m_pixels = nullptr;
}

// The pointers and size are reset, so a second call, such as the destructor's, does nothing.
void DibImage::Release() {
  Detach();
  if (m_view != nullptr) UnmapViewOfFile(m_view);
  if (m_mapping != nullptr) CloseHandle(m_mapping);
  m_view = nullptr;
  m_mapping = nullptr;
  m_mapping_size = 0;
}

bool DibImage::Transform(int32_t code) {
  if (m_pixels == nullptr) return false;
  // Any other code counts as success and leaves the rows as they are.
  if (code != 3) return true;
  const size_t w = static_cast<size_t>(m_header.width);
  std::vector<uint8_t> row(w);
  // Swaps rows in the borrowed buffer itself, from the outside in. With 5 rows it swaps 0 with 4
  // and 1 with 3; row 2 stays.
  for (int32_t top = 0, bottom = m_header.height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = m_pixels + static_cast<size_t>(top) * w;
    uint8_t* b = m_pixels + static_cast<size_t>(bottom) * w;
    std::memcpy(row.data(), a, w);
    std::memcpy(a, b, w);
    std::memcpy(b, row.data(), w);
  }
  return true;
}

void DibImage::header_bytes(const DibInfoHeader& h, uint8_t* out, uint32_t image_size) {
  put32(out + 0, h.size);
  put32(out + 4, static_cast<uint32_t>(h.width));
  put32(out + 8, static_cast<uint32_t>(h.height));
  put16(out + 12, h.planes);
  put16(out + 14, h.bit_count);
  put32(out + 16, h.compression);
  put32(out + 20, image_size);
  put32(out + 24, static_cast<uint32_t>(h.x_pels_per_meter));
  put32(out + 28, static_cast<uint32_t>(h.y_pels_per_meter));
  put32(out + 32, h.colours_used);
  put32(out + 36, h.colours_important);
}

bool DibImage::SaveFile(const std::string& posix_path) {
  if (m_pixels == nullptr || posix_path.empty()) return false;
  const uint32_t image = image_bytes();
  std::vector<uint8_t> bytes(14 + DIB_INFO_BYTES, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  // For 5 x 2 pixels the image is 16 bytes, the file 1094, and the pixels start at byte 1078.
  put32(&bytes[2], 14 + DIB_INFO_BYTES + image);
  put32(&bytes[10], 14 + DIB_INFO_BYTES);
  DibInfoHeader file_header = m_header;
  file_header.size = 40;
  file_header.planes = 1;
  file_header.compression = 0;
  file_header.x_pels_per_meter = file_header.y_pels_per_meter = 0;
  file_header.colours_important = 0;
  header_bytes(file_header, &bytes[14], image);
  std::memcpy(&bytes[14 + DIB_HEADER_BYTES], m_colours, 256 * 4);
  FILE* file = std::fopen(posix_path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const uint32_t row_bytes = stored_row_bytes();
  // Only the first `width` bytes are overwritten per row, so the padding stays zero.
  std::vector<uint8_t> row(row_bytes, 0);
  for (int32_t y = 0; ok && y < m_header.height; ++y) {
    std::memcpy(row.data(), m_pixels + static_cast<size_t>(y) * static_cast<size_t>(m_header.width),
                static_cast<size_t>(m_header.width));
    ok = std::fwrite(row.data(), 1, row_bytes, file) == row_bytes;
  }
  // The file is closed even after a failed write, and a failed final flush counts as a failure
  // too.
  ok = std::fclose(file) == 0 && ok;
  struct stat st {};
  // lstat does not follow links, so only a regular file is removed, not a link or a device.
  if (!ok && ::lstat(posix_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(posix_path.c_str());
  return ok;
}

bool DibImage::ToSharedMemory(LPCWSTR name) { return write_section(name, false); }

bool DibImage::ToSharedMemoryFlipped(LPCWSTR name) { return write_section(name, true); }

bool DibImage::write_section(LPCWSTR name, bool flipped) {
  if (m_pixels == nullptr || name == nullptr) return false;
  const uint32_t image = image_bytes();
  const uint32_t total = 4 + DIB_INFO_BYTES + image;
  if (m_mapping == nullptr || m_mapping_size != total) {
    if (m_view != nullptr) UnmapViewOfFile(m_view);
    if (m_mapping != nullptr) CloseHandle(m_mapping);
    m_view = nullptr;
    m_mapping_size = 0;
    m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, total, name);
    if (m_mapping == nullptr) return false;
    m_view = static_cast<uint8_t*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, total));
    if (m_view == nullptr) {
      CloseHandle(m_mapping);
      m_mapping = nullptr;
      return false;
    }
    // Set last, so a failed creation or mapping leaves no size that a later call could match.
    m_mapping_size = total;
  }
  put32(m_view, total);
  header_bytes(m_header, m_view + 4, flipped ? image : m_header.image_size);
  std::memcpy(m_view + 4 + DIB_HEADER_BYTES, m_colours, 256 * 4);
  uint8_t* out = m_view + 4 + DIB_INFO_BYTES;
  const size_t w = static_cast<size_t>(m_header.width);
  const uint32_t row_bytes = stored_row_bytes();
  for (int32_t i = 0; i < m_header.height; ++i) {
    const int32_t source = flipped ? m_header.height - 1 - i : i;
    std::memcpy(out, m_pixels + static_cast<size_t>(source) * w, w);
    // A reused section still holds the previous picture's bytes, so the padding must be cleared
    // each time.
    std::memset(out + w, 0, row_bytes - w);
    out += row_bytes;
  }
  return true;
}
