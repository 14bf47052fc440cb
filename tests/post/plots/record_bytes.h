// Spells stored streams field by field for the record tests, so that a
// fixture reads like the layout it stands for.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/framework/archive.h"

namespace qvtest {

struct RecordBytes {
  std::vector<uint8_t> bytes;

  RecordBytes& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  RecordBytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  RecordBytes& i32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return u16(u & 0xFFFF).u16(u >> 16);
  }
  RecordBytes& f32(float v) { return i32(std::bit_cast<int32_t>(v)); }
  RecordBytes& f64(double v) {
    const auto u = std::bit_cast<uint64_t>(v);
    return i32(static_cast<int32_t>(u & 0xFFFFFFFF)).i32(static_cast<int32_t>(u >> 32));
  }
  RecordBytes& f64s(int n, double v) {
    for (int i = 0; i < n; ++i) f64(v);
    return *this;
  }
  RecordBytes& i32s(int n, int32_t v) {
    for (int i = 0; i < n; ++i) i32(v);
    return *this;
  }
  // A short text in the marked UTF-16 form (below 255 units, ASCII).
  RecordBytes& text(const std::string& s) {
    u8(0xFF).u16(0xFFFE).u8(static_cast<uint8_t>(s.size()));
    for (char c : s) u16(static_cast<uint8_t>(c));
    return *this;
  }
  RecordBytes& count(uint16_t n) { return u16(n); }
  RecordBytes& date(double days, int32_t status = 0) { return i32(status).f64(days); }
  RecordBytes& append(const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
};

template <class T>
std::vector<uint8_t> store(T& record) {
  std::vector<uint8_t> out;
  CArchive ar(out);
  record.Serialize(ar);
  return out;
}

// Loads `record` from the whole of `bytes`; false when bytes are left over.
template <class T>
bool load_all(T& record, const std::vector<uint8_t>& bytes) {
  CArchive ar{std::span<const uint8_t>(bytes)};
  record.Serialize(ar);
  return ar.GetBytesLeft() == 0;
}

}  // namespace qvtest
