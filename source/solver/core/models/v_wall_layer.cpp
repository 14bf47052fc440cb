#include "solver/core/models/v_wall_layer.h"

#include <algorithm>
#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_rr.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_bl_streamlines.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/models/v_bl_march.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/v_boundary_layer.h"
#include "solver/core/models/v_wall_velocity.h"
#include "solver/dll/c_ProjectStructFunc.h"

namespace {

// Temperature of an isothermal region's cells.
constexpr double kIsothermalTemperature = 300.0;

const CV* fluid_cell(const FACE_W* face, double n[3]) {
  const CV* cv = wall_fluid_cell(face, n);
  return cv_valid(cv) && cv->U != nullptr && cv->subdomain != nullptr ? cv : nullptr;
}

double slot_or(const CV* cv, int32_t slot, double fallback) { return slot >= 0 ? cv->U[slot] : fallback; }

double momentum_of(const CV* cv) { return std::sqrt(vec_dot(cv->U + 1, cv->U + 1)); }

// Parameters of an inlet's boundary-layer start.
constexpr int32_t kPidStartLength = 601, kPidThermalStartLength = 602, kPidOuterVelocity = 128,
                  kPidStartTemperature = 404;
// State values a stored face state hands the layer.
constexpr int32_t kStoredStateValues = 7;

// A stored face state whose value at the region's state slot is set gives
// the first seven state values.
bool stored_layer_state(const SFaceConditionList* list, const SUBDOMAIN* sd, double record[9]) {
  const int32_t k = first_condition_entry(list, RK_ZOOM);
  if (k < 0) return false;
  const double* values = list->Values(k);
  const int32_t count = list->entries[k].valueCount;
  if (values == nullptr || sd->state_size < 0 || count <= sd->state_size || values[sd->state_size] == 0.0)
    return false;
  std::copy(values, values + std::min(count, kStoredStateValues), record);
  return true;
}

// The start of an inlet's boundary layer (the condition's boundary-layer
// option): the start lengths, outer velocity and temperature at the face
// centre; false when the condition has no start there (a start length 0).
bool condition_layer_start(const FACE_W* face, const SFaceConditionList* list, const CV* cv, double* U, double* dT,
                           double record[9]) {
  const int32_t k = first_condition_entry(list, RK_BOUNDARY_CONDITION);
  if (k < 0) return false;
  const auto& bc = *static_cast<const CBoundaryCondition*>(list->entries[k].feature);
  if (!bc.slot64Flag) return false;
  double point[8] = {};
  to_cylindrical_coords(bc.cylinderAxis, bc.coordinates, face->crd, point);
  const double x = bc.ParamValue(kPidStartLength, point);
  if (!(x > 0.0)) return false;
  bc.EvaluateParam(kPidOuterVelocity, point, U);
  const SUBDOMAIN* sd = cv->subdomain;
  double Tw = 0.0;
  if (bc.EvaluateParam(kPidStartTemperature, point, &Tw)) {
    const double Tcell = sd->fixed_T != 0 ? kIsothermalTemperature : slot_or(cv, sd->slot_T, kIsothermalTemperature);
    *dT = Tcell != 0.0 ? (Tcell - Tw) / Tcell : 0.0;
  }
  boundary_layer_start_state(x, bc.ParamValue(kPidThermalStartLength, point), cv->U[4], *U,
                             slot_or(cv, sd->slot_visc, 0.0), slot_or(cv, sd->slot_Pr, 1.0), 0, record);
  return true;
}

}  // namespace

int init_wall_layer_record(const FACE_W* face, int32_t mode, double* U, double* dT, double record[9]) {
  double n[3];
  const CV* cv = fluid_cell(face, n);
  if (cv == nullptr) return 0;
  const SUBDOMAIN* sd = cv->subdomain;
  const double rho = cv->U[4], m = momentum_of(cv);
  boundary_layer_default_state(slot_or(cv, sd->slot_Pr, 1.0), rho, m, sd->MWS, record);
  *U = m > 0.0 && rho > 0.0 ? m / rho : sd->MWS;
  *dT = 0.0;
  if (mode == 0) return 1;
  // With a start condition the shear follows the outer speed, unless the
  // face stores a state or its condition starts a layer.
  record[4] = 0.0005 * rho * *U * *U;
  const SFaceConditionList* list = face_condition_list(face);
  if (!stored_layer_state(list, sd, record)) condition_layer_start(face, list, cv, U, dT, record);
  return 1;
}

void update_wall_layer_row(const FACE_W* face, const double /*centre*/[3]) {
  double n[3];
  const CV* cv = fluid_cell(face, n);
  if (cv == nullptr || p_frw == nullptr || Face_frw.fid_map == nullptr || Face_frw.fid_map[face->fid] < 0) return;
  const double rho = cv->U[4];
  double wall[3];
  get_wall_velocity(face, wall);
  double v[3];
  for (int a = 0; a < 3; ++a) v[a] = (rho > 0.0 ? cv->U[1 + a] / rho : 0.0) - wall[a];
  const double vn = vec_dot(v, n);
  for (int a = 0; a < 3; ++a) v[a] -= vn * n[a];
  double* row = p_frw[Face_frw.fid_map[face->fid]];
  row[0] = vec_norm(v);
  row[1] = slot_or(cv, cv->subdomain->slot_T, kIsothermalTemperature);
  std::copy(v, v + 3, row + 6);
  row[11] = cv->U[0];
  row[12] = rho;
}

namespace {

int wall_layer_start(const FACE_W* face, int32_t mode, double psurf[9]) {
  double U = 0.0, dT = 0.0;
  return init_wall_layer_record(face, mode, &U, &dT, psurf);
}

int start_geometry(const double c[3], const double n[3], const double w[3], const double c_up[3],
                   const double n_up[3], const double /*w_up*/[3], double* distance) {
  double ratio = 0.0;
  return bl_corner_distance(c, n, c_up, n_up, w, &ratio, distance) == 1 ? 1 : 0;
}

// Radius of the wall along the face's flow from its curvature record;
// 1e20 (flat) without a record or where the record has no principal
// direction.
double wall_curvature_radius(const FACE_W* face) {
  if (RR == nullptr || Face_frw.fid_map == nullptr || Face_frw.fid_map[face->fid] < 0 || p_frw == nullptr) return 1e20;
  const int32_t i = Face_frw.fid_map[face->fid];
  const float* rec = RR + static_cast<size_t>(RR_RECORD_SIZE) * i;
  CellCurvature curv;
  curv.ka = rec[0];
  curv.kb = rec[1];
  std::copy(rec + 2, rec + 5, curv.dir);
  const double dir[3] = {curv.dir[0], curv.dir[1], curv.dir[2]};
  if (vec_dot(dir, dir) < 0.5) return 1e20;
  return streamline_curvature_radius(curv, true, p_frw[i] + 6);
}

// Distance of the face's cell centre from the face's plane.
double cell_wall_distance(const FACE_W* face, const CV* cv) {
  double n[3], c[3];
  wall_fluid_cell(face, n);
  cv->get_center(c);
  const double d[3] = {c[0] - face->crd[0], c[1] - face->crd[1], c[2] - face->crd[2]};
  return std::fabs(vec_dot(d, n));
}

bool starts_streamline(const SWallLayerStep& s) { return s.flag == RWF_START || s.flag == RWF_START_OTHER; }

// The fluid region's size, the cube root of its volume (0 without one);
// every face of every march asks it, so each thread keeps the last one.
double fluid_region_length(double volume) {
  thread_local double last_volume = -1.0, last_length = 0.0;
  if (volume != last_volume) {
    last_length = volume > 0.0 ? std::cbrt(volume) : 0.0;
    last_volume = volume;
  }
  return last_length;
}

BlEdgeValues edge_values(const SWallLayerStep& s, const CV* cv) {
  const SUBDOMAIN* sd = cv->subdomain;
  BlEdgeValues e;
  e.U = s.ue[1];
  e.dUdx = s.dUe_dx[1];
  e.rho = cv->U[4];
  e.mu = slot_or(cv, sd->slot_visc, 0.0);
  e.Pr = slot_or(cv, sd->slot_Pr, 1.0);
  e.Cp = slot_or(cv, sd->slot_Cp, 0.0);
  e.Te = s.Te[1];
  e.Tw = s.Te[1] * (1.0 + s.theta[1]);
  e.heatFluxGiven = fw_WType[s.face->fid] == -3;
  if (e.heatFluxGiven && fw_U != nullptr) e.qGiven = fw_U[s.face->fid][0];
  int32_t has = 0;
  get_wall_roughness(s.face, cv->U, &has, &e.roughness);
  if (has == 0) e.roughness = 0.0;
  e.laminarOnly = sd->turb_model < 0;
  e.referenceLength = fluid_region_length(a_arr[a_slot::kFluidVolume]);
  // The wall's curvature and the cell's distance from it shape only the
  // first face of a streamline.
  if (!starts_streamline(s)) return e;
  e.stagnation = s.flag == RWF_START;
  e.curvatureRadius = wall_curvature_radius(s.face);
  e.wallDistance = cell_wall_distance(s.face, cv);
  return e;
}

int wall_layer_step(SWallLayerStep* s) {
  double n[3];
  const CV* cv = fluid_cell(s->face, n);
  if (cv == nullptr) return 0;
  const BlEdgeValues e = edge_values(*s, cv);
  const bool start = starts_streamline(*s);
  double up[kBoundaryLayerStateSize];
  std::copy(s->up_psurf, s->up_psurf + kBoundaryLayerStateSize, up);
  // A start behind another wall face runs from the start, not from the
  // upstream face's run length.
  if (start && s->up_face != nullptr) up[1] = 0.0;
  BlResults r;
  march_boundary_layer(start ? 1 : 0, CurrentIteration, up, s->dx, e, s->psurf, r);
  const double results[7] = {r.tau, r.q, 0.0, r.thickness, r.thermalThickness, 0.0, 0.0};
  std::copy(results, results + 7, s->results);
  return 1;
}

}  // namespace

void bind_wall_layer_services() {
  BcModelKernels.init_wall_layer = init_wall_layer_record;
  BcModelKernels.update_wall_layer = update_wall_layer_row;
  FlowServices.wall_layer_start = wall_layer_start;
  FlowServices.streamline_start_geometry = start_geometry;
  FlowServices.wall_layer_step = wall_layer_step;
}
