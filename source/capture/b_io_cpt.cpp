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

#include "capture/s_global.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/services/c_solver_log.h"
#include "platform/win/paths.h"
#include "platform/win/uuid.h"

namespace {

const char kModule[] = "b_io_cpt";

int write_cell_counts(CFldFile* f) {
  int32_t block[50] = {1, NC_Total, NC_Part, 0, 0, NC_Ingas, NC_Ingas + NC_Part, NC_Inbod, NC_Unres};
  return f->BeginBlock(122) && f->int_write(block, 50) && f->EndBlock();
}

// Block 303: the local-settings index of every leaf by its number; no leaf
// carries one yet, so every byte is 0 (the global settings).
int write_settings_indices(CFldFile* f) {
  const std::vector<uint8_t> indices(static_cast<size_t>(nCells), 0);
  return f->BeginBlock(303) && (nCells == 0 || f->chr_write(indices.data(), nCells)) && f->EndBlock();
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
int write_blocks(CFldFile* f, void*) {
  const int16_t code = CPT_FORMAT_CODE;
  if (f->shrt_write(&code, 1) != 1) return 0;
  for (int axis = 0; axis < 3; ++axis) UserGrid[axis] = nBase[axis];
  return WriteBaseMesh(f) && WriteTopology400(f) && WriteTopology408(f, I_arr[8] == 1 ? 1 : 0) &&
         WriteTopology406(f) && WriteTopology401(f) && WriteTopology402(f) && WriteTopology407(f) &&
         WriteTopology403(f) && WriteTopology404(f) && WriteTopology412(f) && WriteTopology405(f) &&
         WriteBlock304(f) && write_x_stack(f) && WriteSettings(f) && WriteIntSettings(f) && write_cell_counts(f) &&
         WriteCellLevels(f) && write_guids(f) && write_settings_indices(f) && WriteTopology411(f) &&
         WriteTopology413(f) && write_run_state(f);
}

}  // namespace

int write_capture_mesh_file() {
  const CProjectFileNames names(cpt_document_path, kCaptureLogSuffix);
  if (!names.valid) return 0;
  xsl_activate_geometry(0);
  renumber_bricks();
  if (!make_cell_array()) return 0;
  const std::string path = qv::to_posix_path(names.results);
  const int written = write_fld_replacing(path, write_blocks, nullptr, nullptr);
  if (written < 0) {
    std::string narrow;
    for (wchar_t c : names.results) narrow += static_cast<char>(c & 0xFF);
    slv_printf("ERROR : %s (%d): Can not open file %s\n", kModule, __LINE__, narrow.c_str());
    return 0;
  }
  if (written == 0) slv_printf("\nERROR IN WRITING FLD FILE\n");
  return written;
}
