// The block file: the container of the results and mesh files (".fld",
// ".cpt") and of the solver's swap files.
//
// On disk: a signed 16-bit format code, then a chain of blocks
// {int32 id, int32 payload size N, N payload bytes} up to the end of the file,
// with no directory and no end marker. Writers write in machine order
// (little-endian); a reader that finds the format code byte-swapped reverses
// every 2-, 4- and 8-byte item it reads, block ids and sizes included.
// Payloads are plain items written here or compressed sub-streams (zstream.h).
//
// Readers search blocks by id from the first block each time (the chain is
// short: tens of blocks per file), read what they understand of the payload
// and then seek to block start + size + 8, so a grown payload never breaks
// an older reader. A file opened here for reading alone has its chain
// walked once and kept: its searches then read no headers again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

class CWriteQueue;

// Error codes passed to fld_report_error.
inline constexpr int32_t FLD_ERROR_WRITE = 15;  // logs "ERROR IN WRITING FLD FILE"
inline constexpr int32_t FLD_ERROR_READ = 17;   // short read: silent at this level

// Offset of the first block, right behind the 16-bit format code.
inline constexpr int32_t FLD_FIRST_BLOCK = 2;

// Format code of the solver's swap files.
inline constexpr int16_t FLD_SWAP_FILE_CODE = 100;

class CFldFile {
 public:
  CFldFile();
  // The stream is closed by Close only; destruction leaves it alone, as the
  // owner of a FILE handed in from outside expects (it stops what
  // InflateAhead started).
  ~CFldFile();
  CFldFile(const CFldFile&) = delete;
  CFldFile& operator=(const CFldFile&) = delete;

  // ---- items; reads return the item count read or 0, writes n or 0 ----
  int dbl_read(void* buf, int n);
  int int_read(void* buf, int n);   // 4-byte items: ints and floats
  int shrt_read(void* buf, int n);
  int chr_read(void* buf, int n);
  int raw_read(void* buf, int n);   // like chr_read, without the error report

  int dbl_write(const void* buf, int n);  // n = 0: returns 1
  int int_write(const void* buf, int n);  // n = 0: returns 1
  int shrt_write(const void* buf, int n); // n = 0: returns 1
  int chr_write(const void* buf, int n);  // n = 0: returns 0

  // ---- positioning ----
  int skip(int64_t n);          // relative move; 1 on success
  int seek(int64_t offset);     // absolute move; 1 on success
  int64_t tell() const;         // current offset, -1 without a stream

  // ---- blocks ----
  // Leaves the position at the id of the first block with `id`; 1 when
  // found. Otherwise (also on a damaged chain) the position is restored.
  int FindBlock(int32_t id);
  // True when the blocks follow each other from the first one to exactly the
  // end of the file. A file cut inside a block or with a damaged size field
  // fails; the position is restored.
  bool ChainIsWhole();
  // FindBlock, then reads the header into block_pos/size; the position is
  // left at the first payload byte.
  bool OpenBlock(int32_t id);
  // As OpenBlock, but the header goes to the outputs only.
  int OpenBlockAt(int32_t id, int32_t* size_out, int64_t* pos_out);
  // A file opened for reading alone, its chain whole: the compressed
  // streams of the blocks `streams` ({id, bytes into the payload where the
  // stream starts}) are inflated ahead on a thread, in this order
  // (zstream_inflate_ahead), until Close. Does nothing otherwise, and for
  // ids the file lacks.
  void InflateAhead(const std::vector<std::pair<int32_t, int32_t>>& streams);
  // Writes the id and a size placeholder at the current position.
  bool BeginBlock(int32_t id);
  // Patches the size of the block begun last and returns to the end.
  bool EndBlock();

  // ---- queued writing ----
  // From here on what is written goes to a queue in memory (write_queue.h),
  // where the compressed sub-streams of consecutive blocks deflate side by
  // side, each on a thread of its own, and reaches the FILE in order with
  // the same bytes. Writers may use the item writes, blocks and streams
  // opened on `file`, not tell, seek or skip (which fail meanwhile) nor two
  // streams open at once. False (and the writes go straight on) with one
  // thread (TEVLOR_THREADS=1) or without a file.
  bool QueueWrites();
  // Writes everything queued to the FILE, waiting for its streams, and
  // ends the queue; false (logged) when some of it could not be written.
  // Close and the destructor do this too.
  bool FinishQueuedWrites();

  // ---- stream ----
  int Open(const wchar_t* path, const wchar_t* mode);
  int Open(const char* path, const char* mode);  // UTF-8 path
  int Close();
  int16_t ReadFormatCode();

  FILE* file = nullptr;          // the open stream; null when closed
  int32_t swap = 0;              // 1: reverse items on reading
  int32_t first_block = FLD_FIRST_BLOCK;  // offset of the first block
  int32_t size = -1;             // payload size of the block opened or being written
  int64_t block_pos = 0;         // OpenBlock: block start; BeginBlock: size field offset

 private:
  int read_items(void* buf, int n, size_t width, bool report);
  int write_items(const void* buf, int n, size_t width);
  int64_t file_length();
  int64_t walk_chain(int32_t id, bool find, int64_t* stop);
  template <class Visit>
  int64_t walk_headers(int64_t length, Visit visit);
  bool chain_is_kept() const { return file != nullptr && file == read_only_ && !chain_too_long_; }
  void keep_chain();

  // The chain of a file that Open opened for reading alone: {id, offset}
  // of every block up to where the walk stopped, walked once.
  FILE* read_only_ = nullptr;
  bool chain_walked_ = false;
  bool chain_too_long_ = false;  // more blocks than are kept: walked each time
  int32_t chain_first_ = FLD_FIRST_BLOCK;
  int32_t chain_swap_ = 0;
  int64_t chain_length_ = -1;
  int64_t chain_stop_ = FLD_FIRST_BLOCK;
  std::vector<std::pair<int32_t, int64_t>> chain_;
  FILE* inflating_ahead_ = nullptr;  // the file InflateAhead started a thread for
  std::unique_ptr<CWriteQueue> queue_;  // QueueWrites
};

// The error sink of the block readers and writers: code 15 logs
// "\nERROR IN WRITING FLD FILE\n", every other code is silent. Returns 0.
int fld_report_error(int32_t code);

// Reads the format code of the file at `path` and decodes it: version
// (code - 1) / 2, mode 2 - code % 2, swap 1 when the code was byte-swapped.
// false (with the log line and host message) when the file cannot be opened
// or the code is 7 or more.
bool check_fld_format(const wchar_t* path, int32_t* version, int32_t* swap, int32_t* mode);

// Reverses the bytes of `count` items of `width` bytes in place.
void fld_swap_items(void* buf, size_t count, size_t width);
