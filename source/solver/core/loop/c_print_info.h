// Two diagnostics of the solver log. The CPU monitor times named parts of a
// step with start/stop pairs and prints, per part, the time of the last
// step and of the whole run with their shares of slot 0 (the whole step).
// The min/max print-outs list, per subdomain, the smallest and largest
// value of one field with the cells where they occur, from the new or the
// old values of the cells.
#pragma once

#include <cstdint>

inline constexpr int CPU_SLOTS = 100;
inline constexpr int CPU_SLOT_NAME = 80;  // bytes of a slot name, terminator included

struct SCpuSlot {
  int32_t start;     // clock reading of the last cpu_start, ms
  int32_t stop;      // clock reading of the last cpu_stop, ms
  int32_t per_step;  // ms summed since the last cpu_step_reset
  int32_t per_run;   // ms summed over the run
  char name[CPU_SLOT_NAME];  // empty: the slot is not printed
};

extern SCpuSlot CpuSlots[CPU_SLOTS];
// Seconds spent in the fluid temperature solve, printed with the table.
extern double dur_T_fluid;

// The millisecond clock of the monitor; tests install a virtual one.
using cpu_clock_fn = int32_t (*)();
void cpu_set_clock(cpu_clock_fn clock);
// Clears every slot, its name and dur_T_fluid.
void cpu_monitor_reset();
// Names slots 0 to 13 after the parts of a step.
void set_cpu_slot_names();

// Slots outside 0..99 are ignored (0 is returned).
int32_t cpu_start(int32_t k);
int32_t cpu_stop(int32_t k);
void cpu_step_reset();
void print_cpu_monitor();

// new_values != 0: the new values; 0: the old values.
void print_minmax_T_S(int32_t new_values);
void print_minmax_T(int32_t new_values);
void print_minmax_P(int32_t new_values);
void print_minmax_M(int32_t new_values);
void print_minmax_V(int32_t new_values);
void print_minmax_KE(int32_t new_values);
void print_minmax_V_GCS(int32_t new_values);
void print_minmax_Rho(int32_t new_values);
