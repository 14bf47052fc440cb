// The Microsoft Video 1 encoder: the block forms of its bit stream, then
// files of it as ffmpeg decodes them: exactly the 5-5-5 reduction of
// pictures whose quadrants hold at most two colours (flat areas, band
// edges, a red that reads like a skip code), within one 5-bit unit on at
// least 99 % of the channels of a smooth picture, and key frames at the
// interval with unchanged blocks skipped in between.
#include "platform/media/msvideo1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/media/avi_writer.h"
#include "platform/video_tools.h"
#include "temp_folder.h"

namespace {

using qv::media::CMsVideo1Encoder;
using videotest::SPicture;

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

SPicture Flat(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  SPicture p(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) p.Set(x, y, r, g, b);
  return p;
}

// One 4 x 4 block coded alone: its bytes tell the form (the end mark of
// two zero bytes follows).
TEST(MsVideo1Blocks, EachBlockTakesTheSmallestExactForm) {
  SPicture twoColours = Flat(4, 4, 255, 0, 0);
  twoColours.Set(0, 0, 0, 0, 255);  // top left
  SPicture quadrants = Flat(4, 4, 0, 0, 0);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) quadrants.Set(x, y, static_cast<uint8_t>(60 * (x / 2 + 2 * (y / 2))), 0, 0);
  quadrants.Set(3, 0, 0, 255, 0);  // the top right pixel in a quadrant of two colours
  const struct {
    const char* name;
    SPicture picture;
    size_t bytes;
  } cases[] = {
      {"flat", Flat(4, 4, 200, 100, 50), 2},
      {"flat red 1 (a skip code as one colour)", Flat(4, 4, 8, 0, 0), 6},
      {"two colours", twoColours, 6},
      {"two colours in each quadrant", quadrants, 18},
  };
  for (const auto& c : cases) {
    CMsVideo1Encoder encoder(4, 4, 1);
    std::vector<uint8_t> out;
    EXPECT_TRUE(encoder.Encode(c.picture.rows.data(), &out));
    ASSERT_EQ(out.size(), c.bytes + 2) << c.name;
    EXPECT_EQ(Word(out, c.bytes), 0) << c.name << ": the end mark";
    if (c.bytes == 2) {
      EXPECT_EQ(Word(out, 0), 0x8000 | qv::media::Rgb555(200, 100, 50));
    } else {
      EXPECT_EQ(Word(out, 0) & 0x8000, 0) << c.name << ": the mask's top bit stays clear";
      EXPECT_EQ((Word(out, 2) & 0x8000) != 0, c.bytes == 18) << c.name << ": the eight-colour mark";
    }
  }
}

class MsVideo1FileTest : public ScratchFolderTest {
 protected:
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // The pictures as an AVI file of the codec; the index flags of its frames.
  std::vector<uint32_t> Write(const std::string& path, const std::vector<SPicture>& pictures, uint32_t keyEvery) {
    qv::media::SAviStreamInfo info;
    info.rate = 10;
    info.length = static_cast<uint32_t>(pictures.size());
    qv::media::SAviCompressOptions options;
    options.handler = qv::media::kHandlerMsVideo1;
    options.keyFrameEvery = keyEvery;
    BITMAPINFOHEADER format;
    format.biWidth = pictures.front().width;
    format.biHeight = pictures.front().height;
    format.biBitCount = 24;
    qv::media::CAviFileWriter writer;
    EXPECT_TRUE(writer.Open(std::wstring(path.begin(), path.end()), info, options, format));
    for (const SPicture& p : pictures) EXPECT_TRUE(writer.WriteFrame(p.rows.data(), static_cast<uint32_t>(p.rows.size())));
    EXPECT_TRUE(writer.Close());
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint32_t> flags;
    const size_t idx1 = bytes.rfind("idx1");
    for (size_t at = idx1 + 8; idx1 != std::string::npos && at + 16 <= bytes.size(); at += 16) {
      uint32_t f = 0;
      std::memcpy(&f, bytes.data() + at + 4, 4);
      flags.push_back(f);
    }
    return flags;
  }
  // Channels of the decoded frame more than `units` 5-bit units from the
  // picture's own.
  static int Off(const std::vector<uint8_t>& decoded, SPicture& p, int units) {
    int off = 0;
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x < p.width; ++x)
        for (int c = 0; c < 3; ++c) {
          const int got = videotest::Channel(decoded, p.width, x, y, c) >> 3;
          const int want = p.At(x, y)[2 - c] >> 3;
          off += (got - want > units || want - got > units) ? 1 : 0;
        }
    return off;
  }
};

// Flat areas, band edges across blocks and a red of 5-bit value 1: every
// quadrant holds at most two colours, so the decoded picture is the 5-5-5
// reduction exactly.
TEST_F(MsVideo1FileTest, PicturesOfFewColoursPerQuadrantDecodeExactly) {
  if (!videotest::HaveVideoTools()) GTEST_SKIP() << "ffprobe/ffmpeg (Debian ffmpeg) not installed";
  SPicture p(64, 48);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      if (y < 16) p.Set(x, y, x < 21 ? 8 : 250, 30, 77);                            // a vertical edge inside a block
      else if (y < 33) p.Set(x, y, 10, y < 26 ? 200 : 20, static_cast<uint8_t>(x * 4));  // a horizontal edge and columns
      else p.Set(x, y, static_cast<uint8_t>((x / 2 + y / 2) % 2 ? 255 : 0), 128, 64);  // 2 x 2 checks
    }
  const std::string path = Path("exact.avi");
  Write(path, {p}, 15);
  auto stream = videotest::ProbeStream(path);
  EXPECT_EQ(stream["codec_name"], "msvideo1");
  EXPECT_EQ(stream["width"], "64");
  EXPECT_EQ(stream["height"], "48");
  const auto frames = videotest::DecodeFrames(path, 64, 48);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(Off(frames[0], p, 0), 0);
}

TEST_F(MsVideo1FileTest, ASmoothPictureStaysWithinOneUnit) {
  if (!videotest::HaveVideoTools()) GTEST_SKIP() << "ffprobe/ffmpeg (Debian ffmpeg) not installed";
  SPicture p(96, 64);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 96; ++x)
      p.Set(x, y, static_cast<uint8_t>(x * 255 / 95), static_cast<uint8_t>(y * 255 / 63),
            static_cast<uint8_t>(((x - 48) * (x - 48) + (y - 32) * (y - 32)) / 16 % 256));
  const std::string path = Path("smooth.avi");
  Write(path, {p}, 15);
  const auto frames = videotest::DecodeFrames(path, 96, 64);
  ASSERT_EQ(frames.size(), 1u);
  const int channels = 96 * 64 * 3;
  EXPECT_LE(Off(frames[0], p, 1), channels / 100);
}

// A square moving over a flat field: frames 0 and 15 are key frames, the
// others skip the blocks that did not change and are far smaller, and
// every frame decodes to its own picture.
TEST_F(MsVideo1FileTest, KeyFramesAtTheIntervalAndSkippedBlocksBetween) {
  std::vector<SPicture> pictures;
  for (int k = 0; k < 20; ++k) {
    SPicture p = Flat(64, 32, 20, 90, 160);
    for (int32_t y = 8; y < 16; ++y)
      for (int32_t x = 2 * k; x < 2 * k + 8; ++x) p.Set(x, y, 250, 250, 0);
    pictures.push_back(p);
  }
  const std::string path = Path("moving.avi");
  const std::vector<uint32_t> flags = Write(path, pictures, 15);
  ASSERT_EQ(flags.size(), 20u);
  for (size_t k = 0; k < flags.size(); ++k)
    EXPECT_EQ(flags[k], k % 15 == 0 ? qv::media::kIndexKeyFrame : 0u) << k;

  CMsVideo1Encoder encoder(64, 32, 15);
  std::vector<uint8_t> key, between;
  encoder.Encode(pictures[0].rows.data(), &key);
  EXPECT_FALSE(encoder.Encode(pictures[1].rows.data(), &between));
  EXPECT_LT(between.size() * 3, key.size());

  if (!videotest::HaveVideoTools()) GTEST_SKIP() << "ffprobe/ffmpeg (Debian ffmpeg) not installed";
  EXPECT_EQ(videotest::ProbeWarnings(path), "20\n");
  const auto frames = videotest::DecodeFrames(path, 64, 32);
  ASSERT_EQ(frames.size(), 20u);
  for (size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(Off(frames[k], pictures[k], 0), 0) << "frame " << k;
}

}  // namespace
