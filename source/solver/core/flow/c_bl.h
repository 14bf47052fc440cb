// The boundary layer along wall streamlines, once per step: the edge
// quantities of every real wall face and their streamwise gradients, the
// march of the integration kernel down the streamlines of c_bl_streamlines
// and the closed-form solution on closed streamlines; the wall temperature
// of the wall kernels. Also the checks of abnormal cell states: the per-step check of every fluid
// cell (a negative or undefined density, an overflowing or non-finite
// value) and the check of each state the compressible stage produces.
// Either names the dump file "r_abnorm.fld" in the project folder, which
// the main loop writes when the step fails, and logs the cell.
#pragma once

#include <cstdint>
#include <string>

struct CV;
struct FACE_W;
struct SWallStreamlines;

// The edge quantities of the step, one entry per real wall face.
struct SWallEdge {
  double* ue = nullptr;           // edge speed
  double* Te = nullptr;           // edge temperature
  double* teta = nullptr;         // temperature factor (T_wall - T_e)/T_e
  double* Pe = nullptr;           // edge pressure
  double* dUe_dx_aver = nullptr;  // streamwise gradient of the edge speed
  double* dTet_dx_aver = nullptr; // and of the temperature factor
  double* psurf[9] = {};          // the surface parameters the kernel carries downstream
};
int alloc_wall_edge(int32_t n, SWallEdge* e);
void free_wall_edge(SWallEdge* e);

// The whole step; 1, or 0 (the run stops) when the streamlines cannot be
// defined or memory runs out.
int calc_boundary_layer();
// The wall temperature of a real wall face; 0 with a message for a face
// that is not a real wall.
double get_Twall(const FACE_W* face);
// The state of a wall face for the wall kernels: the fluid cell's density,
// slot 0 of its wall-layer row, theta = (T_wall - T_e)/T_e, the cell's
// values at the temperature position -1, +2 and +1, and T_e (slot 1).
void get_wall_state(const FACE_W* face, const double* row, double* rho, double* s0, double* theta, double* a,
                    double* b, double* c, double* T_e);
// The streamlines of s (define_wall_streamlines) and, in an incompressible
// run, the smoothing of the edge speed: every real wall face's becomes the
// mean of its own and its fluid-to-solid real wall neighbours' mean, also
// when a face without a streamline stops the run. 1, or 0 when that face
// stops it or memory runs out.
int define_streamlines_and_smooth_ue(SWallStreamlines* s);
// The per-step cell check is a short sweep that follows serial work, when
// the pool's threads have gone to sleep: on a mesh of some thousands of
// cells it takes longer on several threads than on the calling thread
// alone. It goes to the threads from this many fluid cells on.
inline constexpr int32_t kCheckThreadedCellsMin = 32768;
// Edge quantities and their gradients along the streamlines.
int calc_edge_gradients(const SWallStreamlines& s, SWallEdge* e);
// The edge-speed gradient at the stagnation point of start face j.
double estimate_stagnation_gradient(const SWallStreamlines& s, int32_t j);
// The integration kernel down the streamlines in level order.
void march_boundary_layer(const SWallStreamlines& s, SWallEdge* e);
// The closed streamlines in closed form. 1.
int solve_cyclic_streamlines(const SWallStreamlines& s, SWallEdge* e);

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
