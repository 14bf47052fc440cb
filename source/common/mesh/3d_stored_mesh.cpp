// The stored-mesh record of a mesh converted from an older file (see 3d_stored_mesh.h).
#include "common/mesh/3d_stored_mesh.h"

#include <cstddef>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_sw_mgeo.h"

SStoredMesh StoredMesh;

bool stored_mesh_run() { return run_mode_flag != 0 && StoredMesh.release != 0; }

bool stored_mesh_skips(const BRICK* brick) {
  if (!stored_mesh_run() || brick == nullptr || brick->cell < 0) return false;
  const auto cell = static_cast<std::size_t>(brick->cell);
  return cell < StoredMesh.marked.size() && StoredMesh.marked[cell] != 0;
}

void clear_stored_mesh() { StoredMesh = SStoredMesh{}; }
