// Compressed sub-streams of the block file.
//
// A CZStream puts zlib between the caller and a FILE that belongs to someone
// else. A sub-stream is one complete zlib stream (RFC 1950: header, deflate
// data, Adler-32), level 2, window bits 15, memory level 8, default
// strategy; it carries no length of its own, the enclosing block's size
// covers it. Reading leaves the FILE exactly behind the zlib stream, so plain
// items or the next block may follow.
//
// The typed helpers (dbl_read2, int_write2, ...) work on the current stream
// of the calling thread, so block readers and writers can stream arrays
// without passing a stream around, and writers on different threads can
// stream blocks of their own at the same time. A user that needs its own
// stream while another is current saves and restores it.
//
// Misuse throws an int: -1 when an open stream is opened again, -2 when a
// stream is written while not writing or read while not reading.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// Buffer size of both sides of a stream.
inline constexpr uint32_t ZSTREAM_BUFFER_SIZE = 4096;
// Compression level of every sub-stream of the block files.
inline constexpr int ZSTREAM_LEVEL = 2;
// zlib (RFC 1950) framing with a 32 KiB window, zlib's default memory level.
inline constexpr int ZSTREAM_WINDOW_BITS = 15;
inline constexpr int ZSTREAM_MEMORY_LEVEL = 8;

// A stream read whose data inflates to at most this many bytes is inflated
// whole when opened, so it is inflated once; a larger one is checked to its
// end by that same pass (its output beyond the limit dropped) and inflated
// again while it is read, so that what a reader holds at a time stays
// bounded whatever the file claims. A model's coordinate stack of a few
// hundred thousand cells inflates to tens of MiB in one stream.
inline constexpr uint32_t ZSTREAM_WHOLE_LIMIT = 256u << 20;
// The limit in force (ZSTREAM_WHOLE_LIMIT unless set); tests set a small
// one to reach the stepped read with small streams. Set it while no
// stream is read.
uint32_t zstream_whole_limit();
void zstream_set_whole_limit(uint32_t bytes);

inline constexpr int ZSTREAM_ERROR_REOPEN = -1;
inline constexpr int ZSTREAM_ERROR_MODE = -2;

class CDeflateWorker;
class CQueuedStream;

// What a sequence of written bytes is known by: its length and two 64-bit
// multiplicative hashes of its 8-byte words (of different constants).
// Sequences of equal fingerprints are taken as the same bytes (a chance of
// about 2^-128 for two that differ).
struct SStreamFingerprint {
  uint64_t bytes = 0;
  uint64_t mix = 0;
  uint64_t mix2 = 0;
  void Add(const void* data, size_t n);
  bool operator==(const SStreamFingerprint&) const = default;
};

class CZStream {
 public:
  enum Mode : int32_t { kClosed = 0, kReading = 1, kWriting = 2 };

  CZStream();
  virtual ~CZStream();
  CZStream(const CZStream&) = delete;
  CZStream& operator=(const CZStream&) = delete;

  // Both return false when zlib cannot be initialised; the stream stays closed.
  bool OpenWrite(FILE* stream, int compression_level);
  // A write stream that adds its bytes to `sink` instead of deflating
  // them: nothing reaches the FILE.
  bool OpenFingerprint(FILE* stream, SStreamFingerprint* sink);
  bool OpenRead(FILE* stream);
  // A read stream inflated as it is read, through a buffer of its own,
  // with nothing held whole: for a stream whose reader copies every byte
  // into storage of its own anyway. zlib checks its Adler-32 at its end,
  // so damage may show only there: Close inflates what the reader left
  // and fails when the stream did not end sound.
  bool OpenReadInSteps(FILE* stream);

  // Bytes taken; fewer than n only after a write of the FILE failed.
  size_t Write(const void* bytes, size_t n);
  // Write for bytes that fit the input buffer without filling it, in the
  // caller's line: the typed helpers' many small writes (a count, an index)
  // take this path. False, with nothing taken, when Write must take them.
  bool WriteIntoBuffer(const void* bytes, size_t n) {
    if (mode != kWriting || write_failed || n >= in_size - static_cast<uint32_t>(pos)) return false;
    std::memcpy(in_buf.get() + pos, bytes, n);
    pos += static_cast<int32_t>(n);
    return true;
  }
  // Bytes delivered; fewer than n at the end of the data or on an error.
  size_t Read(void* buffer, size_t n);
  // Compresses the gathered input; false when the FILE refused the output.
  bool FlushBuffer(bool final);
  // 1 when new output is ready, 0 at the end of the data, -1 on an error.
  int Refill();
  // Writes the rest with the final flush and flushes the FILE.
  bool Finish();
  // Ends the zlib state; false when finishing a written stream failed, or
  // when a stream opened by OpenReadInSteps is damaged or cut.
  // close_file would also close the FILE; the block code always passes 0.
  bool Close(int close_file);
  // Read for a stream inflated whole, in the caller's line: the typed
  // helpers' many small reads (a count, an index) take this path.
  size_t ReadFromWhole(void* buffer, size_t n) {
    const size_t left = whole_size - static_cast<uint32_t>(pos);
    const size_t step = n < left ? n : left;
    std::memcpy(buffer, whole + pos, step);
    pos += static_cast<int32_t>(step);
    return step;
  }
  bool IsWhole() const { return whole != nullptr && mode == kReading; }
  // Read for a stream read in steps whose inflated bytes at hand hold all
  // `n`, in the caller's line; false, with nothing taken, otherwise.
  bool ReadFromStep(void* buffer, size_t n) {
    if (mode != kReading || whole != nullptr || n > produced() - static_cast<uint32_t>(pos)) return false;
    std::memcpy(buffer, out_buf.get() + pos, n);
    pos += static_cast<int32_t>(n);
    return true;
  }
  // Reading a stream inflated whole: the bytes not handed out yet; else -1.
  int64_t WholeBytesLeft() const {
    return whole != nullptr ? static_cast<int64_t>(whole_size) - pos : -1;
  }

  int32_t mode = kClosed;
  int32_t pos = 0;          // writing: bytes gathered; reading: bytes handed out
  int32_t level = ZSTREAM_LEVEL;
  uint32_t in_size = ZSTREAM_BUFFER_SIZE;
  uint32_t out_size = ZSTREAM_BUFFER_SIZE;
  uint8_t at_end = 0;       // reading: the end of the compressed data was met
  bool ended_sound = false;   // reading in steps: zlib met the stream's end, its check matched
  bool check_at_close = false;  // opened by OpenReadInSteps
  bool write_failed = false;  // writing: the FILE refused some output
  FILE* file = nullptr;     // not owned
  // Writing and deflating: also adds the bytes to this, buffer by buffer
  // as OpenFingerprint's stream would (zstream_fingerprint_deflated_writes).
  SStreamFingerprint* tee = nullptr;

 private:
  uint32_t produced() const { return out_size - zs.avail_out; }
  // Writing: deflates `n` gathered bytes with `flush` and writes the output
  // as it comes; false when the FILE refused some of it.
  bool DeflateBytes(const uint8_t* bytes, uint32_t n, int flush);
  // Writing: a full input buffer, deflated here or handed to the worker.
  bool TakeFullBuffer();
  // Writing: everything handed to the worker is deflated and written.
  void DrainWorker();
  // Writing a queued stream: hands the rest to its thread.
  bool FinishQueued();
  enum class WholeRead { kRead, kDamaged, kTooLarge, kUnchecked };
  WholeRead InflateWhole(FILE* stream);
  // Takes the stream at the FILE's position where a thread inflated it
  // ahead; false when it did not.
  bool TakeInflatedAhead(FILE* stream);
  void DropWhole();
  // Reading in steps: inflates the rest, output dropped; true when the
  // stream ended and its check matched.
  bool EndsSound();
  // Reading in steps with the sum taken here: the last four input bytes
  // taken, across steps (`n` more taken from `bytes`).
  void KeepTail(const uint8_t* bytes, uint32_t n);
  bool own_check = false;  // the sum is taken here, not by zlib
  uint32_t check = 1;      // Adler-32 of the output so far
  uint32_t step_input = 0;  // bytes read into in_buf by the last fread
  uint8_t tail[4] = {0, 0, 0, 0};

  z_stream zs{};
  std::unique_ptr<uint8_t[]> in_buf;
  std::unique_ptr<uint8_t[]> out_buf;
  // Reading a stream that inflates to at most zstream_whole_limit() bytes:
  // all of it, inflated and checked once when opened; `pos` counts into it.
  uint8_t* whole = nullptr;
  uint32_t whole_size = 0;
  uint32_t whole_capacity = 0;
  // Writing a long stream with threads to spare: full input buffers are
  // deflated on a thread of their own while the caller gathers the next.
  std::unique_ptr<CDeflateWorker> worker;
  bool worker_tried = false;
  SStreamFingerprint* sink = nullptr;  // OpenFingerprint's
  // Writing into a FILE whose block file queues its writes (write_queue.h):
  // the stream's bytes deflate on a thread into the queue, not the FILE.
  std::shared_ptr<CQueuedStream> queued;
  uint64_t queued_buffers = 0;
};

// ---- stream objects ----
// flag non-zero: writing at `level`; 0: reading. Null when zlib cannot start.
CZStream* zstream_open(FILE* stream, int flag, int level);
size_t zstream_write(CZStream* stream, const void* bytes, size_t n);
size_t zstream_read(CZStream* stream, void* buffer, size_t n);
// Finishes and destroys the stream; the FILE stays open. 1 on success, 0
// when the written data could not all be put to the FILE.
int zstream_close(CZStream* stream);
// The read opens of this thread refused so far because the stream was
// damaged or cut. A reader that takes a missing block as absent compares
// it before and after, so a damaged block fails the read instead.
int64_t zstream_refused_count();

// While on, the write streams that the calling thread writes into a FILE
// deflate on this thread alone, without a thread of their own: for writers
// that already run side by side on the runtime's threads.
void zstream_deflate_on_this_thread(bool on);
// While a fingerprint is set, the write streams opened (zstream_open,
// stream_open_write2) add the bytes written to them to it, in the order
// written, instead of deflating them, and write nothing to their FILE;
// null ends it. Block writers run this way give the fingerprint of what
// they would write without the cost of deflating it. One thread at a time.
void zstream_fingerprint_writes(SStreamFingerprint* sink);
// While a fingerprint is set, the write streams opened deflate and write
// as always and also add the bytes written to them to it, giving the same
// fingerprint as zstream_fingerprint_writes would; null ends it. One
// thread at a time.
void zstream_fingerprint_deflated_writes(SStreamFingerprint* sink);

// ---- the current stream (the calling thread's) ----
CZStream* stream_open_write2(FILE* stream);  // level 2; null on failure
CZStream* stream_open_read2(FILE* stream);   // null on failure
// A read stream inflated as it is read (CZStream::OpenReadInSteps), for the
// largest streams: its damage shows at stream_close2, which then returns 0
// and counts the stream as refused (zstream_refused_count).
CZStream* stream_open_read_in_steps2(FILE* stream);
int stream_close2();  // 1 on success, 0 on a failed write or a damaged stream read in steps
void stream_save2();
void stream_restore2();
CZStream* stream_current2();
// The bytes of the current read stream not handed out yet where it was
// inflated whole (a reader may size its memory by them); else -1.
int64_t stream_whole_bytes_left2();
// Reads and discards n bytes in steps of 4096 and a last step of n mod 4096;
// returns the byte count of that last step.
int skip_read2(int n);

// ---- typed helpers over the current stream ----
// Each moves n items and returns the number of whole items moved, logging
// "<name> failed\n" when that is not n.
int dbl_read2(double* buf, int n);
int dbl_write2(const double* buf, int n);
int flt_read2(float* buf, int n);
int flt_write2(const float* buf, int n);
int int_read2(int32_t* buf, int n);
int int_write2(const int32_t* buf, int n);
int long_read2(int32_t* buf, int n);
int long_write2(const int32_t* buf, int n);
int shrt_read2(int16_t* buf, int n);
int shrt_write2(const int16_t* buf, int n);
int chr_read2(char* buf, int n);
int chr_write2(const char* buf, int n);
int uchr_read2(unsigned char* buf, int n);
int uchr_write2(const unsigned char* buf, int n);

// Clears the calling thread's current and saved streams (tests).
void zstream_reset();

// Gives back the inflate buffers that closed read streams left for the
// next ones (up to 64 MiB, kept for the rest of the process otherwise): for
// a process that has read its files and goes on without them, as the solver
// after its load.
void zstream_release_spare_buffers();

// ---- inflating ahead ----
// Where a compressed stream is expected in a file: it starts at `offset`
// and must end by `end` (the end of its block).
struct SInflateSpan {
  int64_t offset = 0;
  int64_t end = 0;
};
// Inflates the streams at `spans` of the file open (for reading alone) as
// `stream` on a thread of its own, one after the other in the order given,
// while the file's reader works on what it read before. A stream opened at
// one of those offsets then takes what the thread inflated (waiting for it
// if it is under way) and the FILE goes right behind it, as a stream
// inflated when opened leaves it. A stream that the thread could not
// inflate whole and checked within its span, or that a reader opens first,
// is inflated when opened as before, so what a reader gets never depends on
// the thread. With one thread (TEVLOR_THREADS=1), or when no thread can
// start, nothing is read ahead. One set of spans per FILE; a new call
// replaces the last.
void zstream_inflate_ahead(FILE* stream, const std::vector<SInflateSpan>& spans);
// Stops the thread of `stream` and frees what it inflated that no stream
// took. Call it before the FILE is closed.
void zstream_inflate_ahead_end(FILE* stream);
