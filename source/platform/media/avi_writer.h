// The AVI writer that stands in for the video-file functions: one video
// stream in a RIFF AVI 1.0 file ("hdrl" with "avih" and one "strl", the
// "movi" list of frame chunks, then the "idx1" index). Frames are either
// uncompressed device-independent bitmaps ("00db" chunks, bottom-up rows
// padded to 32 bits) or frames of the Microsoft Video 1 codec ("00dc").
//
// The file is written through qv::CAtomicFile: everything goes to a
// temporary file beside the target, and Close writes the index, sets the
// header lengths to the frames written and renames the file over the
// target. A write that fails (a full disk) fails every later call, and
// Close then leaves the old target byte for byte as it was. The file is
// complete after one pass, whether the recording reached its end or not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/win/atomic_file.h"

namespace qv::media {

class CMsVideo1Encoder;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

inline constexpr uint32_t kStreamTypeVideo = MakeFourCC('v', 'i', 'd', 's');
inline constexpr uint32_t kHandlerMsVideo1 = MakeFourCC('m', 's', 'v', 'c');
inline constexpr uint32_t kCompressionMsVideo1 = MakeFourCC('C', 'R', 'A', 'M');
// The index flag of a frame that decodes on its own.
inline constexpr uint32_t kIndexKeyFrame = 0x10;

// The video stream's description (the fields of the platform's stream
// information record that an AVI file holds).
struct SAviStreamInfo {
  uint32_t type = kStreamTypeVideo;
  uint32_t handler = 0;
  uint32_t scale = 1;
  uint32_t rate = 0;    // frames per second = rate / scale
  uint32_t length = 0;  // frames, as declared before the recording
  uint32_t quality = 0;
  uint32_t suggestedBufferSize = 0;
  int32_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
};

// How frames are compressed (the platform's compression options): a
// handler of kHandlerMsVideo1 makes the writer encode each frame it is
// given; handler 0 stores the frames as they are.
struct SAviCompressOptions {
  uint32_t type = kStreamTypeVideo;
  uint32_t handler = 0;
  uint32_t keyFrameEvery = 0;  // 0 or 1: every frame is a key frame
  uint32_t quality = 0;
  uint32_t bytesPerSecond = 0;
  uint32_t flags = 0;
  const void* parameters = nullptr;
  uint32_t parameterBytes = 0;
  uint32_t interleaveEvery = 0;
};
// The option flags: key frames, data rate and interleave given, the record valid.
inline constexpr uint32_t kCompressKeyFrames = 0x4;
inline constexpr uint32_t kCompressDataRate = 0x2;
inline constexpr uint32_t kCompressInterleave = 0x1;
inline constexpr uint32_t kCompressValid = 0x8;

class CAviFileWriter {
 public:
  CAviFileWriter();
  ~CAviFileWriter();
  CAviFileWriter(const CAviFileWriter&) = delete;
  CAviFileWriter& operator=(const CAviFileWriter&) = delete;

  // Starts the file for frames of `format` (a 24-bit BI_RGB header; its
  // width and a positive height fix every frame's size). With the Microsoft Video 1
  // handler the stream's format becomes the codec's 16-bit "CRAM" header.
  // False when the temporary file cannot be made, the target is a
  // read-only file (never replaced, as a picture's), the format is not one
  // the writer takes, or a write fails; nothing of the target changes.
  bool Open(const std::wstring& path, const SAviStreamInfo& info, const SAviCompressOptions& options,
            const BITMAPINFOHEADER& format);
  // Appends one frame: the pixel rows of a bitmap of the opened format
  // (`bytes` at least the format's image size). Uncompressed frames are
  // key frames; encoded ones are key frames at the options' interval.
  // False when the writer is not open or a write failed.
  bool WriteFrame(const void* pixels, uint32_t bytes);
  // Writes the index and the final header lengths and renames the file
  // over the target; false when any write failed or the writer was not
  // open (the old target is then kept and the temporary file removed).
  bool Close();
  // Drops the file: no target is touched.
  void Abandon();

  bool IsOpen() const { return m_open; }
  bool Good() const { return m_open && m_file.Good(); }
  int32_t FramesWritten() const { return static_cast<int32_t>(m_index.size()); }
  const std::string& TempPath() const { return m_file.TempPath(); }

 private:
  struct SIndexEntry {
    uint32_t chunkId;
    uint32_t flags;
    uint32_t offset;  // from the "movi" tag
    uint32_t size;
  };
  // The headers: placeholders when the file starts, the final lengths
  // when Close writes them again over the same bytes.
  bool WriteHeaders(bool final);
  bool WriteChunk(uint32_t id, const void* data, uint32_t size, uint32_t flags);

  CAtomicFile m_file;
  bool m_open = false;
  SAviStreamInfo m_info;
  SAviCompressOptions m_options;
  BITMAPINFOHEADER m_format;  // the stream's format as written
  uint32_t m_sourceImageBytes = 0;  // one source frame's pixel bytes
  std::unique_ptr<CMsVideo1Encoder> m_encoder;
  std::vector<uint8_t> m_encoded;
  std::vector<SIndexEntry> m_index;
  uint64_t m_moviTagOffset = 0;  // file offset of the "movi" tag
  uint64_t m_moviEnd = 0;        // file offset after the last frame
  uint64_t m_written = 0;        // bytes written so far
  uint32_t m_largestChunk = 0;
};

}  // namespace qv::media
