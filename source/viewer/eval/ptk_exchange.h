// The exchange with an outside particle tracker: one particle step through
// the mesh with the gas state where it ends, a source-term sum, and the
// recording of a droplet position into the trajectory being drawn.
#pragma once

#include <cstdint>

#include "platform/export.h"

// Step codes: no fluid cell at the start, the step ends in the start cell,
// leaves it through a side, or hits the body surface in it.
enum : int32_t { PTK_OUTSIDE = -1, PTK_INSIDE = 0, PTK_LEFT_CELL = 1, PTK_HIT_WALL = 2 };

// One step from P0 towards P1 in the cell that holds P0: the code, the end
// point P, the cell (-1 when none holds P0) and the flag (1 when the step
// leaves the domain through an outflow side or hits a wall of marker 0).
int32_t track_particle_step(const double P0[3], const double P1[3], double P[3], int32_t* cell, int32_t* flag);

// Where a droplet position goes. The library's own sink records it into the
// trajectory selected for drops (SelectDropTrajectory, w_flowpath2.h),
// nothing while none is; tests may put another in its place (null: the
// drop is dropped). `values` are the four q values, the diameter, the
// density and 1.
struct SDropRecord {
  double time;
  double point[3];
  double values[7];
};
using drop_sink_fn = void (*)(const SDropRecord& record);
extern drop_sink_fn DropMonitorSink;
// The sum of PTK_PUT_GAS (kept; nothing reads it).
extern double ParticleSourceSum;

extern "C" {
QV_EXPORT void PTK_GET_GAS(double* x0, double* y0, double* z0, double* x1, double* y1, double* z1, double* u,
                           double* v, double* w, double* p, double* T, double* outside, int32_t* step_code,
                           int32_t* cell_index);
QV_EXPORT void PTK_PUT_GAS(double* value, void* a2, void* a3, void* a4, void* a5, void* a6);
QV_EXPORT void DROP_MONITOR(double* time, double* x, double* y, double* z, double* q1, double* q2, double* q3,
                            double* q4, double* mass, double* density, void* unused);
}
