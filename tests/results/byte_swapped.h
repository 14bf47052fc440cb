// A results file as a big-endian writer would have made it, for the
// readers' byte-order tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace resultstest {

// Turns a little-endian results file into the same file as a big-endian
// writer would have made it: the format code, block frames and plain items
// reversed, compressed streams as they are.
inline std::vector<unsigned char> byte_swapped(const std::vector<unsigned char>& in) {
  std::vector<unsigned char> out = in;
  auto rev = [&](size_t at, size_t width, size_t count) {
    for (size_t i = 0; i < count; ++i) std::reverse(out.begin() + at + i * width, out.begin() + at + (i + 1) * width);
  };
  auto i32 = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, &in[at], 4);
    return v;
  };
  rev(0, 2, 1);
  size_t p = 2;
  while (p + 8 <= in.size()) {
    const int32_t id = i32(p), size = i32(p + 4);
    rev(p, 4, 2);
    const size_t q = p + 8;
    switch (id) {
      case 101: {
        const int32_t n = i32(q) + i32(q + 4) + i32(q + 8) + 3;
        rev(q, 4, 3);
        rev(q + 12, 8, static_cast<size_t>(n));
        break;
      }
      case 102: case 105: rev(q, 8, static_cast<size_t>(size) / 8); break;
      case 7: case 122: case 138: rev(q, 4, static_cast<size_t>(size) / 4); break;
      case 14: rev(q, 4, 1); break;
      case 121: case 108: rev(q, 4, 1); break;  // the plain word before the stream
      case 113: rev(q, 4, 1); rev(q + 4, 8, static_cast<size_t>(i32(q))); break;
      case 304: {
        const int32_t g = i32(q + 4);
        rev(q, 4, 2);
        for (int32_t k = 0; k < g; ++k) rev(q + 8 + 36 * k, 4, 5);
        rev(q + 8 + 36 * g, 4, 1);
        break;
      }
      case 127: {
        const int32_t rows = i32(q + 4);
        rev(q, 4, 2);
        for (int32_t r = 0; r < rows; ++r) {
          const size_t row = q + 8 + 72 * r;
          rev(row, 4, 1);
          rev(row + 4, 8, 1);
          rev(row + 12, 4, 1);
          rev(row + 16, 8, 1);
          rev(row + 24, 4, 12);
        }
        break;
      }
      case 141: {
        const int32_t n = i32(q + 4);
        rev(q, 4, 2);
        for (int32_t r = 0; r < n; ++r) {
          rev(q + 8 + 76 * r, 8, 7);
          rev(q + 8 + 76 * r + 56, 4, 1);
        }
        break;
      }
      case 139: {
        const int32_t n = i32(q + 4);
        rev(q, 4, 2);
        for (int32_t r = 0; r < n; ++r) {
          const size_t rec = q + 8 + static_cast<size_t>(r) * (8 * 322 + 4 * 101);
          rev(rec, 8, 322);
          rev(rec + 8 * 322, 4, 101);
        }
        break;
      }
      case 410: {
        const int32_t n = i32(q + 4);
        rev(q, 4, 2);
        for (int32_t r = 0; r < n; ++r) rev(q + 8 + 5 * r, 4, 1);
        break;
      }
      default: break;  // 123: bytes; 400..413: compressed
    }
    p = q + static_cast<size_t>(size);
  }
  return out;
}

}  // namespace resultstest
