// A plain (uncompressed) block of a results file being read: every read is
// checked against the bytes the payload still holds, and leaving the scope
// moves the file to the block's end, so the next reader finds the chain
// where it expects it whatever this one understood.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/b_io_checks.h"
#include "common/blockfile/zstream.h"
#include "common/runtime/m_alloc.h"

struct SPlainBlock {
  CFldFile* file;
  int32_t size = 0;
  int64_t pos = 0;
  bool found = false;

  SPlainBlock(CFldFile* f, int32_t id) : file(f) {
    found = file->OpenBlockAt(id, &size, &pos) != 0 && size >= 0 && file->seek(pos + 8);
  }
  ~SPlainBlock() {
    if (found) file->seek(pos + static_cast<int64_t>(size) + 8);
  }
  SPlainBlock(const SPlainBlock&) = delete;
  SPlainBlock& operator=(const SPlainBlock&) = delete;

  int64_t left() const { return pos + 8 + static_cast<int64_t>(size) - file->tell(); }
  bool fits(int64_t count, int64_t width) const { return fits_plain(count, width, left()); }
  bool ints(int32_t* v, int n) { return n == 0 || (fits(n, 4) && file->int_read(v, n) == n); }
  bool dbls(double* v, int n) { return n == 0 || (fits(n, 8) && file->dbl_read(v, n) == n); }
  bool shorts(void* v, int n) { return n == 0 || (fits(n, 2) && file->shrt_read(v, n) == n); }
  bool bytes(void* v, int n) { return n == 0 || (fits(n, 1) && file->chr_read(v, n) == n); }
  // A text as the system serialises one: its byte length with the
  // terminating zero (2 x characters + 2, or 0 for no text), then those
  // bytes of UTF-16. Zeros at the end are dropped.
  bool text(std::u16string* out) {
    int32_t n = 0;
    if (!ints(&n, 1) || n < 0 || n % 2 != 0 || !fits(n, 1)) return false;
    out->assign(static_cast<size_t>(n / 2), u'\0');
    if (!shorts(out->data(), n / 2)) return false;
    while (!out->empty() && out->back() == u'\0') out->pop_back();
    return true;
  }
};

// Frees *out and makes a zeroed array of `count` items under `tag`; true
// for a count of 0 (nothing allocated), false for a negative or oversized
// count or no memory.
template <class T>
bool alloc_items(T** out, int64_t count, int32_t tag) {
  m_free(out);
  if (count < 0 || count > INT32_MAX / static_cast<int64_t>(sizeof(T))) return false;
  if (count == 0) return true;
  *out = static_cast<T*>(m_calloc(static_cast<uint32_t>(count), sizeof(T), tag));
  return *out != nullptr;
}

// The answer of read_stream_block for a file without the block.
inline constexpr int kBlockMissing = -2;

// Runs `read` on the compressed stream that is the payload of block `id`,
// with the budget of what that payload can deliver, closes the stream and
// leaves the file at the block's end. The answer is read's own (a stream
// that cannot be opened or is misused gives 0), or kBlockMissing.
inline int read_stream_block(CFldFile* file, int32_t id, const std::function<int(SStreamBudget*)>& read) {
  int32_t size = 0;
  int64_t pos = 0;
  if (!file->OpenBlockAt(id, &size, &pos) || size < 0 || !file->seek(pos + 8)) return kBlockMissing;
  int result = 0;
  try {
    if (stream_open_read2(file->file) != nullptr) {
      SStreamBudget budget = SStreamBudget::for_block(size);
      result = read(&budget);
      stream_close2();
    }
  } catch (int) {
    stream_close2();
    result = 0;
  }
  file->seek(pos + static_cast<int64_t>(size) + 8);
  return result;
}
