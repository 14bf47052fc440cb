#include "solver/core/flow/c_init_cond.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/results/b_io_2005.h"
#include "solver/core/loop/3d_gap.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/loop/b_orthmin_solver.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"
#include "solver/dll/solver_warnings.h"
#include "solver/dll/s_util.h"

double** fw_U = nullptr;

double fw_value(const FACE_W* face, int slot) {
  return fw_U != nullptr && fw_U[face->fid] != nullptr && slot >= 0 ? fw_U[face->fid][slot] : 0.0;
}
uint8_t* InletBC = nullptr;
double* hwn_fo = nullptr;
double* Uwn_fo = nullptr;
double* rhs_d_BC = nullptr;
double** p_fo = nullptr;
double** p_frw = nullptr;
int8_t* WType_fo_orig = nullptr;
uint8_t* FanType_fo = nullptr;
uint8_t* Replace_11_4 = nullptr;
double* Vnew_fo = nullptr;
double* V_AP_fo = nullptr;
double* rhs = nullptr;
double* sol = nullptr;
double* Uw_AP_fo[3] = {nullptr, nullptr, nullptr};
double (*turbulent_wall_viscosity)(const CV* cv, double laminar_viscosity) = nullptr;

namespace {

constexpr const char* kModule = "source/SOLVER/solver/c_init_cond";
constexpr int32_t kMgSetupWarning = 2;

uint32_t subdomain_count() { return static_cast<uint32_t>(nSubdom > 0 ? nSubdom : 0); }

void warn_mg_setup() {
  slv_printf("\nWarning 2002\n");
  register_solver_warning(kMgSetupWarning);
}

// 1 for every subdomain, 0 for the subdomain of every opening that fixes
// the pressure level.
void mark_unfixed_subdomains(int32_t* marks) {
  for (uint32_t s = 0; s < subdomain_count(); ++s) marks[s] = 1;
  for (int32_t o = 0; o < Face_fo.count; ++o) {
    const FACE_W* w = Face_fo.faces[o];
    const CV* cv = w->r_cv != nullptr && !w->r_cv->is_solid() ? w->r_cv : w->l_cv;
    if (cv != nullptr && is_pressure_fixing_setup(get_fw_setup_code(w->fid))) marks[cv->subdomain->index] = 0;
  }
}

void set_level_states(uint8_t from, uint8_t to) {
  for (int L = 0; L < MG_LEVELS; ++L)
    if (mg_level_state[L] == from) mg_level_state[L] = to;
}

// The level range before this module built a hierarchy of its own.
int8_t saved_low = 0, saved_finest = 0;

// The pressure hierarchy of the fluid, built here when no multigrid set-up
// made it yet (*built then set).
bool ensure_levels(bool* built) {
  *built = false;
  if (lmgFinest > 0 && mg_level_state[lmgFinest] != MG_LEVEL_NONE) return true;
  saved_low = lmgLow;
  saved_finest = lmgFinest;
  const int8_t low = MG_make_levels(MG_FLUID, static_cast<uint32_t>(nFCV), &lmgLow, &lmgFinest, mg_level_state,
                                    MG_BUILD, jB, kB, &mg_fluid);
  *built = true;
  if (low <= 0 || low >= lmgFinest) return false;
  lmgLow = low;
  return true;
}

// The coarse matrices from MatB; false when memory ran out, since a solve
// over levels left half made would read what was never written. The level
// states are shared with the implicit groups, whose coefficients live in
// their own tables: a state that says "made" counts only with the pressure
// coefficients there.
bool make_level_matrices() {
  if (mg_level_state[lmgFinest] >= MG_LEVEL_COEFFICIENTS && mg_fluid.mgas[lmgLow] != nullptr) return true;
  set_level_states(MG_LEVEL_COEFFICIENTS, MG_LEVEL_STRUCTURE);
  const int r = MG_make_level_matrices(lmgLow, lmgFinest, mg_level_state, MG_RESTRICT, MatB, kB, kDB, &mg_fluid,
                                       mg_fluid.mgas, mg_fluid.j_imposed, false);
  slv_printf("MG_make_level_matrices returned %2d\n", r);
  if (r <= 0) warn_mg_setup();
  return r >= 0;
}

void release_levels(bool built) {
  MG_make_level_matrices(lmgLow, lmgFinest, mg_level_state, MG_RELEASE, nullptr, nullptr, nullptr, &mg_fluid,
                         mg_fluid.mgas, mg_fluid.j_imposed, false);
  set_level_states(MG_LEVEL_COEFFICIENTS, MG_LEVEL_STRUCTURE);
  if (!built) return;
  MG_make_levels(MG_FLUID, 0, &lmgLow, &lmgFinest, mg_level_state, MG_RELEASE, nullptr, nullptr, &mg_fluid);
  for (uint8_t& s : mg_level_state) s = MG_LEVEL_NONE;
  lmgLow = saved_low;
  lmgFinest = saved_finest;
}

// Solves MatB sol = rhs with the tolerances; false when the solve fails.
bool solve_init_pressure(const double* EpsAbs) {
  double res0 = 0.0, res = 0.0;
  int8_t finest = 0, coarsest = 0;
  if (solve_MatB_by_multigrid(sol, rhs, EpsAbs, &res0, &res, &finest, &coarsest) < 0) return false;
  slv_printf(" OK (levels %ld - %ld )\n", static_cast<long>(finest), static_cast<long>(coarsest));
  slv_printf(" rr = %18.8e \n", res0 > 0.0 ? res / res0 : 0.0);
  return true;
}

// The pressure of every cell whose subdomain's level an opening fixes,
// unless the subdomain rotates or is compressible.
void take_init_pressure(const int32_t* marks) {
  for (int32_t i = 0; i < nFCV; ++i) {
    const SUBDOMAIN* sd = pFCV[i]->subdomain;
    if (sd->rotating == 0 && sd->LC == 0 && marks[sd->index] == 0) pFCV[i]->U[0] = sol[i];
  }
}

int smooth_init_pressure(int32_t* marks, double** EpsAbs) {
  mark_unfixed_subdomains(marks);
  if (build_init_pressure_matrix(marks) == 0) return 0;
  gather_flowpar(0, 0, sol);
  if (m_alloc_array_8(subdomain_count(), EpsAbs, mem__c_init_cond__EpsAbs) == 0) return 0;
  calc_EpsAbs_subdom(nFCV, MatB, jB, kB, kDB, sol, rhs, *EpsAbs);
  slv_printf("\n");
  if (!solve_init_pressure(*EpsAbs)) return 0;
  take_init_pressure(marks);
  return 1;
}

// The w-face count of the fw_U table and the opening and real-wall counts
// of the p_fo and p_frw tables as allocated here, so that they are
// released row by row with the lengths they were made for.
int32_t fw_U_rows = 0;
int32_t p_fo_rows = 0;
int32_t p_frw_rows = 0;

void free_row_table(double*** table, int32_t* rows) {
  if (*table != nullptr)
    for (int32_t i = 0; i < *rows; ++i) m_free(&(*table)[i]);
  m_free(table);
  *rows = 0;
}

void free_opening_arrays() {
  m_free(&WType_fo_orig);
  m_free(&FanType_fo);
  m_free(&Uwn_fo);
  m_free(&hwn_fo);
  m_free(&Vnew_fo);
  m_free(&V_AP_fo);
  m_free(&InletBC);
  m_free(&Replace_11_4);
  for (double*& a : Uw_AP_fo) m_free(&a);
}

int alloc_opening_arrays() {
  free_opening_arrays();
  const auto n = static_cast<uint32_t>(Face_fo.count);
  if (n == 0) return 1;
  bool ok = m_alloc_array_1a(n, &WType_fo_orig, mem__c_init_cond__WType_fo_orig) != 0 &&
            m_alloc_array_1a(n, &FanType_fo, mem__c_init_cond__FanType_fo) != 0 &&
            m_alloc_array_8(n, &Uwn_fo, mem__c_init_cond__Uwn_fo) != 0 &&
            m_alloc_array_8(n, &hwn_fo, mem__c_init_cond__hwn_fo) != 0 &&
            m_alloc_array_8(n, &Vnew_fo, mem__c_init_cond__Vnew_fo) != 0 &&
            m_alloc_array_8(n, &V_AP_fo, mem__c_init_cond__V_AP_fo) != 0 &&
            m_alloc_array_1a(n, &InletBC, mem__b_alloc_free__InletBC) != 0 &&
            m_alloc_array_1a(n, &Replace_11_4, mem__b_alloc_free__Replace_11_4) != 0;
  for (int a = 0; ok && GlobalStepMode != 0 && a < 3; ++a)
    ok = m_alloc_array_8(n, &Uw_AP_fo[a], mem__c_init_cond__Uw_AP_fo) != 0;
  return ok ? 1 : 0;
}

int alloc_row_table(double*** table, int32_t* rows, int32_t count, int32_t tag) {
  if (m_alloc_array_8(static_cast<uint32_t>(count), table, tag) == 0) return 0;
  *rows = count;
  return 1;
}

bool new_face_data() { return CurrentIteration == 0 || Flag_ReMeshering != 0; }

bool stale_rows(double** table, int32_t rows, const SFaceList& list) {
  return table != nullptr && rows != list.count;
}

// The old data rows go with the lists they were made for.
int renew_face_rows() {
  free_row_table(&p_fo, &p_fo_rows);
  free_row_table(&p_frw, &p_frw_rows);
  const bool made = alloc_row_table(&p_fo, &p_fo_rows, Face_fo.count, mem__c_init_cond__p_fo) != 0 &&
                    alloc_row_table(&p_frw, &p_frw_rows, Face_frw.count, mem__c_init_cond__p_frw) != 0;
  bind_wall_layer_rows();
  return made ? 1 : 0;
}

// A porous volume above its cell's volume leaves no fluid in the cell.
int check_porous_geometry() {
  if (PorousRun == 0 || Vol_porous == nullptr) return 1;
  for (int32_t i = 0; i < nFCV; ++i)
    if (pFCV[i]->get_volume() < Vol_porous[i]) {
      slv_printf("ERROR in porous media geometry data\n");
      return 0;
    }
  return 1;
}

}  // namespace

int init_bc_arrays() {
  m_free(&fw_WType);
  free_row_table(&fw_U, &fw_U_rows);
  FaceFlow.B = nullptr;
  if (m_alloc_array_1a(static_cast<uint32_t>(nFw_total), &fw_WType,
                       mem__c_init_cond__fw_WType) == 0 ||
      alloc_row_table(&fw_U, &fw_U_rows, nFw_total, mem__c_init_cond__fw_U) == 0)
    return 0;
  // The boundary rows are the prescribed boundary states the face values
  // and the fan averages read.
  FaceFlow.B = fw_U;
  if (define_all_fw_WType() == 0) return 0;
  make_Face_fo_frw();
  // The data rows of the faces are made again only at the start and after
  // a mesh change: lists of another length would be read through the rows
  // kept for the old ones.
  if (!new_face_data() && (stale_rows(p_fo, p_fo_rows, Face_fo) || stale_rows(p_frw, p_frw_rows, Face_frw))) {
    slv_printf("ERROR: %s(%d): the boundary faces changed without a mesh change\n", kModule, __LINE__);
    return 0;
  }
  if (new_face_data()) {
    if (renew_face_rows() == 0) return 0;
  } else if (p_fo == nullptr && p_frw == nullptr && (renew_face_rows() == 0 || take_stored_face_rows() == 0)) {
    // A continued run goes on with the rows its results file kept.
    return 0;
  }
  if (alloc_opening_arrays() == 0 || alloc_FlowU() == 0 || init_opening_bc_data() == 0) return 0;
  if (print_solver_topology_data() == 0) return 0;
  if (SolidOnlyRun == 0 && (calc_gap_size() == 0 || calc_wall_distance() == 0)) return 0;
  return check_porous_geometry();
}

void free_bc_arrays() {
  m_free(&fw_WType);
  free_row_table(&fw_U, &fw_U_rows);
  FaceFlow.B = nullptr;
  free_row_table(&p_fo, &p_fo_rows);
  free_row_table(&p_frw, &p_frw_rows);
  bind_wall_layer_rows();
  free_opening_arrays();
}

int32_t calc_derived_state_values() {
  for (int32_t i = 0; i < nFCV; ++i) calc_cv_secondary_params(pFCV[i]->U, pFCV[i], nullptr, 0);
  return nFCV;
}

int32_t update_cell_properties() {
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cv = pFCV[i];
    calc_cv_secondary_params(cv->U, cv, nullptr, 0);
    if (cv->subdomain->turb_model < 0) continue;
    if (turbulent_wall_viscosity == nullptr)
      return slv_stage_missing(kModule, __LINE__, "The wall-distance viscosity of turbulent cells") - 1;
    double& mu = cv->U[cv->subdomain->slot_visc];
    mu = turbulent_wall_viscosity(cv, mu);
  }
  return nFCV;
}

int solve_MatB_by_multigrid(double* x, double* b, const double* eps, double* res0, double* res, int8_t* finest,
                            int8_t* coarsest) {
  bool built = false;
  if (!ensure_levels(&built)) {
    warn_mg_setup();
    release_levels(built);
    return -1;
  }
  *res0 = *res = 0.0;
  if (!make_level_matrices()) {
    release_levels(built);
    return -1;
  }
  const int visits = MG_dvgr_solve(&mg_fluid, lmgLow, lmgFinest, mg_level_state, 2, {1, nullptr, nullptr, nullptr}, x,
                                   b, eps, res0, res);
  MG_dvgr_solve(&mg_fluid, lmgLow, lmgFinest, mg_level_state, MG_RELEASE, {}, nullptr, nullptr, nullptr, nullptr,
                nullptr);
  if (finest != nullptr) *finest = lmgFinest;
  if (coarsest != nullptr) *coarsest = lmgLow;
  release_levels(built);
  return visits < 0 ? -1 : visits;
}

int def_smooth_init_pressure() {
  slv_printf("\nDefinition of smooth initial condition for pressure...");
  if (rhs == nullptr || sol == nullptr) {
    slv_printf("\nERROR: no pressure vectors for the initial pressure %s(%d)\n", kModule, __LINE__);
    return 0;
  }
  int32_t* marks = nullptr;
  double* EpsAbs = nullptr;
  if (m_alloc_array_4a(subdomain_count(), &marks, mem__c_init_cond__init_pres_Neum_Subd) == 0) return 0;
  for (int32_t i = 0; i < nFCV; ++i) rhs[i] = 0.0;
  const int ok = smooth_init_pressure(marks, &EpsAbs);
  free_MatB();
  m_free(&EpsAbs);
  m_free(&marks);
  return ok;
}

void calc_EpsAbs_subdom(int32_t n, double* const* MatB, int32_t* const*, const uint16_t* kB, const uint16_t*,
                        const double* sol, const double* rhs, double* EpsAbs) {
  const uint32_t m = subdomain_count();
  std::vector<double> max_y0(m, 0.0), max_f(m, 0.0), aver_y_f(m, 0.0), ref_mat(m, 0.0);
  std::vector<int32_t> cells(m, 0);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = pFCV[i]->subdomain->index;
    max_y0[s] = std::max(max_y0[s], std::fabs(sol[i]));
    max_f[s] = std::max(max_f[s], std::fabs(rhs[i]));
    double A = 0.0;
    for (uint16_t k = 0; k < kB[i]; ++k) A += std::fabs(MatB[i][k]);
    if (A > 0.0) aver_y_f[s] += std::fabs(rhs[i]) / A;  // a zero row adds nothing
    ref_mat[s] += A;
    cells[s] += 1;
  }
  for (uint32_t s = 0; s < m; ++s) {
    if (cells[s] > 0) {
      aver_y_f[s] /= cells[s];
      ref_mat[s] /= cells[s];
    }
    EpsAbs[s] = max_f[s] + max_y0[s] >= 1e-40 ? (max_y0[s] + aver_y_f[s]) * 0.0001 : 1e-10;
    EpsAbs[s] *= ref_mat[s];
  }
}
