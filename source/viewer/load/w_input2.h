// Loading a results or mesh file into the instance: the load exports, the
// version check and the read that VIEWER_main's mode 0 runs. The blocks are
// read by the results-file module's readers, one reader per block.
#pragma once

#include <cstdint>
#include <string>

// Outcomes of the read.
inline constexpr int32_t FIELD_NOT_LOADED = 0;
inline constexpr int32_t FIELD_LOADED = 1;
inline constexpr int32_t FIELD_OLD_STRUCTURE = 2;  // a results file older than version 230

// What the header of a file says before anything is read.
struct SFieldFileCheck {
  int32_t kind = -1;     // 1 mesh file, 2 results file, -1 not a file of this format
  int32_t generation = -1;  // 0 the oldest files (no blocks), 1 or 2 block files
  int32_t version = -1;  // 0 readable (230..302), 1 older, -1 block 105 missing or newer
  bool identity = false; // block 123 is present
  uint8_t mesh_identity[16] = {};  // the mesh identity of block 123 (its second 16 bytes)
};

// Opens the file at `posix_path` and reads its format code, block 105 and
// whether block 123 exists. The loader and CheckFLDversion share it.
SFieldFileCheck check_field_file(const std::string& posix_path);

// The load path as a POSIX path (decoded by setting 106); empty when none.
std::string load_path_posix();
// Stores a client's path as the load path, by setting 106; false (nothing
// stored) for a null, empty or over-long path.
bool store_load_path(const void* path);

class CFldFile;
// Reads block 301 of the open file into FieldWarnings (w_warnings.cpp);
// 1 when the whole block was read.
int read_field_warnings(CFldFile* file);

// The read of VIEWER_main mode 0 on the load path: FIELD_LOADED, or
// FIELD_NOT_LOADED / FIELD_OLD_STRUCTURE with the field released.
int32_t read_field();
