// The animation's AVI writer: the default frame rate from the settings,
// the stream and compression records it fills, frames taken from bitmaps
// into files ffprobe reads (both forms), a frame of another size refused,
// a recording stopped early, an unwritable folder, a write failure that
// keeps the previous file, and the writer used for a second run.
#include "post/export/CAviWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/video_tools.h"
#include "platform/win/atomic_file.h"
#include "post/export/DibFile.h"
#include "post/plots/plot_fixture.h"

namespace qvtest {
namespace {

// A 24-bit DIB section whose pixels tell frame `k` apart.
class CFrameBitmap {
 public:
  CFrameBitmap(int32_t width, int32_t height, int k) {
    m_dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* rows = static_cast<uint8_t*>(bits);
    const size_t stride = (static_cast<size_t>(width) * 24 + 31) / 32 * 4;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* p = rows + stride * static_cast<size_t>(y) + static_cast<size_t>(x) * 3;
        p[0] = static_cast<uint8_t>(x < width / 2 ? 0 : 255);
        p[1] = static_cast<uint8_t>(30 * k);
        p[2] = static_cast<uint8_t>(y < height / 2 ? 40 : 200);
      }
  }
  ~CFrameBitmap() {
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
  }
  CFrameBitmap(const CFrameBitmap&) = delete;
  CFrameBitmap& operator=(const CFrameBitmap&) = delete;
  HBITMAP Get() const { return m_bitmap; }

 private:
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
};

class AviOutputTest : public PlotTest {
 protected:
  void TearDown() override {
    qv::testing::FailAtomicWritesAfter(-1);
    PlotTest::TearDown();
  }
  std::string Path(const char* name) const { return folder_ + "/" + name; }
  static std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
  // Records `frames` frames of width x height (frame `resizeAt` at half
  // the width); the frames AddFrame wrote.
  static int Record(CAviWriter& writer, int frames, int32_t width = 32, int32_t height = 24, int resizeAt = -1) {
    int written = 0;
    for (int k = 0; k < frames; ++k) {
      CFrameBitmap bitmap(k == resizeAt ? width / 2 : width, height, k);
      written += writer.AddFrame(bitmap.Get());
    }
    return written;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(AviOutputTest, TheFrameRateComesFromTheSettingsWithinItsBounds) {
  EXPECT_EQ(GetAviFrameRate(), 10) << "absent";
  const struct {
    int32_t stored, rate;
  } cases[] = {{1, 2}, {2, 2}, {5000, 2000}, {2000, 2000}, {24, 24}, {-1, 10}, {0, 2}};
  for (const auto& c : cases) {
    PutResultsSetting(L"AviFrameRate", c.stored);
    EXPECT_EQ(GetAviFrameRate(), c.rate) << c.stored;
  }
}

// The records as the first frame opens the file: the stream's description
// in both forms, and the codec named only when compressing.
TEST_F(AviOutputTest, OpenFillsTheStreamAndCompressionRecords) {
  for (const int32_t compress : {0, 1}) {
    CAviWriter writer;
    writer.fileName = Wide(Path("records.avi"));
    writer.rate = 15;
    writer.compress = compress;
    writer.SetUp(150, Wide(folder_));
    ASSERT_EQ(Record(writer, 1), 1);
    const qv::media::SAviStreamInfo& s = writer.streamInfo;
    EXPECT_EQ(s.type, qv::media::kStreamTypeVideo);
    EXPECT_EQ(s.handler, qv::media::kHandlerMsVideo1);
    EXPECT_EQ(s.scale, 1u);
    EXPECT_EQ(s.rate, 15u);
    EXPECT_EQ(s.length, 150u);
    EXPECT_EQ(s.quality, 10000u);
    EXPECT_EQ(s.suggestedBufferSize, 32u * 24 * 3);
    EXPECT_EQ(s.frameRight, 32);
    EXPECT_EQ(s.frameBottom, 24);
    const qv::media::SAviCompressOptions& o = writer.options;
    EXPECT_EQ(o.keyFrameEvery, 15u);
    EXPECT_EQ(o.flags, 14u);
    EXPECT_EQ(o.interleaveEvery, 1u);
    if (compress != 0) {
      EXPECT_EQ(o.handler, qv::media::kHandlerMsVideo1);
      EXPECT_EQ(o.quality, 10000u);
      EXPECT_EQ(o.parameters, &o.handler);
      EXPECT_EQ(o.parameterBytes, 4u);
    } else {
      EXPECT_EQ(o.handler, 0u);
      EXPECT_EQ(o.quality, 0u);
      EXPECT_EQ(o.parameters, nullptr);
      EXPECT_EQ(o.parameterBytes, 0u);
    }
    writer.Close(true);
    EXPECT_TRUE(writer.LastCloseWritten());
  }
}

TEST_F(AviOutputTest, FramesFromBitmapsMakeFilesThePeerToolsRead) {
  if (!videotest::HaveVideoTools()) GTEST_SKIP() << "ffprobe/ffmpeg (Debian ffmpeg) not installed";
  const struct {
    int32_t compress;
    const char* codec;
  } cases[] = {{0, "rawvideo"}, {1, "msvideo1"}};
  for (const auto& c : cases) {
    const std::string path = Path("run.avi");
    CAviWriter writer;
    writer.fileName = Wide(path);
    writer.rate = 10;
    writer.compress = c.compress;
    writer.SetUp(21, Wide(folder_));
    ASSERT_EQ(Record(writer, 21), 21);
    EXPECT_EQ(writer.frameCounter, 21);
    writer.Close(true);
    auto stream = videotest::ProbeStream(path);
    EXPECT_EQ(stream["codec_name"], c.codec);
    EXPECT_EQ(stream["width"], "32");
    EXPECT_EQ(stream["height"], "24");
    EXPECT_EQ(stream["r_frame_rate"], "10/1");
    EXPECT_EQ(stream["nb_frames"], "21");
    const auto frames = videotest::DecodeFrames(path, 32, 24);
    ASSERT_EQ(frames.size(), 21u) << c.codec;
    // The bitmap's first rows are the picture's bottom: red 40 there, 200
    // at the top; blue on the right half.
    EXPECT_EQ(videotest::Channel(frames[20], 32, 0, 23, 0) >> 3, 40 >> 3) << c.codec;
    EXPECT_EQ(videotest::Channel(frames[20], 32, 0, 0, 0) >> 3, 200 >> 3) << c.codec;
    EXPECT_EQ(videotest::Channel(frames[20], 32, 31, 0, 2) >> 3, 255 >> 3) << c.codec;
    EXPECT_NE(frames[0], frames[20]) << c.codec;
  }
}

// A frame of another size is refused and the rest of the run goes on
// being refused by the player; the file closes with the frames before it.
// A run stopped after 3 of 10 frames leaves a complete 3-frame file.
TEST_F(AviOutputTest, AResizedFrameIsRefusedAndAnEarlyStopLeavesItsFrames) {
  const std::string path = Path("resized.avi");
  CAviWriter writer;
  writer.fileName = Wide(path);
  writer.compress = 0;
  writer.SetUp(10, Wide(folder_));
  EXPECT_EQ(Record(writer, 4, 32, 24, 3), 3);
  EXPECT_EQ(writer.frameCounter, 3);
  writer.Close(false);
  ASSERT_TRUE(writer.LastCloseWritten());
  EXPECT_FALSE(writer.isOpen);
  if (!videotest::HaveVideoTools()) GTEST_SKIP() << "ffprobe not installed";
  EXPECT_EQ(videotest::ProbeStream(path)["nb_frames"], "3");
  EXPECT_EQ(videotest::ProbeWarnings(path), "3\n");
}

TEST_F(AviOutputTest, AFolderThatCannotBeWrittenGetsNoFile) {
  CAviWriter writer;
  writer.fileName = Wide(Path("missing/a.avi"));
  writer.SetUp(10, Wide(folder_));
  EXPECT_EQ(Record(writer, 2), 0);
  EXPECT_FALSE(writer.isOpen);
  EXPECT_FALSE(std::filesystem::exists(Path("missing")));
  CAviWriter none;
  EXPECT_EQ(none.AddFrame(nullptr), 0);
}

// A write that fails at frame k (a full disk) makes AddFrame answer 0;
// closing keeps the previous recording byte for byte and leaves no
// temporary file.
TEST_F(AviOutputTest, AFailedWriteKeepsThePreviousRecording) {
  const std::string path = Path("kept.avi");
  { std::ofstream(path, std::ios::binary) << "previous recording"; }
  for (long failAt = 0; failAt < 8; ++failAt) {
    for (const int32_t compress : {0, 1}) {
      CAviWriter writer;
      writer.fileName = Wide(path);
      writer.compress = compress;
      writer.SetUp(5, Wide(folder_));
      qv::testing::FailAtomicWritesAfter(failAt);
      const int written = Record(writer, 5);
      writer.Close(written == 5);
      qv::testing::FailAtomicWritesAfter(-1);
      EXPECT_LT(written, 5) << failAt;
      EXPECT_FALSE(writer.LastCloseWritten()) << failAt;
      EXPECT_EQ(Read(path), "previous recording") << failAt << " compress " << compress;
      size_t files = 0;
      for (const auto& entry : std::filesystem::directory_iterator(folder_)) files += entry.is_regular_file();
      EXPECT_EQ(files, 1u) << failAt;
    }
  }
}

// SetUp starts the count again: the same writer records a second file.
TEST_F(AviOutputTest, TheWriterIsReusedForTheNextRun) {
  CAviWriter writer;
  writer.compress = 1;
  for (const char* name : {"first.avi", "second.avi"}) {
    writer.fileName = Wide(Path(name));
    writer.SetUp(4, Wide(folder_));
    EXPECT_EQ(Record(writer, 4), 4) << name;
    writer.Close(true);
    EXPECT_TRUE(writer.LastCloseWritten()) << name;
    EXPECT_EQ(Read(Path(name)).substr(0, 4), "RIFF") << name;
  }
  EXPECT_EQ(CAviWriter::BitmapToDIB(nullptr, 24), nullptr);
  CFrameBitmap bitmap(5, 3, 0);
  BITMAPINFOHEADER* dib = CAviWriter::BitmapToDIB(bitmap.Get(), 24);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->biSize, 40u);
  EXPECT_EQ(dib->biSizeImage, 16u * 3) << "rows padded to 32 bits";
  EXPECT_EQ(CAviWriter::BitmapToDIB(bitmap.Get(), 7), nullptr);
  FreeDIB(dib);
}

}  // namespace
}  // namespace qvtest
