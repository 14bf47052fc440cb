// Face flow values and heat flux of a results file (see b_io_utils3.h).
#include "common/results/b_io_utils3.h"

#include "common/blockfile/zstream.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_block.h"

// Moves face flow values and wall types between a results file and module arrays through the
// compressed stream, and reads the heat flux from a plain block. The four flow arrays share one
// block, with their counts and the ss layout kept beside them; values of older versions get their
// signs turned after the whole block is read. Wall types are checked against the mesh's w-face
// count and the sign turn uses the mesh's face lists, so the mesh must be held first. A failed
// read releases what it had filled.
double* FlowU_fo = nullptr;
double* FlowU_frw = nullptr;
double* FlowU_srw = nullptr;
double* FlowU_ss = nullptr;
int32_t FlowU_count[4] = {0, 0, 0, 0};
int32_t FlowU_ss_layout = 1;
double* Heat_flux_U = nullptr;
int32_t nHeat_flux_U = 0;

namespace {

const char kModule[] = "b_io_utils3";
const char kSourceName[] = "source/common.src/b_io_utils3";
constexpr int32_t kFlowUBlock = 315;
constexpr int32_t kHeatFluxBlock = 142;
constexpr int32_t kWallTypesBlock = 316;

// The index is both the array's position in block 315 and its place in FlowU_count, so reading,
// writing and release depend on this one order.
double** flow_array(int k) {
  static double** const arrays[4] = {&FlowU_fo, &FlowU_frw, &FlowU_srw, &FlowU_ss};
  return arrays[k];
}

int damaged(int32_t block, int line) {
  mesh_printf("ERROR: %s(%d): bad block %d\n", kModule, line, block);
  return 0;
}

// The layout value of the ss array; anything but 1 or 2 is taken as 1.
int32_t checked_layout(int32_t layout) {
  if (layout == 1 || layout == 2) return layout;
  mesh_printf("Error in %s(%d)\n", kSourceName, 169);
  return 1;
}

bool read_flow_arrays(SStreamBudget* budget, int32_t* version) {
  if (int_read2(version, 1) != 1) return false;
  for (int k = 0; k < 4; ++k) {
    int32_t n = 0;
    if (int_read2(&n, 1) != 1 || n < 0) return false;
    // A layout precedes the ss values only when there are some and the version is above 0;
    // otherwise the 1 set by free_flow_u stands.
    if (k == FLOWU_SS && n != 0 && *version > 0) {
      int32_t layout = 0;
      if (int_read2(&layout, 1) != 1) return false;
      FlowU_ss_layout = checked_layout(layout);
    }
    // The count comes from the file, so its bytes are claimed from the budget before memory is
    // taken: 1000 values claim 8000 bytes.
    if (!budget->take(n, 8) || !alloc_items(flow_array(k), n, mem__b_io_2005__FlowU)) return false;
    FlowU_count[k] = n;
    if (n > 0 && dbl_read2(*flow_array(k), n) != n) return false;
  }
  return true;
}

// Older files stored the values of the solid faces with the other sign:
// the srw values of faces that have a real-wall record, and the first
// value of every ss face.
void turn_old_signs() {
  const SFaceList& srw = Face_srw;
  for (int32_t i = 0; i < srw.count && i < FlowU_count[FLOWU_SRW] && srw.faces != nullptr; ++i) {
    // The list holds pointers into Fw_total, so the difference is the w-face index that fid_map is
    // looked up with; -1 there means no real-wall record, and the sign stays.
    const int64_t fid = srw.faces[i] - Fw_total;
    if (Face_frw.fid_map != nullptr && fid >= 0 && fid < nFw_total && Face_frw.fid_map[fid] != -1)
      FlowU_srw[i] = -FlowU_srw[i];
  }
  for (int64_t i = 0; i < Face_ss.count; ++i) {
    // Layout 2 keeps two values per face: for 3 faces, items 0, 2 and 4 are turned while 1, 3 and
    // 5 stay. Layout 1 turns items 0, 1 and 2.
    const int64_t at = FlowU_ss_layout == 2 ? 2 * i : i;
    if (at < FlowU_count[FLOWU_SS]) FlowU_ss[at] = -FlowU_ss[at];
  }
}

// The first int is read but not checked; the second must equal the mesh's w-face count, as the
// bytes are stored by w-face index.
bool read_wall_types(SStreamBudget* budget) {
  int32_t head[2];
  if (int_read2(head, 2) != 2 || head[1] < 0 || head[1] != nFw_total || !budget->take(head[1], 1)) return false;
  if (!alloc_items(&fw_WType, head[1], mem__b_io_utils3__fw_WType)) return false;
  return head[1] == 0 || chr_read2(reinterpret_cast<char*>(fw_WType), head[1]) == head[1];
}

}  // namespace

int ReadFlowU(CFldFile* file) {
  free_flow_u();
  int32_t version = 0;
  const int read = read_stream_block(file, kFlowUBlock, [&](SStreamBudget* b) { return read_flow_arrays(b, &version) ? 1 : 0; });
  if (read == kBlockMissing) return 0;
  if (read == 0) {
    free_flow_u();
    return damaged(kFlowUBlock, __LINE__);
  }
  // Runs once, after a complete read, because it needs the final counts and layout.
  if (version < 2) turn_old_signs();
  return 1;
}

int ReadWallTypes(CFldFile* file) {
  m_free(&fw_WType);
  const int read = read_stream_block(file, kWallTypesBlock, [](SStreamBudget* b) { return read_wall_types(b) ? 1 : 0; });
  if (read == kBlockMissing) return 0;
  if (read == 0) {
    m_free(&fw_WType);
    return damaged(kWallTypesBlock, __LINE__);
  }
  return 1;
}

int ReadHeatFluxU(CFldFile* file) {
  free_heat_flux_u();
  SPlainBlock b(file, kHeatFluxBlock);
  if (!b.found) return 0;
  int32_t head[2];
  // A first int that is unreadable or not 0 ends the read without a message; only faults after it
  // are reported as damage.
  if (!b.ints(head, 1) || head[0] != 0) return 0;
  if (!b.ints(head + 1, 1) || !b.fits(head[1], 8)) return damaged(kHeatFluxBlock, __LINE__);
  if (!alloc_items(&Heat_flux_U, head[1], mem__b_io_utils__Heat_flux_U) || !b.dbls(Heat_flux_U, head[1])) {
    free_heat_flux_u();
    return damaged(kHeatFluxBlock, __LINE__);
  }
  // Set last, so the count is not 0 only when the array is completely read.
  nHeat_flux_U = head[1];
  return 1;
}

int WriteFaceFlowValues(CFldFile* file) {
  if (!file->BeginBlock(kFlowUBlock) || stream_open_write2(file->file) == nullptr) return 0;
  const int32_t version = 2;
  bool ok = int_write2(&version, 1) == 1;
  for (int k = 0; k < 4 && ok; ++k) {
    const double* values = *flow_array(k);
    // An array that does not exist is written with count 0, which keeps the four positions in the
    // block.
    const int32_t n = values != nullptr && FlowU_count[k] > 0 ? FlowU_count[k] : 0;
    ok = int_write2(&n, 1) == 1;
    if (ok && k == FLOWU_SS) ok = int_write2(&FlowU_ss_layout, 1) == 1;
    if (ok && n > 0) ok = dbl_write2(values, n) == n;
  }
  // The stream is closed and the block ended even after a failed write; the result is 1 only when
  // the writes and both closings succeeded.
  const int closed = stream_close2();
  return file->EndBlock() && ok && closed;
}

int WriteWallTypes(CFldFile* file) {
  if (!file->BeginBlock(kWallTypesBlock) || stream_open_write2(file->file) == nullptr) return 0;
  const int32_t head[2] = {0, nFw_total};
  bool ok = int_write2(head, 2) == 2;
  if (ok && fw_WType != nullptr && nFw_total > 0)
    ok = chr_write2(reinterpret_cast<const char*>(fw_WType), nFw_total) == nFw_total;
  const int closed = stream_close2();
  return file->EndBlock() && ok && closed;
}

void free_flow_u() {
  for (int k = 0; k < 4; ++k) {
    m_free(flow_array(k));
    FlowU_count[k] = 0;
  }
  // Back to the default, since a later block may carry no layout of its own.
  FlowU_ss_layout = 1;
}

void free_heat_flux_u() {
  m_free(&Heat_flux_U);
  nHeat_flux_U = 0;
}
