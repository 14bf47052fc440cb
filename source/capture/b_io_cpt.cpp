// The capture's mesh file.
//
// The file is written to a temporary file beside the results file and
// renamed over it only when every block was written: a failed write leaves
// the old results file, and so the copy to the mesh file never takes a
// partial file.
#include "capture/b_io_cpt.h"

#include <cstring>
#include <string>
#include <vector>

#include "capture/brick.h"
#include "capture/s_global.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "platform/win/paths.h"
#include "platform/win/uuid.h"

namespace {

const char kModule[] = "b_io_cpt";

int write_cell_counts(CFldFile* f) {
  int32_t block[50] = {1, NC_Total, NC_Part, 0, 0, NC_Ingas, NC_Ingas + NC_Part, NC_Inbod, NC_Unres};
  return f->BeginBlock(122) && f->int_write(block, 50) && f->EndBlock();
}

struct SSettingsBytes {
  std::vector<uint8_t> bytes;
  int32_t beyond = 0;  // leaves whose index does not fit a byte
};

int store_settings_byte(BRICK* brick, void* arg) {
  auto* out = static_cast<SSettingsBytes*>(arg);
  if (brick->cell < 0 || static_cast<size_t>(brick->cell) >= out->bytes.size()) return 1;
  const uint16_t index = settings_index(brick);
  if (index > 255) ++out->beyond;
  out->bytes[static_cast<size_t>(brick->cell)] = static_cast<uint8_t>(index > 255 ? 255 : index);
  return 1;
}

// Block 303: the local-settings index of every leaf, one byte at its
// number. The brick field is 16 bits wide: an index above 255 is stored as
// 255 and reported, never wrapped.
int write_settings_indices(CFldFile* f) {
  SSettingsBytes out;
  out.bytes.assign(static_cast<size_t>(nCells > 0 ? nCells : 0), 0);
  scan_mesh(store_settings_byte, &out, SCAN_LEAVES);
  if (out.beyond > 0)
    slv_printf("WARNING: %s(%d): %d cells have local-settings composites above 255; block 303 stores them as 255\n",
               kModule, __LINE__, out.beyond);
  return f->BeginBlock(303) && (nCells == 0 || f->chr_write(out.bytes.data(), nCells)) && f->EndBlock();
}

int write_run_state(CFldFile* f) {
  double s[A_ARR_SIZE] = {};
  s[6] = NC_Total;
  s[7] = 302.0;
  return f->BeginBlock(105) && f->dbl_write(s, A_ARR_SIZE) && f->EndBlock();
}

int write_guids(CFldFile* f) {
  std::memset(solution_identity, 0, sizeof solution_identity);
  UUID mesh{};
  UuidCreate(&mesh);
  static_assert(sizeof mesh == sizeof mesh_identity);
  std::memcpy(mesh_identity, &mesh, sizeof mesh_identity);
  return WriteModelGuids(f);
}

int write_x_stack(CFldFile* f) {
  slv_printf("\twrite_x_stack_list4()...");
  const int ok = xsl.Save(f);
  if (ok) slv_printf("OK\n");
  return ok;
}

// Every block in file order; 0 at the first that fails.
int write_each_block(CFldFile* f) {
  const int16_t code = CPT_FORMAT_CODE;
  if (f->shrt_write(&code, 1) != 1) return 0;
  for (int axis = 0; axis < 3; ++axis) UserGrid[axis] = nBase[axis];
  return WriteBaseMesh(f) && WriteTopology400(f) && WriteTopology408(f, I_arr[i_slot::kThinWalls] == 1 ? 1 : 0) &&
         WriteTopology406(f) && WriteTopology401(f) && WriteTopology402(f) && WriteTopology407(f) &&
         WriteTopology403(f) && WriteTopology404(f) && WriteTopology412(f) && WriteTopology405(f) &&
         WriteBlock304(f) && write_x_stack(f) && WriteSettings(f) && WriteIntSettings(f) && write_cell_counts(f) &&
         WriteCellLevels(f) && write_guids(f) && write_settings_indices(f) && WriteTopology411(f) &&
         WriteTopology413(f) && write_run_state(f);
}

// The large blocks' streams deflate side by side while the next blocks
// are gathered; the file's bytes are the same as written one by one.
int write_blocks(CFldFile* f, void*) {
  f->QueueWrites();
  const int written = write_each_block(f);
  const bool finished = f->FinishQueuedWrites();
  return written && finished ? 1 : 0;
}

}  // namespace

int write_capture_mesh_file() {
  const CProjectFileNames names(cpt_document_path, kCaptureLogSuffix);
  if (!names.valid) return 0;
  xsl_activate_geometry(0);
  renumber_bricks();
  if (!make_cell_array()) return 0;
  // The mesh goes to the mesh file only: the project's results file keeps
  // the earlier results until a solve stores new ones.
  const std::string path = qv::to_posix_path(names.mesh);
  const int written = write_fld_replacing(path, write_blocks, nullptr, nullptr);
  if (written < 0) {
    std::string narrow;
    for (wchar_t c : names.mesh) narrow += static_cast<char>(c & 0xFF);
    slv_printf("ERROR : %s (%d): Can not open file %s\n", kModule, __LINE__, narrow.c_str());
    return 0;
  }
  if (written == 0) slv_printf("\nERROR IN WRITING FLD FILE\n");
  return written;
}
