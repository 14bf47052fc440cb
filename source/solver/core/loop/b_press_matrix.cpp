#include "solver/core/loop/b_press_matrix.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"

double* PressureDensity = nullptr;
double* ref_MatB = nullptr;

namespace {

constexpr const char* kModule = "source/SOLVER/solver/b_press_matrix";
constexpr int8_t kPressureOpening = 4;
constexpr int8_t kFanOpening = 5;
constexpr int8_t kFixedFlowOpening = 3;

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
int8_t wall_type(const FACE_W* w) { return fw_WType != nullptr ? fw_WType[w->fid] : 0; }
int32_t opening_slot(const FACE_W* w) { return Face_fo.fid_map != nullptr ? Face_fo.fid_map[w->fid] : -1; }
const double* boundary_vector(const FACE_W* w) { return fw_U[w->fid] + 1; }

bool time_step_usable() {
  if (TimeStep > 0.0) return true;
  slv_printf("\nERROR: pressure-correction coefficients need a positive time step (dt=%g) %s(%d)\n",
             TimeStep, kModule, __LINE__);
  return false;
}

// The compressibility term (1/c^2) V / dt / R of a fluid cell; false (and
// 0) when it is needed and the density cannot divide.
bool compressibility_term_quiet(int32_t i, double* term) {
  const CV* cv = pFCV[i];
  const double inv_c2 = calc_inv_c2_blend(cv, cv->U, I_arr[i_slot::kSoundSpeedBlend] == 0 ? 1 : 0);
  *term = 0.0;
  if (inv_c2 == 0.0) return true;
  if (!(PressureDensity[i] > 0.0)) return false;
  *term = inv_c2 * cv->get_volume() / TimeStep / PressureDensity[i];
  return true;
}

void report_density(int32_t i) {
  slv_printf("\nERROR: density %g of cell %d in the pressure equation %s(%d)\n", PressureDensity[i],
             static_cast<int>(i), kModule, __LINE__);
}

// compressibility_term_quiet, with the report of a density that cannot
// divide.
bool compressibility_term(int32_t i, double* term) {
  if (compressibility_term_quiet(i, term)) return true;
  report_density(i);
  return false;
}

// Sum of |n_a| / s_a over the axes for a face of a cell with brick sizes s.
double normal_over_sizes(const FACE_W* w, const double s[3]) {
  return std::fabs(w->normal[0]) / s[0] + std::fabs(w->normal[1]) / s[1] + std::fabs(w->normal[2]) / s[2];
}

// The term of w-face w of a cell in the pressure equation. In the matrix
// (r_dt = R_i / dt) class 1 adds A (sum |n_a|/s_a) R_i/dt and a pressure
// opening A (R_i/dt) (n.v) beta; in the mean diagonal they add
// A (sum |n_a|/s_a) and A beta. A fan opening subtracts beta |(n.v) A| / dt
// in both.
double wface_term(const CV* cv, const FACE_W* w, bool in_matrix, double r_dt) {
  if (wall_type(w) <= 0) return 0.0;
  const int kind = classify_pressure_wface(cv, w);
  if (kind == 1) {
    double s[3];
    cv->brick->get_sizes(s);
    return w->area * normal_over_sizes(w, s) * (in_matrix ? r_dt : 1.0);
  }
  if (kind != 2) return 0.0;
  const double beta = hwn_fo[opening_slot(w)];
  const double flux = dot(w->normal, boundary_vector(w));
  if (wall_type(w) == kPressureOpening) return in_matrix ? w->area * r_dt * flux * beta : w->area * beta;
  return -beta * std::fabs(flux * w->area) / TimeStep;
}

int report_row_mismatch(int32_t i) {
  slv_printf("\nERROR: row %d of MatB does not match the a-faces of its cell %s(%d)\n", static_cast<int>(i),
             kModule, __LINE__);
  return 0;
}

// Row i: its coefficient lists and diagonal from the cell's faces. False
// when the density cannot divide or the row does not match the cell's
// a-faces, with a message only when `report`.
bool fill_row(int32_t i, double* row, const int32_t* columns, uint16_t length, uint16_t diagonal,
              SPressureRowTerms* t, bool report) {
  const CV* cv = pFCV[i];
  double d = 0.0;
  if (!(report ? compressibility_term(i, &d) : compressibility_term_quiet(i, &d))) return false;
  const double R_i = PressureDensity[i];
  t->clear();
  // A face reads its two cells' sizes along its own axis only; the kept
  // areas' globals are read once for the row.
  const SKeptAreaReader areas;
  for_each_a_face_neighbour_with_sizes(cv, [&](bool is_lower, const FACE_A* fa, const CV* e, int, double s_e,
                                               double s_i) __attribute__((always_inline)) {
    const double coef = areas.area(fa) * ((PressureDensity[e->id] + R_i) / 2.0 / TimeStep) / ((s_e + s_i) / 2.0);
    t->add(is_lower, coef, e->id);
  });
  t->diagonal += d;
  for (int k = 0; k < cv->n_fw; ++k) t->diagonal += wface_term(cv, cv->fw[k], true, R_i / TimeStep);
  if (report) return write_pressure_row(i, *t, row, columns, length, diagonal) != 0;
  return write_pressure_row_quietly(*t, row, columns, length, diagonal);
}

}  // namespace

void SPressureRowTerms::clear() {
  lower.clear();
  upper.clear();
  diagonal = coefficients = 0.0;
}

SPressureRowTerms& shared_pressure_row_terms() {
  static thread_local SPressureRowTerms terms;
  terms.clear();
  return terms;
}

namespace {

[[gnu::always_inline]] inline bool write_matching_row(const SPressureRowTerms& t, double* row, const int32_t* columns,
                                                      uint16_t length, uint16_t diagonal) {
  if (diagonal != t.lower.size() || length != t.lower.size() + 1 + t.upper.size()) return false;
  uint16_t k = 0;
  for (auto it = t.lower.rbegin(); it != t.lower.rend(); ++it, ++k) {
    if (columns[k] != it->second) return false;
    row[k] = -it->first;
  }
  row[k++] = t.diagonal < t.coefficients ? t.coefficients : t.diagonal;
  for (const auto& [coef, column] : t.upper) {
    if (columns[k] != column) return false;
    row[k++] = -coef;
  }
  return true;
}

}  // namespace

bool write_pressure_row_quietly(const SPressureRowTerms& t, double* row, const int32_t* columns, uint16_t length,
                                uint16_t diagonal) {
  return write_matching_row(t, row, columns, length, diagonal);
}

int write_pressure_row(int32_t i, const SPressureRowTerms& t, double* row, const int32_t* columns, uint16_t length,
                       uint16_t diagonal) {
  return write_matching_row(t, row, columns, length, diagonal) ? 1 : report_row_mismatch(i);
}

void CFirstFailedRow::Fail(int32_t i) {
  int32_t seen = first_.load(std::memory_order_relaxed);
  while (i < seen && !first_.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
  }
}

int classify_pressure_wface(const CV* cell, const FACE_W* w) {
  const int8_t type = wall_type(w);
  const int32_t o = opening_slot(w);
  if (type == kPressureOpening) {
    if (o >= 0 && InletBC[o] != 0) return 2;
    const bool supersonic = cell->subdomain->LC != 0 && calc_Mach(cell, cell->U) >= 1.0;
    return supersonic ? 0 : 1;
  }
  if (type == kFanOpening) return o >= 0 && hwn_fo[o] != 0.0 ? 2 : 0;
  return 0;
}

int set_pressure_densities() {
  if (PressureDensity == nullptr) {
    slv_printf("ERROR: %s(%d): the densities of the pressure equation were not made\n", kModule, __LINE__);
    return 0;
  }
  parallel_items(nFCV, [](int64_t i) { PressureDensity[i] = pFCV[i]->U[4]; });
  return 1;
}

int fill_MatB_rows(double** MatB, int32_t** jB, const uint16_t* kB, const uint16_t* kDB) {
  if (!time_step_usable()) return 0;
  if (nFCV < kThreadedItemsMin || solver_threads() <= 1) {
    SPressureRowTerms& terms = shared_pressure_row_terms();
    for (int32_t i = 0; i < nFCV; ++i)
      if (!fill_row(i, MatB[i], jB[i], kB[i], kDB[i], &terms, true)) return 0;
    return 1;
  }
  // The rows on the solver's threads, each with its thread's terms; the
  // first row that fails is made again on the caller for its message.
  CFirstFailedRow failed;
  parallel_items(nFCV, [MatB, jB, kB, kDB, &failed](int64_t k) {
    const auto i = static_cast<int32_t>(k);
    if (!fill_row(i, MatB[i], jB[i], kB[i], kDB[i], &shared_pressure_row_terms(), false)) failed.Fail(i);
  });
  if (!failed.Any()) return 1;
  const int32_t i = failed.First();
  fill_row(i, MatB[i], jB[i], kB[i], kDB[i], &shared_pressure_row_terms(), true);
  return 0;
}

int fill_MatB(int with_subdomains) {
  // fill_row writes every entry of a row (write_pressure_row checks the
  // row's length against its terms), so new rows need no zero-fill; rows
  // that a failed fill leaves unwritten go, so that nothing reads them.
  const bool fresh = MatB == nullptr;
  if (alloc_mem_n_def_B() == 0 || alloc_MatB_unfilled() == 0) return 0;
  if (fill_MatB_rows(MatB, jB, kB, kDB) == 0) {
    if (fresh) free_MatB();
    return 0;
  }
  if (with_subdomains == 0) return 1;
  if (ncv_fix == nullptr && find_fix_cells(&ncv_fix) == 0) return 0;
  return neumann_mark_matrix(Neumann_Subdom, ncv_fix, nullptr, 0, MatB, jB, kB, kDB, nullptr);
}

double pressure_compressibility_term(int32_t i) {
  double term = 0.0;
  compressibility_term(i, &term);
  return term;
}

double pressure_wface_level_term(const CV* cell, const FACE_W* w) { return wface_term(cell, w, false, 0.0); }

namespace {

// r plus the terms of the cell's a-faces on both sides along one axis,
// lower side first: each reads the two cells' sizes along that axis only.
template <int kAxis>
double add_axis_terms(const CV* cv, const SKeptAreaReader& areas, double r) {
  const double* h = xsl.H[kAxis];
  const int32_t L = MaxLevel;
  const double s_i = cv->brick->size_on(kAxis, h, L);
  for (int k = cv->side_start[2 * kAxis]; k < cv->side_start[2 * kAxis + 2]; ++k) {
    const FACE_A* fa = cv->fa[k];
    const CV* e = fa->cv0 == cv ? fa->cv1 : fa->cv0;
    r += 2.0 * areas.area(fa) / (e->brick->size_on(kAxis, h, L) + s_i);
  }
  return r;
}

// Cell i's term of the mean diagonal: its compressibility term r, then its
// a-faces' and w-faces' terms added in the faces' order; the kept areas'
// globals are read once for the cell.
double mean_diagonal_term(int32_t i, double r) {
  const CV* cv = pFCV[i];
  const SKeptAreaReader areas;
  r = add_axis_terms<0>(cv, areas, r);
  r = add_axis_terms<1>(cv, areas, r);
  r = add_axis_terms<2>(cv, areas, r);
  for (int k = 0; k < cv->n_fw; ++k) r += pressure_wface_level_term(cv, cv->fw[k]);
  return r;
}

}  // namespace

void calc_subdomain_pressure_diag() {
  const auto n = static_cast<uint32_t>(nSubdom > 0 ? nSubdom : 0);
  // The table is made again every step: while the subdomains stay, the
  // one of the last step is emptied instead.
  static uint32_t made_for = 0;
  if (ref_MatB != nullptr && made_for == n) {
    std::fill(ref_MatB, ref_MatB + n, 0.0);
  } else {
    m_free(&ref_MatB);
    if (!m_alloc_array_8(n, &ref_MatB, mem__c_accuracy__ref_MatB)) return;
    made_for = n;
  }
  if (!time_step_usable()) return;
  CSubdomTable<int32_t> cells(n, 0);
  if (nFCV >= kThreadedItemsMin && solver_threads() > 1) {
    // The cells' terms on the threads, each into its own slot; the reports
    // of densities that cannot divide and the subdomain sums follow in cell
    // order on the caller.
    std::vector<double> terms(static_cast<size_t>(nFCV));
    std::vector<uint8_t> unusable(static_cast<size_t>(nFCV), 0);
    parallel_items(nFCV, [&terms, &unusable](int64_t k) {
      const auto i = static_cast<int32_t>(k);
      double r = 0.0;
      if (!compressibility_term_quiet(i, &r)) unusable[static_cast<size_t>(k)] = 1;
      terms[static_cast<size_t>(k)] = mean_diagonal_term(i, r);
    });
    for (int32_t i = 0; i < nFCV; ++i) {
      if (unusable[static_cast<size_t>(i)] != 0) report_density(i);
      const int32_t g = pFCV[i]->subdomain->index;
      ref_MatB[g] += terms[static_cast<size_t>(i)];
      cells[g] += 1;
    }
  } else {
    for (int32_t i = 0; i < nFCV; ++i) {
      // A density that cannot divide leaves the compressibility out.
      const double r = mean_diagonal_term(i, pressure_compressibility_term(i));
      const int32_t g = pFCV[i]->subdomain->index;
      ref_MatB[g] += r;
      cells[g] += 1;
    }
  }
  for (uint32_t g = 0; g < n; ++g)
    if (cells[g] > 0) ref_MatB[g] /= cells[g];
}

void calc_opening_mass_sources() {
  if (!time_step_usable()) return;
  for (int32_t o = 0; o < Face_fo.count; ++o) {
    const FACE_W* w = Face_fo.faces[o];
    const double flux = dot(w->normal, boundary_vector(w)) * w->area;
    switch (wall_type(w)) {
      case kFixedFlowOpening:
        rhs_d_BC[o] = Uwn_fo[o] * w->area / TimeStep;
        break;
      case kPressureOpening:
        // The predicted inflow mass flux; the pressure part of the face's
        // flux (its coefficient hwn_fo) sits in the matrix diagonal.
        if (InletBC[o] != 0) rhs_d_BC[o] = 1.0 / TimeStep * V_AP_fo[o] * flux;
        break;
      case kFanOpening:
        if (InletBC[o] == 0) {
          slv_printf("Error 1011\n");
          break;
        }
        if (flux < 0.0) slv_printf("Error 1012\n");
        // The fan's flux magnitude (its data row's first value); the
        // face's boundary vector holds only the direction.
        rhs_d_BC[o] = p_fo != nullptr && p_fo[o] != nullptr ? 1.0 / TimeStep * flux * std::fabs(p_fo[o][0]) : 0.0;
        break;
      default:
        break;
    }
  }
}
