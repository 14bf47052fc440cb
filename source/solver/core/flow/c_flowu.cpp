// Boundary fluxes for results and fan sums. See c_flowu.h.
#include "solver/core/flow/c_flowu.h"

#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_fn.h"
#include "common/mesh/3d_brick.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_compress_flux.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/models/v_fan_table.h"
#include "solver/core/models/v_wall_functions.h"

int32_t FlowU_stride = 2;
int32_t FlowU_srw_stride = 1;
double OpeningFlowTotal = 0.0;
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
  if (cv_valid(face->r_cv) && !face->r_cv->is_solid()) return face->r_cv;
  return face->l_cv;
}

int32_t stride_of(EFlowUArray which) {
  switch (which) {
    case FLOWU_SRW: return FlowU_srw_stride;
    case FLOWU_SS: return FlowU_ss_layout;
    default: return FlowU_stride;
  }
}

// The row of a FlowU array with the array's stride and count checked;
// null when the row is not there in full.
double* flowu_row(EFlowUArray which, int32_t index) {
  double* rows = flowu_rows(which);
  const int32_t stride = stride_of(which);
  if (rows == nullptr || index < 0 || stride < 1) return nullptr;
  const int64_t at = static_cast<int64_t>(index) * stride;
  return at + stride <= FlowU_count[which] ? rows + at : nullptr;
}

// u over a boundary density; a row without a positive density carries no flow.
double per_density(double u, double rho) { return rho > 0.0 ? u / rho : 0.0; }

}  // namespace

void store_flowu_value(EFlowUArray which, int32_t index, int slot, double value) {
  double* row = flowu_row(which, index);
  if (row != nullptr && slot < stride_of(which)) row[slot] = value;
}

void store_flowu_row(EFlowUArray which, int32_t index, double slot0, double slot1) {
  store_flowu_value(which, index, 0, slot0);
  store_flowu_value(which, index, 1, slot1);
}

double calc_FlowU_at_opening(const FACE_W* face) {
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
      s = InletBC[o] != 0 ? per_density(un, B[4]) : un / U[4];
      break;
    case 4:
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
    double shear = 0.0;
    if (code >= -4 && code <= -1) {
      const CV* cell = fluid_cell(face);
      const double* U = cell->U;
      const double sign = face->r_cv == cell ? 1.0 : -1.0;
      double w[3];
      get_wall_velocity(face, w);
      double wn = 0.0;
      for (int k = 0; k < 3; ++k) wn += w[k] * sign * face->normal[k];
      for (int k = 0; k < 3; ++k) w[k] -= wn * sign * face->normal[k];
      if (I_arr[i_slot::kWallFriction] != 0) {
        double f[3];
        calc_wall_friction_vector(face, w, f);
        for (int k = 0; k < 3; ++k) w[k] += f[k];
      }
      const double a = wall_friction_coefficient(j);
      const double s = Separation_tau_frw != nullptr ? Separation_tau_frw[j] : 0.0;
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double t = (a - s) * (U[k + 1] - U[4] * w[k]);
        sum += t * t;
      }
      shear = std::sqrt(sum);
    }
    store_flowu_value(FLOWU_FRW, j, 1, shear);
  }
  return Face_frw.count;
}

// ======================================================================
// Heat fluxes of walls and solid faces
// ======================================================================

namespace {

const CV* solid_cell(const FACE_W* face) {
  if (cv_valid(face->l_cv) && face->l_cv->is_solid()) return face->l_cv;
  if (cv_valid(face->r_cv) && face->r_cv->is_solid()) return face->r_cv;
  return nullptr;
}

double solid_T(const CV* cell) { return cell->Us[SOLID_TEMPERATURE_SLOT]; }

double boundary_value(const FACE_W* face, int slot) {
  return fw_U != nullptr && fw_U[face->fid] != nullptr ? fw_U[face->fid][slot] : 0.0;
}

// The temperature of the fluid cell of the step's new state; a call before
// the new temperatures exist takes the cell's stored temperature.
double fluid_T(const CV* cell) {
  if (Tem_new != nullptr) return Tem_new[cell->id];
  return cell->U[cell->subdomain->slot_T];
}

// Heat flux into the solid side of a two-point conductance kappa over the
// face area A, between the solid at T_s and X on the other side.
double solid_side_flux(double kappa, double A, double T_s, double X) { return kappa / A * (T_s - X); }

double wall_value(const double* a, int32_t j) { return a != nullptr && j >= 0 ? a[j] : 0.0; }

// A run of heat conduction only keeps no state in its fluid cells: they
// have no subdomain and no temperature. Their walls are walls of the solid
// alone.
bool has_fluid_state(const CV* cell) { return cv_valid(cell) && cell->subdomain != nullptr; }

void fluid_real_wall(int32_t j) {
  const FACE_W* face = Face_frw.faces[j];
  const CV* f = fluid_cell(face);
  if (!has_fluid_state(f)) {
    store_flowu_value(FLOWU_FRW, j, 0, 0.0);
    return;
  }
  const CV* s = solid_cell(face);
  const double A = face->area;
  const double Tf = fluid_T(f);
  double q = 0.0, qs = 0.0;
  switch (fw_WType[face->fid]) {
    case -4:
      if (s != nullptr)
        q = qs = solid_side_flux(fs_face_coeff(face), A, solid_T(s), boundary_value(face, 1));
      else
        q = (boundary_value(face, 1) - Tf) * wall_value(alpha_frw[0], j);
      break;
    case -3:
      q = boundary_value(face, 0);
      break;
    case -2:
      if (s != nullptr) qs = solid_side_flux(fs_face_coeff(face), A, solid_T(s), Tf);
      q = qs + wall_value(BL_source_frw, j);
      break;
    case -1:
      q = wall_value(alpha_frw[0], j) * (boundary_value(face, 0) - Tf) + wall_value(BL_source_frw, j);
      if (s != nullptr) qs = solid_side_flux(wall_coeff(face), A, solid_T(s), boundary_value(face, 0));
      break;
    default:
      break;
  }
  store_flowu_value(FLOWU_FRW, j, 0, q);
  if (s != nullptr && Face_srw.fid_map != nullptr) store_flowu_value(FLOWU_SRW, Face_srw.fid_map[face->fid], 0, qs);
}

void solid_real_wall(int32_t k) {
  const FACE_W* face = Face_srw.faces[k];
  const CV* f = face->l_cv == solid_cell(face) ? face->r_cv : face->l_cv;
  const CV* s = solid_cell(face);
  if (s == nullptr || has_fluid_state(f)) return;  // walls with a fluid side are the fluid's
  const double A = face->area, Ts = solid_T(s);
  double q = 0.0;
  switch (fw_WType[face->fid]) {
    case -4:
      q = solid_side_flux(fs_face_coeff(face), A, Ts, boundary_value(face, 1));
      break;
    case -3:
      q = boundary_value(face, 0);
      break;
    case -2:
      slv_printf("ERROR: WType=-2 for solid-dummy w-face, fid=%ld\n", static_cast<long>(face->fid));
      break;
    case -1:
      q = solid_side_flux(wall_coeff(face), A, Ts, boundary_value(face, 0));
      break;
    default:
      break;
  }
  double a, b;
  // The laws give the heat coming in, a - b T at the solid's temperature.
  if (face_heat_law(face, &a, &b)) q -= a - b * Ts;
  if (RadiationRun != 0 && radiation_law(face, Ts, &a, &b)) q -= a - b * Ts;
  store_flowu_value(FLOWU_SRW, k, 0, q);
}

// A law on a solid-solid face needs a row for each side; with one value
// per face the law is reported and left out, the rest of the face's row
// and the other faces still get theirs.
bool two_sided_rows(int line) {
  if (FlowU_ss_layout == 2) return true;
  slv_printf("Error in %s(%d)\n", kModule, line);
  return false;
}

void solid_solid_face(int32_t k) {
  const FACE_W* face = Face_ss.faces[k];
  const CV* c0 = face->l_cv;
  const CV* c1 = face->r_cv;
  const double T0 = solid_T(c0), T1 = solid_T(c1);
  const double contact =
      c0->subdomain == c1->subdomain ? solid_side_flux(ss_contact_coeff(face), face->area, T0, T1) : 0.0;
  store_flowu_value(FLOWU_SS, k, 0, contact);
  store_flowu_value(FLOWU_SS, k, 1, contact);
  double* row = flowu_row(FLOWU_SS, k);
  double a, b;
  if (face_heat_law(face, &a, &b) && two_sided_rows(292) && row != nullptr) {
    const double d = a - b * T0;
    const double l0 = lambda_cell_face(c0, face), l1 = lambda_cell_face(c1, face);
    if (l0 + l1 > 0.0) {
      row[0] -= d * l1 / (l0 + l1);
      row[1] += d * l0 / (l0 + l1);
    }
  }
  if (RadiationRun != 0 && radiation_law(face, T0, &a, &b) && two_sided_rows(313) && row != nullptr) {
    const double d = a - b * T0;
    if (c0->subdomain->medium_kind == 1)
      row[0] -= d;
    else
      row[1] += d;
  }
}

}  // namespace

int32_t calc_FlowU_0() {
  if (Tem_new == nullptr && Face_frw.count > 0) slv_printf("ERROR: calc_FlowU_0(): invalid place of call\n");
  for (int32_t j = 0; j < Face_frw.count; ++j) fluid_real_wall(j);
  for (int32_t k = 0; k < Face_srw.count; ++k) solid_real_wall(k);
  for (int32_t k = 0; k < Face_ss.count; ++k) solid_solid_face(k);
  return Face_ss.count;
}

bool bind_opening_values() {
  // The scans read two values per opening without a count of their own.
  const bool whole = FlowU_fo != nullptr && Face_fo.fid_map != nullptr && FlowU_stride == 2 &&
                     FlowU_count[FLOWU_FO] >= 2 * static_cast<int64_t>(Face_fo.count);
  if (!whole) return false;
  ScanFlow.open_values = FlowU_fo;
  ScanFlow.open_num = Face_fo.fid_map;
  return true;
}

void unbind_opening_values() {
  ScanFlow.open_values = nullptr;
  ScanFlow.open_num = nullptr;
}

namespace {

// The rows of array `which` for `count` faces are all there, `stride` values each.
bool whole_rows(EFlowUArray which, const double* rows, int32_t count, int32_t stride) {
  return rows != nullptr && stride_of(which) == stride && FlowU_count[which] >= int64_t{stride} * count;
}

}  // namespace

int bind_wall_values() {
  int bound = 0;
  // A wall number is a place in Face_frw: its row holds the heat flux and
  // the shear stress.
  if (Face_frw.fid_map != nullptr && whole_rows(FLOWU_FRW, FlowU_frw, Face_frw.count, 2)) {
    FaceFlow.wall_map = Face_frw.fid_map;
    FaceFlow.n_walls = Face_frw.count;
    ScanFlow.wall_values = FlowU_frw;
    bound |= 1;
  }
  if (Face_srw.fid_map != nullptr && whole_rows(FLOWU_SRW, FlowU_srw, Face_srw.count, 1)) {
    ScanFlow.wall_q = FlowU_srw;
    ScanFlow.wall_q_num = Face_srw.fid_map;
    bound |= 2;
  }
  if (Face_ss.fid_map != nullptr && whole_rows(FLOWU_SS, FlowU_ss, Face_ss.count, FlowU_ss_layout)) {
    ScanFlow.iface_q = FlowU_ss;
    ScanFlow.iface_num = Face_ss.fid_map;
    ScanFlow.iface_stride = FlowU_ss_layout;
    bound |= 4;
  }
  return bound;
}

void unbind_wall_values(int bound) {
  if ((bound & 1) != 0) {
    FaceFlow.wall_map = nullptr;
    FaceFlow.n_walls = 0;
    ScanFlow.wall_values = nullptr;
  }
  if ((bound & 2) != 0) {
    ScanFlow.wall_q = nullptr;
    ScanFlow.wall_q_num = nullptr;
  }
  if ((bound & 4) != 0) {
    ScanFlow.iface_q = nullptr;
    ScanFlow.iface_num = nullptr;
    ScanFlow.iface_stride = 0;
  }
}

int32_t fan_collect_face_sums() { return fan_average(); }

namespace {

// The fan-face operations find a face's opening through the openings'
// numbering, which the step keeps in Face_fo.
template <class Operation>
int32_t with_opening_numbers(Operation run) {
  int32_t* kept = ScanFlow.open_num;
  ScanFlow.open_num = Face_fo.fid_map;
  const int32_t result = run();
  ScanFlow.open_num = kept;
  return result;
}

}  // namespace

int32_t fan_condition_update() {
  fan_table_bind_openings();  // the openings' fan directions are this step's
  return with_opening_numbers(fan_sums);
}

int32_t fan_condition_state() { return with_opening_numbers(fan_face_update); }
