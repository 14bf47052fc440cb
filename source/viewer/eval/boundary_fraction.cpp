// The edge of the boundary layer along a piece (see boundary_fraction.h).
#include "viewer/eval/boundary_fraction.h"

#include <cmath>

#include "viewer/eval/face_distance.h"

namespace {

// The tolerance on |d - t| / t that ends the corrections.
constexpr double kCloseEnough = 0.01;
constexpr int kCorrections = 3;

double clamp01(double s) { return s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s); }

}  // namespace

double boundary_fraction(const double* points, const double* d, const double* t, int i, int j, int32_t cell) {
  const double* Pi = points + 3 * i;
  const double* Pj = points + 3 * j;
  // Where d - t would reach zero if it were linear: d from 4 to 0 with t = 1 gives 3 / 4 = 0.75.
  const double first = (d[i] - t[i]) / ((d[i] - d[j]) - t[i] + t[j]);
  double s = std::isfinite(first) ? clamp01(first) : 0.5;
  for (int step = 0; step < kCorrections; ++step) {
    double Q[3], N[3];
    for (int a = 0; a < 3; ++a) Q[a] = Pi[a] + s * (Pj[a] - Pi[a]);
    // Preset so that a query that finds no wall can be told apart.
    double dQ = kNoDistance;
    WallDistanceInBrick(Q, cell, &dQ, N);
    if (dQ == kNoDistance) break;
    const double tQ = t[i] + s * (t[j] - t[i]);
    if (tQ == 0.0 && dQ == 0.0) break;
    if (tQ != 0.0 && std::fabs(dQ - tQ) / tQ < kCloseEnough) break;
    // Secant step on d - t, between Q and j while Q is outside the layer, else between i and Q.
    // This fits a piece that starts outside and ends inside. Continuing the example, dQ = 2 moves
    // s from 0.75 to 0.875.
    const double next = tQ <= dQ ? s + (1.0 - s) * (dQ - tQ) / ((dQ - d[j]) - tQ + t[j])
                                 : s * (d[i] - t[i]) / ((d[i] - dQ) - t[i] + tQ);
    if (!std::isfinite(next)) break;
    s = clamp01(next);
  }
  return s;
}
