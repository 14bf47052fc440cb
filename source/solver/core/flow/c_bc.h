// The boundary numerics of the w-faces: the per-face data rows of openings
// and real walls, the set-up code of a face, the first wall face of a cell,
// and the flow balance of subdomains whose openings fix no pressure level.
#pragma once

#include <cstdint>

struct CV;
struct FACE_W;

// The kernels of the physical models that the boundary numerics call:
// the wall layer of a real wall (its initial record of nine surface
// parameters, and its per-step update of the face's p_frw row) and the
// ring state of a rotating-region interface face (nonzero when the face
// takes the given velocity) and the velocity its shear acts towards. The
// running deliverable binds them; a
// boundary operation that needs an unbound one fails with the solver's
// message for a missing stage.
struct SBcModelKernels {
  int (*init_wall_layer)(const FACE_W* face, int32_t mode, double* a, double* b, double record[9]);
  void (*update_wall_layer)(const FACE_W* face, const double centre[3]);
  int (*ring_face_bc)(const FACE_W* face, double* values, double* flux);
  void (*ring_face_shear)(const FACE_W* face, double u[3]);
};
extern SBcModelKernels BcModelKernels;

// Set by the opening set-up: the run has pressure openings (codes 4, 5,
// 40, 41, 11 and 111 made 4), and fans of the second kind (code 50).
extern int32_t PressureOpeningsPresent;
extern int32_t SecondKindFansPresent;

// The fluid cell of a w-face (null when it has none).
CV* fw_fluid_cell(const FACE_W* w);
// The number of boundary values of a face with this code: the value-vector
// length of its fluid cell's subdomain for an opening (at least 6: the
// energy slot 5 is always written), 2 for -4, 1 for -3 and -1, else 0.
int32_t get_bc_value_count(int32_t code, const FACE_W* w);
// Whether the face has a neighbour w-face in Face_fw (mode 0), or one with
// a real-wall code (mode 1); a face not in Face_fw answers from its
// neighbour count, with a warning.
bool fw_has_fw_neighbour(const FACE_W* w, int mode);
// The code and values (FACE_BC_VALUES doubles) of one w-face from its
// condition or, on a rotating-region interface, its ring state. 1, or 0
// when a model kernel it needs is not bound.
int define_face_WType(const FACE_W* w, double* values, int32_t* code);
// Initial codes and boundary rows of every w-face. 1, or 0 on failure.
int define_all_fw_WType();
// Initial opening and real-wall data. 1, or 0 on failure.
int init_opening_bc_data();
// The codes and rows of the fw and sw faces again from their conditions.
// 1, or 0 on failure.
int update_fw_WType();
// The per-step conversions of the openings (direction-dependent codes,
// pressure openings, fans), their boundary energy and the wall layers.
// Codes 41 and 50 leave as 4 (their set-up code keeps them). 1, or 0 on
// failure.
int update_opening_bc();
// Adapts the opening codes, flags and flux magnitudes to the corrected
// normal fluxes Uwn_fo.
void Correct_InletBC_and_BC_data();
// The code, area, normal flux and boundary values of an opening face.
void get_fo_bc_data(const FACE_W* w, int32_t* code, double* area, double* flux, double* values);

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

// A continued run's opening and real-wall rows from the rows its results
// file kept (FaceParams, as read): each listed face gets its row by its
// code, filled with the kept values (zeros past them or without any). The
// kept copy is released. 0 with a message when the kept rows do not match
// the listed faces or an allocation fails.
int take_stored_face_rows();

void free_p_fo();
void free_p_frw();

// The flow-parameter wall evaluators read each real wall's row of p_frw as
// its wall-layer record (by wall number); none while there is no table.
void bind_wall_layer_rows();

// p_fo[i][0] = Vnew_fo[i] for every opening of code 4.
void restore_p_fo_from_Vnew();

// The first w-face of the cell whose code is 0 or negative: 1 and its
// position, or 0 and the cell's w-face count.
int find_cv_wall_fw(const CV* cv, int32_t* position);
// The face averaging's wall record of a cell: the area and unit normal of
// that first wall face; false without one or before the codes exist.
bool cell_wall_record(const CV* cell, double* area, double normal[3]);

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
