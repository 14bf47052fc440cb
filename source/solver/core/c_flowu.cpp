// Boundary fluxes for results and fan sums. See c_flowu.h.
#include "solver/core/c_flowu.h"

#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "solver/core/c_compress.h"
#include "solver/core/c_compress_flux.h"
#include "solver/core/c_init_cond.h"

int32_t FlowU_stride = 2;
double OpeningFlowTotal = 0.0;
// Optional per-wall amount subtracted from the wall coefficient in the shear; null counts as 0.
double* Separation_tau_frw = nullptr;

namespace {

const char* const kModule = "source/SOLVER/solver/c_flowu";

double* flowu_rows(EFlowUArray which) {
  switch (which) {
    case FLOWU_FO: return FlowU_fo;
    case FLOWU_FRW: return FlowU_frw;
    case FLOWU_SRW: return FlowU_srw;
    default: return FlowU_ss;
  }
}

// The fluid cell of a boundary face: its valid non-solid side.
const CV* fluid_cell(const FACE_W* face) {
  // The right cell is preferred; the left one is returned without a check, so the caller must pass
  // a face with a fluid side.
  if (cv_valid(face->r_cv) && !face->r_cv->is_solid()) return face->r_cv;
  return face->l_cv;
}

// u over a boundary density; a row without a positive density carries no flow.
double per_density(double u, double rho) { return rho > 0.0 ? u / rho : 0.0; }

}  // namespace

// Drops the value silently when the array is absent, the index is negative, or the slot or
// position lies outside the storage, so callers need not test for these.
void store_flowu_value(EFlowUArray which, int32_t index, int slot, double value) {
  double* rows = flowu_rows(which);
  if (rows == nullptr || index < 0 || slot >= FlowU_stride) return;
  // Widened before multiplying so that large face counts do not overflow 32 bits. With stride 2,
  // index 3 and slot 1 give position 7; FlowU_count is therefore a number of doubles, not of rows.
  const int64_t at = static_cast<int64_t>(index) * FlowU_stride + slot;
  if (at < FlowU_count[which]) rows[at] = value;
}

void store_flowu_row(EFlowUArray which, int32_t index, double slot0, double slot1) {
  store_flowu_value(which, index, 0, slot0);
  store_flowu_value(which, index, 1, slot1);
}

double calc_FlowU_at_opening(const FACE_W* face) {
  // A face that is not a listed opening gets -1 here, which leads to code -1 and the default
  // branch.
  const int32_t o = Face_fo.fid_map != nullptr ? Face_fo.fid_map[face->fid] : -1;
  const int code = o >= 0 && fw_U != nullptr ? fw_WType[face->fid] : -1;
  const double* U = fluid_cell(face)->U;
  const double* B = code >= 0 ? fw_U[face->fid] : nullptr;
  const double un = code >= 0 ? Uwn_fo[o] : 0.0;
  const double* inner = B;
  const double* outer = U;
  double s = 0.0;
  switch (code) {
    case 3:
      // Uwn_fo is a mass flux density, so dividing by a density gives the velocity: the boundary's
      // for inflow, the cell's for outflow.
      s = InletBC[o] != 0 ? per_density(un, B[4]) : un / U[4];
      break;
    case 4:
      // Both arguments of the upwind flux are made the same state, the boundary row for inflow and
      // the cell for outflow, so the upwind choice cannot mix them.
      if (InletBC[o] != 0) {
        s = per_density(un, B[4]);
        outer = B;
      } else {
        s = un / U[4];
        inner = U;
      }
      break;
    case 5:
      // The fan's boundary momentum does not enter the mass and heat fluxes.
      s = per_density(un, B[4]);
      break;
    default:
      slv_printf("ERROR:%s(%d): calc_FlowU_at_opening()\n", kModule, 376);
      store_flowu_row(FLOWU_FO, o, 0.0, 0.0);
      return 0.0;
  }
  double m = 0.0, h = 0.0;
  upwind_flux_at_opening(inner, outer, s, s, &m, &h);
  store_flowu_row(FLOWU_FO, o, h, m);
  // The magnitude is returned, so sum_opening_flow adds inflow and outflow: 2 in and 2 out total
  // 4, not 0.
  return std::fabs(m * face->area);
}

void sum_opening_flow() {
  OpeningFlowTotal = 0.0;
  for (int32_t o = 0; o < Face_fo.count; ++o) OpeningFlowTotal += calc_FlowU_at_opening(Face_fo.faces[o]);
}

int32_t calc_wall_shear_frw() {
  for (int32_t j = 0; j < Face_frw.count; ++j) {
    const FACE_W* face = Face_frw.faces[j];
    const int8_t code = fw_WType[face->fid];
    // Walls with other codes store this 0, which overwrites any earlier shear.
    double shear = 0.0;
    if (code >= -4 && code <= -1) {
      const CV* cell = fluid_cell(face);
      const double* U = cell->U;
      const double sign = face->r_cv == cell ? 1.0 : -1.0;
      double w[3];
      get_wall_velocity(face, w);
      double wn = 0.0;
      for (int k = 0; k < 3; ++k) wn += w[k] * sign * face->normal[k];
      // Removes the normal part of the wall velocity. The sign enters twice and cancels, so the
      // result does not depend on which side the fluid lies.
      for (int k = 0; k < 3; ++k) w[k] -= wn * sign * face->normal[k];
      if (I_arr[84] != 0) {
        double f[3];
        calc_wall_friction_vector(face, w, f);
        for (int k = 0; k < 3; ++k) w[k] += f[k];
      }
      const double a = alpha_frw[1] != nullptr ? alpha_frw[1][j] : 0.0;
      const double s = Separation_tau_frw != nullptr ? Separation_tau_frw[j] : 0.0;
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) {
        // Shear is the coefficient times the momentum relative to the wall: with a = 0.5, s = 0.1
        // and a difference of (3, 4, 0) the sum gives 0.4 * 5 = 2.
        const double t = (a - s) * (U[k + 1] - U[4] * w[k]);
        sum += t * t;
      }
      shear = std::sqrt(sum);
    }
    // Only slot 1 is written, so the value in slot 0 of the row survives.
    store_flowu_value(FLOWU_FRW, j, 1, shear);
  }
  return Face_frw.count;
}
