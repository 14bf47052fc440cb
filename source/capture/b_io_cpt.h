// The capture's mesh file: the generated mesh written to the project's mesh
// file (".cpt") in the block format of the results and mesh files, blocks
// in the order the mesh file fixes. The project's results file (".fld") is
// left alone, so an interrupted or failed run keeps the earlier results; the
// solver starts from the mesh file when it is newer than the results.
#pragma once

#include <cstdint>

// Format code of a mesh file (version 2, a mesh to start from).
inline constexpr int16_t CPT_FORMAT_CODE = 5;

// Writes the mesh file of the current run; 1 when every block was written
// and the file replaced the mesh file, 0 otherwise (the mesh file is then
// left as it was). A file that cannot be created is reported in the
// log ("Can not open file").
int write_capture_mesh_file();
