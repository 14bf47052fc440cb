// The capture's module-wide run state and settings: the run state that
// every stage reads (abort flag, termination state, cell counters), the
// settings arrays read from the project, the derived base grid, and the
// capture's variant of the project's file-name set.
//
// One run at a time: run_cpt fills the settings on the host's thread, the
// worker thread reads them again and runs the stages. The settings arrays
// I and a are the ones the mesh file's blocks 7 and 102 store (I_arr and
// a_arr of the results file module).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/services/prj_file_names.h"

struct IQVProject;

// ---- run state ----
extern int32_t cpt_termination_state;   // 0 normal, 3 terminated
extern int32_t cpt_abort_flag;          // 1: every stage ends at once
extern std::atomic<int32_t> cpt_out_of_memory;  // 1 once an allocation failed for good
extern int32_t NC_Total, NC_Ingas, NC_Inbod, NC_Part, NC_Unres;
extern int32_t cpt_run_counter;         // +1 with every run
extern int32_t cpt_run_start;           // clock seconds at the reset
extern int32_t cpt_thin_walls_permission;  // project slot 101
extern int32_t cpt_memory_report;       // I[15]: memory reports only when 1

// ---- settings ----
inline constexpr int32_t CPT_D_SIZE = 100;
extern double D_cpt[CPT_D_SIZE];        // run settings; 0..5 the domain
extern int32_t UserGrid[3];             // I[0..2] as read
extern int32_t cpt_thin_walls_flag;     // project slot 411
extern int32_t cpt_task_2d;             // 1 for a two-dimensional task
extern int32_t cpt_task_2d_axis;        // its flat axis (0, 1, 2)

// The project the run reads (the host's object, as queried by run_cpt).
extern IQVProject* cpt_project;

// Resets the run state (and asks the project for the thin-walls
// permission). 1, or 0 when the clock fails.
int init_capture_run_state();

// Reads I, D and a from the project and derives the base grid, symmetry,
// periodicity and domain. 1 on success; 0 with a message in the log when
// the arrays do not hold 100, 100 and 320 values or an axis would get a
// base-grid count outside 1..1000.
int read_capture_settings();


// The model document's path, read by run_cpt (project slot 257).
extern std::wstring cpt_document_path;

// Clears the run state and the settings (tests).
void s_global_reset();
