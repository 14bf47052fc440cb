// The palette indices of an 8-bit BMP written by the canvas, row 0 on top.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace picturetest {

// Loads an 8-bit BMP so that a test can look up a pixel's palette index by column and row. A file
// too short for its headers or rows gives an empty picture, so check the size before calling at,
// which has no bounds check.
struct SBmp {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // row 0 on top
  uint8_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline SBmp read_bmp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SBmp out;
  if (b.size() < 54) return out;
  int32_t offset, h;
  std::memcpy(&offset, &b[10], 4);
  std::memcpy(&out.width, &b[18], 4);
  std::memcpy(&h, &b[22], 4);
  out.height = std::abs(h);
  // Rows in the file are padded to a multiple of 4 bytes: width 5 takes 8.
  const size_t stride = (size_t(out.width) + 3) / 4 * 4;
  if (b.size() < size_t(offset) + stride * size_t(out.height)) return SBmp{};
  out.pixels.resize(size_t(out.width) * size_t(out.height));
  // A positive height means the bottom row is stored first.
  for (int32_t r = 0; r < out.height; ++r)
    std::memcpy(&out.pixels[size_t(r) * size_t(out.width)],
                &b[size_t(offset) + stride * size_t(h > 0 ? out.height - 1 - r : r)], size_t(out.width));
  return out;
}

}  // namespace picturetest
