/*
 * Turns the bitmaps of a recording into 24-bit frames of an AVI file and reads the user's default
 * frame rate. SetUp starts the count for a run, and the first AddFrame opens the file, because the
 * stream's size comes from a real frame. The current frame is held in m_frame only while AddFrame
 * works on it. Close drops the writer but keeps the frame counter, so a new run needs SetUp first.
 */
#include "post/export/CAviWriter.h"

#include "common/runtime/qvutil_reg.h"
#include "post/export/DibFile.h"
#include "post/export/DibUtil.h"

namespace {

constexpr int32_t kDefaultRate = 10;
constexpr int32_t kLowestRate = 2;
constexpr int32_t kHighestRate = 2000;
constexpr uint32_t kQuality = 10000;
constexpr uint32_t kKeyFrameEvery = 15;

}  // namespace

int32_t GetAviFrameRate() {
  int32_t value = -1;
  // A stored -1 counts as unset and gives 10, while 0 is a real value and is raised to 2.
  if (!GetUserSetting(L"AviFrameRate", L"\\Results", &value, QV_SETTING_DWORD) || value == -1) return kDefaultRate;
  if (value < kLowestRate) return kLowestRate;
  if (value > kHighestRate) return kHighestRate;
  return value;
}

CAviWriter::CAviWriter() = default;

CAviWriter::~CAviWriter() {
  Close(false);
  FreeFrame();
}

void CAviWriter::SetUp(int32_t frameCount, const std::wstring&) {
  frameCounter = 0;
  declaredLength = frameCount;
}

void CAviWriter::FreeFrame() {
  if (m_frame != nullptr) FreeDIB(m_frame);
  m_frame = nullptr;
}

BITMAPINFOHEADER* CAviWriter::BitmapToDIB(HBITMAP bitmap, int32_t bits) {
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
  return DIBFromBitmap(nullptr, bitmap, static_cast<uint16_t>(bits), BI_RGB);
}

int32_t CAviWriter::Open() {
  if (m_frame == nullptr) return 0;
  // Set before the file is opened, because Close does nothing while it is false and the failure
  // path below relies on Close to drop the writer.
  isOpen = true;
  m_lastCloseWritten = false;
  streamInfo = {};
  streamInfo.type = qv::media::kStreamTypeVideo;
  streamInfo.handler = qv::media::kHandlerMsVideo1;
  streamInfo.scale = 1;
  // Rate over scale is the frames per second, so 10 over 1 plays ten; a rate of zero or less
  // becomes 1.
  streamInfo.rate = static_cast<uint32_t>(rate > 0 ? rate : 1);
  streamInfo.length = static_cast<uint32_t>(declaredLength > 0 ? declaredLength : 0);
  streamInfo.quality = kQuality;
  streamInfo.suggestedBufferSize = m_frame->biSizeImage;
  streamInfo.frameRight = m_frame->biWidth;
  streamInfo.frameBottom = m_frame->biHeight;
  options = {};
  options.type = qv::media::kStreamTypeVideo;
  options.keyFrameEvery = kKeyFrameEvery;
  options.flags = qv::media::kCompressKeyFrames | qv::media::kCompressDataRate | qv::media::kCompressValid;
  options.interleaveEvery = 1;
  if (compress != 0) {
    options.handler = qv::media::kHandlerMsVideo1;
    options.quality = kQuality;
    options.bytesPerSecond = 0;
    // Points into the options member itself, so a copy of the structure would still refer to this
    // object's handler.
    options.parameters = &options.handler;
    options.parameterBytes = sizeof options.handler;
  }
  m_file = std::make_unique<qv::media::CAviFileWriter>();
  if (!m_file->Open(fileName, streamInfo, options, *m_frame)) {
    Close(false);
    return 0;
  }
  return 1;
}

int32_t CAviWriter::AddFrame(HBITMAP bitmap) {
  FreeFrame();
  m_frame = BitmapToDIB(bitmap, 24);
  if (m_frame == nullptr) return 0;
  // Both conditions matter: after a Close that followed written frames the counter is not 0, so
  // the file is not reopened and the frame is answered with 0.
  if (frameCounter == 0 && !isOpen && Open() == 0) {
    FreeFrame();
    return 0;
  }
  int32_t written = 0;
  if (m_file && m_frame->biWidth == streamInfo.frameRight - streamInfo.frameLeft &&
      m_frame->biHeight == streamInfo.frameBottom - streamInfo.frameTop) {
    const uint8_t* pixels = DibPixelsPtr(m_frame);
    if (m_file->WriteFrame(pixels, m_frame->biSizeImage)) {
      ++frameCounter;
      written = 1;
    }
  }
  FreeFrame();
  return written;
}

void CAviWriter::Close(bool) {
  if (!isOpen) return;
  m_lastCloseWritten = m_file && m_file->Close();
  m_file.reset();
  isOpen = false;
}
