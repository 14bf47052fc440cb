// Writing a block file whose compressed sub-streams deflate side by side.
//
// While a CFldFile queues its writes (CFldFile::QueueWrites), what is
// written to it goes to an ordered list of pieces in memory instead of the
// FILE: plain bytes as they come, and each compressed sub-stream as a
// CQueuedStream that deflates the stream's input on a thread of its own,
// with the same zlib calls in the same order as a stream written straight
// to the FILE. The writer goes on to the next block while a stream still
// deflates, so the streams of consecutive blocks deflate at the same time.
// A block's size field is filled in once all its pieces are done, and the
// pieces go to the FILE in order: the file's bytes are those of writing it
// straight.
#pragma once

#include <zlib.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/blockfile/zstream.h"

// Deflates `n` bytes with `flush` through `zs`, whose output buffer is
// `out` of `out_size` bytes, handing each output chunk to sink(bytes,
// count); false when the sink refused some of it. Both ways of writing a
// stream go through here, so their compressed bytes are the same.
template <class Sink>
bool zlib_deflate_bytes(z_stream* zs, uint8_t* out, uint32_t out_size, const uint8_t* bytes, uint32_t n,
                        int flush, Sink sink) {
  bool written = true;
  zs->next_in = const_cast<uint8_t*>(bytes);
  zs->avail_in = static_cast<uInt>(n);
  int result = Z_OK;
  do {
    result = deflate(zs, flush);
    if (result != Z_OK && result != Z_STREAM_END) break;
    const uint32_t ready = out_size - zs->avail_out;
    if (ready > 0) {
      if (!sink(out, ready)) written = false;
      zs->next_out = out;
      zs->avail_out = out_size;
    }
  } while (zs->avail_in > 0 || result == Z_OK);
  return written;
}

// One compressed sub-stream of a queued file, deflated into memory on a
// thread of its own (on the caller's thread when none could start). Full
// input buffers go over in batches of 64; the writer runs ahead of the
// thread by up to kPendingBatches batches (64 MiB of input), so that it can
// go on to the next blocks while the thread still deflates this one.
class CQueuedStream {
 public:
  static constexpr uint32_t kBatchBuffers = 64;
  static constexpr size_t kPendingBatches = 256;

  // Input buffers of `in_size` bytes, output in steps of `out_size`; null
  // when zlib cannot start at `level`.
  static std::shared_ptr<CQueuedStream> Start(int level, uint32_t in_size, uint32_t out_size);
  ~CQueuedStream();
  CQueuedStream(const CQueuedStream&) = delete;
  CQueuedStream& operator=(const CQueuedStream&) = delete;

  // One full input buffer; false once the stream failed (memory ran out).
  bool Add(const uint8_t* buffer);
  // The last `n` bytes, deflated with the finishing flush after the rest;
  // returns at once.
  void Finish(const uint8_t* tail, uint32_t n);
  // Waits for the end of the stream; true when it was deflated whole
  // (false at once for a stream not finished yet).
  bool Wait();
  bool Finishing() const { return m_finish_called; }
  bool Done();
  const std::vector<uint8_t>& Output() const { return m_output; }

 private:
  struct SBatch {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t count = 0;  // full buffers in it
  };

  CQueuedStream() = default;
  bool Init(int level, uint32_t in_size, uint32_t out_size);
  bool Deflate(const uint8_t* bytes, uint32_t n, int flush);
  // Hands the gathered batch to the thread; `final` after the last one.
  void Submit(bool final);
  void Run();
  bool DeflateBatch(const SBatch& batch, bool final);

  z_stream m_zs{};
  bool m_zs_ready = false;
  uint32_t m_in_size = 0, m_out_size = 0;
  std::unique_ptr<uint8_t[]> m_out;
  SBatch m_gathering;            // the writer's side
  std::vector<uint8_t> m_tail;
  std::vector<uint8_t> m_output;  // the thread's until the stream is done
  bool m_finish_called = false;   // the writer's side only
  std::mutex m_mutex;
  std::condition_variable m_wake, m_progress;
  std::deque<SBatch> m_pending;  // handed over, not deflated yet
  std::vector<SBatch> m_spare;   // deflated, for the writer to fill again
  bool m_final_queued = false;
  bool m_finished = false;  // the tail was deflated (or the stream failed)
  bool m_failed = false;
  bool m_stop = false;
  std::thread m_thread;  // not joinable when the stream deflates inline
};

// The pieces of a queued file in order, grouped into units: a block from
// its id to its end, or plain bytes outside any block. Every unit but the
// last is closed.
class CWriteQueue {
 public:
  // `running` streams at most deflate at a time.
  CWriteQueue(FILE* file, int running);
  ~CWriteQueue();
  CWriteQueue(const CWriteQueue&) = delete;
  CWriteQueue& operator=(const CWriteQueue&) = delete;

  bool Append(const void* bytes, size_t n);
  // A block begins with the bytes that follow; its size field is the
  // 4 bytes appended after the next MarkSizeField.
  void BeginBlock();
  void MarkSizeField();
  // Closes the block begun last and writes what is done; false once a
  // write failed.
  bool EndBlock();
  // A stream's place among the pieces; waits while `running` streams
  // still deflate. False while another stream of the file is open: the
  // bytes of streams open together interleave in the FILE, which a queue
  // cannot repeat.
  bool AddStream(std::shared_ptr<CQueuedStream> stream);
  // Writes everything, waiting for every stream; true when the FILE took
  // all of it.
  bool Finish();

 private:
  struct SPiece {
    std::vector<uint8_t> bytes;
    std::shared_ptr<CQueuedStream> stream;
  };
  struct SUnit {
    std::vector<SPiece> pieces;
    bool block = false;
    bool ended = false;       // EndBlock came: the size field gets the payload's size
    int64_t size_field = -1;  // offset in the first piece
  };
  // Writes the closed units at the front whose streams are done (all of
  // them, waiting for their streams, with `wait`).
  void Pump(bool wait, bool include_open);
  bool WriteUnit(SUnit* unit);
  size_t RunningStreams();

  FILE* m_file;
  int m_running;
  std::deque<SUnit> m_units;
  bool m_failed = false;
};

// The queue of writes registered for `file` by CFldFile::QueueWrites, or
// null; a stream opened for writing on such a FILE joins it.
CWriteQueue* write_queue_of(FILE* file);
void write_queue_register(FILE* file, CWriteQueue* queue);
void write_queue_unregister(FILE* file);
