// An 8-bit palette picture held as a device-independent bitmap (the
// information header, 256 colour entries and the pixel rows), written as a
// BMP file or into named shared memory, where another reader picks it up
// by name: the solver takes its preview from there, and pictures for JPEG
// conversion go under "tobeconvertedinjpeg.bmp". The raster canvas is its
// only user; one instance per library instance.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/wintypes.h"

// The 40-byte bitmap information header, field by field.
struct DibInfoHeader {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bit_count = 8;
  uint32_t compression = 0;
  uint32_t image_size = 0;
  int32_t x_pels_per_meter = 0;
  int32_t y_pels_per_meter = 0;
  uint32_t colours_used = 0;
  uint32_t colours_important = 0;
};

// One colour entry: blue, green, red, reserved.
struct DibColour {
  uint8_t blue, green, red, reserved;
};

inline constexpr uint32_t DIB_HEADER_BYTES = 40;
inline constexpr uint32_t DIB_INFO_BYTES = DIB_HEADER_BYTES + 256 * 4;  // 1064
// The largest bitmap the writer takes (section or file size).
inline constexpr uint64_t DIB_MAX_BYTES = 0x7FFFFFFF;

class DibImage {
 public:
  DibImage() = default;
  ~DibImage() { Release(); }
  DibImage(const DibImage&) = delete;
  DibImage& operator=(const DibImage&) = delete;

  // Takes a copy of the header and the 256 colours and borrows the pixels
  // (rows of exactly `width` bytes). False for a header that is not 8 bits
  // per pixel, has a width or height that is not positive, or whose
  // stored size would exceed DIB_MAX_BYTES.
  bool Attach(const DibInfoHeader& header, const DibColour* colours, uint8_t* pixels);
  // Forgets the picture; the borrowed pixels are never freed here. The
  // shared-memory section stays.
  void Detach();
  // Detach, then unmaps and closes the section.
  void Release();
  // Code 3 reverses the order of the rows. False with nothing attached.
  bool Transform(int32_t code);
  // Writes the BMP file. False, creating nothing, with nothing attached;
  // false after a failed write (the partial file is removed).
  bool SaveFile(const std::string& posix_path);
  // The section layout: total size, header, colours, padded rows. The
  // first writes the rows in their held order, the second in reverse
  // order with the image size filled into the header.
  bool ToSharedMemory(LPCWSTR name);
  bool ToSharedMemoryFlipped(LPCWSTR name);

  bool attached() const { return m_pixels != nullptr; }
  uint32_t stored_row_bytes() const;
  uint32_t image_bytes() const;
  uint32_t mapping_size() const { return m_mapping_size; }

 private:
  bool write_section(LPCWSTR name, bool flipped);
  static void header_bytes(const DibInfoHeader& h, uint8_t* out, uint32_t image_size);

  DibInfoHeader m_header{};
  DibColour m_colours[256]{};
  uint8_t* m_pixels = nullptr;  // borrowed
  HANDLE m_mapping = nullptr;
  uint8_t* m_view = nullptr;
  uint32_t m_mapping_size = 0;
};

// The instance of the library: made at load, released at unload.
extern DibImage PictureDib;
