// The stored-mesh record: what a mesh converted from a results file of an
// older release keeps for the mesh core's run-mode paths (the run-mode
// flag, run_mode_flag of 3d_sw_mgeo.h): the release that wrote the file,
// the two geometries it remembers (those of its older kinds 1 and 3, -1
// when unset) and a marker per cell (the domain sides a cut cell touches,
// 0 for the others). Any other mesh has none (release 0), and the run-mode
// paths leave it as a mesh made today.
//
// Under the flag, for a mesh that has the record: a cut face of a marked
// cell keeps no neighbour list, no brick-boundary faces are made (an older
// mesh has none), the reference-face collection leaves marked cells alone
// and takes only the geometries the record names, and the checksum does
// not count a marked cell's face without reference faces.
#pragma once

#include <cstdint>
#include <vector>

struct BRICK;

struct SStoredMesh {
  int32_t release = 0;
  int32_t geometry[2] = {-1, -1};
  std::vector<uint8_t> marked;  // per cell number
};
extern SStoredMesh StoredMesh;

// The run-mode flag is set and the mesh has a stored-mesh record.
bool stored_mesh_run();
// stored_mesh_run() and the leaf's cell is marked.
bool stored_mesh_skips(const BRICK* brick);
void clear_stored_mesh();
