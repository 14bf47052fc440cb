// The iteration loop of the main routine and the in-run mesh refinement it
// calls after every step: the step, the report and save requests, the
// finishing test, the end of the run, and the decision whether the mesh is
// adapted now with the record of each adaptation for the host.
//
// Runs on the run thread after the preparation, once per run.
#pragma once

#include <cstdint>

// The line that frames the adaptation's and the run end's log blocks.
inline constexpr char kLogSeparator[] = "\n/-----------------------------------------------------------/\n";

extern int32_t RefinementActive;        // copy of I_arr[i_slot::kRefinementLevel]; 0 switches adaptation off
extern int32_t AccumulationCount;       // indicator accumulations since the last adaptation
extern uint8_t BackupBeforeRefinement;  // 1: a numbered results file before the mesh changes
extern int32_t RefinementCellBudget;    // > 0: flow refinement stops at this many cells
extern double StepCPU;                  // s, the last Calculate_inc
extern double IterationCPU;             // s, the last whole iteration

// The mesh counts of the refinement record: total, partial+irregular,
// gas, solid, irregular leaves.
void leaf_counters(int32_t counts[5]);

// After each step: adapts the mesh when its period or the host asks. 1 to
// go on (nothing due, nothing to change, or adapted), 0 when it failed.
int TreatMeshRefinement();
// A due adaptation: counted, announced and recorded; skipped (1) when no
// leaf or parent is a candidate, else the mesh is changed.
int adapt_mesh_now();

// 0 to go on; 1 when the run has ended: *result 1 when its results were
// stored, 0 when they were not (a failed store, a stop without saving).
int check_run_finished(int* result);
// The results files that are due after a step.
void process_save_requests();
// The residual and CPU lines of a step when due.
void print_iteration_report();
// The final write: a = 0 regular end, 1 after a failure or forced stop.
// 1 when the project's results file was stored.
int end_program(int a);

// The iterations until the run ends: 1 finished, 0 failed or terminated.
int run_iterations();
// Clears the loop's state (tests and a new run).
void main_loop_reset();
