// The goal history of a results file (block 11) as the results library
// holds it: one record per goal with its history, and the iteration table
// that all goals share. The library's loader fills it (LoadFlowField and
// LoadFlowField_goals); clients reach it through get_GOALS_DATA and read it
// in place, so these two records are the one declaration both sides use.
//
// Block 11 after its header: version; from version 7 on the goal count G
// and the row count N; per goal its name (514 bytes of UTF-16), its
// identifier (256 bytes), its integers in the writer's order (type,
// subscript, value kind, class, service, project flag, progress; unit kind
// from version 8; convergence use from version 9), a byte of version 13
// files (dropped), from version 11 the user-criterion byte, delta and
// criterion, then N values and from version 12 N averages, minima and
// maxima; then N iteration numbers, N CPU times (ints), N physical times,
// N travels (doubles) and two ints.
#pragma once

#include <cstdint>

class CFldFile;

inline constexpr int GOAL_NAME_CHARS = 257;        // 514 bytes in the file
inline constexpr int GOAL_IDENTIFIER_CHARS = 128;  // 256 bytes in the file

// One goal of a calculation. The eleven integers keep the order of the
// solver's goal record (words 0 to 10); the texts are zero-terminated.
struct GOAL_RECORD {
  int32_t type;                 // word 0: goal type, -1 none
  int32_t value_kind;           // word 1: 0 mean or total, 1 minimum, 10 service, 100 maximum, 1000 bulk mean
  int32_t goal_class;           // word 2: 0 global, 1 surface, 2 volume, 3 equation
  int32_t service;              // word 3: 1 for a service goal; such goals are counted apart
  int32_t subscript;            // word 4: species or component index
  int32_t project_flag;         // word 5: the project goal's flag, -1 for service goals
  int32_t invalid;              // word 6: not stored in the file (0)
  int32_t group;                // word 7: not stored in the file (0)
  int32_t unit_kind;            // word 8: unit kind of the values (42 in files before version 8)
  int32_t progress;             // word 9: convergence progress in permille; 10000 marks an
                                //         invalid goal that takes part in convergence
  int32_t use_for_convergence;  // word 10: 1 when the goal's criterion applies (1 before version 9)
  char16_t name[GOAL_NAME_CHARS];
  char16_t identifier[GOAL_IDENTIFIER_CHARS];
  uint8_t user_criterion;       // from version 11 (else 0): the criterion was the user's
  double delta;                 // from version 11 (else 0): dispersion over the analysis window, SI
  double criterion;             // from version 11 (else 0): convergence criterion, SI
  double value;                 // the last stored value, SI (0 without rows)
  // One entry per stored row each, or null when there are no rows.
  double* goal_Values;
  double* goal_AvValues;        // mean over the analysis window
  double* goal_MinValues;
  double* goal_MaxValues;
};

// The goals of the loaded results.
struct GOALS_DATA {
  int32_t n_iterations;         // N: stored history rows
  int32_t n_goals;              // G
  GOAL_RECORD* goals;           // G records, or null
  // The iteration table, N entries each, or null when N is 0.
  int32_t* Goals_CPUTimes;      // CPU seconds at the row
  int32_t* Goals_Iterations;    // iteration number of the row
  double* Goals_PhysTimes;      // physical time, SI
  double* Goals_Volumes;        // travels at the row
  int32_t n_service_goals;      // goals whose word 3 is 1
  int32_t n_window_rows;        // rows inside the solver's last analysis window
  int32_t last_refinement_iteration;
};

// The analysis window (in travels) when the convergence options give none.
inline constexpr double default_analysis_window = 0.5;

// The goals held; all zero and null while none are loaded.
extern GOALS_DATA GoalsData;

// Reads block 11 of the open file into GoalsData, freeing the goals held
// first. Versions before 12 store no window statistics: they are computed
// over `analysis_window` travels. Returns 1 when the block was read (a
// version of 0 or below holds no goals and reads as empty), 0 when it is
// missing, of a refused version (1 to 6), or damaged: a count that the
// block cannot hold or a short read leaves no goals and logs why.
int ReadGoals(CFldFile* file, double analysis_window);

// Frees the goals held: counts 0, pointers null.
void free_goals_data();
