// Writing a block file whose compressed sub-streams deflate side by side.
//
// While a CFldFile queues its writes (CFldFile::QueueWrites), what is
// written to it goes to an ordered list of pieces in memory instead of the
// FILE: plain bytes as they come, and each compressed sub-stream as a
// CQueuedStream that deflates the stream's input on an aside thread,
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
#include <vector>

#include "common/blockfile/zstream.h"
#include "common/runtime/aside_threads.h"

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

// The input batches that the streams of one queue hold at a time, handed
// over and not yet deflated: the writer waits for a thread to deflate one
// while all are taken, so the memory it runs ahead with stays bounded.
class CBatchBudget {
 public:
  explicit CBatchBudget(size_t batches) : m_limit(batches) {}
  void Take();
  void GiveBack();

 private:
  std::mutex m_mutex;
  std::condition_variable m_freed;
  size_t m_limit;
  size_t m_taken = 0;
};

// One compressed sub-stream of a queued file, deflated into memory on a
// thread of its own (on the caller's thread when none could start). Full
// input buffers go over in batches of 64 (256 KiB), as many as the queue's
// budget allows, so that the writer can go on to the next blocks while the
// thread still deflates this one.
class CQueuedStream {
 public:
  static constexpr uint32_t kBatchBuffers = 64;

  // Input buffers of `in_size` bytes, output in steps of `out_size`, the
  // batches handed over counted in `budget`; null when zlib cannot start
  // at `level`.
  static std::shared_ptr<CQueuedStream> Start(int level, uint32_t in_size, uint32_t out_size,
                                              std::shared_ptr<CBatchBudget> budget);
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
  // The compressed bytes go in chunks of kOutputChunk bytes; Take hands
  // put(bytes, count) those ready and not taken yet (every full chunk, and
  // the last one once the stream is done) and frees them. True when that
  // was the end of the stream.
  static constexpr size_t kOutputChunk = size_t{256} << 10;
  template <class Put>
  bool Take(Put put);
  // Compressed bytes; final once the stream is done.
  uint64_t OutputSize();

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
  std::shared_ptr<CBatchBudget> m_budget;
  std::unique_ptr<uint8_t[]> m_out;
  SBatch m_gathering;            // the writer's side
  std::vector<uint8_t> m_tail;
  // Chunks of output; the thread fills the last, the writer takes the full
  // ones (under the lock: the list grows as the thread goes).
  std::vector<std::unique_ptr<uint8_t[]>> m_output;
  uint64_t m_output_size = 0;  // the thread's count
  uint64_t m_full_size = 0;    // bytes in full chunks (all once done), under the lock
  size_t m_taken_chunks = 0;   // the writer's
  bool m_finish_called = false;   // the writer's side only
  std::mutex m_mutex;
  std::condition_variable m_wake, m_progress;
  std::deque<SBatch> m_pending;  // handed over, not deflated yet
  std::vector<SBatch> m_spare;   // deflated, for the writer to fill again
  bool m_final_queued = false;
  bool m_finished = false;  // the tail was deflated (or the stream failed)
  bool m_failed = false;
  bool m_stop = false;
  CAsideTask m_task;  // not started when the stream deflates inline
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
  // The budget of the queue's streams: kBudgetBatches batches (32 MiB of
  // input) handed over at a time. A large mesh file's streams run to tens
  // of MiB each: with this much the writer gets past one still deflating
  // and gathers the next, so that their threads deflate side by side
  // instead of one after the other at the pace of the slowest.
  static constexpr size_t kBudgetBatches = 128;
  const std::shared_ptr<CBatchBudget>& Budget() const { return m_budget; }
  // Writes the closed blocks whose streams are done, in order: the writer
  // calls it between batches of a long stream, so that what the earlier
  // blocks deflated does not wait in memory for the stream's end.
  void WriteDone() { Pump(false, false); }
  // Writes everything, waiting for every stream; true when the FILE took
  // all of it.
  bool Finish();

 private:
  struct SPiece {
    std::vector<uint8_t> bytes;
    std::shared_ptr<CQueuedStream> stream;
    bool written = false;  // gone to the FILE (and its memory freed)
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
  // Writes what is ready of the front unit, from where it stopped; true
  // once it is all written (with `wait`, after its streams' ends), its
  // size field then patched in the FILE. Of a unit still `open` the last
  // plain piece, which may grow, waits, and the unit is never done.
  bool WriteFront(SUnit* unit, bool wait, bool open);
  void Put(const uint8_t* bytes, size_t n);
  size_t RunningStreams();

  FILE* m_file;
  int m_running;
  std::shared_ptr<CBatchBudget> m_budget;
  std::deque<SUnit> m_units;
  bool m_failed = false;
  // The front unit while it is written: its offset in the FILE, the piece
  // reached and the bytes written so far.
  bool m_front_started = false;
  int64_t m_front_offset = 0;
  size_t m_front_piece = 0;
  int64_t m_front_bytes = 0;
};

template <class Put>
bool CQueuedStream::Take(Put put) {
  const size_t first = m_taken_chunks;
  size_t last = 0;
  uint64_t ready = 0;
  bool done = false;
  std::vector<const uint8_t*> chunks;
  {
    // the thread may grow the list meanwhile: the chunks' addresses are
    // read under the lock, their bytes (which it no longer writes) after
    std::lock_guard<std::mutex> lock(m_mutex);
    done = m_finished;
    ready = m_full_size;
    last = static_cast<size_t>((ready + kOutputChunk - 1) / kOutputChunk);
    for (size_t k = first; k < last; ++k) chunks.push_back(m_output[k].get());
  }
  for (size_t k = first; k < last; ++k) {
    const uint64_t begin = uint64_t{k} * kOutputChunk;
    put(chunks[k - first], static_cast<size_t>(std::min<uint64_t>(ready - begin, kOutputChunk)));
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t k = first; k < last; ++k) m_output[k].reset();
  m_taken_chunks = last;
  return done;
}

// The queue of writes registered for `file` by CFldFile::QueueWrites, or
// null; a stream opened for writing on such a FILE joins it.
CWriteQueue* write_queue_of(FILE* file);
void write_queue_register(FILE* file, CWriteQueue* queue);
void write_queue_unregister(FILE* file);
