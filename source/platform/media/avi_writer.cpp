/*
 * Writes a recording front to back, then returns to the start to fill in what was not known there.
 * Open checks the format, chooses raw or encoded storage and writes headers with placeholder
 * lengths. WriteFrame hands its pixels, encoded first if need be, to WriteChunk, which appends
 * them and notes their place in m_index. Close appends that index, seeks to offset 0 and writes
 * the headers again before committing the file. Offsets rest on m_written, so it has to advance
 * with each append.
 */
#include "platform/media/avi_writer.h"

#include <cstdio>
#include <limits>

#include "platform/gfx/bmp_file.h"
#include "platform/media/msvideo1.h"

namespace qv::media {
namespace {

constexpr uint32_t kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t kList = MakeFourCC('L', 'I', 'S', 'T');
constexpr uint32_t kAvi = MakeFourCC('A', 'V', 'I', ' ');
constexpr uint32_t kHdrl = MakeFourCC('h', 'd', 'r', 'l');
constexpr uint32_t kAvih = MakeFourCC('a', 'v', 'i', 'h');
constexpr uint32_t kStrl = MakeFourCC('s', 't', 'r', 'l');
constexpr uint32_t kStrh = MakeFourCC('s', 't', 'r', 'h');
constexpr uint32_t kStrf = MakeFourCC('s', 't', 'r', 'f');
constexpr uint32_t kMovi = MakeFourCC('m', 'o', 'v', 'i');
constexpr uint32_t kIdx1 = MakeFourCC('i', 'd', 'x', '1');
constexpr uint32_t kUncompressedChunk = MakeFourCC('0', '0', 'd', 'b');
constexpr uint32_t kCompressedChunk = MakeFourCC('0', '0', 'd', 'c');
constexpr uint32_t kMainHeaderBytes = 56;
constexpr uint32_t kStreamHeaderBytes = 56;
constexpr uint32_t kFormatBytes = 40;  // the bitmap header; true-colour frames have no colour table
constexpr uint32_t kHasIndex = 0x10;
constexpr uint32_t kIndexEntryBytes = 16;
// RIFF sizes are 32-bit: the file ends before 4 GiB.
constexpr uint64_t kLargestFile = std::numeric_limits<uint32_t>::max();

// Builds little-endian data byte by byte, whatever the host's byte order: U32(0x01020304) appends
// 04 03 02 01.
class CBytes {
 public:
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U16(uint16_t v) {
    m_bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    m_bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

// Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, giving 16 bytes. The 64-bit
// product keeps large widths from overflowing.
uint32_t RowBytes(int32_t width, int32_t bits) {
  return static_cast<uint32_t>((static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) / 32 * 4);
}

// Written field by field, with the fixed header size in place of h.biSize, so the bytes match the
// length declared for the "strf" chunk.
void PutHeader(CBytes& b, const BITMAPINFOHEADER& h) {
  b.U32(kFormatBytes);
  b.U32(static_cast<uint32_t>(h.biWidth));
  b.U32(static_cast<uint32_t>(h.biHeight));
  b.U16(h.biPlanes);
  b.U16(h.biBitCount);
  b.U32(h.biCompression);
  b.U32(h.biSizeImage);
  b.U32(static_cast<uint32_t>(h.biXPelsPerMeter));
  b.U32(static_cast<uint32_t>(h.biYPelsPerMeter));
  b.U32(h.biClrUsed);
  b.U32(h.biClrImportant);
}

}  // namespace

CAviFileWriter::CAviFileWriter() = default;

// A writer destroyed without Close discards its recording.
CAviFileWriter::~CAviFileWriter() { Abandon(); }

bool CAviFileWriter::Open(const std::wstring& path, const SAviStreamInfo& info, const SAviCompressOptions& options,
                          const BITMAPINFOHEADER& format) {
  // A recording still open is dropped, not finished.
  Abandon();
  if (format.biWidth <= 0 || format.biHeight <= 0 || format.biBitCount != 24 || format.biCompression != BI_RGB ||
      info.rate == 0 || info.scale == 0)
    return false;
  const uint64_t image = static_cast<uint64_t>(RowBytes(format.biWidth, 24)) * static_cast<uint64_t>(format.biHeight);
  // This limit also makes the narrowing below lossless, and the codec's 2 bytes per pixel stay
  // under the 3 checked here.
  if (image > kLargestFile / 2) return false;
  m_info = info;
  m_options = options;
  m_format = format;
  m_sourceImageBytes = static_cast<uint32_t>(image);
  m_format.biSizeImage = m_sourceImageBytes;
  m_format.biClrUsed = 0;
  if (options.handler == kHandlerMsVideo1) {
    m_encoder = std::make_unique<CMsVideo1Encoder>(format.biWidth, format.biHeight, options.keyFrameEvery);
    m_format.biBitCount = 16;
    m_format.biCompression = kCompressionMsVideo1;
    m_format.biSizeImage = static_cast<uint32_t>(format.biWidth) * static_cast<uint32_t>(format.biHeight) * 2;
  }
  if (!qv::gfx::TargetReplaceable(path) || !m_file.Open(path)) {
    m_encoder.reset();
    return false;
  }
  m_open = true;
  m_written = 0;
  m_largestChunk = 0;
  // Cleared here and not in Close or Abandon, so FramesWritten still answers after the file is
  // closed.
  m_index.clear();
  if (!WriteHeaders(false)) {
    Abandon();
    return false;
  }
  return true;
}

// Both passes must produce the same number of bytes, or the second would overwrite the first
// frame. The fields are fixed in size: "strl" holds 116 bytes, "hdrl" 192, and the "movi" tag
// falls at offset 220.
bool CAviFileWriter::WriteHeaders(bool final) {
  const uint32_t frames = final ? static_cast<uint32_t>(m_index.size()) : 0;
  const uint32_t formatBytes = kFormatBytes;
  const uint32_t strlBytes = 4 + 8 + kStreamHeaderBytes + 8 + formatBytes;
  const uint32_t hdrlBytes = 4 + 8 + kMainHeaderBytes + 8 + strlBytes;
  CBytes b;
  b.U32(kRiff);
  // A RIFF size leaves out its own tag and length field, hence the 8.
  b.U32(final ? static_cast<uint32_t>(m_written - 8) : 0);
  b.U32(kAvi);
  b.U32(kList);
  b.U32(hdrlBytes);
  b.U32(kHdrl);
  b.U32(kAvih);
  b.U32(kMainHeaderBytes);
  // Microseconds per frame: scale 1 and rate 25 give 40000.
  b.U32(static_cast<uint32_t>(1000000ull * m_info.scale / m_info.rate));
  // Peak data rate, the largest chunk times frames per second: 30000 bytes at 25 frames give
  // 750000.
  b.U32(static_cast<uint32_t>(static_cast<uint64_t>(m_largestChunk) * m_info.rate / m_info.scale));
  b.U32(0);  // padding granularity
  b.U32(kHasIndex);
  b.U32(frames);
  b.U32(0);  // initial frames
  b.U32(1);  // streams
  b.U32(m_info.suggestedBufferSize);
  b.U32(static_cast<uint32_t>(m_format.biWidth));
  b.U32(static_cast<uint32_t>(m_format.biHeight));
  for (int i = 0; i < 4; ++i) b.U32(0);
  b.U32(kList);
  b.U32(strlBytes);
  b.U32(kStrl);
  b.U32(kStrh);
  b.U32(kStreamHeaderBytes);
  b.U32(m_info.type);
  b.U32(m_encoder ? kHandlerMsVideo1 : m_info.handler);
  b.U32(0);  // flags
  b.U16(0);  // priority
  b.U16(0);  // language
  b.U32(0);  // initial frames
  b.U32(m_info.scale);
  b.U32(m_info.rate);
  b.U32(0);  // start
  b.U32(frames);
  b.U32(m_info.suggestedBufferSize);
  b.U32(m_info.quality);
  b.U32(0);  // sample size: frames vary
  b.U16(static_cast<uint16_t>(m_info.frameLeft));
  b.U16(static_cast<uint16_t>(m_info.frameTop));
  b.U16(static_cast<uint16_t>(m_info.frameRight));
  b.U16(static_cast<uint16_t>(m_info.frameBottom));
  b.U32(kStrf);
  b.U32(formatBytes);
  PutHeader(b, m_format);
  b.U32(kList);
  // A list's size counts from its type tag, so a list without frames has size 4.
  b.U32(final ? static_cast<uint32_t>(m_moviEnd - m_moviTagOffset) : 4);
  const uint64_t moviTag = b.Bytes().size();
  b.U32(kMovi);
  if (!m_file.Write(b.Bytes().data(), b.Bytes().size())) return false;
  // The final pass rewrites existing bytes, so it must leave the running offsets alone.
  if (!final) {
    m_moviTagOffset = moviTag;
    m_written = b.Bytes().size();
  }
  return true;
}

bool CAviFileWriter::WriteChunk(uint32_t id, const void* data, uint32_t size, uint32_t flags) {
  const uint64_t padded = size + (size & 1u);
  // Room is reserved for the index as well: the entries so far, this one and the 8-byte "idx1"
  // header. Without it, Close could push the file past the limit.
  const uint64_t after = m_written + 8 + padded + kIndexEntryBytes * (m_index.size() + 1) + 8;
  if (after > kLargestFile) {
    m_file.Abandon();  // the file would outgrow its 32-bit sizes
    return false;
  }
  CBytes b;
  b.U32(id);
  b.U32(size);
  const uint8_t pad = 0;
  // Chunks start on even offsets, so an odd one gets a zero byte that its size field does not
  // count: 5 bytes are stored as 6.
  if (!m_file.Write(b.Bytes().data(), 8) || !m_file.Write(data, size) || ((size & 1u) && !m_file.Write(&pad, 1)))
    return false;
  // The offset points at the chunk's header, so it is taken before m_written advances; the first
  // frame gets 224 - 220 = 4.
  m_index.push_back({id, flags, static_cast<uint32_t>(m_written - m_moviTagOffset), size});
  m_written += 8 + padded;
  if (size > m_largestChunk) m_largestChunk = size;
  return true;
}

bool CAviFileWriter::WriteFrame(const void* pixels, uint32_t bytes) {
  if (!Good() || pixels == nullptr || bytes < m_sourceImageBytes) return false;
  // Bytes beyond the image size are ignored.
  if (!m_encoder) return WriteChunk(kUncompressedChunk, pixels, m_sourceImageBytes, kIndexKeyFrame);
  const bool key = m_encoder->Encode(static_cast<const uint8_t*>(pixels), &m_encoded);
  return WriteChunk(kCompressedChunk, m_encoded.data(), static_cast<uint32_t>(m_encoded.size()),
                    key ? kIndexKeyFrame : 0);
}

bool CAviFileWriter::Close() {
  if (!m_open) return false;
  bool ok = m_file.Good();
  if (ok) {
    // Taken before the index is appended, because the "movi" length must not include it, while the
    // RIFF length, from m_written, must.
    m_moviEnd = m_written;
    CBytes index;
    index.U32(kIdx1);
    index.U32(static_cast<uint32_t>(m_index.size() * kIndexEntryBytes));
    for (const SIndexEntry& e : m_index) {
      index.U32(e.chunkId);
      index.U32(e.flags);
      index.U32(e.offset);
      index.U32(e.size);
    }
    ok = m_file.Write(index.Bytes().data(), index.Bytes().size());
    m_written += index.Bytes().size();
  }
  // The chain stops at the first failure, so Commit is reached only with the index and final
  // headers written.
  ok = ok && std::fseek(m_file.Stream(), 0, SEEK_SET) == 0 && WriteHeaders(true);
  ok = ok && m_file.Commit();
  if (!ok) m_file.Abandon();
  m_open = false;
  m_encoder.reset();
  return ok;
}

// Also called with nothing open, by Open and the destructor.
void CAviFileWriter::Abandon() {
  m_file.Abandon();
  m_open = false;
  m_encoder.reset();
}

}  // namespace qv::media
