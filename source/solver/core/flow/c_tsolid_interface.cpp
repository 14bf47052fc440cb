// The coupling of solid cells with the fluid across fluid-solid faces: the
// face coefficient, the explicit flux seen by the fluid, and the lists
// through which the solid rows reach the fluid's heat variable in the
// conjugate temperature solve.
#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_ihy.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_tsolid.h"

// Couples the rows of solid cells to what lies across their boundary faces: fluid cells at
// fluid-solid faces, and solid cells of other subdomains at contact faces. For each kind a first
// pass flags the rows and sizes compact lists, then the add functions put the conductance on the
// diagonal of MatT and append one coupling per face. Counts are stored per flagged row and not per
// cell, so rows must be added in ascending order with the faces of a row together, after a fresh
// sizing pass. merge_part_S2 then joins the fluid lists with the stencil coefficients of MatTsf
// into the second set.
uint8_t* part_S = nullptr;
int8_t* ksf = nullptr;
double* asf = nullptr;
int32_t* isf = nullptr;
int32_t n_asf = 0;
uint8_t* part_S2 = nullptr;
int8_t* ksf2 = nullptr;
double* asf2 = nullptr;
int32_t* isf2 = nullptr;
uint8_t* part_SS = nullptr;
int8_t* kss = nullptr;
double* ass = nullptr;
int32_t* iss = nullptr;
int32_t n_ass = 0;

namespace {

constexpr const char* kSourcePath = "source/SOLVER/solver/c_tsolid";

int32_t n_marked_S = 0;  // flagged solid cells
int32_t n_filled_S = 0;  // flagged cells whose faces are listed
int32_t last_listed = -1;  // the solid cell of the last listed face

// The solid cell must be the face's l_cv and the fluid cell its r_cv. The sizing pass and
// add_fluid_solid_face both use this test, so the lists have exactly the room that the fill needs;
// change it for both or not at all.
bool couples_fluid(const CV* cell, const FACE_W* face) {
  return ts_face_kind(face) == TS_FLUID_SOLID && face->l_cv == cell && cv_valid(face->r_cv) &&
         !face->r_cv->is_solid();
}

int32_t fluid_faces_of(const CV* cell) {
  int32_t n = 0;
  for (int f = 0; f < cell->n_fw; ++f) n += couples_fluid(cell, cell->fw[f]) ? 1 : 0;
  return n;
}

void free_second_set() { m_free(&part_S2), m_free(&ksf2), m_free(&asf2), m_free(&isf2); }

}  // namespace

namespace {

// Wall values are stored per real wall, so the face id is first mapped to a wall index. A missing
// map, a negative index or an absent value array gives 0.
double per_real_wall(const double* values, const FACE_W* face) {
  const int32_t w = Face_frw.fid_map != nullptr ? Face_frw.fid_map[face->fid] : -1;
  return w >= 0 && values != nullptr ? values[w] : 0.0;
}

}  // namespace

double wall_heat_transfer(const FACE_W* face) { return per_real_wall(alpha_frw[0], face); }
double wall_heat_source(const FACE_W* face) { return per_real_wall(BL_source_frw, face); }

double exchange_heat_transfer(const FACE_W* face) {
  const double h = wall_heat_transfer(face);
  if (ts_face_kind(face) != TS_WALL_EXCHANGE || h > 0.0) return h;
  // The solid may sit on either side of the face; the cell opposite to it decides.
  const CV* beyond = cv_valid(face->l_cv) && face->l_cv->is_solid() ? face->r_cv : face->l_cv;
  // With a fluid cell beyond, the kernel's h stands even when it is 0, and fs_face_coeff then
  // gives no exchange.
  return cv_valid(beyond) && !beyond->is_solid() ? h : fw_value(face, 0);
}

double fs_face_coeff(const FACE_W* face) {
  // Both kinds take the fluid-side coefficient that the wall kernel of this
  // step left for the face: on a kind -4 face it is the wall-layer law's
  // exchange with the face's given temperature; with no fluid beyond, the
  // coefficient the face's condition gives.
  const int8_t kind = ts_face_kind(face);
  if (kind != TS_FLUID_SOLID && kind != TS_WALL_EXCHANGE) {
    slv_printf("Error %s(%d)\n", kSourcePath, __LINE__);
    return 0.0;
  }
  const double e = wall_conductance(face), h = exchange_heat_transfer(face);
  // Written as negated comparisons so that a NaN also ends in 0, and neither division below sees a
  // zero.
  if (!(e > 0.0) || !(h > 0.0)) return 0.0;
  // Two resistances in series: with area 2, e = 4 and h = 12 the sum is 1/4 + 1/12 = 1/3, so kappa
  // is 6.
  return face->area / (1.0 / e + 1.0 / h);
}

double fs_face_solid_flux(const FACE_W* face) {
  const CV* solid = face->l_cv;
  if (!cv_valid(solid) || !solid->is_solid()) return 0.0;
  return fs_face_coeff(face) * solid->U[SOLID_TEMPERATURE_SLOT];
}

void free_part_S() {
  m_free(&part_S), m_free(&ksf), m_free(&asf), m_free(&isf);
  free_second_set();
  // The fill position goes back to the start together with the lists; otherwise the next fill
  // would append behind the old end.
  n_asf = n_marked_S = n_filled_S = 0;
  last_listed = -1;
}

int mark_part_S() {
  free_part_S();
  const uint32_t n = static_cast<uint32_t>(std::max(nSCV, 0));
  if (!m_alloc_array_1a(n, &part_S, mem__c_tsolid__part_S)) return 0;
  int32_t faces = 0;
  for (int32_t i = 0; i < nSCV; ++i) {
    const int32_t k = fluid_faces_of(pSCV[i]);
    if (k == 0) continue;
    part_S[i] = 1;
    ++n_marked_S;
    faces += k;
  }
  if (!m_alloc_array_1b(static_cast<uint32_t>(n_marked_S), &ksf, mem__c_tsolid__ksf) ||
      !m_alloc_array_8(static_cast<uint32_t>(faces), &asf, mem__c_tsolid__asf) ||
      !m_alloc_array_4a(static_cast<uint32_t>(faces), &isf, mem__c_tsolid__isf)) {
    free_part_S();
    return 0;
  }
  return 1;
}

void add_fluid_solid_face(int32_t i, const FACE_W* face) {
  const CV* fluid = face->r_cv;
  if (!couples_fluid(pSCV[i], face)) return;
  const double kappa = fs_face_coeff(face);
  const SFluidHeat s = fluid_heat_state(fluid);
  // The fluid temperature is linearised about its present state, T_f = s.T + (H - s.H)/(rho c).
  // With kappa = 6, rho c = 3, s.T = 300 and s.H = 800, per_heat is 2, the right-hand side gains
  // 1800 - 1600 = 200 and the coupling is -2. Without a positive rho c the coupling is 0 and s.T
  // acts as a fixed temperature.
  const double per_heat = s.rho * s.c > 0.0 ? kappa / (s.rho * s.c) : 0.0;
  MatT[i][kDT[i]] += kappa;
  rhs_solid[i] += kappa * s.T - per_heat * s.H;
  if (!SolidOnlyRun) rhs_solid[i] -= face->area * wall_heat_source(face);
  if (asf == nullptr) return;
  // The faces of one cell arrive together; the first opens its count.
  if (i != last_listed) ++n_filled_S, last_listed = i;
  // Indexed by the running number of the flagged row, not by i. The count is only incremented, so
  // it has to start at zero.
  ksf[n_filled_S - 1] = static_cast<int8_t>(ksf[n_filled_S - 1] + 1);
  asf[n_asf] = -per_heat;
  isf[n_asf++] = fluid->id;
}

namespace {

// The full coupling of solid row i: its interface faces and its fluid
// coefficients, one entry per fluid cell.
void row_couplings(int32_t i, int32_t first, int32_t count, std::vector<std::pair<int32_t, double>>* out) {
  out->clear();
  // Entries on the same fluid cell are summed: couplings -2 and -3 to one cell become a single -5.
  const auto add = [&](int32_t cell, double a) {
    for (auto& e : *out)
      if (e.first == cell) {
        e.second += a;
        return;
      }
    out->push_back({cell, a});
  };
  for (int32_t k = first; k < first + count; ++k) add(isf[k], asf[k]);
  if (MatTsf != nullptr)
    for (int k = 0; k < kTsf[i]; ++k) add(jTsf[i][k], MatTsf[i][k]);
}

}  // namespace

int merge_part_S2() {
  free_second_set();
  if (part_S == nullptr) return 1;
  const uint32_t n = static_cast<uint32_t>(std::max(nSCV, 0));
  std::vector<std::vector<std::pair<int32_t, double>>> rows(n);
  int32_t flagged = 0, total = 0, at = 0, listed = 0;
  for (int32_t i = 0; i < nSCV; ++i) {
    // `listed` moves on only at flagged rows, while `at` is the sum of the counts so far, the
    // start of this row's faces.
    const int32_t count = part_S[i] != 0 ? ksf[listed++] : 0;
    row_couplings(i, at, count, &rows[i]);
    at += count;
    if (rows[i].empty()) continue;
    // A row that reaches fluid only through its stencils is reported, but its couplings are still
    // kept and flagged in the second set.
    if (part_S[i] == 0) slv_printf("Error: %s(%d)\n", kSourcePath, __LINE__);
    ++flagged;
    total += static_cast<int32_t>(rows[i].size());
  }
  if (!m_alloc_array_1a(n, &part_S2, mem__c_tsolid__part_S2) ||
      !m_alloc_array_1b(static_cast<uint32_t>(flagged), &ksf2, mem__c_tsolid__ksf2) ||
      !m_alloc_array_8(static_cast<uint32_t>(total), &asf2, mem__c_tsolid__asf2) ||
      !m_alloc_array_4a(static_cast<uint32_t>(total), &isf2, mem__c_tsolid__isf2)) {
    free_second_set();
    return 0;
  }
  int32_t c = 0, k = 0;
  for (int32_t i = 0; i < nSCV; ++i) {
    if (rows[i].empty()) continue;
    part_S2[i] = 1;
    ksf2[c++] = static_cast<int8_t>(rows[i].size());
    for (const auto& [cell, a] : rows[i]) isf2[k] = cell, asf2[k++] = a;
  }
  return 1;
}

void zero_solid_couplings(int32_t i) {
  // Only coefficients are cleared; counts and cell numbers stay, so the offsets of later rows
  // remain valid.
  for (auto [flags, counts, coeffs] : {std::tuple{part_S, ksf, asf}, std::tuple{part_S2, ksf2, asf2}}) {
    if (flags == nullptr || counts == nullptr || flags[i] == 0) continue;
    int32_t flagged = 0, at = 0;
    // The row's start is the sum of the counts of flagged rows before it. With flags 1, 0, 1 and
    // counts 2, 3, row 2 starts at entry 2 and entries 2 to 4 are cleared.
    for (int32_t j = 0; j < i; ++j)
      if (flags[j] != 0) at += counts[flagged++];
    std::fill(coeffs + at, coeffs + at + counts[flagged], 0.0);
  }
}

/* ---- solid-solid couplings between solid regions ---- */

namespace {

int32_t last_ss_row = -1;
int32_t n_ss_rows = 0;

// The solid cell of another region across a contact face of `cell`.
const CV* region_partner(const CV* cell, const FACE_W* face) {
  // Works from either side of the face. A contact face inside one subdomain gives null, so it gets
  // no entry in these lists.
  if (ts_face_kind(face) != TS_CONTACT) return nullptr;
  const CV* other = face->l_cv == cell ? face->r_cv : face->l_cv;
  return cv_valid(other) && other->is_solid() && other->subdomain != cell->subdomain ? other : nullptr;
}

}  // namespace

void free_part_SS() {
  m_free(&part_SS), m_free(&kss), m_free(&ass), m_free(&iss);
  n_ass = n_ss_rows = 0;
  last_ss_row = -1;
}

int alloc_part_SS() {
  free_part_SS();
  const uint32_t n = static_cast<uint32_t>(std::max(nSCV, 0));
  if (!m_alloc_array_1a(n, &part_SS, mem__c_tsolid__part_SS)) return 0;
  // Counted with the same region_partner test that add_region_contact applies, which keeps sizes
  // and fill in step.
  int32_t rows = 0, faces = 0;
  for (int32_t i = 0; i < nSCV; ++i) {
    int32_t k = 0;
    for (int f = 0; f < pSCV[i]->n_fw; ++f) k += region_partner(pSCV[i], pSCV[i]->fw[f]) != nullptr ? 1 : 0;
    if (k == 0) continue;
    part_SS[i] = 1;
    ++rows;
    faces += k;
  }
  if (!m_alloc_array_1b(static_cast<uint32_t>(rows), &kss, mem__c_tsolid__kss) ||
      !m_alloc_array_8(static_cast<uint32_t>(faces), &ass, mem__c_tsolid__ass) ||
      !m_alloc_array_4a(static_cast<uint32_t>(faces), &iss, mem__c_tsolid__iss)) {
    free_part_SS();
    return 0;
  }
  return 1;
}

void add_region_contact(int32_t i, const FACE_W* face) {
  const CV* other = region_partner(pSCV[i], face);
  if (other == nullptr) return;
  const double kappa = ss_contact_coeff(face);
  // With kappa = 5 the row gains 5 on the diagonal and -5 towards the other cell, so equal
  // temperatures exchange no heat. The diagonal part is added even when no lists exist.
  MatT[i][kDT[i]] += kappa;
  if (ass == nullptr) return;
  if (i != last_ss_row) ++n_ss_rows, last_ss_row = i;
  kss[n_ss_rows - 1] = static_cast<int8_t>(kss[n_ss_rows - 1] + 1);
  ass[n_ass] = -kappa;
  iss[n_ass++] = other->id;
}
