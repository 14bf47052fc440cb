#include "solver/core/v_refinement.h"

#include <algorithm>
#include <cmath>

namespace {

double length3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A relative term over the larger value and an absolute term over the scale.
double relative_and_absolute(double a, double b, double rel, double abs, double scale) {
  const double d = std::fabs(a - b);
  const double top = std::max(a, b);
  double r = top > 0.0 ? d * rel / top : 0.0;
  if (scale > 0.0) r += d * abs / scale;
  return r;
}

double velocity_term(const SRefinementCell& A, const SRefinementCell& B,
                     const SRefinementWeights& w, const SRefinementScales& s,
                     const SRefinementRun& run) {
  const double diff[3] = {A.mass_flux[0] - B.mass_flux[0], A.mass_flux[1] - B.mass_flux[1],
                          A.mass_flux[2] - B.mass_flux[2]};
  const double D = length3(diff);
  const double U = run.compressible && run.transient
                       ? std::max(A.sound * A.rho, B.sound * B.rho)
                       : std::max(length3(A.mass_flux), length3(B.mass_flux));
  double V = U > 0.0 ? D * w.rel_velocity / U : 0.0;
  if (s.velocity > 0.0) V = std::max(V, D * w.abs_velocity / s.velocity);
  return V;
}

}  // namespace

double face_refinement_criterion(const SRefinementCell& A, const SRefinementCell& B,
                                 const SRefinementWeights& w, const SRefinementScales& s,
                                 const SRefinementRun& run) {
  const double V = velocity_term(A, B, w, s, run);
  if (run.compressible) {
    return relative_and_absolute(A.T, B.T, w.rel_T_compressible, w.abs_T, s.T) +
           relative_and_absolute(A.rho, B.rho, w.rel_density, w.abs_density, s.rho) + V;
  }
  double R = 0.0;
  if (run.region_T_spread > 0.001) R = std::fabs(A.T - B.T) * w.rel_T * 4.0 / run.region_T_spread;
  return std::max(R, V);
}

double fluid_cell_criterion(double sum, int32_t l, int32_t m, int32_t s, bool partial,
                            bool conjugate, bool external_or_compressible) {
  if (!partial) return external_or_compressible ? sum : 2.0 * sum;
  const double by_partial = conjugate && l != m ? static_cast<double>(l) / (l - m) : 0.0;
  const double by_sides = s < l ? static_cast<double>(l) / (l - s) : 0.0;
  return sum * std::max(by_partial, by_sides);
}

double solid_cell_criterion(double q, double V, double dT, bool conjugate,
                            const SRefinementWeights& w) {
  if (!conjugate || !(dT > 0.001) || !(V > 0.0)) return 0.0;
  return std::fabs(q / std::cbrt(V) * 20.0 / dT) * w.solid_source;
}

double brick_criterion(const double* cell_criteria, int32_t count, int32_t level) {
  if (level >= 7) return 0.0;
  if (count <= 0) return -1.0;
  return *std::max_element(cell_criteria, cell_criteria + count);
}
