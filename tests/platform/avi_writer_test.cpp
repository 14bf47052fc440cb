// The AVI writer: the file's chunks as written (headers with the frames
// written, the index pointing at every frame), the uncompressed stream as
// ffprobe and ffmpeg read it (size, rate, frame count, the pixels in the
// right orientation, rows that need padding), a recording that ends early,
// formats it refuses, and a write failure at every write, which leaves the
// old file byte for byte.
#include "platform/media/avi_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/video_tools.h"
#include "temp_folder.h"

namespace {

using qv::media::CAviFileWriter;
using qv::media::MakeFourCC;
using videotest::SPicture;

BITMAPINFOHEADER Format(int32_t width, int32_t height) {
  BITMAPINFOHEADER h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = 24;
  return h;
}

qv::media::SAviStreamInfo Info(uint32_t rate, uint32_t length) {
  qv::media::SAviStreamInfo info;
  info.rate = rate;
  info.length = length;
  info.quality = 10000;
  return info;
}

// A picture that tells its frame, its corners and its orientation apart.
SPicture Frame(int32_t width, int32_t height, int k) {
  SPicture p(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      p.Set(x, y, static_cast<uint8_t>(x * 17 + k), static_cast<uint8_t>(y * 29), static_cast<uint8_t>(40 * k));
  return p;
}

uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AviWriterTest : public ScratchFolderTest {
 protected:
  void TearDown() override {
    qv::testing::FailAtomicWritesAfter(-1);
    ScratchFolderTest::TearDown();
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // Writes `frames` pictures; the result of Close.
  bool Write(const std::string& path, int32_t width, int32_t height, int frames, uint32_t rate = 10,
             uint32_t declared = 0) {
    CAviFileWriter writer;
    if (!writer.Open(std::wstring(path.begin(), path.end()), Info(rate, declared ? declared : frames), {},
                     Format(width, height)))
      return false;
    for (int k = 0; k < frames; ++k) {
      const SPicture p = Frame(width, height, k);
      if (!writer.WriteFrame(p.rows.data(), static_cast<uint32_t>(p.rows.size()))) return false;
    }
    return writer.Close();
  }
  size_t FileCount() const {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }
};

// The chunks as the format lays them out: RIFF AVI, hdrl with the frames
// written, movi with one 00db chunk per frame, idx1 with a key-frame entry
// per frame whose offset (from the movi tag) finds that frame's chunk.
TEST_F(AviWriterTest, TheFileHoldsHeadersFramesAndAnIndexThatFindsThem) {
  const std::string path = Path("a.avi");
  ASSERT_TRUE(Write(path, 8, 4, 3, 25, 10));
  const std::string bytes = Read(path);
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(U32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(bytes.substr(8, 4), "AVI ");
  EXPECT_EQ(bytes.substr(24, 4), "avih");
  EXPECT_EQ(U32(bytes, 32), 40000u) << "microseconds per frame at 25 fps";
  EXPECT_EQ(U32(bytes, 48), 3u) << "total frames: those written, not those declared";
  EXPECT_EQ(U32(bytes, 64), 8u);
  EXPECT_EQ(U32(bytes, 68), 4u);
  const size_t strh = bytes.find("strh");
  ASSERT_NE(strh, std::string::npos);
  EXPECT_EQ(bytes.substr(strh + 8, 4), "vids");
  EXPECT_EQ(U32(bytes, strh + 8 + 20), 1u);   // scale
  EXPECT_EQ(U32(bytes, strh + 8 + 24), 25u);  // rate
  EXPECT_EQ(U32(bytes, strh + 8 + 32), 3u);   // length
  const size_t movi = bytes.find("movi");
  const size_t idx1 = bytes.find("idx1");
  ASSERT_NE(movi, std::string::npos);
  ASSERT_NE(idx1, std::string::npos);
  EXPECT_EQ(U32(bytes, movi - 4), idx1 - movi);
  ASSERT_EQ(U32(bytes, idx1 + 4), 3u * 16);
  const uint32_t imageBytes = 8 * 3 * 4;
  for (uint32_t k = 0; k < 3; ++k) {
    const size_t entry = idx1 + 8 + 16 * k;
    EXPECT_EQ(bytes.substr(entry, 4), "00db");
    EXPECT_EQ(U32(bytes, entry + 4), qv::media::kIndexKeyFrame);
    const size_t chunk = movi + U32(bytes, entry + 8);
    EXPECT_EQ(bytes.substr(chunk, 4), "00db") << k;
    EXPECT_EQ(U32(bytes, chunk + 4), imageBytes);
    EXPECT_EQ(U32(bytes, entry + 12), imageBytes);
    const SPicture p = Frame(8, 4, static_cast<int>(k));
    EXPECT_EQ(bytes.compare(chunk + 8, imageBytes, reinterpret_cast<const char*>(p.rows.data()), imageBytes), 0) << k;
  }
}

// ffprobe and ffmpeg read the uncompressed stream: rawvideo of the given
// size, rate and frame count, and the pixels decode as they were given
// (rows bottom-up in the file, padded to 32 bits for a width of 13).
TEST_F(AviWriterTest, PeerToolsReadTheUncompressedStream) {
  if (!videotest::HaveVideoTools()) GTEST_SKIP() << "ffprobe/ffmpeg (Debian ffmpeg) not installed";
  const struct {
    int32_t width, height;
    uint32_t rate;
    int frames;
  } cases[] = {{32, 24, 10, 5}, {13, 6, 2000, 2}};
  for (const auto& c : cases) {
    const std::string path = Path("raw.avi");
    ASSERT_TRUE(Write(path, c.width, c.height, c.frames, c.rate));
    auto stream = videotest::ProbeStream(path);
    EXPECT_EQ(stream["codec_name"], "rawvideo");
    EXPECT_EQ(stream["width"], std::to_string(c.width));
    EXPECT_EQ(stream["height"], std::to_string(c.height));
    EXPECT_EQ(stream["r_frame_rate"], std::to_string(c.rate) + "/1");
    EXPECT_EQ(stream["nb_frames"], std::to_string(c.frames));
    EXPECT_EQ(videotest::ProbeWarnings(path), std::to_string(c.frames) + "\n");
    const auto frames = videotest::DecodeFrames(path, c.width, c.height);
    ASSERT_EQ(frames.size(), static_cast<size_t>(c.frames));
    for (int k = 0; k < c.frames; ++k) {
      SPicture p = Frame(c.width, c.height, k);
      int mismatched = 0;
      for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x)
          for (int ch = 0; ch < 3; ++ch)
            mismatched += videotest::Channel(frames[static_cast<size_t>(k)], c.width, x, y, ch) != p.At(x, y)[2 - ch];
      EXPECT_EQ(mismatched, 0) << c.width << "x" << c.height << " frame " << k;
    }
  }
}

// Declared 10 frames, stopped after 3: the lengths say 3, and ffprobe
// reads every packet without a word.
TEST_F(AviWriterTest, ARecordingStoppedEarlyIsACompleteFileOfItsFrames) {
  const std::string path = Path("short.avi");
  ASSERT_TRUE(Write(path, 16, 8, 3, 10, 10));
  const std::string bytes = Read(path);
  EXPECT_EQ(U32(bytes, 48), 3u);
  if (!videotest::HaveVideoTools()) GTEST_SKIP() << "ffprobe not installed";
  EXPECT_EQ(videotest::ProbeStream(path)["nb_frames"], "3");
  EXPECT_EQ(videotest::ProbeWarnings(path), "3\n");
}

TEST_F(AviWriterTest, FormatsAndFramesItCannotWriteAreRefused) {
  const std::string path = Path("bad.avi");
  const std::wstring wide(path.begin(), path.end());
  BITMAPINFOHEADER sixteen = Format(8, 8);
  sixteen.biBitCount = 16;
  BITMAPINFOHEADER topDown = Format(8, -8);
  BITMAPINFOHEADER empty = Format(0, 8);
  for (const BITMAPINFOHEADER& f : {sixteen, topDown, empty}) {
    CAviFileWriter writer;
    EXPECT_FALSE(writer.Open(wide, Info(10, 1), {}, f));
  }
  CAviFileWriter noRate;
  EXPECT_FALSE(noRate.Open(wide, Info(0, 1), {}, Format(8, 8)));
  EXPECT_EQ(FileCount(), 0u) << "nothing is written for a refused format";

  // A read-only file of that name is never replaced.
  const std::string locked = Path("locked.avi");
  { std::ofstream(locked, std::ios::binary) << "kept"; }
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
  CAviFileWriter refused;
  EXPECT_FALSE(refused.Open(std::wstring(locked.begin(), locked.end()), Info(10, 1), {}, Format(8, 8)));
  EXPECT_EQ(Read(locked), "kept");
  std::filesystem::remove(locked);

  CAviFileWriter writer;
  ASSERT_TRUE(writer.Open(wide, Info(10, 1), {}, Format(8, 8)));
  std::vector<uint8_t> small(8 * 3 * 8 - 1);
  EXPECT_FALSE(writer.WriteFrame(small.data(), static_cast<uint32_t>(small.size())));
  EXPECT_FALSE(writer.WriteFrame(nullptr, 1000));
  EXPECT_EQ(writer.FramesWritten(), 0);
  writer.Abandon();
  EXPECT_EQ(FileCount(), 0u);
  EXPECT_FALSE(writer.Close()) << "a writer that is not open writes nothing";
}

// A write that fails anywhere (the headers, a frame, the index, the final
// headers, the rename) leaves the old file byte for byte and no temporary
// file.
TEST_F(AviWriterTest, AWriteFailureAtEveryStepKeepsTheOldFile) {
  const std::string path = Path("kept.avi");
  { std::ofstream(path, std::ios::binary) << "the old recording"; }
  long writes = 0;
  for (long failAt = 0;; ++failAt) {
    qv::testing::FailAtomicWritesAfter(failAt);
    const bool written = Write(path, 8, 4, 3);
    qv::testing::FailAtomicWritesAfter(-1);
    if (written) {
      writes = failAt;
      break;
    }
    EXPECT_EQ(Read(path), "the old recording") << failAt;
    EXPECT_EQ(FileCount(), 1u) << failAt;
    ASSERT_LT(failAt, 100) << "the writer never succeeds";
  }
  EXPECT_GE(writes, 5) << "headers, three frames, the index and the final headers each fail once";
  EXPECT_EQ(Read(path).substr(0, 4), "RIFF");
}

}  // namespace
