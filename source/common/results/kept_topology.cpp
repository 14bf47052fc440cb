// Topology blocks copied between the results files of a run; see
// kept_topology.h.
#include "common/results/kept_topology.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"

namespace {

// Blocks written afresh into a file: what they are and where.
struct SWrittenBlocks {
  SStreamFingerprint content;  // of the bytes before deflating
  int64_t offset = 0;
  int64_t length = 0;  // 0: none
  uint32_t crc = 0;    // of the bytes in the file
  std::string path;
};
SWrittenBlocks Kept;     // the blocks later writes copy (path set)
SWrittenBlocks Pending;  // the last write's, until its file is in place

constexpr size_t kCopyStep = size_t{64} << 10;

// Ends the fingerprinting however the writers leave.
struct SFingerprintScope {
  explicit SFingerprintScope(SStreamFingerprint* sink) { zstream_fingerprint_writes(sink); }
  ~SFingerprintScope() { zstream_fingerprint_writes(nullptr); }
};
struct SDeflatedFingerprintScope {
  explicit SDeflatedFingerprintScope(SStreamFingerprint* sink) { zstream_fingerprint_deflated_writes(sink); }
  ~SDeflatedFingerprintScope() { zstream_fingerprint_deflated_writes(nullptr); }
};

// Runs `write` into a FILE in memory and adds what reached it to `out`;
// with `keep` false the bytes are dropped. False when it cannot be run.
template <class Write>
bool write_to_memory(SStreamFingerprint* out, bool keep, Write write) {
  char* plain = nullptr;
  size_t plain_size = 0;
  CFldFile scratch;
  scratch.file = open_memstream(&plain, &plain_size);
  if (scratch.file == nullptr) return false;
  const bool made = write(&scratch) && std::fflush(scratch.file) == 0;
  if (made && keep) out->Add(plain, plain_size);
  scratch.Close();
  std::free(plain);
  return made;
}

// The blocks' fingerprint is that of the bytes their compressed streams
// take before deflating, in order, then of the base mesh block, which is
// written plain. The frames around the streams are left out: the blocks
// and their order are always the same, and a frame's length follows from
// its stream's bytes, so equal fingerprints still mean equal blocks, and
// a write that deflates gives the fingerprint as well (fingerprinted_write)
// as one that does not (fingerprint_topology).
bool add_base_mesh(SStreamFingerprint* out) {
  return write_to_memory(out, true, [](CFldFile* scratch) { return WriteBaseMesh(scratch) != 0; });
}

// The fingerprint of the blocks as WriteTopology would write them now,
// taken without deflating them. False when it cannot be taken.
bool fingerprint_topology(const int32_t* I_arr, SStreamFingerprint* out) {
  SStreamFingerprint streams;
  const bool made = write_to_memory(&streams, false, [I_arr, &streams](CFldFile* scratch) {
    const SFingerprintScope scope(&streams);
    return WriteTopology(scratch, I_arr) != 0;
  });
  if (!made || !add_base_mesh(&streams)) return false;
  *out = streams;
  return true;
}

// WriteTopology into the file, taking the blocks' fingerprint on the way.
// Its outcome; `known` tells whether `out` holds the fingerprint.
int fingerprinted_write(CFldFile* file, const int32_t* I_arr, SStreamFingerprint* out, bool* known) {
  SStreamFingerprint streams;
  int written = 0;
  {
    const SDeflatedFingerprintScope scope(&streams);
    written = WriteTopology(file, I_arr);
  }
  *known = written != 0 && add_base_mesh(&streams);
  if (*known) *out = streams;
  return written;
}

// Reads `length` bytes at `offset` of the open file `fd` in steps, hands
// each step to `use` and sums their CRC-32; false when they cannot all be
// read or `use` refuses a step.
template <class Use>
bool read_range(int fd, int64_t offset, int64_t length, uint32_t* crc, Use use) {
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCopyStep]);
  uint32_t sum = 0;
  for (int64_t done = 0; done < length;) {
    const size_t step = static_cast<size_t>(std::min<int64_t>(length - done, kCopyStep));
    const ssize_t got = pread(fd, buffer.get(), step, offset + done);
    if (got <= 0 || !use(buffer.get(), static_cast<size_t>(got))) return false;
    sum = static_cast<uint32_t>(crc32_z(sum, buffer.get(), static_cast<size_t>(got)));
    done += got;
  }
  *crc = sum;
  return true;
}

// The CRC-32 of `length` bytes at `offset` of the open file `fd`.
bool crc_of_range(int fd, int64_t offset, int64_t length, uint32_t* crc) {
  return read_range(fd, offset, length, crc, [](const unsigned char*, size_t) { return true; });
}

// Copies the kept blocks to the file's position; false when the source
// cannot be read whole, its bytes are no longer those written, or the copy
// cannot be written (the file may then hold part of a copy there).
bool copy_kept(CFldFile* file) {
  FILE* from = std::fopen(Kept.path.c_str(), "rb");
  if (from == nullptr) return false;
  uint32_t sum = 0;
  const bool copied = read_range(fileno(from), Kept.offset, Kept.length, &sum,
                                 [file](const unsigned char* bytes, size_t n) {
                                   return std::fwrite(bytes, 1, n, file->file) == n;
                                 });
  std::fclose(from);
  return copied && sum == Kept.crc && std::ferror(file->file) == 0;
}

// Puts the file back to `start`, dropping whatever follows it.
bool rewind_to(CFldFile* file, int64_t start) {
  std::clearerr(file->file);
  return std::fflush(file->file) == 0 && ftruncate(fileno(file->file), start) == 0 && file->seek(start) == 1;
}

}  // namespace

int write_topology_kept(CFldFile* file, const int32_t* I_arr) {
  Pending = SWrittenBlocks{};
  const int64_t start = file->tell();
  SStreamFingerprint content;
  bool known = false;
  // With blocks to copy the fingerprint is taken first; without, the one
  // write makes both the blocks and their fingerprint.
  if (start >= 0 && Kept.length > 0) {
    known = fingerprint_topology(I_arr, &content);
    if (known && content == Kept.content) {
      if (copy_kept(file)) return 1;
      if (!rewind_to(file, start)) return 0;
    }
  }
  const int written = start >= 0 && !known ? fingerprinted_write(file, I_arr, &content, &known)
                                           : WriteTopology(file, I_arr);
  const int64_t end = file->tell();
  uint32_t crc = 0;
  if (written && known && start >= 0 && end > start && std::fflush(file->file) == 0 &&
      crc_of_range(fileno(file->file), start, end - start, &crc)) {
    Pending = SWrittenBlocks{content, start, end - start, crc, {}};
  }
  return written;
}

void keep_topology_of(const std::string& path) {
  if (Pending.length == 0) return;
  std::error_code error;
  const std::filesystem::path where = std::filesystem::absolute(path, error);
  if (error) return;
  Kept = Pending;
  Kept.path = where.string();
  Pending = SWrittenBlocks{};
}

void forget_kept_topology() {
  Kept = SWrittenBlocks{};
  Pending = SWrittenBlocks{};
}
