// Values of body and boundary conditions on w-faces: the services other
// parts call (frame velocity, cylindrical coordinates, the 3x3 transform,
// a condition's mass fractions) and the per-face kernels of the condition
// kinds (stored face states, sides of the computational domain, walls and
// surface heat sources). A condition's coordinate block is 16 doubles: a
// 3x3 rotation matrix (row-major), the origin, four further values.
//
// Each kernel fills the caller's zeroed face state record and the face's
// boundary kind code (`WType`) from values the caller has evaluated.
#pragma once

#include <cstdint>

struct CV;
class CFlowCondition;

// Doubles in a face state record.
inline constexpr int32_t FACE_STATE_SIZE = 26;
// The code of a face that no condition applies to.
inline constexpr int8_t WTYPE_NONE = 127;

// Frame velocity at a point: omega (axis x (point - axis point)); zero when
// the cell's region does not rotate.
void get_rotation_velocity(const CV* cv, const double point[3], double out[3]);

// Moves `point` into the coordinate system of `block` (a 3x3 matrix, then
// the origin, as transform_point reads it) and writes the point record:
// x, y, z in that system, the radius about axis `axis_type` (0 x, 1 y, 2 z),
// the angle in [0, 2 pi) and the polar angle from the axis (PT_R, PT_PHI,
// PT_THETA). At the axis the angle is 0; at the origin the polar angle is 0.
// Returns 1.
int to_cylindrical_coords(int32_t axis_type, const double* block, const double point[3],
                          double out[6]);

// out_i = sum_j m[3i+j] v_j; returns the pointer past the nine doubles.
const double* mat3_mul_vec(const double* m, const double v[3], double out[3]);
// out := R v with R the rotation matrix at the start of `block`.
void apply_coord_rotation(const double* block, const double v[3], double out[3]);

// The condition's mass fractions at the point for the species of the
// cell's subdomain: each species takes the condition's concentration of
// that fluid substance (the run's substances are in the project's order);
// a one-species subdomain gets 1.0.
void calc_condition_mass_fractions(const CFlowCondition* condition, const CV* cv, const double* point, double* y);

// A stored face state (condition entry of kind 18): `count` doubles, the
// state then its code. On a wall side (an interface or a face on cv1's
// brick) a positive first value gives -1 with that temperature. Otherwise a
// non-zero code in the range of the code byte copies the state; codes 4 and
// 11 or more have their pressure made relative (through `cv`). Returns 1
// when the stored state applies, 0 when it is ignored (code 0, a code out of
// range, or a record too short for the region's state or too long for the
// face state).
int32_t apply_stored_face_state(const double* values, int32_t count, int32_t state_size,
                                bool wall_side, const CV* cv, double* value, int8_t* wtype);

// Code of a face on a side of the computational domain: on cv0's brick side
// (`on_cv0_side`) 0 across a flat axis or a symmetry side, else 11 (the
// initial data apply); on cv1's brick side 0 across the run's flat axis,
// else -3 (adiabatic). Flat axes are axis number + 1, 0 for none.
int8_t domain_side_wtype(bool on_cv0_side, int32_t side, int32_t region_flat_axis,
                         int32_t symmetry_mask, int32_t run_flat_axis);

// The heat options of a wall condition, evaluated at the face.
struct SWallHeat {
  int32_t temperature_given;   // wall temperature (401) set
  int32_t coefficient_given;   // heat transfer coefficient (700) set
  double wall_temperature;     // 401
  double outer_temperature;    // 403 or probed
  double coefficient;          // 700
};

// Wall subtypes 301, 302, 303 and 400. Returns 1 when the subtype is served
// here, 0 when the default wall condition applies (301 without flags, other
// subtypes) or the heat options contradict each other (logged; `wtype` is
// left as it was).
int32_t wall_condition_values(int32_t subtype, const SWallHeat& heat, bool conjugate,
                              double* value, int8_t* wtype);

// A surface heat source on a face: type 1 spreads a heat rate over the
// source's total area, type 2 gives a heat flux; both scaled by the covered
// share of the face. Returns 0 for the types the default wall serves.
int32_t surface_source_values(int32_t type, double heat_rate, double heat_flux, double total_area,
                              double covered_area, double face_area, double* value, int8_t* wtype);

// After an opening with code 3 or 30 in a rotating region whose velocity is
// not given in the rotating frame: the frame velocity times the face density
// is added to the mass flux; for outflow subtypes 100-103 a component along
// the face normal that points out of the domain is then removed (slightly
// over, times 1.0000001).
void add_frame_mass_flux(int32_t subtype, const double frame_velocity[3], double rho,
                         const double normal[3], double mass_flux[3]);

// Pressure of a pressure opening outside the compressible mode: less the
// hydrostatic term rho_ref g . point when gravity is on and the pressure is
// not in the rotating frame; plus the centrifugal term rho/2 omega^2 r^2 in
// a rotating region when it is.
double opening_pressure_in_field(double p, bool gravity_on, bool rotating_frame_pressure,
                                 bool rotating_region, double rho_g_r, double centrifugal);

// ---- conditions of the faces of the mesh ----
struct FACE_W;
class CFeatureParams;
struct SFaceConditionList;

// The condition list of a face (null without a project or conditions) and
// the first entry of the list whose record is of `kind` (-1 when none).
const SFaceConditionList* face_condition_list(const FACE_W* face);
int32_t first_condition_entry(const SFaceConditionList* list, int32_t kind);

// The first boundary-condition entry (kind 0) of the face's condition
// list, else its first fan entry (kind 10): the record's subtype (the
// condition's kind, the fan's type), the record and its value record
// (null when it keeps none). False when the face has no list or no such
// entry.
bool find_face_bc_entry(const FACE_W* face, int32_t* subtype, CFeatureParams** object, double** values);

// The part of a w-face that a real wall with a given temperature holds at
// that temperature: a face cut across an edge of a body stands for model
// faces of other walls too (an adiabatic one beside a heated one), which
// take no share of the heated wall's heat. 1 for other faces.
double wall_temperature_share(const FACE_W* face);

// The pressure-in-rotating-frame flag of the face's first boundary
// condition; 0 when it has none.
int32_t get_bc_rotating_pressure_flag(const FACE_W* face);

// Which condition applies to the w-face and what it prescribes: the face
// state into `value` (zeroed by the caller, FACE_STATE_SIZE doubles) and
// the boundary kind code into `wtype` (127 when nothing applies).
void BodyBC(const FACE_W* face, double* value, int8_t* wtype);

// The face state as the flow services hand it on: values zeroed, then
// BodyBC; returns the code.
int32_t body_bc_values(const FACE_W* face, double* values);

// Binds the condition services of the physical models (face values, an
// opening face's condition, its fan's parameters, wall velocity, sliding,
// thermal resistance, volume-source values, the rotating frame's sources)
// into the flow services the shared evaluators call; a new run, so the
// missing stages are reported afresh.
void bind_condition_services();
