#include "solver/core/models/v_bodybc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_frame_utils.h"
#include "common/properties/v_codes.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/services/c_solver_log.h"
#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/v_flow_data.h"
#include "common/results/b_io_2005.h"
#include "common/results/interpolator2.h"
#include "common/results/rad_classes.h"
#include "common/services/slv_run_state.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/models/v_cell_sources.h"
#include "solver/core/models/v_fan_table.h"
#include "solver/core/models/v_heat_inputs.h"
#include "solver/core/models/v_indata.h"
#include "solver/core/models/v_nonnewton.h"
#include "solver/core/models/radiation/v_radiation_driver.h"
#include "solver/core/models/v_openings.h"
#include "solver/core/models/v_wall_layer.h"
#include "solver/core/models/v_wall_velocity.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"

namespace {

constexpr const char* kModule = "source/SOLVER/solver/v_bodybc";

// The in-plane pair and the axial coordinate of a local point.
void axis_components(int32_t axis_type, const double p[3], double* a, double* b, double* c) {
  const int32_t ia = (axis_type + 1) % 3, ib = (axis_type + 2) % 3;
  *a = p[ia];
  *b = p[ib];
  *c = p[axis_type];
}

void heat_flux_wall(double flux, double* value, int8_t* wtype) {
  value[0] = flux;
  *wtype = -3;
}

int32_t wall_301(const SWallHeat& heat, bool conjugate, double* value, int8_t* wtype) {
  if (!heat.temperature_given && !heat.coefficient_given) return 0;
  if (!heat.coefficient_given) {
    value[0] = heat.wall_temperature;
    *wtype = -1;
    return 1;
  }
  if (conjugate) {
    if (heat.temperature_given) {
      slv_printf("%s(%d) Error in bodybc\n", kModule, 800);
      return 0;
    }
    value[0] = heat.coefficient;
    value[1] = heat.outer_temperature;
    *wtype = -4;
    return 1;
  }
  if (!heat.temperature_given) {
    slv_printf("%s(%d) Error in bodybc\n", kModule, 790);
    return 0;
  }
  heat_flux_wall((heat.wall_temperature - heat.outer_temperature) * heat.coefficient, value, wtype);
  return 1;
}

}  // namespace

void get_rotation_velocity(const CV* cv, const double point[3], double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  const SUBDOMAIN* sd = cv != nullptr ? cv->subdomain : nullptr;
  if (sd == nullptr || sd->rotating == 0) return;
  const double* a = sd->axis_dir;
  const double d[3] = {point[0] - sd->axis_origin[0], point[1] - sd->axis_origin[1],
                       point[2] - sd->axis_origin[2]};
  out[0] = sd->omega * (a[1] * d[2] - a[2] * d[1]);
  out[1] = sd->omega * (a[2] * d[0] - a[0] * d[2]);
  out[2] = sd->omega * (a[0] * d[1] - a[1] * d[0]);
}

int to_cylindrical_coords(int32_t axis_type, const double* block, const double point[3],
                          double out[6]) {
  transform_point(block, point, out);
  double a, b, c;
  axis_components(axis_type < 0 || axis_type > 2 ? 0 : axis_type, out, &a, &b, &c);
  const double r = std::sqrt(a * a + b * b);
  double angle = r > 0.0 ? std::atan2(b, a) : 0.0;
  if (angle < 0.0) angle += 2.0 * std::numbers::pi;
  if (angle >= 2.0 * std::numbers::pi) angle = 0.0;
  const double length = std::sqrt(a * a + b * b + c * c);
  out[PT_R] = r;
  out[PT_PHI] = angle;
  out[PT_THETA] = length > 0.0 ? std::acos(c / length) : 0.0;
  return 1;
}

const double* mat3_mul_vec(const double* m, const double v[3], double out[3]) {
  const double x = v[0], y = v[1], z = v[2];
  for (int i = 0; i < 3; ++i) out[i] = m[3 * i] * x + m[3 * i + 1] * y + m[3 * i + 2] * z;
  return m + 9;
}

void apply_coord_rotation(const double* block, const double v[3], double out[3]) {
  mat3_mul_vec(block, v, out);
}

void calc_condition_mass_fractions(const CFlowCondition* condition, const CV* cv, const double* point, double* y) {
  const SUBDOMAIN* sd = cv->subdomain;
  if (sd->NC == 1) {
    y[0] = 1.0;
    return;
  }
  for (int32_t i = 0; i < sd->NC; ++i) {
    const ptrdiff_t g = FSubdomainSubst[sd->index][i] - FSubst;
    y[i] = 0.0;
    if (g < 0 || g >= condition->concentrationCount) continue;
    EvaluateDependency(&condition->concentrations[g], point, PhysicalTime, &y[i]);
  }
}

int32_t apply_stored_face_state(const double* values, int32_t count, int32_t state_size,
                                bool wall_side, const CV* cv, double* value, int8_t* wtype) {
  if (values == nullptr || count < 1) return 0;
  if (wall_side) {
    if (!(values[0] > 0.0)) return 0;
    value[0] = values[0];
    *wtype = -1;
    return 1;
  }
  if (state_size < 1 || state_size > FACE_STATE_SIZE || count < state_size + 1) return 0;
  const double code = values[state_size];
  if (!(code >= -128.0 && code <= 127.0)) return 0;
  const int8_t kind = static_cast<int8_t>(code);
  if (kind == 0) return 0;
  for (int32_t i = 0; i < state_size; ++i) value[i] = values[i];
  *wtype = kind;
  if (kind >= 11 || kind == 4) value[0] = calc_P_rel(cv, value[0]);
  return 1;
}

int8_t domain_side_wtype(bool on_cv0_side, int32_t side, int32_t region_flat_axis,
                         int32_t symmetry_mask, int32_t run_flat_axis) {
  const int32_t axis = side / 2 + 1;
  if (on_cv0_side) {
    if (region_flat_axis == axis) return 0;
    return (symmetry_mask >> side) & 1 ? 0 : 11;
  }
  return run_flat_axis == axis ? 0 : -3;
}

int32_t wall_condition_values(int32_t subtype, const SWallHeat& heat, bool conjugate,
                              double* value, int8_t* wtype) {
  switch (subtype) {
    case 301:
      return wall_301(heat, conjugate, value, wtype);
    case 302:
      if (heat.temperature_given) {
        value[0] = heat.wall_temperature;
        *wtype = -1;
      } else {
        value[0] = heat.coefficient;
        value[1] = heat.outer_temperature;
        *wtype = -4;
      }
      return 1;
    case 303:
      heat_flux_wall(0.0, value, wtype);
      return 1;
    case 400:
      *wtype = 0;
      return 1;
    default:
      return 0;
  }
}

int32_t surface_source_values(int32_t type, double heat_rate, double heat_flux, double total_area,
                              double covered_area, double face_area, double* value, int8_t* wtype) {
  if (type != 1 && type != 2) return 0;
  double q = type == 1 ? (total_area > 0.0 ? heat_rate / total_area : 0.0) : heat_flux;
  q *= face_area > 0.0 ? covered_area / face_area : 0.0;
  heat_flux_wall(q, value, wtype);
  return 1;
}

void add_frame_mass_flux(int32_t subtype, const double frame_velocity[3], double rho,
                         const double normal[3], double mass_flux[3]) {
  for (int i = 0; i < 3; ++i) mass_flux[i] += frame_velocity[i] * rho;
  if (subtype < 100 || subtype > 103) return;
  const double along = mass_flux[0] * normal[0] + mass_flux[1] * normal[1] + mass_flux[2] * normal[2];
  if (along <= 0.0) return;
  for (int i = 0; i < 3; ++i) mass_flux[i] -= along * normal[i] * 1.0000001;
}

double opening_pressure_in_field(double p, bool gravity_on, bool rotating_frame_pressure,
                                 bool rotating_region, double rho_g_r, double centrifugal) {
  if (gravity_on && !rotating_frame_pressure) p -= rho_g_r;
  if (rotating_region && rotating_frame_pressure) p += centrifugal;
  return p;
}

// ---- conditions of the faces of the mesh ----
const SFaceConditionList* face_condition_list(const FACE_W* face) {
  if (g_pProjectData == nullptr || face == nullptr) return nullptr;
  return g_pProjectData->faceConditions.Find(face->fid);
}

int32_t first_condition_entry(const SFaceConditionList* list, int32_t kind) {
  for (int32_t k = 0; list != nullptr && k < list->count; ++k)
    if (list->entries[k].feature != nullptr && list->entries[k].feature->kind == kind) return k;
  return -1;
}

namespace {

// Parameter ids of walls and surface sources.
constexpr int32_t kPidWallTemperature = 401, kPidOuterTemperature = 403;
constexpr int32_t kPidProbeDistance = 601, kPidCoefficient = 700;
// Values of an interpolated state the probe of a wall's outer temperature
// holds (a region's state is at most U_DIM_MAX plus its stored values).
constexpr int32_t kProbeValues = 64;
constexpr int32_t kPidHeatRate = 500, kPidHeatFlux = 501;
constexpr int32_t kPidSourceTemperature = 1;

// The face centre in a condition's coordinate system with its cylindrical
// coordinates, made when a parameter first reads it: the values of most
// conditions are constants or tables over time, which never need the
// point's transform and trigonometry.
class LazyFacePoint {
 public:
  LazyFacePoint(int32_t axis_type, const double* block, const double* centre)
      : axis_type_(axis_type), block_(block), centre_(centre) {}
  const double* get() {
    if (!made_) to_cylindrical_coords(axis_type_, block_, centre_, point_);
    made_ = true;
    return point_;
  }

 private:
  int32_t axis_type_;
  const double* block_;
  const double* centre_;
  bool made_ = false;
  double point_[8] = {};
};

// EvaluateParam of the record at the face's point.
int evaluate_param_at(const CFeatureParams& record, int32_t id, LazyFacePoint& point, double* value) {
  CDependency* dependency = nullptr;
  if (!record.GetParam(id, &dependency)) return 0;
  EvaluateDependency(dependency, DependencyReadsPoint(dependency) ? point.get() : nullptr, PhysicalTime, value);
  return 1;
}

// ParamValue of the record at the face's point: 0 when `id` is absent.
double param_at(const CFeatureParams& record, int32_t id, LazyFacePoint& point) {
  double value = 0.0;
  evaluate_param_at(record, id, point, &value);
  return value;
}

// The face's first boundary condition, else its first fan; -1 when none.
int32_t first_condition_or_fan(const SFaceConditionList* list) {
  const int32_t k = first_condition_entry(list, RK_BOUNDARY_CONDITION);
  return k >= 0 ? k : first_condition_entry(list, RK_FAN);
}

// A boundary condition's kind, a fan's type.
int32_t subtype_of(const CFeatureParams* record) {
  return record->kind == RK_FAN ? static_cast<const CFan*>(record)->fanType
                                : static_cast<const CBoundaryCondition*>(record)->bcKind;
}

// The cell whose state the face's conditions read: cv1, else cv0.
const CV* face_cell(const FACE_W* face) {
  if (cv_valid(face->r_cv)) return face->r_cv;
  return cv_valid(face->l_cv) ? face->l_cv : nullptr;
}

// The face weight (v . n) A of a reference direction v.
double face_weight(const FACE_W* face, const double* v) {
  return (v[0] * face->normal[0] + v[1] * face->normal[1] + v[2] * face->normal[2]) * face->area;
}

// The default wall condition of the project on a face of type a, then its
// interface condition on a subdomain interface.
void default_wall(const FACE_W* face, double* value, int8_t* wtype) {
  CInitialData* data = g_pProjectData != nullptr ? g_pProjectData->initialData.get() : nullptr;
  if (data == nullptr) return;
  int kind = *wtype;
  if (face->is_type_a()) data->GetDefaultWallCondition(face, value, &kind);
  if (face->is_subdom_interface()) data->GetDefaultInterfaceCondition(face, value, &kind);
  *wtype = static_cast<int8_t>(kind);
}

// The field state at the point d (parameter 601) off the face along its
// normal, clamped to the computational domain; the cell's own state when
// the field cannot be interpolated there.
const double* probed_state(const CBoundaryCondition& bc, const FACE_W* face, const CV* cell, LazyFacePoint& point,
                           double* buffer) {
  const double d = param_at(bc, kPidProbeDistance, point);
  double probe[3];
  for (int a = 0; a < 3; ++a) {
    probe[a] = face->crd[a] + d * face->normal[a];
    if (domain_box[2 * a] <= domain_box[2 * a + 1])
      probe[a] = std::clamp(probe[a], domain_box[2 * a], domain_box[2 * a + 1]);
  }
  const bool fits = SolverCells.valueCount > 0 && SolverCells.valueCount <= kProbeValues;
  return fits && InterpolateAtPoint(probe, buffer, 0, 0) ? buffer : cell->U;
}

// Temperature outside a wall: parameter 403, else the temperature of the
// field probed off the face; 300 K in a fixed-temperature region.
double outer_temperature(const CBoundaryCondition& bc, const FACE_W* face, const CV* cell, LazyFacePoint& point) {
  if (bc.slot53Flag != 0) return param_at(bc, kPidOuterTemperature, point);
  if (cell->subdomain != nullptr && cell->subdomain->fixed_T != 0) return 300.0;
  double buffer[kProbeValues];
  return calc_T_cv(cell, probed_state(bc, face, cell, point, buffer));
}

// The part of a wall face a real wall's heat exchange acts on: the area
// its entry covers over the face's (a face cut across an edge of a body
// lies only partly on the wall's model faces); the whole face without one.
double covered_fraction(const FACE_W* face, const double* values, int32_t count) {
  if (values == nullptr || count < 1 || !(face->area > 0.0)) return 1.0;
  return values[0] / face->area;
}

void wall_face_values(const CBoundaryCondition& bc, const SFaceEntry& e, double* value, int8_t* wtype) {
  const FACE_W* face = e.face;
  const CV* cell = e.cell;
  LazyFacePoint point(bc.cylinderAxis, bc.coordinates, face->crd);
  SWallHeat heat{bc.slot52Flag, bc.slot50Flag, param_at(bc, kPidWallTemperature, point), 0.0,
                 param_at(bc, kPidCoefficient, point)};
  // The face's coefficient is the wall's over the part of it the wall covers.
  if (bc.bcKind == 301 && heat.coefficient_given) heat.coefficient *= covered_fraction(face, e.values, e.count);
  if (heat.coefficient_given || bc.bcKind == 302) heat.outer_temperature = outer_temperature(bc, face, cell, point);
  if (wall_condition_values(bc.bcKind, heat, CHTRun != 0, value, wtype)) return;
  if (bc.bcKind == 301 && !heat.temperature_given && !heat.coefficient_given) default_wall(face, value, wtype);
}

// What a rotating region or gravity add after an opening's own routine.
void after_opening(const CBoundaryCondition& bc, const FACE_W* face, const CV* cell, double* value, int8_t wtype) {
  if (SolidOnlyRun != 0 || cell->is_solid()) return;
  const SUBDOMAIN* sd = cell->subdomain;
  const bool rotating = sd != nullptr && sd->rotating != 0;
  if ((wtype == 3 || wtype == 30) && rotating && bc.velocityInRotatingFrame == 0) {
    double centre[3], frame[3];
    cell->get_center(centre);
    get_rotation_velocity(cell, centre, frame);
    const double rho = value[4] != 0.0 ? value[4] : cell->U[4];
    add_frame_mass_flux(bc.bcKind, frame, rho, face->normal, &value[1]);
  }
  if (wtype == 4 && CompressibleRun == 0) {
    const double centrifugal = rotating ? calc_centrifugal_energy(cell, face->crd, value[4]) : 0.0;
    value[0] = opening_pressure_in_field(value[0], I_arr[i_slot::kGravitySwitch] == 1, bc.pressureInRotatingFrame != 0, rotating,
                                         calc_rho_g_r(cell, face->crd), centrifugal);
  }
}

void evaluate_boundary_condition(const FACE_W* face, const SFaceConditionList* list, int32_t k, double* value,
                                 int8_t* wtype) {
  const CV* cell = face_cell(face);
  if (cell == nullptr || cell->subdomain == nullptr) return;
  CBoundaryCondition& bc = *static_cast<CBoundaryCondition*>(list->entries[k].feature);
  SFaceEntry e{face, cell, list->Values(k), list->entries[k].valueCount, {}, 0.0};
  if (bc.bcKind >= 300) return wall_face_values(bc, e, value, wtype);
  to_cylindrical_coords(bc.cylinderAxis, bc.coordinates, face->crd, e.point);
  if (e.values == nullptr || e.count < 3) return;  // an opening needs its reference direction
  e.w = face_weight(face, e.values);
  if (opening_face_values(bc, e, value, wtype)) after_opening(bc, face, cell, value, *wtype);
}

void evaluate_fan(const FACE_W* face, const SFaceConditionList* list, int32_t k, double* value, int8_t* wtype) {
  const CV* cell = face_cell(face);
  if (cell == nullptr || cell->subdomain == nullptr) return;
  CFan& fan = *static_cast<CFan*>(list->entries[k].feature);
  SFaceEntry e{face, cell, list->Values(k), list->entries[k].valueCount, {}, 0.0};
  const bool first_side = e.values != nullptr && e.count > 3 && e.values[3] == 1.0;
  to_cylindrical_coords(fan.cylinderAxis, first_side ? fan.coordinates : fan.secondCoordinates, face->crd, e.point);
  if (e.values != nullptr && e.count >= 3) e.w = face_weight(face, e.values);
  fan_face_values(fan, e, value, wtype);
}

void evaluate_surface_sources(const FACE_W* face, const SFaceConditionList* list, double* value, int8_t* wtype) {
  for (int32_t k = 0; k < list->count; ++k) {
    const CFeatureParams* feature = list->entries[k].feature;
    if (feature == nullptr || feature->kind != RK_SOURCE) continue;
    const CSource& src = *static_cast<const CSource*>(feature);
    LazyFacePoint point(src.cylinderAxis, src.coordinates, face->crd);
    // A temperature source holds its faces at its temperature, as a wall
    // with a given temperature does; one without a value leaves the
    // default wall.
    double temperature = 0.0;
    if (src.sourceKind == 0 && evaluate_param_at(src, kPidSourceTemperature, point, &temperature) != 0 &&
        temperature > 0.0) {
      value[0] = temperature;
      *wtype = -1;
      continue;
    }
    if (src.sourceKind == 0 || src.sourceKind == 4 || src.sourceKind == 5) {
      default_wall(face, value, wtype);
      continue;
    }
    const double* covered = list->Values(k);
    surface_source_values(src.sourceKind, param_at(src, kPidHeatRate, point), param_at(src, kPidHeatFlux, point),
                          src.volume, covered != nullptr ? covered[0] : 0.0, face->area, value, wtype);
  }
}

// Step 3 of BodyBC: a face on a side of the computational domain.
void domain_side_values(const FACE_W* face, double* value, int8_t* wtype) {
  const CV* cell = face_cell(face);
  const bool cv0_side = face->is_fluid_boundary_side();
  // The regions keep no symmetry sides of their own: every side is open.
  *wtype = domain_side_wtype(cv0_side, face->get_brick_side(), I_arr[i_slot::kPlane], 0, I_arr[i_slot::kPlane]);
  if (*wtype == 11 && cell != nullptr) call_Indata(cell, value);
  if (*wtype == -3) value[0] = 0.0;
}

// Step 2 of BodyBC: a stored face state; true when it applies.
bool stored_state_values(const FACE_W* face, const SFaceConditionList* list, double* value, int8_t* wtype) {
  const int32_t k = first_condition_entry(list, RK_ZOOM);
  const CV* cell = face_cell(face);
  if (k < 0 || cell == nullptr || cell->subdomain == nullptr) return false;
  const bool wall_side = face->is_subdom_interface() || face->is_solid_boundary_side();
  return apply_stored_face_state(list->Values(k), list->entries[k].valueCount, cell->subdomain->state_size,
                                 wall_side, cell, value, wtype) != 0;
}

// The wall face bounds fluid with no conducting solid across it: a valid
// fluid cell on one side and no valid solid cell on either.
bool fluid_only_wall(const FACE_W* face) {
  for (const CV* cell : {face->l_cv, face->r_cv})
    if (cv_valid(cell) && cell->is_solid()) return false;
  const CV* cell = face_cell(face);
  return cell != nullptr && cell->subdomain != nullptr;
}

// A heat flux or heat rate on a wall face (surface heat sources of kinds 4
// and 5) heats the solid behind the wall, which takes it through its own
// face law. Where no solid conducts behind the wall, the fluid beside it
// takes it: the face's given heat flux gains what the sources put in over
// the part of the face they cover, so that the fluid's heat row, its wall
// heat flux and the wall layer all see the same flux.
void add_fluid_wall_heat(const FACE_W* face, double* value, int8_t wtype) {
  if (wtype != -3 || SolidOnlyRun != 0 || !fluid_only_wall(face)) return;
  double a = 0.0, b = 0.0;
  if (face_source_heat_law(face, &a, &b)) value[0] += a;
}

void body_bc(const FACE_W* face, double* value, int8_t* wtype);

}  // namespace

bool find_face_bc_entry(const FACE_W* face, int32_t* subtype, CFeatureParams** object, double** values) {
  const SFaceConditionList* list = face_condition_list(face);
  const int32_t k = first_condition_or_fan(list);
  if (k < 0) return false;
  *object = list->entries[k].feature;
  *subtype = subtype_of(*object);
  *values = list->Values(k);
  return true;
}

double wall_temperature_share(const FACE_W* face) {
  const SFaceConditionList* list = face_condition_list(face);
  const int32_t k = first_condition_entry(list, RK_BOUNDARY_CONDITION);
  if (k < 0) return 1.0;
  const auto* bc = static_cast<const CBoundaryCondition*>(list->entries[k].feature);
  if (!bc->HoldsWallTemperature()) return 1.0;
  return std::clamp(covered_fraction(face, list->Values(k), list->entries[k].valueCount), 0.0, 1.0);
}

int32_t get_bc_rotating_pressure_flag(const FACE_W* face) {
  const SFaceConditionList* list = face_condition_list(face);
  const int32_t k = first_condition_entry(list, RK_BOUNDARY_CONDITION);
  return k < 0 ? 0 : static_cast<CBoundaryCondition*>(list->entries[k].feature)->pressureInRotatingFrame;
}

void BodyBC(const FACE_W* face, double* value, int8_t* wtype) {
  body_bc(face, value, wtype);
  add_fluid_wall_heat(face, value, *wtype);
}

namespace {

void body_bc(const FACE_W* face, double* value, int8_t* wtype) {
  *wtype = WTYPE_NONE;
  if ((!cv_valid(face->l_cv) || !cv_valid(face->r_cv)) && !face->is_subdom_interface()) {
    *wtype = -3;
    value[0] = 0.0;
  }
  const SFaceConditionList* list = face_condition_list(face);
  if (list != nullptr && stored_state_values(face, list, value, wtype)) return;
  if (face->is_fluid_boundary_side() || face->is_solid_boundary_side()) return domain_side_values(face, value, wtype);
  if (list != nullptr) {
    const int32_t k = first_condition_entry(list, RK_BOUNDARY_CONDITION);
    if (k >= 0) return evaluate_boundary_condition(face, list, k, value, wtype);
    const int32_t fan = first_condition_entry(list, RK_FAN);
    if (fan >= 0) return evaluate_fan(face, list, fan, value, wtype);
    evaluate_surface_sources(face, list, value, wtype);
    if (*wtype != WTYPE_NONE) return;
  }
  default_wall(face, value, wtype);
}

}  // namespace

int32_t body_bc_values(const FACE_W* face, double* values) {
  for (int32_t i = 0; i < FACE_STATE_SIZE; ++i) values[i] = 0.0;
  int8_t wtype = WTYPE_NONE;
  BodyBC(face, values, &wtype);
  return wtype;
}

namespace {

// The condition of an opening face as the boundary values read it: the
// subtype, the record's kind, the mean dynamic pressure of a pressure
// opening (its second accumulator) and the reference direction.
int face_condition_of(const FACE_W* face, SFaceCondition* out) {
  const SFaceConditionList* list = face_condition_list(face);
  const int32_t k = first_condition_or_fan(list);
  if (k < 0) return 0;
  const CFeatureParams* record = list->entries[k].feature;
  out->kind = subtype_of(record);
  out->has_record = 1;
  out->record_type = record->kind;
  if (record->kind == RK_BOUNDARY_CONDITION) out->value31 = static_cast<const CBoundaryCondition*>(record)->accumulators[1];
  const double* values = list->Values(k);
  out->has_dir = values != nullptr && list->entries[k].valueCount >= 3 ? 1 : 0;
  for (int i = 0; out->has_dir && i < 3; ++i) out->dir[i] = values[i];
  return 1;
}

// Parameter `id` of the face's fan at the face centre in the fan's first
// coordinate system; 0 when the face has no fan or the fan not the
// parameter.
int fan_param_of(const FACE_W* face, int32_t id, double* value) {
  const SFaceConditionList* list = face_condition_list(face);
  const int32_t k = first_condition_entry(list, RK_FAN);
  if (k < 0) return 0;
  const CFan& fan = *static_cast<const CFan*>(list->entries[k].feature);
  double point[8] = {};
  to_cylindrical_coords(fan.cylinderAxis, fan.coordinates, face->crd, point);
  return fan.EvaluateParam(id, point, value);
}

double body_bc_value(const FACE_W* face, int32_t* kind) {
  double values[FACE_STATE_SIZE];
  *kind = body_bc_values(face, values);
  return values[0];
}

// The volume sources of a fluid cell's variables for the flow equations,
// at most one per flow variable (the step size does not enter).
int volume_sources_of(const CV* cv, const double centre[3], double /*dt*/, double* S) {
  double source[26];
  calc_volume_sources(cv, centre, source);
  const int32_t n = cv->subdomain != nullptr ? std::min(cv->subdomain->n_active, FLOWPAR_MAX) : 6;
  for (int32_t k = 0; k < n; ++k) S[k] += source[k];
  return 1;
}

// The sources of the rotating frame of a cell, added to S: the centrifugal
// force in the momentum slots (the Coriolis force acts implicitly).
int rotation_sources_of(const CV* cv, double* S) {
  double F[3];
  calc_centrifugal_force(cv, F);
  for (int i = 0; i < 3; ++i) S[1 + i] += F[i];
  return 1;
}

// The radiative heat of a wall face at T per unit area: absorbed less the
// linearised emission, a - b T with b the emission coefficient per area;
// none unless the run has radiation.
int face_radiation_law(const FACE_W* face, double T, double* a, double* b) {
  if (RadiationRun == 0) return 0;
  return face_radiation_input(face_radiation_of(face, T), T, true, a, b);
}

// The boundary-layer row that the wall-layer pass keeps for a real-wall
// face; null when the face has none.
const double* wall_layer_row(const FACE_W* face) {
  if (p_frw == nullptr || Face_frw.fid_map == nullptr || face == nullptr || face->fid < 0 || face->fid >= nFw_total)
    return nullptr;
  const int32_t slot = Face_frw.fid_map[face->fid];
  return slot >= 0 && slot < Face_frw.count ? p_frw[slot] : nullptr;
}

// Sigma and Sigma_T of a wall face at the step now running, from the run's
// blending settings and the face's boundary-layer row.
void face_bl_sigma(const FACE_W* face, double delta, double delta_T, double gap, double h, double* sigma,
                   double* sigma_T) {
  calc_bl_sigma_at(bl_blend_settings(a_arr), face, wall_layer_row(face), CurrentIteration, delta, delta_T, gap, h,
                   sigma, sigma_T);
}

}  // namespace

void bind_condition_services() {
  opening_reports_reset();
  fan_table_free();
  bind_fan_services();
  FlowServices.face_bc_value = body_bc_value;
  FlowServices.face_bc_values = body_bc_values;
  FlowServices.wall_velocity = face_wall_velocity;
  FlowServices.wall_motion_at = face_wall_motion_at;
  FlowServices.wall_friction_vector = face_wall_friction_vector;
  FlowServices.face_thermal_resistance = face_contact_resistance;
  FlowServices.volume_source_value = cell_volume_source_value;
  FlowServices.volume_sources = volume_sources_of;
  FlowServices.rotation_sources = rotation_sources_of;
  FlowServices.turbulence_source = cell_turbulence_source;
  FlowServices.porous_momentum = cell_porous_momentum;
  FlowServices.cell_porosities = fill_cell_porosities;
  FlowServices.face_condition = face_condition_of;
  FlowServices.fan_param = fan_param_of;
  FlowServices.volume_heat_law = cell_volume_heat_law;
  FlowServices.face_heat_law = face_source_heat_law;
  FlowServices.radiation_law = face_radiation_law;
  FlowServices.radiation_net = rad_face_net_flux;
  FlowServices.radiation_leaving = rad_face_leaving_flux;
  FlowServices.opening_tangential_velocity = fan_face_velocity;
  FlowServices.bl_sigma = face_bl_sigma;
  turbulent_wall_viscosity = cell_wall_viscosity;
  bind_wall_layer_services();
  bind_nonnewton_services();
}
