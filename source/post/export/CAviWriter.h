// CAviWriter: the AVI file of an animation's recording. The player sets
// the file name, the rate and the compression flag, calls SetUp before a
// run, AddFrame for each drawn frame (the file is opened at the first) and
// Close when the run ends. Frames are 24-bit device-independent bitmaps
// taken from the view's bitmap; with the compression flag set they are
// encoded with the Microsoft Video 1 codec.
//
// The recording goes to a temporary file beside the target, and Close
// always completes it (header lengths of the frames written, the index)
// before it replaces the target; a write that fails makes AddFrame answer
// 0 and leaves the previous target untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/gfx.h"
#include "platform/media/avi_writer.h"

// The frame rate of a new animation: the user's "AviFrameRate" under
// \Results; 10 when absent, unreadable or -1; clamped to 2 .. 2000.
int32_t GetAviFrameRate();

class CAviWriter {
 public:
  CAviWriter();
  // Close without finalising.
  ~CAviWriter();
  CAviWriter(const CAviWriter&) = delete;
  CAviWriter& operator=(const CAviWriter&) = delete;

  // Frame counter 0, declared length `frameCount`. The temporary file of
  // the recording lies beside the target, so `temporaryFolder` is not
  // needed by this writer; the player passes the project folder.
  void SetUp(int32_t frameCount, const std::wstring& temporaryFolder);
  // Opens the file for the current frame bitmap: 1, or 0 (closed again).
  int32_t Open();
  // Appends the bitmap as the next frame: 1 written, 0 not (no bitmap,
  // the file cannot be opened, a size other than the first frame's, or a
  // write failed).
  int32_t AddFrame(HBITMAP bitmap);
  // Completes the file and puts it in place of the target. `finalise`
  // says whether the run reached its last frame; the file is complete
  // either way.
  void Close(bool finalise);
  // A packed DIB of the bitmap (40-byte header, 2^bits colour entries for
  // bits <= 8, rows padded to 32 bits) on the process heap, or null.
  static BITMAPINFOHEADER* BitmapToDIB(HBITMAP bitmap, int32_t bits);

  std::wstring fileName;
  int32_t rate = 2;
  int32_t compress = 1;
  int32_t frameCounter = 0;
  int32_t declaredLength = 10;
  bool isOpen = false;
  qv::media::SAviStreamInfo streamInfo;
  qv::media::SAviCompressOptions options;

  // Whether the last Close put a complete file in place of the target.
  bool LastCloseWritten() const { return m_lastCloseWritten; }

 private:
  void FreeFrame();

  BITMAPINFOHEADER* m_frame = nullptr;  // the frame being written
  std::unique_ptr<qv::media::CAviFileWriter> m_file;
  bool m_lastCloseWritten = false;
};
