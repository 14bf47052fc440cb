#include "solver/core/flow/c_face_limiter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_diffc_inc.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/flow/c_subdom.h"

uint16_t* UpWind = nullptr;

namespace {

constexpr double kB = LIMITER_BASE_WEIGHT;

// The a-faces of the cell on one side (2 axis + high).
template <class Visit>
void for_each_side_face(const CV* cv, int side, Visit visit) {
  for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) visit(cv->fa[k]);
}

double geometry_d(const SFaceSide& s, int i) { return s.hC + std::min(s.h_up[i], s.hD); }

// The row of a side: its upstream entries, then C and D in the face's
// order (L before R), every coefficient times `scale`.
int side_row(const SFaceSide& s, const SOneSidedWeights& ow, bool C_is_low, double scale, double* c, int32_t* cells) {
  int n = 0;
  auto put = [&](const CV* cv, double v) { cells[n] = cv->id, c[n++] = v * scale; };
  if (C_is_low) {
    for (int i = 0; i < s.m; ++i) put(s.up[i], ow.up[i]);
    put(s.C, ow.C);
    put(s.D, ow.D);
  } else {
    put(s.D, ow.D);
    put(s.C, ow.C);
    for (int i = 0; i < s.m; ++i) put(s.up[i], ow.up[i]);
  }
  return n;
}

double specific(const CV* cv, int32_t v) {
  const int32_t* shift = glob_to_loc[v];
  const int32_t slot = v - (shift != nullptr ? shift[cv->subdomain->index] : 0);
  const int32_t* skip = skip_domain[v];
  if (skip != nullptr && skip[cv->subdomain->index] != 0) return 0.0;
  return cv->U[slot] / cv->U[4];
}

}  // namespace

double limiter_weight_vec(int fixed, int n, const double* dd, const double* du, double c, double d, double e, double f,
                          double g, double* w) {
  if (fixed != 0) return *w = kB, 1.0;
  int evaluated = 0, positive = 0;
  double J_min = 1.0, w_max = 0.0;
  for (int j = 0; j < n; ++j) {
    if (dd[j] == 0.0 && du[j] == 0.0) continue;
    if (dd[j] * du[j] < 0.0 || dd[j] == 0.0) return *w = 0.0, 0.0;
    double r = 0.0, wj = 0.0;
    const double Jj = limiter_ratio(dd[j], du[j], c, d, e, f, g, &r, &wj);
    ++evaluated;
    if (r > 0.0) ++positive, w_max = std::max(w_max, wj);
    J_min = std::min(J_min, Jj);
  }
  if (evaluated > 0 && positive == evaluated) return *w = w_max, 1.0;
  if (positive == 0) return *w = kB, J_min;
  return *w = 0.0, 0.0;
}

namespace {

// Whether one of C's a-faces on its side `side` joins it to D.
bool touches_on_side(FACE_A* const* fa, const uint8_t* side_start, const CV* D, int side) {
  for (int k = side_start[side]; k < side_start[side + 1]; ++k)
    if (fa[k]->cv0 == D || fa[k]->cv1 == D) return true;
  return false;
}

// The area of C's real walls (wall code below 1) on its brick side `side`:
// the w-faces whose type names that side for a fluid (10 + side) or a
// solid (20 + side) cell, as FACE_W::get_brick_side reads it.
double wall_area_on_side(const CV* C, int side) {
  const int8_t* wtype = fw_WType;
  if (wtype == nullptr) return 0.0;
  const int fluid_type = 10 + side, solid_type = 20 + side;
  FACE_W* const* fw = C->fw;
  double walls = 0.0;
  for (int k = 0, n = C->n_fw; k < n; ++k) {
    const int type = fw[k]->type;
    if ((type == fluid_type || type == solid_type) && wtype[fw[k]->fid] < 1) walls += fw[k]->area;
  }
  return walls;
}

// Brick sizes along one axis (BRICK::get_size and BRICK::extent) with the
// grid lines and the finest level read once for a whole gather.
template <int Axis>
struct SBrickSizes {
  const double* h = xsl.H[Axis];
  int32_t max_level = MaxLevel;
  double of(const CV* cv) const { return cv->brick->size_on(Axis, h, max_level); }
};

// What every gather along one axis reads of the mesh: the grid lines, the
// finest level and the kept areas' range, read once for a face's sides.
template <int Axis>
struct SGatherMesh {
  SBrickSizes<Axis> size;
  SKeptAreaReader areas;
};

// gather_face_side along one axis, known at compile time so that every
// size reads its brick's position without a choice of axis, with C's and
// D's sizes given. Counts and sums stay in locals: stores into *s could
// otherwise alias the mesh's globals and force a reload per upstream face.
// Without `WithCells` the upstream cells and their sizes are left unset:
// the area shares read the faces' addresses alone, so neither the faces
// nor the cells beyond them are loaded.
template <int Axis, bool WithCells = true>
[[gnu::always_inline]] inline void gather_side(const SGatherMesh<Axis>& mesh, const CV* C, const CV* D, double hC,
                                               double hD, double A, SFaceSide* s) {
  FACE_A* const* fa = C->fa;
  const uint8_t* side_start = C->side_start;
  const bool C_is_low = touches_on_side(fa, side_start, D, 2 * Axis + 1);
  const int far_side = C_is_low ? 2 * Axis : 2 * Axis + 1;
  s->C = C;
  s->D = D;
  s->hC = hC;
  s->hD = hD;
  const int first = side_start[far_side];
  const int m = std::min(side_start[far_side + 1] - first, FACE_MAX_UPSTREAM);
  double sum = 0.0;
  for (int i = 0; i < m; ++i) {
    const FACE_A* f = fa[first + i];
    const double r = mesh.areas.area(f);
    if constexpr (WithCells) {
      const CV* u = f->cv0 == C ? f->cv1 : f->cv0;
      s->up[i] = u;
      s->h_up[i] = mesh.size.of(u);
    }
    s->r[i] = r;
    sum += r;
  }
  s->m = m;
  if (m == 0) {
    // The walls are read only where the far side mirrors C.
    s->omega = std::min(wall_area_on_side(C, far_side) / A, 1.0);
    s->entries = 1;
    s->up[0] = C;
    s->h_up[0] = hC;
    s->r[0] = 1.0;
    s->g = 0.0;
    return;
  }
  s->omega = 0.0;
  s->entries = m;
  for (int i = 0; i < m; ++i) s->r[i] /= sum;
  s->g = A > sum ? sum / A : 1.0;
}

template <int Axis>
void gather_along(const CV* C, const CV* D, double A, SFaceSide* s) {
  const SGatherMesh<Axis> mesh;
  gather_side(mesh, C, D, mesh.size.of(C), mesh.size.of(D), A, s);
}

// Both sides of a face: the mesh's globals and the two cells' sizes once.
template <int Axis>
void gather_pair_along(const CV* L, const CV* R, double A, SFaceSide* low, SFaceSide* high) {
  const SGatherMesh<Axis> mesh;
  const double hL = mesh.size.of(L), hR = mesh.size.of(R);
  gather_side(mesh, L, R, hL, hR, A, low);
  gather_side(mesh, R, L, hR, hL, A, high);
}

// Both sides, one of them (the low one when `low_shares_only`) without
// its upstream cells.
template <int Axis>
void gather_pair_with_shares_along(const CV* L, const CV* R, double A, bool low_shares_only, SFaceSide* low,
                                   SFaceSide* high) {
  const SGatherMesh<Axis> mesh;
  const double hL = mesh.size.of(L), hR = mesh.size.of(R);
  if (low_shares_only) {
    gather_side<Axis, false>(mesh, L, R, hL, hR, A, low);
    gather_side(mesh, R, L, hR, hL, A, high);
  } else {
    gather_side(mesh, L, R, hL, hR, A, low);
    gather_side<Axis, false>(mesh, R, L, hR, hL, A, high);
  }
}

}  // namespace

void gather_face_side(const CV* C, const CV* D, int axis, double A, SFaceSide* s) {
  if (axis == 0) return gather_along<0>(C, D, A, s);
  if (axis == 1) return gather_along<1>(C, D, A, s);
  gather_along<2>(C, D, A, s);
}

void gather_face_sides(const CV* L, const CV* R, int axis, double A, SFaceSide* low, SFaceSide* high) {
  if (axis == 0) return gather_pair_along<0>(L, R, A, low, high);
  if (axis == 1) return gather_pair_along<1>(L, R, A, low, high);
  gather_pair_along<2>(L, R, A, low, high);
}

void gather_face_sides_with_shares(const CV* L, const CV* R, int axis, double A, bool low_shares_only,
                                   SFaceSide* low, SFaceSide* high) {
  if (axis == 0) return gather_pair_with_shares_along<0>(L, R, A, low_shares_only, low, high);
  if (axis == 1) return gather_pair_with_shares_along<1>(L, R, A, low_shares_only, low, high);
  gather_pair_with_shares_along<2>(L, R, A, low_shares_only, low, high);
}

int upwind_row(const CV* cell, const CV* neighbour, double area, double Mf, double* c, int32_t* cells) {
  c[0] = area;
  cells[0] = Mf > 0.0 ? cell->id : neighbour->id;
  return 1;
}

int get_lin_upwind_row(const CV* L, const CV* R, int axis, double area, double Mf, int* n, double* c, int32_t* cells) {
  const bool from_L = Mf > 0.0;
  SFaceSide s;
  gather_face_side(from_L ? L : R, from_L ? R : L, axis, area, &s);
  const double sum = s.m == 0 ? area : area * s.g;  // min(A, sum of the upstream areas)
  const double small = (s.m == 0 ? 0.0 : sum) * kB;
  double B = 0.0;
  SOneSidedWeights ow;
  ow.C = area / 2.0;
  for (int i = 0; i < s.entries; ++i) {
    const double Y = geometry_d(s, i);
    B += Y * s.r[i];
    const double u = small * Y * s.r[i] / (s.hC + s.h_up[i]);
    ow.up[i] = -u;
    ow.C += u;
  }
  B *= area / (s.hC + s.hD) * kB;
  ow.C += B;
  ow.D = area / 2.0 - B;
  *n = side_row(s, ow, from_L, 1.0, c, cells);
  return *n;
}

int get_limited_row(const CV* L, const CV* R, int axis, double area, double Mf, int nvar, const int32_t* vars,
                    uint16_t* bits, int* n, double* c, int32_t* cells) {
  const bool from_L = Mf > 0.0;
  SFaceSide s;
  gather_face_side(from_L ? L : R, from_L ? R : L, axis, area, &s);
  double J[FACE_MAX_UPSTREAM], w[FACE_MAX_UPSTREAM], dd[FLOWPAR_MAX], du[FLOWPAR_MAX], at_C[FLOWPAR_MAX];
  const int nv = std::min<int>(nvar, FLOWPAR_MAX);
  // C's values once for all its upstream entries.
  for (int v = 0; v < nv; ++v) at_C[v] = specific(s.C, vars[v]);
  for (int v = 0; v < nv; ++v) dd[v] = specific(s.D, vars[v]) - at_C[v];
  const double e = s.hC + s.hD;
  for (int i = 0; i < s.entries; ++i) {
    if ((*bits >> i & 1u) != 0) {
      J[i] = w[i] = 0.0;
      continue;
    }
    for (int v = 0; v < nv; ++v) du[v] = s.m == 0 ? 0.0 : at_C[v] - specific(s.up[i], vars[v]);
    const double f = s.m == 0 ? 2.0 * s.hC : s.hC + s.h_up[i];
    J[i] = limiter_weight_vec(0, nv, dd, du, 0.5, geometry_d(s, i), e, f, s.g, &w[i]);
    if (J[i] == 0.0) *bits = static_cast<uint16_t>(*bits | (1u << i));
  }
  SOneSidedWeights ow;
  one_sided_weights(s, J, w, &ow);
  *n = side_row(s, ow, from_L, area, c, cells);
  return *n;
}

int biased_row(const CV* L, const CV* R, double S, int dir, double q, double* c, int32_t* cells) {
  const double hi = kB + 0.5, lo = 0.5 - kB;
  const double rL = L->U[4], rR = R->U[4];
  if (dir == 11 || dir == -11) {
    const double X = q > 0.0 ? 2.0 * q : -q, Y = q > 0.0 ? -q : 2.0 * q;
    cells[0] = L->id, c[0] = S * X * (hi / rL + lo / rR);
    cells[1] = R->id, c[1] = S * Y * (lo / rL + hi / rR);
    return 2;
  }
  cells[0] = dir > 0 ? L->id : R->id;
  c[0] = dir > 0 ? S * q * (hi / rL + lo / rR) : S * q * (lo / rL + hi / rR);
  return 1;
}

int get_extrap_row(const CV* cell, double a, int axis, int side, int* n, double* c, int32_t* cells) {
  const double h = cell->brick->get_size(axis);
  const int s = 2 * axis + (side == 1 ? 1 : 0);
  double sum = 0.0;
  for_each_side_face(cell, s, [&](const FACE_A* fa) { sum += kept_fa_area(fa); });
  int k = side == 1 ? 1 : 0;
  double self = 1.0;
  for_each_side_face(cell, s, [&](const FACE_A* fa) {
    const CV* nb = fa->cv0 == cell ? fa->cv1 : fa->cv0;
    const double hj = nb->brick->get_size(axis);
    const double l = a * (h + std::min(h, hj)) * (kept_fa_area(fa) / sum) / (h + hj);
    self += l;
    cells[k] = nb->id, c[k++] = -l;
  });
  const int m = k - (side == 1 ? 1 : 0);
  const int at = side == 1 ? 0 : m;
  cells[at] = cell->id;
  c[at] = self;
  *n = m + 1;
  return *n;
}

namespace {

// Room for every slot the coefficients are written to, whatever the
// subdomain's layout says of its length.
int32_t coefficient_room(const SUBDOMAIN* sd) {
  return std::max({sd->n_total, sd->first_species + sd->NC, sd->slot_energy + 2 + sd->n_turb, FLOWPAR_MAX, 5});
}

}  // namespace

void cell_diffusion_coefficients(const CV* cv, std::vector<double>* out) {
  out->assign(static_cast<size_t>(coefficient_room(cv->subdomain)), 0.0);
  DiffInc_pick(cv, out->data());
}

namespace {

// The diffusion coefficient of global variable v in the cell, 0 where its
// subdomain does not solve v. The one slot is read without making the
// cell's whole vector.
double diffusion_of(const CV* cv, int32_t v) {
  const int32_t slot = flowpar_slot_of(cv, v);
  if (slot < 0) return 0.0;
  if (store_mju_lv != nullptr) {
    // The room is never below FLOWPAR_MAX: below that no slot needs it.
    const int32_t room = slot < FLOWPAR_MAX ? FLOWPAR_MAX : coefficient_room(cv->subdomain);
    return DiffInc_pick_slot(cv, slot, room);
  }
  thread_local std::vector<double> coeffs;  // one per thread: the faces' rows are made on several
  cell_diffusion_coefficients(cv, &coeffs);
  return static_cast<size_t>(slot) < coeffs.size() ? coeffs[static_cast<size_t>(slot)] : 0.0;
}

// The coefficients of v in a face's two cells of one subdomain, read as
// choice c (v's choice in that subdomain) says.
[[gnu::always_inline]] inline void choice_pair(const SDiffusionChoice& c, const CV* L, const CV* R, double k[2]) {
  if (c.slot < 0) {
    k[0] = k[1] = 0.0;
    return;
  }
  k[0] = DiffInc_slot_value(c.choice, L->id);
  k[1] = DiffInc_slot_value(c.choice, R->id);
}

// The coefficients of v in a face's two cells where the loop's known
// choice does not serve: cells of two subdomains, no diffusion stores, or
// another subdomain or variable. Kept out of line, so that the usual face
// makes no room for what this path needs.
[[gnu::noinline]] void other_diffusion_pair(const CV* L, const CV* R, int32_t v, double k[2]) {
  if (store_mju_lv == nullptr || L->subdomain != R->subdomain) {
    k[0] = diffusion_of(L, v), k[1] = diffusion_of(R, v);
    return;
  }
  choice_pair(diffusion_choice(L, v), L, R, k);
}

// The coefficients of v in a face's two cells. Cells of one subdomain
// share v's slot and the store it is read from: both are found once.
[[gnu::always_inline]] inline void diffusion_pair(const CV* L, const CV* R, int32_t v, double k[2],
                                                  const SDiffusionChoice& known) {
  if (store_mju_lv != nullptr && L->subdomain == R->subdomain && known.sd == L->subdomain && known.v == v)
    return choice_pair(known, L, R, k);
  other_diffusion_pair(L, R, v, k);
}

[[gnu::always_inline]] inline void diff_pair(const FACE_A* face, int32_t v, double distance, double d[2],
                                             const SDiffusionChoice& known) {
  const CV* L = face->cv0;
  const CV* R = face->cv1;
  double k[2];
  diffusion_pair(L, R, v, k, known);
  const double D = (k[0] + k[1]) / 2.0 / distance;
  d[0] = D / L->U[4];
  d[1] = -D / R->U[4];
}

}  // namespace

SDiffusionChoice diffusion_choice(const CV* cell, int32_t v) {
  SDiffusionChoice c;
  c.sd = cell->subdomain, c.v = v;
  c.slot = flowpar_slot_of(cell, v);
  if (c.slot < 0) return c;
  const int32_t room = c.slot < FLOWPAR_MAX ? FLOWPAR_MAX : coefficient_room(c.sd);
  c.choice = DiffInc_slot_choice(c.sd, c.slot, room);
  return c;
}

int diff_row(const FACE_A* face, int32_t v, int32_t s, double d[2], double d2[2], int32_t cells[2]) {
  return diff_row(face, v, s, d, d2, cells, SDiffusionChoice{});
}

int diff_row(const FACE_A* face, int32_t v, int32_t s, double d[2], double d2[2], int32_t cells[2],
             const SDiffusionChoice& known) {
  // The centres' distance is the same for both variables: read it once.
  const double distance = kept_cv_distance(face);
  diff_pair(face, v, distance, d, known);
  if (s >= 1) {
    diff_pair(face, s, distance, d2, known);
  } else {
    d2[0] = d[0], d2[1] = d[1];
  }
  cells[0] = face->cv0->id;
  cells[1] = face->cv1->id;
  return 2;
}
