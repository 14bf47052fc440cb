/*
 * Evaluates the k+ and eps+ profiles piecewise in t = y+ / 10, with one fit below 10, a second up
 * to 60 and the developed value beyond. The pieces meet at both borders, so a changed coefficient
 * must keep the joins.
 */
#include "solver/core/v_wall_functions.h"

#include <cmath>

double wall_k_plus(double yPlus) {
  const double t = yPlus / 10.0;
  if (yPlus < 10.0) return t * t * (5.0 + 5.318 * t - 6.02261 * t * t);
  if (yPlus < 60.0) {
    // At y+ = 10 v is 0 and leaves 4.29539, the first branch's end value; at 60 u is 0 and the sum
    // is 3.3333.
    const double u = t - 6.0, v = t - 1.0;
    return 4.29539 + v * (1.86356 + v * ((0.0899353066666667 * u - 0.411194266666667) +
                                         u * u * (0.0461844415277027 * t - 0.127058713401008 -
                                                  0.00486968304159874 * t * t)));
  }
  return 1.0 / std::sqrt(0.09);
}

double wall_eps_plus(double yPlus) {
  const double t = yPlus / 10.0;
  if (yPlus < 10.0) {
    return 0.1 + t * (-0.02684568 + t * (0.4002032 + t * (1.431213 + t * (-3.941515 +
                                                                       t * (2.996898 - 0.7404119 * t)))));
  }
  if (yPlus < 60.0) {
    const double u = t - 6.0, v = t - 1.0;
    const double inner = (((0.0502721664073425 / t - 0.0564130445208316) / t + 0.0216009236092535) / t -
                          0.00177603217869868);
    return (0.21954162 - 0.15684168 * v) + (u * u * inner + (0.0242533378666664 - 0.0037054457244444 * u)) * v * v;
  }
  return 2.5 / yPlus;
}
