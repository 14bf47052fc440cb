#include "solver/core/flow/c_ihy.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_diffc_inc.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_cut_face_diffusion.h"
#include "solver/core/loop/b_orthmin_solver.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_face_limiter.h"
#include "solver/core/flow/c_face_window.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/multigrid/ff_mg_t_sweep_tools.h"
#include "solver/core/multigrid/mg_core.h"
#include "solver/dll/solver_warnings.h"

int32_t kG[FLOWPAR_MAX] = {};
int32_t nG = 0;
int32_t implPar[FLOWPAR_MAX] = {};
int32_t nImplPar = 0;
double** MatAT = nullptr;
CRowArray MatAT_rows;
double* MatA_d_BC[FLOWPAR_MAX] = {};
double* EpsAbsCD = nullptr;
CPagedArray preCndA;
CPagedArray RHS[FLOWPAR_MAX];
uint8_t* part_F = nullptr;
int8_t* kfs = nullptr;
double* afs = nullptr;
int32_t* ifs = nullptr;
int32_t n_part_F = 0;
int32_t n_afs = 0;
SImplGroupMg impl_group_mg{};
const double* impl_divr = nullptr;

/* ------------------------- the variable lists ------------------------- */

int32_t group_pass_count() {
  const int32_t s = I_arr[i_slot::kMonotonicity];
  if (s == -1) return 0;
  return s >= 2 && s <= 5 ? s : 1;
}

namespace {

int32_t heat_par() { return nBasePar - 1; }
bool is_turb_par(int32_t v) { return v >= nBasePar && v < nBasePar + nTurbPar; }
bool is_spec_par(int32_t v) { return v >= iSpecPar0 && v < iSpecPar0 + nSpecPar; }

}  // namespace

int is_group_flowpar(int32_t v) {
  if (v >= 1 && v <= 3) return 1;
  if (v == heat_par()) return 1;
  return nSpecPar > 1 && is_spec_par(v) ? 1 : 0;
}

int is_T_or_spec_par(int32_t v) { return v == heat_par() || is_spec_par(v) ? 1 : 0; }

int make_impl_par_list(int32_t* list) {
  int32_t n = 0;
  const auto listed = [](int32_t v) { return v > 4 && !(nSpecPar == 1 && v == iSpecPar0); };
  for (int32_t v = 0; v < nFlowPar; ++v)
    if (listed(v) && !is_turb_par(v) && v != heat_par()) list[n++] = v;
  if (listed(heat_par()) && heat_par() < nFlowPar) list[n++] = heat_par();
  for (int32_t v = 0; v < nFlowPar; ++v)
    if (listed(v) && is_turb_par(v)) list[n++] = v;
  return n;
}

SFluidHeat fluid_heat_state(const CV* cv) {
  const SUBDOMAIN* sd = cv->subdomain;
  const int32_t h = flowpar_slot_of(cv, heat_par());
  return {cv->U[sd->slot_T], cv->U[sd->slot_Cp], cv->U[4], h >= 0 ? cv->U[h] : 0.0};
}

/* ------------------------- the fluid-solid interface lists ------------------------- */

namespace {

bool is_fluid_solid_face(const FACE_W* face) {
  return ts_face_kind(face) == TS_FLUID_SOLID && face->is_fluid_to_solid() && cv_valid(face->l_cv);
}

int32_t interface_faces_of(const CV* cv) {
  int32_t n = 0;
  for (int f = 0; f < cv->n_fw; ++f) n += is_fluid_solid_face(cv->fw[f]) ? 1 : 0;
  return n;
}

// The fluid cell visited k-th: the order of colF when there is one.
const CV* fluid_in_order(int32_t k) { return pFCV[colF != nullptr ? colF[k] : k]; }

// Zeroes the interface couplings of fluid cell i.
void zero_fluid_couplings(int32_t i) {
  int32_t flagged = 0, at = 0;
  for (int32_t k = 0; k < nFCV; ++k) {
    const int32_t c = fluid_in_order(k)->id;
    if (part_F[c] == 0) continue;
    if (c == i) {
      std::fill(afs + at, afs + at + kfs[flagged], 0.0);
      return;
    }
    at += kfs[flagged++];
  }
}

}  // namespace

void free_part_F() {
  m_free(&part_F), m_free(&kfs), m_free(&afs), m_free(&ifs);
  n_part_F = n_afs = 0;
}

int mark_part_F() {
  free_part_F();
  const uint32_t n = static_cast<uint32_t>(std::max(nFCV, 0));
  if (!m_alloc_array_1a(n, &part_F, mem__c_ihy__part_F)) return 0;
  int32_t faces = 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const int32_t k = interface_faces_of(pFCV[i]);
    if (k == 0) continue;
    part_F[i] = 1;
    ++n_part_F;
    faces += k;
  }
  if (!m_alloc_array_1b(static_cast<uint32_t>(n_part_F), &kfs, mem__c_ihy__kfs) ||
      !m_alloc_array_8(static_cast<uint32_t>(faces), &afs, mem__c_ihy__afs) ||
      !m_alloc_array_4a(static_cast<uint32_t>(faces), &ifs, mem__c_ihy__ifs)) {
    free_part_F();
    return 0;
  }
  return 1;
}

/* ------------------------- the implicit right-hand side ------------------------- */

namespace {

// What one fluid cell's w-faces add: the explicit part a[v] per variable.
struct SCellRhs {
  double a[FLOWPAR_MAX] = {};
  int32_t interface_faces = 0;
};

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double boundary_value(const FACE_W* face, int32_t slot) { return fw_value(face, slot); }

// The mass flux of an opening face into the fluid: from the opening's
// velocity along its direction when it is an inlet (or a fan), else from
// the cell's new momentum.
double opening_flux(const CV* cv, const FACE_W* face, int32_t o, bool from_direction) {
  if (from_direction) {
    double e[3] = {boundary_value(face, 1), boundary_value(face, 2), boundary_value(face, 3)};
    const double len = std::sqrt(dot3(e, e));
    if (len > 0.0)
      for (double& x : e) x /= len;
    return face->area * Vnew_fo[o] * dot3(face->normal, e);
  }
  const double m[3] = {cv->Us[1], cv->Us[2], cv->Us[3]};
  return face->area * opening_normal_momentum(face, cv, m);
}

// The inflow l/rho_b phi_b(v) of every implicit variable the cell has.
void add_inflow(const CV* cv, const FACE_W* face, double l, SCellRhs* r) {
  const double rho_b = boundary_value(face, 4);
  if (rho_b == 0.0) return;
  for (int32_t k = 0; k < nImplPar; ++k) {
    const int32_t slot = flowpar_slot_of(cv, implPar[k]);
    if (slot >= 0) r->a[implPar[k]] += l / rho_b * boundary_value(face, slot);
  }
}

// The conduction of the heat variable and the mixture components from the
// boundary state into the cell, over the face's distance sum |n_a|/D_a:
// explicit part into a, the wall coefficient into d (per variable).
void add_conductive_inflow(const CV* cv, const FACE_W* face, SCellRhs* r, double* d) {
  double g = 0.0;
  for (int a = 0; a < 3; ++a) g += std::fabs(face->normal[a]) / cv->brick->get_size(a);
  g *= face->area;
  const double rho_b = boundary_value(face, 4), rho = cv->U[4];
  thread_local std::vector<double> gamma;  // one per thread: the cells' right-hand sides are made on several
  cell_diffusion_coefficients(cv, &gamma);
  for (int32_t k = 0; k < nImplPar; ++k) {
    const int32_t v = implPar[k], slot = flowpar_slot_of(cv, v);
    if (slot < 0 || !is_T_or_spec_par(v)) continue;
    if (static_cast<size_t>(slot) >= gamma.size()) continue;
    const double G = gamma[static_cast<size_t>(slot)] * g;
    if (rho_b != 0.0) r->a[v] += boundary_value(face, slot) * G / rho_b;
    d[v] += G / rho;
  }
}

void add_opening_face(const CV* cv, const FACE_W* face, int8_t code, SCellRhs* r, double* d) {
  const int32_t o = Face_fo.fid_map != nullptr ? Face_fo.fid_map[face->fid] : -1;
  if (o < 0) return;
  const bool inlet = InletBC != nullptr && InletBC[o] != 0;
  const int32_t setup = get_fw_setup_code(face->fid);
  double l = 0.0;
  if (code == 3) {
    if (inlet) add_inflow(cv, face, Uwn_fo[o] * face->area, r);
  } else if (code == 4) {
    l = opening_flux(cv, face, o, inlet);
    if (l > 0.0) add_inflow(cv, face, l, r);
  } else if (code == 5) {
    l = opening_flux(cv, face, o, true);
    if (l >= 0.0) add_inflow(cv, face, l, r);
  }
  const bool open_setup = setup == 11 || setup == 111;
  if (((code == 3 || code == 4) && open_setup) || (code == 4 && setup == 4 && l >= 0.0))
    add_conductive_inflow(cv, face, r, d);
}

// The wall coefficient d of the heat variable and its explicit part.
void add_wall_face(const FACE_W* face, int8_t code, const SFluidHeat& s, double* d_all, SCellRhs* r) {
  double& a = r->a[heat_par()];
  double* d = &d_all[heat_par()];
  const double A = face->area;
  switch (code) {
    case TS_WALL_TEMPERATURE: {
      const double h = wall_heat_transfer(face), t = h * A / (s.c * s.rho);
      *d += t;
      a += t * s.H - h * A * (s.T - boundary_value(face, 0)) + A * wall_heat_source(face);
      return;
    }
    case TS_FLUID_SOLID: {
      const double kappa = fs_face_coeff(face), t = kappa / (s.c * s.rho);
      *d += t;
      a += t * s.H - kappa * s.T + A * wall_heat_source(face);
      if (afs != nullptr && is_fluid_solid_face(face)) {
        afs[n_afs] = -kappa;
        ifs[n_afs++] = face->l_cv->id;
        ++r->interface_faces;
      }
      return;
    }
    case TS_WALL_FLUX:
      a += A * boundary_value(face, 0);
      return;
    case TS_WALL_EXCHANGE:
      if (cv_valid(face->l_cv) && face->l_cv->is_solid()) {
        a += fs_face_solid_flux(face);
      } else {
        const double h = wall_heat_transfer(face), t = h * A / (s.c * s.rho);
        *d += t;
        a += t * s.H - h * A * (s.T - boundary_value(face, 1));
      }
      return;
    default:
      return;
  }
}

double explicit_step(int32_t i, int32_t v) {
  if (TransientRun) return tau[i];
  return is_turb_par(v) ? dt_ke[i] : dt_H_y[i];
}

bool has_storage(const CPagedArray& a) { return a.flat != nullptr || a.pages != nullptr; }

constexpr size_t kStackSlots = 64;

// The heat of the strain and of the kinetic energy's diffusion, the
// volume sources and, in a rotating subdomain, the rotation sources.
void add_cell_sources(const CV* cv, int32_t i, double V, SCellRhs* r) {
  const SUBDOMAIN* sd = cv->subdomain;
  if (has_storage(Conv[0]) && has_storage(Conv[1]) && sd->slot_props > 0) {
    const uint32_t c = static_cast<uint32_t>(i);
    r->a[heat_par()] += cv->U[sd->slot_props] * Conv[0][c] * V - Conv[1][c];
  }
  // A source per slot of the subdomain; the usual counts fit the stack.
  const size_t slots = static_cast<size_t>(std::max(sd->n_total, FLOWPAR_MAX));
  double on_stack[kStackSlots];
  std::vector<double> on_heap;
  if (slots > kStackSlots) on_heap.resize(slots);
  double* const S = slots > kStackSlots ? on_heap.data() : on_stack;
  std::fill(S, S + slots, 0.0);
  double centre[3];
  cv->get_center(centre);
  const auto add = [&]() {
    for (int32_t k = 0; k < nImplPar; ++k) {
      const int32_t slot = flowpar_slot_of(cv, implPar[k]);
      if (slot >= 0 && static_cast<size_t>(slot) < slots) r->a[implPar[k]] += S[static_cast<size_t>(slot)] * V;
    }
  };
  if (volume_source_terms(cv, centre, explicit_step(i, heat_par()), S)) add();
  if (sd->rotating != 0) {
    std::fill(S, S + slots, 0.0);
    if (rotation_source_terms(cv, S)) add();
  }
}

void cell_rhs(int32_t i) {
  const CV* cv = pFCV[i];
  const SFluidHeat s = fluid_heat_state(cv);
  SCellRhs r;
  for (int f = 0; f < cv->n_fw; ++f) {
    const FACE_W* face = cv->fw[f];
    const int8_t code = ts_face_kind(face);
    double d[FLOWPAR_MAX] = {};
    if (code > 0) add_opening_face(cv, face, code, &r, d);
    else if (code < 0) add_wall_face(face, code, s, d, &r);
    const int32_t pos = Face_fw.fid_map != nullptr ? Face_fw.fid_map[face->fid] : -1;
    if (pos < 0 || !face->is_fluid_to_solid()) continue;
    for (int32_t k = 0; k < nImplPar; ++k) {
      const int32_t v = implPar[k];
      if (MatA_d_BC[v] != nullptr && is_group_flowpar(v) && flowpar_slot_of(cv, v) >= 0)
        MatA_d_BC[v][pos] = d[v];
    }
  }
  if (r.interface_faces > 0 && kfs != nullptr) kfs[n_part_F++] = static_cast<int8_t>(r.interface_faces);
  const double V = cv->get_volume();
  add_cell_sources(cv, i, V, &r);
  for (int32_t k = 0; k < nImplPar; ++k) {
    const int32_t v = implPar[k];
    const int32_t slot = flowpar_slot_of(cv, v);
    if (slot >= 0) cv->Us[slot] = V / explicit_step(i, v) * cv->U[slot] + r.a[v];
  }
}

// The face count the wall coefficients were made for: a mesh change makes
// them anew at their new size.
int32_t wall_coefficient_faces = 0;

bool is_implicit_par(int32_t v) { return std::find(implPar, implPar + nImplPar, v) != implPar + nImplPar; }

int alloc_wall_coefficients() {
  if (wall_coefficient_faces != Face_fw.count)
    for (double*& row : MatA_d_BC) m_free(&row);
  wall_coefficient_faces = Face_fw.count;
  for (int32_t k = 0; k < nImplPar; ++k) {
    const int32_t v = implPar[k];
    if (!is_group_flowpar(v) || MatA_d_BC[v] != nullptr) continue;
    if (!m_alloc_array_8(static_cast<uint32_t>(Face_fw.count), &MatA_d_BC[v], mem__b_alloc_free__MatA_d_BC))
      return 0;
  }
  return 1;
}

}  // namespace

int build_impl_rhs() {
  if (!alloc_wall_coefficients()) return 0;
  if (CHTRun) {
    if (!mark_part_F()) return 0;
    n_part_F = 0;  // counts again while the lists fill
  }
  // Without the interface lists, which fill in visit order, a cell's
  // right-hand side reads the cell, its w-faces and the run's sources and
  // writes only the cell's own values and its w-faces' wall coefficients
  // (a formula evaluates under its own lock): the cells go to the solver's
  // threads.
  if (kfs == nullptr && afs == nullptr) {
    parallel_items(nFCV, [](int64_t k) { cell_rhs(fluid_in_order(static_cast<int32_t>(k))->id); });
  } else {
    for (int32_t k = 0; k < nFCV; ++k) cell_rhs(fluid_in_order(k)->id);
  }
  if (is_implicit_par(heat_par())) add_cut_face_diffusion_corrections(heat_par());
  return 1;
}

/* ------------------------- the group matrix ------------------------- */

int alloc_MatAT() {
  if (MatAT != nullptr) return 1;
  if (!alloc_mem_n_def_A()) return 0;
  const uint32_t n = static_cast<uint32_t>(std::max(nFCV, 0));
  if (!m_alloc_array_8(n, &MatAT, mem__b_alloc_free__MatAT)) return 0;
  // Unfilled: build_MatAT clears every row before it sums into it.
  if (!MatAT_rows.AllocDoublesUnfilled(kA, nFCV, MatAT, mem__b_alloc_free__MatAT)) {
    m_free(&MatAT);
    return 0;
  }
  return 1;
}

void free_MatAT() {
  MatAT_rows.Free();
  m_free(&MatAT);
}

void free_preCndA() { free_array2d(&preCndA); }

namespace {

struct SRows {
  double** A;
  int32_t** j;
  const uint16_t* k;
  const uint16_t* kD;
  // Adds `value` to entry (row, col); a column the row lacks is skipped.
  void add(int32_t row, int32_t col, double value) const {
    for (int c = 0; c < k[row]; ++c)
      if (j[row][c] == col) {
        A[row][c] += value;
        return;
      }
  }
  double& diag(int32_t row) const { return A[row][kD[row]]; }
  // add() without the search where `col` is the row's own cell: every
  // column before the diagonal is a lower cell, so the diagonal is the
  // first entry of that column.
  void add_any(int32_t row, int32_t col, double value) const {
    if (col == row)
      diag(row) += value;
    else
      add(row, col, value);
  }
};

template <class Fn>
void for_each_high_face(Fn fn) {
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cell = pFCV[i];
    for (int axis = 0; axis < 3; ++axis)
      for (int f = cell->side_start[2 * axis + 1]; f < cell->side_start[2 * axis + 2]; ++f) {
        const FACE_A* face = cell->fa[f];
        if (cv_valid(face->cv1) && !face->cv1->is_solid()) fn(i, face, axis);
      }
  }
}

// The diffusion of v across a face: its two coefficients and cells.
struct SDiffusionRow {
  double d[2];
  int32_t cells[2];
};

// `known`: where v's coefficients are read in most of the faces' cells.
void diffusion_row(const FACE_A* face, int32_t v, const SDiffusionChoice& known, SDiffusionRow* out) {
  double d2[2];
  diff_row(face, v, -1, out->d, d2, out->cells, known);
}

// Where v's coefficients are read in the first fluid cell's subdomain,
// which most faces share; nothing for no variable.
SDiffusionChoice usual_diffusion_choice(int32_t v) {
  return v > 0 && nFCV > 0 ? diffusion_choice(pFCV[0], v) : SDiffusionChoice{};
}

// A face's diffusion row with weight w into the four entries; S is the
// face's area.
void add_diffusion(const SRows& m, double S, const SDiffusionRow& r, double w) {
  const double* d = r.d;
  const int32_t* cells = r.cells;
  m.diag(cells[0]) += -w * S * d[0];
  m.add_any(cells[1], cells[0], w * S * d[0]);
  m.add_any(cells[0], cells[1], -w * S * d[1]);
  m.diag(cells[1]) += w * S * d[1];
}

// add_diffusion's terms in matrix row `row` alone, written as it writes them.
void add_diffusion_to_row(const SRows& m, const FACE_A* face, const SDiffusionRow& r, double w, int32_t row) {
  const double S = kept_fa_area(face);
  const double* d = r.d;
  const int32_t* cells = r.cells;
  if (cells[0] == row) m.diag(row) += -w * S * d[0];
  if (cells[1] == row) m.add_any(row, cells[0], w * S * d[0]);
  if (cells[0] == row) m.add_any(row, cells[1], -w * S * d[1]);
  if (cells[1] == row) m.diag(row) += w * S * d[1];
}

bool cell_has(const CV* cv, int32_t v) { return flowpar_slot_of(cv, v) >= 0; }

// cell_has, read from `known` where it was found for the cell's subdomain
// and v: the slot is a function of those two.
bool cell_has(const CV* cv, int32_t v, const SDiffusionChoice& known) {
  return cv->subdomain == known.sd && v == known.v ? known.slot >= 0 : cell_has(cv, v);
}

// The convection row of a face: its cells and coefficients over the
// density of each cell, times the flux density; n = 0 without flux.
struct SConvectionRow {
  static constexpr int kMax = 2 * FACE_MAX_UPSTREAM + 4;
  int n;
  double w[kMax];
  int32_t cells[kMax];
};

// The limited kernel (mode 0) reads and adds to the face's upwind
// fall-back bits `bits`. Made inline where it is called, so that the one-
// thread loop's convection_row stays as lean as it was.
// S is the face's area, `index` its place among the fluid a-faces.
[[gnu::always_inline]] inline void convection_row_with_bits(int mode, const FACE_A* face, int axis, double S,
                                                            int32_t index, uint16_t* bits, SConvectionRow* out) {
  double* c = out->w;
  int32_t* cells = out->cells;
  int n = 0;
  out->n = 0;
  const double flux = Mf != nullptr ? Mf[index] : 0.0;
  if (flux == 0.0) return;
  if (mode == 1) {
    n = upwind_row(face->cv0, face->cv1, S, flux, c, cells);
  } else if (mode == 2) {
    get_lin_upwind_row(face->cv0, face->cv1, axis, S, flux, &n, c, cells);
  } else {
    get_limited_row(face->cv0, face->cv1, axis, S, flux, nG, kG, bits, &n, c, cells);
  }
  // The kernels carry the area; Mf is a flux density.
  for (int k = 0; k < n; ++k) c[k] = flux * c[k] / pFCV[cells[k]]->U[4];
  out->n = n;
}

// The face's bits, or bits of its own that start from none.
[[gnu::noinline]] void convection_row(int mode, const FACE_A* face, int axis, double S, int32_t index,
                                      SConvectionRow* out) {
  uint16_t scratch = 0;
  uint16_t* bits = mode == 0 && UpWind != nullptr ? &UpWind[index] : &scratch;
  convection_row_with_bits(mode, face, axis, S, index, bits, out);
}

// Row i takes -w, the far cell's row +w.
void add_convection(const SRows& m, int32_t i, const FACE_A* face, const SConvectionRow& r) {
  const int32_t far = face->cv1->id;
  for (int k = 0; k < r.n; ++k) {
    m.add_any(i, r.cells[k], -r.w[k]);
    m.add_any(far, r.cells[k], r.w[k]);
  }
}

[[gnu::always_inline]] inline void add_opening_diagonals(const SRows& m, int32_t i) {
  const CV* cv = pFCV[i];
  const double rho = cv->U[4];
  for (int f = 0; f < cv->n_fw; ++f) {
    const FACE_W* face = cv->fw[f];
    const int8_t code = ts_face_kind(face);
    const int32_t o = code > 0 && Face_fo.fid_map != nullptr ? Face_fo.fid_map[face->fid] : -1;
    if (o < 0) continue;
    const bool inlet = InletBC != nullptr && InletBC[o] != 0;
    double& diag = m.diag(i);
    if (code == 3 && !inlet) diag += Uwn_fo[o] * face->area / rho;
    if (code == 4) {
      const double l = opening_flux(cv, face, o, inlet);
      if (l <= 0.0) diag += l / rho;
    }
    if (code == 5) {
      const double l = opening_flux(cv, face, o, true);
      if (l < 0.0) diag += l / rho;
    }
  }
}

// A face's convection and diffusion rows kept while the matrix rows are
// summed on the threads. Most convection rows fit; n < 0 marks one that
// does not, which each of its two matrix rows makes again from the face's
// fall-back bits as they were before the face's row was first made (the
// same bits: the row is a function of the face and those bits).
constexpr int kKeptConvectionTerms = 8;
struct SKeptFaceRows {
  int n;
  uint16_t bits_before;
  bool diffusion;
  double w[kKeptConvectionTerms];
  int32_t cells[kKeptConvectionTerms];
  SDiffusionRow d;
};

void keep_face_rows(int mode, int32_t v, const SDiffusionChoice& known, const SHighFace& h, SKeptFaceRows* out) {
  uint16_t scratch = 0;
  const int32_t index = fluid_fa_index(h.Face());
  uint16_t* bits = mode == 0 && UpWind != nullptr ? &UpWind[index] : &scratch;
  out->bits_before = *bits;
  SConvectionRow made;
  convection_row_with_bits(mode, h.Face(), h.Axis(), kept_fa_area(h.Face()), index, bits, &made);
  out->n = made.n <= kKeptConvectionTerms ? made.n : -1;
  for (int k = 0; k < out->n; ++k) out->w[k] = made.w[k], out->cells[k] = made.cells[k];
  out->diffusion = v > 0 && cell_has(pFCV[h.Cell()], v, known);
  if (out->diffusion) diffusion_row(h.Face(), v, known, &out->d);
}

// Face h's terms in matrix row `row` alone, in the order add_convection
// and add_diffusion give them to the face's rows.
void add_face_to_row(const SRows& m, int mode, const SHighFace& h, const SKeptFaceRows& kept, int32_t row) {
  SConvectionRow again;
  int n = kept.n;
  const double* w = kept.w;
  const int32_t* cells = kept.cells;
  if (n < 0) {
    uint16_t bits = kept.bits_before;
    convection_row_with_bits(mode, h.Face(), h.Axis(), kept_fa_area(h.Face()), fluid_fa_index(h.Face()), &bits, &again);
    n = again.n, w = again.w, cells = again.cells;
  }
  const bool own = h.Cell() == row, far = h.Face()->cv1->id == row;
  for (int k = 0; k < n; ++k) {
    if (own) m.add_any(row, cells[k], -w[k]);
    if (far) m.add_any(row, cells[k], w[k]);
  }
  if (kept.diffusion) add_diffusion_to_row(m, h.Face(), kept.d, 1.0, row);
}

// The high faces in the face-by-face loop's order, and for each matrix row
// the faces that reach it: its own cell's (from start[i] to start[i + 1])
// and those that end in it (in_face from in_start[i] to in_start[i + 1], in
// ascending face order).
struct SRowFaceLists {
  CScratchArray<SHighFace> faces{mem__b_alloc_free__MatAT};
  CScratchArray<int32_t> start{mem__b_alloc_free__MatAT}, in_start{mem__b_alloc_free__MatAT},
      in_face{mem__b_alloc_free__MatAT};
  int64_t count = 0;

  SHighFaceLists View() const { return {faces.data(), start.data(), in_start.data(), in_face.data(), count}; }
};

// The lists made once for a group solve on several threads (unset outside
// one): the mesh does not change while its matrices are built and switched.
bool group_lists_set = false;
SHighFaceLists group_lists{};

// The lists follow from the mesh alone: while the mesh's structures are
// kept (MeshStructuresKept) one set stays from step to step, listed for the
// mesh `kept_row_faces_epoch` names (0: not listed).
SRowFaceLists* kept_row_faces = nullptr;
uint64_t kept_row_faces_epoch = 0;

// Lists the faces; false when memory runs short or a face is not one of
// its own cell's and a fluid neighbour's.
bool list_high_faces_by_row(SRowFaceLists* l) {
  int64_t count = 0;
  for_each_high_face([&count](int32_t, const FACE_A*, int) { ++count; });
  if (count > INT32_MAX) return false;
  const auto cells = static_cast<uint64_t>(nFCV);
  const auto faces_count = static_cast<uint64_t>(count);
  // The face lists are written whole before they are read; the counts
  // start from zero.
  if (!l->faces.TakeUnzeroed(faces_count) || !l->start.TakeUnzeroed(cells + 1) || !l->in_start.Take(cells + 1) ||
      !l->in_face.TakeUnzeroed(faces_count))
    return false;
  l->count = count;
  int32_t listed = 0, next_cell = 0;
  bool plain = true;
  for_each_high_face([&](int32_t i, const FACE_A* face, int axis) {
    while (next_cell <= i) l->start[static_cast<uint64_t>(next_cell++)] = listed;
    const int32_t far = face->cv1->id;
    plain = plain && face->cv0 == pFCV[i] && face->cv0->id == i && far >= 0 && far < nFCV;
    l->faces[static_cast<uint64_t>(listed++)] = SHighFace(i, face, face->cv1, axis);
  });
  if (!plain) return false;
  while (next_cell <= nFCV) l->start[static_cast<uint64_t>(next_cell++)] = listed;
  CScratchArray<int32_t>& in_start = l->in_start;
  for (uint64_t k = 0; k < faces_count; ++k) ++in_start[static_cast<uint64_t>(l->faces[k].Face()->cv1->id) + 1];
  for (uint64_t i = 0; i < cells; ++i) in_start[i + 1] += in_start[i];
  for (uint64_t k = 0; k < faces_count; ++k) {
    int32_t& next = in_start[static_cast<uint64_t>(l->faces[k].Face()->cv1->id)];
    l->in_face[static_cast<uint64_t>(next++)] = static_cast<int32_t>(k);
  }
  for (uint64_t i = cells; i > 0; --i) in_start[i] = in_start[i - 1];
  in_start[0] = 0;
  return true;
}

void drop_own_kept_lists() {
  delete kept_row_faces;
  kept_row_faces = nullptr;
  kept_row_faces_epoch = 0;
}

// The kept lists: the gradient rows' own where they are these faces in
// this order (every face plain), so that one set is kept, else this
// module's, listed again when they are of another mesh; false when they
// cannot be had.
bool kept_lists(SHighFaceLists* out) {
  if (kept_plain_high_faces(out)) {
    drop_own_kept_lists();
    return true;
  }
  if (kept_row_faces == nullptr) kept_row_faces = new (std::nothrow) SRowFaceLists;
  if (kept_row_faces == nullptr) return false;
  if (kept_row_faces_epoch != MeshEpoch) {
    kept_row_faces_epoch = 0;
    if (!list_high_faces_by_row(kept_row_faces)) return false;
    kept_row_faces_epoch = MeshEpoch;
  }
  *out = kept_row_faces->View();
  return true;
}

// The group solve's lists, else the kept ones, else `own` made now; false
// when they cannot be made.
bool row_faces(SRowFaceLists* own, SHighFaceLists* out) {
  if (group_lists_set) return *out = group_lists, true;
  if (MeshStructuresKept && kept_lists(out)) return true;
  if (!list_high_faces_by_row(own)) return false;
  *out = own->View();
  return true;
}

// add(k) for each face k that reaches row `row`, in the face-by-face
// loop's order: the faces of earlier cells that end in it, its own, those
// of later cells that end in it.
template <class Add>
void for_faces_of_row(const SHighFaceLists& l, int32_t row, Add add) {
  const auto i = static_cast<uint64_t>(row);
  const int32_t own_begin = l.start[i], own_end = l.start[i + 1], in_end = l.in_start[i + 1];
  int32_t in = l.in_start[i];
  for (; in < in_end && l.in_face[static_cast<uint64_t>(in)] < own_begin; ++in)
    add(l.in_face[static_cast<uint64_t>(in)]);
  for (int32_t k = own_begin; k < own_end; ++k) add(k);
  // A face from the row's cell to itself is one of its own, met once.
  while (in < in_end && l.in_face[static_cast<uint64_t>(in)] < own_end) ++in;
  for (; in < in_end; ++in) add(l.in_face[static_cast<uint64_t>(in)]);
}

// The faces row `row` reads: those of earlier cells that end in it, its
// own, those of later cells that end in it (for_faces_of_row).
void faces_of_row(const SHighFaceLists& l, int32_t row, int64_t* lo, int64_t* hi) {
  const auto i = static_cast<uint64_t>(row);
  *lo = l.start[i], *hi = l.start[i + 1];
  const int32_t in_begin = l.in_start[i], in_end = l.in_start[i + 1];
  if (in_begin == in_end) return;
  *lo = std::min<int64_t>(*lo, l.in_face[static_cast<uint64_t>(in_begin)]);
  *hi = std::max<int64_t>(*hi, int64_t{l.in_face[static_cast<uint64_t>(in_end - 1)]} + 1);
}

// build_MatAT on several threads: every face's rows are made into the
// face's own slot of a window (SFaceWindow: the faces the rows still
// read), then every matrix row is cleared and summed on its own from the
// faces that reach it, in the order of the face-by-face loop, and takes its
// openings last. Each row thus gets the one-thread loop's sums, bit for
// bit. False, with nothing changed, when the lists cannot be made.
bool build_MatAT_on_threads(int mode, int32_t v, const SRows& m) {
  SRowFaceLists own;
  SHighFaceLists lists;
  if (!row_faces(&own, &lists)) return false;
  const SFaceWindow window = plan_face_window(lists.count, nFCV, [&lists](int32_t r, int64_t* lo, int64_t* hi) {
    faces_of_row(lists, r, lo, hi);
  });
  CScratchArray<SKeptFaceRows> kept(mem__b_alloc_free__MatAT);
  if (!kept.TakeUnzeroed(static_cast<uint64_t>(window.capacity))) return false;
  const SDiffusionChoice known = usual_diffusion_choice(v);
  for_each_window_chunk(window, [&](int64_t first, int64_t last, int32_t begin, int32_t end) {
    parallel_items(last - first, [&](int64_t j) {
      const auto u = static_cast<uint64_t>(first + j);
      keep_face_rows(mode, v, known, lists.faces[u], &kept[static_cast<uint64_t>(window.Slot(first + j))]);
    });
    parallel_items(end - begin, [&](int64_t j) {
      const auto row = static_cast<int32_t>(begin + j);
      std::fill(m.A[row], m.A[row] + m.k[row], 0.0);
      for_faces_of_row(lists, row, [&](int32_t k) {
        add_face_to_row(m, mode, lists.faces[static_cast<uint64_t>(k)], kept[static_cast<uint64_t>(window.Slot(k))],
                        row);
      });
      add_opening_diagonals(m, row);
    });
  });
  return true;
}

// The diffusion rows a face gives or takes back when the group matrix
// switches from one variable's diffusion to the next's.
struct SSwitchFaceRows {
  bool add, remove;
  SDiffusionRow plus, minus;
};

// The choices of v and previous where most faces' cells read them.
struct SSwitchChoices {
  SDiffusionChoice v, previous;
};

void make_switch_rows(int32_t v, int32_t previous, const SSwitchChoices& known, const SHighFace& h,
                      SSwitchFaceRows* out) {
  const CV* cell = pFCV[h.Cell()];
  out->add = cell_has(cell, v, known.v);
  out->remove = out->add && previous != 0 && cell_has(cell, previous, known.previous);
  if (out->add) diffusion_row(h.Face(), v, known.v, &out->plus);
  if (out->remove) diffusion_row(h.Face(), previous, known.previous, &out->minus);
}

// switch_MatAT_par on several threads: each matrix row takes the terms
// of the faces that reach it in the face-by-face loop's order (each face's
// new row, then the old one taken back). A face's diffusion rows are a
// function of the face, made by both of its rows: keeping them for the
// rows cost a second pass over the faces and its array, which took longer
// than making them twice. False, with nothing changed, when the lists
// cannot be made.
bool switch_MatAT_par_on_threads(const SRows& m, int32_t v, int32_t previous) {
  SRowFaceLists own;
  SHighFaceLists lists;
  if (!row_faces(&own, &lists)) return false;
  const SSwitchChoices known{usual_diffusion_choice(v), usual_diffusion_choice(previous)};
  parallel_items(nFCV, [&](int64_t r) {
    const auto row = static_cast<int32_t>(r);
    for_faces_of_row(lists, row, [&](int32_t k) {
      const SHighFace& h = lists.faces[static_cast<uint64_t>(k)];
      SSwitchFaceRows f;
      make_switch_rows(v, previous, known, h, &f);
      if (f.add) add_diffusion_to_row(m, h.Face(), f.plus, 1.0, row);
      if (f.remove) add_diffusion_to_row(m, h.Face(), f.minus, -1.0, row);
    });
  });
  return true;
}

}  // namespace

void build_MatAT(int mode, int32_t v, double** A, int32_t** jA_, const uint16_t* kA_, const uint16_t* kDA_) {
  const SRows m{A, jA_, kA_, kDA_};
  const bool threaded = nFCV >= kThreadedItemsMin && solver_threads() > 1;
  if (threaded && build_MatAT_on_threads(mode, v, m)) return;
  for (int32_t i = 0; i < nFCV; ++i) std::fill(A[i], A[i] + kA_[i], 0.0);
  struct SFaceRows {
    double area;
    SConvectionRow convection;
    bool diffusion;
    SDiffusionRow d;
  };
  const SDiffusionChoice known = usual_diffusion_choice(v);
  // Each face's area is read once for its convection and diffusion.
  const SKeptAreaReader areas;
  const SFluidFaceIndexer indexer;
  const auto make = [mode, v, &known, &areas, &indexer](const SHighFace& h, SFaceRows* out) {
    out->area = areas.area(h.Face());
    convection_row(mode, h.Face(), h.Axis(), out->area, indexer.index(h.Face()), &out->convection);
    out->diffusion = v > 0 && cell_has(pFCV[h.Cell()], v, known);
    if (out->diffusion) diffusion_row(h.Face(), v, known, &out->d);
  };
  const auto add = [&m](const SHighFace& h, const SFaceRows& r) {
    add_convection(m, h.Cell(), h.Face(), r.convection);
    if (r.diffusion) add_diffusion(m, r.area, r.d, 1.0);
  };
  // On several threads the faces are counted and listed in an array of the
  // step's scratch store; their rows are made on the solver's threads and
  // added to the matrix in face order. On one thread, or without the list,
  // each face's rows are made where it is met, in the same order.
  int64_t count = 0;
  if (threaded) for_each_high_face([&count](int32_t, const FACE_A*, int) { ++count; });
  CScratchArray<SHighFace> faces(mem__b_alloc_free__MatAT);
  if (threaded && faces.Take(static_cast<uint64_t>(count))) {
    int64_t listed = 0;
    for_each_high_face([&](int32_t i, const FACE_A* face, int axis) {
      faces[static_cast<uint64_t>(listed++)] = SHighFace(i, face, face->cv1, axis);
    });
    auto rows = ordered_items<SFaceRows>(count, [&faces, &make](int64_t k, SFaceRows* out) {
      make(faces[static_cast<uint64_t>(k)], out);
    });
    for (int64_t k = 0; k < count; ++k) add(faces[static_cast<uint64_t>(k)], rows[k]);
  } else {
    for_each_high_face([&](int32_t i, const FACE_A* face, int axis) {
      const SHighFace h(i, face, face->cv1, axis);
      SFaceRows r;
      make(h, &r);
      add(h, r);
    });
  }
  for (int32_t i = 0; i < nFCV; ++i) add_opening_diagonals(m, i);
}

namespace {

// Row i's mass-imbalance term: an outflow on the diagonal, an inflow
// spread over the off-diagonals by their magnitudes (on the diagonal when
// they are all zero). True when the diagonal is then too large for the
// cell's step.
[[gnu::always_inline]] inline bool add_divr_row(const SRows& m, const double* divr, int32_t i) {
  double* const A = m.A[i];
  const uint16_t k_i = m.k[i], kD_i = m.kD[i];
  const double c = divr[i], rho = pFCV[i]->U[4];
  if (c <= 0.0) {
    m.diag(i) += c / rho;
    return false;
  }
  double s = 0.0;
  for (int k = 0; k < k_i; ++k)
    if (k != kD_i) s += std::fabs(A[k]);
  if (s != 0.0) {
    for (int k = 0; k < k_i; ++k)
      if (k != kD_i) A[k] += c / s * std::fabs(A[k]) / pFCV[m.j[i][k]]->U[4];
    return false;
  }
  m.diag(i) += c / rho;
  return tau != nullptr && !(m.diag(i) < 0.5 * pFCV[i]->brick->get_volume() / tau[i]);
}

// The warnings of `count` rows whose imbalance made the diagonal too large.
void warn_large_imbalances(int32_t count) {
  for (; count > 0; --count) slv_printf("\nWarning 1008 for Tem\n");
}

}  // namespace

void add_divr_term(const double* divr, double** A, int32_t** jA_, const uint16_t* kA_, const uint16_t* kDA_) {
  if (divr == nullptr) return;
  const SRows m{A, jA_, kA_, kDA_};
  // Each row changes only itself; the warnings, all alike, follow.
  std::atomic<int32_t> too_large{0};
  parallel_items(nFCV, [&](int64_t i) {
    if (add_divr_row(m, divr, static_cast<int32_t>(i))) too_large.fetch_add(1, std::memory_order_relaxed);
  });
  warn_large_imbalances(too_large.load());
}

void switch_MatAT_par(double** A, int32_t** jA_, const uint16_t* kA_, const uint16_t* kDA_, int32_t v,
                      int32_t previous) {
  const SRows m{A, jA_, kA_, kDA_};
  if (nFCV >= kThreadedItemsMin && solver_threads() > 1 && switch_MatAT_par_on_threads(m, v, previous)) return;
  const SSwitchChoices known{usual_diffusion_choice(v), usual_diffusion_choice(previous)};
  // Each face's area is read once for both variables.
  const SKeptAreaReader areas;
  for_each_high_face([&](int32_t i, const FACE_A* face, int) {
    const CV* cell = pFCV[i];
    if (!cell_has(cell, v, known.v)) return;
    const double S = areas.area(face);
    SDiffusionRow r;
    diffusion_row(face, v, known.v, &r);
    add_diffusion(m, S, r, 1.0);
    if (previous == 0 || !cell_has(cell, previous, known.previous)) return;
    diffusion_row(face, previous, known.previous, &r);
    add_diffusion(m, S, r, -1.0);
  });
}

namespace {

// The wall blend of a turbulence row: the largest wall weight h = 1 -
// sigma_frw over the cell's real walls, with that wall's value of the
// variable (near-wall rho k, or rho eps).
struct SWallBlend {
  double h = 0.0, value = 0.0;
};
SWallBlend wall_blend(const CV* cv, int which) {
  SWallBlend b;
  if (sigma_frw == nullptr || Face_frw.fid_map == nullptr || fw_WType == nullptr) return b;
  const double* values = which == 0 ? K_frw : E_frw;
  for (int k = 0; k < cv->n_fw; ++k) {
    const int32_t fid = cv->fw[k]->fid;
    const int32_t slot = Face_frw.fid_map[fid];
    if (fw_WType[fid] >= 0 || slot < 0) continue;
    const double h = 1.0 - sigma_frw[slot];
    if (h > b.h) b = {h, values != nullptr ? values[slot] : 0.0};
  }
  return b;
}

}  // namespace

void add_turb_sources(int32_t v, double** A, const uint16_t* kA_, const uint16_t* kDA_, double* b) {
  const int which = v == nBasePar ? 0 : 1;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    if (flowpar_slot_of(cv, v) < 0) continue;
    double s0 = 0.0, s1 = 0.0, a = 0.0, target = 0.0;
    turbulence_source(cv, which, &s0, &s1, &a, &target);
    const double V = cv->get_volume(), dt = dt_ke != nullptr ? dt_ke[i] : 1.0;
    const SWallBlend wall = wall_blend(cv, which);
    if (wall.h > 0.0) {
      // The cell next to a wall is drawn to the wall functions' value by
      // the wall weight, through the time term of its row.
      for (int k = 0; k < kA_[i]; ++k) A[i][k] *= 1.0 - wall.h;
      A[i][kDA_[i]] += V * ((1.0 - wall.h) * s1 + wall.h / dt);
      b[i] = (1.0 - wall.h) * (V * s0 + b[i]) + wall.h * V / dt * wall.value;
    } else {
      b[i] += V * s0;
      A[i][kDA_[i]] += V * s1;
    }
    if (!PorousRun || !(a > 0.0)) continue;
    for (int k = 0; k < kA_[i]; ++k) A[i][k] *= 1.0 - a;
    A[i][kDA_[i]] += V * a / dt;
    b[i] = target * V * a / dt + (1.0 - a) * b[i];
  }
}

/* ------------------------- the group solve ------------------------- */

namespace {

// The command of the multigrid solves (a solve, not a release).
constexpr int8_t kSolveCommand = 2;

// The solver's step of cell i for the unsteady term of variable v.
double unsteady_step(int32_t i, int32_t v) {
  if (TransientRun) return tau[i];
  return is_turb_par(kG[0]) || is_turb_par(v) ? dt_ke[i] : dt_H_y[i];
}

void negate_diagonals() {
  for (int32_t i = 0; i < nFCV; ++i) MatAT[i][kDA[i]] = -MatAT[i][kDA[i]];
}

// The fluid cell whose diagonal takes the wall coefficient of a fluid
// w-face: side 1, or side 0 when only that one is fluid.
int32_t wall_row(const FACE_W* face) {
  const bool l = cv_valid(face->l_cv) && !face->l_cv->is_solid();
  const bool r = cv_valid(face->r_cv) && !face->r_cv->is_solid();
  if (l && r) {
    slv_printf("ERROR: l_nb && r_nb \n");
    return face->l_cv->id;
  }
  if (r) return face->r_cv->id;
  return l ? face->l_cv->id : -1;
}

void add_wall_coefficients(int32_t v, double sign) { add_wall_diagonals(v, MatAT, kDA, sign); }

void add_diagonal_additions(const SImplMemberMg& mg, double sign) {
  for (int32_t k = 0; k < mg.length_dR; ++k) MatAT[mg.jdR[k]][kDA[mg.jdR[k]]] += sign * mg.dR[k];
}

// Whether a fluid subdomain lacks v: cell_has is then false for its cells.
bool some_subdomain_lacks(int32_t v) {
  for (int32_t g = 0; g < nSubdom; ++g) {
    if (skip_domain[v] != nullptr && skip_domain[v][g] != 0) return true;
    if (v - (glob_to_loc[v] != nullptr ? glob_to_loc[v][g] : 0) < 0) return true;
  }
  return false;
}

// A unit diagonal for the cells whose subdomain lacks v.
void add_missing_unit(int32_t v, double sign) {
  if (nSubdom > 0 && !some_subdomain_lacks(v)) return;
  for (int32_t i = 0; i < nFCV; ++i)
    if (!cell_has(pFCV[i], v)) MatAT[i][kDA[i]] += sign;
}

// Largest off-diagonal share and right-hand side share of n rows.
void write_row_shares(const char* line, int32_t n, double* const* a, const uint16_t* k, const uint16_t* kd,
                      const double* b) {
  double maxR = 0.0, maxF = 0.0;
  int32_t jR = 0, jF = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double d = std::fabs(a[i][kd[i]]);
    if (d == 0.0) continue;
    double s = 0.0;
    for (int c = 0; c < k[i]; ++c) s += std::fabs(a[i][c]);
    const double R = (s - d) / d, F = std::fabs(b[i]) / d;
    if (R >= maxR) maxR = R, jR = i;
    if (F >= maxF) maxF = F, jF = i;
  }
  slv_printf(line, static_cast<long>(jR), maxR, static_cast<long>(jF), maxF);
}

struct SMemberSolve {
  int count;   // iterations or visits (0: fatal)
  int status;  // 1, -1, -2
  // A multigrid solve that ended above the residual it started from (or
  // without a finite one) diverged: its values are not taken.
  bool diverged = false;
};

// Also a residual that is not finite: the engine's tests let it pass.
bool residual_grew(double res0, double res) { return !(res <= res0); }
constexpr SMemberSolve kDivergedSolve{0, ORTHOMIN_NOT_CONVERGED, true};

// The coarse rows of the solid set of the multigrid set-up, summed from
// this step's two-point system for one conjugate solve and released with
// it. Levels that another owner linked are left to that owner.
class CMediumLevelRows {
 public:
  // The two-point rows of a medium and the levels they are summed into.
  struct SRows {
    MGLevelSet* set;
    uint8_t* state;
    int8_t low, finest;
    double* const* a;
    const uint16_t* lengths;
    const uint16_t* diag;
    const char* warning;  // logged when the rows cannot be had
  };
  CMediumLevelRows(int m, const SRows& rows) : m_rows(rows), m_own(mgt_media[m].set == rows.set) {}
  ~CMediumLevelRows() {
    if (m_own)
      MG_make_level_matrices(m_rows.low, m_rows.finest, m_rows.state, MG_RELEASE, nullptr, nullptr, nullptr,
                             m_rows.set, m_rows.set->mgas, m_rows.set->j_imposed, false);
  }
  CMediumLevelRows(const CMediumLevelRows&) = delete;
  CMediumLevelRows& operator=(const CMediumLevelRows&) = delete;
  // False when the rows cannot be had: the warning and solver warning 2,
  // and the levels cannot be swept.
  bool Make() {
    if (!m_own) return true;
    forget_level_coefficients(m_rows.state);
    if (m_rows.a != nullptr &&
        MG_make_level_matrices(m_rows.low, m_rows.finest, m_rows.state, MG_RESTRICT, m_rows.a, m_rows.lengths,
                               m_rows.diag, m_rows.set, m_rows.set->mgas, m_rows.set->j_imposed, false) == 1)
      return true;
    slv_printf("%s", m_rows.warning);
    register_solver_warning(2);
    return false;
  }

 private:
  SRows m_rows;
  bool m_own;
};

// The porous medium of the coupled system when its rows exist: its finest
// rows and unknowns (the set-up linked its levels and lists). Media count.
int8_t link_porous_medium(bool prepared) {
  SMgtMedium& porous = mgt_media[2];
  if (!prepared || !porous_matrix_exists()) porous = SMgtMedium{};
  if (!porous_matrix_exists()) return 2;
  porous.fine = {MatP, jP, kP, kDP}, porous.n = static_cast<uint32_t>(nFCV), porous.skip = nullptr;
  return 3;
}

// With the multigrid prepared, the solid's levels and the couplings'
// coarse structure come from the set-up; the fluid takes the member's own
// coarse coefficients, the solid's are summed from its two-point system,
// and the couplings' coarse coefficients are summed here once the fine
// ones are final.
SMemberSolve solve_conjugate(int32_t j, int32_t v) {
  const bool prepared = impl_group_mg.prepared != 0 && impl_group_mg.set != nullptr;
  const int8_t finest = prepared ? impl_group_mg.finest : MG_LEVELS - 1;
  SMgtMedium& fluid = mgt_media[0];
  SMgtMedium& solid = mgt_media[1];
  if (!prepared) fluid = SMgtMedium{}, solid = SMgtMedium{};
  if (prepared) {
    fluid.set = impl_group_mg.set, fluid.low = impl_group_mg.low;
    fluid.mgas = impl_group_mg.member[j].mgas, fluid.j_imposed = impl_group_mg.member[j].j_imposed;
  }
  fluid.fine = {MatAT, jA, kA, kDA}, fluid.n = static_cast<uint32_t>(nFCV), fluid.skip = skip_domain[v];
  solid.fine = {MatT, jT, kT, kDT}, solid.n = static_cast<uint32_t>(nSCV), solid.skip = nullptr;
  SMgtCouplings& fs = mgt_couplings[0][1][finest];
  SMgtCouplings& sf = mgt_couplings[1][0][finest];
  fs.flags = part_F, fs.counts8 = kfs, fs.targets = ifs, fs.coeffs = afs, fs.total = n_afs;
  sf.flags = part_S, sf.counts8 = ksf, sf.targets = isf, sf.coeffs = asf, sf.total = n_asf;
  mgt_couplings[1][1][finest] = {part_SS, kss, nullptr, iss, ass, n_ass, nullptr};  // between solid regions
  std::vector<double> eps_solid(static_cast<size_t>(std::max(nRefMatTS, 1))), range(eps_solid.size());
  solid_tolerances(Temp_solid, RefMatTS, eps_solid.data(), range.data());
  std::vector<int32_t> rep(eps_solid.size(), -1);
  for (int32_t i = nSCV - 1; i >= 0; --i) rep[static_cast<size_t>(pSCV[i]->subdomain->index)] = i;
  fix_interface_couplings({sol, Temp_solid, rhs, rhs_solid, Neumann_Subdom_S, rep.data()});
  const int8_t media = link_porous_medium(prepared);
  CMediumLevelRows solid_rows(1, {&mg_solid, mg_level_state_S, lmgLow_S, lmgFinest_S, MatT2, kT2, kDT2,
                                  "\nWarning 2002\n"});
  CMediumLevelRows porous_rows(2, {&mg_porous, mg_level_state_P, lmgLow_P, lmgFinest_P, MatP2, kP2, kDP2,
                                   "\nWarning 2002: porous\n"});
  // Porous levels without their rows are left out; the medium stays on its finest level.
  if (prepared && media == 3 && !porous_rows.Make()) mgt_media[2].set = nullptr;
  if (prepared && (!solid_rows.Make() || MGT_make_level_matrices_m(media, MG_RESTRICT, finest) < 0))
    return {0, ORTHOMIN_FAILED};
  write_row_shares("JmaxAR=%ld maxAR=%14.4e JmaxAF=%ld maxAF=%14.4e \n", nFCV, MatAT, kA, kDA, rhs);
  write_row_shares("JmaxTR=%ld maxTR=%14.4e JmaxTF=%ld maxTF=%14.4e \n", nSCV, MatT, kT, kDT, rhs_solid);
  double* x[MGT_MEDIA_MAX] = {sol, Temp_solid, Temp_porous};
  const double* b[MGT_MEDIA_MAX] = {rhs, rhs_solid, rhs_porous};
  const double* tol[MGT_MEDIA_MAX] = {EpsAbsCD, eps_solid.data(), EpsAbsTP};
  double res0 = 0.0, res = 0.0;
  const int n = MGT_sweep(media, kSolveCommand, finest, x, b, tol, &res0, &res);
  if (prepared) MGT_make_level_matrices_m(media, MG_RELEASE, finest);
  slv_printf("nitT_sweep=%3d res0L2=%18.8e resL2=%18.8e \n", n, res0, res);
  if (n != 0 && residual_grew(res0, res)) return kDivergedSolve;
  if (n <= 0) return {0, n};
  restore_heat_content(Temp_solid);
  scatter_solid_par(1, SOLID_TEMPERATURE_SLOT, Temp_solid);
  return {n, 1};
}

// The multigrid engine on the group's levels, or on the finest level
// alone when the set-up made none.
SMemberSolve solve_multigrid(int32_t j, int32_t v) {
  static MGLevelSet one_level{};
  const bool prepared = impl_group_mg.prepared != 0 && impl_group_mg.set != nullptr;
  const int8_t finest = prepared ? impl_group_mg.finest : MG_LEVELS - 1;
  const int8_t low = prepared ? impl_group_mg.low : finest;
  one_level.nmult[MG_LEVELS - 1] = static_cast<uint32_t>(nFCV);
  const MGLevelSet* set = prepared ? impl_group_mg.set : &one_level;
  const SImplMemberMg& mg = impl_group_mg.member[j];
  mg_skip_subdomain = skip_domain[v];
  double res0 = 0.0, res = 0.0;
  const SMgEngineSystem rows{MatAT, jA, kA, kDA, true};
  const int n = MG_engine(MG_FLUID, set, low, finest, kSolveCommand, rows, prepared ? mg.mgas : nullptr,
                          prepared ? mg.j_imposed : nullptr, rhs, EpsAbsCD, sol, &res0, &res);
  slv_printf(v == heat_par() ? "nflowpar=%2d nitT_fluid=%3d res0L2=%18.8e resL2=%18.8e \n"
                             : "nflowpar=%2d nitU_fluid=%3d res0L2=%18.8e resL2=%18.8e \n",
             v, n, res0, res);
  if (n == 0) return {0, 0};
  if (residual_grew(res0, res)) return kDivergedSolve;
  return n > 0 ? SMemberSolve{n, 1} : SMemberSolve{0, n};
}

// flip_offdiag_sign of the group matrix on the solver's threads: each row
// changes only itself.
void flip_group_offdiagonals() {
  parallel_items(nFCV, [rows = MatAT, lengths = kA, diag = kDA](int64_t i) {
    double* row = rows[i];
    for (uint16_t c = 0; c < lengths[i]; ++c)
      if (c != diag[i]) row[c] = -row[c];
  });
}

SMemberSolve solve_member(int32_t j, int32_t v) {
  const bool conjugate = v == heat_par() && CHTRun && nSCV > 0;
  if (v == heat_par() || is_spec_par(v)) {
    // The engine takes the rows with their off-diagonals as they are; the
    // coupled engine takes them with their signs changed.
    if (!conjugate) {
      scale_tolerance_by_diagonal(MatAT, kDA, EpsAbsCD);
      return solve_multigrid(j, v);
    }
    flip_group_offdiagonals();
    scale_tolerance_by_diagonal(MatAT, kDA, EpsAbsCD);
    const SMemberSolve s = solve_conjugate(j, v);
    flip_group_offdiagonals();
    return s;
  }
  // The preconditioner store lives while the mesh stays as it is
  // (free_preCndA).
  if (preCndA.flat == nullptr && preCndA.pages == nullptr &&
      !preCndA.Alloc(static_cast<uint32_t>(nFCV), mem__b_scns_inc__preCndA))
    return {0, ORTHOMIN_FAILED};
  double R = 0.0, ratio = 0.0;
  int32_t it = 0;
  const int rc = orthomin(static_cast<uint32_t>(nFCV), bandwidth_A, MatAT, jA, kA, kDA, sol, rhs, &preCndA, EpsAbsCD,
                          0.001, 500, &R, &ratio, &it, 0.01, j != nG - 1 ? 1 : 0);
  return {it, rc};
}

// The arrays one group solve takes, released on every return.
struct SGroupArrays {
  bool local_ome_taken = false;
  // The upwind fall-back bits of the faces, for this solve only.
  CScratchArray<uint16_t> upwind{mem__b_scns_inc__UpWind};
  ~SGroupArrays() {
    UpWind = nullptr;  // before `upwind` hands its block back
    for (int32_t j = 0; j < nG; ++j) free_array2d(&RHS[kG[j]]);
    MG_engine(MG_FLUID, nullptr, 0, 0, MG_RELEASE, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    MGT_sweep(MGT_MEDIA_MAX, MG_RELEASE, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (local_ome_taken) m_free(&local_ome);
    mg_skip_subdomain = nullptr;  // the next user of the engine sets its own
    if (impl_group_mg.prepared && CHTRun) free_part_F(), free_part_S();
    free_impl_group_levels();
  }
};

bool set_aside_rhs() {
  for (int32_t j = 0; j < nG; ++j) {
    const int32_t v = kG[j];
    if (!RHS[v].Alloc(static_cast<uint32_t>(nFCV), mem__c_ihy__RHS)) return false;
    for (int32_t i = 0; i < nFCV; ++i) {
      CV* cv = pFCV[i];
      const int32_t slot = flowpar_slot_of(cv, v);
      if (slot < 0) continue;
      RHS[v][static_cast<uint32_t>(i)] = cv->Us[slot];
      cv->Us[slot] = cv->U[slot];
    }
  }
  return true;
}

void assemble_first_member(int mode) {
  build_MatAT(mode, kG[0], MatAT, jA, kA, kDA);
  // Each row then takes its imbalance (add_divr_term), changes the sign of
  // its diagonal and takes its time term: a row changes only itself.
  const SRows m{MatAT, jA, kA, kDA};
  std::atomic<int32_t> too_large{0};
  parallel_items(nFCV, [&m, &too_large](int64_t r) {
    const auto i = static_cast<int32_t>(r);
    if (impl_divr != nullptr && add_divr_row(m, impl_divr, i)) too_large.fetch_add(1, std::memory_order_relaxed);
    double& diagonal = m.diag(i);
    diagonal = -diagonal;
    diagonal += pFCV[i]->get_volume() / unsteady_step(i, kG[0]);
  });
  warn_large_imbalances(too_large.load());
}

// One member's solve with its temporary row changes; the status.
SMemberSolve member_pass(int32_t j) {
  const int32_t v = kG[j];
  nflowpar = v;
  const SImplMemberMg& mg = impl_group_mg.member[j];
  calc_abs_tolerance(v, EpsAbsCD);
  add_diagonal_additions(mg, 1.0);
  if (j > 0) {
    negate_diagonals();
    switch_MatAT_par(MatAT, jA, kA, kDA, v, kG[j - 1]);
    negate_diagonals();
  }
  for (int32_t i = 0; i < nFCV; ++i) rhs[i] = RHS[v][static_cast<uint32_t>(i)];
  if (nTurbPar > 0 && is_turb_par(v)) add_turb_sources(v, MatAT, kA, kDA, rhs);
  add_wall_coefficients(v, 1.0);
  gather_flowpar(1, v, sol);
  for (int32_t k = 0; k < mg.length_dR; ++k) rhs[mg.jdR[k]] += mg.dR[k] * sol[mg.jdR[k]];
  if (v == heat_par()) fix_volume_temperature(MatAT, jA, kA, kDA);
  add_missing_unit(v, 1.0);
  const SMemberSolve s = solve_member(j, v);
  if (j != nG - 1) add_wall_coefficients(v, -1.0);
  add_diagonal_additions(mg, -1.0);
  add_missing_unit(v, -1.0);
  if (s.diverged)
    slv_printf("Warning: the solve of variable %d diverged; its cells keep their values\n", static_cast<int>(v));
  else if (s.status == 1 || s.status == ORTHOMIN_NOT_CONVERGED)
    scatter_flowpar(1, v, sol);
  return s;
}

}  // namespace

namespace {

// Whether a fluid cell of the heat variable has its temperature imposed,
// asked of the cells on the solver's threads.
bool any_imposed_temperature(int32_t h) {
  std::atomic<bool> found{false};
  parallel_items(nFCV, [h, &found](int64_t i) {
    const CV* cv = pFCV[i];
    double imposed = 0.0;
    if (!found.load(std::memory_order_relaxed) && flowpar_slot_of(cv, h) >= 0 && get_volume_source_value(cv, &imposed))
      found.store(true, std::memory_order_relaxed);
  });
  return found.load();
}

}  // namespace

void fix_volume_temperature(double** A, int32_t* const* j, const uint16_t* k, const uint16_t* kD) {
  const int32_t h = heat_par();
  // Most runs impose none: the cells are asked on the threads first, and
  // the rows are fixed in cell order only when one is.
  if (nFCV >= kThreadedItemsMin && solver_threads() > 1 && !any_imposed_temperature(h)) return;
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cv = pFCV[i];
    double imposed = 0.0;
    const int32_t slot = flowpar_slot_of(cv, h);
    if (slot < 0 || !get_volume_source_value(cv, &imposed)) continue;
    std::vector<double> state(cv->U, cv->U + std::max(cv->subdomain->n_total, slot + 1));
    state[static_cast<size_t>(slot)] = cv->U[4] * imposed;
    const double E = calc_rhoE_total(cv, state.data());
    const double d = cv->brick->get_volume() / unsteady_step(i, h);
    sol[i] = E;
    rhs[i] = E * d;
    for (int c = 0; c < k[i]; ++c) {
      const int32_t col = j[i][c];
      A[i][c] = 0.0;
      if (col == i) continue;
      for (int r = 0; r < k[col]; ++r)
        if (j[col][r] == i) {
          rhs[col] += A[col][r] * E;
          A[col][r] = 0.0;
        }
    }
    A[i][kD[i]] = d;
    if (part_F != nullptr && part_F[i] != 0) zero_fluid_couplings(i);
  }
}

void add_wall_diagonals(int32_t v, double** A, const uint16_t* kD, double sign) {
  if (!is_group_flowpar(v) || MatA_d_BC[v] == nullptr) return;
  for (int32_t k = 0; k < Face_fw.count; ++k) {
    if (MatA_d_BC[v][k] == 0.0) continue;  // faces without a wall coefficient
    const int32_t row = wall_row(Face_fw.faces[k]);
    if (row >= 0) A[row][kD[row]] += sign * MatA_d_BC[v][k];
  }
}

void drop_kept_row_face_lists() { drop_own_kept_lists(); }

void free_impl_group_levels() {
  for (int32_t j = 0; j < FLOWPAR_MAX; ++j) {
    SImplMemberMg& mg = impl_group_mg.member[j];
    m_free(&mg.dR), m_free(&mg.jdR);
    mg.length_dR = 0;
    if (impl_group_mg.prepared && impl_group_mg.set != nullptr && mg.mgas != nullptr)
      MG_make_level_matrices(impl_group_mg.low, impl_group_mg.finest, impl_group_mg.state, MG_RELEASE, nullptr,
                             nullptr, nullptr, impl_group_mg.set, mg.mgas, mg.j_imposed, false);
  }
  impl_group_mg.prepared = 0;
}

namespace {

// The face lists of the group solve's matrices, made once for the solve
// when it runs on several threads.
class CGroupRowFaces {
 public:
  CGroupRowFaces() {
    if (nFCV >= kThreadedItemsMin && solver_threads() > 1) group_lists_set = row_faces(&lists_, &group_lists);
  }
  ~CGroupRowFaces() { group_lists_set = false; }
  CGroupRowFaces(const CGroupRowFaces&) = delete;
  CGroupRowFaces& operator=(const CGroupRowFaces&) = delete;

 private:
  SRowFaceLists lists_;
};

}  // namespace

int ImplSolv_Group() {
  sw_check_pause_stop();
  if (nG <= 0 || nFCV <= 0) return 1;
  SGroupArrays taken;
  if (rhs == nullptr || sol == nullptr || !alloc_MatAT()) return 0;
  if (EpsAbsCD == nullptr &&
      !m_alloc_array_8(static_cast<uint32_t>(std::max(nSubdom, 1)), &EpsAbsCD, mem__b_alloc_free__EpsAbsCD))
    return 0;
  const bool conjugate = CHTRun && nSCV > 0 && kG[nG - 1] == heat_par();
  if (conjugate && !neumann_subdomains(Temp_solid, rhs_solid)) return 0;
  if (local_ome == nullptr) {
    if (!m_alloc_array_8(static_cast<uint32_t>(nFCV), &local_ome, mem__c_ihy__local_ome)) return 0;
    taken.local_ome_taken = true;
  }
  if (!set_aside_rhs()) return 0;
  const int32_t passes = group_pass_count();
  const bool turbulence = nTurbPar > 0 && is_turb_par(kG[0]);
  const int mode = passes != 0 ? (turbulence ? 1 : 0) : (turbulence ? 1 : 2);
  if (!taken.upwind.Take(static_cast<uint64_t>(std::max(Fa_fluid.count, 0)))) return 0;
  UpWind = taken.upwind.data();
  const CGroupRowFaces row_faces_of_solve;
  int result = 1;
  for (int32_t pass = 0; pass < std::max(passes, 1); ++pass) {
    assemble_first_member(mode);
    int64_t total = 0;
    for (int32_t j = 0; j < nG; ++j) {
      const SMemberSolve s = member_pass(j);
      if (s.status == 0) return 0;
      if (s.status == ORTHOMIN_FAILED) {
        slv_printf("Error 1003 occures in ImplSolv_Group()\n");
        return 0;
      }
      if (s.status == ORTHOMIN_NOT_CONVERGED) result = -1;
      total += std::max(s.count, 0);
    }
    if (total == 0) break;
  }
  return result;
}
