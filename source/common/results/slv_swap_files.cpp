// The solver's swap files.
#include "common/results/slv_swap_files.h"

#include <unistd.h>

#include <cstdio>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/results/c_swap_manager.h"
#include "common/runtime/m_alloc.h"
#include "platform/win/tempdir.h"

namespace {

constexpr int32_t kFirstSet = 2, kLastSet = 5;

// Which sets were saved and freed and not loaded back since.
bool HeldOut[kLastSet + 1] = {};

struct SSwapSet {
  int (*save)(CFldFile* file);
  int (*load)(CFldFile* file);
  void (*release)();
  bool (*present)();  // false: a plain save has nothing to write
};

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
    /* 2 */ {WriteTopology403, ReadTopology403, release_edge_data, always},
    /* 3 */ {WriteTopology411, ReadTopology411, release_rr, rr_present},
    /* 4 */ {save_rows, load_rows, release_rows, always},
    /* 5 */ {save_geometries, load_geometries, release_geometries, always},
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
  const bool load = flags & SWAP_ARRAYS_LOAD, save = flags & SWAP_ARRAYS_SAVE, release = flags & SWAP_ARRAYS_FREE;
  if (flags == SWAP_ARRAYS_FREE || (load && (release || save))) return 1;
  const SSwapSet& set = kSets[number - kFirstSet];
  if (flags == SWAP_ARRAYS_SAVE && !set.present()) return 1;
  const std::string path = swap_file_path(number);
  if (path.empty()) return 0;
  int result = 1;
  if (save) result = save_set(set, path);
  if (load) result = load_set(set, path);
  if (release && result == 1) {
    set.release();
    HeldOut[number] = true;
  }
  if (load && result == 1) HeldOut[number] = false;
  if ((flags & SWAP_ARRAYS_DELETE) != 0 && result == 1) {
    unlink(path.c_str());
    HeldOut[number] = false;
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

int SwapArrays2(int32_t flags) { return swap_arrays(2, flags); }
bool swap_set_held_out(int32_t set) { return set >= kFirstSet && set <= kLastSet && HeldOut[set]; }
int SwapArrays3(int32_t flags) { return swap_arrays(3, flags); }
int SwapArrays4(int32_t flags) { return swap_arrays(4, flags); }
int SwapArrays5(int32_t flags) { return swap_arrays(5, flags); }

void delete_swap_files() {
  for (int32_t set = 1; set <= kLastSet; ++set) {
    const std::string path = swap_file_path(set);
    if (!path.empty()) unlink(path.c_str());
    if (set >= kFirstSet) HeldOut[set] = false;
  }
}
