// The heat-flux stencils of solid a-faces: per face either no conduction
// (the face is not inside one solid region), the two-point difference, or
// a stored multi-point stencil over cells and boundary-face temperatures;
// and the expansion of a stencil into coefficients on solid cells, fluid
// cells and a constant through the temperature laws of boundary faces.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_face_deriv.h"
#include "solver/core/flow/c_ihy.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_tsolid.h"

int32_t* Ts_fa_approx = nullptr;
STsFaRecord* Ts_fa_records = nullptr;
int32_t nTs_fa_records = 0;

namespace {

constexpr const char* kSourcePath = "source/SOLVER/solver/c_tsolid";
constexpr double kInsulating = 1e20;
constexpr double kNoConduction = 1e-16;
// Conductances below this leave a boundary point at its cell's temperature.
const double kLeastConductance = std::ldexp(1.0, -52);

int32_t paired_count(const STsFaRecord& r) { return r.n_pair - r.n_wall; }

void free_record(STsFaRecord* r) {
  m_free(&r->points);
  m_free(&r->coeffs);
}

const STsFaRecord* record_of(const FACE_A* face) {
  if (Ts_fa_approx == nullptr) return nullptr;
  const int32_t e = Ts_fa_approx[face->get_index()];
  return e > 0 ? &Ts_fa_records[e - 1] : nullptr;
}

// Copies a successful approximation into a new record; false without memory.
bool store_record(const SFaceDerivParams& p, STsFaRecord* r) {
  r->n_cell = p.n_nodes, r->n_wall = p.n_wall_first, r->n_pair = p.n_wall_total, r->thin = p.thin_used ? 1 : 0;
  const uint32_t n_points = r->n_wall + 3u * static_cast<uint32_t>(paired_count(*r));
  const uint32_t n_coeffs = r->n_wall + 2u * static_cast<uint32_t>(paired_count(*r)) + 3u * r->thin;
  if (!m_alloc_array_4a(n_points, &r->points, mem__c_tsolid__Ts_fa_approx) ||
      !m_alloc_array_8(n_coeffs, &r->coeffs, mem__c_tsolid__Ts_fa_approx)) {
    free_record(r);
    return false;
  }
  std::copy(p.nodes, p.nodes + n_points, r->points);
  std::copy(p.coeffs, p.coeffs + n_coeffs, r->coeffs);
  return true;
}

/* ---- boundary-face temperature laws ---- */

// 1/(R + delta/lambda) of the face seen from `cell` at distance delta; 0
// when the face does not conduct.
double point_conductance(const FACE_W* face, const CV* cell, double delta) {
  const double R = get_face_thermal_resistance(face);
  const double lambda = lambda_cell_face(cell, face);
  if (!(lambda >= kNoConduction) || !(R <= kInsulating)) return 0.0;
  return 1.0 / (R + delta / lambda);
}


const CV* across(const FACE_W* face, const CV* cell) { return face->l_cv == cell ? face->r_cv : face->l_cv; }

double side_distance(const FACE_W* face, const CV* cell) {
  return face->l_cv == cell ? face->get_dist_cv0() : face->get_dist_cv1();
}

}  // namespace

STsWallLaw wface_temperature(const FACE_W* face, const CV* cell, double delta) {
  STsWallLaw law{1.0, 0.0, 0.0, nullptr};
  const double G = point_conductance(face, cell, delta);
  if (!(G > 0.0)) return law;
  const int8_t kind = ts_face_kind(face);
  const CV* other = across(face, cell);
  if (kind == 0 || kind == TS_WALL_FLUX) {
    if (G < kLeastConductance) return law;
    double a = 0.0, b = 0.0, a_r = 0.0, b_r = 0.0;
    face_heat_law(face, &a, &b);
    if (cell->get_subdom_type() == 1 && radiation_law(face, cell->U[SOLID_TEMPERATURE_SLOT], &a_r, &b_r))
      a += a_r, b += b_r;
    const double q = kind == TS_WALL_FLUX ? fw_value(face, 0) : 0.0;
    // The face takes what the laws bring in at the cell's temperature,
    // a - b T, less the given flux: T_w = T + (a - b T - q) / G.
    law.c_cell = 1.0 - b / G;
    law.constant = -(q - a) / G;
  } else if (kind == TS_CONTACT && cv_valid(other) && other->is_solid()) {
    const double R = get_face_thermal_resistance(face);
    const double l_o = lambda_cell_face(other, face);
    const double r_c = 1.0 / G - R, r_o = l_o > 0.0 ? side_distance(face, other) / l_o : INFINITY;
    const double B = r_c / (R + r_o + r_c);
    law = {1.0 - B, B, 0.0, other};
  } else if (kind == TS_FLUID_SOLID && cv_valid(other) && !other->is_solid()) {
    const double h = wall_heat_transfer(face);
    const double Rp = h > 0.0 ? h / (G + h) : 0.0;
    const SFluidHeat s = fluid_heat_state(other);
    const double per_heat = s.rho * s.c > 0.0 ? 1.0 / (s.rho * s.c) : 0.0;
    law = {1.0 - Rp, Rp * per_heat, Rp * (s.T - s.H * per_heat), other};
  } else if (kind == TS_WALL_TEMPERATURE) {
    law = {0.0, 0.0, fw_value(face, 0), nullptr};
  } else if (kind == TS_WALL_EXCHANGE) {
    // Exchange with the given temperature beyond: T_w = (1 - Q) T + Q T_b.
    const double h = exchange_heat_transfer(face);
    const double Q = h > 0.0 ? h / (G + h) : 0.0;
    law = {1.0 - Q, 0.0, Q * fw_value(face, 1), nullptr};
  }
  return law;
}

/* ---- the table ---- */

void free_Ts_fa_approx() {
  for (int32_t k = 0; k < nTs_fa_records; ++k) free_record(&Ts_fa_records[k]);
  m_free(&Ts_fa_records);
  m_free(&Ts_fa_approx);
  nTs_fa_records = 0;
}

void print_Ts_fa_mode() {
  if (face_deriv_npoint_flags & 1) {
    slv_printf("\nFACE_A derivative for Tsolid:   ");
    slv_printf("2-point\n");
  }
  if (face_deriv_thin_profiles == 0) {
    slv_printf("\nSpecial FACE_A derivative for Tsolid in thin profiles:   ");
    slv_printf("disabled\n");
  }
}

int build_Ts_fa_record(const FACE_A* face, CApproxStats* stats) {
  double s[3] = {0.0, 0.0, 0.0};
  s[face->get_axis()] = 1.0;
  static SFaceDerivParams p;  // large; one approximation at a time
  face_deriv_params_init(&p, s, stats);
  if (!approx_face_derivative(face, &p)) {
    ++stats->n_two_point;
    return 0;
  }
  STsFaRecord r{};
  if (!store_record(p, &r)) return 0;
  Ts_fa_records[nTs_fa_records++] = r;
  Ts_fa_approx[face->get_index()] = nTs_fa_records;
  ++stats->n_computed;
  stats->UpdateNodes(r.n_pair);
  return 1;
}

int build_Ts_fa_approx() {
  free_Ts_fa_approx();
  const uint32_t n = static_cast<uint32_t>(std::max(Fa_solid.count, 0));
  if (!m_alloc_array_4b(n, &Ts_fa_approx, mem__c_tsolid__Ts_fa_approx) ||
      !m_alloc_array_width(std::max(n, 1u), reinterpret_cast<void**>(&Ts_fa_records), sizeof(STsFaRecord),
                           mem__c_tsolid__Ts_fa_approx, __LINE__)) {
    free_Ts_fa_approx();
    return 0;
  }
  CApproxStats stats;
  stats.Init(0);
  int32_t counted = 0;
  for (int32_t i = 0; i < nSCV; ++i) {
    const CV* cell = pSCV[i];
    for (int axis = 0; axis < 3; ++axis)
      for (int f = cell->side_start[2 * axis + 1]; f < cell->side_start[2 * axis + 2]; ++f) {
        const FACE_A* face = cell->fa[f];
        if (!aface_conducts_inside(face)) {
          Ts_fa_approx[face->get_index()] = TS_FA_NOT_INTERIOR;
          ++counted;
        } else if (build_Ts_fa_record(face, &stats)) {
          ++counted;
        }
        ++stats.n_faces;
      }
  }
  if (counted == 0) free_Ts_fa_approx();
  stats.Report("Solid d()/dl approximation statistics: FACE_A");
  return 1;
}

int Ts_fa_is_thin(const FACE_A* face) {
  const STsFaRecord* r = record_of(face);
  return r != nullptr ? r->thin : 0;
}

int Ts_fa_entry(const FACE_A* face, const STsFaRecord** out) {
  *out = record_of(face);
  if (*out != nullptr) return 1;
  return Ts_fa_approx != nullptr && Ts_fa_approx[face->get_index()] == TS_FA_NOT_INTERIOR ? TS_FA_NOT_INTERIOR : 0;
}

/* ---- stencil cells and the expanded flux ---- */

namespace {

void add_unique(std::vector<int32_t>* list, int32_t id) {
  if (std::find(list->begin(), list->end(), id) == list->end()) list->push_back(id);
}

const FACE_W* wface(int32_t fid) { return &Fw_total[fid]; }

// The solid cell of a simple boundary point: the face's cell that belongs
// to the a-face.
const CV* point_cell(const FACE_W* w, const FACE_A* face) {
  for (const CV* c : {w->l_cv, w->r_cv})
    if (c == face->cv0 || c == face->cv1) return c;
  return cv_valid(w->l_cv) && w->l_cv->is_solid() ? w->l_cv : w->r_cv;
}

bool same_region(const CV* a, const CV* b) { return cv_valid(a) && cv_valid(b) && a->subdomain == b->subdomain; }

// Adds w times a coefficient on solid cell `id` or fluid cell `id`.
struct SAccumulator {
  STsFluxStencil* out;
  static void add(int* n, int32_t* cells, double* c, int32_t id, double w) {
    for (int k = 0; k < *n; ++k)
      if (cells[k] == id) {
        c[k] += w;
        return;
      }
    if (*n == FLUX_STENCIL_MAX) {
      slv_printf("Error in %s(%d)\n", kSourcePath, __LINE__);
      return;
    }
    cells[*n] = id, c[(*n)++] = w;
  }
  void solid(int32_t id, double w) { add(&out->n, out->cells, out->c, id, w); }
  void fluid(int32_t id, double w) { add(&out->n_fluid, out->fluid_cells, out->fluid_c, id, w); }
};

void two_point(const FACE_A* face, STsFluxStencil* out) {
  const double g = aface_two_point_conductance(face);
  out->n = 2;
  out->cells[0] = face->cv0->id, out->c[0] = g;
  out->cells[1] = face->cv1->id, out->c[1] = -g;
}

// A boundary point of weight w through its law, into `acc`.
void expand_point(const FACE_A* face, const FACE_W* w_face, const CV* cell, double w, const STsWallLaw& law,
                  SAccumulator* acc) {
  if (cell != face->cv0 && cell != face->cv1) slv_printf("ERROR: %s(%d)", kSourcePath, __LINE__);
  acc->solid(cell->id, w * law.c_cell);
  if (law.other != nullptr && law.c_other != 0.0) {
    if (law.other->is_solid()) acc->solid(law.other->id, w * law.c_other);
    else acc->fluid(law.other->id, w * law.c_other);
  }
  acc->out->q0 += w * law.constant;
  (void)w_face;
}

void scale(STsFluxStencil* s, double f) {
  for (int k = 0; k < s->n; ++k) s->c[k] *= f;
  for (int k = 0; k < s->n_fluid; ++k) s->fluid_c[k] *= f;
  s->q0 *= f;
}

// Adds `from` into `to`.
void merge(const STsFluxStencil& from, STsFluxStencil* to) {
  SAccumulator acc{to};
  for (int k = 0; k < from.n; ++k) acc.solid(from.cells[k], from.c[k]);
  for (int k = 0; k < from.n_fluid; ++k) acc.fluid(from.fluid_cells[k], from.fluid_c[k]);
  to->q0 += from.q0;
}

}  // namespace

bool Ts_fa_stencil_cells(const FACE_A* face, int mode, std::vector<int32_t>* cells, std::vector<int32_t>* fluid) {
  cells->clear();
  fluid->clear();
  if (Ts_fa_approx != nullptr && Ts_fa_approx[face->get_index()] == TS_FA_NOT_INTERIOR) return true;
  const STsFaRecord* r = record_of(face);
  if (r == nullptr || mode == 0) {
    cells->push_back(face->cv0->id);
    cells->push_back(face->cv1->id);
    return true;
  }
  for (int k = 0; k < r->n_cell; ++k) add_unique(cells, r->points[k]);
  for (int k = r->n_cell; k < r->n_wall; ++k) {
    const FACE_W* w = wface(r->points[k]);
    const int8_t kind = ts_face_kind(w);
    if (kind == TS_CONTACT && same_region(w->l_cv, w->r_cv)) {
      const CV* o = across(w, point_cell(w, face));
      if (o != face->cv0 && o != face->cv1) add_unique(cells, o->id);
    } else if (kind == TS_FLUID_SOLID) {
      const CV* f = cv_valid(w->r_cv) && !w->r_cv->is_solid() ? w->r_cv : nullptr;
      if (f == nullptr) slv_printf("Error %s(%d)\n", kSourcePath, __LINE__);
      else add_unique(fluid, f->id);
    }
  }
  for (int p = 0; p < paired_count(*r); ++p) {
    const int32_t* t = &r->points[r->n_wall + 3 * p];
    if (t[2] < 0) continue;
    const int8_t kind = ts_face_kind(wface(t[0]));
    if (kind == TS_CONTACT) add_unique(cells, t[2]);
    else if (kind == TS_FLUID_SOLID) add_unique(fluid, t[2]);
    else slv_printf("ERROR in %s(%d)\n", kSourcePath, __LINE__);
  }
  return false;
}

int Ts_fa_flux_stencil(const FACE_A* face, int mode, STsFluxStencil* out) {
  *out = STsFluxStencil{};
  if (Ts_fa_approx != nullptr && Ts_fa_approx[face->get_index()] == TS_FA_NOT_INTERIOR) return 0;
  const STsFaRecord* r = record_of(face);
  if (r == nullptr || mode == 0) {
    two_point(face, out);
    return 1;
  }
  // Terms scaled by the conductivity across the face's axis part (near)
  // and along the thin direction (far); one scale without a thin wall.
  STsFluxStencil near{}, far{};
  SAccumulator a_near{&near}, a_far{&far};
  for (int k = 0; k < r->n_cell; ++k) {
    const int32_t id = r->points[k];
    const bool own = id == face->cv0->id || id == face->cv1->id;
    (own || !r->thin ? a_near : a_far).solid(id, r->coeffs[k]);
  }
  for (int k = r->n_cell; k < r->n_wall; ++k) {
    const FACE_W* w = wface(r->points[k]);
    const CV* cell = point_cell(w, face);
    expand_point(face, w, cell, r->coeffs[k], wface_temperature(w, cell, side_distance(w, cell)), &a_near);
  }
  for (int p = 0; p < paired_count(*r); ++p) {
    const int32_t* t = &r->points[r->n_wall + 3 * p];
    const FACE_W* w = wface(t[0]);
    const CV* cell = t[1] == face->cv0->id ? face->cv0 : face->cv1;
    const double weight = r->coeffs[r->n_wall + 2 * p], h = r->coeffs[r->n_wall + 2 * p + 1];
    // A wall node stands for the difference of its wall temperature and its
    // cell's over h: nodes at unequal distances h still pass no heat in a
    // uniform field, and an adiabatic wall face passes none across.
    SAccumulator& acc = r->thin ? a_far : a_near;
    expand_point(face, w, cell, weight, wface_temperature(w, cell, h), &acc);
    acc.solid(cell->id, -weight);
  }
  if (!r->thin) {
    scale(&near, -lambda_aface(face));
  } else {
    const double* d = &r->coeffs[r->n_wall + 2 * paired_count(*r)];
    double l[2];
    lambda_dir(face, d, l);
    scale(&near, -l[1]);
    scale(&far, -l[0]);
  }
  merge(near, out);
  merge(far, out);
  return 0;
}
