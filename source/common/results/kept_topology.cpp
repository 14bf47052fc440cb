// Topology blocks copied between the results files of a run; see
// kept_topology.h.
#include "common/results/kept_topology.h"

#include <stdio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <vector>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_ref_faces.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/results/slv_swap_files.h"
#include "common/runtime/c_threads.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"

namespace {

// Blocks written afresh into a file: what they are and where.
struct SWrittenBlocks {
  SStreamFingerprint inputs;  // of what the writers read (topology_inputs)
  int64_t offset = 0;
  int64_t length = 0;  // 0: none
  uint32_t crc = 0;    // of the bytes in the file
  std::string path;
};
SWrittenBlocks Kept;     // the blocks later writes copy (path set)
SWrittenBlocks Pending;  // the last write's, until its file is in place

constexpr size_t kCopyStep = size_t{64} << 10;

// The fingerprint of every value the topology writers (WriteTopology)
// read, taken from the mesh itself without writing a block: equal
// fingerprints mean the writers would write the same bytes. It may tell
// apart meshes whose blocks come out the same (a missing array against
// one of zeros); such a write is only made afresh.
class CInputFingerprint {
 public:
  template <class T>
  void Put(const T& value) {
    if (sizeof value > sizeof buffer_ - used_) Flush();
    std::memcpy(buffer_ + used_, &value, sizeof value);
    used_ += sizeof value;
  }
  // `count` values of `items`, or only their absence (a writer writes
  // zeros or a default in their place).
  template <class T>
  void PutArray(const T* items, int64_t count) {
    Put<uint8_t>(items != nullptr ? 1 : 0);
    if (items != nullptr && count > 0) PutBytes(items, static_cast<size_t>(count) * sizeof(T));
  }
  SStreamFingerprint Done() {
    Flush();
    return sum_;
  }

 private:
  // Small values gather in the buffer so that the sum takes whole words.
  void PutBytes(const void* bytes, size_t n) {
    if (n > sizeof buffer_ - used_) {
      Flush();
      if (n >= sizeof buffer_) {
        sum_.Add(bytes, n);
        return;
      }
    }
    std::memcpy(buffer_ + used_, bytes, n);
    used_ += n;
  }
  void Flush() {
    if (used_ > 0) sum_.Add(buffer_, used_);
    used_ = 0;
  }

  SStreamFingerprint sum_;
  unsigned char buffer_[4096];
  size_t used_ = 0;
};

int32_t cv_number(const CV* cv) { return cv == nullptr ? -1 : cv->number; }

void put_structure(const CBrickStruct& s, CInputFingerprint* out) {
  out->Put(s.n_w);
  for (int i = 0; i < s.n_w; ++i) {
    const MFACE_W& w = s.mface_w[i];
    out->Put(w.cv0);
    out->Put(w.cv1);
    out->PutArray(w.surface, 5);
    out->Put(w.n_refs);
    if (w.n_refs > 0) {
      out->PutArray(w.ref_ids, w.n_refs);
      out->PutArray(w.ref_weights, w.n_refs);
    }
    out->PutArray(w.edge_data, 12);
    out->PutArray(w.edge_state, 12);
  }
  out->Put(s.n_a);
  for (int i = 0; i < s.n_a; ++i) {
    const MFACE_A& a = s.mface_a[i];
    out->Put(a.area);
    out->PutArray(a.crd, 3);
    out->Put(a.cv);
    out->Put(a.nb);
  }
  out->Put(s.n_cv);
  out->PutArray(s.mcv_geom_ind, s.n_cv);
  out->PutArray(s.rib_count, 12);
  for (int e = 0; e < 12; ++e) {
    if (s.rib_count[e] > 0) out->PutArray(s.rib_fa_ind[e], 2 * s.rib_count[e]);
  }
}

// What the cv table (406) holds of a cv besides its face lists.
struct SCvRecord {
  int32_t number, id, partial;
  uint8_t flags, n_fw, side_start[7];
  uint8_t unused[3];  // no padding whose bytes would be left unset
};
static_assert(sizeof(SCvRecord) == 24);

// A leaf's slot (408) and its cvs (406).
void put_leaf(const BRICK* b, CInputFingerprint* out) {
  const CBrickStruct* s = b->mb.structure();
  out->Put<uint8_t>(s != nullptr ? 1 : 0);
  if (s != nullptr) put_structure(*s, out);
  else out->Put(b->mb.index());
  out->Put(b->state);
  out->Put(b->n_fluid);
  out->Put(b->n_cv);
  for (int i = 0; i < b->n_cv; ++i) {
    const CV& cv = b->cv[i];
    SCvRecord record{};
    record.number = cv.number;
    record.id = cv.id;
    record.partial = cv.partial;
    record.flags = cv.flags;
    record.n_fw = cv.n_fw;
    std::copy(cv.side_start, cv.side_start + 7, record.side_start);
    out->Put(record);
    int32_t faces[2 * 255];  // a-face indices, then w-face indices
    int n = 0;
    for (int k = 0; k < cv.n_fa(); ++k) faces[n++] = cv.fa[k]->get_index();
    for (int k = 0; k < cv.n_fw; ++k) faces[n++] = static_cast<int32_t>(cv.fw[k] - Fw_total);
    out->PutArray(faces, n);
  }
}

// The brick tree (400) with its leaves in the tree's order.
void put_tree(const BRICK* b, CInputFingerprint* out) {
  if (b->next != nullptr) {
    out->Put<uint8_t>(1);
    for (int c = 0; c < 8; ++c) put_tree(&b->next[c], out);
    return;
  }
  out->Put<uint8_t>(0);
  out->Put(b->level);
  put_leaf(b, out);
}

void put_a_faces(const SFaceASet& set, CInputFingerprint* out) {
  out->Put(set.count);
  if (set.count <= 0) return;
  out->PutArray(set.start, 3);
  out->PutArray(set.n_by_fluid, 3);
  for (int a = 0; a < 3; ++a) {
    const int32_t length = set.area[a] != nullptr ? set.n_area[a] : 0;
    out->Put(length);
    out->PutArray(set.area[a], length);
  }
  for (int32_t i = 0; i < set.count; ++i) {
    out->Put(cv_number(set.faces[i].cv0));
    out->Put(cv_number(set.faces[i].cv1));
  }
}

void put_w_faces(CInputFingerprint* out) {
  out->Put(nFw_total);
  for (int32_t f = 0; f < nFw_total; ++f) {
    const FACE_W& fw = Fw_total[f];
    out->Put(cv_number(fw.l_cv));
    out->Put(cv_number(fw.r_cv));
    out->Put(fw.area);
    out->PutArray(fw.normal, 3);
    out->PutArray(fw.crd, 3);
    out->Put(static_cast<uint8_t>(fw.type));
    const uint8_t n_nb = static_cast<uint8_t>(fw.n_nb);
    out->Put(n_nb);
    for (int k = 0; k < n_nb; ++k) out->Put(static_cast<int64_t>(fw.nb_fw[k] - Fw_total));
  }
  out->PutArray(Fw_table, FW_TABLE_SIZE);
}

void put_rings(CInputFingerprint* out) {
  out->Put(nRing);
  for (int32_t i = 0; i < nRing; ++i) {
    const SRing& ring = Ring[i];
    out->PutArray(ring.c, 3);
    out->Put(ring.n);
    out->Put(ring.flag);
    out->PutArray(ring.a, ring.n);
    out->PutArray(ring.b, ring.n);
  }
  out->PutArray(nRing_ff, fw_kind_count(FW_KIND_FF));
}

void put_reference_faces(const SRefFacesSet& set, CInputFingerprint* out) {
  out->Put(set.count);
  for (int32_t i = 0; i < set.count; ++i) {
    const SRefFacesData& d = set.items[i];
    out->Put(d.n);
    out->Put(d.in_force());
    out->PutArray(d.ind, d.n);
    out->PutArray(d.ds, d.n);
  }
}

// Base bricks whose trees make one part of the fingerprint: parts small
// enough for the threads to share a mesh of some hundred base bricks, large
// enough for the sum of each part to cost little besides its bytes.
constexpr int64_t kTreesPerPart = 16;

// The fingerprint is made of parts, each the fingerprint of one group of
// inputs, taken on the solver's threads and put in in their order: the
// w-faces, the cells' counts and the a-faces, the other arrays, then the
// base bricks' trees by kTreesPerPart.
enum ESectionPart : int64_t { kWFacesPart, kCellsAndAFacesPart, kOtherArraysPart, kTreesFirstPart };

void put_section(int64_t part, CInputFingerprint* out) {
  switch (part) {
    case kWFacesPart:
      put_w_faces(out);
      return;
    case kCellsAndAFacesPart:
      out->Put(nCV_fluid);
      out->Put(nCV_solid);
      put_a_faces(Fa_fluid, out);
      put_a_faces(Fa_solid, out);
      return;
    default: {
      out->Put(NF_pid);
      out->Put(NS_pid);
      out->PutArray(PartCvFluid, 4 * static_cast<int64_t>(NF_pid));
      out->PutArray(PartCvSolid, 4 * static_cast<int64_t>(NS_pid));
      const int64_t edges = fw_kind_count(FW_KIND_FS) + fw_kind_count(FW_KIND_FF) + fw_kind_count(FW_KIND_SS);
      out->PutArray(Sedg_fw, 12 * edges);
      out->PutArray(Ntyp_fw, 12 * edges);
      put_rings(out);
      put_reference_faces(RefFacesData, out);
      put_reference_faces(RefFacesData_Rad, out);
      out->PutArray(CV_geom, static_cast<int64_t>(nCV_fluid) + nCV_solid);
    }
  }
}

// Every input of WriteTopology, block by block.
SStreamFingerprint topology_inputs(const int32_t* I_arr) {
  CInputFingerprint out;
  out.Put<uint8_t>(I_arr[i_slot::kThinWalls] == 1 ? 1 : 0);
  out.PutArray(nBase, 3);
  for (int a = 0; a < 3; ++a) out.PutArray(BasePlanes[a], nBase[a] + 1);
  const int64_t bricks = BaseBricks != nullptr ? base_brick_count() : 0;
  out.Put(bricks);
  const int64_t parts = kTreesFirstPart + (bricks + kTreesPerPart - 1) / kTreesPerPart;
  auto part_sum = [bricks](int64_t part) {
    CInputFingerprint one;
    if (part < kTreesFirstPart) {
      put_section(part, &one);
    } else {
      const int64_t first = (part - kTreesFirstPart) * kTreesPerPart;
      const int64_t end = std::min(bricks, first + kTreesPerPart);
      for (int64_t b = first; b < end; ++b) put_tree(&BaseBricks[b], &one);
    }
    return one.Done();
  };
  if (solver_threads() <= 1) {
    for (int64_t part = 0; part < parts; ++part) out.Put(part_sum(part));
    return out.Done();
  }
  std::vector<SStreamFingerprint> sums(static_cast<size_t>(parts));
  parallel_groups(parts, [&](int64_t part) { sums[static_cast<size_t>(part)] = part_sum(part); });
  for (const SStreamFingerprint& sum : sums) out.Put(sum);
  return out.Done();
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

// Writes the topology afresh block after block and records it as Pending
// (the one-thread way).
int write_afresh_in_order(CFldFile* file, const int32_t* I_arr, int64_t start, const SStreamFingerprint& inputs) {
  const int written = WriteTopology(file, I_arr);
  const int64_t end = file->tell();
  uint32_t crc = 0;
  if (written && start >= 0 && end > start && std::fflush(file->file) == 0 &&
      crc_of_range(fileno(file->file), start, end - start, &crc)) {
    Pending = SWrittenBlocks{inputs, start, end - start, crc, {}};
  }
  return written;
}

// One topology block as its writer puts it into a file of its own in
// memory, and the CRC-32 of its bytes.
struct SBlockInMemory {
  char* bytes = nullptr;  // open_memstream's
  size_t length = 0;
  uint32_t crc = 0;
  bool written = false;
  SBlockInMemory() = default;
  SBlockInMemory(const SBlockInMemory&) = delete;
  SBlockInMemory& operator=(const SBlockInMemory&) = delete;
  ~SBlockInMemory() { std::free(bytes); }
};

void write_block_into_memory(int k, const int32_t* I_arr, SBlockInMemory* block) {
  CFldFile memory;
  memory.file = open_memstream(&block->bytes, &block->length);
  if (memory.file == nullptr) return;
  int written = 0;
  zstream_deflate_on_this_thread(true);
  try {
    written = WriteTopologyBlock(&memory, k, I_arr);
  } catch (const std::exception&) {
    // memory ran out: the write fails as a whole, on the caller's thread
    if (stream_current2() != nullptr) stream_close2();
  }
  zstream_deflate_on_this_thread(false);
  if (memory.Close() != 0 || !written) return;
  block->crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const unsigned char*>(block->bytes), block->length));
  block->written = true;
}

// The blocks in the order the threads take them up, the costliest first;
// kFingerprintItem takes the inputs' fingerprint.
constexpr int kFingerprintItem = -1;
constexpr int kItemsByCost[] = {2, 3, 5, 4, kFingerprintItem, 7, 6, 9, 1, 11, 0, 8, 10};
static_assert(std::size(kItemsByCost) == kTopologyBlocks + 1);

// Writes the topology afresh with the runtime's threads: each block is
// written into memory on a thread of its own, with its stream's bytes
// gathered and deflated there, and the fingerprint of the inputs is taken
// meanwhile when `inputs` is null; the blocks then go to the file in their
// order. The file's bytes are those of writing the blocks one by one.
int write_afresh_side_by_side(CFldFile* file, const int32_t* I_arr, int64_t start,
                              const SStreamFingerprint* inputs) {
  std::unique_ptr<SBlockInMemory[]> blocks(new SBlockInMemory[kTopologyBlocks]);
  SStreamFingerprint taken;
  parallel_groups(static_cast<int64_t>(std::size(kItemsByCost)), [&](int64_t item) {
    const int k = kItemsByCost[item];
    if (k == kFingerprintItem) {
      if (inputs == nullptr) taken = topology_inputs(I_arr);
      return;
    }
    write_block_into_memory(k, I_arr, &blocks[k]);
  });
  uint32_t crc = 0;
  int64_t length = 0;
  for (int k = 0; k < kTopologyBlocks; ++k) {
    const SBlockInMemory& block = blocks[k];
    if (!block.written || std::fwrite(block.bytes, 1, block.length, file->file) != block.length) return 0;
    crc = static_cast<uint32_t>(crc32_combine(crc, block.crc, static_cast<z_off_t>(block.length)));
    length += static_cast<int64_t>(block.length);
  }
  if (start >= 0 && length > 0) Pending = SWrittenBlocks{inputs != nullptr ? *inputs : taken, start, length, crc, {}};
  return 1;
}

}  // namespace

namespace {

int write_topology_in_memory(CFldFile* file, const int32_t* I_arr) {
  Pending = SWrittenBlocks{};
  const int64_t start = file->tell();
  const bool threaded = solver_threads() > 1;
  // With nothing kept, the threads take the fingerprint beside the blocks.
  if (threaded && Kept.length == 0) return write_afresh_side_by_side(file, I_arr, start, nullptr);
  const SStreamFingerprint inputs = topology_inputs(I_arr);
  if (start >= 0 && Kept.length > 0 && inputs == Kept.inputs) {
    if (copy_kept(file)) return 1;
    if (!rewind_to(file, start)) return 0;
  }
  return threaded ? write_afresh_side_by_side(file, I_arr, start, &inputs)
                  : write_afresh_in_order(file, I_arr, start, inputs);
}

}  // namespace

// The cut cells' structures and the faces' edge cut data lie in their swap
// files through the steps: they come back for the write and go out again
// after it, so that the file holds them and not empty records or zeros.
// They go out as they came back (the write only reads them), their files
// still holding them.
int write_topology_kept(CFldFile* file, const int32_t* I_arr) {
  const bool structures_out = swap_set_held_out(1);
  const bool structures_back = structures_out && SwapArrays1(SWAP_ARRAYS_LOAD) == 1;
  if (structures_out && !structures_back)
    slv_printf("WARNING! The cells' structures could not be read back from their swap file\n");
  const bool held_out = Sedg_fw == nullptr && swap_set_held_out(2);
  const bool edges_back = held_out && SwapArrays2(SWAP_ARRAYS_LOAD) == 1;
  if (held_out && !edges_back) slv_printf("WARNING! The faces' edge data could not be read back from their swap file\n");
  const int written = write_topology_in_memory(file, I_arr);
  if (edges_back && swap_set_put_back(2) != 1) SwapArrays2(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE);
  if (structures_back && swap_set_put_back(1) != 1) SwapArrays1(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE);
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
