// The solver's geometry swap manager and the callbacks of its two kinds.
#include "common/results/c_swap_manager.h"

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/m_alloc.h"
#include "platform/win/tempdir.h"

// Sets up the one swap manager of the solver and adapts the sparse row and surface data routines
// to the callbacks it calls. Init registers both kinds and hooks swap_to_geometry into the
// geometry selection, which then leads to Switch. Nothing moves until requests and permits are
// set, since Create starts them at zero.
CSwapManager SwapManager;

bool CSwapManager::Init(bool enabled) {
  Clear();
  m_enabled = enabled ? 1 : 0;
  const std::string folder = qv::private_temp_folder();
  if (folder.empty()) return false;
  // Register refuses while m_enabled is 0, so the flag is set above; Create comes after both calls
  // because it sizes its tables by the number of kinds.
  rows_kind = Register(swap_read_rows, swap_write_rows, swap_clear_rows, true);
  geometry_kind = Register(swap_read_geometry, swap_write_geometry, swap_clear_geometry, false);
  Create(folder, enabled, Geometries.count);
  if (enabled) set_geometry_swapper(swap_to_geometry);
  return true;
}

void CSwapManager::FreeTriangles() {
  m_free(&m_triangles);
  m_free(&m_normals);
  m_free(&m_tr_matrixes);
  m_free(&m_buff_d);
  m_free(&m_buff_i);
}

void CSwapManager::End() {
  // The hook goes first, so that no selection reaches the manager while its tables are being
  // emptied.
  set_geometry_swapper(nullptr);
  FreeTriangles();
  Clear();
  rows_kind = geometry_kind = -1;
}

bool swap_to_geometry(int32_t g) { return SwapManager.Switch(g); }

bool swap_write_rows(CFldFile* file, int32_t g) {
  if (stream_open_write2(file->file) == nullptr) return false;
  const int written = write_sparse_rows(g);
  // The close stands first in the test so that the stream is closed even after a failed write.
  return stream_close2() == 1 && written == 1;
}

bool swap_read_rows(CFldFile* file, int32_t g) {
  if (stream_open_read2(file->file) == nullptr) return false;
  const int read = read_sparse_rows(g, 0);
  stream_close2();
  return read == 1;
}

void swap_clear_rows(int32_t g) { free_sparse_rows(g); }

bool swap_write_geometry(CFldFile* file, int32_t g) { return GeometrySet.Write(g, *file) == 1; }

bool swap_read_geometry(CFldFile* file, int32_t g) { return GeometrySet.Read(g, *file) == 1; }

void swap_clear_geometry(int32_t g) { GeometrySet.Clear(g); }
