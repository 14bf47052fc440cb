/*
 * Finds the normal velocity at a face from two one-sided, upwind-biased values and derives the
 * flow direction from their signs. face_Un_interp gathers one stencil per side, swapping the two
 * cells for the second, and evaluates both with constant limiter weights. face_direction then
 * either picks the upwind value or blends the two.
 */
#include "solver/core/c_face_stencil.h"

#include <cmath>

#include "common/mesh/3d_brick.h"
#include "solver/core/c_face_limiter.h"

namespace {

double velocity(const CV* cv, int axis) { return cv->U[axis + 1] / cv->U[4]; }

// The one-sided value of the normal velocity from the upwind side s with
// J = 1 and the base weight; a side without upstream cells adds the
// mirror term of its wall fraction.
double fixed_side_value(const SFaceSide& s, int axis) {
  double J[FACE_MAX_UPSTREAM], w[FACE_MAX_UPSTREAM];
  for (int i = 0; i < s.entries; ++i) J[i] = 1.0, w[i] = LIMITER_BASE_WEIGHT;
  SOneSidedWeights ow;
  one_sided_weights(s, J, w, &ow);
  const double uC = velocity(s.C, axis);
  double value = ow.C * uC + ow.D * velocity(s.D, axis);
  for (int i = 0; i < s.m; ++i) value += ow.up[i] * velocity(s.up[i], axis);
  if (s.m == 0) value += s.omega * LIMITER_BASE_WEIGHT * (s.hC + std::fmin(s.hC, s.hD)) * uC / s.hC;
  return value;
}

}  // namespace

void face_direction(double S, double Q, int8_t* dir, double* t, double* un) {
  const double a = std::fabs(S), b = std::fabs(Q);
  // The sides flow towards each other, so each is weighted by its magnitude: S = 3 and Q = -1 give
  // t = 0.75 and un = (9 - 1) / 4 = 2.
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
  // Opposite signs are already handled, so the sign of the sum is the common direction.
  if (S + Q > 0.0) {
    *dir = FACE_FROM_LOW, *t = 1.0, *un = S;
    return;
  }
  *dir = FACE_FROM_HIGH, *t = 0.0, *un = Q;
}

void face_Un_interp(const CV* L, const CV* R, int axis, double A, int8_t* dir, double* t, double* un) {
  SFaceSide low, high;
  gather_face_side(L, R, axis, A, &low);
  gather_face_side(R, L, axis, A, &high);
  face_direction(fixed_side_value(low, axis), fixed_side_value(high, axis), dir, t, un);
}
