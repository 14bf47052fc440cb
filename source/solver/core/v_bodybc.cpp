#include "solver/core/v_bodybc.h"

#include <cmath>
#include <numbers>

#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_frame_utils.h"
#include "solver/dll/c_ambientpar.h"

namespace {

// The in-plane pair (a, b) and the axial coordinate c of each axis.
constexpr int kPlane[3][3] = {{1, 2, 0}, {2, 0, 1}, {0, 1, 2}};

}  // namespace

int to_cylindrical_coords(int32_t axisType, const double* block, const double point[3], double out[6]) {
  transform_point(block, point, out);
  const int* axes = kPlane[axisType >= 0 && axisType <= 2 ? axisType : 0];
  const double a = out[axes[0]], b = out[axes[1]], c = out[axes[2]];
  const double r = std::sqrt(a * a + b * b);
  double angle = r > 0.0 ? std::asin(b / r) : 0.0;
  if (a < 0.0) {
    angle = std::numbers::pi - angle;
  } else if (b < 0.0) {
    angle += 2.0 * std::numbers::pi;
  }
  const double length = std::sqrt(a * a + b * b + c * c);
  out[PT_R] = r;
  out[PT_PHI] = angle;
  out[PT_THETA] = length > 0.0 ? std::acos(c / length) : 0.0;
  return 1;
}

void apply_coord_rotation(const double* block, const double v[3], double out[3]) {
  const double x = v[0], y = v[1], z = v[2];
  for (int i = 0; i < 3; ++i) out[i] = block[3 * i] * x + block[3 * i + 1] * y + block[3 * i + 2] * z;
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
