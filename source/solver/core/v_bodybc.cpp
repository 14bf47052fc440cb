/*
 * Turns boundary-condition settings into what a face stores: up to a few numbers in `value` and a
 * code in `wtype` that says how to read them. Here -1 goes with a temperature, -3 with a heat
 * flux, and -4 with a coefficient followed by an outer temperature. The functions that return 0 do
 * so before writing, so the caller's value and code survive a refusal. The other routines supply
 * the geometry and frame corrections: condition-local coordinates, rotation velocity, mass flux
 * and opening pressure.
 */
#include "solver/core/v_bodybc.h"

#include <cmath>
#include <numbers>

#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_frame_utils.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/services/c_solver_log.h"
#include "solver/dll/c_ambientpar.h"

namespace {

constexpr const char* kModule = "source/SOLVER/solver/v_bodybc";

// The in-plane pair and the axial coordinate of a local point.
void axis_components(int32_t axis_type, const double p[3], double* a, double* b, double* c) {
  // The cyclic order keeps the three coordinates right-handed: axis 1 gives a = z, b = x and c =
  // y, so angles grow counterclockwise about the positive axis.
  const int32_t ia = (axis_type + 1) % 3, ib = (axis_type + 2) % 3;
  *a = p[ia];
  *b = p[ib];
  *c = p[axis_type];
}

void heat_flux_wall(double flux, double* value, int8_t* wtype) {
  value[0] = flux;
  *wtype = -3;
}

// A temperature alone fixes the wall temperature. With a coefficient, a conjugate run stores
// coefficient and outer temperature and refuses a wall temperature as well, while any other run
// needs the wall temperature to form a flux. With neither given it returns 0 without a log line.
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
  // The flux is positive when the wall is hotter than the outside: 350 against 300 with a
  // coefficient of 10 gives 500.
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
  // This is the cross product of omega times the axis with the arm from the axis origin. About z
  // with omega 2, an arm of (1, 0, 0) gives (0, 2, 0). The speed is right only if axis_dir has
  // unit length.
  out[0] = sd->omega * (a[1] * d[2] - a[2] * d[1]);
  out[1] = sd->omega * (a[2] * d[0] - a[0] * d[2]);
  out[2] = sd->omega * (a[0] * d[1] - a[1] * d[0]);
}

int to_cylindrical_coords(int32_t axis_type, const double* block, const double point[3],
                          double out[6]) {
  transform_point(block, point, out);
  double a, b, c;
  // An axis type outside 0 to 2 is treated as 0.
  axis_components(axis_type < 0 || axis_type > 2 ? 0 : axis_type, out, &a, &b, &c);
  const double r = std::sqrt(a * a + b * b);
  double angle = r > 0.0 ? std::atan2(b, a) : 0.0;
  // atan2 gives angles from -pi to pi, so negative ones are shifted by a full turn. A tiny
  // negative angle can round to exactly 2 pi in that sum; the next line sends it to 0 to keep the
  // range half open.
  if (angle < 0.0) angle += 2.0 * std::numbers::pi;
  if (angle >= 2.0 * std::numbers::pi) angle = 0.0;
  const double length = std::sqrt(a * a + b * b + c * c);
  out[PT_R] = r;
  out[PT_PHI] = angle;
  out[PT_THETA] = length > 0.0 ? std::acos(c / length) : 0.0;
  return 1;
}

const double* mat3_mul_vec(const double* m, const double v[3], double out[3]) {
  // The copies let `out` be the same array as `v`. The returned pointer is just past the matrix,
  // which in a coordinate block is the origin.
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
    // Pointer subtraction turns the subdomain's substance entry into its index in FSubst, which
    // also indexes the condition's concentrations. A species outside that list keeps the 0.0 set
    // below.
    const ptrdiff_t g = FSubdomainSubst[sd->index][i] - FSubst;
    y[i] = 0.0;
    if (g < 0 || g >= condition->concentrationCount) continue;
    EvaluateDependency(&condition->concentrations[g], point, PhysicalTime, &y[i]);
  }
}

// `values` holds state_size numbers followed by the wall type code, hence the count check against
// state_size + 1. On the wall side only the first number is used, as a temperature, and it must be
// positive.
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
  // Checked before the cast because converting an out-of-range double to int8_t is undefined; the
  // negated form also rejects NaN.
  if (!(code >= -128.0 && code <= 127.0)) return 0;
  const int8_t kind = static_cast<int8_t>(code);
  if (kind == 0) return 0;
  for (int32_t i = 0; i < state_size; ++i) value[i] = values[i];
  *wtype = kind;
  // Codes 4 and from 11 up have their first value passed through calc_P_rel; for other codes it
  // stays as stored.
  if (kind >= 11 || kind == 4) value[0] = calc_P_rel(cv, value[0]);
  return 1;
}

int8_t domain_side_wtype(bool on_cv0_side, int32_t side, int32_t region_flat_axis,
                         int32_t symmetry_mask, int32_t run_flat_axis) {
  // Sides come in pairs per axis, numbered from 1: sides 0 and 1 give axis 1, sides 4 and 5 give
  // axis 3. The symmetry mask has one bit per side, so a mask of 8 marks side 3.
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
    // Unlike 301, this subtype lets a given temperature win over the coefficient, and without one
    // it stores the coefficient pair whether or not the run is conjugate.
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
  // A total rate (type 1) is first spread over the source's whole area, then diluted by the
  // covered share of this face. A rate of 100 over area 2 is 50, and a face one quarter covered
  // gets 12.5. Zero areas give zero flux instead of a division by zero.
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
  // Removes the part along the normal, which must have unit length, with a slight excess so that
  // rounding cannot leave a positive remainder: 2 along the normal becomes about -2e-7.
  for (int i = 0; i < 3; ++i) mass_flux[i] -= along * normal[i] * 1.0000001;
}

double opening_pressure_in_field(double p, bool gravity_on, bool rotating_frame_pressure,
                                 bool rotating_region, double rho_g_r, double centrifugal) {
  // The two corrections need opposite values of rotating_frame_pressure, so at most one of them
  // changes the pressure.
  if (gravity_on && !rotating_frame_pressure) p -= rho_g_r;
  if (rotating_region && rotating_frame_pressure) p += centrifugal;
  return p;
}
