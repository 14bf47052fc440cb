/*
 * Computes heat conduction coefficients of faces from cell conductivities, distances to the face
 * and thermal resistances. principal_of fetches a cell's conductivities, along projects them on a
 * direction, and the lambda functions apply this to a wall face or to the blend of two cells at an
 * a-face. The coefficient functions then add layers in series, each as distance over conductivity.
 * The results differ in scale: some are conductivities, some are per unit area, and some already
 * include the face area.
 */
#include "solver/core/c_tsolid.h"

#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/v_lambda_s.h"
#include "common/services/c_solver_log.h"

namespace {

// The source path that the diagnostics name.
constexpr const char* kSourcePath = "source/SOLVER/solver/c_tsolid";
// Resistances above this stop the heat altogether.
constexpr double kInsulating = 1e20;
// Conductivities below this conduct nothing at a wall.
constexpr double kNoConduction = 1e-16;

// The principal conductivities and directions of a cell's material.
struct SPrincipal {
  double lambda[3] = {0.0, 0.0, 0.0};
  double dirs[3][3] = {};
  int32_t count = 1;
  bool directional = false;
};

SPrincipal principal_of(const CV* cell) {
  SPrincipal p;
  p.directional = calc_cv_lambda_s(cell, p.lambda, &p.count, p.dirs) != 0;
  return p;
}

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Conductivity along the unit vector v; the plain value when isotropic.
double along(const SPrincipal& p, const double v[3]) {
  if (!p.directional) return p.lambda[0];
  double sum = 0.0;
  // Squared cosines weight the conductivities: with 10 along x and 2 along y, v = (0.6, 0.8, 0)
  // gives 3.6 + 1.28 = 4.88.
  for (int m = 0; m < p.count; ++m) sum += p.lambda[m] * dot3(v, p.dirs[m]) * dot3(v, p.dirs[m]);
  return sum;
}

// The two cells of an a-face combined component by component, weighted by
// their distances from the face.
SPrincipal aface_principal(const FACE_A* face) {
  const SPrincipal a = principal_of(face->cv0), b = principal_of(face->cv1);
  const double d0 = face->get_dist_cv0(), d1 = face->get_dist_cv1();
  SPrincipal f = a;
  for (int m = 0; m < 3; ++m) {
    const bool both = a.lambda[m] != 0.0 && b.lambda[m] != 0.0;
    // Series blend: equal distances with conductivities 1 and 3 give 2 / (1 + 1/3) = 1.5. A zero
    // on either side blocks the heat and must not reach the division.
    f.lambda[m] = both ? (d0 + d1) / (d0 / a.lambda[m] + d1 / b.lambda[m]) : 0.0;
  }
  return f;
}

bool is_solid_cell(const CV* cv) { return cv_valid(cv) && cv->is_solid(); }

// delta/lambda of one side, infinite for a side that does not conduct.
double side_resistance(double delta, double lambda) { return lambda > 0.0 ? delta / lambda : INFINITY; }

}  // namespace

int8_t ts_face_kind(const FACE_W* face) { return fw_WType != nullptr ? fw_WType[face->fid] : 0; }

double lambda_wface(const FACE_W* face, int side) {
  const CV* cell = side == 0 ? face->l_cv : face->r_cv;
  if (cell == nullptr) return 0.0;
  return along(principal_of(cell), face->normal);
}

double lambda_cell_face(const CV* cell, const FACE_W* face) {
  if (face == nullptr) return 0.0;
  return along(principal_of(cell), face->normal);
}

double lambda_aface(const FACE_A* face) {
  double axis[3] = {0.0, 0.0, 0.0};
  axis[face->get_axis()] = 1.0;
  return along(aface_principal(face), axis);
}

void lambda_dir(const FACE_A* face, const double d[3], double out[2]) {
  const SPrincipal p = aface_principal(face);
  const int a = face->get_axis();
  // The face axis less its projection on d, which must have unit length: d = (0.6, 0.8, 0) on axis
  // 0 gives (0.64, -0.48, 0), scaled below to (0.8, -0.6, 0). With d along the axis nothing is
  // left and v becomes zero.
  double v[3] = {-d[a] * d[0], -d[a] * d[1], -d[a] * d[2]};
  v[a] += 1.0;
  const double len = std::sqrt(dot3(v, v));
  for (double& x : v) x = len > 0.0 ? x / len : 0.0;
  out[0] = along(p, d);
  out[1] = along(p, v);
}

void lambda_cell_axes(const CV* cell, const double n[3], double out[2]) {
  const SPrincipal p = principal_of(cell);
  if (!p.directional) {
    out[0] = out[1] = p.lambda[0];
    return;
  }
  out[0] = out[1] = 0.0;
  int first = -1;
  // The first principal direction within 60 degrees of n counts as the normal one; out[1] then
  // takes the first of the others.
  for (int m = 0; m < p.count && first < 0; ++m)
    if (std::fabs(dot3(n, p.dirs[m])) > 0.5) first = m;
  if (first >= 0) out[0] = p.lambda[first];
  for (int m = 0; m < p.count; ++m)
    if (m != first) {
      out[1] = p.lambda[m];
      break;
    }
}

double get_h_dc(const FACE_W* face) {
  const double R = get_face_thermal_resistance(face);
  const double d0 = face->get_dist_cv0(), l0 = lambda_wface(face, 0);
  const CV* far = face->r_cv;
  if (!cv_valid(far) || (is_solid_cell(face->l_cv) && !far->is_solid())) {
    if (cv_valid(far) && l0 == 0.0) return 0.0;
    // This is an effective conductivity over d0, not a conductance: d0 = 0.002, conductivity 20
    // and R = 1e-4 give 0.002 / 2e-4 = 10.
    return d0 / (R + side_resistance(d0, l0));
  }
  if (is_solid_cell(face->l_cv) && far->is_solid()) {
    const double d1 = face->get_dist_cv1(), l1 = lambda_wface(face, 1);
    return (d0 + d1) / (R + side_resistance(d1, l1) + side_resistance(d0, l0));
  }
  slv_printf("ERROR: unexpected face in get_h_dc %s(%d)\n", kSourcePath, __LINE__);
  return 0.0;
}

double wall_conductance(const FACE_W* face) {
  const double R = get_face_thermal_resistance(face);
  const double l0 = lambda_wface(face, 0);
  // Written as negated comparisons so that a NaN also ends in zero conductance.
  if (!(l0 >= kNoConduction) || !(R <= kInsulating)) return 0.0;
  return 1.0 / (R + face->get_dist_cv0() / l0);
}

double ss_contact_coeff(const FACE_W* face) {
  if (ts_face_kind(face) != TS_CONTACT) {
    slv_printf("Error %s(%d)", kSourcePath, __LINE__);
    return 0.0;
  }
  const double R = get_face_thermal_resistance(face);
  if (!(R <= kInsulating)) return 0.0;
  const double r0 = side_resistance(face->get_dist_cv0(), lambda_wface(face, 0));
  const double r1 = side_resistance(face->get_dist_cv1(), lambda_wface(face, 1));
  return face->area / (R + r1 + r0);
}

double wall_coeff(const FACE_W* face) {
  if (ts_face_kind(face) != TS_WALL_TEMPERATURE) {
    slv_printf("Error %s(%d)\n", kSourcePath, __LINE__);
    return 0.0;
  }
  // Unlike ss_contact_coeff, no thermal resistance enters here, only the layer between the cell
  // and the face.
  return lambda_wface(face, 0) * face->area / face->get_dist_cv0();
}
