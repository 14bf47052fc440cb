// The checks of abnormal cell states: the per-step check of every fluid
// cell (a negative or undefined density, an overflowing or non-finite
// value) and the check of each state the compressible stage produces.
// Either names the dump file "r_abnorm.fld" in the project folder, which
// the main loop writes when the step fails, and logs the cell.
#pragma once

#include <cstdint>
#include <string>

struct CV;

// The results file the main loop writes when a step fails: set by the
// checks to the project folder followed by "r_abnorm.fld"; empty until then.
extern std::wstring fld_output_name;
// Multiple of the sound speed (or bound value) a cell's speed may reach;
// 0 selects the checks' own defaults.
extern double velocity_limit_factor;

// Codes of the state check.
inline constexpr int ABNORMAL_NEGATIVE_DENSITY = 2;
inline constexpr int ABNORMAL_NEGATIVE_K = 3;
inline constexpr int ABNORMAL_NEGATIVE_EPS = 4;
inline constexpr int ABNORMAL_NOT_FINITE = 5;
inline constexpr int ABNORMAL_OVERFLOW = 6;
// Codes of the per-step check.
inline constexpr int ABNORMAL_CELL_DENSITY = 1004;
inline constexpr int ABNORMAL_CELL_OVERFLOW = 1005;
inline constexpr int ABNORMAL_CELL_NOT_FINITE = 1006;

// Largest magnitude a stored value may have (the largest single-precision number).
inline constexpr double ABNORMAL_VALUE_LIMIT = 3.4028234663852886e37;

// Walks every fluid cell; at the first abnormal one logs it, names the dump
// file and returns 0. Cells of a subdomain with a velocity bound are slowed
// down to it. 1 when every cell is sound.
int check_abnormal_cells();
// Checks a state of `cell` (its momentum is cleared when it exceeds the
// velocity limit): 1 when sound, else -1 after the report and the dump name.
int check_state_vector(const CV* cell, double* state);
// The log block of an abnormal cell.
void report_abnormal_cv(const CV* cell, int code);
