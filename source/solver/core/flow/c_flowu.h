// The boundary fluxes the results file and the goals read: per opening the
// heat-variable and mass flux (FlowU_fo), per real wall of the fluid the
// wall heat flux and wall shear (FlowU_frw), per real wall of a solid and per
// solid-solid face the heat flux (FlowU_srw, FlowU_ss). Rows are FlowU_stride doubles
// long; a row is written only when the array's value count (FlowU_count)
// holds it. Also the total mass flow through the openings and the wall
// shear of incompressible runs.
#pragma once

#include <cstdint>

#include "common/results/b_io_utils3.h"

struct FACE_W;

extern int32_t FlowU_stride;
// Values per row of FlowU_srw (FlowU_ss has FlowU_ss_layout: 1 or 2).
extern int32_t FlowU_srw_stride;
// Sum of |mass flux x area| over the openings (sum_opening_flow), kg/s.
extern double OpeningFlowTotal;
// Per real wall (slot in Face_frw): the friction share of a separated
// layer that the wall shear leaves out; null: none.
extern double* Separation_tau_frw;

// Stores value `slot` (both leading values) of row `index` of a FlowU array.
void store_flowu_value(EFlowUArray which, int32_t index, int slot, double value);
void store_flowu_row(EFlowUArray which, int32_t index, double slot0, double slot1);

// The heat fluxes of the step: every real wall of the fluid (and its solid
// side), every real wall of a solid without fluid, every solid-solid face
// (contact and face laws). The number of solid-solid faces.
int32_t calc_FlowU_0();

// The upwinded heat and mass flux of an opening face into its FlowU_fo
// row; |mass flux density x area|. Codes other than 3, 4 and 5 log an
// error and give zero fluxes.
double calc_FlowU_at_opening(const FACE_W* face);
// OpeningFlowTotal over every opening.
void sum_opening_flow();
// Hands the openings' rows to the field scans (ScanFlow), numbered by
// their place in Face_fo, when every opening has its full row (true);
// else ScanFlow is left as it is. unbind_opening_values takes them back.
bool bind_opening_values();
void unbind_opening_values();
// Hands the walls' heat fluxes to the field scans: the real walls of the
// fluid (heat flux and shear stress by their place in Face_frw, which
// becomes the wall number), the real walls of solids (Face_srw) and the
// solid-solid faces (Face_ss, FlowU_ss_layout values each), each array
// only when every face has its full row. The bits of what was bound (1,
// 2, 4), which unbind_wall_values takes back.
int bind_wall_values();
void unbind_wall_values(int bound);
// The wall shear |(a - s)(m - rho w)| of every real wall of the fluid into
// slot 1 of its FlowU_frw row (0 for faces of other codes); the number of
// real-wall faces.
int32_t calc_wall_shear_frw();

// The per-step updates of the fan conditions. fan_collect_face_sums
// averages each fan's two sides over its opening faces (codes 50 and 5);
// the step calls it before the opening update. fan_condition_update and
// fan_condition_state then turn the flow sums of the fans of the second
// kind into their faces' states; the step calls them only when the run has
// an opening of code 50 (SecondKindFansPresent). 1, or 0 when a scratch
// block cannot be had.
int32_t fan_collect_face_sums();
int32_t fan_condition_update();
int32_t fan_condition_state();
