// The solver topology blocks 400 to 413.
//
// While the blocks are read, the a- and w-face lists of the cvs hold face
// indices in their pointer slots; ReadTopology turns them into links after
// the face arrays are in, checking every index against its array.
#include "common/results/b_io_bcf_mesh.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_ref_faces.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/cv_face_blocks.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/results/b_io_2005.h"
#include "common/results/reader_blocks.h"
#include "common/blockfile/b_io_checks.h"
#include "common/blockfile/zstream.h"
#include "common/runtime/m_alloc.h"
#include "common/settings/run_slots.h"


namespace {

const char kModule[] = "b_io_bcf_mesh";

// Brick-tree byte of a refined brick.
constexpr uint8_t kRefinedByte = 255;

// ---- block frames ----
struct SBlockWriter {
  CFldFile* file;
  bool ok;
  SBlockWriter(CFldFile* f, int32_t id, int32_t version) : file(f) {
    ok = file->BeginBlock(id) && stream_open_write2(file->file) != nullptr;
    if (ok) int_write2(&version, 1);
  }
  int end() {
    const int closed = ok ? stream_close2() : 0;
    return (file->EndBlock() && ok && closed) ? 1 : 0;
  }
};

// How a block's stream is read: inflated and checked whole when opened, or
// inflated as it is read through a small buffer (for the large blocks whose
// every byte the reader copies into records of its own, so no whole copy of
// the stream is made first; their check comes at the end, see finish).
enum class EStreamRead { kWhole, kInSteps };

struct SBlockReader {
  CFldFile* file;
  int32_t id;
  int32_t size = 0;
  int64_t pos = 0;
  int32_t version = -1;
  bool open = false;
  SStreamBudget budget{0};

  SBlockReader(CFldFile* f, int32_t block_id, EStreamRead how = EStreamRead::kWhole) : file(f), id(block_id) {
    if (!file->OpenBlockAt(id, &size, &pos) || size < 4) return;
    CZStream* z = how == EStreamRead::kInSteps ? stream_open_read_in_steps2(file->file) : stream_open_read2(file->file);
    if (z == nullptr) return;
    open = true;
    budget = SStreamBudget::for_block(size);
    if (int_read2(&version, 1) != 1) version = -1;
  }
  ~SBlockReader() {
    if (open) stream_close2();
    if (size >= 0 && pos > 0) file->seek(pos + static_cast<int64_t>(size) + 8);
  }
  // Closes the stream once the block is read: 1 when it ended sound (a
  // stream read in steps is checked only here), else the block is bad.
  int finish(int line) {
    if (!open) return fail(line, "not open");
    open = false;
    return stream_close2() == 1 ? 1 : fail(line, "damaged stream");
  }
  // Logs a corrupt block and returns 0.
  int fail(int line, const char* what) const {
    mesh_printf("ERROR: %s(%d): bad block %d: %s\n", kModule, line, id, what);
    return 0;
  }
};

template <class T>
bool read_n(T* buf, int64_t n);
template <>
bool read_n(int32_t* buf, int64_t n) { return n == 0 || int_read2(buf, static_cast<int>(n)) == n; }
template <>
bool read_n(double* buf, int64_t n) { return n == 0 || dbl_read2(buf, static_cast<int>(n)) == n; }
template <>
bool read_n(uint8_t* buf, int64_t n) { return n == 0 || uchr_read2(buf, static_cast<int>(n)) == n; }
template <>
bool read_n(int16_t* buf, int64_t n) { return n == 0 || shrt_read2(buf, static_cast<int>(n)) == n; }

bool read_int(int32_t* v) { return int_read2(v, 1) == 1; }
bool read_byte(uint8_t* v) { return uchr_read2(v, 1) == 1; }
void write_int(int32_t v) { int_write2(&v, 1); }
void write_byte(uint8_t v) { uchr_write2(&v, 1); }

// A tracked array of `count` items charged against the budget first.
template <class T>
bool alloc_checked(T** out, int64_t count, SStreamBudget* budget, int64_t width, int32_t tag) {
  *out = nullptr;
  if (!budget->take(count, width) || count > INT32_MAX / static_cast<int64_t>(sizeof(T))) return false;
  if (count == 0) return true;
  *out = static_cast<T*>(m_calloc(static_cast<uint32_t>(count), sizeof(T), tag));
  return *out != nullptr;
}

// alloc_checked for the arrays of the mesh that the mesh's load blocks
// hold when the reader puts them there (cv records, face lists, neighbour
// lists, the face arrays and their areas, edge data, partial cvs,
// reference faces); on the heap otherwise. An array in a block is zeroed
// only where asked: the others are written whole before any reader sees
// them (a read that fails on the way releases the mesh).
template <class T>
bool alloc_mesh_list(T** out, int64_t count, SStreamBudget* budget, int64_t width, int32_t tag, bool zeroed) {
  if (!results_reader_blocks_on()) return alloc_checked(out, count, budget, width, tag);
  *out = nullptr;
  if (!budget->take(count, width) || count > INT32_MAX / static_cast<int64_t>(sizeof(T))) return false;
  if (count == 0) return true;
  *out = static_cast<T*>(MeshLoadBlocks.Take(static_cast<size_t>(count) * sizeof(T), zeroed));
  return *out != nullptr;
}

// Frees a list of the mesh, or only forgets it where the load blocks hold it.
template <class T>
void free_mesh_list(T** list) {
  if (MeshLoadBlocks.Owns(*list)) *list = nullptr;
  else m_free(list);
}

// The same for a cv's face list, which may also lie in the mesh's face
// blocks (cv_face_blocks.h).
template <class T>
void free_face_list(T*** list) {
  if (MeshLoadBlocks.Owns(*list)) *list = nullptr;
  else free_cv_face_list(list);
}

// ---- cells in numbering order ----
std::vector<BRICK*> cells_in_order() {
  std::vector<BRICK*> cells;
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) cells.push_back(b);
  return cells;
}

// ---- brick tree ----
void write_tree(const BRICK* brick) {
  if (brick->next != nullptr) {
    write_byte(kRefinedByte);
    for (int c = 0; c < 8; ++c) write_tree(&brick->next[c]);
    return;
  }
  write_byte(static_cast<uint8_t>(brick->level));
}

void* take_zeroed_mesh_bytes(size_t bytes) { return MeshLoadBlocks.Take(bytes, true); }

bool read_tree(BRICK* brick, int depth, int32_t* cell, SBlockReader* r) {
  uint8_t byte = 0;
  if (!read_byte(&byte) || !r->budget.take(1, 1)) return false;
  if (byte == kRefinedByte) {
    if (depth >= MaxLevel || depth >= MAX_BRICK_LEVEL) return false;
    if (!split_brick(brick, results_reader_blocks_on() ? take_zeroed_mesh_bytes : nullptr)) return false;
    for (int c = 0; c < 8; ++c) {
      if (!read_tree(&brick->next[c], depth + 1, cell, r)) return false;
    }
    return true;
  }
  // A leaf stores its level, which is its depth in the tree.
  if (byte != depth) return false;
  brick->cell = (*cell)++;
  return true;
}

int8_t kind_to_state(uint8_t kind) { return static_cast<int8_t>(kind); }
uint8_t state_to_kind(int8_t state) { return static_cast<uint8_t>(state); }

// ---- face index slots ----
template <class P>
P* index_slot(int32_t index) {
  return reinterpret_cast<P*>(static_cast<uintptr_t>(static_cast<uint32_t>(index)));
}
inline int64_t slot_index(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// The face indices of every cv's a- and w-face lists as the cv table
// reads them, cv by cv, and the lists made from them in one piece once
// all are read: the lists of the mesh lie in its face blocks (the mesh's
// frees take them there) or, for a reader that keeps its mesh in the load
// blocks, in those. Each list slot holds its face index until the faces
// are in (link_cv_faces). The indices go into chunks that are never moved
// or grown, each list whole in one chunk.
class CCvFaceIndices {
 public:
  // The n indices of the next list; false when they cannot be read or one
  // is negative.
  bool Read(int n, SStreamBudget* budget) {
    if (n == 0) return true;
    if (!budget->take(n, 4)) return false;
    int32_t* at = Room(static_cast<size_t>(n));
    if (at == nullptr || !read_n(at, n)) return false;
    for (int k = 0; k < n; ++k) {
      if (at[k] < 0) return false;
    }
    chunks_.back().used += static_cast<size_t>(n);
    return true;
  }
  void Reserve(size_t cvs) { cvs_.reserve(cvs); }
  void AddCv(CV* cv) { cvs_.push_back(cv); }
  // The lists of all cvs read; false when memory ran out.
  bool MakeLists() {
    size_t n_fa = 0, n_fw = 0;
    for (const CV* cv : cvs_) {
      n_fa += static_cast<size_t>(cv->n_fa());
      n_fw += cv->n_fw;
    }
    FACE_W** fw = nullptr;
    FACE_A** fa = nullptr;
    if (!take_arrays(n_fw, n_fa, &fw, &fa)) return false;
    SCursor next{chunks_};
    for (CV* cv : cvs_) {
      cv->fa = cv->n_fa() > 0 ? std::exchange(fa, fa + cv->n_fa()) : nullptr;
      const int32_t* index = next.List(cv->n_fa());
      for (int k = 0; k < cv->n_fa(); ++k) cv->fa[k] = index_slot<FACE_A>(index[k]);
      cv->fw = cv->n_fw > 0 ? std::exchange(fw, fw + cv->n_fw) : nullptr;
      index = next.List(cv->n_fw);
      for (int k = 0; k < cv->n_fw; ++k) cv->fw[k] = index_slot<FACE_W>(index[k]);
    }
    return true;
  }

 private:
  struct SChunk {
    std::unique_ptr<int32_t[]> indices;
    size_t size = 0;
    size_t used = 0;
  };
  // The lists in the order read, each where Read put it.
  struct SCursor {
    const std::vector<SChunk>& chunks;
    size_t chunk = 0;
    size_t at = 0;
    const int32_t* List(int n) {
      if (n == 0) return nullptr;
      if (chunks[chunk].used - at < static_cast<size_t>(n)) {
        ++chunk;
        at = 0;
      }
      const int32_t* list = chunks[chunk].indices.get() + at;
      at += static_cast<size_t>(n);
      return list;
    }
  };
  static constexpr size_t kChunkIndices = size_t{16} << 10;

  // Room for n more indices at the end of the last chunk, or null.
  int32_t* Room(size_t n) {
    if (chunks_.empty() || chunks_.back().size - chunks_.back().used < n) {
      SChunk chunk;
      chunk.size = std::max(kChunkIndices, n);
      chunk.indices.reset(new (std::nothrow) int32_t[chunk.size]);
      if (chunk.indices == nullptr) return nullptr;
      chunks_.push_back(std::move(chunk));
    }
    return chunks_.back().indices.get() + chunks_.back().used;
  }

  static bool take_arrays(size_t n_fw, size_t n_fa, FACE_W*** fw, FACE_A*** fa) {
    if (!results_reader_blocks_on()) return take_cv_face_arrays(n_fw, n_fa, fw, fa);
    *fw = static_cast<FACE_W**>(MeshLoadBlocks.Take(n_fw * sizeof(FACE_W*), false));
    *fa = static_cast<FACE_A**>(MeshLoadBlocks.Take(n_fa * sizeof(FACE_A*), false));
    return (n_fw == 0 || *fw != nullptr) && (n_fa == 0 || *fa != nullptr);
  }

  std::vector<SChunk> chunks_;  // each cv's a-face indices, then its w-face indices
  std::vector<CV*> cvs_;        // in the order read
};

int32_t cv_index(const CV* cv) { return cv == nullptr ? -1 : cv->number; }

bool cv_by_index(int32_t index, CV** out) {
  *out = nullptr;
  if (index == -1) return true;
  if (index < 0 || index >= nCV_fluid + nCV_solid || CV_arr == nullptr) return false;
  *out = CV_arr[index];
  return *out != nullptr;
}

int32_t fw_index(const FACE_W* f) { return static_cast<int32_t>(f - Fw_total); }

void* take_mesh_bytes(size_t bytes) { return MeshLoadBlocks.Take(bytes, false); }
void* take_structure_bytes(size_t bytes) { return StructureLoadBlocks.Take(bytes, false); }

// A cut cell's structure: the record and its arrays in the mesh's load
// blocks when the reader puts the mesh there (the release forgets them),
// else the record on the heap and its arrays in one piece of the
// structures' blocks, whose pages come in a few large faults.
bool read_brick_structure(BRICK* b, SBlockReader* r) {
  if (results_reader_blocks_on()) {
    auto* s = static_cast<CBrickStruct*>(MeshLoadBlocks.Take(sizeof(CBrickStruct), true));
    if (s == nullptr || !s->Read(&r->budget, Geometries.count, take_mesh_bytes)) return false;
    b->mb.set_structure(s);
    return true;
  }
  CBrickStruct* s = brickstruct_alloc(mem__ca_c_brickanatomizer__m_MBrick);
  if (s == nullptr) return false;
  if (!s->ReadIntoBlock(&r->budget, Geometries.count, take_structure_bytes)) {
    m_free(&s);
    return false;
  }
  b->mb.set_structure(s);
  return true;
}

}  // namespace

int8_t convert_old_fw_type(int8_t code) {
  for (int base = 30; base <= 60; base += 10) {
    if (code >= base && code <= base + 5) return static_cast<int8_t>(base + (code - base) / 2);
  }
  return code;
}

// ---- 400 ----
int WriteTopology400(CFldFile* file) {
  SBlockWriter w(file, 400, 1);
  for (int64_t b = 0; w.ok && b < base_brick_count(); ++b) write_tree(&BaseBricks[b]);
  return w.end();
}

int ReadTopology400(CFldFile* file) {
  SBlockReader r(file, 400);
  if (!r.open) return 0;
  if (r.version != 1) return 0;
  if (BaseBricks == nullptr) return r.fail(__LINE__, "no base mesh");
  int32_t cell = 0;
  for (int64_t b = 0; b < base_brick_count(); ++b) {
    if (!read_tree(&BaseBricks[b], 0, &cell, &r)) return r.fail(__LINE__, "brick tree");
  }
  nCells = cell;
  calc_brick_positions();
  return 1;
}

// ---- 408 ----
// Version 1: per cell its slot code, and after -1 the brick's structure
// record. Version 0: per cell a byte (1 when a structure follows), the
// structure, then the code.
int WriteTopology408(CFldFile* file, int32_t version) {
  SBlockWriter w(file, 408, version);
  for (BRICK* b : cells_in_order()) {
    const CBrickStruct* s = b->mb.structure();
    const int32_t code = s != nullptr ? -1 : b->mb.index();
    if (version == 0) {
      write_byte(s != nullptr ? 1 : 0);
      if (s != nullptr) s->Write();
      write_int(code);
      continue;
    }
    write_int(code);
    if (s != nullptr) s->Write();
  }
  return w.end();
}

namespace {

int read_topology_408(CFldFile* file);

}  // namespace

int ReadTopology408(CFldFile* file) {
  const int read = read_topology_408(file);
  brickstruct_drop_read_scratch();
  return read;
}

namespace {

// A slot code is a geometry index 0..N, -2 (not yet anatomized) or -1 with
// the brick's structure record.
int read_topology_408(CFldFile* file) {
  SBlockReader r(file, 408, EStreamRead::kInSteps);
  if (!r.open || (r.version != 0 && r.version != 1)) return 0;
  CBrickIterator cells;
  cells.InitWholeMesh();
  for (BRICK* b = cells.NextLeaf(); b != nullptr; b = cells.NextLeaf()) {
    brickstruct_release_slot(&b->mb, -2);
    uint8_t has_object = 0;
    if (r.version == 0) {
      if (!read_byte(&has_object) || !r.budget.take(1, 1) || has_object > 1) return r.fail(__LINE__, "object byte") - 1;
      if (has_object != 0 && !read_brick_structure(b, &r)) return r.fail(__LINE__, "brick structure") - 1;
    }
    int32_t code = 0;
    if (!read_int(&code) || !r.budget.take(1, 4)) return r.fail(__LINE__, "truncated") - 1;
    if (has_object != 0) {
      if (code != -1) return r.fail(__LINE__, "slot code") - 1;
      continue;
    }
    if (r.version == 1 && code == -1) {
      if (!read_brick_structure(b, &r)) return r.fail(__LINE__, "brick structure") - 1;
      continue;
    }
    if (code != -2 && (code < 0 || code > Geometries.count)) return r.fail(__LINE__, "slot code") - 1;
    b->mb.set_index(code);
  }
  return r.finish(__LINE__) == 1 ? 1 : -1;
}

}  // namespace

// ---- 406 ----
int WriteTopology406(CFldFile* file) {
  SBlockWriter w(file, 406, 1);
  write_int(nCV_fluid);
  write_int(nCV_solid);
  for (BRICK* b : cells_in_order()) {
    write_byte(state_to_kind(b->state));
    const int16_t counts[2] = {b->n_fluid, b->n_cv};
    shrt_write2(counts, 2);
    for (int i = 0; i < b->n_cv; ++i) {
      const CV& cv = b->cv[i];
      const int32_t ints[3] = {cv.number, cv.id, cv.partial};
      int_write2(ints, 3);
      write_byte(cv.flags);
      uchr_write2(cv.side_start, 7);
      for (int k = 0; k < cv.n_fa(); ++k) write_int(cv.fa[k]->get_index());
      write_byte(cv.n_fw);
      for (int k = 0; k < cv.n_fw; ++k) write_int(fw_index(cv.fw[k]));
    }
  }
  return w.end();
}

int ReadTopology406(CFldFile* file) {
  SBlockReader r(file, 406);
  if (!r.open || r.version != 1) return 0;
  int32_t counts[2];
  if (!read_n(counts, 2) || counts[0] < 0 || counts[1] < 0 ||
      static_cast<int64_t>(counts[0]) + counts[1] > INT32_MAX / 8 ||
      !r.budget.take(static_cast<int64_t>(counts[0]) + counts[1], 16)) {
    return r.fail(__LINE__, "cv counts");
  }
  free_CV_arr();
  nCV_fluid = counts[0];
  nCV_solid = counts[1];
  const int32_t total = nCV_fluid + nCV_solid;
  if (total > 0 && !m_alloc_array_8(static_cast<uint32_t>(total), &CV_arr, mem__3d_brick__CV_arr)) {
    return r.fail(__LINE__, "memory");
  }
  CCvFaceIndices lists;
  lists.Reserve(static_cast<size_t>(std::clamp(total, 0, 1 << 24)));  // what a file claims, within reason
  CBrickIterator cells;
  cells.InitWholeMesh();
  for (BRICK* b = cells.NextLeaf(); b != nullptr; b = cells.NextLeaf()) {
    uint8_t kind = 0;
    int16_t n[2];
    if (!read_byte(&kind) || !read_n(n, 2)) return r.fail(__LINE__, "truncated");
    if (n[1] < 0 || n[0] < 0 || n[0] > n[1]) return r.fail(__LINE__, "cv count of a cell");
    b->state = kind_to_state(kind);
    b->n_fluid = n[0];
    if (!alloc_mesh_list(&b->cv, n[1], &r.budget, 12, mem__b_io_bcf_mesh__brick_cv, true)) {
      return r.fail(__LINE__, "cv count of a cell");
    }
    b->n_cv = n[1];
    for (int i = 0; i < b->n_cv; ++i) {
      CV& cv = b->cv[i];
      cv.brick = b;
      cv.partial = -1;
      // Number, id and partial index, the flags and the a-face sides' starts in one read.
      uint8_t record[3 * 4 + 1 + 7];
      if (!read_n(record, sizeof record)) return r.fail(__LINE__, "truncated");
      int32_t ints[3];
      std::memcpy(ints, record, sizeof ints);
      cv.flags = record[12];
      std::memcpy(cv.side_start, record + 13, 7);
      cv.number = ints[0];
      cv.id = ints[1];
      cv.partial = ints[2];
      if (cv.number < 0 || cv.number >= total || CV_arr[cv.number] != nullptr) {
        return r.fail(__LINE__, "cv number");
      }
      if ((cv.number >= nCV_fluid) != cv.is_solid()) return r.fail(__LINE__, "cv kind");
      CV_arr[cv.number] = &cv;
      for (int s = 0; s < 6; ++s) {
        if (cv.side_start[s] > cv.side_start[s + 1]) return r.fail(__LINE__, "a-face sides");
      }
      if (!lists.Read(cv.n_fa(), &r.budget)) return r.fail(__LINE__, "a-face index");
      if (!read_byte(&cv.n_fw)) return r.fail(__LINE__, "truncated");
      if (!lists.Read(cv.n_fw, &r.budget)) return r.fail(__LINE__, "w-face index");
      lists.AddCv(&cv);
    }
  }
  if (!lists.MakeLists()) return r.fail(__LINE__, "memory");
  for (int32_t i = 0; i < total; ++i) {
    if (CV_arr[i] == nullptr) return r.fail(__LINE__, "missing cv");
  }
  return r.finish(__LINE__);
}

// ---- 401 ----
namespace {

void write_fa_set(const SFaceASet& set, bool solid) {
  write_int(set.count);
  if (set.count <= 0) return;
  int_write2(set.start, 3);
  int32_t lengths[3];
  for (int a = 0; a < 3; ++a) lengths[a] = set.area[a] != nullptr ? set.n_area[a] : 0;
  int_write2(lengths, 3);
  if (solid) int_write2(set.n_by_fluid, 3);
  for (int a = 0; a < 3; ++a) {
    if (lengths[a] > 0) dbl_write2(set.area[a], lengths[a]);
  }
  for (int32_t i = 0; i < set.count; ++i) {
    const int32_t cvs[2] = {cv_index(set.faces[i].cv0), cv_index(set.faces[i].cv1)};
    int_write2(cvs, 2);
  }
}

bool read_fa_set(SFaceASet* set, bool solid, SBlockReader* r) {
  int32_t count = 0;
  if (!read_int(&count) || count < 0) return false;
  free_mesh_list(&set->faces);
  for (int a = 0; a < 3; ++a) free_mesh_list(&set->area[a]);
  *set = SFaceASet{};
  if (count == 0) return true;
  int32_t lengths[3];
  if (!read_n(set->start, 3) || !read_n(lengths, 3)) return false;
  if (solid && !read_n(set->n_by_fluid, 3)) return false;
  if (set->start[0] != 0 || set->start[1] < 0 || set->start[1] > set->start[2] || set->start[2] > count) {
    return false;
  }
  for (int a = 0; a < 3; ++a) {
    const int32_t range = (a < 2 ? set->start[a + 1] : count) - set->start[a];
    if (lengths[a] < 0) lengths[a] = 0;
    if (lengths[a] > range || set->n_by_fluid[a] < 0 || set->n_by_fluid[a] > range - lengths[a]) return false;
    set->n_area[a] = lengths[a];
  }
  for (int a = 0; a < 3; ++a) {
    if (!alloc_mesh_list(&set->area[a], lengths[a], &r->budget, 8,
                         solid ? mem__b_io_bcf_mesh__Fa_s_S : mem__b_io_bcf_mesh__Fa_S, false) ||
        !read_n(set->area[a], lengths[a])) {
      return false;
    }
  }
  if (!alloc_mesh_list(&set->faces, count, &r->budget, 8,
                       solid ? mem__b_io_bcf_mesh__Fa_s_total : mem__b_io_bcf_mesh__Fa_total, true)) {
    return false;
  }
  set->count = count;
  // Both sides, except that a solid face may keep one (the other cv is not
  // solved); the sides are of the set's kind. The pairs come a run of faces
  // at a time, one read each.
  constexpr int32_t kRun = 4096;
  int32_t cvs[2 * kRun];
  for (int32_t first = 0; first < count; first += kRun) {
    const int32_t n = std::min(kRun, count - first);
    if (!read_n(cvs, 2 * int64_t{n})) return false;
    for (int32_t k = 0; k < n; ++k) {
      FACE_A& f = set->faces[first + k];
      if (!cv_by_index(cvs[2 * k], &f.cv0) || !cv_by_index(cvs[2 * k + 1], &f.cv1)) return false;
      if ((f.cv0 == nullptr || f.cv1 == nullptr) && !(solid && (f.cv0 != nullptr || f.cv1 != nullptr))) return false;
      for (const CV* side : {f.cv0, f.cv1}) {
        if (side != nullptr && side->is_solid() != solid) return false;
      }
    }
  }
  return true;
}

}  // namespace

int WriteTopology401(CFldFile* file) {
  SBlockWriter w(file, 401, 0);
  write_fa_set(Fa_fluid, false);
  write_fa_set(Fa_solid, true);
  return w.end();
}

int ReadTopology401(CFldFile* file) {
  SBlockReader r(file, 401);
  if (!r.open || r.version != 0) return 0;
  if (!read_fa_set(&Fa_fluid, false, &r)) return r.fail(__LINE__, "fluid a-faces");
  if (!read_fa_set(&Fa_solid, true, &r)) return r.fail(__LINE__, "solid a-faces");
  return r.finish(__LINE__);
}

// ---- 402 ----
// A w-face's record before its neighbour list: two cv numbers, the area,
// the normal and the centre, the kind and the neighbour count.
constexpr int kFwRecordBytes = 2 * 4 + 7 * 8 + 2;

int WriteTopology402(CFldFile* file) {
  SBlockWriter w(file, 402, 2);
  write_int(nFw_total);
  for (int32_t f = 0; f < nFw_total; ++f) {
    const FACE_W& fw = Fw_total[f];
    const int32_t cvs[2] = {cv_index(fw.l_cv), cv_index(fw.r_cv)};
    int_write2(cvs, 2);
    dbl_write2(&fw.area, 1);
    dbl_write2(fw.normal, 3);
    dbl_write2(fw.crd, 3);
    write_byte(static_cast<uint8_t>(fw.type));
    write_byte(static_cast<uint8_t>(fw.n_nb));
    for (int k = 0; k < static_cast<uint8_t>(fw.n_nb); ++k) write_int(fw_index(fw.nb_fw[k]));
  }
  int_write2(Fw_table, FW_TABLE_SIZE);
  return w.end();
}

int ReadTopology402(CFldFile* file) {
  SBlockReader r(file, 402);
  if (!r.open || r.version < 0 || r.version > 2) return 0;
  int32_t n = 0;
  if (!read_int(&n)) return r.fail(__LINE__, "truncated");
  FACE_W* faces = nullptr;
  if (!alloc_mesh_list(&faces, n, &r.budget, 66, mem__b_io_bcf_mesh__Fw_total, true)) {
    return r.fail(__LINE__, "w-face count");
  }
  for (int32_t f = 0; f < nFw_total && Fw_total != nullptr; ++f) free_mesh_list(&Fw_total[f].nb_fw);
  free_mesh_list(&Fw_total);
  Fw_total = faces;
  nFw_total = n;
  for (int32_t f = 0; f < n; ++f) {
    FACE_W& fw = Fw_total[f];
    fw.fid = f;
    // The fixed part of a face in one read: its two cvs, area, normal,
    // centre, kind and neighbour count; then its neighbours in one more.
    uint8_t record[kFwRecordBytes];
    if (!read_n(record, kFwRecordBytes)) return r.fail(__LINE__, "truncated");
    int32_t cvs[2];
    std::memcpy(cvs, record, sizeof cvs);
    std::memcpy(&fw.area, record + 8, sizeof(double));
    std::memcpy(fw.normal, record + 16, 3 * sizeof(double));
    std::memcpy(fw.crd, record + 40, 3 * sizeof(double));
    const uint8_t type = record[64], n_nb = record[65];
    if (!cv_by_index(cvs[0], &fw.l_cv) || !cv_by_index(cvs[1], &fw.r_cv)) return r.fail(__LINE__, "cv index");
    fw.type = static_cast<int8_t>(type);
    if (r.version == 0) fw.type = convert_old_fw_type(fw.type);
    if (!alloc_mesh_list(&fw.nb_fw, n_nb, &r.budget, 4, mem__b_io_bcf_mesh__fw_nb_fw, false)) return r.fail(__LINE__, "memory");
    fw.n_nb = static_cast<int8_t>(n_nb);
    int32_t neighbours[UINT8_MAX];
    if (!read_n(neighbours, n_nb)) return r.fail(__LINE__, "neighbour index");
    for (int k = 0; k < n_nb; ++k) {
      const int32_t idx = neighbours[k];
      if (idx < 0 || idx >= n) return r.fail(__LINE__, "neighbour index");
      fw.nb_fw[k] = &Fw_total[idx];
    }
  }
  for (int32_t& v : Fw_table) v = 0;
  if (!read_n(Fw_table, r.version == 2 ? 12 : 11)) return r.fail(__LINE__, "kind table");
  // Every kind range must lie inside the face array.
  for (int kind = 0; kind < 5; ++kind) {
    const int64_t start = Fw_table[kind], count = Fw_table[5 + kind];
    if (start < 0 || count < 0 || start + count > n) return r.fail(__LINE__, "kind table");
  }
  if (Fw_table[FW_KIND_FS] != 0) return r.fail(__LINE__, "kind table");
  return r.finish(__LINE__);
}

// ---- 407 ----
namespace {

void write_partials(const double* part, int32_t count) {
  write_int(part != nullptr && count > 0 ? 1 : 0);
  if (part == nullptr || count <= 0) return;
  std::vector<double> column(count);
  for (int field : {1, 2, 3, 0}) {
    for (int32_t i = 0; i < count; ++i) column[i] = part[4 * static_cast<int64_t>(i) + field];
    dbl_write2(column.data(), count);
  }
}

bool read_partials(double** part, int32_t count, SBlockReader* r, int32_t tag) {
  int32_t flag = 0;
  if (!read_int(&flag)) return false;
  free_mesh_list(part);
  if (flag != 1 || count == 0) return true;
  if (!alloc_mesh_list(part, 4 * static_cast<int64_t>(count), &r->budget, 8, tag, false)) return false;
  std::vector<double> column(count);
  for (int field : {1, 2, 3, 0}) {
    if (!read_n(column.data(), count)) return false;
    for (int32_t i = 0; i < count; ++i) (*part)[4 * static_cast<int64_t>(i) + field] = column[i];
  }
  return true;
}

}  // namespace

int WriteTopology407(CFldFile* file) {
  SBlockWriter w(file, 407, 0);
  write_int(NF_pid);
  write_int(NS_pid);
  write_partials(PartCvFluid, NF_pid);
  write_partials(PartCvSolid, NS_pid);
  return w.end();
}

int ReadTopology407(CFldFile* file) {
  SBlockReader r(file, 407, EStreamRead::kInSteps);
  if (!r.open || r.version != 0) return 0;
  int32_t counts[2];
  if (!read_n(counts, 2) || counts[0] < 0 || counts[1] < 0) return r.fail(__LINE__, "partial counts");
  NF_pid = counts[0];
  NS_pid = counts[1];
  if (!read_partials(&PartCvFluid, NF_pid, &r, mem__b_io_bcf_mesh__VF_cv) ||
      !read_partials(&PartCvSolid, NS_pid, &r, mem__b_io_bcf_mesh__VS_cv)) {
    NF_pid = NS_pid = 0;
    return r.fail(__LINE__, "partial cvs");
  }
  return r.finish(__LINE__);
}

// ---- 403 ----
namespace {
}  // namespace

int WriteTopology403(CFldFile* file) {
  SBlockWriter w(file, 403, 1);
  const int32_t n = fw_cut_face_count();
  const double zeros[12] = {};
  const uint8_t none[12] = {};
  for (int32_t f = 0; f < n; ++f) {
    dbl_write2(Sedg_fw != nullptr ? Sedg_fw + 12 * static_cast<int64_t>(f) : zeros, 12);
    uchr_write2(Ntyp_fw != nullptr ? reinterpret_cast<const uint8_t*>(Ntyp_fw) + 12 * static_cast<int64_t>(f) : none, 12);
  }
  return w.end();
}

int ReadTopology403(CFldFile* file) {
  SBlockReader r(file, 403, EStreamRead::kInSteps);
  if (!r.open || (r.version != 0 && r.version != 1)) return 0;
  const int64_t n = fw_cut_face_count();
  if (n > nFw_total) return r.fail(__LINE__, "face count");
  free_mesh_list(&Sedg_fw);
  free_mesh_list(&Ntyp_fw);
  if (!alloc_mesh_list(&Sedg_fw, 12 * n, &r.budget, 8, mem__b_io_bcf_mesh__Sedg_fw, false) ||
      !alloc_mesh_list(&Ntyp_fw, 12 * n, &r.budget, 1, mem__b_io_bcf_mesh__Ntyp_fw, false)) {
    return r.fail(__LINE__, "memory");
  }
  for (int64_t f = 0; f < n; ++f) {
    if (!read_n(Sedg_fw + 12 * f, 12)) return r.fail(__LINE__, "truncated");
    if (r.version == 0) {
      int16_t kinds[12];
      if (!read_n(kinds, 12)) return r.fail(__LINE__, "truncated");
      for (int e = 0; e < 12; ++e) Ntyp_fw[12 * f + e] = static_cast<int8_t>(kinds[e]);
    } else if (!read_n(reinterpret_cast<uint8_t*>(Ntyp_fw) + 12 * f, 12)) {
      return r.fail(__LINE__, "truncated");
    }
  }
  return r.finish(__LINE__);
}

// ---- 409 ----
int WriteTopology409(CFldFile* file) {
  SBlockWriter w(file, 409, 1);
  write_int(nRing);
  for (int32_t i = 0; i < nRing; ++i) dbl_write2(Ring[i].c, 3);
  for (int32_t i = 0; i < nRing; ++i) write_int(Ring[i].n);
  for (int32_t i = 0; i < nRing; ++i) write_byte(Ring[i].flag);
  for (int32_t i = 0; i < nRing; ++i) {
    dbl_write2(Ring[i].a, Ring[i].n);
    dbl_write2(Ring[i].b, Ring[i].n);
  }
  const int32_t n_ff = fw_kind_count(FW_KIND_FF);
  for (int32_t f = 0; f < n_ff; ++f) write_int(nRing_ff != nullptr ? nRing_ff[f] : -1);
  return w.end();
}

namespace {

// A ring block that fails part-way leaves no rings: a ring whose point
// count was read but whose points were not would be written back from null.
int read_rings(SBlockReader* r);

}  // namespace

int ReadTopology409(CFldFile* file) {
  SBlockReader r(file, 409);
  if (!r.open || (r.version != 0 && r.version != 1)) return 0;
  free_topology_extras();
  if (read_rings(&r)) return 1;
  free_Ring();
  return 0;
}

namespace {

int read_rings(SBlockReader* rp) {
  SBlockReader& r = *rp;
  int32_t count = 0;
  if (!read_int(&count) || !alloc_checked(&Ring, count, &r.budget, 33, mem__b_io_bcf_mesh__Ring_Usd)) {
    return r.fail(__LINE__, "ring count");
  }
  nRing = count;
  for (int32_t i = 0; i < count; ++i) {
    if (r.version == 0) {
      if (!read_n(&Ring[i].c[2], 1) || !read_n(&Ring[i].c[0], 1)) return r.fail(__LINE__, "truncated");
    } else if (!read_n(Ring[i].c, 3)) {
      return r.fail(__LINE__, "truncated");
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!read_int(&Ring[i].n) || Ring[i].n < 0) {
      for (int32_t j = 0; j <= i; ++j) Ring[j].n = 0;
      return r.fail(__LINE__, "ring size");
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!read_byte(&Ring[i].flag)) return r.fail(__LINE__, "truncated");
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t n = Ring[i].n;
    if (!alloc_checked(&Ring[i].a, n, &r.budget, 8, mem__b_io_bcf_mesh__Ring_Usd) ||
        !alloc_checked(&Ring[i].b, n, &r.budget, 8, mem__b_io_bcf_mesh__Ring_Usd) ||
        !read_n(Ring[i].a, n) || !read_n(Ring[i].b, n)) {
      return r.fail(__LINE__, "ring data");
    }
  }
  const int32_t n_ff = fw_kind_count(FW_KIND_FF);
  if (!alloc_checked(&nRing_ff, n_ff, &r.budget, 4, mem__b_io_bcf_mesh__nRing_ff) || !read_n(nRing_ff, n_ff)) {
    return r.fail(__LINE__, "ring of ff faces");
  }
  return 1;
}

}  // namespace

// ---- 404, 412 ----
namespace {

int write_ref_set(CFldFile* file, int32_t id, const SRefFacesSet& set) {
  SBlockWriter w(file, id, 4);
  write_int(set.count);
  for (int32_t i = 0; i < set.count; ++i) {
    const SRefFacesData& d = set.items[i];
    write_int(d.n);
    write_int(d.in_force());
    int_write2(d.ind, d.n);
    dbl_write2(d.ds, d.n);
  }
  return w.end();
}

int read_ref_set(CFldFile* file, int32_t id, SRefFacesSet* set, int32_t tag, int32_t ind_tag, int32_t ds_tag) {
  SBlockReader r(file, id);
  if (!r.open || (r.version != 3 && r.version != 4)) return 0;
  free_ref_faces_set(set);
  int32_t count = 0;
  if (!read_int(&count) || !alloc_mesh_list(&set->items, count, &r.budget, 4, tag, true)) return r.fail(__LINE__, "count");
  set->count = count;
  for (int32_t i = 0; i < count; ++i) {
    SRefFacesData& d = set->items[i];
    if (!read_int(&d.n) || d.n < 0) {
      d.n = 0;
      return r.fail(__LINE__, "record size");
    }
    // The second count is the count of leading entries in force (none
    // stored before version 4: all of them). Files of earlier builds of
    // ours hold the allocation there, which is never below n: all in force.
    int32_t in_force = d.n;
    if (r.version == 4 && !read_int(&in_force)) return r.fail(__LINE__, "truncated");
    if (in_force < 0) {
      d.n = 0;
      return r.fail(__LINE__, "count in force");
    }
    const int32_t n = d.n;
    d.n = 0;
    if (!alloc_mesh_list(&d.ind, n, &r.budget, 4, ind_tag, false) ||
        !alloc_mesh_list(&d.ds, n, &r.budget, 8, ds_tag, false) ||
        !read_n(d.ind, n) || !read_n(d.ds, n)) {
      return r.fail(__LINE__, "record");
    }
    d.n = n;
    d.capacity = n;
    d.set_in_force(in_force);
  }
  return 1;
}

}  // namespace

int WriteTopology404(CFldFile* file) { return write_ref_set(file, 404, RefFacesData); }
int WriteTopology412(CFldFile* file) { return write_ref_set(file, 412, RefFacesData_Rad); }
int ReadTopology404(CFldFile* file) {
  return read_ref_set(file, 404, &RefFacesData, mem__b_io_bcf_mesh__RefFacesData,
                      mem__b_io_bcf_mesh__RefFacesData_ind, mem__b_io_bcf_mesh__RefFacesData_ds);
}
int ReadTopology412(CFldFile* file) {
  return read_ref_set(file, 412, &RefFacesData_Rad, mem__b_io_bcf_mesh__RefFacesData_Rad,
                      mem__b_io_bcf_mesh__RefFacesData_Rad_ind, mem__b_io_bcf_mesh__RefFacesData_Rad_ds);
}

// ---- 405 ----
int WriteTopology405(CFldFile* file) {
  SBlockWriter w(file, 405, 0);
  const int32_t total = nCV_fluid + nCV_solid;
  for (int32_t i = 0; i < total; ++i) write_int(CV_geom != nullptr ? CV_geom[i] : 0);
  return w.end();
}

int ReadTopology405(CFldFile* file) {
  SBlockReader r(file, 405);
  if (!r.open || r.version != 0) return 0;
  const int32_t total = nCV_fluid + nCV_solid;
  m_free(&CV_geom);
  if (!alloc_checked(&CV_geom, total, &r.budget, 4, mem__b_io_bcf_mesh__CV_geom) || !read_n(CV_geom, total)) {
    m_free(&CV_geom);
    return r.fail(__LINE__, "geometry indices");
  }
  return 1;
}

// ---- 413 ----
int WriteTopology413(CFldFile* file) {
  if (lambda_v_projections_cpt == nullptr) return 1;
  SBlockWriter w(file, 413, 0);
  uchr_write2(lambda_v_projections_cpt, fw_kind_count(FW_KIND_SS));
  return w.end();
}

int ReadTopology413(CFldFile* file) {
  SBlockReader r(file, 413);
  if (!r.open || r.version != 0) return 0;
  const int32_t n = fw_kind_count(FW_KIND_SS);
  m_free(&lambda_v_projections_cpt);
  if (!alloc_checked(&lambda_v_projections_cpt, n, &r.budget, 1, mem__b_io_utils__lambda_v_projections_cpt) ||
      !read_n(lambda_v_projections_cpt, n)) {
    m_free(&lambda_v_projections_cpt);
    return r.fail(__LINE__, "per-face bytes");
  }
  return 1;
}

// ---- sequences ----
int WriteTopologyBlock(CFldFile* file, int k, const int32_t* I_arr) {
  switch (k) {
    case 0: return WriteBaseMesh(file);
    case 1: return WriteTopology400(file);
    case 2: return WriteTopology408(file, I_arr[i_slot::kThinWalls] == 1 ? 1 : 0);
    case 3: return WriteTopology406(file);
    case 4: return WriteTopology401(file);
    case 5: return WriteTopology402(file);
    case 6: return WriteTopology407(file);
    case 7: return WriteTopology403(file);
    case 8: return WriteTopology409(file);
    case 9: return WriteTopology404(file);
    case 10: return WriteTopology412(file);
    case 11: return WriteTopology405(file);
    default: return 0;
  }
}

int WriteTopology(CFldFile* file, const int32_t* I_arr) {
  if (!WriteTopologyBlock(file, 0, I_arr)) return 0;
  int ok = 1;
  for (int k = 1; k < kTopologyBlocks; ++k) ok &= WriteTopologyBlock(file, k, I_arr);
  return ok;
}

namespace {

// Turns the stored face indices of every cv into links.
bool link_cv_faces() {
  const int32_t total = nCV_fluid + nCV_solid;
  for (int32_t i = 0; i < total; ++i) {
    CV* cv = CV_arr[i];
    const SFaceASet& set = cv->is_solid() ? Fa_solid : Fa_fluid;
    for (int k = 0; k < cv->n_fa(); ++k) {
      const int64_t idx = slot_index(cv->fa[k]);
      if (idx >= set.count) return false;
      cv->fa[k] = &set.faces[idx];
    }
    for (int k = 0; k < cv->n_fw; ++k) {
      const int64_t idx = slot_index(cv->fw[k]);
      if (idx >= nFw_total) return false;
      cv->fw[k] = &Fw_total[idx];
    }
    const int32_t parts = cv->is_solid() ? NS_pid : NF_pid;
    if (cv->partial < -1 || cv->partial >= parts) return false;
  }
  return true;
}

// Drops the face lists of cvs whose indices were never linked, so that a
// failed read leaves no index posing as a pointer.
void clear_cv_face_lists() {
  const int32_t total = nCV_fluid + nCV_solid;
  for (int32_t i = 0; i < total && CV_arr != nullptr; ++i) {
    CV* cv = CV_arr[i];
    if (cv == nullptr) continue;
    free_face_list(&cv->fa);
    free_face_list(&cv->fw);
    for (uint8_t& s : cv->side_start) s = 0;
    cv->n_fw = 0;
  }
}

}  // namespace

int ReadTopology(CFldFile* file) {
  if (!ReadBaseMesh(file) || !ReadTopology400(file)) return 0;
  // Cells whose structure records could not be taken would be written back
  // without them: such a file is refused rather than half read.
  if (ReadTopology408(file) < 0) return 0;
  int ok = ReadTopology406(file);
  ReadTopology405(file);
  if (ok) ok = make_cell_array();
  ok = ok && ReadTopology401(file);
  ok = ok && ReadTopology402(file);
  ok = ok && ReadTopology407(file);
  if (ok) ReadTopology403(file);
  if (ok) ReadTopology409(file);
  if (ok) ReadTopology404(file);
  if (ok) ReadTopology412(file);
  if (ok && !link_cv_faces()) {
    mesh_printf("ERROR: %s(%d): bad face index in the topology\n", kModule, __LINE__);
    ok = 0;
  }
  if (!ok) {
    clear_cv_face_lists();
    return 0;
  }
  make_CV_arr();
  make_Face_fs_fw();
  make_Face_sw_ss();
  make_Face_fo_frw();
  return 1;
}

void free_topology_extras() {
  free_Ring();
  free_RefFacesData();
  m_free(&lambda_v_projections_cpt);
}
