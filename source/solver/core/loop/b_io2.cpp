/*
 * Writes and reads the results-file blocks whose content the solver keeps for itself, and moves
 * the coordinate stack xsl between memory and a temporary file. Store_Res reaches the Write
 * functions through the table of block writers in b_io1.cpp; Load_Res calls the readers once the
 * mesh is read, because indicators are matched to bricks by scan order and depths by cell number.
 * Face condition state passes through FaceConditionState: a store rebuilds it from the project's
 * conditions, a load refills it from the file, and take_face_condition_state hands entries out by
 * face id.
 */
#include "solver/core/loop/b_io2.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_block.h"
#include "common/runtime/prj_identity.h"
#include "common/services/c_solver_log.h"
#include "platform/win/paths.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main_loop.h"
#include "solver/core/loop/3d_gap.h"
#include "solver/dll/c_ProjectStructFunc.h"

// Keyed by face id; the pair is the two 32-bit halves of one double among the face's condition
// values. The map is ordered, so ids reach the file ascending.
std::map<int32_t, std::pair<int32_t, int32_t>> FaceConditionState;
std::wstring XslTempFileName;
// True from a successful store_xsl_to_disk until the restore; xsl is empty in between.
bool XslOnDisk = false;
bool XslRestoreBeforeStore = false;
bool XslStoreAfterStore = false;

namespace {

const char kModule[] = "source/SOLVER/solver/b_io2";
constexpr int32_t kVersionStrings = 50;
constexpr int32_t kXslFormatVersion = 2;

// The length goes first, in bytes and with the terminating zero counted: "ab" becomes 3 units, so
// 6 is written and then the 3 units. An empty text still writes 2 and one zero unit.
int write_text(CFldFile* file, const std::wstring& text) {
  std::u16string t = qv::to_utf16(text);
  t.push_back(u'\0');
  const int32_t bytes = static_cast<int32_t>(2 * t.size());
  return file->int_write(&bytes, 1) && file->shrt_write(t.data(), static_cast<int>(t.size()));
}

std::wstring project_name(int k) { return g_pProjectData != nullptr ? g_pProjectData->names[k] : std::wstring(); }

int collect_indicator(BRICK* brick, void* arg) {
  static_cast<std::vector<double>*>(arg)->push_back(brick->criterion);
  return 1;
}

int collect_brick(BRICK* brick, void* arg) {
  static_cast<std::vector<BRICK*>*>(arg)->push_back(brick);
  return 1;
}

std::vector<BRICK*> bricks(int mode) {
  std::vector<BRICK*> all;
  scan_mesh(collect_brick, &all, mode);
  return all;
}

// The flow subtypes whose conditions keep a state.
bool keeps_state(int32_t bc_kind) {
  return bc_kind == 1 || bc_kind == 2 || bc_kind == 3 || bc_kind == 101 || bc_kind == 102 || bc_kind == 103;
}

bool second_cell_keeps_state(const FACE_W* face) {
  const CV* cv = face->r_cv;
  return cv != nullptr && cv->id >= 0 && cv->subdomain != nullptr && cv->subdomain->slot_extra >= 0;
}

// The state of one face: its first boundary condition of a flow subtype.
void enter_face_state(const FACE_W* face) {
  // g_pProjectData is used unchecked here; WriteFaceConditionState returns early when it is null.
  const SFaceConditionList* list = g_pProjectData->faceConditions.Find(face->fid);
  for (int32_t k = 0; list != nullptr && k < list->count; ++k) {
    const CFeatureParams* record = list->entries[k].feature;
    if (record == nullptr || record->kind != RK_BOUNDARY_CONDITION) continue;
    const double* values = list->Values(k);
    if (keeps_state(static_cast<const CBoundaryCondition*>(record)->bcKind) && values != nullptr &&
        list->entries[k].valueCount >= 4) {
      // The fourth value carries two integers in its 8 bytes, so the bits are copied, not
      // converted; this is why at least 4 values are required.
      int32_t pair[2];
      std::memcpy(pair, &values[3], sizeof pair);
      FaceConditionState[face->fid] = {pair[0], pair[1]};
    }
    // Reached at the first boundary condition whether or not it had a state to enter, so later
    // ones on the same face are not consulted.
    return;
  }
}

}  // namespace

int WriteVersionStrings(CFldFile* file) {
  wchar_t line[512];
  std::swprintf(line, 512, L"%ls %ls / %d", PrjNameHAbout(), PrjSPVer(), PrjDate365());
  const std::wstring product = line;
  // The buffer is reused from here on, which is why the first text was copied into product.
  std::swprintf(line, 512, L"SOLVER ver. %ls", SolverVersionNumber());
  const std::wstring texts[5] = {project_name(0), project_name(1), product, line, project_name(2)};
  const int32_t version = 0;
  int ok = file->BeginBlock(311) && file->int_write(&version, 1);
  // The number of strings is fixed: five carry text and the other 45 are written empty.
  for (int32_t i = 0; i < kVersionStrings && ok; ++i) ok = write_text(file, i < 5 ? texts[i] : std::wstring());
  return ok && file->EndBlock();
}

int WriteIndicators(CFldFile* file) {
  std::vector<double> indicators;
  // The values carry no brick id. ReadIndicators must scan with the same mode, or they would land
  // on other bricks.
  scan_mesh(collect_indicator, &indicators, SCAN_ALL);
  const int32_t version = 0;
  return file->BeginBlock(131) && file->int_write(&version, 1) &&
         file->dbl_write(indicators.data(), static_cast<int>(indicators.size())) &&
         file->int_write(&AccumulationCount, 1) && file->EndBlock();
}

int ReadIndicators(CFldFile* file) {
  SPlainBlock b(file, 131);
  if (!b.found) return 0;
  const std::vector<BRICK*> all = bricks(SCAN_ALL);
  int32_t version = 0;
  std::vector<double> indicators(all.size());
  int32_t accumulated = 0;
  if (!b.ints(&version, 1) || !b.dbls(indicators.data(), static_cast<int>(all.size())) || !b.ints(&accumulated, 1)) {
    slv_printf("ERROR: %s(%d): block 131 does not fit the mesh\n", kModule, __LINE__);
    return 0;
  }
  // Reached only after the whole block was read into locals, so a block that does not fit leaves
  // the bricks and AccumulationCount as they were.
  for (size_t i = 0; i < all.size(); ++i) all[i]->criterion = indicators[i];
  AccumulationCount = accumulated;
  return 1;
}

int WriteAdaptationDepth(CFldFile* file) {
  const int32_t n = nCells;
  // Indexed by cell number; a cell that no leaf claims keeps depth 0.
  std::vector<uint8_t> depth(static_cast<size_t>(n > 0 ? n : 0), 0);
  for (BRICK* leaf : bricks(SCAN_LEAVES))
    if (leaf->cell >= 0 && leaf->cell < n) depth[leaf->cell] = static_cast<uint8_t>(leaf->refinements);
  return file->BeginBlock(12) && file->int_write(&n, 1) && (n == 0 || file->chr_write(depth.data(), n)) &&
         file->EndBlock();
}

int ReadAdaptationDepth(CFldFile* file) {
  SPlainBlock b(file, 12);
  if (!b.found) return 0;
  int32_t n = 0;
  // The count is checked against the block before it sizes the vector.
  if (!b.ints(&n, 1) || n < 0 || !b.fits(n, 1)) return 0;
  std::vector<uint8_t> depth(static_cast<size_t>(n));
  if (!b.bytes(depth.data(), n)) return 0;
  const std::vector<BRICK*> leaves = bricks(SCAN_LEAVES);
  // Leaves without an entry in the block end at depth 0 rather than keep an old one.
  for (BRICK* leaf : leaves) leaf->refinements = 0;
  // The deepest level is derived from the depths changed here, so the old value is dropped until
  // calc_slv_max_lev runs again.
  slv_max_lev = 0;
  for (BRICK* leaf : leaves)
    if (leaf->cell >= 0 && leaf->cell < n) leaf->refinements = static_cast<int8_t>(depth[leaf->cell]);
  return 1;
}

int WriteGapSizes(CFldFile* file) {
  // Having no gap sizes counts as success: the block is left out and the store goes on.
  if (gap_size == nullptr || Face_frw.count <= 0) return 1;
  return file->BeginBlock(112) && file->dbl_write(gap_size, Face_frw.count) && file->EndBlock();
}

int WriteFaceConditionState(CFldFile* file) {
  if (g_pProjectData == nullptr || g_pProjectData->faceConditions.Empty()) return 1;
  // Entries read from an earlier file are dropped, and the map then holds the project's present
  // values. Faces sharing an id share one entry, the last one entered.
  FaceConditionState.clear();
  for (int32_t i = 0; i < Face_fs.count && Face_fs.faces != nullptr; ++i)
    if (second_cell_keeps_state(Face_fs.faces[i])) enter_face_state(Face_fs.faces[i]);
  const int32_t n = static_cast<int32_t>(FaceConditionState.size());
  std::vector<int32_t> ids, pairs;
  for (const auto& [fid, pair] : FaceConditionState) {
    ids.push_back(fid);
    pairs.push_back(pair.first);
    pairs.push_back(pair.second);
  }
  return file->BeginBlock(137) && file->int_write(&n, 1) && file->int_write(ids.data(), n) &&
         file->int_write(pairs.data(), 2 * n) && file->EndBlock();
}

int ReadFaceConditionState(CFldFile* file) {
  // Cleared before the block is looked for, so a file without it leaves no state from an earlier
  // load.
  FaceConditionState.clear();
  SPlainBlock b(file, 137);
  if (!b.found) return 0;
  int32_t n = 0;
  // Each entry takes three 4-byte integers, an id and two halves: n = 2 needs 6 of them, 24 bytes.
  // The product is formed in 64 bits so that a large n cannot overflow it.
  if (!b.ints(&n, 1) || n < 0 || !b.fits(3 * static_cast<int64_t>(n), 4)) return 0;
  std::vector<int32_t> ids(static_cast<size_t>(n)), pairs(2 * static_cast<size_t>(n));
  if (!b.ints(ids.data(), n) || !b.ints(pairs.data(), 2 * n)) return 0;
  for (int32_t i = 0; i < n; ++i) FaceConditionState[ids[i]] = {pairs[2 * i], pairs[2 * i + 1]};
  return 1;
}

// Overwrites all 8 bytes of the value with the kept bits, or leaves it untouched and returns false
// when the face has none. The entry stays in the map and can be taken again.
bool take_face_condition_state(int32_t fid, double* value) {
  const auto it = FaceConditionState.find(fid);
  if (it == FaceConditionState.end()) return false;
  const int32_t pair[2] = {it->second.first, it->second.second};
  std::memcpy(value, pair, sizeof pair);
  return true;
}

namespace {

bool make_swap_name() {
  // One name serves every swap until b_io2_reset clears it.
  if (!XslTempFileName.empty()) return true;
  // Called with no buffer, it returns the size needed, terminating zero included.
  const DWORD length = GetTempPathW(0, nullptr);
  if (length == 0) return false;
  std::vector<wchar_t> folder(length + 1);
  if (GetTempPathW(length + 1, folder.data()) > length) return false;
  wchar_t name[MAX_PATH];
  if (GetTempFileNameW(folder.data(), L"slv", 0, name) == 0) return false;
  XslTempFileName = name;
  return true;
}

}  // namespace

void store_xsl_to_disk() {
  // A second call must not get past this test: xsl is already cleared, and saving it would
  // overwrite the good copy.
  if (XslOnDisk || !make_swap_name()) return;
  CFldFile file;
  if (!file.Open(qv::to_posix_path(XslTempFileName).c_str(), "wb")) return;
  file.first_block = 0;
  if (xsl.Save(&file)) {
    // Memory is released only after Save reported success; otherwise the stack stays in use and
    // the flag stays false.
    xsl.Clear();
    XslOnDisk = true;
  } else {
    slv_printf("Can not store XSL to disk\n");
  }
  file.Close();
}

void restore_xsl_from_disk() {
  if (!XslOnDisk || XslTempFileName.empty()) return;
  const std::string path = qv::to_posix_path(XslTempFileName);
  CFldFile file;
  // When the file cannot be opened the flag stays set, so a later call tries again.
  if (!file.Open(path.c_str(), "rb")) return;
  // The swap file holds block 121 alone, from its first byte.
  file.first_block = 0;
  if (!xsl.Load(&file, kXslFormatVersion)) slv_printf("Can not restore XSL in memory\n");
  file.Close();
  std::remove(path.c_str());
  XslOnDisk = false;
}

void b_io2_reset() {
  FaceConditionState.clear();
  // The file is removed before its name is cleared, since the path is built from the name.
  if (!XslTempFileName.empty()) std::remove(qv::to_posix_path(XslTempFileName).c_str());
  XslTempFileName.clear();
  XslOnDisk = false;
  XslRestoreBeforeStore = false;
  XslStoreAfterStore = false;
}
