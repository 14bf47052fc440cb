// Kinematic and coordinate evaluators: the velocity in the inertial frame
// and in the frame in which the cell's region is solved, its components,
// its parts along a reference direction and about a rotation axis, the
// peripheral velocity of the rotating frame and the coordinates of the
// point.
//
// The frame velocity of a rotating axis (O, a, Omega) at x is
// w = Omega (a x r_perp) with r_perp the part of x - O normal to the axis:
// the velocity in the inertial frame is the solved velocity plus w. (The
// solver's calc_Urot gives -w, the velocity of a point at rest as seen
// from the rotating frame, so it is not used here.)
#include <cmath>

#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"

namespace {

constexpr double kPi = 3.141592653589793;

enum class ERotCase { global, regional, none };

struct SAxis {
  double O[3];
  double a[3];
  double omega;
};

bool any_region_rotates() {
  for (int32_t i = 0; i < nSubdom; ++i) {
    if (Subdom[i].rotating != 0) return true;
  }
  return false;
}

// The rotation case of the place and its axis (the z axis through the
// origin, at rest, in case none).
ERotCase rotation_case(const SFpInfo* p, SAxis* axis) {
  if (FlowSwitches.global_rotation != 0) {
    for (int i = 0; i < 3; ++i) {
      axis->O[i] = FlowSwitches.rot_origin[i];
      axis->a[i] = FlowSwitches.rot_axis[i];
    }
    axis->omega = FlowSwitches.rot_omega;
    return ERotCase::global;
  }
  const SUBDOMAIN* sd = fpar_region(p);
  if (sd != nullptr && sd->rotating != 0 && any_region_rotates()) {
    for (int i = 0; i < 3; ++i) {
      axis->O[i] = sd->axis_origin[i];
      axis->a[i] = sd->axis_dir[i];
    }
    axis->omega = get_rotation_omega(p->cv);
    return ERotCase::regional;
  }
  *axis = {{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 0.0};
  return ERotCase::none;
}

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double len3(const double a[3]) { return std::sqrt(dot3(a, a)); }

void perpendicular(const SAxis& ax, const double x[3], double r_perp[3]) {
  const double r[3] = {x[0] - ax.O[0], x[1] - ax.O[1], x[2] - ax.O[2]};
  const double t = dot3(r, ax.a);
  for (int i = 0; i < 3; ++i) r_perp[i] = r[i] - t * ax.a[i];
}

void frame_velocity(const SAxis& ax, const double x[3], double w[3]) {
  double r[3];
  perpendicular(ax, x, r);
  const double* a = ax.a;
  w[0] = (a[1] * r[2] - a[2] * r[1]) * ax.omega;
  w[1] = (a[2] * r[0] - a[0] * r[2]) * ax.omega;
  w[2] = (a[0] * r[1] - a[1] * r[0]) * ax.omega;
}

// The solved velocity u = (U1, U2, U3) / U4; false without a state.
bool solved_velocity(SFpInfo* p, double u[3]) {
  const double* U = p->get_U();
  if (U == nullptr) return false;
  for (int i = 0; i < 3; ++i) u[i] = U[1 + i] / U[4];
  return true;
}

// The frame velocity of the place's case at its point (zero in case none
// or without a point).
ERotCase place_frame_velocity(SFpInfo* p, double w[3]) {
  SAxis ax;
  const ERotCase c = rotation_case(p, &ax);
  w[0] = w[1] = w[2] = 0.0;
  const double* x = p->GetPoint();
  if (c != ERotCase::none && x != nullptr) frame_velocity(ax, x, w);
  return c;
}

void set_result(SFpInfo* p, const double v[3]) {
  for (int i = 0; i < 3; ++i) p->vector[i] = v[i];
  p->value = len3(v);
}

double velocity_component(SFpInfo* p, int i) { return fpar_VelVector(p) != 0.0 ? p->vector[i] : 0.0; }
double rrf_component(SFpInfo* p, int i) {
  fpar_VelRRF(p);
  return p->vector[i];
}

// The velocity along the reference direction's frame: u plus the frame
// velocity in the global and regional cases.
bool directed_velocity(SFpInfo* p, double V[3]) {
  if (!p->dirValid || !solved_velocity(p, V)) return false;
  double w[3];
  place_frame_velocity(p, w);
  for (int i = 0; i < 3; ++i) V[i] += w[i];
  return true;
}

// The circumferential direction e of the place (unnormalized) and the case.
ERotCase circumferential(SFpInfo* p, double e[3]) {
  const ERotCase c = place_frame_velocity(p, e);
  if (c == ERotCase::none) {
    const double* x = p->GetPoint();
    e[0] = x != nullptr ? -x[1] : 0.0;
    e[1] = x != nullptr ? x[0] : 0.0;
    e[2] = 0.0;
  }
  return c;
}

}  // namespace

void region_frame_velocity(const SUBDOMAIN* sd, double omega, const double x[3], double out[3]) {
  SAxis ax;
  for (int i = 0; i < 3; ++i) {
    ax.O[i] = sd->axis_origin[i];
    ax.a[i] = sd->axis_dir[i];
  }
  ax.omega = omega;
  frame_velocity(ax, x, out);
}

double fpar_VelVector(SFpInfo* p) {
  const double* U = p->get_U();
  if (U == nullptr) {
    const double zero[3] = {0.0, 0.0, 0.0};
    set_result(p, zero);
    return 0.0;
  }
  const double rho = U[4];
  SAxis ax;
  const ERotCase c = rotation_case(p, &ax);
  const double* x = p->GetPoint();
  double V[3];
  if (c == ERotCase::global) {
    double w[3] = {0.0, 0.0, 0.0};
    if (x != nullptr) frame_velocity(ax, x, w);
    for (int i = 0; i < 3; ++i) V[i] = (U[1 + i] + rho * w[i]) / rho;
  } else if (p->cv != nullptr && p->cv->subdomain != nullptr && p->cv->subdomain->rotating != 0 && x != nullptr) {
    double w[3];
    region_frame_velocity(p->cv->subdomain, get_rotation_omega(p->cv), x, w);
    for (int i = 0; i < 3; ++i) V[i] = (rho * w[i] + U[1 + i]) / rho;
  } else {
    for (int i = 0; i < 3; ++i) V[i] = U[1 + i] / rho;
  }
  set_result(p, V);
  return 1.0;
}

double fpar_Vel(SFpInfo* p) { return fpar_VelVector(p) != 0.0 ? p->value : 0.0; }
double fpar_Vx(SFpInfo* p) { return velocity_component(p, 0); }
double fpar_Vy(SFpInfo* p) { return velocity_component(p, 1); }
double fpar_Vz(SFpInfo* p) { return velocity_component(p, 2); }

double fpar_VelRRFVector(SFpInfo* p) {
  double u[3] = {0.0, 0.0, 0.0};
  const bool ok = solved_velocity(p, u);
  set_result(p, u);
  return ok ? 1.0 : 0.0;
}

double fpar_VelRRF(SFpInfo* p) {
  fpar_VelRRFVector(p);
  return p->value;
}
double fpar_VxRRF(SFpInfo* p) { return rrf_component(p, 0); }
double fpar_VyRRF(SFpInfo* p) { return rrf_component(p, 1); }
double fpar_VzRRF(SFpInfo* p) { return rrf_component(p, 2); }

double fpar_nVel(SFpInfo* p) {
  double V[3];
  return directed_velocity(p, V) ? dot3(V, p->dir) : 0.0;
}

double fpar_tVel(SFpInfo* p) {
  double V[3];
  if (!directed_velocity(p, V)) return 0.0;
  const double n = dot3(V, p->dir);
  // Rounding can leave the difference slightly below zero for a velocity
  // along the direction: that is a tangential speed of 0.
  return std::sqrt(std::fmax(0.0, dot3(V, V) - n * n));
}

double fpar_Vaxial(SFpInfo* p) {
  double u[3];
  if (!solved_velocity(p, u)) return 0.0;
  SAxis ax;
  rotation_case(p, &ax);
  return dot3(u, ax.a);
}

double fpar_Vradial(SFpInfo* p) {
  const double* U = p->get_U();
  const double* x = p->GetPoint();
  if (U == nullptr || x == nullptr) return 0.0;
  SAxis ax;
  if (rotation_case(p, &ax) == ERotCase::none) {
    const double r = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    if (r == 0.0) return 0.0;  // on the axis the radial direction is undefined: no radial flow
    return ((U[1] / U[4]) * x[0] + (U[2] / U[4]) * x[1]) / r;
  }
  double r[3];
  perpendicular(ax, x, r);
  const double len = len3(r);
  if (len == 0.0) return 0.0;
  return dot3(r, U + 1) / (len * U[4]);
}

double fpar_Vcircular(SFpInfo* p) {
  double u[3];
  if (!solved_velocity(p, u)) return 0.0;
  double e[3];
  const ERotCase c = circumferential(p, e);
  const double len = len3(e);
  if (len == 0.0) return 0.0;
  if (c == ERotCase::none) return dot3(e, u) / len;
  const double V[3] = {e[0] + u[0], e[1] + u[1], e[2] + u[2]};
  return dot3(e, V) / len;
}

double fpar_VcircularRRF(SFpInfo* p) {
  double u[3];
  if (!solved_velocity(p, u)) return 0.0;
  double e[3];
  circumferential(p, e);
  const double len = len3(e);
  return len == 0.0 ? 0.0 : dot3(e, u) / len;
}

double fpar_OmegaR(SFpInfo* p) {
  double w[3];
  if (place_frame_velocity(p, w) == ERotCase::none) return 0.0;
  return len3(w);
}

double fpar_dX(SFpInfo* p) {
  const double* x = p->GetPoint();
  return x != nullptr ? x[0] : 0.0;
}
double fpar_dY(SFpInfo* p) {
  const double* x = p->GetPoint();
  return x != nullptr ? x[1] : 0.0;
}
double fpar_dZ(SFpInfo* p) {
  const double* x = p->GetPoint();
  return x != nullptr ? x[2] : 0.0;
}

double fpar_cPhi(SFpInfo* p) {
  const double* x = p->GetPoint();
  return x != nullptr ? std::atan2(-x[1], -x[0]) + kPi : 0.0;
}

double fpar_cR(SFpInfo* p) {
  const double* x = p->GetPoint();
  return x != nullptr ? std::sqrt(x[0] * x[0] + x[1] * x[1]) : 0.0;
}

double fpar_sThe(SFpInfo* p) {
  const double* x = p->GetPoint();
  return x != nullptr ? std::atan2(x[2], std::sqrt(x[0] * x[0] + x[1] * x[1])) : 0.0;
}

double fpar_sR(SFpInfo* p) {
  const double* x = p->GetPoint();
  return x != nullptr ? len3(x) : 0.0;
}

double fpar_zero(SFpInfo*) { return 0.0; }
