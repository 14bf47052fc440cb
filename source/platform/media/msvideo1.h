// The Microsoft Video 1 encoder, 16-bit form: each 4 x 4 block of the
// picture (blocks from the bottom row of the picture up, left to right;
// in a block the rows from the bottom up) is one colour, two colours with
// a 16-bit mask, or two colours in each of its four 2 x 2 quadrants. The
// colours are 5-5-5. A block that has at most two colours in each quadrant
// is coded exactly; other quadrants get the two of their colours that
// leave the least squared error. Frames between key frames skip the
// blocks whose source did not change.
//
// Only whole blocks are coded: a width or height that is not a multiple of
// 4 leaves its last columns or rows uncoded, as the codec's decoders read
// them.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::media {

// The 5-5-5 form of a colour (bits 14-10 red, 9-5 green, 4-0 blue).
constexpr uint16_t Rgb555(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint16_t>((red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
}

class CMsVideo1Encoder {
 public:
  // `keyFrameEvery` 0 or 1 makes every frame a key frame.
  CMsVideo1Encoder(int32_t width, int32_t height, uint32_t keyFrameEvery);

  // Encodes one frame of bottom-up 24-bit rows (blue, green, red; each
  // row padded to 32 bits) into `out` (replaced); true when it is a key
  // frame.
  bool Encode(const uint8_t* bgrRows, std::vector<uint8_t>* out);

  // The largest frame the encoder can make, for the stream's buffer size.
  uint32_t MaxFrameBytes() const;
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }

 private:
  void ReduceFrame(const uint8_t* bgrRows);
  void EncodeBlock(int32_t blockX, int32_t blockY, std::vector<uint8_t>* out) const;
  bool BlockUnchanged(int32_t blockX, int32_t blockY) const;

  int32_t m_width;
  int32_t m_height;
  uint32_t m_keyFrameEvery;
  uint32_t m_frame = 0;
  std::vector<uint16_t> m_current;   // 5-5-5, bottom-up rows
  std::vector<uint16_t> m_previous;  // the frame before, as coded from
};

}  // namespace qv::media
