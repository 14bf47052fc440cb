// The block file: typed item reads and writes, the format code and the block
// chain. See b_IO_utils.h for the layout.
#include "common/blockfile/b_IO_utils.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <cwchar>
#include <string>

#include "common/blockfile/write_queue.h"
#include "common/blockfile/zstream.h"
#include "common/runtime/c_threads.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "platform/win/paths.h"
#include "platform/win/regular_file.h"

namespace {

// Host message ids of check_fld_format.
constexpr int32_t kMessageCannotOpenFld = 41;
constexpr int32_t kMessageUnknownFldFormat = 43;

// Format codes 7 and above are unknown; so are negative ones.
constexpr int16_t kFirstUnknownCode = 7;

// Codes of this value and above are taken as written in the other byte order.
constexpr int16_t kSwappedCodeThreshold = 256;

int16_t exchange_bytes(int16_t code) {
  const uint16_t u = static_cast<uint16_t>(code);
  return static_cast<int16_t>(static_cast<uint16_t>((u >> 8) | (u << 8)));
}

}  // namespace

/* ======================================================================== */

void fld_swap_items(void* buf, size_t count, size_t width) {
  auto* bytes = static_cast<uint8_t*>(buf);
  for (size_t i = 0; i < count; ++i, bytes += width) std::reverse(bytes, bytes + width);
}

int fld_report_error(int32_t code) {
  if (code == FLD_ERROR_WRITE) slv_printf("\nERROR IN WRITING FLD FILE\n");
  return 0;
}

/* ======================================================================== */
/* Items                                                                    */

int CFldFile::read_items(void* buf, int n, size_t width, bool report) {
  if (file == nullptr || buf == nullptr || n <= 0) return 0;
  const size_t got = std::fread(buf, width, static_cast<size_t>(n), file);
  if (got != static_cast<size_t>(n)) {
    if (report) fld_report_error(FLD_ERROR_READ);
    return 0;
  }
  if (swap && width > 1) fld_swap_items(buf, got, width);
  return n;
}

int CFldFile::write_items(const void* buf, int n, size_t width) {
  if (file == nullptr || buf == nullptr || n < 0) return 0;
  if (queue_ != nullptr) return queue_->Append(buf, width * static_cast<size_t>(n)) ? n : 0;
  const size_t put = std::fwrite(buf, width, static_cast<size_t>(n), file);
  return put == static_cast<size_t>(n) ? n : 0;
}

int CFldFile::dbl_read(void* buf, int n) { return read_items(buf, n, 8, true); }
int CFldFile::int_read(void* buf, int n) { return read_items(buf, n, 4, true); }
int CFldFile::shrt_read(void* buf, int n) { return read_items(buf, n, 2, true); }
int CFldFile::chr_read(void* buf, int n) { return read_items(buf, n, 1, true); }
int CFldFile::raw_read(void* buf, int n) { return read_items(buf, n, 1, false); }

// Writing no items succeeds for the wide items but not for bytes: callers of
// chr_write test for a non-zero count.
int CFldFile::dbl_write(const void* buf, int n) { return n == 0 ? 1 : write_items(buf, n, 8); }
int CFldFile::int_write(const void* buf, int n) { return n == 0 ? 1 : write_items(buf, n, 4); }
int CFldFile::shrt_write(const void* buf, int n) { return n == 0 ? 1 : write_items(buf, n, 2); }
int CFldFile::chr_write(const void* buf, int n) { return n == 0 ? 0 : write_items(buf, n, 1); }

/* ======================================================================== */
/* Positioning                                                              */

int CFldFile::skip(int64_t n) {
  if (file == nullptr || queue_ != nullptr) return 0;
  return fseeko(file, static_cast<off_t>(n), SEEK_CUR) == 0 ? 1 : 0;
}

int CFldFile::seek(int64_t offset) {
  if (file == nullptr || offset < 0 || queue_ != nullptr) return 0;
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 ? 1 : 0;
}

int64_t CFldFile::tell() const {
  if (file == nullptr || queue_ != nullptr) return -1;
  return static_cast<int64_t>(ftello(file));
}

// Length of the file; leaves the position at the end (callers restore it).
int64_t CFldFile::file_length() {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  return static_cast<int64_t>(ftello(file));
}

/* ======================================================================== */
/* Blocks                                                                   */

// Every block header on the way must describe a payload that lies inside
// the file: a negative size or one running past the end means a damaged
// chain, and the search fails instead of seeking backwards or off the end.
// Walks the chain from the first block. Returns the offset of the first
// block with `id` (or -1 when `find` is false or no such block), and leaves
// in `stop` the offset where the walk ended: the file's length for a whole
// chain. The stream position is left wherever the walk went.
int64_t CFldFile::walk_chain(int32_t id, bool find, int64_t* stop) {
  if (chain_is_kept() && (!chain_walked_ || chain_first_ != first_block || chain_swap_ != swap)) keep_chain();
  if (chain_is_kept()) {
    *stop = chain_stop_;
    for (const auto& [block_id, offset] : chain_) {
      if (find && block_id == id) return offset;
    }
    return -1;
  }
  int64_t found = -1;
  *stop = walk_headers(file_length(), [&](int32_t block, int64_t at) {
    if (!find || block != id) return false;
    found = at;
    return true;
  });
  return found;
}

// Hands each block's id and offset, from the first block of a file
// `length` long, to `visit` until it answers true; a negative size or one
// running past the end ends the walk. Returns the offset where it ended.
template <class Visit>
int64_t CFldFile::walk_headers(int64_t length, Visit visit) {
  int64_t p = first_block;
  while (length >= 0 && p + 8 <= length && seek(p)) {
    int32_t header[2];
    if (read_items(header, 2, 4, false) != 2) break;
    const int64_t payload = header[1];
    if (payload < 0 || p + 8 + payload > length) break;
    if (visit(header[0], p)) break;
    p += 8 + payload;
  }
  return p;
}

// The walk of walk_chain, every header on the way kept. A chain of more
// blocks than any file of ours holds (a hostile one of empty blocks) is
// not kept, and is walked on each search as before.
void CFldFile::keep_chain() {
  constexpr size_t kKeptBlocksMax = size_t{1} << 16;
  chain_.clear();
  chain_first_ = first_block;
  chain_swap_ = swap;
  chain_walked_ = true;
  chain_length_ = file_length();
  bool too_long = false;
  chain_stop_ = walk_headers(chain_length_, [&](int32_t block, int64_t at) {
    too_long = chain_.size() == kKeptBlocksMax;
    if (!too_long) chain_.emplace_back(block, at);
    return too_long;
  });
  if (too_long) {
    std::vector<std::pair<int32_t, int64_t>>().swap(chain_);
    chain_too_long_ = true;
  }
}

int CFldFile::FindBlock(int32_t id) {
  if (file == nullptr) return 0;
  const int64_t start = tell();
  int64_t stop = 0;
  const int64_t found = walk_chain(id, true, &stop);
  if (found >= 0) {
    seek(found);
    return 1;
  }
  fld_report_error(FLD_ERROR_READ);
  seek(start);
  return 0;
}

bool CFldFile::ChainIsWhole() {
  if (file == nullptr) return false;
  const int64_t start = tell();
  int64_t stop = 0;
  walk_chain(0, false, &stop);
  const int64_t length = chain_is_kept() ? chain_length_ : file_length();
  seek(start);
  return length >= 0 && stop == length;
}

bool CFldFile::OpenBlock(int32_t id) {
  int32_t block_size = 0;
  int64_t start = 0;
  if (!OpenBlockAt(id, &block_size, &start)) return false;
  block_pos = start;
  size = block_size;
  return true;
}

int CFldFile::OpenBlockAt(int32_t id, int32_t* size_out, int64_t* pos_out) {
  if (!FindBlock(id)) return 0;
  const int64_t start = tell();
  int32_t read_id = 0;
  if (int_read(&read_id, 1) != 1) return 0;
  if (read_id != id) {
    skip(-4);
    return 0;
  }
  int32_t block_size = 0;
  if (int_read(&block_size, 1) != 1) {
    seek(start);
    return 0;
  }
  if (size_out != nullptr) *size_out = block_size;
  if (pos_out != nullptr) *pos_out = start;
  return 1;
}

void CFldFile::InflateAhead(const std::vector<std::pair<int32_t, int32_t>>& streams) {
  if (!chain_is_kept()) return;
  const int64_t start = tell();
  int64_t stop = 0;
  walk_chain(0, false, &stop);
  seek(start);
  if (!chain_is_kept() || stop != chain_length_) return;
  std::vector<SInflateSpan> spans;
  for (const auto& [id, lead] : streams) {
    const auto block = std::find_if(chain_.begin(), chain_.end(), [id](const auto& b) { return b.first == id; });
    if (block == chain_.end() || lead < 0) continue;
    const int64_t end = block + 1 != chain_.end() ? (block + 1)->second : chain_stop_;
    const int64_t offset = block->second + 8 + lead;
    if (offset < end) spans.push_back(SInflateSpan{offset, end});
  }
  zstream_inflate_ahead(file, spans);
  inflating_ahead_ = file;
}

bool CFldFile::BeginBlock(int32_t id) {
  if (queue_ != nullptr) {
    queue_->BeginBlock();
    if (int_write(&id, 1) != 1) return false;
    queue_->MarkSizeField();
    return int_write(&size, 1) == 1;
  }
  if (int_write(&id, 1) != 1) return false;
  block_pos = tell();
  return int_write(&size, 1) == 1;
}

// The seeks flush the stream, so a write that the disk refused shows up
// here at the latest, not only when the file is closed.
bool CFldFile::EndBlock() {
  if (file == nullptr) return false;
  if (queue_ != nullptr) return queue_->EndBlock();
  const int64_t end = tell();
  const int64_t payload = end - block_pos - 4;
  if (end < 0 || payload < 0 || payload > std::numeric_limits<int32_t>::max()) return false;
  size = static_cast<int32_t>(payload);
  if (!seek(block_pos)) return false;
  const bool written = int_write(&size, 1) == 1;
  const bool back = seek(end) == 1;
  return written && back && std::ferror(file) == 0;
}

/* ======================================================================== */
/* Stream                                                                   */

int CFldFile::Open(const char* path, const char* mode) {
  if (path == nullptr || path[0] == '\0' || mode == nullptr) return 0;
  if (file != nullptr) Close();
  file = qv::fopen_regular(path, mode);
  read_only_ = std::strcmp(mode, "rb") == 0 || std::strcmp(mode, "r") == 0 ? file : nullptr;
  chain_walked_ = chain_too_long_ = false;
  return file != nullptr ? 1 : 0;
}

int CFldFile::Open(const wchar_t* path, const wchar_t* mode) {
  if (path == nullptr || path[0] == L'\0' || mode == nullptr) return 0;
  if (file != nullptr) Close();
  file = _wfopen(path, mode);
  read_only_ = std::wcscmp(mode, L"rb") == 0 || std::wcscmp(mode, L"r") == 0 ? file : nullptr;
  chain_walked_ = chain_too_long_ = false;
  return file != nullptr ? 1 : 0;
}

CFldFile::CFldFile() = default;

bool CFldFile::QueueWrites() {
  if (file == nullptr || queue_ != nullptr) return queue_ != nullptr;
  const int threads = solver_threads();
  if (threads < 2) return false;
  try {
    queue_ = std::make_unique<CWriteQueue>(file, threads - 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  write_queue_register(file, queue_.get());
  return true;
}

bool CFldFile::FinishQueuedWrites() {
  if (queue_ == nullptr) return true;
  const bool written = queue_->Finish();
  write_queue_unregister(file);
  queue_.reset();
  if (!written) fld_report_error(FLD_ERROR_WRITE);
  return written;
}

CFldFile::~CFldFile() {
  FinishQueuedWrites();
  if (inflating_ahead_ != nullptr) zstream_inflate_ahead_end(inflating_ahead_);
}

int CFldFile::Close() {
  const bool queued_written = FinishQueuedWrites();
  if (inflating_ahead_ != nullptr) zstream_inflate_ahead_end(inflating_ahead_);
  inflating_ahead_ = nullptr;
  if (file == nullptr) return 0;
  const int result = std::fclose(file);
  file = nullptr;
  read_only_ = nullptr;
  chain_walked_ = chain_too_long_ = false;
  std::vector<std::pair<int32_t, int64_t>>().swap(chain_);
  return queued_written ? result : EOF;
}

int16_t CFldFile::ReadFormatCode() {
  if (file == nullptr) return -1;
  swap = 0;
  int16_t code = -1;
  if (!seek(0) || read_items(&code, 1, 2, true) != 1) return -1;
  first_block = FLD_FIRST_BLOCK;
  if (code >= kSwappedCodeThreshold) {
    code = exchange_bytes(code);
    swap = 1;
  }
  return code;
}

/* ======================================================================== */

bool check_fld_format(const wchar_t* path, int32_t* version, int32_t* swap, int32_t* mode) {
  CFldFile fld;
  if (!fld.Open(path, L"rb")) {
    slv_printf("\nUNABLE TO OPEN FLD FILE\n");
    TerminalMessage(kMessageCannotOpenFld);
    return false;
  }
  int16_t code = -1;
  const bool got_code = fld.shrt_read(&code, 1) == 1;
  fld.Close();

  int32_t swapped = 0;
  if (got_code && code >= kSwappedCodeThreshold) {
    code = exchange_bytes(code);
    swapped = 1;
  }
  // A file too short to hold a code, or a negative code, is as unknown as
  // a code of 7: decoding it would give a negative version.
  if (!got_code || code < 0 || code >= kFirstUnknownCode) {
    slv_printf("Unknown format of FLD file\n");
    TerminalMessage(kMessageUnknownFldFormat);
    return false;
  }
  if (swap != nullptr) *swap = swapped;
  if (version != nullptr) *version = (code - 1) / 2;
  if (mode != nullptr) *mode = 2 - code % 2;
  return true;
}
