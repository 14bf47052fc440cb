// The registry of numerical warnings of one run: for each of the 15 kinds,
// whether it occurred, as which distinct kind, and in which iterations.
// The reporting code writes its own log line first and then registers its
// kind here; the registry itself prints nothing. The main routine resets it
// at the start of a run and the release of the solver arrays frees it.
#pragma once

#include <cstdint>

inline constexpr int32_t SOLVER_WARNING_KINDS = 15;
// The value that the one trailing element of an empty occurrence list holds.
inline constexpr int32_t SOLVER_WARNING_NONE = 888888;

struct SSolverWarning {
  int32_t* occur_list;     // iterations of the kind, plus one trailing repeat
  int32_t occur_count;     // iterations recorded
  int32_t occur_order;     // -1 until the kind occurs, then its running number
  uint8_t occur_flag;      // 1 once the kind has occurred
  int32_t occur_capacity;  // elements allocated in occur_list
};

extern SSolverWarning SolverWarnings[SOLVER_WARNING_KINDS];
extern int32_t occur_kinds;  // distinct kinds that occurred in this run

// Starts an empty registry; lists left from an earlier run are freed first.
// Returns 1, or 0 when a list cannot be allocated.
int init_solver_warnings();
// Records `kind` for CurrentIteration, once per iteration. Kinds outside
// 0..14 are ignored.
void register_solver_warning(int32_t kind);
void free_solver_warnings();
