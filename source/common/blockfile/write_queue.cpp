// Queued writes of a block file: streams deflated on threads of their own,
// pieces written in order (see write_queue.h).
#include "common/blockfile/write_queue.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

// Blocks written to a FILE are held as units of pieces, a piece being plain bytes or a compressed
// stream that deflates on its own thread. The writer copies buffers into batches and hands them to
// the stream's thread; a shared budget makes the writer wait when too many batches are
// outstanding. Pieces reach the FILE strictly in order, from the front unit on, and a block's size
// is patched once its last piece is out. A stream must be finished before the next is added. The
// registry finds the queue belonging to a FILE.
std::mutex registry_mutex;
std::vector<std::pair<FILE*, CWriteQueue*>> registry;

}  // namespace

/* ======================================================================== */
/* CBatchBudget                                                             */

void CBatchBudget::Take() {
  // Blocks the writer until a batch is given back; streams sharing the budget compete for the same
  // m_limit.
  std::unique_lock<std::mutex> lock(m_mutex);
  m_freed.wait(lock, [this] { return m_taken < m_limit; });
  ++m_taken;
}

void CBatchBudget::GiveBack() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_taken;
  }
  m_freed.notify_all();
}

/* ======================================================================== */
/* CQueuedStream                                                            */

std::shared_ptr<CQueuedStream> CQueuedStream::Start(int level, uint32_t in_size, uint32_t out_size,
                                                    std::shared_ptr<CBatchBudget> budget) {
  std::shared_ptr<CQueuedStream> stream(new CQueuedStream());
  if (!stream->Init(level, in_size, out_size)) return nullptr;
  // Set before the thread starts, since Run reads it. The thread gets a raw pointer, which stays
  // valid because the destructor waits for the thread; an owning pointer would keep the stream
  // alive from within its own thread.
  stream->m_budget = std::move(budget);
  // Without a thread the writer deflates each buffer itself, into memory as well.
  stream->m_task.Start([raw = stream.get()] { raw->Run(); });
  return stream;
}

bool CQueuedStream::Init(int level, uint32_t in_size, uint32_t out_size) {
  if (deflateInit2(&m_zs, level, Z_DEFLATED, ZSTREAM_WINDOW_BITS, ZSTREAM_MEMORY_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  // Set before the allocations below, which may throw: the destructor then still ends the zlib
  // state.
  m_zs_ready = true;
  m_in_size = in_size;
  m_out_size = out_size;
  m_out.reset(new uint8_t[out_size]);
  m_gathering.bytes.reset(new uint8_t[size_t{kBatchBuffers} * in_size]);
  m_zs.next_out = m_out.get();
  m_zs.avail_out = out_size;
  return true;
}

CQueuedStream::~CQueuedStream() {
  {
    // The thread first works off the batches already handed over, then returns. Only after that
    // may deflateEnd touch m_zs, which the thread uses without a lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_task.Wait();
  if (m_zs_ready) deflateEnd(&m_zs);
}

// Appends the deflated bytes to a list of fixed-size chunks. The lock covers the list and the
// published size, not the copy, because bytes beyond m_full_size are not yet offered to the
// writer.
bool CQueuedStream::Deflate(const uint8_t* bytes, uint32_t n, int flush) {
  return zlib_deflate_bytes(&m_zs, m_out.get(), m_out_size, bytes, n, flush, [this](const uint8_t* out, uint32_t count) {
    while (count > 0) {
      const size_t used = static_cast<size_t>(m_output_size % kOutputChunk);
      uint8_t* chunk = nullptr;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (used == 0) {
          try {
            m_output.emplace_back(new (std::nothrow) uint8_t[kOutputChunk]);
          } catch (const std::bad_alloc&) {
            return false;
          }
        }
        chunk = m_output.back().get();
      }
      if (chunk == nullptr) return false;
      const uint32_t step = static_cast<uint32_t>(std::min<size_t>(count, kOutputChunk - used));
      std::memcpy(chunk + used, out, step);
      m_output_size += step;
      out += step;
      count -= step;
      // Only whole chunks are published while the stream runs. After two and a half chunks of
      // output m_full_size stands at two; the last half is added when the stream finishes.
      if (m_output_size % kOutputChunk == 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_full_size = m_output_size;
      }
    }
    return true;
  });
}

// Takes exactly m_in_size bytes; a shorter rest belongs in Finish. With a thread, a deflate
// failure shows up only in a later call or in Wait. With 16384-byte buffers, the third one of a
// batch lands at offset 32768.
bool CQueuedStream::Add(const uint8_t* buffer) {
  if (!m_task.Started()) {
    if (!m_failed && !Deflate(buffer, m_in_size, Z_NO_FLUSH)) m_failed = true;
    return !m_failed;
  }
  if (m_gathering.bytes == nullptr) return false;  // memory ran out for a batch
  std::memcpy(m_gathering.bytes.get() + size_t{m_gathering.count} * m_in_size, buffer, m_in_size);
  if (++m_gathering.count == kBatchBuffers) Submit(false);
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_failed && m_gathering.bytes != nullptr;
}

void CQueuedStream::Finish(const uint8_t* tail, uint32_t n) {
  if (m_finish_called) return;
  m_finish_called = true;
  // The tail is copied because the thread may deflate it after the caller's buffer is gone. When
  // the copy fails the stream is marked failed but still submitted, so that the thread reaches its
  // end and Wait returns.
  try {
    m_tail.assign(tail, tail + n);
  } catch (const std::bad_alloc&) {
    m_tail.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failed = true;
  }
  if (m_task.Started()) {
    Submit(true);
    return;
  }
  if (!m_failed && !DeflateBatch(SBatch{}, true)) m_failed = true;
  m_full_size = m_output_size;
  m_finished = true;
}

void CQueuedStream::Submit(bool final) {
  SBatch next;
  const bool handing = m_gathering.bytes != nullptr;
  // Must come before m_mutex is locked: the thread needs that mutex to fetch the batches whose
  // completion frees the budget, so waiting with it held could block both sides.
  if (handing && m_budget != nullptr) m_budget->Take();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The last batch and the final flag change under one lock, so the thread cannot take that
    // batch for an ordinary one. It may be partly filled or empty.
    if (handing) m_pending.push_back(std::move(m_gathering));
    m_final_queued = final;
    if (!m_spare.empty()) {
      next = std::move(m_spare.back());
      m_spare.pop_back();
    }
  }
  m_wake.notify_one();
  if (final) return;
  if (next.bytes == nullptr) next.bytes.reset(new (std::nothrow) uint8_t[size_t{kBatchBuffers} * m_in_size]);
  next.count = 0;
  m_gathering = std::move(next);
  if (m_gathering.bytes == nullptr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failed = true;
  }
}

bool CQueuedStream::DeflateBatch(const SBatch& batch, bool final) {
  bool ok = true;
  for (uint32_t k = 0; k < batch.count && ok; ++k) {
    ok = Deflate(batch.bytes.get() + size_t{k} * m_in_size, m_in_size, Z_NO_FLUSH);
  }
  if (ok && final) ok = Deflate(m_tail.data(), static_cast<uint32_t>(m_tail.size()), Z_FINISH);
  // The zlib state is released here, on failure too, so a finished stream waiting for its turn in
  // the file keeps no deflate memory.
  if (final) {
    deflateEnd(&m_zs);
    m_zs_ready = false;
  }
  return ok;
}

// Batches in the order handed over; the tail after the last one. A failed
// stream drops what comes after the failure.
void CQueuedStream::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || !m_pending.empty() || m_final_queued; });
    if (m_pending.empty() && !m_final_queued) return;  // stopped with nothing handed over
    SBatch batch;
    if (!m_pending.empty()) {
      batch = std::move(m_pending.front());
      m_pending.pop_front();
    }
    // Judged after the pop: with two batches pending and the final flag set, the first round gives
    // false and the second true, so the tail follows the last batch.
    const bool final = m_final_queued && m_pending.empty();
    const bool failed = m_failed;
    lock.unlock();
    // An already failed stream skips the deflating but runs through the rest of the loop, so
    // budget, spares and the finished flag are still handled.
    bool ok = failed;
    try {
      ok = ok || DeflateBatch(batch, final);
    } catch (...) {
      ok = false;  // the stream fails, as when its output ran short
    }
    // Given back for dropped batches as well; otherwise a writer waiting in Take could hang.
    if (batch.bytes != nullptr && m_budget != nullptr) m_budget->GiveBack();
    lock.lock();
    if (!ok) m_failed = true;
    // a spare or two for the writer; the rest of the memory goes back
    if (batch.bytes != nullptr && m_spare.size() < 2) m_spare.push_back(std::move(batch));
    if (final) {
      m_full_size = m_output_size;
      m_finished = true;
    }
    m_progress.notify_all();
    if (final) return;
  }
}

bool CQueuedStream::Wait() {
  // Without Finish the thread never sets m_finished, so waiting would not end.
  if (!m_finish_called) return false;
  if (!m_task.Started()) return !m_failed;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_progress.wait(lock, [this] { return m_finished; });
  return !m_failed;
}

uint64_t CQueuedStream::OutputSize() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_full_size;
}

bool CQueuedStream::Done() {
  if (!m_task.Started()) return m_finished;
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_finished;
}

/* ======================================================================== */
/* CWriteQueue                                                              */

CWriteQueue::CWriteQueue(FILE* file, int running)
    : m_file(file), m_running(std::max(running, 1)), m_budget(std::make_shared<CBatchBudget>(kBudgetBatches)) {
  // At least one unit exists between calls, which lets the other methods use m_units.back()
  // unchecked.
  m_units.emplace_back();
}

CWriteQueue::~CWriteQueue() = default;

bool CWriteQueue::Append(const void* bytes, size_t n) {
  try {
    SUnit& unit = m_units.back();
    // A stream piece loses its stream pointer once written and then looks like a plain one, hence
    // the test of written. Bytes added to such a piece would be lost, as WriteFront has already
    // passed it.
    if (unit.pieces.empty() || unit.pieces.back().stream != nullptr || unit.pieces.back().written) {
      unit.pieces.emplace_back();
    }
    std::vector<uint8_t>& to = unit.pieces.back().bytes;
    const auto* from = static_cast<const uint8_t*>(bytes);
    to.insert(to.end(), from, from + n);
    return true;
  } catch (const std::bad_alloc&) {
    m_failed = true;
    return false;
  }
}

void CWriteQueue::BeginBlock() {
  // Plain bytes queued ahead of a block, such as the format code, stay in a unit of their own, for
  // which no size is patched.
  if (!m_units.back().pieces.empty() || m_units.back().block) m_units.emplace_back();
  m_units.back().block = true;
}

void CWriteQueue::MarkSizeField() {
  SUnit& unit = m_units.back();
  int64_t at = 0;
  for (const SPiece& piece : unit.pieces) at += static_cast<int64_t>(piece.bytes.size());
  // only plain bytes (the id) come before the size field
  unit.size_field = unit.pieces.size() <= 1 ? at : -1;
}

bool CWriteQueue::EndBlock() {
  m_units.back().ended = true;
  // The new unit makes the ended one no longer the last, so Pump may complete it; whatever is not
  // ready stays queued.
  m_units.emplace_back();
  Pump(false, false);
  return !m_failed;
}

size_t CWriteQueue::RunningStreams() {
  size_t running = 0;
  for (const SUnit& unit : m_units)
    for (const SPiece& piece : unit.pieces)
      if (piece.stream != nullptr && !piece.stream->Done()) ++running;
  return running;
}

bool CWriteQueue::AddStream(std::shared_ptr<CQueuedStream> stream) {
  // Wait returns at once for a stream whose Finish was not called, so the loop below would spin on
  // it.
  for (const SUnit& unit : m_units)
    for (const SPiece& piece : unit.pieces)
      if (piece.stream != nullptr && !piece.stream->Finishing()) return false;
  Pump(false, false);
  while (RunningStreams() >= static_cast<size_t>(m_running)) {
    // the oldest stream still deflating
    CQueuedStream* oldest = nullptr;
    for (const SUnit& unit : m_units)
      for (const SPiece& piece : unit.pieces)
        if (oldest == nullptr && piece.stream != nullptr && !piece.stream->Done()) oldest = piece.stream.get();
    if (oldest == nullptr) break;
    oldest->Wait();
    Pump(false, false);
  }
  SPiece piece;
  piece.stream = std::move(stream);
  try {
    m_units.back().pieces.push_back(std::move(piece));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CWriteQueue::Put(const uint8_t* bytes, size_t n) {
  if (n > 0 && std::fwrite(bytes, 1, n, m_file) != n) m_failed = true;
  m_front_bytes += static_cast<int64_t>(n);
}

// Returns true when the unit is completely written and can be dropped. Otherwise the m_front_
// fields keep the place, and the next call resumes at the same piece.
bool CWriteQueue::WriteFront(SUnit* unit, bool wait, bool open) {
  if (!m_front_started) {
    m_front_offset = static_cast<int64_t>(ftello(m_file));
    m_front_piece = 0;
    m_front_bytes = 0;
    m_front_started = true;
  }
  for (; m_front_piece < unit->pieces.size(); ++m_front_piece) {
    SPiece& piece = unit->pieces[m_front_piece];
    if (piece.stream == nullptr) {
      // The last plain piece of an open unit may still grow through Append, so it is held back.
      if (open && m_front_piece + 1 == unit->pieces.size()) return false;
      Put(piece.bytes.data(), piece.bytes.size());
      std::vector<uint8_t>().swap(piece.bytes);
      piece.written = true;
      continue;
    }
    if (wait && !piece.stream->Wait()) m_failed = true;
    const bool done = piece.stream->Take([this](const uint8_t* bytes, size_t n) { Put(bytes, n); });
    if (!done) return false;
    if (!piece.stream->Wait()) m_failed = true;
    piece.stream.reset();
    piece.written = true;
  }
  if (open) return false;
  m_front_started = false;
  if (!unit->block || !unit->ended || unit->size_field < 0) return true;
  // The size excludes the id and the size field itself: 108 bytes written with the field at offset
  // 4 give 108 - 4 - 4 = 100.
  const int64_t payload = m_front_bytes - unit->size_field - 4;
  if (payload < 0 || payload > std::numeric_limits<int32_t>::max() || m_front_offset < 0) {
    m_failed = true;
    return true;
  }
  // The size field, written as a placeholder, as a block written straight
  // patches it.
  const int32_t size = static_cast<int32_t>(payload);
  // The position must return to the end, because the next unit takes its start offset from ftello.
  const off_t end = ftello(m_file);
  if (fseeko(m_file, static_cast<off_t>(m_front_offset + unit->size_field), SEEK_SET) != 0 ||
      std::fwrite(&size, sizeof size, 1, m_file) != 1 || fseeko(m_file, end, SEEK_SET) != 0) {
    m_failed = true;
  }
  return true;
}

void CWriteQueue::Pump(bool wait, bool include_open) {
  while (!m_units.empty()) {
    // The last unit is still being filled, so it counts as open unless Finish asks for everything.
    const bool open = m_units.size() == 1 && !include_open;
    if (!WriteFront(&m_units.front(), wait, open)) break;
    m_units.pop_front();
  }
  if (m_units.empty()) m_units.emplace_back();
}

bool CWriteQueue::Finish() {
  Pump(true, true);
  return !m_failed;
}

/* ======================================================================== */
/* Registry                                                                 */

CWriteQueue* write_queue_of(FILE* file) {
  if (file == nullptr) return nullptr;
  // The lock covers the lookup only, not the use of the returned queue, so a queue has to be
  // unregistered before it is destroyed.
  std::lock_guard<std::mutex> lock(registry_mutex);
  for (const auto& entry : registry)
    if (entry.first == file) return entry.second;
  return nullptr;
}

void write_queue_register(FILE* file, CWriteQueue* queue) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  registry.emplace_back(file, queue);
}

void write_queue_unregister(FILE* file) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  // Removes the entry so that a later FILE at the same address does not find the old queue.
  registry.erase(std::remove_if(registry.begin(), registry.end(), [file](const auto& e) { return e.first == file; }),
                 registry.end());
}
