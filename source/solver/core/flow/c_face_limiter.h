// The upwind-biased interpolation of a cell quantity to an a-face: its
// limiter (scalar and for a group of quantities), the one-sided weights
// built on it, and the face kernels that turn an a-face into a matrix row
// fragment (coefficients with their cell numbers) for the implicit
// transport and momentum solves and the gradient rows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/properties/v_diffc_inc.h"

struct CV;
struct FACE_A;

// Most upstream cells of one side of a face.
inline constexpr int FACE_MAX_UPSTREAM = 16;
inline constexpr double LIMITER_BASE_WEIGHT = 0.33333333;

// Per fluid a-face, made zeroed for each group solve and gone after it
// (null outside one): bit i set when upstream cell i of the face fell back
// to first-order upwinding.
extern uint16_t* UpWind;

// The limiter's answer for a monotone pair of differences (dd and du of
// one sign): J from the ratio r = (dd / e - du g / f) / dd, with r and
// the weight w.
inline double limiter_ratio(double dd, double du, double c, double d, double e, double f, double g, double* r_out,
                            double* w) {
  constexpr double kBase = LIMITER_BASE_WEIGHT, kRatioBound = 5.0;
  const double r = (dd / e - du * g / f) / dd;
  *r_out = r;
  if (r <= 0.0) {
    *w = kBase;
    return std::min(1.0, 1.0 / (c - r * d * kBase));
  }
  if (std::fabs(dd) >= kRatioBound * std::fabs(du)) {
    *w = c * e / d;
    return 1.0;
  }
  const double rho0 = e * g / f;
  *w = kBase + (c * e / d - kBase) * (std::fabs(dd) / std::fabs(du) - rho0) / (kRatioBound - rho0);
  return 1.0;
}

// The scalar limiter: J in 0..1 and the weight w, from the downwind and
// upwind differences dd, du and the geometry c, d, e, f, g. Defined here
// to be inlined into the face rows, which call it per upstream entry with
// the mode known where they call.
inline double limiter_weight(int fixed, int first_order, double dd, double du, double c, double d, double e,
                             double f, double g, double* w) {
  if (first_order != 0) return *w = 0.0, 0.0;
  if (fixed != 0 || (dd == 0.0 && du == 0.0)) return *w = LIMITER_BASE_WEIGHT, 1.0;
  if (dd * du < 0.0 || dd == 0.0) return *w = 0.0, 0.0;
  double r = 0.0;
  return limiter_ratio(dd, du, c, d, e, f, g, &r, w);
}
// The same decision for n quantities at once.
double limiter_weight_vec(int fixed, int n, const double* dd, const double* du, double c, double d, double e,
                          double f, double g, double* w);

// The upstream cells of the upwind cell C of an a-face of `axis` with the
// downwind cell D: those across C's far side (its low side when C is the
// face's low cell), with sizes, area shares and the coverage; one
// pseudo-entry (share 1, coverage 0, size h_C, distance 2 h_C) when there
// are none, and then the wall fraction of the far side, where the stencils
// mirror C (with upstream cells no stencil reads it, and it is 0).
struct SFaceSide {
  const CV* C;
  const CV* D;
  int m;        // upstream cells, 0 for the pseudo-entry
  int entries;  // m, or 1 for the pseudo-entry
  const CV* up[FACE_MAX_UPSTREAM];
  double h_up[FACE_MAX_UPSTREAM];
  double r[FACE_MAX_UPSTREAM];
  double hC, hD;
  double g;      // coverage
  double omega;  // wall fraction of a far side without upstream cells, else 0
};
void gather_face_side(const CV* C, const CV* D, int axis, double A, SFaceSide* s);
// Both sides of the a-face between L and R: gather_face_side(L, R) into
// *low and gather_face_side(R, L) into *high, to the bit, with the mesh's
// globals and the two cells' sizes read once for both.
void gather_face_sides(const CV* L, const CV* R, int axis, double A, SFaceSide* low, SFaceSide* high);
// gather_face_sides with the upstream cells (up) and their sizes (h_up) of
// one side left unset, the low side's when `low_shares_only`, else the
// high side's. That side keeps everything else: the counts, area shares,
// coverage, wall fraction and the sizes of C and D, all that the other
// side's rows and the side's own mirror term read of it with the limiter
// in its fixed mode.
void gather_face_sides_with_shares(const CV* L, const CV* R, int axis, double A, bool low_shares_only,
                                   SFaceSide* low, SFaceSide* high);

// The one-sided coefficients of C, D and each upstream cell of a side;
// they sum to 1. Defined here to be inlined into the face rows, which make
// them once or twice per side of every face.
struct SOneSidedWeights {
  double C, D;
  double up[FACE_MAX_UPSTREAM];
};
// One entry's terms of the one-sided weights for its limiter results J, w:
// with its area share r, its geometry Y and f, e = h_C + h_D and the
// coverage g, its parts of C's and D's coefficients are added to *C and
// *D, and its own coefficient is returned.
inline double entry_weights(double r, double Y, double f, double e, double g, double J, double w, double* C,
                            double* D) {
  const double up = J * w * Y * g / f;
  *C += r * (1.0 - J / 2.0 + J * w * Y / e + up);
  *D += r * (J / 2.0 - J * w * Y / e);
  return -r * up;
}

// The one-sided weights with entry i's limiter results made where they are
// used: factors(i, Y, f, &J, &w) is given the entry's geometry (the
// limiter's d and f arguments), so that a row that finds its factors as it
// goes reads the geometry once and keeps no array of them. Each upstream
// cell's coefficient goes to put_up(i, value) as it is made (a row adds it
// in place); the coefficients of C and D are returned in *C and *D.
template <class Factors, class PutUp>
inline void one_sided_weights_by(const SFaceSide& s, Factors factors, PutUp put_up, double* C_out, double* D_out) {
  // The side's values and the sums in locals, so that the stores of the
  // coefficients do not make them be loaded again.
  const double hC = s.hC, hD = s.hD, g = s.g;
  const double e = hC + hD;
  const bool mirrored = s.m == 0;
  double C = 0.0, D = 0.0;
  for (int i = 0; i < s.entries; ++i) {
    const double h_up = s.h_up[i], r = s.r[i];
    const double f = mirrored ? 2.0 * hC : hC + h_up;
    const double Y = hC + std::min(h_up, hD);
    double Ji = 0.0, wi = 0.0;
    factors(i, Y, f, &Ji, &wi);
    const double up = entry_weights(r, Y, f, e, g, Ji, wi, &C, &D);
    if (!mirrored) put_up(i, up);
  }
  *C_out = C;
  *D_out = D;
}
// The coefficients for limiter results J[i], w[i]; the upstream cells' are
// in out->up[0 .. m) (none for a side without upstream cells).
inline void one_sided_weights(const SFaceSide& s, const double* J, const double* w, SOneSidedWeights* out) {
  one_sided_weights_by(
      s,
      [J, w](int i, double, double, double* Ji, double* wi) {
        *Ji = J[i];
        *wi = w[i];
      },
      [out](int i, double value) { out->up[i] = value; }, &out->C, &out->D);
}

// First-order upwind: the cell (Mf > 0) or its neighbour with the area.
int upwind_row(const CV* cell, const CV* neighbour, double area, double Mf, double* c, int32_t* cells);
// The unlimited upwind-biased row (weight 1/3): [U.. of L, L, R] for
// Mf > 0, else [L, R, U.. of R]; coefficients carry the area.
int get_lin_upwind_row(const CV* L, const CV* R, int axis, double area, double Mf, int* n, double* c,
                       int32_t* cells);
// The limited row of a group of variables (their specific values U(v)/rho)
// with the face's fallback bits in *bits; entries as get_lin_upwind_row.
int get_limited_row(const CV* L, const CV* R, int axis, double area, double Mf, int nvar, const int32_t* vars,
                    uint16_t* bits, int* n, double* c, int32_t* cells);
// The diffusion coefficients of an a-face for variable v: D = (G_L +
// G_R) / 2 / delta with G from the cells' diffusion coefficients, d =
// [D/rho_L, -D/rho_R] on cells [L, R]; d2 the same for variable s when
// s >= 1, else d. Returns 2.
struct FACE_A;
// Every slot's diffusion coefficient of a cell (the diffusion store's
// values) into `out`, sized to hold whatever the cell's layout writes.
void cell_diffusion_coefficients(const CV* cv, std::vector<double>* out);
int diff_row(const FACE_A* face, int32_t v, int32_t s, double d[2], double d2[2], int32_t cells[2]);
// Where variable v's diffusion coefficients are read in the cells of
// subdomain sd (slot < 0: sd does not solve v). A loop over many faces
// finds it once for the subdomain most of its faces lie in; it holds while
// the subdomains' layout and the diffusion stores stay as they are.
struct SDiffusionChoice {
  const SUBDOMAIN* sd = nullptr;
  int32_t v = -1;
  int32_t slot = -1;
  SDiffSlotChoice choice;
};
// The choice of v in the cells of `cell`'s subdomain.
SDiffusionChoice diffusion_choice(const CV* cell, int32_t v);
// diff_row, the same values, taking `known` where it is the choice of the
// face's subdomain and variable and finding the choice itself elsewhere.
int diff_row(const FACE_A* face, int32_t v, int32_t s, double d[2], double d2[2], int32_t cells[2],
             const SDiffusionChoice& known);
// The two-cell weights 5/6, 1/6 with area, mass flux q and densities.
int biased_row(const CV* L, const CV* R, double S, int dir, double q, double* c, int32_t* cells);
// The extrapolation of the cell's value to a boundary face from the cells
// across its high (side 1) or low (side 0) side along the axis.
int get_extrap_row(const CV* cell, double a, int axis, int side, int* n, double* c, int32_t* cells);

