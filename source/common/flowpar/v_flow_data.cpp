// The flow data and the physical-model services read by the evaluators.
// See v_flow_data.h.
#include "common/flowpar/v_flow_data.h"

#include <atomic>

#include "common/mesh/3d_brick.h"
#include "common/properties/substance.h"

// Keeps the run's flow data in global structures and passes physical-model questions on to
// function pointers in FlowServices. A wrapper calls its pointer when one is set; otherwise it
// falls back to a neutral answer such as zeros or false, in most cases after report_missing has
// logged the gap once. The lookups in between turn faces and cells into wall numbers,
// boundary-layer records and marks, checking indexes before they read. The structures start empty
// and flow_data_reset empties them again, so they have to be filled before the answers mean
// anything.
SFlowRunSwitches FlowSwitches = {};
SFaceFlowData FaceFlow = {};
SCellFlowData CellFlow = {};

const double* cell_solid_heat_flux() {
  // The maker runs on each call and before the pointer is read, so an array it installs or
  // refreshes is the one returned.
  if (CellFlow.make_solid_heat_flux != nullptr) CellFlow.make_solid_heat_flux();
  return CellFlow.solid_heat_flux;
}
SFlowServices FlowServices = {};
SMassBalance MassBalance = {};
SScanFlowData ScanFlow = {};

namespace {

// One report per service and reset, so a scan over a million faces does
// not flood the log. The services are also asked from the solver's
// threads: the first to find one missing reports it.
std::atomic<uint32_t> g_reported{0};

// Each value is both a bit in the 32-bit report mask and an index into kServiceNames. A new entry
// needs its name at the same position, and there is room for 32 in all.
enum EService : uint32_t {
  S_WALL_VELOCITY, S_FRICTION, S_BC_VALUE, S_RESISTANCE, S_VOLUME_SOURCE, S_RADIATION,
  S_CONDITION, S_FAN_SCALE, S_FAN_CORRECTION, S_BL_SIGMA, S_POLYGON, S_FAN_PARAM, S_BC_VALUES,
  S_VOLUME_HEAT, S_VOLUME_SOURCES, S_ROTATION_SOURCES, S_TURBULENCE_SOURCE, S_POROUS_MOMENTUM,
  S_FACE_HEAT_LAW, S_RADIATION_LAW, S_STRAIN_VISCOSITY,
  S_WALL_LAYER_START, S_STREAMLINE_START, S_WALL_LAYER_STEP, S_FAN_CURVE, S_OPENING_TANGENTIAL
};

const char* const kServiceNames[] = {
    "get_wall_velocity", "calc_wall_friction_vector", "get_face_bc_value",
    "get_face_thermal_resistance", "get_volume_source_value", "radiation data",
    "boundary-condition lookup", "fan scale value",
    "fan correction vector", "calc_bl_sigma", "w-face outline", "fan condition parameters", "face condition values",
    "volume_heat_law", "volume_source_terms", "rotation_source_terms", "turbulence sources",
    "porous_momentum_implicit", "face_heat_law", "radiation_law",
    "strain_rate_viscosity", "init_wall_layer", "streamline_start_geometry", "integrate_wall_layer_step",
    "fan curve", "opening_tangential_velocity"};

void report_missing(EService s) {
  const uint32_t bit = 1u << s;
  // fetch_or returns the mask from before the call, so of several threads arriving together just
  // one sees the bit clear and logs. S_BC_VALUE is 2 and uses bit value 4.
  if ((g_reported.fetch_or(bit) & bit) != 0) return;
  subst_log("ERROR! Flow service %s is not available\n", kServiceNames[s]);
}

void zero3(double out[3]) { out[0] = out[1] = out[2] = 0.0; }

}  // namespace

// The answer is -1 or a number below n_walls, so it can index wall arrays once it is known not to
// be negative.
int32_t face_wall_number(const FACE_W* face) {
  if (face == nullptr || FaceFlow.wall_map == nullptr) return -1;
  if (face->fid < 0 || face->fid >= nFw_total) return -1;
  const int32_t w = FaceFlow.wall_map[face->fid];
  return w >= 0 && w < FaceFlow.n_walls ? w : -1;
}

// Any negative entry comes back as -1, so callers need to test for one value only.
int32_t face_number_in(const int32_t* numbering, const FACE_W* face) {
  if (numbering == nullptr || face == nullptr || face->fid < 0 || face->fid >= nFw_total) return -1;
  return numbering[face->fid] >= 0 ? numbering[face->fid] : -1;
}

bool cv_geometry_marked(const CV* cv) {
  if (cv == nullptr || ScanFlow.marked_geometries == nullptr || CV_geom == nullptr) return false;
  if (cv->number < 0 || cv->number >= nCV_fluid + nCV_solid) return false;
  const int32_t g = CV_geom[cv->number];
  if (g < 0 || g / 8 >= ScanFlow.n_marked_bytes) return false;
  // One bit per geometry, lowest bit first: geometry 19 is bit 3 of byte 2.
  return ((ScanFlow.marked_geometries[g / 8] >> (g % 8)) & 1) != 0;
}

// The cell must not be null once the fraction source is on. The array is indexed by id, whereas
// cv_geometry_marked goes by number.
double cv_partial_fraction(const CV* cv) {
  if (!ScanFlow.fraction_source_on || ScanFlow.fraction == nullptr) return 0.0;
  if (cv->id < 0 || cv->id >= ScanFlow.n_cells) return 0.0;
  return ScanFlow.fraction[cv->id];
}

const double* wall_bl_record(int32_t w) {
  if (w < 0 || w >= FaceFlow.n_walls) return nullptr;
  // The contiguous block takes precedence over the row pointers. With a stride of 20, wall 3
  // starts at element 60; the product is formed in 64 bits so that large meshes do not overflow
  // it.
  if (FaceFlow.bl != nullptr) return FaceFlow.bl + static_cast<int64_t>(w) * FaceFlow.bl_stride;
  return FaceFlow.bl_rows != nullptr ? FaceFlow.bl_rows[w] : nullptr;
}

const double* face_bl_record(const FACE_W* face) {
  // A shorter stride means the records lack fields that readers expect, so they count as absent,
  // including those reached through bl_rows.
  if (FaceFlow.bl_stride < BL_MIN_STRIDE) return nullptr;
  return wall_bl_record(face_wall_number(face));
}

void get_wall_velocity(const FACE_W* face, double out[3]) {
  if (FlowServices.wall_velocity != nullptr) return FlowServices.wall_velocity(face, out);
  report_missing(S_WALL_VELOCITY);
  zero3(out);
}

// Without its own service this falls back to the face's wall velocity and ignores the position; a
// missing report then comes from get_wall_velocity.
void get_wall_motion_at(const FACE_W* face, const double at[3], double out[3]) {
  if (FlowServices.wall_motion_at != nullptr) return FlowServices.wall_motion_at(face, at, out);
  get_wall_velocity(face, out);
}

void calc_wall_friction_vector(const FACE_W* face, const double w[3], double out[3]) {
  if (FlowServices.wall_friction_vector != nullptr) return FlowServices.wall_friction_vector(face, w, out);
  report_missing(S_FRICTION);
  zero3(out);
}

// The fallback sets kind 127 along with the value 0, the same kind the two other condition lookups
// fall back to. kind must not be null.
double get_face_bc_value(const FACE_W* face, int32_t* kind) {
  if (FlowServices.face_bc_value != nullptr) return FlowServices.face_bc_value(face, kind);
  report_missing(S_BC_VALUE);
  *kind = 127;
  return 0.0;
}

int32_t get_face_bc_values(const FACE_W* face, double values[FACE_BC_VALUES]) {
  if (FlowServices.face_bc_values != nullptr) return FlowServices.face_bc_values(face, values);
  report_missing(S_BC_VALUES);
  for (int32_t i = 0; i < FACE_BC_VALUES; ++i) values[i] = 0.0;
  return 127;
}

double get_face_thermal_resistance(const FACE_W* face) {
  if (FlowServices.face_thermal_resistance != nullptr) return FlowServices.face_thermal_resistance(face);
  report_missing(S_RESISTANCE);
  return 0.0;
}

// When the service is missing *value is not written, so read it only after true.
bool get_volume_source_value(const CV* cv, double* value) {
  if (FlowServices.volume_source_value != nullptr) return FlowServices.volume_source_value(cv, value) != 0;
  report_missing(S_VOLUME_SOURCE);
  return false;
}

// Both outputs are zeroed before the service is asked, so a caller that adds them without testing
// the result adds nothing when the service is missing. The other two-coefficient laws here do the
// same.
bool volume_heat_law(const CV* cv, double T, double* a, double* b) {
  *a = *b = 0.0;
  if (FlowServices.volume_heat_law != nullptr) return FlowServices.volume_heat_law(cv, T, a, b) != 0;
  report_missing(S_VOLUME_HEAT);
  return false;
}

bool radiation_law(const FACE_W* face, double T, double* a, double* b) {
  *a = *b = 0.0;
  if (FlowServices.radiation_law != nullptr) return FlowServices.radiation_law(face, T, a, b) != 0;
  report_missing(S_RADIATION_LAW);
  return false;
}

// Net and leaving flux share one report bit, so the first one found missing silences the message
// for both.
double get_radiation_net_flux(const FACE_W* face) {
  if (FlowServices.radiation_net != nullptr) return FlowServices.radiation_net(face);
  report_missing(S_RADIATION);
  return 0.0;
}

double get_radiation_leaving_flux(const FACE_W* face) {
  if (FlowServices.radiation_leaving != nullptr) return FlowServices.radiation_leaving(face);
  report_missing(S_RADIATION);
  return 0.0;
}

// The record is cleared and given kind 127 before the service runs, so fields the service does not
// fill hold defaults instead of data from the caller's previous face.
bool get_face_condition(const FACE_W* face, SFaceCondition* out) {
  *out = {};
  out->kind = 127;
  if (FlowServices.face_condition != nullptr) return FlowServices.face_condition(face, out) != 0;
  report_missing(S_CONDITION);
  return false;
}

double get_fan_scale(const FACE_W* face) {
  if (FlowServices.fan_scale != nullptr) return FlowServices.fan_scale(face);
  report_missing(S_FAN_SCALE);
  return 0.0;
}

double get_fan_param(const FACE_W* face, int32_t id) {
  double value = 0.0;
  // The value counts only when the service reports success; a parameter that is unknown and one
  // that is 0 both come back as 0.
  if (FlowServices.fan_param != nullptr) return FlowServices.fan_param(face, id, &value) ? value : 0.0;
  report_missing(S_FAN_PARAM);
  return 0.0;
}

void get_fan_correction(const FACE_W* face, const double* B, double out[3]) {
  if (FlowServices.fan_correction != nullptr) return FlowServices.fan_correction(face, B, out);
  report_missing(S_FAN_CORRECTION);
  zero3(out);
}

// Returns the number of points written, which the caller must use as its limit; with 0 the points
// array is untouched.
int32_t get_face_polygon(const FACE_W* face, double (*points)[3], int32_t max) {
  if (FlowServices.face_polygon != nullptr) return FlowServices.face_polygon(face, points, max);
  report_missing(S_POLYGON);
  return 0;
}

void swap_arrays2(int32_t flags) {
  // A missing service is accepted without a report, as the swap is optional.
  if (FlowServices.swap_arrays2 != nullptr) FlowServices.swap_arrays2(flags);
}

bool calc_bl_sigma_link(const FACE_W* face, double delta, double delta_T, double gap, double h,
                        double* sigma, double* sigma_T) {
  *sigma = *sigma_T = 0.0;
  if (FlowServices.bl_sigma == nullptr) {
    report_missing(S_BL_SIGMA);
    return false;
  }
  // True says only that the service was called; the sigmas themselves are not checked here.
  FlowServices.bl_sigma(face, delta, delta_T, gap, h, sigma, sigma_T);
  return true;
}

// Without the service S keeps the caller's contents and is not zeroed.
bool volume_source_terms(const CV* cv, const double centre[3], double dt, double* S) {
  if (FlowServices.volume_sources != nullptr) return FlowServices.volume_sources(cv, centre, dt, S) != 0;
  report_missing(S_VOLUME_SOURCES);
  return false;
}

bool rotation_source_terms(const CV* cv, double* S) {
  if (FlowServices.rotation_sources != nullptr) return FlowServices.rotation_sources(cv, S) != 0;
  report_missing(S_ROTATION_SOURCES);
  return false;
}

// The target falls back to 1 while the three other outputs fall back to 0.
bool turbulence_source(const CV* cv, int which, double* s, double* l, double* w, double* target) {
  *s = *l = *w = 0.0;
  *target = 1.0;
  if (FlowServices.turbulence_source != nullptr) return FlowServices.turbulence_source(cv, which, s, l, w, target) != 0;
  report_missing(S_TURBULENCE_SOURCE);
  return false;
}

// There is no result to test: when the service is missing R3 simply stays as the caller passed it.
void porous_momentum_implicit(const CV* cv, const double centre[3], double Vb, double dt, double R3[3]) {
  if (FlowServices.porous_momentum != nullptr) {
    FlowServices.porous_momentum(cv, centre, Vb, dt, R3);
    return;
  }
  report_missing(S_POROUS_MOMENTUM);
}

bool face_heat_law(const FACE_W* face, double* a, double* b) {
  *a = *b = 0.0;
  if (FlowServices.face_heat_law != nullptr) return FlowServices.face_heat_law(face, a, b) != 0;
  report_missing(S_FACE_HEAT_LAW);
  return false;
}

// Absence is an ordinary answer here and is not logged; false from a missing service leaves out
// unwritten.
bool cell_porosities(double* out, int32_t n) {
  return FlowServices.cell_porosities != nullptr && FlowServices.cell_porosities(out, n) != 0;
}

// *mu is written only when the result is true, so the caller needs its own viscosity for the other
// case.
bool strain_rate_viscosity(const CV* cv, const double G[9], double* mu) {
  if (FlowServices.strain_rate_viscosity != nullptr) {
    *mu = FlowServices.strain_rate_viscosity(cv, G);
    return true;
  }
  report_missing(S_STRAIN_VISCOSITY);
  return false;
}

// psurf is left alone when the service is missing, so its contents count only after true.
bool init_wall_layer(const FACE_W* face, int32_t mode, double psurf[9]) {
  if (FlowServices.wall_layer_start != nullptr) return FlowServices.wall_layer_start(face, mode, psurf) != 0;
  report_missing(S_WALL_LAYER_START);
  return false;
}

bool streamline_start_geometry(const double c[3], const double n[3], const double w[3], const double c_up[3],
                               const double n_up[3], const double w_up[3], double* distance) {
  if (FlowServices.streamline_start_geometry != nullptr)
    return FlowServices.streamline_start_geometry(c, n, w, c_up, n_up, w_up, distance) != 0;
  report_missing(S_STREAMLINE_START);
  return false;
}

bool integrate_wall_layer_step(SWallLayerStep* step) {
  if (FlowServices.wall_layer_step != nullptr) return FlowServices.wall_layer_step(step) != 0;
  report_missing(S_WALL_LAYER_STEP);
  return false;
}

// The five fan-curve functions from here on share one report bit. Each checks its own pointer, but
// only the first gap among them reaches the log.
double fan_flow_at_dp(const FACE_W* face, double dp) {
  if (FlowServices.fan_flow_at_dp != nullptr) return FlowServices.fan_flow_at_dp(face, dp);
  report_missing(S_FAN_CURVE);
  return 0.0;
}

double fan_dp_at_flow(const FACE_W* face, double q) {
  if (FlowServices.fan_dp_at_flow != nullptr) return FlowServices.fan_dp_at_flow(face, q);
  report_missing(S_FAN_CURVE);
  return 0.0;
}

double fan_value_at(const FACE_W* face, double x) {
  if (FlowServices.fan_value_at != nullptr) return FlowServices.fan_value_at(face, x);
  report_missing(S_FAN_CURVE);
  return 0.0;
}

double fan_outer_pressure(const FACE_W* face) {
  if (FlowServices.fan_outer_pressure != nullptr) return FlowServices.fan_outer_pressure(face);
  report_missing(S_FAN_CURVE);
  return 0.0;
}

bool fan_reference_state(const FACE_W* face, double* pressure, double* flux) {
  *pressure = *flux = 0.0;
  if (FlowServices.fan_reference_state != nullptr) return FlowServices.fan_reference_state(face, pressure, flux) != 0;
  report_missing(S_FAN_CURVE);
  return false;
}

void flow_data_reset() {
  FlowSwitches = {};
  FaceFlow = {};
  CellFlow = {};
  // All service pointers are gone after this, so they must be installed again before the next run.
  FlowServices = {};
  MassBalance = {};
  ScanFlow = {};
  // Clearing the mask lets a service that is still missing be reported once more.
  g_reported = 0;
}

void opening_tangential_velocity(const FACE_W* face, double out[3]) {
  // Zeroed before the call, unlike in get_wall_velocity, so components the service does not write
  // are 0.
  zero3(out);
  if (FlowServices.opening_tangential_velocity != nullptr) return FlowServices.opening_tangential_velocity(face, out);
  report_missing(S_OPENING_TANGENTIAL);
}
