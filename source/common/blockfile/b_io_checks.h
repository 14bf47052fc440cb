// Checks of counts read from a results file before they size anything.
//
// A count inside a compressed sub-stream cannot be compared with the bytes
// left in the file directly, but zlib cannot expand its input by more than
// 1032 times (a deflate match codes at most 258 bytes in 2 bits), so the
// block's payload size bounds what the stream can still deliver. Readers
// charge every array against that budget before allocating it: a corrupt
// count then fails the read instead of asking for gigabytes.
#pragma once

#include <cstdint>
#include <limits>

struct SStreamBudget {
  int64_t remaining;

  // Most bytes deflate can turn one input byte into.
  static constexpr int64_t kMaxInflateRatio = 1032;

  static SStreamBudget for_block(int64_t payload_size) {
    if (payload_size < 0) payload_size = 0;
    return SStreamBudget{(payload_size + 1) * kMaxInflateRatio};
  }
  static SStreamBudget unlimited() { return SStreamBudget{std::numeric_limits<int64_t>::max()}; }

  // Charges `count` items of `width` bytes; false (nothing charged) for a
  // negative count or one the stream cannot hold.
  bool take(int64_t count, int64_t width) {
    if (count < 0 || width <= 0) return false;
    if (count > remaining / width) return false;
    remaining -= count * width;
    return true;
  }
};

// Plain items: a count of `width`-byte items fits in `bytes_left`.
inline bool fits_plain(int64_t count, int64_t width, int64_t bytes_left) {
  return count >= 0 && width > 0 && bytes_left >= 0 && count <= bytes_left / width;
}
