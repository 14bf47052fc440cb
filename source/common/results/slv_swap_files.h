// The solver's swap files: large mesh arrays that are needed only at
// certain moments are kept on disk between them, each set in its own small
// block file "~swp_%06d.swp" (format code 100) written and read with the
// very block writers and readers of the results file. The files live in the
// process's private folder; only these names are ever deleted.
//
// Sets: 1 the cut cells' structures (block 408), 2 the edge cut data of
// the faces (block 403), 3 the per-face radiation values (block 411), 4
// every geometry's sparse rows, 5 every geometry's surface data.
//
// While set 1 is held out, each leaf whose structure lies in the file
// holds a mark in its slot (held_out_structure) that reads as a structure
// for the slot's class and as an empty one for anything else: every reader
// of the structures loads the set first. A load of set 1 reads its file
// only while the set is held out (a file of an older mesh never reaches a
// newer one); a load that fails leaves the marked cells "not yet
// anatomized" (-2) rather than marked. Set 1 is not held out while it has
// no structure, or while a refined brick keeps a structure in the
// structures' load blocks (the blocks could then not be let go).
#pragma once

#include <cstdint>
#include <string>

struct CBrickStruct;

// Flag bits of SwapArrays*.
inline constexpr int32_t SWAP_ARRAYS_LOAD = 1;
inline constexpr int32_t SWAP_ARRAYS_SAVE = 2;
inline constexpr int32_t SWAP_ARRAYS_FREE = 4;
inline constexpr int32_t SWAP_ARRAYS_DELETE = 8;

// 1 when the call did its work, or had nothing to do; 0 when a file could
// not be written or read back whole (the data then stay where they were:
// nothing is freed unless its file was written completely).
int SwapArrays1(int32_t flags);
int SwapArrays2(int32_t flags);
int SwapArrays3(int32_t flags);
int SwapArrays4(int32_t flags);
int SwapArrays5(int32_t flags);
// True while a set's arrays lie in its file only: saved and freed, and
// neither loaded back nor deleted since.
bool swap_set_held_out(int32_t set);
// Holds a set out again right after a load whose arrays nobody changed
// since: they are freed without being written, their file still holding
// them. 0 (nothing done) unless the set's last operation was that load and
// the set may be held out.
int swap_set_put_back(int32_t set);
// The mesh the held-out sets belong to is being freed: they are no longer
// held out, and set 1's marks become -2, so that no release takes a mark
// for a structure of its own.
void forget_held_out_sets();
// The mark a held-out structure's slot holds.
const CBrickStruct* held_out_structure();
// Deletes the swap files of every set.
void delete_swap_files();
// The path of a set's file.
std::string swap_file_path(int32_t set);
