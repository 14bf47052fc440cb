// The boundary numerics of the w-faces: the per-face data rows of openings
// and real walls, the set-up code of a face, the first wall face of a cell,
// and the flow balance of subdomains whose openings fix no pressure level.
#pragma once

#include <cstdint>

struct CV;
struct FACE_W;

// Doubles per data row of a real wall, a fan (codes 5, 50) and another
// opening, as set for the run. Rows are never made shorter than the slots
// that the boundary numerics write: 19, 6 and 1.
extern int32_t WallRowSetting;
extern int32_t FanRowSetting;
extern int32_t OpeningRowSetting;

// The number of doubles of the data row of a face with this code; 0 for 0.
int32_t get_bnd_row_size(int32_t code);

// The code a w-face was first given: its fw_WType when 0 or negative, else
// WType_fo_orig of its opening.
int32_t get_fw_setup_code(int32_t fid);

// Allocates the p_fo row (positive code) or the p_frw row (negative code)
// of face fid. 1, or 0 with a message when the fid or code does not name a
// listed opening or real wall, or when the allocation fails.
int alloc_face_bc_row(int32_t fid, int32_t code);

void free_p_fo();
void free_p_frw();

// p_fo[i][0] = Vnew_fo[i] for every opening of code 4.
void restore_p_fo_from_Vnew();

// The first w-face of the cell whose code is 0 or negative: 1 and its
// position, or 0 and the cell's w-face count.
int find_cv_wall_fw(const CV* cv, int32_t* position);

// InletBC and the normal mass flux Uwn_fo of every opening from its code,
// its boundary vector, its flux magnitude p_fo[0] and its cell's normal
// momentum; sign conflicts are logged and the flux stored all the same.
// Codes the step should have replaced (11, 111, 40, 41) and unknown ones
// keep their flag and take the cell's normal momentum, as an outlet.
void Define_InletBC_and_Un();

// Factors k_in, k_out for the adjustable inflow in (>= 0) and outflow out
// (<= 0) so that k_in in + k_out out + x + y = 0 with k_in + k_out = 2:
// 1; 0 when nothing can balance the fixed flow; -1 (flag set, inflow only,
// no fixed flow) when the zero faces are to take the outflow.
int calc_balance_factors(int flag, double in, double out, double x, double y, double* k_in, double* k_out);

// Rescales or distributes the opening fluxes of fluid subdomain s so that
// its net mass flow becomes zero, and logs what remains. 1, or 0 when the
// work array cannot be allocated or the openings cannot take the balance.
int balance_subdom_flow(int32_t s);

// Refreshes InletBC of the openings of subdomain s and logs their net flow.
void report_subdom_flow(int32_t s);
