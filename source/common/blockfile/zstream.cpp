// Compressed sub-streams: zlib driven through fixed 4096-byte buffers, and
// the typed helpers over each thread's current stream.
//
// Writing gathers bytes in `in_buf` and deflates every full buffer with no
// flush; closing deflates the rest with the finishing flush. Reading inflates
// into `out_buf` and hands the bytes out; at the end of the zlib stream the
// FILE is moved back by the input that zlib read ahead but did not use.
#include "common/blockfile/zstream.h"

#include <sys/mman.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/write_queue.h"
#include "common/runtime/aside_threads.h"
#include "common/runtime/c_threads.h"
#include "common/services/c_solver_log.h"

namespace {

constexpr int kWindowBits = ZSTREAM_WINDOW_BITS;
constexpr int kMemoryLevel = ZSTREAM_MEMORY_LEVEL;
// Input taken per fread when a stream is inflated whole: zlib keeps a copy
// of the last 32 KiB of output after every call, so few large steps cost
// less than many 4096-byte ones; what is read beyond the stream is given
// back by a seek.
constexpr uint32_t kWholeInputStep = 64u << 10;
// Output taken per inflate call by a stream read in steps.
constexpr uint32_t kStepOutput = 256u << 10;

std::atomic<uint32_t> whole_limit{ZSTREAM_WHOLE_LIMIT};  // zstream_set_whole_limit
constexpr uint32_t kHugeBufferMin = 4u << 20;

// The stream of the typed helpers, and stream_save2's, are each thread's
// own: block writers that run side by side on several threads each stream
// their own blocks.
thread_local CZStream* current_stream = nullptr;
SStreamFingerprint* fingerprint_sink = nullptr;  // zstream_fingerprint_writes
SStreamFingerprint* deflated_fingerprint_sink = nullptr;  // zstream_fingerprint_deflated_writes
thread_local CZStream* saved_stream = nullptr;  // stream_save2 / stream_restore2
thread_local int64_t refused_streams = 0;  // zstream_refused_count
thread_local bool deflate_on_this_thread = false;  // zstream_deflate_on_this_thread

// Inflated-whole buffers that closed streams gave back, for the next read
// streams: a results file opens thousands of streams, and fresh pages for
// each would cost more than the inflate (a page's first touch is a fault,
// and giving pages back costs as much again once a second thread runs).
// The process keeps up to kKeptBuffers of them, kKeptBytesMax bytes in
// all: two for nested streams, and one for each stream that a thread
// inflates ahead while the reader works on an earlier one. The pool is
// process-wide, not per thread: a thread-local object with a destructor
// would pin the library that holds it in memory.
struct SWholeBuffer {
  uint8_t* bytes = nullptr;
  uint32_t capacity = 0;
};

class CSpareBuffers {
 public:
  static constexpr size_t kKeptBuffers = 24;
  static constexpr uint64_t kKeptBytesMax = uint64_t{64} << 20;

  CSpareBuffers() = default;
  CSpareBuffers(const CSpareBuffers&) = delete;
  CSpareBuffers& operator=(const CSpareBuffers&) = delete;
  ~CSpareBuffers() { Release(); }
  // Every kept buffer goes back to the system.
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (SWholeBuffer& buffer : m_kept) {
      if (buffer.bytes != nullptr) munmap(buffer.bytes, buffer.capacity);
      buffer = SWholeBuffer{};
    }
    for (std::unique_ptr<uint8_t[]>& input : m_inputs) input.reset();
    m_kept_bytes = 0;
  }
  // The smallest one of at least `wanted` bytes, else the largest: a
  // stream that outgrows its buffer faults in the pages it grows by.
  SWholeBuffer Take(uint32_t wanted = UINT32_MAX) {
    std::lock_guard<std::mutex> lock(m_mutex);
    SWholeBuffer* fit = nullptr;
    SWholeBuffer* largest = nullptr;
    for (SWholeBuffer& buffer : m_kept) {
      if (buffer.bytes == nullptr) continue;
      if (largest == nullptr || buffer.capacity > largest->capacity) largest = &buffer;
      if (buffer.capacity >= wanted && (fit == nullptr || buffer.capacity < fit->capacity)) fit = &buffer;
    }
    SWholeBuffer* taken = fit != nullptr ? fit : largest;
    if (taken == nullptr) return SWholeBuffer{};
    m_kept_bytes -= taken->capacity;
    return std::exchange(*taken, SWholeBuffer{});
  }
  void GiveBack(SWholeBuffer given) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (SWholeBuffer& buffer : m_kept)
        if (buffer.bytes == nullptr && m_kept_bytes + given.capacity <= kKeptBytesMax) {
          buffer = given;
          m_kept_bytes += given.capacity;
          return;
        }
    }
    munmap(given.bytes, given.capacity);
  }
  // The input buffers of whole reads (kWholeInputStep bytes), kept the same
  // way: a fresh one is a page fault per page on each stream.
  std::unique_ptr<uint8_t[]> TakeInput() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::unique_ptr<uint8_t[]>& input : m_inputs)
      if (input != nullptr) return std::move(input);
    return std::unique_ptr<uint8_t[]>(new uint8_t[kWholeInputStep]);
  }
  void GiveBackInput(std::unique_ptr<uint8_t[]> given) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::unique_ptr<uint8_t[]>& input : m_inputs)
      if (input == nullptr) {
        input = std::move(given);
        return;
      }
  }

 private:
  std::mutex m_mutex;
  SWholeBuffer m_kept[kKeptBuffers];
  uint64_t m_kept_bytes = 0;
  std::unique_ptr<uint8_t[]> m_inputs[2];
};
CSpareBuffers spare_buffers;

// The buffers are mapped pages of their own, not heap blocks: growing one
// moves no bytes, and a freed one leaves no large hole in the heap that the
// readers' many small blocks would then be cut from.
// A buffer of several MiB asks for huge pages (a hint the kernel may
// refuse): a large stream then takes one fault per 2 MiB it fills, not one
// per 4 KiB.
uint8_t* grow_buffer(uint8_t* bytes, uint32_t capacity, uint32_t wanted) {
  void* grown = bytes == nullptr ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                 : mremap(bytes, capacity, wanted, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) return nullptr;
  if (wanted >= kHugeBufferMin) madvise(grown, wanted, MADV_HUGEPAGE);
  return static_cast<uint8_t*>(grown);
}

// Adler-32 (RFC 1950) of `n` more bytes after `adler`. zlib's own sum is
// a byte at a time; this one takes 32 bytes a step with SSSE3 where the
// processor has it (every x86-64 of this century but the first), else
// zlib's.
constexpr uint32_t kAdlerBase = 65521;
constexpr size_t kAdlerMax = 5552;  // bytes before the sums could overflow 32 bits

#if defined(__x86_64__)
__attribute__((target("ssse3"))) uint32_t adler32_ssse3(uint32_t adler, const uint8_t* p, size_t n) {
  uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
  constexpr size_t kStep = 32;
  size_t blocks = n / kStep;
  n -= blocks * kStep;
  const __m128i tap1 = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
  const __m128i tap2 = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  while (blocks > 0) {
    size_t run = std::min(blocks, kAdlerMax / kStep);
    blocks -= run;
    // s1 before each step, summed; the step's bytes; their weighted sum.
    __m128i before = _mm_set_epi32(0, 0, 0, static_cast<int>(s1 * run));
    __m128i sum1 = zero, sum2 = _mm_set_epi32(0, 0, 0, static_cast<int>(s2));
    for (; run > 0; --run, p += kStep) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      before = _mm_add_epi32(before, sum1);
      sum1 = _mm_add_epi32(sum1, _mm_add_epi32(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
      sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_maddubs_epi16(a, tap1), ones));
      sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_maddubs_epi16(b, tap2), ones));
    }
    sum2 = _mm_add_epi32(sum2, _mm_slli_epi32(before, 5));
    sum1 = _mm_add_epi32(sum1, _mm_shuffle_epi32(sum1, _MM_SHUFFLE(2, 3, 0, 1)));
    sum1 = _mm_add_epi32(sum1, _mm_shuffle_epi32(sum1, _MM_SHUFFLE(1, 0, 3, 2)));
    sum2 = _mm_add_epi32(sum2, _mm_shuffle_epi32(sum2, _MM_SHUFFLE(2, 3, 0, 1)));
    sum2 = _mm_add_epi32(sum2, _mm_shuffle_epi32(sum2, _MM_SHUFFLE(1, 0, 3, 2)));
    s1 = (s1 + static_cast<uint32_t>(_mm_cvtsi128_si32(sum1))) % kAdlerBase;
    s2 = static_cast<uint32_t>(_mm_cvtsi128_si32(sum2)) % kAdlerBase;
  }
  for (; n > 0; --n) {
    s1 += *p++;
    s2 += s1;
  }
  return (s2 % kAdlerBase) << 16 | (s1 % kAdlerBase);
}
#endif

uint32_t adler32_step(uint32_t adler, const uint8_t* p, size_t n) {
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return adler32_ssse3(adler, p, n);
#endif
  return static_cast<uint32_t>(adler32_z(adler, p, n));
}

// The last four bytes of the input an inflate took, across its steps: at
// the end of a zlib stream, its Adler-32, most significant byte first.
struct SLastFour {
  uint8_t bytes[4] = {0, 0, 0, 0};
  void Took(const uint8_t* p, size_t n) {
    if (n >= 4) {
      std::memcpy(bytes, p + n - 4, 4);
      return;
    }
    std::memmove(bytes, bytes + n, 4 - n);
    std::memcpy(bytes + 4 - n, p, n);
  }
  uint32_t Value() const {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  }
};

// The outcome of inflating one stream whole.
struct SInflated {
  bool sound = false;     // the stream ended and its Adler-32 matched
  bool room = true;       // false: it outgrew the whole limit or memory
  bool checked = true;    // false: it could not be inflated to its end
  uint32_t size = 0;      // bytes inflated
  uint32_t unused = 0;    // input read beyond the stream's end
  uint64_t consumed = 0;  // compressed bytes of the stream
};

// Inflates one zlib stream whole into `out`, grown by doubling from
// `first_capacity` up to the whole limit; `read_input(bytes, max)` puts
// the next input (kWholeInputStep bytes at most) into `input` and returns
// its length, 0 at the end. `out` keeps its buffer whatever the outcome.
// A stream that outgrows the limit (or memory) is inflated on to its end
// into a scratch buffer, its output dropped, so that `sound` still tells
// whether it is whole and checks: its reader then needs no pass of its own
// for that.
template <class ReadInput>
SInflated inflate_whole(SWholeBuffer* out, uint8_t* input, uint32_t first_capacity, ReadInput read_input) {
  SInflated got;
  z_stream zs{};
  if (inflateInit2(&zs, kWindowBits) != Z_OK) {
    got.room = got.checked = false;
    return got;
  }
  // The stream's sum is taken here, as the output comes, and compared with
  // the one it ends with; zlib only reads that past.
  const bool own_check = inflateValidate(&zs, 0) == Z_OK;
  uint32_t check = 1;
  SLastFour last;
  size_t step = 0;  // the input of the current step
  const uint32_t limit = whole_limit.load(std::memory_order_relaxed);
  std::unique_ptr<uint8_t[]> scratch;  // the output once `out` is full for good
  int result = Z_OK;
  while (result == Z_OK) {
    if (zs.avail_in == 0) {
      last.Took(input, step);
      zs.next_in = input;
      zs.avail_in = static_cast<uInt>(read_input(input, kWholeInputStep));
      step = zs.avail_in;
      if (zs.avail_in == 0) break;  // the data ends before the stream does
    }
    if (got.room && zs.total_out == out->capacity) {
      const uint32_t wanted = std::min<uint32_t>(limit, std::max<uint32_t>(out->capacity * 2, first_capacity));
      uint8_t* grown = wanted > out->capacity ? grow_buffer(out->bytes, out->capacity, wanted) : nullptr;
      if (grown != nullptr) {
        out->capacity = wanted;
        out->bytes = grown;
      } else {
        scratch.reset(new (std::nothrow) uint8_t[kWholeInputStep]);
        got.room = false;
        got.checked = scratch != nullptr;
        if (!got.checked) break;
      }
    }
    if (got.room) {
      zs.next_out = out->bytes + zs.total_out;
      zs.avail_out = out->capacity - static_cast<uint32_t>(zs.total_out);
    } else {
      zs.next_out = scratch.get();
      zs.avail_out = kWholeInputStep;
    }
    const uint8_t* produced = zs.next_out;
    result = inflate(&zs, Z_NO_FLUSH);
    if (own_check) check = adler32_step(check, produced, static_cast<size_t>(zs.next_out - produced));
    if (result == Z_BUF_ERROR && zs.avail_in > 0 && zs.avail_out > 0) break;
    if (result == Z_BUF_ERROR) result = Z_OK;  // more room or more input wanted
  }
  if (result == Z_STREAM_END && own_check) {
    last.Took(input, step - zs.avail_in);
    if (last.Value() != check) result = Z_DATA_ERROR;
  }
  got.sound = result == Z_STREAM_END;
  got.size = got.room ? static_cast<uint32_t>(zs.total_out) : 0;
  got.unused = zs.avail_in;
  got.consumed = zs.total_in;
  inflateEnd(&zs);
  return got;
}

// A stream inflated ahead, as a reader takes it.
struct SAheadStream {
  SWholeBuffer buffer;
  uint32_t size = 0;
  uint64_t consumed = 0;
};

// The aside thread of zstream_inflate_ahead: inflates the streams of its spans
// in order through a descriptor of its own (pread leaves the FILE's
// position alone), each into a whole buffer of the spare pool, and holds
// them for Take. It stops going ahead while the streams it holds fill
// kHeldMax bytes, so a reader that takes none keeps memory bounded.
class CInflateAhead {
 public:
  static constexpr uint64_t kHeldMax = uint64_t{64} << 20;

  // Owns `fd` once constructed.
  CInflateAhead(int fd, const std::vector<SInflateSpan>& spans) : m_fd(fd) {
    m_entries.reserve(spans.size());
    for (const SInflateSpan& span : spans) m_entries.push_back(SEntry{span, State::kWaiting, SAheadStream{}});
    if (!m_task.Start([this] { Run(); })) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  CInflateAhead(const CInflateAhead&) = delete;
  CInflateAhead& operator=(const CInflateAhead&) = delete;
  ~CInflateAhead() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    m_task.Wait();
    for (SEntry& entry : m_entries)
      if (entry.state == State::kReady) spare_buffers.GiveBack(entry.taken.buffer);
    close(m_fd);
  }

  // The stream at `offset`: true with it when the thread inflated it
  // (waiting while it is under way). False when it is not one of the spans,
  // failed there or was taken already; one the thread has not started is
  // left to the caller, and the thread passes it by.
  bool Take(int64_t offset, SAheadStream* taken) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (SEntry& entry : m_entries) {
      if (entry.span.offset != offset) continue;
      if (entry.state == State::kWaiting) entry.state = State::kGone;
      m_changed.wait(lock, [&entry] { return entry.state != State::kInflating; });
      if (entry.state != State::kReady) return false;
      *taken = entry.taken;
      entry.taken = SAheadStream{};
      entry.state = State::kGone;
      m_held -= taken->buffer.capacity;
      m_changed.notify_all();
      return true;
    }
    return false;
  }

 private:
  enum class State { kWaiting, kInflating, kReady, kGone };
  struct SEntry {
    SInflateSpan span;
    State state = State::kWaiting;
    SAheadStream taken;
  };

  void Run() {
    std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[kWholeInputStep]);
    if (input == nullptr) return;  // the readers inflate every stream themselves
    for (SEntry& entry : m_entries) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stop || m_held < kHeldMax; });
        if (m_stop) return;
        if (entry.state != State::kWaiting) continue;
        entry.state = State::kInflating;
      }
      try {
        Inflate(&entry, input.get());
      } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        entry.state = State::kGone;  // its reader inflates it itself
      }
      m_changed.notify_all();
    }
  }

  // Called without the lock: no one else touches an entry being inflated.
  void Inflate(SEntry* entry, uint8_t* input) {
    // The inflated stream is rarely shorter than its compressed bytes.
    SWholeBuffer out = spare_buffers.Take(static_cast<uint32_t>(
        std::min<int64_t>(entry->span.end - entry->span.offset, whole_limit.load(std::memory_order_relaxed))));
    int64_t at = entry->span.offset;
    const int64_t end = entry->span.end;
    const SInflated got =
        inflate_whole(&out, input, 8 * ZSTREAM_BUFFER_SIZE, [this, &at, end](uint8_t* bytes, uint32_t most) {
          const int64_t want = std::min<int64_t>(end - at, most);
          const ssize_t read = want > 0 ? pread(m_fd, bytes, static_cast<size_t>(want), at) : 0;
          at += read > 0 ? read : 0;
          return read > 0 ? static_cast<size_t>(read) : size_t{0};
        });
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!got.sound || !got.room) {
      if (out.bytes != nullptr) spare_buffers.GiveBack(out);
      entry->state = State::kGone;
      return;
    }
    entry->taken = SAheadStream{out, got.size, got.consumed};
    entry->state = State::kReady;
    m_held += out.capacity;
  }

  int m_fd;
  std::vector<SEntry> m_entries;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  uint64_t m_held = 0;  // capacity of the streams ready and not taken
  bool m_stop = false;
  CAsideTask m_task;
};

// The files whose streams a thread inflates ahead. Defined after the spare
// pool, so that it is destroyed first and gives its buffers back to it; it
// makes the aside threads' keeper first, so that the threads outlive it.
struct SAheadFile {
  FILE* file = nullptr;
  std::unique_ptr<CInflateAhead> ahead;
};
struct SAheadFiles {
  SAheadFiles() { aside_threads_ready(); }
  std::vector<SAheadFile> list;
};
std::mutex ahead_mutex;
SAheadFiles ahead_files;

// Discarded bytes of skip_read2.
uint8_t skip_buffer[ZSTREAM_BUFFER_SIZE];

// Moves n items through the current stream and logs "<name> failed\n" when
// fewer whole items went through.
int report_items(size_t bytes, size_t width, int n, const char* name) {
  const int items = static_cast<int>(bytes / width);
  if (items != n) slv_printf("%s failed\n", name);
  return items;
}

bool usable(const void* buf, int n) { return current_stream != nullptr && buf != nullptr && n > 0; }

template <class T>
int read_items(T* buf, int n, const char* name) {
  const size_t want = static_cast<size_t>(n) * sizeof(T);
  if (usable(buf, n) && current_stream->IsWhole()) {
    const size_t bytes = current_stream->ReadFromWhole(buf, want);
    return bytes == want ? n : report_items(bytes, sizeof(T), n, name);
  }
  if (usable(buf, n) && current_stream->ReadFromStep(buf, want)) return n;
  const size_t bytes = usable(buf, n) ? zstream_read(current_stream, buf, want) : 0;
  return report_items(bytes, sizeof(T), n, name);
}

template <class T>
int write_items(const T* buf, int n, const char* name) {
  const size_t want = static_cast<size_t>(n) * sizeof(T);
  if (usable(buf, n) && current_stream->WriteIntoBuffer(buf, want)) return n;
  const size_t bytes = usable(buf, n) ? zstream_write(current_stream, buf, want) : 0;
  return report_items(bytes, sizeof(T), n, name);
}

}  // namespace

/* ======================================================================== */
/* The deflate worker                                                       */

// An aside thread that deflates a written stream's full input buffers in the
// order they were gathered, with the same calls in the same order as the
// writing thread would make: the compressed bytes are the same, only the
// caller gathers the next buffers meanwhile. Buffers go over in batches,
// so that the two threads meet once per batch, not once per buffer.
class CDeflateWorker {
 public:
  // Full buffers per batch.
  static constexpr uint32_t kBatchBuffers = 64;
  static constexpr uint32_t kBatchBytes = kBatchBuffers * ZSTREAM_BUFFER_SIZE;

  // `deflate_buffer` deflates one full buffer and writes its output; false
  // when the FILE refused it. Throws when no thread can be had.
  explicit CDeflateWorker(std::function<bool(const uint8_t*)> deflate_buffer)
      : m_deflate(std::move(deflate_buffer)),
        m_gathering(new uint8_t[kBatchBytes]),
        m_deflating(new uint8_t[kBatchBytes]) {
    if (!m_task.Start([this] { Run(); })) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  CDeflateWorker(const CDeflateWorker&) = delete;
  CDeflateWorker& operator=(const CDeflateWorker&) = delete;
  ~CDeflateWorker() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_task.Wait();
  }

  // Takes one full buffer; the batch goes to the thread when it is full.
  // False once the FILE refused output of an earlier batch.
  bool Add(const uint8_t* buffer) {
    std::memcpy(m_gathering.get() + m_gathered * ZSTREAM_BUFFER_SIZE, buffer, ZSTREAM_BUFFER_SIZE);
    if (++m_gathered == kBatchBuffers) Submit();
    return !m_failed;
  }

  // Deflates what is gathered and waits until the thread is idle; false
  // when the FILE refused some output.
  bool Drain() {
    if (m_gathered > 0) Submit();
    WaitIdle();
    return !m_failed;
  }

 private:
  void WaitIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_queued == 0; });
  }

  void Submit() {
    WaitIdle();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      std::swap(m_gathering, m_deflating);
      m_queued = m_gathered;
    }
    m_gathered = 0;
    m_wake.notify_one();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_stop || m_queued > 0; });
      if (m_queued == 0) return;  // stopped with nothing left
      const uint32_t count = m_queued;
      lock.unlock();
      bool written = !m_failed;
      try {
        for (uint32_t k = 0; k < count && written; ++k) written = m_deflate(m_deflating.get() + k * ZSTREAM_BUFFER_SIZE);
      } catch (...) {
        written = false;  // the writer hears of it as of a refused write
      }
      lock.lock();
      if (!written) m_failed = true;
      m_queued = 0;
      m_done.notify_all();
    }
  }

  std::function<bool(const uint8_t*)> m_deflate;
  std::unique_ptr<uint8_t[]> m_gathering;  // the caller's side
  std::unique_ptr<uint8_t[]> m_deflating;  // the thread's side while m_queued > 0
  uint32_t m_gathered = 0;                 // full buffers in m_gathering
  std::mutex m_mutex;
  std::condition_variable m_wake, m_done;
  uint32_t m_queued = 0;  // buffers the thread has still to deflate
  bool m_stop = false;
  std::atomic<bool> m_failed{false};  // the FILE refused output of a batch
  CAsideTask m_task;
};

/* ======================================================================== */
/* CZStream                                                                 */

CZStream::CZStream()
    : in_buf(new uint8_t[ZSTREAM_BUFFER_SIZE]()), out_buf(new uint8_t[ZSTREAM_BUFFER_SIZE]()) {}

CZStream::~CZStream() { Close(0); }

bool CZStream::OpenWrite(FILE* stream, int compression_level) {
  if (file != nullptr) throw ZSTREAM_ERROR_REOPEN;
  if (CWriteQueue* queue = write_queue_of(stream)) {
    queued = CQueuedStream::Start(compression_level, in_size, out_size, queue->Budget());
    if (queued == nullptr || !queue->AddStream(queued)) {
      queued.reset();
      return false;
    }
    file = stream;
    level = compression_level;
    mode = kWriting;
    pos = 0;
    queued_buffers = 0;
    write_failed = false;
    return true;
  }
  zs = z_stream{};
  if (deflateInit2(&zs, compression_level, Z_DEFLATED, kWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  file = stream;
  level = compression_level;
  mode = kWriting;
  pos = 0;
  write_failed = false;
  worker_tried = false;
  zs.next_out = out_buf.get();
  zs.avail_out = out_size;
  return true;
}

bool CZStream::OpenFingerprint(FILE* stream, SStreamFingerprint* fingerprint) {
  if (file != nullptr) throw ZSTREAM_ERROR_REOPEN;
  file = stream;
  sink = fingerprint;
  mode = kWriting;
  pos = 0;
  write_failed = false;
  worker_tried = true;  // nothing to deflate: no worker
  return true;
}

namespace {

uint64_t mix_word(uint64_t h, uint64_t w) {
  h ^= w * 0x9E3779B97F4A7C15ull;
  h = (h << 29) | (h >> 35);
  return h * 0xBF58476D1CE4E5B9ull;
}

uint64_t mix_word2(uint64_t h, uint64_t w) {
  h ^= w * 0xC2B2AE3D27D4EB4Full;
  h = (h << 37) | (h >> 27);
  return h * 0x94D049BB133111EBull;
}

}  // namespace

void SStreamFingerprint::Add(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes += n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    mix = mix_word(mix, w);
    mix2 = mix_word2(mix2, w);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p + i, n - i);
  tail ^= uint64_t{n - i} << 56;
  mix = mix_word(mix, tail);
  mix2 = mix_word2(mix2, tail);
}

namespace {

// Inflates the zlib stream that starts at the FILE's position to its end,
// output discarded, and moves the FILE back. True only when the stream is
// whole and its Adler-32 matches: zlib checks the sum only at the stream's
// end, after the damaged bytes would already have been handed out.
bool stream_is_sound(FILE* stream) {
  const off_t start = ftello(stream);
  if (start < 0) return false;
  z_stream check{};
  if (inflateInit2(&check, kWindowBits) != Z_OK) return false;
  std::unique_ptr<uint8_t[]> in(new uint8_t[ZSTREAM_BUFFER_SIZE]);
  std::unique_ptr<uint8_t[]> out(new uint8_t[ZSTREAM_BUFFER_SIZE]);
  int result = Z_OK;
  while (result == Z_OK) {
    if (check.avail_in == 0) {
      check.next_in = in.get();
      check.avail_in = static_cast<uInt>(std::fread(in.get(), 1, ZSTREAM_BUFFER_SIZE, stream));
      if (check.avail_in == 0) break;  // the data ends before the stream does
    }
    check.next_out = out.get();
    check.avail_out = ZSTREAM_BUFFER_SIZE;
    result = inflate(&check, Z_NO_FLUSH);
    if (result == Z_BUF_ERROR && check.avail_in > 0) break;
  }
  inflateEnd(&check);
  std::clearerr(stream);
  return fseeko(stream, start, SEEK_SET) == 0 && result == Z_STREAM_END;
}

}  // namespace

// Inflates the stream at the FILE's position into `whole` and leaves the
// FILE right behind it. Otherwise the FILE goes back where it was and
// nothing is kept: kDamaged when the stream is damaged or cut, kTooLarge
// when it is sound but inflates to more than the whole limit or memory
// runs short (then the caller reads it in steps), kUnchecked when memory
// ran short before its end was reached.
CZStream::WholeRead CZStream::InflateWhole(FILE* stream) {
  const off_t start = ftello(stream);
  if (start < 0) return WholeRead::kDamaged;
  SWholeBuffer out = spare_buffers.Take();
  std::unique_ptr<uint8_t[]> input = spare_buffers.TakeInput();
  const SInflated got = inflate_whole(&out, input.get(), 8 * in_size, [stream](uint8_t* bytes, uint32_t most) {
    return std::fread(bytes, 1, most, stream);
  });
  spare_buffers.GiveBackInput(std::move(input));
  whole = out.bytes;
  whole_capacity = out.capacity;
  whole_size = got.size;
  std::clearerr(stream);
  if (got.sound && got.room && fseeko(stream, -static_cast<off_t>(got.unused), SEEK_CUR) == 0)
    return WholeRead::kRead;
  DropWhole();
  fseeko(stream, start, SEEK_SET);
  if (!got.checked) return WholeRead::kUnchecked;
  return got.sound && !got.room ? WholeRead::kTooLarge : WholeRead::kDamaged;
}

// The registry lock is held while Take waits: the thread never takes it.
bool CZStream::TakeInflatedAhead(FILE* stream) {
  std::lock_guard<std::mutex> lock(ahead_mutex);
  for (SAheadFile& entry : ahead_files.list) {
    if (entry.file != stream) continue;
    const off_t start = ftello(stream);
    SAheadStream taken;
    if (start < 0 || !entry.ahead->Take(start, &taken)) return false;
    if (fseeko(stream, start + static_cast<off_t>(taken.consumed), SEEK_SET) != 0) {
      spare_buffers.GiveBack(taken.buffer);
      return false;
    }
    whole = taken.buffer.bytes;
    whole_capacity = taken.buffer.capacity;
    whole_size = taken.size;
    return true;
  }
  return false;
}

void CZStream::DropWhole() {
  if (whole != nullptr) spare_buffers.GiveBack({whole, whole_capacity});
  whole = nullptr;
  whole_capacity = 0;
  whole_size = 0;
}

bool CZStream::OpenRead(FILE* stream) {
  if (file != nullptr) throw ZSTREAM_ERROR_REOPEN;
  const WholeRead whole_read = stream == nullptr              ? WholeRead::kDamaged
                               : TakeInflatedAhead(stream) ? WholeRead::kRead
                                                           : InflateWhole(stream);
  if (whole_read == WholeRead::kRead) {
    file = stream;
    mode = kReading;
    pos = 0;
    at_end = 1;
    return true;
  }
  if (whole_read == WholeRead::kDamaged || (whole_read == WholeRead::kUnchecked && !stream_is_sound(stream))) {
    ++refused_streams;
    fld_report_error(FLD_ERROR_READ);
    return false;
  }
  zs = z_stream{};
  if (inflateInit2(&zs, kWindowBits) != Z_OK) return false;
  file = stream;
  mode = kReading;
  pos = 0;
  at_end = 0;
  zs.next_out = out_buf.get();
  zs.avail_out = out_size;  // nothing produced yet
  return true;
}

bool CZStream::OpenReadInSteps(FILE* stream) {
  if (file != nullptr) throw ZSTREAM_ERROR_REOPEN;
  if (stream == nullptr) return false;
  zs = z_stream{};
  if (inflateInit2(&zs, kWindowBits) != Z_OK) return false;
  // Large steps: zlib copies each call's output into its window, and every
  // call costs a read of the FILE at the least.
  in_buf.reset(new uint8_t[kWholeInputStep]);
  out_buf.reset(new uint8_t[kStepOutput]);
  in_size = kWholeInputStep;
  out_size = kStepOutput;
  // The stream's sum is taken here, faster than zlib's, as the output
  // comes; zlib only reads it past.
  own_check = inflateValidate(&zs, 0) == Z_OK;
  check = 1;
  step_input = 0;
  file = stream;
  mode = kReading;
  pos = 0;
  at_end = 0;
  ended_sound = false;
  check_at_close = true;
  zs.next_out = out_buf.get();
  zs.avail_out = out_size;  // nothing produced yet
  return true;
}

void CZStream::KeepTail(const uint8_t* bytes, uint32_t n) {
  if (n >= 4) {
    std::memcpy(tail, bytes + n - 4, 4);
    return;
  }
  std::memmove(tail, tail + n, 4 - n);
  std::memcpy(tail + 4 - n, bytes, n);
}

bool CZStream::EndsSound() {
  while (!at_end && Refill() == 1) {
  }
  return ended_sound;
}

size_t CZStream::Write(const void* bytes, size_t n) {
  if (mode != kWriting) throw ZSTREAM_ERROR_MODE;
  const auto* from = static_cast<const uint8_t*>(bytes);
  size_t taken = 0;
  while (taken < n && !write_failed) {
    const size_t step = std::min<size_t>(n - taken, in_size - static_cast<uint32_t>(pos));
    std::memcpy(in_buf.get() + pos, from + taken, step);
    pos += static_cast<int32_t>(step);
    if (static_cast<uint32_t>(pos) == in_size && !TakeFullBuffer()) break;
    taken += step;
  }
  return taken;
}

bool CZStream::DeflateBytes(const uint8_t* bytes, uint32_t n, int flush) {
  return zlib_deflate_bytes(&zs, out_buf.get(), out_size, bytes, n, flush, [this](const uint8_t* out, uint32_t count) {
    return std::fwrite(out, 1, count, file) == count;
  });
}

// A stream gets its worker when its first batch is full, if the thread
// count allows: short streams (most of a file's) never start a thread.
bool CZStream::TakeFullBuffer() {
  if (sink != nullptr) return FlushBuffer(false);
  if (tee != nullptr) tee->Add(in_buf.get(), static_cast<uint32_t>(pos));
  if (queued != nullptr) {
    // nothing more joins a stream once its end went to the thread
    if (queued->Finishing() || !queued->Add(in_buf.get())) write_failed = true;
    pos = 0;
    if (++queued_buffers % CQueuedStream::kBatchBuffers == 0) {
      if (CWriteQueue* queue = write_queue_of(file)) queue->WriteDone();
    }
    return !write_failed;
  }
  if (worker == nullptr && !worker_tried && in_size == ZSTREAM_BUFFER_SIZE) {
    worker_tried = true;
    try {
      if (solver_threads() > 1 && !deflate_on_this_thread) {
        worker = std::make_unique<CDeflateWorker>(
            [this](const uint8_t* buffer) { return DeflateBytes(buffer, ZSTREAM_BUFFER_SIZE, Z_NO_FLUSH); });
      }
    } catch (const std::exception&) {
      worker.reset();  // no thread or memory for it: the stream deflates here
    }
  }
  if (worker == nullptr) return FlushBuffer(false);
  if (!worker->Add(in_buf.get())) write_failed = true;
  pos = 0;
  return !write_failed;
}

void CZStream::DrainWorker() {
  if (worker == nullptr) return;
  if (!worker->Drain()) write_failed = true;
  worker.reset();
}

// A full buffer is deflated with no flush; a partial one (or any buffer on
// the final call) with the finishing flush. Output is written as it comes,
// after whatever the worker still holds.
bool CZStream::FlushBuffer(bool final) {
  if (mode != kWriting) throw ZSTREAM_ERROR_MODE;
  if (sink != nullptr) {
    sink->Add(in_buf.get(), static_cast<uint32_t>(pos));
    pos = 0;
    return true;
  }
  if (queued != nullptr) return FinishQueued();
  DrainWorker();
  const int flush = (static_cast<uint32_t>(pos) < in_size || final) ? Z_FINISH : Z_NO_FLUSH;
  if (!DeflateBytes(in_buf.get(), static_cast<uint32_t>(pos), flush)) write_failed = true;
  pos = 0;
  return !write_failed;
}

// A queued stream ends with what is gathered; its thread deflates the rest
// and the queue writes it.
bool CZStream::FinishQueued() {
  queued->Finish(in_buf.get(), static_cast<uint32_t>(pos));
  pos = 0;
  return !write_failed;
}

bool CZStream::Finish() {
  if (queued != nullptr) return FinishQueued();
  const bool flushed = FlushBuffer(true);
  const bool synced = std::fflush(file) == 0 && std::ferror(file) == 0;
  if (!synced) write_failed = true;
  return flushed && synced;
}

size_t CZStream::Read(void* buffer, size_t n) {
  if (mode != kReading) throw ZSTREAM_ERROR_MODE;
  auto* to = static_cast<uint8_t*>(buffer);
  if (whole != nullptr) {
    const size_t step = std::min<size_t>(n, whole_size - static_cast<uint32_t>(pos));
    if (step > 0) std::memcpy(to, whole + pos, step);
    pos += static_cast<int32_t>(step);
    return step;
  }
  size_t done = 0;
  while (done < n) {
    const uint32_t ready = produced() - static_cast<uint32_t>(pos);
    if (ready > 0) {
      const size_t step = std::min<size_t>(ready, n - done);
      std::memcpy(to + done, out_buf.get() + pos, step);
      pos += static_cast<int32_t>(step);
      done += step;
      continue;
    }
    if (Refill() != 1) break;
  }
  return done;
}

int CZStream::Refill() {
  if (mode != kReading) throw ZSTREAM_ERROR_MODE;
  // Once the end was met no call of inflate yields more: without this a
  // read past the end would ask again forever.
  if (at_end) return 0;
  if (zs.avail_in == 0) {
    if (own_check) KeepTail(in_buf.get(), step_input);
    zs.next_in = in_buf.get();
    zs.avail_in = static_cast<uInt>(std::fread(in_buf.get(), 1, in_size, file));
    step_input = zs.avail_in;
  }
  zs.next_out = out_buf.get();
  zs.avail_out = out_size;
  pos = 0;
  // With the file at its end zlib may still hold output of input it has
  // taken already (a long match cut by the full buffer): ask it once more,
  // and stop only when it can make no progress at all.
  const int result = inflate(&zs, Z_NO_FLUSH);
  if (result == Z_BUF_ERROR && zs.avail_in == 0 && produced() == 0) return 0;
  if (own_check) check = adler32_step(check, out_buf.get(), produced());
  if (result != Z_OK) {
    const uint32_t before = produced();
    const int last = inflate(&zs, Z_FINISH);
    if (own_check) check = adler32_step(check, out_buf.get() + before, produced() - before);
    ended_sound = result == Z_STREAM_END || last == Z_STREAM_END;
    if (ended_sound && own_check) {
      // The stream's own sum is the last four bytes it took.
      KeepTail(in_buf.get(), step_input - zs.avail_in);
      ended_sound = (uint32_t{tail[0]} << 24 | uint32_t{tail[1]} << 16 | uint32_t{tail[2]} << 8 | tail[3]) == check;
    }
    // Give back what was read ahead beyond the zlib stream.
    if (zs.avail_in > 0) fseeko(file, -static_cast<off_t>(zs.avail_in), SEEK_CUR);
    zs.avail_in = 0;
    at_end = 1;
    if (last != Z_OK && last != Z_STREAM_END) {
      zs.avail_out = out_size;  // nothing valid to hand out
      return -1;
    }
  }
  return 1;
}

bool CZStream::Close(int close_file) {
  bool ok = true;
  if (mode == kWriting && tee != nullptr) tee->Add(in_buf.get(), static_cast<uint32_t>(pos));
  tee = nullptr;
  if (mode == kWriting && queued != nullptr) {
    ok = FinishQueued();
    queued.reset();
  } else if (mode == kWriting) {
    ok = Finish();
    DrainWorker();  // Finish drained it already, unless it threw
    if (sink == nullptr) deflateEnd(&zs);
    sink = nullptr;
  } else if (mode == kReading && whole != nullptr) {
    DropWhole();
  } else if (mode == kReading) {
    if (check_at_close && !EndsSound()) {
      ++refused_streams;
      fld_report_error(FLD_ERROR_READ);
      ok = false;
    }
    inflateEnd(&zs);
  }
  if (close_file && file != nullptr) std::fclose(file);
  mode = kClosed;
  file = nullptr;
  pos = 0;
  return ok;
}

/* ======================================================================== */
/* Stream objects                                                           */

CZStream* zstream_open(FILE* stream, int flag, int level) {
  if (stream == nullptr) return nullptr;
  auto* z = new CZStream();
  const bool opened = !flag                           ? z->OpenRead(stream)
                      : fingerprint_sink != nullptr ? z->OpenFingerprint(stream, fingerprint_sink)
                                                      : z->OpenWrite(stream, level);
  if (!opened) {
    delete z;
    return nullptr;
  }
  if (flag && fingerprint_sink == nullptr) z->tee = deflated_fingerprint_sink;
  return z;
}

size_t zstream_write(CZStream* stream, const void* bytes, size_t n) {
  return stream->Write(bytes, n);
}

size_t zstream_read(CZStream* stream, void* buffer, size_t n) {
  return stream->Read(buffer, n);
}

int zstream_close(CZStream* stream) {
  if (stream == nullptr) return 1;
  const bool writing = stream->mode == CZStream::kWriting;
  const bool ok = stream->Close(0);
  delete stream;
  if (!ok && writing) fld_report_error(FLD_ERROR_WRITE);
  return ok ? 1 : 0;
}

/* ======================================================================== */
/* Inflating ahead                                                          */

void zstream_inflate_ahead(FILE* stream, const std::vector<SInflateSpan>& spans) {
  zstream_inflate_ahead_end(stream);
  if (stream == nullptr || spans.empty() || solver_threads() < 2) return;
  const int fd = dup(fileno(stream));
  if (fd < 0) return;
  std::unique_ptr<CInflateAhead> ahead;
  try {
    ahead = std::make_unique<CInflateAhead>(fd, spans);
  } catch (const std::exception&) {
    close(fd);  // no thread or memory for it: every stream is inflated when opened
    return;
  }
  try {
    std::lock_guard<std::mutex> lock(ahead_mutex);
    ahead_files.list.push_back(SAheadFile{stream, std::move(ahead)});
  } catch (const std::exception&) {
    // `ahead` stops its thread as it goes
  }
}

void zstream_inflate_ahead_end(FILE* stream) {
  std::unique_ptr<CInflateAhead> ending;
  {
    std::lock_guard<std::mutex> lock(ahead_mutex);
    for (auto it = ahead_files.list.begin(); it != ahead_files.list.end(); ++it) {
      if (it->file != stream) continue;
      ending = std::move(it->ahead);
      ahead_files.list.erase(it);
      break;
    }
  }
  // `ending` joins its thread here, outside the registry lock.
}

void zstream_fingerprint_writes(SStreamFingerprint* sink) { fingerprint_sink = sink; }

uint32_t zstream_whole_limit() { return whole_limit.load(std::memory_order_relaxed); }

void zstream_set_whole_limit(uint32_t bytes) { whole_limit.store(bytes, std::memory_order_relaxed); }

void zstream_deflate_on_this_thread(bool on) { deflate_on_this_thread = on; }

void zstream_fingerprint_deflated_writes(SStreamFingerprint* sink) { deflated_fingerprint_sink = sink; }

/* ======================================================================== */
/* The current stream                                                       */

CZStream* stream_open_write2(FILE* stream) {
  current_stream = zstream_open(stream, 1, ZSTREAM_LEVEL);
  return current_stream;
}

CZStream* stream_open_read2(FILE* stream) {
  current_stream = zstream_open(stream, 0, 0);
  return current_stream;
}

CZStream* stream_open_read_in_steps2(FILE* stream) {
  auto* z = new CZStream();
  if (!z->OpenReadInSteps(stream)) {
    delete z;
    z = nullptr;
  }
  current_stream = z;
  return current_stream;
}

int stream_close2() {
  CZStream* closing = current_stream;
  current_stream = nullptr;
  return zstream_close(closing);
}

int64_t zstream_refused_count() { return refused_streams; }

void stream_save2() { saved_stream = current_stream; }
void stream_restore2() { current_stream = saved_stream; }
CZStream* stream_current2() { return current_stream; }
int64_t stream_whole_bytes_left2() { return current_stream != nullptr ? current_stream->WholeBytesLeft() : -1; }

// Whole buffers first, then the remainder n mod 4096 as the last step, whose
// count is the result (0 for a multiple of 4096). Once the data ends every
// later step gets nothing, so a short whole step ends the skip with 0.
int skip_read2(int n) {
  if (current_stream == nullptr || n <= 0) return 0;
  constexpr int kStep = static_cast<int>(ZSTREAM_BUFFER_SIZE);
  for (int k = 0; k < n / kStep; ++k) {
    if (zstream_read(current_stream, skip_buffer, kStep) != static_cast<size_t>(kStep)) return 0;
  }
  return static_cast<int>(zstream_read(current_stream, skip_buffer, static_cast<size_t>(n % kStep)));
}

// The saved slot is only a copy of a pointer whose stream its saver
// restores and closes; it is forgotten, not destroyed.
void zstream_release_spare_buffers() { spare_buffers.Release(); }

void zstream_reset() {
  delete current_stream;
  current_stream = nullptr;
  saved_stream = nullptr;
}

/* ======================================================================== */
/* Typed helpers                                                            */

int dbl_read2(double* buf, int n) { return read_items(buf, n, "dbl_read2"); }
int dbl_write2(const double* buf, int n) { return write_items(buf, n, "dbl_write2"); }
int flt_read2(float* buf, int n) { return read_items(buf, n, "flt_read2"); }
int flt_write2(const float* buf, int n) { return write_items(buf, n, "flt_write2"); }
int int_read2(int32_t* buf, int n) { return read_items(buf, n, "int_read2"); }
int int_write2(const int32_t* buf, int n) { return write_items(buf, n, "int_write2"); }
int long_read2(int32_t* buf, int n) { return read_items(buf, n, "long_read2"); }
int long_write2(const int32_t* buf, int n) { return write_items(buf, n, "long_write2"); }
int shrt_read2(int16_t* buf, int n) { return read_items(buf, n, "shrt_read2"); }
int shrt_write2(const int16_t* buf, int n) { return write_items(buf, n, "shrt_write2"); }
int chr_read2(char* buf, int n) { return read_items(buf, n, "chr_read2"); }
int chr_write2(const char* buf, int n) { return write_items(buf, n, "chr_write2"); }
int uchr_read2(unsigned char* buf, int n) { return read_items(buf, n, "chr_read2"); }
int uchr_write2(const unsigned char* buf, int n) { return write_items(buf, n, "chr_write2"); }
