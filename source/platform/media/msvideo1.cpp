#include "platform/media/msvideo1.h"

#include <array>
#include <cstring>
#include <utility>

namespace qv::media {
namespace {

constexpr int kBlock = 4;
// Block bytes at most: the mask and eight colours.
constexpr uint32_t kMaxBlockBytes = 18;
// A skip code covers 1 to 1023 blocks.
constexpr int32_t kMaxSkip = 1023;

void PutWord(std::vector<uint8_t>* out, uint16_t word) {
  out->push_back(static_cast<uint8_t>(word & 0xFF));
  out->push_back(static_cast<uint8_t>(word >> 8));
}

int Distance(uint16_t a, uint16_t b) {
  const int dr = (a >> 10 & 31) - (b >> 10 & 31);
  const int dg = (a >> 5 & 31) - (b >> 5 & 31);
  const int db = (a & 31) - (b & 31);
  return dr * dr + dg * dg + db * db;
}

// The distinct colours of `pixels`, at most `limit` + 1 of them.
template <size_t N>
int Distinct(const std::array<uint16_t, N>& pixels, uint16_t* colours, int limit) {
  int count = 0;
  for (const uint16_t p : pixels) {
    bool seen = false;
    for (int i = 0; i < count && !seen; ++i) seen = colours[i] == p;
    if (!seen) {
      colours[count++] = p;
      if (count > limit) break;
    }
  }
  return count;
}

// The two colours that stand for a 2 x 2 quadrant: its own two when it has
// at most two, else the pair of its colours with the least squared error.
void QuadrantPair(const std::array<uint16_t, 4>& pixels, uint16_t* first, uint16_t* second) {
  uint16_t colours[5];
  const int count = Distinct(pixels, colours, 4);
  if (count <= 2) {
    *first = colours[0];
    *second = colours[count - 1];
    return;
  }
  long best = -1;
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      long error = 0;
      for (const uint16_t p : pixels) {
        const int a = Distance(p, colours[i]);
        const int b = Distance(p, colours[j]);
        error += a < b ? a : b;
      }
      if (best < 0 || error < best) {
        best = error;
        *first = colours[i];
        *second = colours[j];
      }
    }
  }
}

// The mask bit of a pixel is set when it takes the first colour of its
// pair. The mask's top bit (the block's top right pixel) must stay clear,
// so that pixel takes the second colour.
uint16_t PairMask(const uint16_t* pixels, const int* bits, int count, uint16_t* first, uint16_t* second,
                  bool lastTakesSecond) {
  uint16_t mask = 0, all = 0;
  for (int i = 0; i < count; ++i) {
    const auto bit = static_cast<uint16_t>(1u << bits[i]);
    all |= bit;
    if (Distance(pixels[i], *first) < Distance(pixels[i], *second)) mask |= bit;
  }
  if (lastTakesSecond && (mask & (1u << bits[count - 1])) != 0) {
    std::swap(*first, *second);
    mask ^= all;
  }
  return mask;
}

}  // namespace

CMsVideo1Encoder::CMsVideo1Encoder(int32_t width, int32_t height, uint32_t keyFrameEvery)
    : m_width(width > 0 ? width : 0), m_height(height > 0 ? height : 0), m_keyFrameEvery(keyFrameEvery) {
  m_current.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0);
}

uint32_t CMsVideo1Encoder::MaxFrameBytes() const {
  const uint32_t blocks = static_cast<uint32_t>(m_width / kBlock) * static_cast<uint32_t>(m_height / kBlock);
  return blocks * kMaxBlockBytes + 2;
}

void CMsVideo1Encoder::ReduceFrame(const uint8_t* bgrRows) {
  const size_t stride = (static_cast<size_t>(m_width) * 24 + 31) / 32 * 4;
  for (int32_t y = 0; y < m_height; ++y) {
    const uint8_t* row = bgrRows + stride * static_cast<size_t>(y);
    uint16_t* out = &m_current[static_cast<size_t>(y) * static_cast<size_t>(m_width)];
    for (int32_t x = 0; x < m_width; ++x, row += 3) out[x] = Rgb555(row[2], row[1], row[0]);
  }
}

bool CMsVideo1Encoder::BlockUnchanged(int32_t blockX, int32_t blockY) const {
  for (int py = 0; py < kBlock; ++py) {
    const size_t at = static_cast<size_t>(blockY * kBlock + py) * static_cast<size_t>(m_width) +
                      static_cast<size_t>(blockX * kBlock);
    if (std::memcmp(&m_current[at], &m_previous[at], kBlock * sizeof(uint16_t)) != 0) return false;
  }
  return true;
}

void CMsVideo1Encoder::EncodeBlock(int32_t blockX, int32_t blockY, std::vector<uint8_t>* out) const {
  std::array<uint16_t, 16> pixels{};  // bit order: rows from the bottom, left to right
  for (int py = 0; py < kBlock; ++py) {
    for (int px = 0; px < kBlock; ++px) {
      pixels[static_cast<size_t>(py * kBlock + px)] =
          m_current[static_cast<size_t>(blockY * kBlock + py) * static_cast<size_t>(m_width) +
                    static_cast<size_t>(blockX * kBlock + px)];
    }
  }
  uint16_t colours[3];
  const int count = Distinct(pixels, colours, 2);
  // One colour: the colour with the top bit set, unless that reads as a
  // skip code (red 1), which takes the two-colour form instead.
  if (count == 1 && (colours[0] >> 10) != 1) {
    PutWord(out, static_cast<uint16_t>(colours[0] | 0x8000));
    return;
  }
  if (count <= 2) {
    static constexpr int kBits[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    uint16_t first = colours[0], second = colours[count - 1];
    const uint16_t mask = PairMask(pixels.data(), kBits, 16, &first, &second, true);
    PutWord(out, mask);
    PutWord(out, first);
    PutWord(out, second);
    return;
  }
  // Eight colours: quadrants bottom left, bottom right, top left, top right.
  uint16_t mask = 0;
  uint16_t pairs[8];
  for (int q = 0; q < 4; ++q) {
    const int x0 = (q & 1) * 2, y0 = (q >> 1) * 2;
    std::array<uint16_t, 4> quadrant{};
    int bits[4];
    for (int i = 0; i < 4; ++i) {
      const int py = y0 + i / 2, px = x0 + i % 2;
      bits[i] = py * kBlock + px;
      quadrant[static_cast<size_t>(i)] = pixels[static_cast<size_t>(bits[i])];
    }
    QuadrantPair(quadrant, &pairs[2 * q], &pairs[2 * q + 1]);
    mask |= PairMask(quadrant.data(), bits, 4, &pairs[2 * q], &pairs[2 * q + 1], q == 3);
  }
  PutWord(out, mask);
  PutWord(out, static_cast<uint16_t>(pairs[0] | 0x8000));  // the top bit marks the eight-colour form
  for (int i = 1; i < 8; ++i) PutWord(out, pairs[i]);
}

bool CMsVideo1Encoder::Encode(const uint8_t* bgrRows, std::vector<uint8_t>* out) {
  out->clear();
  const bool key = m_keyFrameEvery <= 1 || m_frame % m_keyFrameEvery == 0 || m_previous.empty();
  ++m_frame;
  ReduceFrame(bgrRows);
  const int32_t blocksWide = m_width / kBlock, blocksHigh = m_height / kBlock;
  int32_t skipped = 0;
  const auto flushSkips = [&] {
    while (skipped > 0) {
      const int32_t run = skipped < kMaxSkip ? skipped : kMaxSkip;
      out->push_back(static_cast<uint8_t>(run & 0xFF));
      out->push_back(static_cast<uint8_t>(0x84 + (run >> 8)));
      skipped -= run;
    }
  };
  for (int32_t by = 0; by < blocksHigh; ++by) {
    for (int32_t bx = 0; bx < blocksWide; ++bx) {
      if (!key && BlockUnchanged(bx, by)) {
        ++skipped;
        continue;
      }
      flushSkips();
      EncodeBlock(bx, by, out);
    }
  }
  flushSkips();
  PutWord(out, 0);  // the end mark
  m_previous = m_current;
  return key;
}

}  // namespace qv::media
