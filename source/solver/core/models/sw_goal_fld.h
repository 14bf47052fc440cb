// The goals block (11) and the solver-warnings block (301) of a results
// file: written from the run's goals and live warnings, read back when a
// calculation continues from the file. The goals block is read through the
// results library's reader (b_io_goals.h), so both sides share one layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "solver/dll/solver_warnings.h"

class CFldFile;

inline constexpr int32_t GOALS_BLOCK = 11;
inline constexpr int32_t GOALS_BLOCK_VERSION = 12;
inline constexpr int32_t WARNINGS_BLOCK = 301;


int save_goals_fld(CFldFile* file);
// Restores the goals for a continued calculation. Returns 1.
int load_goals_fld(CFldFile* file);

int save_warnings_fld(CFldFile* file);
int load_warnings_fld(CFldFile* file);
// Reads block 301 into `list`: only version 1; counts and lengths are
// checked against the block, and a bad one ends the reading with the
// warnings read so far. 0 when the block is missing or of another version.
int read_warnings_fld(CFldFile* file, std::vector<SWarningItem>* list);
int write_warnings_block(CFldFile* file, const std::vector<SWarningItem>& list);
