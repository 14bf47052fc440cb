// Kinetics along streamlines: five chemical-kinetics results per mesh
// cell, offered as the visualization parameters P1 to P5 and P1flow to
// P5flow. For every cell the streamline that reaches the cell's centre is
// traced back upstream and the outside kinetics library qvkin (loaded from
// the bin folder for one calculation; its one entry "_NEQ_TR@36") is run
// along it. The results go to a kinetics file (format code 1, block 1:
// version 1 and the five arrays) and a tab-separated ".log" table, both
// written beside their targets and renamed over them; a later use loads
// the kinetics file instead of computing again.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/export.h"

extern "C" {
// 1 when the kinetics, the log and the file at `path` were made; 0 when
// qvkin or its entry is missing (no log is written), the streamlines
// cannot be traced, or the file cannot be written.
QV_EXPORT int32_t KINETICS_calc_and_save(const char16_t* path);
// 1 when the kinetics file was read and the parameters registered; 0
// otherwise, with no data left.
QV_EXPORT int32_t KINETICS_load(const char16_t* path);
// Removes the parameters and frees the data.
QV_EXPORT void KINETICS_free();
}

inline constexpr int32_t KINETICS_VALUES = 5;

// One backward streamline from a cell's centre: its points from the
// centre upstream, each with its time (negative, s) and the cell variables
// at the point, and the stop code of the trace.
struct SKineticsPath {
  int32_t stop = 0;
  int32_t values = 0;           // cell variables per point
  std::vector<double> times;    // one per point
  std::vector<double> cells;    // `values` per point
  int32_t count() const { return static_cast<int32_t>(times.size()); }
};

// The outside entry: time step, density, an output, the concentrations
// (in and out), the number of species and four outputs.
using NEQ_TR_FN = void (*)(double* dt, double* rho, double* out1, double* conc, int32_t* species, double* out2,
                           double* out3, double* out4, double* out5);

// Y of one cell from its path: the points are handed to `entry` from the
// upstream end down to the centre as the kinetics step does; species are
// `species` values from cell variable `first`, density cell variable 4.
void KineticsCellValues(const SKineticsPath& path, int32_t species, int32_t first, NEQ_TR_FN entry,
                        double Y[KINETICS_VALUES]);

// The tracer of the backward streamlines: start point, cell variables to
// record, the path out; false when nothing could be traced.
using kinetics_trace_fn = bool (*)(const double start[3], int32_t values, SKineticsPath* path);
// Replaces the tracer (tests); null restores the library's own
// (TraceTrajectory backward from the centre).
void set_kinetics_tracer(kinetics_trace_fn tracer);

// The kinetics value k of cell `cell`; 0 without data.
double kinetics_value(int32_t k, int32_t cell);
