/*
 * Weighs how closely the fluid of each rotating cell keeps to the frame's momentum, and sums face
 * flows into a net outflow per cell. update_weight_WR first gives each cell its own weight through
 * cell_weight and calc_weight_WR, and only then averages and logs by subdomain, since both of
 * those read the filled array. The arrays are indexed by position in pFCV, and the divergence also
 * needs a cell's id to be that position.
 */
#include "solver/core/c_rotation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/services/c_solver_log.h"
#include "solver/core/c_paged_array.h"
#include "solver/core/c_subdom.h"

namespace {

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool rotates(const CV* cv) { return cv->subdomain->rotating != 0; }

double cell_weight(const CV* cv) {
  if (!rotates(cv)) return 0.0;
  double U_W[3];
  calc_Urot(nullptr, cv, cv->U[4], U_W);
  return calc_weight_WR(cv, U_W, cv->U + 1);
}

// A non-Newtonian rotating subdomain takes one weight: the volume-weighted
// mean of its cells' weights.
void average_subdomain(double* weight, int32_t g) {
  double volume = 0.0, sum = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    if (pFCV[i]->subdomain->index != g) continue;
    const double v = pFCV[i]->get_volume();
    volume += v;
    sum += v * weight[i];
  }
  if (volume == 0.0) return;
  for (int32_t i = 0; i < nFCV; ++i)
    if (pFCV[i]->subdomain->index == g) weight[i] = sum / volume;
}

void log_subdomain_range(const double* weight, int32_t g) {
  double low = 1e40, high = -1e40;
  for (int32_t i = 0; i < nFCV; ++i) {
    if (pFCV[i]->subdomain->index != g) continue;
    low = std::min(low, weight[i]);
    high = std::max(high, weight[i]);
  }
  slv_printf("ROTATION[nsd=%ld]: min,max weight_WR[]= %g,  %g\n", static_cast<long>(g), low, high);
}

}  // namespace

double calc_weight_WR(const CV* cell, const double U_W[3], const double M[3]) {
  const double* a = cell->subdomain->axis_dir;
  const double along = dot(M, a);
  double diff[3];
  // Only momentum across the axis counts, so the part of M along axis_dir is taken out first; this
  // needs axis_dir to be a unit vector.
  for (int k = 0; k < 3; ++k) diff[k] = M[k] - along * a[k] - U_W[k];
  const double d2 = dot(diff, diff);
  const double u2 = dot(U_W, U_W);
  // Squared lengths are compared, so no root is needed yet. With u2 zero one of the two tests
  // returns, and the division below is not reached.
  if (9.0 * d2 <= u2) return 1.0;
  if (9.0 * d2 >= 4.0 * u2) return 0.0;
  // At d/|U_W| = 1/3 the sine is -1 and the weight 1, at 1/2 the weight is 0.5, and at 2/3 it is
  // 0, so the curve meets both limits.
  return (1.0 - std::sin((std::sqrt(d2 / u2) - 0.5) * 3.0 * std::numbers::pi)) / 2.0;
}

void update_weight_WR(double* weight) {
  for (int32_t i = 0; i < nFCV; ++i) weight[i] = cell_weight(pFCV[i]);
  for (int32_t g = 0; g < nSubdom; ++g) {
    if (Subdom[g].rotating == 0) continue;
    if (Subdom[g].NONNEWTON != 0) average_subdomain(weight, g);
    log_subdomain_range(weight, g);
  }
}

void calc_face_flux_divergence(const CPagedArray* f, CPagedArray* out) {
  // Cleared in a pass of its own because the main loop also writes to the cell beyond a face,
  // which may come later than i.
  for (int32_t i = 0; i < nFCV; ++i) *out->At(i) = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    for (int side = 1; side < 6; side += 2)
      for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
        const FACE_A* fa = cv->fa[k];
        const CV* beyond = fa->cv0 == cv ? fa->cv1 : fa->cv0;
        const double flow = fa->get_area() * *f->At(fa->get_index());
        *out->At(i) += flow;
        *out->At(beyond->id) -= flow;
      }
    for (int k = 0; k < cv->n_fw; ++k) {
      const FACE_W* w = cv->fw[k];
      *out->At(i) -= w->area * dot(w->normal, cv->U + 1);
    }
  }
}
