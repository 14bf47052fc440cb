// What the flow-parameter evaluators and the boundary values read of the
// flow solution: the run switches of the flux code, the per-face and
// per-cell data the solver keeps, and the few services of the physical
// models (wall velocity, condition look-ups, radiation) that they call.
//
// The flow numerics own and fill this data; this module only declares it,
// starts it empty (null arrays, switches off) and lets flow_data_reset()
// restore that state. An evaluator that finds an array absent returns 0,
// as a run without that data would. A service that the running deliverable
// has not bound reports itself through the property log and gives its
// neutral answer (no wall velocity, no condition), never a made-up value.
#pragma once

#include <cstdint>

struct CV;
struct FACE_W;

// ---- run switches (besides those of v_gaspar_comp.h) ----
struct SFlowRunSwitches {
  int32_t stored_props;      // gamma and mixture molar mass are stored in the state
  int32_t solid_state_size;  // values per solid cell, 0 when the run has no solids
  int32_t wall_friction;     // the wall-friction model adds to the wall velocity
  int32_t radiation;         // radiation on
  int32_t global_rotation;   // the whole domain rotates
  double rot_origin[3];      // a point of the global axis
  double rot_axis[3];        // unit direction of the global axis
  double rot_omega;          // rad/s
  int32_t step;              // solver step, 0 before the first one
  int32_t remeshing;         // 1 while the boundary kinds of the faces changed
};
extern SFlowRunSwitches FlowSwitches;

// ---- per-face data, indexed by face id unless said otherwise ----
inline constexpr int32_t BL_UE = 0;        // velocity at the boundary-layer edge
inline constexpr int32_t BL_TREF = 1;      // reference fluid temperature
inline constexpr int32_t BL_DELTA = 2;     // signed boundary-layer thickness
inline constexpr int32_t BL_DELTA_T = 3;   // thermal thickness
inline constexpr int32_t BL_PTAU = 4;
inline constexpr int32_t BL_PQ = 5;
inline constexpr int32_t BL_SIGMA_FE = 14;
inline constexpr int32_t BL_TW = 15;       // wall temperature
inline constexpr int32_t BL_QDIS = 16;     // dissipated heat flux
inline constexpr int32_t BL_MIN_STRIDE = 17;

struct SFaceFlowData {
  int32_t* wall_map;     // wall number per face id, negative: no wall record; or null
  double* bl;            // boundary-layer records, bl_stride doubles per wall number
  double** bl_rows;      // or one record per wall number (a run's own rows, a row may be null)
  int32_t bl_stride;
  int32_t n_walls;       // records in bl
  double* gap;           // gap size per wall number, or null
  float* curv;           // curvature records per wall number, or null
  int32_t curv_stride;   // floats per record (at least 5)
  double** B;            // prescribed boundary state per face id, or null
  double* side_lambda;   // two side conductivities per face id (cell 0, cell 1), or null
  double* face_q;        // face heat flux per face id, face_q_stride values each, or null
  int32_t face_q_stride; // 1: one value per face, 2: one per side
};
extern SFaceFlowData FaceFlow;

// ---- per-cell data, indexed by cell id ----
struct SCellFlowData {
  double* solid_heat_flux;  // three doubles per solid cell id, or null; read through cell_solid_heat_flux
  void (*make_solid_heat_flux)();  // makes solid_heat_flux when first read, or null
  uint8_t* regions_info;    // region-information byte per brick id, or null
  double* wall_distance;    // distance to the nearest wall per cell id, or null
  int32_t n_cells;          // entries of wall_distance
};
extern SCellFlowData CellFlow;
// The solid cells' heat-flux vectors (CellFlow.solid_heat_flux), made first
// when the binding left them to be made when read; null without them.
const double* cell_solid_heat_flux();

// ---- the run's mass balance (main loop) ----
struct SMassBalance {
  double imbalance;  // absolute mass imbalance, kg/s
  double total_in;   // the two mass-flow totals, kg/s
  double total_out;
  double relative;   // the relative imbalance the solver keeps
};
extern SMassBalance MassBalance;

// ---- what the field scans read of the solution besides the above ----
struct SScanFlowData {
  uint8_t* marked_geometries;  // bit g % 8 of byte g / 8 per geometry index g, or null
  int32_t n_marked_bytes;      // bytes of marked_geometries
  int32_t marked_rule_off;     // switches the marked-geometry rule off
  int32_t partial_mode;        // partial-cell mode
  int32_t fraction_source_on;  // the partial cells' fraction source is on
  double* fraction;            // per cell id, or null
  double* partial_factor;      // per cell id, or null
  double* cell_dir;            // three doubles per cell id, or null
  int32_t n_cells;             // entries of the per-cell arrays
  double* wall_values;         // 2 per wall number (heat flux, shear stress), or null
  double* wall_q;              // wall heat flux by its own numbering, or null
  int32_t* wall_q_num;         // per face id: the number in wall_q, negative for none
  double* iface_q;             // interface heat flux, iface_stride values per number, or null
  int32_t* iface_num;          // per face id: the interface number, negative for none
  int32_t iface_stride;        // 1, or 2 (the flux seen from the first and the second cell)
  double* open_values;         // 2 per opening number (energy flux, mass flux), or null
  int32_t* open_num;           // per face id: the opening number, negative for none
};
extern SScanFlowData ScanFlow;

// The number of a face in a per-face-id numbering, -1 when it has none.
int32_t face_number_in(const int32_t* numbering, const FACE_W* face);
// 1 when the cell's geometry is in the marked set.
bool cv_geometry_marked(const CV* cv);
// The partial-cell fraction of a cell from the fraction source, 0 without one.
double cv_partial_fraction(const CV* cv);

// The boundary-layer record of a face, or null without wall data or record.
const double* face_bl_record(const FACE_W* face);
// The boundary-layer record of wall number w (0 <= w < n_walls) from the
// flat records or the per-wall rows, or null without one.
const double* wall_bl_record(int32_t w);
// The wall number of a face, -1 when it has none.
int32_t face_wall_number(const FACE_W* face);

// The boundary condition that applies to an opening face.
struct SFaceCondition {
  int32_t kind;         // 200, 201, 202 pressure openings, others; 127 none
  int32_t has_record;   // the condition has a record
  int32_t record_type;  // the record's first int32 (10: the fan variant with a scale value)
  double value31;       // value 31 of the record (kind 201)
  int32_t has_dir;      // the condition gives a flow direction
  double dir[3];
};

// ---- services of the physical models ----
// Length of a face condition's value vector.
inline constexpr int32_t FACE_BC_VALUES = 26;
// Whatever the deliverable binds; every entry may stay null.
struct SFlowServices {
  void (*wall_velocity)(const FACE_W* face, double out[3]);
  // The wall's motion carried rigidly to the point `at` (a turning wall's
  // velocity differs there from the one at the face).
  void (*wall_motion_at)(const FACE_W* face, const double at[3], double out[3]);
  void (*wall_friction_vector)(const FACE_W* face, const double w[3], double out[3]);
  double (*face_bc_value)(const FACE_W* face, int32_t* kind);
  // The condition of a face as a value vector (0 pressure, 1-3 a velocity
  // or mass-flux vector, 4 density); returns its kind code.
  int32_t (*face_bc_values)(const FACE_W* face, double values[FACE_BC_VALUES]);
  double (*face_thermal_resistance)(const FACE_W* face);
  int (*volume_source_value)(const CV* cv, double* value);
  double (*radiation_net)(const FACE_W* face);
  double (*radiation_leaving)(const FACE_W* face);
  // The condition of an opening face; 0 when it has none.
  int (*face_condition)(const FACE_W* face, struct SFaceCondition* out);
  // The fan scale value of an opening face and the fan correction vector.
  double (*fan_scale)(const FACE_W* face);
  void (*fan_correction)(const FACE_W* face, const double* B, double out[3]);
  // The outline of a w-face: up to `max` points; the count.
  int32_t (*face_polygon)(const FACE_W* face, double (*points)[3], int32_t max);
  // The solver's second swap set: 1 loads it, 2 saves it, 4 frees it.
  void (*swap_arrays2)(int32_t flags);
  // Parameter `id` of the fan item of an opening face (1 evaluated at the
  // face in the fan's coordinate system, 201 to 204 its turbulence); 0
  // when the item has none.
  int (*fan_param)(const FACE_W* face, int32_t id, double* value);
  // The volume heat source of a solid cell at temperature T as a - b T
  // (heat in, per unit heat capacity); 0 when the cell has none.
  int (*volume_heat_law)(const CV* cv, double T, double* a, double* b);
  // The radiative heat flux into a face at temperature T as a - b T (a the
  // absorbed flux, b the emission coefficient per area); 0 without
  // radiation.
  int (*radiation_law)(const FACE_W* face, double T, double* a, double* b);
  // The boundary-layer weights Sigma and Sigma_T of a wall face.
  void (*bl_sigma)(const FACE_W* face, double delta, double delta_T, double gap, double h,
                   double* sigma, double* sigma_T);
  // The volume sources of a fluid cell's variables at its centre for step
  // dt (one per variable, added to S); 0 when it has none.
  int (*volume_sources)(const CV* cv, const double centre[3], double dt, double* S);
  // The sources of the rotating frame of a cell of a rotating subdomain (added to S).
  int (*rotation_sources)(const CV* cv, double* S);
  // The linearised source s - l x of the turbulent energy (which 0) or its
  // dissipation (which 1), with the porous blending weight w and its target.
  int (*turbulence_source)(const CV* cv, int which, double* s, double* l, double* w, double* target);
  // The implicit porous correction of the momentum residual R3 (times -Vb).
  void (*porous_momentum)(const CV* cv, const double centre[3], double Vb, double dt, double R3[3]);
  // The heat law of a wall face under its condition, the flux coming in as
  // a - b T; 0 when none applies.
  int (*face_heat_law)(const FACE_W* face, double* a, double* b);
  // The porosity of each of the n fluid cells by cell id (1 outside porous
  // media); 0 when n is not the run's fluid-cell count.
  int (*cell_porosities)(double* out, int32_t n);
  // The viscosity of a strain-rate dependent medium from the cell's velocity
  // derivatives G[3 i + j] = d u_i / d x_j.
  double (*strain_rate_viscosity)(const CV* cv, const double G[9]);
  // The wall-layer state (nine surface parameters) of a face without an
  // upstream wall: mode 1 a plain start, 2 behind a mirror image.
  int (*wall_layer_start)(const FACE_W* face, int32_t mode, double psurf[9]);
  // The distance to step from a streamline start (centres, normals and flow
  // directions of the face and its upstream); 0 when not defined.
  int (*streamline_start_geometry)(const double c[3], const double n[3], const double w[3], const double c_up[3],
                                   const double n_up[3], const double w_up[3], double* distance);
  // One step of the wall-layer integration along a streamline.
  int (*wall_layer_step)(struct SWallLayerStep* step);
  // The fan curve of an opening face's fan condition: the flux per unit
  // area at a pressure difference, the pressure rise at a flux, the
  // condition's table value at x, its outer pressure and its reference
  // state (1 when it supplies one).
  double (*fan_flow_at_dp)(const FACE_W* face, double dp);
  double (*fan_dp_at_flow)(const FACE_W* face, double q);
  double (*fan_value_at)(const FACE_W* face, double x);
  double (*fan_outer_pressure)(const FACE_W* face);
  int (*fan_reference_state)(const FACE_W* face, double* pressure, double* flux);
  // The tangential velocity prescribed at an opening face (a fan's swirl,
  // or the rotating frame's velocity at pressure openings of kinds 200 to 202).
  void (*opening_tangential_velocity)(const FACE_W* face, double out[3]);
};

// The inputs and results of one wall-layer integration step.
struct SWallLayerStep {
  const FACE_W* up_face;     // null when the upstream is not a wall face
  int32_t up_flag;
  const FACE_W* face;
  int32_t flag;
  double ue[2];              // edge speed: upstream, own
  double theta[2];           // temperature factor: upstream, own
  double up_psurf[9];
  double dx;
  double dUe_dx[2];          // upstream, own
  double dTet_dx[2];
  double Te[2];              // edge temperature: upstream, own
  double Pe[2];              // edge pressure: upstream, own
  double* tree;              // the tree's parameter record
  double psurf[9];           // out: the face's surface parameters
  double results[7];         // out: to slots 4, 5, 16, 2, 3, 13, 14 of the row
};
extern SFlowServices FlowServices;

// The calls the evaluators and boundary values make; unbound ones log
// "ERROR! Flow service %s is not available\n" once and answer neutrally.
void get_wall_velocity(const FACE_W* face, double out[3]);
// The wall's motion carried rigidly to the point `at`; without the
// service, its velocity at the face.
void get_wall_motion_at(const FACE_W* face, const double at[3], double out[3]);
void calc_wall_friction_vector(const FACE_W* face, const double w[3], double out[3]);
double get_face_bc_value(const FACE_W* face, int32_t* kind);
// The vector form; kind 127 (no condition) with zero values when unbound.
int32_t get_face_bc_values(const FACE_W* face, double values[FACE_BC_VALUES]);
double get_face_thermal_resistance(const FACE_W* face);
bool get_volume_source_value(const CV* cv, double* value);
// a - b T, the solid cell's volume heat source; false (both 0) when none.
bool volume_heat_law(const CV* cv, double T, double* a, double* b);
// a - b T, a face's radiative heat flux in at T; false (both 0) without
// radiation.
bool radiation_law(const FACE_W* face, double T, double* a, double* b);
double get_radiation_net_flux(const FACE_W* face);
double get_radiation_leaving_flux(const FACE_W* face);
bool get_face_condition(const FACE_W* face, SFaceCondition* out);
double get_fan_scale(const FACE_W* face);
// The fan item's parameter `id`; 0 when it has none.
double get_fan_param(const FACE_W* face, int32_t id);
void get_fan_correction(const FACE_W* face, const double* B, double out[3]);
int32_t get_face_polygon(const FACE_W* face, double (*points)[3], int32_t max);
// Without a swap manager nothing was swapped out, so there is nothing to do.
void swap_arrays2(int32_t flags);
bool calc_bl_sigma_link(const FACE_W* face, double delta, double delta_T, double gap, double h,
                        double* sigma, double* sigma_T);

// The sources of the compressible stage; unbound ones give none.
bool volume_source_terms(const CV* cv, const double centre[3], double dt, double* S);
bool rotation_source_terms(const CV* cv, double* S);
bool turbulence_source(const CV* cv, int which, double* s, double* l, double* w, double* target);
void porous_momentum_implicit(const CV* cv, const double centre[3], double Vb, double dt, double R3[3]);
// The zero vector when unbound.
void opening_tangential_velocity(const FACE_W* face, double out[3]);
// The wall heat law, a - b T coming in; false (both 0) when none applies or
// unbound.
bool face_heat_law(const FACE_W* face, double* a, double* b);
// The porosities of the n fluid cells from the porous models; false when
// none are bound (a client without them) or they do not fit.
bool cell_porosities(double* out, int32_t n);
// False (viscosity untouched) when unbound.
bool strain_rate_viscosity(const CV* cv, const double G[9], double* mu);
// The wall-layer services; false (outputs untouched) when unbound.
bool init_wall_layer(const FACE_W* face, int32_t mode, double psurf[9]);
bool streamline_start_geometry(const double c[3], const double n[3], const double w[3], const double c_up[3],
                               const double n_up[3], const double w_up[3], double* distance);
bool integrate_wall_layer_step(SWallLayerStep* step);
// The fan-condition calls of the boundary numerics; unbound, a face has no
// fan condition: 0, and no reference state.
double fan_flow_at_dp(const FACE_W* face, double dp);
double fan_dp_at_flow(const FACE_W* face, double q);
double fan_value_at(const FACE_W* face, double x);
double fan_outer_pressure(const FACE_W* face);
bool fan_reference_state(const FACE_W* face, double* pressure, double* flux);

// Empties the data above and unbinds every service (tests, module exit).
void flow_data_reset();
