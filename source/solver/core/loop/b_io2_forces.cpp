/*
 * Sums the pressure and shear load on the real walls into SectionHistory, as run totals and per
 * base-cell layer along x. For each face in Face_frw, wall_force takes pressure and velocity from
 * the adjoining fluid cell and shear from FlowU_frw, and layer_of then picks the layer that
 * receives the force. A face's place in Face_frw is also its row in FlowU_frw, so both tables must
 * keep the same order.
 */
#include "solver/core/loop/b_io2_forces.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_block.h"
#include "common/results/b_io_field_tables.h"
#include "common/results/b_io_utils3.h"
#include "common/runtime/m_alloc.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/loop/b_read_config.h"

namespace {

constexpr int kRhoSlot = 4;

// The face's fluid cell with values, the one the wall-loads table takes.
const CV* fluid_cell_of(const FACE_W* f) {
  // The right cell wins when both sides qualify; null means neither side has fluid values.
  if (f->r_cv != nullptr && !f->r_cv->is_solid() && f->r_cv->U != nullptr) return f->r_cv;
  if (f->l_cv != nullptr && !f->l_cv->is_solid() && f->l_cv->U != nullptr) return f->l_cv;
  return nullptr;
}

double static_pressure(const CV* cv) {
  const double* U = cv->U;
  if (CompressibleRun == 0) return U[0];
  const SUBDOMAIN* sd = cv->subdomain;
  const double* species = (sd != nullptr && sd->NC > 0) ? U + sd->first_species : nullptr;
  return calc_P_comp(U[0], U[kRhoSlot], species, real_air_block(U, sd));
}

// The wall shear of real wall j (its place in Face_frw), 0 without a row.
double wall_shear(int32_t j) {
  if (FlowU_frw == nullptr || FlowU_stride < 2) return 0.0;
  // Shear is the second value of a row: with a stride of 4, wall 3 reads index 13.
  const int64_t at = static_cast<int64_t>(j) * FlowU_stride + 1;
  return at < FlowU_count[FLOWU_FRW] ? FlowU_frw[at] : 0.0;
}

// F = -(p n - t) S on wall j.
void wall_force(int32_t j, const FACE_W* f, double F[3]) {
  const CV* cv = fluid_cell_of(f);
  double p = 0.0, u[3] = {0, 0, 0}, tau = 0.0;
  // Without a fluid cell, pressure and shear stay zero and the face adds no load.
  if (cv != nullptr) {
    p = static_pressure(cv);
    const double rho = cv->U[kRhoSlot];
    for (int a = 0; a < 3; ++a) u[a] = rho != 0.0 ? cv->U[1 + a] / rho : 0.0;
    tau = wall_shear(j);
  }
  const double speed = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (int a = 0; a < 3; ++a) {
    // Fluid at rest gives shear no direction, so it is dropped rather than divided by zero.
    const double t = speed > 0.0 ? tau * u[a] / speed : 0.0;
    F[a] = -(p * f->normal[a] - t) * f->area;
  }
}

// The base-cell layer along x that holds x.
int32_t layer_of(double x) {
  const double* X = BasePlanes[0];
  const int32_t nx = nBase[0];
  // With planes 0, 1, 2, 3, x = 1 falls in layer 1, while x = 3 yields 3 and is clamped to 2.
  const int32_t i = static_cast<int32_t>(std::upper_bound(X, X + nx + 1, x) - X) - 1;
  return std::clamp(i, 0, nx - 1);
}

bool have_arrays(SSectionHistory* h, int64_t lines) {
  if (h->flow_centres == nullptr && !alloc_items(&h->flow_centres, 3 * lines, mem__b_io2__Cxyz_x)) return false;
  if (h->flow_areas == nullptr && !alloc_items(&h->flow_areas, lines, mem__b_io2__Sx)) return false;
  return true;
}

}  // namespace

int fill_force_distribution() {
  if (nBase[0] <= 0 || BasePlanes[0] == nullptr) return 1;
  SSectionHistory& h = SectionHistory;
  const int64_t lines = int64_t{nBase[0]} + 1;
  // Must precede the clearing, so that a failed allocation leaves the old totals intact.
  if (!have_arrays(&h, lines)) return 0;
  double* totals = h.totals;
  std::fill(totals, totals + 6, 0.0);
  // One triple per line is cleared but only nBase[0] layers are filled, so the last stays zero.
  std::fill(h.flow_centres, h.flow_centres + 3 * lines, 0.0);
  std::fill(h.flow_areas, h.flow_areas + lines, domain_cross_section());
  for (int32_t j = 0; j < Face_frw.count && Face_frw.faces != nullptr; ++j) {
    const FACE_W* f = Face_frw.faces[j];
    if (f == nullptr) continue;
    double F[3];
    wall_force(j, f, F);
    const double* c = f->crd;
    // Cross product of face centre and force: c = (0, 2, 0) with F = (3, 0, 0) gives M = (0, 0,
    // -6).
    const double M[3] = {c[1] * F[2] - c[2] * F[1], c[2] * F[0] - c[0] * F[2], c[0] * F[1] - c[1] * F[0]};
    double* layer = h.flow_centres + 3 * int64_t{layer_of(c[0])};
    for (int a = 0; a < 3; ++a) {
      totals[a] += F[a];
      totals[3 + a] += M[a];
      layer[a] += F[a];
    }
  }
  return 1;
}
