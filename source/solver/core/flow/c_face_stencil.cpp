#include "solver/core/flow/c_face_stencil.h"

#include <algorithm>
#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "solver/core/flow/c_face_aver.h"

namespace {

constexpr double kB = LIMITER_BASE_WEIGHT;

double velocity(const CV* cv, int axis) { return cv->U[axis + 1] / cv->U[4]; }

double far_distance(const SFaceSide& s, int i) { return s.m == 0 ? 2.0 * s.hC : s.hC + s.h_up[i]; }
double geometry_Y(const SFaceSide& s, int i) { return s.hC + std::min(s.h_up[i], s.hD); }

// limiter_weight's answer where it needs no differences (first order, or
// the fixed mode): J and w set and true; false when the limiter must look.
bool plain_factors(int fixed, int first_order, double* J, double* w) {
  if (first_order != 0) return *J = 0.0, *w = 0.0, true;
  if (fixed != 0) return *J = 1.0, *w = kB, true;
  return false;
}

// The limiter's factors of each entry of a side on the profile phi where
// the limiter must look (not the fixed mode, not first order), given the
// entry's geometry Y and f: the pseudo-entry of a side without upstream
// cells has no upwind difference. C's value and the downwind difference
// are made once; the side's values are copied, as the stores of the
// factors or weights could alias them.
template <class Phi>
struct SLimitedFactors {
  Phi phi;
  const CV* const* up;
  bool mirrored;
  double phi_C, dd, e, g;
  SLimitedFactors(Phi profile, const SFaceSide& s)
      : phi(profile), up(s.up), mirrored(s.m == 0), phi_C(phi(s.C)), dd(phi(s.D) - phi_C), e(s.hC + s.hD), g(s.g) {}
  void operator()(int i, double Y, double f, double* J, double* w) const {
    const double du = mirrored ? 0.0 : phi_C - phi(up[i]);
    *J = limiter_weight(0, 0, dd, du, 0.5, Y, e, f, g, w);
  }
};

// The limiter factors (J, w) of every upstream entry of a side on the
// profile phi.
template <class Phi>
void side_factors(const SFaceSide& s, Phi phi, int fixed, int first_order, double* J, double* w) {
  // The pressure rows run in the fixed mode: every entry takes the same
  // factors, without a limiter call per entry.
  double J0 = 0.0, w0 = 0.0;
  if (plain_factors(fixed, first_order, &J0, &w0)) {
    for (int i = 0; i < s.entries; ++i) J[i] = J0, w[i] = w0;
    return;
  }
  const SLimitedFactors<Phi> limited(phi, s);
  for (int i = 0; i < s.entries; ++i) limited(i, geometry_Y(s, i), far_distance(s, i), &J[i], &w[i]);
}

// The weight of C for a far side that acts as a mirror (phi_U = -phi_C)
// over the whole face, on a side without upstream cells.
template <class Phi>
double full_mirror_weight(const SFaceSide& s, Phi phi, int fixed, int first_order) {
  if (s.m != 0) return 0.0;
  const double Y = geometry_Y(s, 0);
  double J = 0.0, w = 0.0;
  if (!plain_factors(fixed, first_order, &J, &w))
    J = limiter_weight(fixed, first_order, phi(s.D) - phi(s.C), 2.0 * phi(s.C), 0.5, Y, s.hC + s.hD, 2.0 * s.hC, 1.0,
                       &w);
  return J * w * Y / s.hC;
}

// The wall-mirror weight of C on a side without upstream cells: the far
// side's walls act as a mirror (phi_U = -phi_C) over their fraction of it.
template <class Phi>
double mirror_weight(const SFaceSide& s, Phi phi, int fixed, int first_order) {
  if (s.m != 0) return 0.0;
  return s.omega * full_mirror_weight(s, phi, fixed, first_order);
}

// Whether no-slip holds for the tangential velocity in C's stencils: flow
// without a turbulence model (a wall function's cell lies outside the
// linear layer) in a frame at rest.
bool no_slip_profile(const CV* C) {
  const SUBDOMAIN* sd = C->subdomain;
  return sd != nullptr && !(sd->turb_model >= 0 && sd->n_turb > 0) && sd->rotating == 0;
}

// Whether the w-face code is a real wall's (-4 to -1): one with friction,
// unlike an ideal wall (0) or an opening (above 0).
bool real_wall_code(int8_t code) { return code >= -4 && code <= -1; }

// The share of the far side of C (the side away from D along `axis`)
// that walls at rest close, for a side without upstream cells: the real
// walls that lie beyond C's centre on that side, each with its area seen
// along the axis, over the face area A, capped at 1. A wall cut through
// the brick a sliver short of its side closes it as well as one on the
// side. 0 when one of those walls moves along the side: its mirror would
// carry its velocity, which a coefficient cannot. A cell in a corner has
// one wall face for the walls that meet there, with the condition of one
// of them: a velocity across this side (a lid seen from the side wall
// below it) is no motion along it, and the side counts as closed at rest.
double resting_wall_fraction(const SFaceSide& s, int axis, double A) {
  if (s.m != 0 || fw_WType == nullptr || !(A > 0.0)) return 0.0;
  const CV* C = s.C;
  const double centre = C->get_center_crd(axis);
  const bool far_is_low = s.D->get_center_crd(axis) > centre;
  double closed = 0.0;
  for (int k = 0; k < C->n_fw; ++k) {
    const FACE_W* w = C->fw[k];
    if (!real_wall_code(fw_WType[w->fid]) || (w->crd[axis] < centre) != far_is_low) continue;
    const double seen = w->area * std::fabs(w->normal[axis]);
    if (!(seen > 0.0)) continue;
    double v[3];
    get_wall_velocity(w, v);
    for (int c = 0; c < 3; ++c)
      if (c != axis && v[c] != 0.0) return 0.0;
    closed += seen;
  }
  return std::min(closed / A, 1.0);
}

// The no-slip mirror of the components along the face (not `axis`) on a
// side without upstream cells: a wall at rest closing the far side holds
// them at 0 there, so their upwind difference is 2 phi_C over it, as the
// normal component's mirror has it, not the 0 of a free far side.
void add_tangential_mirror(const SFaceSide& side, int axis, double A, int fixed, double scale, int slot,
                           double* blocks) {
  if (side.m != 0 || !no_slip_profile(side.C)) return;
  const double omega = resting_wall_fraction(side, axis, A);
  if (!(omega > 0.0)) return;
  for (int comp = 0; comp < 3; ++comp) {
    if (comp == axis) continue;
    const auto u = [comp](const CV* cv) { return velocity(cv, comp); };
    blocks[comp * FACE_STENCIL_MAX + slot] += scale * omega * full_mirror_weight(side, u, fixed, 0);
  }
}

template <class Phi>
double side_value(const SFaceSide& s, const double* J, const double* w, Phi phi) {
  SOneSidedWeights ow;
  one_sided_weights(s, J, w, &ow);
  double value = ow.C * phi(s.C) + ow.D * phi(s.D);
  for (int i = 0; i < s.m; ++i) value += ow.up[i] * phi(s.up[i]);
  return value;
}

// The one-sided normal velocity with J = 1 and the base weight, with the
// mirror term of a side without upstream cells.
double fixed_side_value(const SFaceSide& s, int axis) {
  double J[FACE_MAX_UPSTREAM], w[FACE_MAX_UPSTREAM];
  for (int i = 0; i < s.entries; ++i) J[i] = 1.0, w[i] = kB;
  const auto u = [axis](const CV* cv) { return velocity(cv, axis); };
  return side_value(s, J, w, u) + mirror_weight(s, u, 1, 0) * u(s.C);
}

// Positions of the cells of a face row.
struct SRowLayout {
  int L, R, low_up, n_low, high_up, n_high, n;
};

// [upstream of L, L, R, upstream of R] with the lists of the sides that take part.
SRowLayout stencil_layout(const SFaceSide& low, const SFaceSide& high, bool with_low, bool with_high) {
  const int mL = with_low ? low.m : 0, mR = with_high ? high.m : 0;
  return {mL, mL + 1, 0, mL, mL + 2, mR, mL + mR + 2};
}

// [L, R, upstream of L, upstream of R].
SRowLayout comp_layout(const SFaceSide& low, const SFaceSide& high, bool with_low, bool with_high) {
  const int mL = with_low ? low.m : 0, mR = with_high ? high.m : 0;
  return {0, 1, 2, mL, 2 + mL, mR, mL + mR + 2};
}

// The row's cell numbers, and its coefficients set to 0 in the same loops
// (a separate fill of a row this short became a library call that cost
// more than the stores).
void layout_ids(const SRowLayout& r, const SFaceSide& low, const SFaceSide& high, int32_t* cells, double* c) {
  cells[r.L] = low.C->id, cells[r.R] = high.C->id;
  c[r.L] = c[r.R] = 0.0;
  for (int i = 0; i < r.n_low; ++i) cells[r.low_up + i] = low.up[i]->id, c[r.low_up + i] = 0.0;
  for (int i = 0; i < r.n_high; ++i) cells[r.high_up + i] = high.up[i]->id, c[r.high_up + i] = 0.0;
}

// Adds scale x the one-sided weights of a side (C = L when `is_low`) with
// the given factors to the row, each upstream cell's where it is made.
template <class Factors>
[[gnu::always_inline]] inline void add_side(const SFaceSide& s, Factors factors, bool is_low, const SRowLayout& r,
                                            double scale, double* c) {
  double* up = c + (is_low ? r.low_up : r.high_up);
  double C = 0.0, D = 0.0;
  one_sided_weights_by(s, factors, [up, scale](int i, double value) { up[i] += scale * value; }, &C, &D);
  c[is_low ? r.L : r.R] += scale * C;
  c[is_low ? r.R : r.L] += scale * D;
}

// The factors of a side whose entries all take one pair.
struct SUniformFactors {
  double J, w;
  void operator()(int /*i*/, double /*Y*/, double /*f*/, double* J_out, double* w_out) const {
    *J_out = J, *w_out = w;
  }
};

// Adds scale x the one-sided weights of a side to the row with the factors
// side_factors gives on phi, each entry's made where its weights are. The
// limiter's factors are also kept in kept_J, kept_w where given, for the
// downwind row's means (the plain modes' pair is the shared one).
template <class Phi>
void add_limited_side(const SFaceSide& s, Phi phi, int fixed, int first_order, bool is_low, const SRowLayout& r,
                      double scale, double* c, double* kept_J = nullptr, double* kept_w = nullptr) {
  double J0 = 0.0, w0 = 0.0;
  if (plain_factors(fixed, first_order, &J0, &w0)) return add_side(s, SUniformFactors{J0, w0}, is_low, r, scale, c);
  const SLimitedFactors<Phi> limited(phi, s);
  if (kept_J == nullptr) return add_side(s, limited, is_low, r, scale, c);
  const auto keeping = [&](int i, double Y, double f, double* J, double* w) {
    limited(i, Y, f, J, w);
    kept_J[i] = *J, kept_w[i] = *w;
  };
  add_side(s, keeping, is_low, r, scale, c);
}

// Adds scale x the one-sided weights of a side to the block of each
// velocity component (blocks of FACE_STENCIL_MAX), with the factors that
// add_limited_side gives on that component: the same terms, with the
// entries' geometry and cells read once for the three.
void add_component_sides(const SFaceSide& s, int fixed, bool is_low, const SRowLayout& r, double scale,
                         double* blocks) {
  double J0 = 0.0, w0 = 0.0;
  if (plain_factors(fixed, 0, &J0, &w0)) {
    for (int comp = 0; comp < 3; ++comp)
      add_side(s, SUniformFactors{J0, w0}, is_low, r, scale, blocks + comp * FACE_STENCIL_MAX);
    return;
  }
  // SLimitedFactors' terms for the three components at once, written out so
  // that the side's values and each entry's cell stay in locals.
  double phi_C[3], dd[3], C[3] = {0.0, 0.0, 0.0}, D[3] = {0.0, 0.0, 0.0};
  for (int comp = 0; comp < 3; ++comp) phi_C[comp] = velocity(s.C, comp), dd[comp] = velocity(s.D, comp) - phi_C[comp];
  // The side's values in locals: the blocks' stores could alias them.
  const double hC = s.hC, hD = s.hD, g = s.g;
  const double e = hC + hD;
  const bool mirrored = s.m == 0;
  double* up = blocks + (is_low ? r.low_up : r.high_up);
  for (int i = 0; i < s.entries; ++i) {
    const double h_up = s.h_up[i], share = s.r[i];
    const double f = mirrored ? 2.0 * hC : hC + h_up;
    const double Y = hC + std::min(h_up, hD);
    const CV* cell = s.up[i];
    for (int comp = 0; comp < 3; ++comp) {
      const double du = mirrored ? 0.0 : phi_C[comp] - velocity(cell, comp);
      double w = 0.0;
      const double J = limiter_weight(0, 0, dd[comp], du, 0.5, Y, e, f, g, &w);
      const double up_weight = entry_weights(share, Y, f, e, g, J, w, &C[comp], &D[comp]);
      if (!mirrored) up[comp * FACE_STENCIL_MAX + i] += scale * up_weight;
    }
  }
  for (int comp = 0; comp < 3; ++comp) {
    double* c = blocks + comp * FACE_STENCIL_MAX;
    c[is_low ? r.L : r.R] += scale * C[comp];
    c[is_low ? r.R : r.L] += scale * D[comp];
  }
}

struct SFaceSides {
  SFaceSide low, high;
};

void gather_sides(const CV* L, const CV* R, int axis, double A, SFaceSides* s) {
  gather_face_sides(L, R, axis, A, &s->low, &s->high);
}

bool takes_low(int8_t dir) { return dir != FACE_FROM_HIGH; }
bool takes_high(int8_t dir) { return dir != FACE_FROM_LOW; }
bool is_mixed(int8_t dir) { return dir != FACE_FROM_LOW && dir != FACE_FROM_HIGH; }

// The count gather_face_side(C, D) gives a side: the a-faces across C's
// far side (the one that does not join it to D), at most FACE_MAX_UPSTREAM.
int far_side_count(const CV* C, const CV* D, int axis) {
  const int near_side = 2 * axis + 1;
  bool C_is_low = false;
  for (int k = C->side_start[near_side]; k < C->side_start[near_side + 1] && !C_is_low; ++k)
    C_is_low = C->fa[k]->cv0 == D || C->fa[k]->cv1 == D;
  const int far_side = C_is_low ? 2 * axis : near_side;
  return std::min(C->side_start[far_side + 1] - C->side_start[far_side], FACE_MAX_UPSTREAM);
}

// The upwind side of a one-directional face in full; of the other side
// only its cell and its count of upstream cells, all that a value row and
// the downwind row's count read of it.
void gather_upwind_side(const CV* L, const CV* R, int axis, double A, int8_t dir, SFaceSides* s) {
  if (takes_low(dir)) {
    gather_face_side(L, R, axis, A, &s->low);
    s->high.C = R, s->high.m = far_side_count(R, L, axis);
  } else {
    gather_face_side(R, L, axis, A, &s->high);
    s->low.C = L, s->low.m = far_side_count(L, R, axis);
  }
}

// The blend of the compressible option: beta from the larger Mach number
// of the two cells, and whether the face counts as supersonic.
void mach_blend(const CV* L, const CV* R, bool normal, double* beta, bool* supersonic) {
  const SUBDOMAIN* sd = L->subdomain;
  *beta = 0.0, *supersonic = false;
  if (sd->LC == 0 || !(normal || sd->high_mach != 0)) return;
  const double M = std::max(calc_Mach(L, nullptr), calc_Mach(R, nullptr));
  *beta = tanh_blend_07(M);
  *supersonic = sd->high_mach != 0 && M > 0.999;
}

// The factors of a side's entries, kept for the downwind row's means: the
// value row and side_factors write the first `entries` of them and only
// those are read, so the rest is left unset (a zero-fill of both arrays
// cost more than the factors themselves).
//
// Where every entry takes one pair (the limiter's fixed mode or first
// order), `shared` is set and the pair is in J0, w0 alone, the arrays not
// filled; the flag is read by mean_factors only.
struct SSideFactors {
  double J[FACE_MAX_UPSTREAM], w[FACE_MAX_UPSTREAM];
  bool shared;
  double J0, w0;
};

// The area-weighted means of a side's factors f, the factors of every
// entry of the side they are taken to.
SUniformFactors mean_factors(const SFaceSide& from, const SSideFactors& f) {
  double sJ = 0.0, sw = 0.0;
  if (f.shared)
    for (int i = 0; i < from.entries; ++i) sJ += from.r[i] * f.J0, sw += from.r[i] * f.w0;
  else
    for (int i = 0; i < from.entries; ++i) sJ += from.r[i] * f.J[i], sw += from.r[i] * f.w[i];
  return {sJ, sw};
}

// One side of the downwind row: beta' times the factors on the pressure
// profile plus (1 - beta') times the upwind side's mean factors, so that
// the weights sum to 1 also on a supersonic face.
//
// A part whose share is exactly 0 (beta' = 0 on every incompressible face,
// 1 on a supersonic one) is not made: it would add only zeros, and a row
// that starts at +0 is left bit for bit as it was by adding a zero.
void add_downwind_side(const SFaceSide& s, const SFaceSide& upwind, const SSideFactors& upwind_f, bool is_low,
                       double beta_p, int fixed, int first_order, const SRowLayout& r, double scale, double* c) {
  if (beta_p != 0.0)
    add_limited_side(s, [](const CV* cv) { return cv->U[0]; }, fixed, first_order, is_low, r, scale * beta_p, c);
  if (beta_p != 1.0) add_side(s, mean_factors(upwind, upwind_f), is_low, r, scale * (1.0 - beta_p), c);
}

}  // namespace

void face_direction(double S, double Q, int8_t* dir, double* t, double* un) {
  const double a = std::fabs(S), b = std::fabs(Q);
  if (S > 0.0 && Q < 0.0) {
    *dir = FACE_MIXED, *t = a / (a + b), *un = (S * a + Q * b) / (a + b);
    return;
  }
  if (S < 0.0 && Q > 0.0) {
    *dir = FACE_MIXED, *t = b / (a + b), *un = (S * a + Q * b) / (a + b);
    return;
  }
  if (S == 0.0 && Q == 0.0) {
    *dir = FACE_MIXED, *t = 0.5, *un = 0.0;
    return;
  }
  if (S + Q > 0.0) {
    *dir = FACE_FROM_LOW, *t = 1.0, *un = S;
    return;
  }
  *dir = FACE_FROM_HIGH, *t = 0.0, *un = Q;
}

void face_Un_interp(const CV* L, const CV* R, int axis, double A, int8_t* dir, double* t, double* un) {
  SFaceSides s;
  gather_sides(L, R, axis, A, &s);
  face_direction(fixed_side_value(s.low, axis), fixed_side_value(s.high, axis), dir, t, un);
}

void face_U_interp(const CV* L, const CV* R, int axis, double A, int8_t dir, double t, double* face) {
  SFaceSides s;
  gather_sides(L, R, axis, A, &s);
  for (int slot = 0; slot < 4; ++slot) {
    if (slot == axis) continue;
    const auto phi = [slot](const CV* cv) { return slot == 3 ? cv->U[4] : velocity(cv, slot); };
    const auto value = [&](const SFaceSide& side) {
      SSideFactors f{};
      side_factors(side, phi, 0, 0, f.J, f.w);
      return side_value(side, f.J, f.w, phi);
    };
    if (dir == FACE_FROM_LOW) face[slot] = value(s.low);
    else if (dir == FACE_FROM_HIGH) face[slot] = value(s.high);
    else face[slot] = (1.0 - t) * value(s.high) + t * value(s.low);
  }
}

void get_face_U(const CV* L, const CV* R, int axis, double A, int mode, int8_t* dir, double* t, double* face) {
  if (mode == 1) face_Un_interp(L, R, axis, A, dir, t, face);
  else face_U_interp(L, R, axis, A, *dir, *t, face);
}

void get_face_stencil(const CV* L, const CV* R, int axis, double A, int b, int8_t dir, double t, int limited,
                      int* count1, double* c1, int32_t* cells1, int* count2, double* c2, int32_t* cells2,
                      double* mirror) {
  const bool normal = b == 0 || b == axis + 1;
  const int var = normal ? axis + 1 : b;
  const int fixed = limited == 0 ? 1 : 0;
  double beta = 0.0;
  bool supersonic = false;
  mach_blend(L, R, normal, &beta, &supersonic);
  const int first = supersonic ? 1 : 0;
  const auto phi = [var](const CV* cv) { return cv->U[var]; };
  // A side's factors serve both rows where that side takes part (the
  // downwind row takes the upwind side's), and nowhere else.
  SSideFactors fl, fh;
  double J0 = 0.0, w0 = 0.0;
  fl.shared = fh.shared = plain_factors(fixed, first, &J0, &w0);
  fl.J0 = fh.J0 = J0, fl.w0 = fh.w0 = w0;
  SFaceSides s;
  // Without the downwind row a one-directional face reads one side alone;
  // with the downwind row alone and shared factors, the upwind side gives
  // it only its area shares and mirror term.
  if (c2 == nullptr && !is_mixed(dir)) gather_upwind_side(L, R, axis, A, dir, &s);
  else if (c1 == nullptr && fl.shared && !is_mixed(dir))
    gather_face_sides_with_shares(L, R, axis, A, takes_low(dir), &s.low, &s.high);
  else gather_sides(L, R, axis, A, &s);
  const double tl = is_mixed(dir) ? t : 1.0, th = is_mixed(dir) ? 1.0 - t : 1.0;

  // The value row makes the sides' factors, kept for the downwind row;
  // without it the downwind row makes them alone.
  const SRowLayout r1 = stencil_layout(s.low, s.high, takes_low(dir), takes_high(dir));
  *count1 = r1.n;
  if (c1 != nullptr) {
    layout_ids(r1, s.low, s.high, cells1, c1);
    if (takes_low(dir)) add_limited_side(s.low, phi, fixed, first, true, r1, A * tl, c1, fl.J, fl.w);
    if (takes_high(dir)) add_limited_side(s.high, phi, fixed, first, false, r1, A * th, c1, fh.J, fh.w);
  } else if (c2 != nullptr && !fl.shared) {
    if (takes_low(dir)) side_factors(s.low, phi, fixed, first, fl.J, fl.w);
    if (takes_high(dir)) side_factors(s.high, phi, fixed, first, fh.J, fh.w);
  }
  mirror[0] = mirror[1] = 0.0;
  *count2 = 0;
  if (!normal) return;
  if (takes_low(dir)) mirror[0] = A * tl * mirror_weight(s.low, phi, fixed, first);
  if (takes_high(dir)) mirror[1] = A * th * mirror_weight(s.high, phi, fixed, first);

  // The downwind row: the side opposite to the first row's.
  const bool low2 = takes_high(dir), high2 = takes_low(dir);
  const SRowLayout r2 = stencil_layout(s.low, s.high, low2, high2);
  *count2 = r2.n;
  if (c2 == nullptr) return;
  layout_ids(r2, s.low, s.high, cells2, c2);
  const double beta_p = supersonic ? 1.0 : beta;
  if (low2) add_downwind_side(s.low, s.high, fh, true, beta_p, fixed, first, r2, A * (is_mixed(dir) ? 1.0 - t : 1.0), c2);
  if (high2) add_downwind_side(s.high, s.low, fl, false, beta_p, fixed, first, r2, A * (is_mixed(dir) ? t : 1.0), c2);
}

void get_face_stencil_comp(const CV* L, const CV* R, double Mf, double A, int8_t dir, double /*t*/, int limited,
                           int axis, int mirror, int* n, double* blocks, int32_t* cells) {
  // Only the sides that take part are gathered; of the other one the row
  // reads its cell alone.
  SFaceSides s;
  if (is_mixed(dir)) {
    gather_sides(L, R, axis, A, &s);
  } else if (takes_low(dir)) {
    gather_face_side(L, R, axis, A, &s.low);
    s.high.C = R, s.high.m = 0;
  } else {
    gather_face_side(R, L, axis, A, &s.high);
    s.low.C = L, s.low.m = 0;
  }
  const SRowLayout r = comp_layout(s.low, s.high, takes_low(dir), takes_high(dir));
  const CV* cvs[FACE_STENCIL_MAX];
  cvs[r.L] = s.low.C, cvs[r.R] = s.high.C;
  for (int i = 0; i < r.n_low; ++i) cvs[r.low_up + i] = s.low.up[i];
  for (int i = 0; i < r.n_high; ++i) cvs[r.high_up + i] = s.high.up[i];
  // The cells' densities once for the three blocks: stores into the blocks
  // could alias the cells' values and force a reload per block.
  double rho[FACE_STENCIL_MAX];
  for (int i = 0; i < r.n; ++i) {
    cells[i] = cvs[i]->id;
    rho[i] = cvs[i]->U[4];
    for (int comp = 0; comp < 3; ++comp) blocks[comp * FACE_STENCIL_MAX + i] = 0.0;
  }
  const int fixed = limited == 0 ? 1 : 0;
  double X = Mf, Y = Mf;
  if (is_mixed(dir)) X = Mf > 0.0 ? 2.0 * Mf : -Mf, Y = Mf > 0.0 ? -Mf : 2.0 * Mf;
  // Each side adds to the three blocks at once; the normal component's
  // mirror term follows its side's weights, as a block made alone has it.
  double* normal = blocks + axis * FACE_STENCIL_MAX;
  const auto u = [axis](const CV* cv) { return velocity(cv, axis); };
  const auto add = [&](const SFaceSide& side, bool is_low, double factor) {
    add_component_sides(side, fixed, is_low, r, A * factor, blocks);
    if (mirror != 0) normal[is_low ? r.L : r.R] += A * factor * mirror_weight(side, u, fixed, 0);
    add_tangential_mirror(side, axis, A, fixed, A * factor, is_low ? r.L : r.R, blocks);
  };
  if (takes_low(dir)) add(s.low, true, X);
  if (takes_high(dir)) add(s.high, false, Y);
  for (int comp = 0; comp < 3; ++comp) {
    double* c = blocks + comp * FACE_STENCIL_MAX;
    for (int i = 0; i < r.n; ++i) c[i] /= rho[i];
  }
  *n = r.n;
}

bool face_momentum_stencil(const FACE_A* /*face*/, int axis, const CV* ci, const CV* cj, double area,
                           SFaceStencil* out) {
  thread_local double coefs[FACE_STENCIL_MAX];
  thread_local int32_t cells[FACE_STENCIL_MAX];
  int8_t dir = FACE_MIXED;
  double t = 0.5, un = 0.0;
  face_Un_interp(ci, cj, axis, area, &dir, &t, &un);
  int count = 0, downwind_count = 0;
  double mirror[2] = {0.0, 0.0};
  get_face_stencil(ci, cj, axis, area, axis + 1, dir, t, 0, &count, coefs, cells, &downwind_count, nullptr,
                   nullptr, mirror);
  *out = SFaceStencil{count, cells, coefs, mirror[0], mirror[1]};
  return true;
}
