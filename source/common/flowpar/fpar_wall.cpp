// Wall, boundary-layer and mesh-information evaluators: the surface
// quantities of a wall or opening face (friction and heat-transfer
// coefficients, shear stress, heat and mass flux, radiant fluxes, the
// boundary-layer record values, curvature, gap size) and the
// mesh-information values of a cell.
//
// A wall face is one whose boundary kind (fw_WType) is negative, an
// opening one whose kind is positive. The face's first value (Usurf[0]) is
// the heat flux q, its second (Usurf[1]) the shear stress tau on walls and
// the mass flux through openings. Wall evaluators that read the fluid state
// first make the face's second cell the place's cell.
#include <cmath>

#include "common/flowpar/c_refparams.h"
#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/substance.h"

namespace {

// Temperatures closer than this give no heat-transfer coefficient.
constexpr double kMinTemperatureDifference = 1e-10;
// Below this speed the drag force has no friction direction.
constexpr double kMinSpeed = 1e-10;

int8_t face_kind(const FACE_W* face) {
  if (face == nullptr || fw_WType == nullptr || face->fid < 0 || face->fid >= nFw_total) return 0;
  return fw_WType[face->fid];
}
bool on_wall(const SFpInfo* p) { return p->face != nullptr && face_kind(p->face) < 0; }
bool on_opening(const SFpInfo* p) { return p->face != nullptr && face_kind(p->face) > 0; }

double q_of(const SFpInfo* p) { return p->Usurf[0]; }
double tau_of(const SFpInfo* p) { return p->Usurf[1]; }

// The fluid state of a wall place: the face's second cell becomes the
// place's cell.
const double* wall_state(SFpInfo* p) {
  p->cv = p->face->r_cv;
  return p->get_U();
}

// A boundary-layer value of a wall face with a wall number, else 0.
double record_value(const SFpInfo* p, int32_t index) {
  if (!on_wall(p)) return 0.0;
  const double* rec = face_bl_record(p->face);
  return rec != nullptr ? rec[index] : 0.0;
}

// The wall temperature of a heat-transfer coefficient: the solid cell's
// own temperature when solids conduct heat, else the boundary values'.
double heat_wall_temperature(const FACE_W* face) {
  const CV* solid = face->l_cv;
  if (solid_conduction_flag != 0 && FlowSwitches.solid_state_size > 0 && cv_valid(solid) && solid->U != nullptr)
    return solid->U[0];
  double T = UB_DEFAULT_WALL_T;
  UbData.GetWallT(face, 1, &T);
  return T;
}

// Tw - Tref of a wall place with a wall number; false where undefined.
bool wall_temperature_difference(SFpInfo* p, double* dT) {
  if (!p->UsurfValid || p->face == nullptr) return false;
  const double* rec = face_bl_record(p->face);
  if (rec == nullptr) return false;
  wall_state(p);
  *dT = heat_wall_temperature(p->face) - rec[BL_TREF];
  return std::fabs(*dT) > kMinTemperatureDifference;
}

// |n_x| dx + |n_y| dy + |n_z| dz: the brick's size across the face.
double size_across(const FACE_W* face) {
  const BRICK* brick = face->get_brick();
  if (brick == nullptr) return 0.0;
  double d[3];
  brick->get_sizes(d);
  return std::fabs(face->normal[0]) * d[0] + std::fabs(face->normal[1]) * d[1] + std::fabs(face->normal[2]) * d[2];
}

double ratio_to_size(const SFpInfo* p, double value) {
  if (!on_wall(p) || face_bl_record(p->face) == nullptr) return 0.0;
  const double h = size_across(p->face);
  return h != 0.0 ? value / h : 0.0;
}

double gap_of(const FACE_W* face) {
  const int32_t w = face_wall_number(face);
  return (w >= 0 && FaceFlow.gap != nullptr) ? FaceFlow.gap[w] : 0.0;
}

// Sigma (which 0) or Sigma_T (which 1) of a wall face.
double bl_weight(SFpInfo* p, int which) {
  if (!on_wall(p)) return 0.0;
  const double* rec = face_bl_record(p->face);
  if (rec == nullptr) return 0.0;
  double s[2];
  calc_bl_sigma_link(p->face, rec[BL_DELTA], rec[BL_DELTA_T], std::fabs(gap_of(p->face)), size_across(p->face),
                     &s[0], &s[1]);
  return s[which];
}

double curvature(const SFpInfo* p, int index) {
  const int32_t w = face_wall_number(p->face);
  if (w < 0 || FaceFlow.curv == nullptr || FaceFlow.curv_stride < 5) return 0.0;
  return FaceFlow.curv[static_cast<int64_t>(w) * FaceFlow.curv_stride + index];
}

double shear_component(SFpInfo* p, int i) { return wall_shear_vector(p) != 0.0 ? p->vector[i] : 0.0; }

// The force per unit area on a wall along axis i: friction against the
// fluid's velocity plus the static pressure along the normal.
double drag_component(SFpInfo* p, int i) {
  if (!p->UsurfValid || p->face == nullptr) return 0.0;
  const double* U = wall_state(p);
  if (U == nullptr || !on_wall(p)) return 0.0;
  double u[3];
  for (int a = 0; a < 3; ++a) u[a] = U[1 + a] / U[4];
  const double speed = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (int a = 0; a < 3; ++a) p->vector[a] = u[a];
  p->value = speed;
  const double f = speed > kMinSpeed ? -(u[i] / speed) * tau_of(p) : 0.0;
  return f + fpar_P(p) * p->face->normal[i];
}

// -1 without a brick, else the brick's value.
template <class F>
double brick_info(const SFpInfo* p, F value) {
  return p->brick != nullptr ? value(p->brick) : -1.0;
}

}  // namespace

// ======================================================================
// Coefficients
// ======================================================================

double fpar_Cf(SFpInfo* p) {
  if (!p->UsurfValid || p->face == nullptr) return 0.0;
  if (face_wall_number(p->face) < 0 || face_kind(p->face) >= 0) return 0.0;
  const double* U = wall_state(p);
  const double Uref = RefParams.GetWallTref(p->face);
  if (Uref == 0.0) return 0.0;
  const double rho = RefParams.GetTref(U);
  if (rho == 0.0) return 0.0;
  return 2.0 * tau_of(p) / rho / (Uref * Uref);
}

double fpar_St(SFpInfo* p) {
  double dT = 0.0;
  if (!wall_temperature_difference(p, &dT)) return 0.0;
  const double Uref = RefParams.GetWallTref(p->face);
  const double rho = RefParams.GetTref(p->get_U());
  const double Cp = fpar_HC(p);
  if (Uref == 0.0 || rho == 0.0 || Cp == 0.0) return 0.0;
  return q_of(p) / dT / rho / Cp / Uref;
}

double fpar_Hf(SFpInfo* p) {
  double dT = 0.0;
  return wall_temperature_difference(p, &dT) ? std::fabs(q_of(p) / dT) : 0.0;
}

double fpar_Tref_int(SFpInfo* p) {
  const double* rec = face_bl_record(p->face);
  return rec != nullptr ? rec[BL_TREF] : 0.0;
}

// ======================================================================
// Stress and fluxes
// ======================================================================

double fpar_Tau(SFpInfo* p) { return p->UsurfValid && on_wall(p) ? tau_of(p) : 0.0; }
double fpar_q(SFpInfo* p) { return p->UsurfValid && on_wall(p) ? q_of(p) : 0.0; }
double fpar_MassFlux(SFpInfo* p) { return p->UsurfValid && on_opening(p) ? p->Usurf[1] : 0.0; }

double wall_shear_vector(SFpInfo* p) {
  if (!p->UsurfValid || face_wall_number(p->face) < 0) return 0.0;
  const double* U = wall_state(p);
  if (U == nullptr) return 0.0;
  double u[3];
  for (int a = 0; a < 3; ++a) u[a] = U[1 + a] / U[4];
  for (int a = 0; a < 3; ++a) p->vector[a] = u[a];
  p->value = tau_of(p);
  const double* n = p->face->normal;
  const double un = u[0] * n[0] + u[1] * n[1] + u[2] * n[2];
  double ut[3];
  for (int a = 0; a < 3; ++a) ut[a] = u[a] - un * n[a];
  const double len = std::sqrt(ut[0] * ut[0] + ut[1] * ut[1] + ut[2] * ut[2]);
  if (len == 0.0) return 0.0;
  for (int a = 0; a < 3; ++a) p->vector[a] = tau_of(p) * ut[a] / len;
  return 1.0;
}

double fpar_TauX(SFpInfo* p) { return shear_component(p, 0); }
double fpar_TauY(SFpInfo* p) { return shear_component(p, 1); }
double fpar_TauZ(SFpInfo* p) { return shear_component(p, 2); }
double fpar_Fd_x(SFpInfo* p) { return drag_component(p, 0); }
double fpar_Fd_y(SFpInfo* p) { return drag_component(p, 1); }
double fpar_Fd_z(SFpInfo* p) { return drag_component(p, 2); }

double fpar_R_out(SFpInfo* p) {
  return FlowSwitches.radiation != 0 && p->face != nullptr ? get_radiation_net_flux(p->face) : 0.0;
}
double fpar_R_J(SFpInfo* p) {
  return FlowSwitches.radiation != 0 && p->face != nullptr ? get_radiation_leaving_flux(p->face) : 0.0;
}

// ======================================================================
// Boundary-layer values
// ======================================================================

double fpar_ue(SFpInfo* p) { return record_value(p, BL_UE); }
double fpar_pTau(SFpInfo* p) { return record_value(p, BL_PTAU); }
double fpar_pq(SFpInfo* p) { return record_value(p, BL_PQ); }
double fpar_delta_T(SFpInfo* p) { return record_value(p, BL_DELTA_T); }
double fpar_Sigma_FE(SFpInfo* p) { return record_value(p, BL_SIGMA_FE); }
double fpar_Tw(SFpInfo* p) { return record_value(p, BL_TW); }
double fpar_q_dis(SFpInfo* p) { return record_value(p, BL_QDIS); }
double fpar_delta(SFpInfo* p) { return std::fabs(record_value(p, BL_DELTA)); }

double fpar_teta(SFpInfo* p) {
  const double Tref = record_value(p, BL_TREF);
  return Tref != 0.0 ? record_value(p, BL_TW) / Tref - 1.0 : 0.0;
}

double fpar_rdelta(SFpInfo* p) { return ratio_to_size(p, std::fabs(record_value(p, BL_DELTA))); }
double fpar_rdelta_T(SFpInfo* p) { return ratio_to_size(p, record_value(p, BL_DELTA_T)); }
double fpar_Sigma(SFpInfo* p) { return bl_weight(p, 0); }
double fpar_Sigma_T(SFpInfo* p) { return bl_weight(p, 1); }

double fpar_Tw_arr(SFpInfo* p) {
  if (p->face == nullptr) return 0.0;
  double T = 0.0;
  return UbData.GetWallT(p->face, 0, &T) ? T : 0.0;
}

double fpar_gs(SFpInfo* p) { return gap_of(p->face); }
double fpar_CurvMin(SFpInfo* p) { return curvature(p, 0); }
double fpar_CurvMax(SFpInfo* p) { return curvature(p, 1); }
double fpar_CurvMaxVX(SFpInfo* p) { return curvature(p, 2); }
double fpar_CurvMaxVY(SFpInfo* p) { return curvature(p, 3); }
double fpar_CurvMaxVZ(SFpInfo* p) { return curvature(p, 4); }

// ======================================================================
// Mesh information
// ======================================================================

double fpar_BC(SFpInfo* p) { return face_kind(p->face); }

double fpar_wd(SFpInfo* p) {
  const CV* cv = p->cv;
  if (CellFlow.wall_distance == nullptr || cv == nullptr || cv->id < 0 || cv->id >= CellFlow.n_cells) return 0.0;
  return CellFlow.wall_distance[cv->id];
}

double fpar_VBid(SFpInfo* p) {
  if (p->cv == nullptr) return -1.0;
  return p->cv->get_subdom_type() == 2 ? 1.0 : 0.0;
}

double fpar_RI(SFpInfo* p) {
  if (p->brick == nullptr) return -1.0;
  if (CellFlow.regions_info == nullptr || p->brick->cell < 0) return -2.0;
  return CellFlow.regions_info[p->brick->cell];
}

double fpar_L1abs(SFpInfo* p) {
  return brick_info(p, [](const BRICK* b) { return std::fabs(static_cast<double>(b->ref_level)); });
}
double fpar_L1sign(SFpInfo* p) {
  return brick_info(p, [](const BRICK* b) { return static_cast<double>(b->ref_level); });
}
double fpar_lev(SFpInfo* p) {
  return brick_info(p, [](const BRICK* b) { return static_cast<double>(b->level); });
}
double fpar_SlvRefCrit(SFpInfo* p) {
  return brick_info(p, [](const BRICK* b) { return b->criterion; });
}

double fpar_HC2(SFpInfo* p) {
  const CV* cv = p->cv;
  if (cv == nullptr || !cv->is_solid() || solid_conduction_flag == 0 || cv->U == nullptr) return 0.0;
  return get_cv_solid_heat_capacity(cv);
}
