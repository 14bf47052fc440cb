// A plain (uncompressed) block of a results file being read: every read is
// checked against the bytes the payload still holds, and leaving the scope
// moves the file to the block's end, so the next reader finds the chain
// where it expects it whatever this one understood.
#pragma once

#include <cstdint>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/b_io_checks.h"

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
};
