// The solver's swap files.
#include "common/results/slv_swap_files.h"

#include <unistd.h>

#include <cstdio>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/results/c_swap_manager.h"
#include "common/results/reader_blocks.h"
#include "common/runtime/m_alloc.h"
#include "platform/win/tempdir.h"

namespace {

constexpr int32_t kFirstSet = 1, kLastSet = 5;

// Which sets were saved and freed and not loaded back since.
bool HeldOut[kLastSet + 1] = {};
// Which sets were last loaded from their file, unchanged since as far as
// this module knows (swap_set_put_back).
bool JustLoaded[kLastSet + 1] = {};

struct SSwapSet {
  int (*save)(CFldFile* file);
  int (*load)(CFldFile* file);
  void (*release)();
  bool (*present)();  // false: a plain save has nothing to write
  // Set 1 only (null elsewhere): false when the set is not to be held out
  // (a save with free then does nothing); the load reads the file only
  // while the set is held out; what a failed load leaves is made sound.
  bool (*worth_holding_out)();
  void (*after_failed_load)();
};

// ---- set 1: the cut cells' structures ----
// The mark of a held-out structure: even, so the slot reads as a
// structure, and empty for any reader that would look inside.
const CBrickStruct HeldOutMark{};

CBrickStruct* mark() { return const_cast<CBrickStruct*>(&HeldOutMark); }

// Marked slots become "not yet anatomized".
void unmark_slots() {
  for_each_mesh_leaf([](BRICK* b) {
    if (b->mb.structure() == &HeldOutMark) b->mb.set_index(-2);
  });
}

bool structures_worth_holding_out() {
  bool any = false;
  for_each_mesh_leaf([&any](BRICK* b) { any = any || b->mb.structure() != nullptr; });
  if (!any) return false;
  // A refined brick keeps the structure it had as a leaf; one whose arrays
  // lie in the structures' blocks ties them down.
  bool tied = false;
  scan_mesh(
      [](BRICK* b, void* arg) {
        const CBrickStruct* s = b->mb.structure();
        bool* found = static_cast<bool*>(arg);
        *found = b->next != nullptr && s != nullptr && StructureLoadBlocks.Owns(s->rib_block);
        return *found ? 0 : 1;
      },
      &tied, SCAN_ALL);
  return !tied;
}

int save_structures(CFldFile* file) { return WriteTopology408(file, 1); }

int load_structures(CFldFile* file) {
  unmark_slots();
  return ReadTopology408(file) == 1 ? 1 : 0;
}

void release_structures() {
  for_each_mesh_leaf([](BRICK* b) {
    if (b->mb.structure() == nullptr) return;
    brickstruct_release_slot(&b->mb, -2);
    b->mb.set_structure(mark());
  });
  release_structure_blocks();
}

void structures_lost() {
  unmark_slots();
  HeldOut[1] = false;
}

int save_rows(CFldFile* file) {
  if (stream_open_write2(file->file) == nullptr) return 0;
  int ok = 1;
  for (int32_t g = 0; g < Geometries.count && ok; ++g) ok = write_sparse_rows(g);
  return stream_close2() == 1 ? ok : 0;
}

int load_rows(CFldFile* file) {
  if (stream_open_read2(file->file) == nullptr) return 0;
  int ok = 1;
  for (int32_t g = 0; g < Geometries.count && ok; ++g) ok = read_sparse_rows(g, 0);
  stream_close2();
  return ok;
}

void release_rows() {
  for (int32_t g = 0; g < Geometries.count; ++g) swap_clear_rows(g);
}

int save_geometries(CFldFile* file) {
  for (int32_t g = 0; g < Geometries.count; ++g)
    if (!swap_write_geometry(file, g)) return 0;
  return 1;
}

int load_geometries(CFldFile* file) {
  for (int32_t g = 0; g < Geometries.count; ++g)
    if (!swap_read_geometry(file, g)) return 0;
  return 1;
}

void release_geometries() {
  for (int32_t g = 0; g < Geometries.count; ++g) swap_clear_geometry(g);
}

void release_edge_data() {
  m_free(&Sedg_fw);
  m_free(&Ntyp_fw);
}

void release_rr() { m_free(&RR_cpt); }

bool always() { return true; }
bool rr_present() { return RR_cpt != nullptr; }

const SSwapSet kSets[] = {
    /* 1 */ {save_structures, load_structures, release_structures, always, structures_worth_holding_out,
             structures_lost},
    /* 2 */ {WriteTopology403, ReadTopology403, release_edge_data, always, nullptr, nullptr},
    /* 3 */ {WriteTopology411, ReadTopology411, release_rr, rr_present, nullptr, nullptr},
    /* 4 */ {save_rows, load_rows, release_rows, always, nullptr, nullptr},
    /* 5 */ {save_geometries, load_geometries, release_geometries, always, nullptr, nullptr},
};

int save_set(const SSwapSet& set, const std::string& path) {
  CFldFile file;
  if (!file.Open(path.c_str(), "wb")) return 0;
  bool ok = file.shrt_write(&FLD_SWAP_FILE_CODE, 1) == 1 && set.save(&file) == 1;
  ok = std::fflush(file.file) == 0 && ok;
  ok = file.Close() == 0 && ok;
  if (!ok) unlink(path.c_str());
  return ok ? 1 : 0;
}

int load_set(const SSwapSet& set, const std::string& path) {
  CFldFile file;
  if (!file.Open(path.c_str(), "rb")) return 0;
  int16_t code = 0;
  const bool ok = file.shrt_read(&code, 1) == 1 && code == FLD_SWAP_FILE_CODE && set.load(&file) == 1;
  file.Close();
  return ok ? 1 : 0;
}

int swap_arrays(int32_t number, int32_t flags) {
  // Only the load that this call makes may be put back without a write.
  JustLoaded[number] = false;
  const bool load = flags & SWAP_ARRAYS_LOAD, save = flags & SWAP_ARRAYS_SAVE, release = flags & SWAP_ARRAYS_FREE;
  if (flags == SWAP_ARRAYS_FREE || (load && (release || save))) return 1;
  const SSwapSet& set = kSets[number - kFirstSet];
  if (flags == SWAP_ARRAYS_SAVE && !set.present()) return 1;
  // Set 1: while it is held out, memory holds marks, no structures to
  // write, and only then has its file anything to give back.
  const bool guarded = set.worth_holding_out != nullptr;
  if (guarded && save && HeldOut[number]) return 1;
  if (guarded && release && !set.worth_holding_out()) return 1;
  const bool read_file = !load || !guarded || HeldOut[number];
  const std::string path = swap_file_path(number);
  if (path.empty() && (save || read_file)) return 0;
  int result = 1;
  if (save) result = save_set(set, path);
  if (load && read_file) {
    result = load_set(set, path);
    if (result != 1 && set.after_failed_load != nullptr && HeldOut[number]) set.after_failed_load();
  }
  JustLoaded[number] = load && read_file && result == 1;
  if (release && result == 1) {
    set.release();
    HeldOut[number] = true;
  }
  if (load && result == 1) HeldOut[number] = false;
  if ((flags & SWAP_ARRAYS_DELETE) != 0 && result == 1) {
    unlink(path.c_str());
    HeldOut[number] = false;
    JustLoaded[number] = false;
  }
  return result;
}

}  // namespace

std::string swap_file_path(int32_t set) {
  const std::string folder = qv::private_temp_folder();
  if (folder.empty()) return {};
  char name[32];
  std::snprintf(name, sizeof name, "/~swp_%06d.swp", set);
  return folder + name;
}

int SwapArrays1(int32_t flags) { return swap_arrays(1, flags); }
int SwapArrays2(int32_t flags) { return swap_arrays(2, flags); }
int SwapArrays3(int32_t flags) { return swap_arrays(3, flags); }
int SwapArrays4(int32_t flags) { return swap_arrays(4, flags); }
int SwapArrays5(int32_t flags) { return swap_arrays(5, flags); }
bool swap_set_held_out(int32_t set) { return set >= kFirstSet && set <= kLastSet && HeldOut[set]; }

int swap_set_put_back(int32_t set) {
  if (set < kFirstSet || set > kLastSet || !JustLoaded[set]) return 0;
  const SSwapSet& swap_set = kSets[set - kFirstSet];
  if (swap_set.worth_holding_out != nullptr && !swap_set.worth_holding_out()) return 0;
  swap_set.release();
  HeldOut[set] = true;
  JustLoaded[set] = false;
  return 1;
}

void forget_held_out_sets() {
  if (HeldOut[1]) unmark_slots();
  for (int32_t set = kFirstSet; set <= kLastSet; ++set) HeldOut[set] = JustLoaded[set] = false;
}

const CBrickStruct* held_out_structure() { return &HeldOutMark; }

void delete_swap_files() {
  if (HeldOut[1]) unmark_slots();
  for (int32_t set = 1; set <= kLastSet; ++set) {
    const std::string path = swap_file_path(set);
    if (!path.empty()) unlink(path.c_str());
    HeldOut[set] = JustLoaded[set] = false;
  }
}
