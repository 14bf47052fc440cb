// Coordinate rows of the results library (see catalogue_rows.h).
#include "viewer/load/catalogue_rows.h"

#include <cmath>
#include <numbers>

#include "common/flowpar/c_refparams.h"
#include "common/flowpar/fpar_catalogue.h"
#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/v_calc_params.h"
#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/load/point_queries.h"

namespace {

// Solver numbers of the coordinate rows.
enum : int32_t {
  kDekX = 81, kDekY = 82, kDekZ = 83, kCylPhi = 84, kCylR = 85, kCylZ = 86, kSphPhi = 87, kSphThe = 88, kSphR = 89
};
// Solver numbers of the Stanton number, the heat-transfer coefficient and
// the shear stress components.
enum : int32_t { kStanton = 17, kHeatTransfer = 18, kShearX = 116, kShearY = 117, kShearZ = 118 };
// Solver numbers of the wall force components.
enum : int32_t { kForceX = 76, kForceY = 77, kForceZ = 78 };
// Below this speed the friction has no direction.
constexpr double kMinSpeed = 1e-10;
// Temperatures closer than this give no heat-transfer coefficient.
constexpr double kMinTemperatureDifference = 1e-10;

// The query's place in the user's coordinate system (the global one while
// that is not active), and the reference axis k with the two others a, b.
struct SPlace {
  double p[3];
  int k, a, b;
};

bool place_of(SFpInfo* q, SPlace* out) {
  const double* x = q->GetPoint();
  if (x == nullptr) return false;
  user_frame_point(x, out->p);
  const int32_t axis = v_int_arr[117];
  out->k = axis >= 0 && axis <= 2 ? axis : 2;
  out->a = (out->k + 1) % 3;
  out->b = (out->k + 2) % 3;
  return true;
}

template <int Axis>
double dek(SFpInfo* q) {
  SPlace s;
  return place_of(q, &s) ? s.p[Axis] : 0.0;
}

double cyl_phi(SFpInfo* q) {
  SPlace s;
  return place_of(q, &s) ? std::atan2(-s.p[s.b], -s.p[s.a]) + std::numbers::pi : 0.0;
}

double cyl_r(SFpInfo* q) {
  SPlace s;
  return place_of(q, &s) ? std::sqrt(s.p[s.a] * s.p[s.a] + s.p[s.b] * s.p[s.b]) : 0.0;
}

double cyl_z(SFpInfo* q) {
  SPlace s;
  return place_of(q, &s) ? s.p[s.k] : 0.0;
}

double sph_the(SFpInfo* q) {
  SPlace s;
  return place_of(q, &s) ? std::atan2(s.p[s.k], std::sqrt(s.p[s.a] * s.p[s.a] + s.p[s.b] * s.p[s.b])) : 0.0;
}

double sph_r(SFpInfo* q) {
  SPlace s;
  return place_of(q, &s) ? std::sqrt(s.p[0] * s.p[0] + s.p[1] * s.p[1] + s.p[2] * s.p[2]) : 0.0;
}

// The wall temperature of a face: its first cv's own temperature when the
// field conducts heat in solids, else the boundary values'.
double wall_temperature(const FACE_W* face) {
  const CV* first = face->l_cv;
  if (field_has_cht() && first != nullptr && first->id >= 0 && first->U != nullptr) return first->U[0];
  double T = UB_DEFAULT_WALL_T;
  UbData.GetWallT(face, 1, &T);
  return T;
}

// Tw - Tref of a wall query: Tref is the project's reference temperature
// of the face once collected, else the solver's of the face's record.
// False without a wall record or for temperatures closer than 1e-10.
bool temperature_difference(SFpInfo* q, double* dT) {
  if (!q->UsurfValid || q->face == nullptr) return false;
  if (RefParams.stale) CollectRefParams(REFPAR_ALL);
  const int32_t w = face_wall_number(q->face);
  const double* record = face_bl_record(q->face);
  if (w < 0 || (RefParams.pdblWallTref == nullptr && record == nullptr)) return false;
  const double reference = RefParams.pdblWallTref != nullptr ? RefParams.pdblWallTref[w] : record[BL_TREF];
  *dT = wall_temperature(q->face) - reference;
  return std::fabs(*dT) > kMinTemperatureDifference;
}

double heat_transfer(SFpInfo* q) {
  double dT = 0.0;
  return temperature_difference(q, &dT) ? std::fabs(q->Usurf[0] / dT) : 0.0;
}

double stanton(SFpInfo* q) {
  double dT = 0.0;
  if (!temperature_difference(q, &dT)) return 0.0;
  q->cv = q->face->r_cv;  // the fluid state behind the wall
  const double velocity = RefParams.GetWallTref(q->face);
  const double density = RefParams.GetTref(q->get_U());
  const double cp = fpar_HC(q);
  if (velocity == 0.0 || density == 0.0 || cp == 0.0) return 0.0;
  return q->Usurf[0] / dT / density / cp / velocity;
}

// The user's z axis through its origin and the place's velocity, for the
// velocity rows about an axis; false where the common catalogue's axis
// holds: the global system, a rotating frame of the whole domain or of the
// place's region, or no state.
struct SAxisVelocity {
  double axis[3], d[3], u[3];
};

bool user_axis_velocity(SFpInfo* q, SAxisVelocity* out) {
  if (v_int_arr[113] != 0 || FlowSwitches.global_rotation != 0) return false;
  const SUBDOMAIN* region = fpar_region(q);
  if (region != nullptr && region->rotating != 0) return false;
  const double* U = q->get_U();
  const double* x = q->GetPoint();
  if (U == nullptr || x == nullptr || U[4] == 0.0) return false;
  for (int i = 0; i < 3; ++i) {
    out->axis[i] = UserFrameMatrix[3 * i + 2];
    out->d[i] = x[i] - UserFrameTranslation[i];
    out->u[i] = U[1 + i] / U[4];
  }
  return true;
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The part of d across the axis.
void across_axis(const SAxisVelocity& v, double r[3]) {
  const double along = dot(v.d, v.axis);
  for (int i = 0; i < 3; ++i) r[i] = v.d[i] - along * v.axis[i];
}

// The velocity along the unit vector of `direction`; 0 on the axis.
double along(const double direction[3], const double u[3]) {
  const double length = std::sqrt(dot(direction, direction));
  return length > 0.0 ? dot(direction, u) / length : 0.0;
}

double axial_velocity(SFpInfo* q) {
  SAxisVelocity v;
  return user_axis_velocity(q, &v) ? dot(v.axis, v.u) : fpar_Vaxial(q);
}

double radial_velocity(SFpInfo* q) {
  SAxisVelocity v;
  if (!user_axis_velocity(q, &v)) return fpar_Vradial(q);
  double r[3];
  across_axis(v, r);
  return along(r, v.u);
}

// The component along axis x r: the circumferential velocity outside any
// rotating frame, in both of its rows.
double user_circumferential(const SAxisVelocity& v) {
  double r[3];
  across_axis(v, r);
  const double e[3] = {v.axis[1] * r[2] - v.axis[2] * r[1], v.axis[2] * r[0] - v.axis[0] * r[2],
                       v.axis[0] * r[1] - v.axis[1] * r[0]};
  return along(e, v.u);
}

double circumferential_velocity(SFpInfo* q) {
  SAxisVelocity v;
  return user_axis_velocity(q, &v) ? user_circumferential(v) : fpar_Vcircular(q);
}

double circumferential_velocity_rrf(SFpInfo* q) {
  SAxisVelocity v;
  return user_axis_velocity(q, &v) ? user_circumferential(v) : fpar_VcircularRRF(q);
}

// The shear stress vector of a wall query: the fluid's velocity relative
// to the wall, without its part along the face normal, scaled to the shear
// value; its components in the user's system while that is active (the
// whole vector is formed in the global system first, so that the normal
// and the wall velocity meet the velocity in one frame).
bool shear_vector(SFpInfo* q, double out[3]) {
  if (!q->UsurfValid || q->face == nullptr) return false;
  const int32_t w = face_wall_number(q->face);
  if (w < 0) return false;
  q->cv = q->face->r_cv;
  const double* U = q->get_U();
  if (U == nullptr || U[4] == 0.0) return false;
  double u[3];
  const double* moving = loaded_wall_velocity(w);
  for (int i = 0; i < 3; ++i) u[i] = U[1 + i] / U[4] - (moving != nullptr ? moving[i] : 0.0);
  const double* n = q->face->normal;
  const double normal = dot(u, n);
  for (int i = 0; i < 3; ++i) u[i] -= normal * n[i];
  const double length = std::sqrt(dot(u, u));
  if (length == 0.0) return false;
  const double tau = q->Usurf[1];
  for (int i = 0; i < 3; ++i) u[i] *= tau / length;
  user_frame_vector(u, out);
  return true;
}

template <int Axis>
double shear(SFpInfo* q) {
  double v[3];
  if (!shear_vector(q, v)) return 0.0;
  for (int i = 0; i < 3; ++i) q->vector[i] = v[i];
  q->value = std::fabs(q->Usurf[1]);
  return v[Axis];
}

// The force per unit area on a wall along an axis: friction against the
// fluid's velocity, whose speed is measured in the user's system, plus the
// static pressure along the normal. Only for walls, not openings.
template <int Axis>
double wall_force(SFpInfo* q) {
  if (!q->UsurfValid || q->face == nullptr || fw_WType == nullptr || q->face->fid < 0 || q->face->fid >= nFw_total ||
      fw_WType[q->face->fid] >= 0)
    return 0.0;
  q->cv = q->face->r_cv;
  const double* U = q->get_U();
  if (U == nullptr || U[4] == 0.0) return 0.0;
  double u[3], inFrame[3];
  for (int i = 0; i < 3; ++i) u[i] = U[1 + i] / U[4];
  user_frame_vector(u, inFrame);
  const double speed = std::sqrt(dot(inFrame, inFrame));
  for (int i = 0; i < 3; ++i) q->vector[i] = inFrame[i];
  q->value = speed;
  const double friction = speed > kMinSpeed ? -(u[Axis] / speed) * q->Usurf[1] : 0.0;
  return friction + fpar_P(q) * q->face->normal[Axis];
}

library_row_fn row_by_number(int32_t slot) {
  switch (slot) {
    case kForceX: return wall_force<0>;
    case kForceY: return wall_force<1>;
    case kForceZ: return wall_force<2>;
    case kShearX: return shear<0>;
    case kShearY: return shear<1>;
    case kShearZ: return shear<2>;
    case kStanton: return stanton;
    case kHeatTransfer: return heat_transfer;
    case kDekX: return dek<0>;
    case kDekY: return dek<1>;
    case kDekZ: return dek<2>;
    case kCylPhi:
    case kSphPhi: return cyl_phi;
    case kCylR: return cyl_r;
    case kCylZ: return cyl_z;
    case kSphThe: return sph_the;
    case kSphR: return sph_r;
    default: return nullptr;
  }
}

}  // namespace

library_row_fn library_catalogue_row(const SFparDesc& row) {
  // Two velocity rows share a solver number: they are told apart by their
  // common evaluator.
  if (row.eval == fpar_Vaxial) return axial_velocity;
  if (row.eval == fpar_Vradial) return radial_velocity;
  if (row.eval == fpar_Vcircular) return circumferential_velocity;
  if (row.eval == fpar_VcircularRRF) return circumferential_velocity_rrf;
  return row_by_number(row.slot);
}
