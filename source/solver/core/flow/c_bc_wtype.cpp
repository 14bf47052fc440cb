// The boundary-condition codes of the w-faces and their value rows: the
// code of one face from its condition, the initial codes of all faces and
// their per-step refresh, and the initial data of the openings and real
// walls. Part of the boundary numerics (c_bc.h); runs on the solver's
// worker thread, once per mesh and once per step, linear in the w-faces.
#include <algorithm>
#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/v_codes.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/dll/solver_warnings.h"
#include "solver/dll/s_util.h"

SBcModelKernels BcModelKernels = {};
int32_t PressureOpeningsPresent = 0;
int32_t SecondKindFansPresent = 0;

namespace {

constexpr const char* kModule = "source/SOLVER/solver/c_bc";
constexpr int8_t kNoCondition = 127;
constexpr int8_t kDeadFace = -20;
constexpr int8_t kSolidSolid = -10;
constexpr int8_t kInterfaceSetup = 10;
// Rows of openings hold the energy slot 5 at least.
constexpr int32_t kOpeningValuesMin = 6;
// The nudge that gives a resting cell beside a pressure opening a flow
// direction for the tests of the first step.
constexpr double kStartNudge = 1e-40;
// Solver warning of a pressure-opening direction pointing out of the fluid.
constexpr int32_t kOutwardDirectionWarning = 8;

bool is_dummy(const CV* cv) { return cv == nullptr || cv->id < 0; }
double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

CV* far_side_cell(const FACE_W* w) {
  const CV* fluid = fw_fluid_cell(w);
  return w->r_cv == fluid ? w->l_cv : w->r_cv;
}

// Geometric types of the faces that lie on body boundaries inside a brick
// (30-32, 40-42, 50-52, 60-62): they keep a connection table of their own.
bool is_bb_type(int8_t type) { return type >= 30 && type <= 62 && type % 10 <= 2; }

bool in_Face_fw(const FACE_W* w) { return Face_fw.fid_map != nullptr && Face_fw.fid_map[w->fid] >= 0; }

// Normalises d[0..2]; a zero vector becomes the face normal. Returns the
// length before.
double normalise_or_normal(double* d, const FACE_W* w) {
  const double len = std::sqrt(dot(d, d));
  for (int a = 0; a < 3; ++a) d[a] = len > 0.0 ? d[a] / len : w->normal[a];
  return len;
}

// Stores code and values of face w: the row is (re)allocated when the code
// has values and no row of that length exists. 0 on allocation failure.
int store_face(const FACE_W* w, int32_t code, const double* values) {
  fw_WType[w->fid] = static_cast<int8_t>(code);
  const int32_t n = get_bc_value_count(code, w);
  if (n == 0) return 1;
  if (fw_U[w->fid] == nullptr &&
      m_alloc_array_8(static_cast<uint32_t>(n), &fw_U[w->fid], mem__c_bc__fw_U) == 0)
    return 0;
  std::copy(values, values + std::min(n, FACE_BC_VALUES), fw_U[w->fid]);
  return 1;
}

// The code of an fw face with the repairs of its set-up messages.
int define_fw_face(const FACE_W* w) {
  double values[FACE_BC_VALUES] = {};
  int32_t code = kNoCondition;
  if (define_face_WType(w, values, &code) == 0) return 0;
  if (code == 2) slv_printf("ERROR: invalid value of WType from BodyBC(): WType=%ld\n", 2L);
  if (is_dummy(fw_fluid_cell(w)))
    slv_printf("ERROR: dummy fluid cv is found for Face_fw, fid=%ld\n", static_cast<long>(w->fid));
  if (code == -2 && is_dummy(far_side_cell(w))) {
    slv_printf("WARNING: invalid WType from BodyBC()\n");
    code = -3, values[0] = 0.0;
  }
  return store_face(w, code, values);
}

int define_sw_face(const FACE_W* w) {
  double values[FACE_BC_VALUES] = {};
  int32_t code = kNoCondition;
  if (define_face_WType(w, values, &code) == 0) return 0;
  if (code == 2) slv_printf("ERROR: invalid value of WType from BodyBC(): WType=%ld\n", 2L);
  const int dummies = is_dummy(w->l_cv) + is_dummy(w->r_cv);
  if (dummies == 2) slv_printf("ERROR: two dummy cv's are found for Face_sw, fid=%ld\n", static_cast<long>(w->fid));
  if (code == -2 && dummies == 1) {
    slv_printf("ERROR: invalid WType from BodyBC()\n");
    code = -3, values[0] = 0.0;
  }
  return store_face(w, code, values);
}

// Real walls whose neighbours hold no real wall have no wall layer to join.
void drop_lonely_walls() {
  for (int32_t k = 0; k < Face_fw.count; ++k) {
    const FACE_W* w = Face_fw.faces[k];
    if (is_wall_nb_code(fw_WType[w->fid]) == 0 || fw_has_fw_neighbour(w, 1)) continue;
    slv_printf("WARNING: real wall without neigbours %s(%d)\n", kModule, __LINE__);
    fw_WType[w->fid] = 0;
  }
}

int define_fw_faces() {
  for (int32_t k = 0; k < Face_fw.count; ++k)
    if (define_fw_face(Face_fw.faces[k]) == 0) return 0;
  drop_lonely_walls();
  return 1;
}

// The values of face w loaded from its row (zeros past it).
void load_values(const FACE_W* w, double* v) {
  std::fill(v, v + FACE_BC_VALUES, 0.0);
  const int32_t n = std::min(get_bc_value_count(fw_WType[w->fid], w), FACE_BC_VALUES);
  if (fw_U[w->fid] != nullptr) std::copy(fw_U[w->fid], fw_U[w->fid] + n, v);
}

void set_direction(const FACE_W* w, double* v, const double* d) {
  for (int a = 0; a < 3; ++a) v[1 + a] = fw_U[w->fid][1 + a] = d[a];
}

bool first_steps() { return CurrentIteration == 0 || Flag_ReMeshering != 0; }
bool incompressible() { return CompressibleRun == 0; }

int alloc_rows_of(const FACE_W* w) {
  const int32_t code = fw_WType[w->fid];
  const bool opening = code > 0 && Face_fo.fid_map[w->fid] >= 0;
  const bool wall = code < 0 && Face_frw.fid_map != nullptr && Face_frw.fid_map[w->fid] >= 0;
  return opening || wall ? alloc_face_bc_row(w->fid, code) : 1;
}

// Pressure openings: unit direction, opening coefficient and, on the first
// steps, the inflow magnitude of the cell's momentum.
void init_pressure_opening(const FACE_W* w, int32_t o, double* v) {
  CV* cv = fw_fluid_cell(w);
  const int32_t code = fw_WType[w->fid];
  if (CurrentIteration == 0 && dot(w->normal, cv->U + 1) == 0.0) {
    const double sign = code == 40 ? 1.0 : -1.0;
    for (int a = 0; a < 3; ++a) cv->U[1 + a] += sign * kStartNudge * w->normal[a];
  }
  normalise_or_normal(v + 1, w);
  if (incompressible() && dot(v + 1, w->normal) < 0.0) {
    slv_printf("\nWarning 1002\n");
    register_solver_warning(kOutwardDirectionWarning);
  }
  double h[3];
  cv->brick->get_sizes(h);
  hwn_fo[o] = std::fabs(v[1]) / h[0] + std::fabs(v[2]) / h[1] + std::fabs(v[3]) / h[2];
  if (first_steps()) p_fo[o][0] = std::max(dot(v + 1, cv->U + 1), 0.0);
}

// The opening data of fw face w; 0 on failure.
int init_face_data(const FACE_W* w) {
  if (first_steps() && alloc_rows_of(w) == 0) return 0;
  int32_t code = fw_WType[w->fid];
  const int32_t o = Face_fo.fid_map[w->fid];
  if (code > 0 && code != kNoCondition && o >= 0) {
    double v[FACE_BC_VALUES];
    load_values(w, v);
    if ((code == 11 || code == 111) && incompressible()) {
      code = fw_WType[w->fid] = 4;
      for (int a = 0; a < 3; ++a) v[1 + a] = w->normal[a];
    }
    if (code == 4 || code == 5 || code == 40 || code == 41) PressureOpeningsPresent = 1;
    if (code == 4 || code == 40 || code == 41) init_pressure_opening(w, o, v);
    if (code == 5 || code == 50) {
      if (code == 50) SecondKindFansPresent = 1;
      if (normalise_or_normal(v + 1, w) == 0.0) {
        slv_printf("Error 1009: direction vector is zero in FAN boundary condition\n");
        return 0;
      }
    }
    set_direction(w, v, v + 1);
    return 1;
  }
  if (code >= 0 || !first_steps() || Face_frw.fid_map == nullptr || Face_frw.fid_map[w->fid] < 0) return 1;
  if (BcModelKernels.init_wall_layer == nullptr) return slv_stage_missing(kModule, __LINE__, "The wall-layer kernel");
  double a = 0.0, b = 0.0, record[9] = {};
  if (BcModelKernels.init_wall_layer(w, 0, &a, &b, record) == 0) return 0;
  double* row = p_frw[Face_frw.fid_map[w->fid]];
  row[9] = record[0];
  std::fill(row + 2, row + 6, 0.0);
  return 1;
}

}  // namespace

CV* fw_fluid_cell(const FACE_W* w) {
  if (w->r_cv != nullptr && !w->r_cv->is_solid()) return w->r_cv;
  if (w->l_cv != nullptr && !w->l_cv->is_solid()) return w->l_cv;
  return nullptr;
}

int32_t get_bc_value_count(int32_t code, const FACE_W* w) {
  if (code > 0) {
    const CV* cv = fw_fluid_cell(w);
    const int32_t n = cv != nullptr && cv->subdomain != nullptr ? cv->subdomain->n_total : 0;
    return std::max(n, kOpeningValuesMin);
  }
  if (code == -4) return 2;
  return code == -3 || code == -1 ? 1 : 0;
}

bool fw_has_fw_neighbour(const FACE_W* w, int mode) {
  if (!in_Face_fw(w)) {
    slv_printf("WARNING: w-face is not from Face_fw %s(%d)\n", kModule, __LINE__);
    return w->n_nb > 0;
  }
  for (int k = 0; k < w->n_nb; ++k) {
    const FACE_W* nb = w->nb_fw[k];
    if (!in_Face_fw(nb)) continue;
    if (mode == 0 || is_wall_nb_code(fw_WType[nb->fid]) != 0) return true;
  }
  return false;
}

int define_face_WType(const FACE_W* w, double* values, int32_t* code) {
  if (w->is_type_d()) {
    if (BcModelKernels.ring_face_bc == nullptr)
      return slv_stage_missing(kModule, __LINE__, "The ring state of rotating-region interfaces");
    double flux = 0.0;
    *code = BcModelKernels.ring_face_bc(w, values, &flux) != 0 ? 3 : 4;
    if (*code == 4 && dot(values + 1, w->normal) < 0.0)
      for (int a = 1; a <= 3; ++a) values[a] = -values[a];
    return 1;
  }
  *code = get_face_bc_values(w, values);
  if (SolidOnlyRun != 0) return 1;
  const CV* fluid = fw_fluid_cell(w);
  if (PorousRun != 0 && fluid != nullptr && Vol_porous != nullptr && Vol_porous[fluid->id] > 0.0 && *code < 0)
    *code = 0;
  if (is_wall_nb_code(*code) != 0 && in_Face_fw(w) && !fw_has_fw_neighbour(w, 0)) {
    if (w->l_cv != nullptr && w->r_cv != nullptr && !is_bb_type(w->type))
      slv_printf("WARNING: no w-faces connection table %s(%d)\n", kModule, __LINE__);
    *code = 0;
  }
  return 1;
}

int define_all_fw_WType() {
  for (int32_t fid = 0; fid < nFw_total; ++fid) {
    const FACE_W& w = Fw_total[fid];
    fw_WType[fid] = is_dummy(w.l_cv) && is_dummy(w.r_cv) ? kDeadFace : kNoCondition;
  }
  if (SolidOnlyRun == 0 && define_fw_faces() == 0) return 0;
  for (int32_t k = 0; k < Face_sw.count; ++k) {
    const FACE_W* w = Face_sw.faces[k];
    if (fw_WType[w->fid] == kNoCondition && define_sw_face(w) == 0) return 0;
  }
  for (int32_t k = 0; k < Face_ss.count; ++k) {
    const FACE_W* w = Face_ss.faces[k];
    fw_WType[w->fid] = kSolidSolid;
    if (is_dummy(w->l_cv) || is_dummy(w->r_cv))
      slv_printf("ERROR: dummy cv is found for Face_ss, fid=%ld\n", static_cast<long>(w->fid));
  }
  return 1;
}

int init_opening_bc_data() {
  if (SolidOnlyRun != 0) return 1;
  for (int32_t o = 0; o < Face_fo.count; ++o) {
    const FACE_W* w = Face_fo.faces[o];
    WType_fo_orig[o] = w->is_type_d() ? kInterfaceSetup : fw_WType[w->fid];
  }
  PressureOpeningsPresent = 0;
  for (int32_t k = 0; k < Face_fw.count; ++k)
    if (init_face_data(Face_fw.faces[k]) == 0) return 0;
  return 1;
}

int update_fw_WType() {
  if (SolidOnlyRun == 0) {
    if (define_fw_faces() == 0) return 0;
    for (int32_t o = 0; o < Face_fo.count; ++o) {
      const FACE_W* w = Face_fo.faces[o];
      const int32_t code = fw_WType[w->fid];
      if (code != 5 && code != 50) continue;
      double d[3] = {fw_U[w->fid][1], fw_U[w->fid][2], fw_U[w->fid][3]};
      normalise_or_normal(d, w);
      FanType_fo[o] = dot(d, w->normal) >= 0.0 ? 1 : 0;
      std::copy(d, d + 3, fw_U[w->fid] + 1);
    }
  }
  for (int32_t k = 0; k < Face_sw.count; ++k) {
    const FACE_W* w = Face_sw.faces[k];
    if (!in_Face_fw(w) && define_sw_face(w) == 0) return 0;
  }
  return 1;
}

void get_fo_bc_data(const FACE_W* w, int32_t* code, double* area, double* flux, double* values) {
  *code = fw_WType[w->fid];
  *area = w->area;
  const int32_t o = Face_fo.fid_map[w->fid];
  *flux = o >= 0 ? Uwn_fo[o] : 0.0;
  const int32_t n = get_bc_value_count(*code, w);
  if (fw_U[w->fid] != nullptr) std::copy(fw_U[w->fid], fw_U[w->fid] + n, values);
}
