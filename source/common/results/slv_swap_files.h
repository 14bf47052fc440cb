// The solver's swap files: large mesh arrays that are needed only at
// certain moments are kept on disk between them, each set in its own small
// block file "~swp_%06d.swp" (format code 100) written and read with the
// very block writers and readers of the results file. The files live in the
// process's private folder; only these names are ever deleted.
//
// Sets: 2 the edge cut data of the faces (block 403), 3 the per-face
// radiation values (block 411), 4 every geometry's sparse rows, 5 every
// geometry's surface data.
#pragma once

#include <cstdint>
#include <string>

// Flag bits of SwapArrays*.
inline constexpr int32_t SWAP_ARRAYS_LOAD = 1;
inline constexpr int32_t SWAP_ARRAYS_SAVE = 2;
inline constexpr int32_t SWAP_ARRAYS_FREE = 4;
inline constexpr int32_t SWAP_ARRAYS_DELETE = 8;

// 1 when the call did its work, or had nothing to do; 0 when a file could
// not be written or read back whole (the data then stay where they were:
// nothing is freed unless its file was written completely).
int SwapArrays2(int32_t flags);
int SwapArrays3(int32_t flags);
int SwapArrays4(int32_t flags);
int SwapArrays5(int32_t flags);
// True while a set's arrays lie in its file only: saved and freed, and
// neither loaded back nor deleted since.
bool swap_set_held_out(int32_t set);
// Deletes the swap files of every set.
void delete_swap_files();
// The path of a set's file.
std::string swap_file_path(int32_t set);
