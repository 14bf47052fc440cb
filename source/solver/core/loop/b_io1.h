// The solver's results files: which file each kind of store writes, the
// backup and the intermediate files, the copy of the old file that a
// conversion run keeps, the host's consent to the size, and the load of the
// project's mesh or results file at the start of a run. The blocks
// themselves are written and read by the shared results-file code, always
// through a temporary file that replaces the target only when complete.
#pragma once

#include <cstdint>
#include <string>

// Store modes of Store_Res.
inline constexpr int32_t STORE_PROJECT = 1;       // the project's results file (end of a run)
inline constexpr int32_t STORE_NUMBERED = 5;      // "r_%06d.fld" of the iteration
inline constexpr int32_t STORE_BACKUP = 6;        // "tmptmp.fld", then renamed to "r_backup.fld"
inline constexpr int32_t STORE_INTERMEDIATE = 7;  // "r_%06d++.fld", only when intermediate results are on

extern int32_t LoadedFileKind;    // 1 a mesh file was read at the start, 2 a results file; 0 none
extern int32_t FldFormatVersion;  // format version of the file read at the start (1 or 2; 0 none)
// The results file written last and the physical time of that store, kept
// for runs that save at given physical times (I_arr[i_slot::kOutputTimes]).
extern std::wstring LastSavedFile;
extern double LastSavedTime;

// Writes the results file of `mode`. 0 when nothing was written because the
// host declined, the run's format is obsolete or a write or rename failed;
// 1 otherwise (also when the mode had nothing to write).
int Store_Res(int32_t mode);
// Reads the project's results or mesh file into the mesh and settings. 1
// when read; 0 with the log line and host message otherwise.
int Load_Res();

// The records of the results file's openings and real walls from the
// solver's rows p_fo and p_frw: per opening as many values as the code it
// was first given makes its row (a fan's row is the longer), per real wall
// the whole wall-layer row; a face without a row is written as zeros. A
// run that keeps no rows leaves the records read with its file. 1, or 0
// without memory.
int hand_face_rows_to_writer();

// The file that a store of `mode` writes, in stored form.
std::wstring fld_store_name(int32_t mode);
// The first free name for the copy of the project's results file that a
// conversion run keeps: the name + ".bkp", else + "0.bkp", "1.bkp", ...
std::wstring fld_saved_copy_name();

struct CV;
// The initial state of a cell (25 values, cleared by the caller) from the
// project's initial data; a fluid cell of an incompressible run gets its
// pressure relative to its subdomain's reference. A failing evaluation is
// logged and passed on.
void call_Indata(const CV* cv, double* state);
// The state into both value arrays of a cell: a fluid cell as many values
// as its subdomain has unknowns (U) and copies (Us), a solid cell the run's
// solid count in each. Arrays that are null are left alone.
void store_cell_state(CV* cv, const double* state);
// A cell's values from the initial data; with `with_energy` the energy slot
// of a fluid cell holds the total energy density.
void set_cell_initial_state(CV* cv, bool with_energy);
// Fills every fluid cell (unless the run is solid-only) and, in runs with
// heat conduction in solids, every solid cell with its initial state; the
// energy slot of a fluid cell of an incompressible run holds the total
// energy density. Returns 1.
int set_initial_state();
// Gives every solid cell of the mesh that has no value arrays its two
// arrays, filled with the initial data of its medium; cells that have
// values keep them. 1, or 0 when there is no memory.
int init_missing_solid_values();
// The solid records of a file of an older release hold as many values as
// that release kept (`stored`): a solid cell whose arrays hold fewer than
// the run's solid vector gets arrays of that length, filled with the
// initial data of its medium and then its stored values; the solid
// subdomains then count the run's length. 1, or 0 when there is no memory.
int widen_old_solid_values(int32_t stored);

// The deepest brick of the mesh: the largest sum of a brick's base level
// (its absolute value) and adaptation depth, 0 at least; kept in
// slv_max_lev and logged.
extern int32_t slv_max_lev;
int32_t calc_slv_max_lev();

// Clears this module's state (tests).
void b_io1_reset();
