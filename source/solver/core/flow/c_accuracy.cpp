/*
 * Measures how far kinetic energy and temperature spread over the cells of each fluid subdomain
 * and turns the ranges into a velocity scale and absolute solver tolerances. calc_variation_ranges
 * writes to the arrays it is given, whereas the velocity scale and the tolerances read the global
 * Var_ and Min arrays, so these must hold current ranges first. The scale_ functions multiply
 * existing tolerances in place by a mean matrix diagonal, so each runs once after eps is set.
 */
#include "solver/core/flow/c_accuracy.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_subdom.h"

double* Var_KinE = nullptr;
double* Var_KinE_GCS = nullptr;
double* Var_Tem = nullptr;
double* MinRho = nullptr;
double* MinCp = nullptr;
double* MWS = nullptr;

namespace {

uint32_t subdomain_count() { return static_cast<uint32_t>(nSubdom > 0 ? nSubdom : 0); }
int32_t subdomain_of(int32_t i) { return pFCV[i]->subdomain->index; }
double squared(const double v[3]) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

struct SRange {
  double lo = 0.0, hi = 0.0;
  bool set = false;
  void add(double v) {
    lo = set ? std::min(lo, v) : v;
    hi = set ? std::max(hi, v) : v;
    set = true;
  }
  double half_width() const { return std::fabs(hi - lo) / 2.0; }
};

// |m - rho U_rot|^2 / rho^2 of a cell, the frame velocity removed in a
// rotating subdomain.
double relative_kinetic(const CV* cv, double e) {
  if (cv->subdomain->rotating == 0) return e;
  const double rho = cv->U[4];
  double frame[3];
  calc_Urot(nullptr, cv, rho, frame);
  const double m[3] = {cv->U[1] - frame[0], cv->U[2] - frame[1], cv->U[3] - frame[2]};
  return squared(m) / (rho * rho);
}

// The sum of |rows[i][diag[i]]| over the cells of each subdomain divided by
// its cell count (0 for an empty subdomain).
// The tables are kept from call to call (the tolerances are made several
// times a step), so that they are made again only when the count grows.
template <class Diagonal>
const std::vector<double>& mean_abs_diagonal(Diagonal diagonal) {
  // Each calling lambda is its own type and so has its own pair of tables. The returned reference
  // is refilled by the next call with the same lambda type, so use it before then.
  static std::vector<double> sum;
  static std::vector<int32_t> cells;
  sum.assign(subdomain_count(), 0.0);
  cells.assign(subdomain_count(), 0);
  // With one subdomain the cells need not be read for theirs.
  const bool one = sum.size() == 1;
  for (int32_t i = 0; i < nFCV; ++i) {
    const int32_t s = one ? 0 : subdomain_of(i);
    sum[s] += std::fabs(diagonal(i));
    cells[s] += 1;
  }
  for (size_t s = 0; s < sum.size(); ++s)
    if (cells[s] > 0) sum[s] /= cells[s];
  return sum;
}

// A null row means that variable v is solved in every subdomain.
bool skipped(int32_t v, uint32_t s) { return skip_domain[v] != nullptr && skip_domain[v][s] != 0; }

// 0.01 times the cube root of the total brick volume of the fluid cells.
double turbulence_length_scale() {
  double volume = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) volume += pFCV[i]->brick->get_volume();
  return 0.01 * std::cbrt(volume);
}

// Var_KinE is a density times a squared velocity, so the root for v 1 to 3 is a momentum: half
// range 4 and density 1.2 give Var_KinE 4.8, sqrt(4.8 * 1.2) = 2.4 and a tolerance of 0.0024. A
// temperature range below 1 counts as 1. Without turbulence parameters the two turbulence branches
// are passed over and the density tolerance applies.
double tolerance_of(int32_t v, uint32_t s, double periodic_factor) {
  if (v >= 1 && v <= 3) return 0.001 * std::sqrt(Var_KinE[s] * MinRho[s]);
  if (v == nBasePar - 1) return std::max(0.001 * Var_Tem[s], 0.001) * MinRho[s] * MinCp[s];
  if (v == nBasePar && nTurbPar > 0) return 0.001 * periodic_factor * 0.001 * Var_KinE[s];
  if (v == nBasePar + 1 && nTurbPar > 0) {
    const double K = 0.001 * Var_KinE[s];
    const double L = turbulence_length_scale();
    return L > 0.0 ? 0.001 * periodic_factor * 0.1643 * K * std::sqrt(K / MinRho[s]) / L : 0.0;
  }
  return 0.001 * MinRho[s];
}

}  // namespace

void calc_variation_ranges(double* var_kine, double* var_kine_gcs, double* var_tem, double* min_rho, double* min_cp) {
  const uint32_t n = subdomain_count();
  CSubdomTable<SRange> E(n), E_gcs(n), T(n);
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    const int32_t s = subdomain_of(i);
    const double rho = cv->U[4];
    const double m[3] = {cv->U[1], cv->U[2], cv->U[3]};
    const double e = squared(m) / (rho * rho);
    const double cp = cv->U[cv->subdomain->slot_T + 1];
    // E[s].set still tells whether an earlier cell of s was seen, so both minima are taken before
    // E[s].add; after it, the first cell would be compared with the array's old content.
    min_rho[s] = E[s].set ? std::min(min_rho[s], rho) : rho;
    min_cp[s] = E[s].set ? std::min(min_cp[s], cp) : cp;
    E[s].add(e);
    E_gcs[s].add(relative_kinetic(cv, e));
    T[s].add(cv->U[cv->subdomain->slot_T]);
  }
  // The floor fades over the first iterations: f is about 98 at iteration 1, 50 at 2 and 0.0006 at
  // 5, tending to 1e-6. With a nonzero v_ref it keeps the kinetic ranges above zero while the
  // field is still uniform.
  const double w = (1.0 + std::tanh(-2.0 * (CurrentIteration - 2))) / 2.0;
  const double f = (1.0 - w) * 1e-6 + w * 100.0;
  for (uint32_t s = 0; s < n; ++s) {
    const double v_ref = Subdom[s].MWS;
    const double floor = f * v_ref * v_ref;
    var_kine[s] = std::max(E[s].half_width(), floor) * min_rho[s];
    var_kine_gcs[s] = std::max(E_gcs[s].half_width(), floor) * min_rho[s];
    var_tem[s] = std::fabs(T[s].hi - T[s].lo);
  }
}

void calc_velocity_scale() {
  // w falls from nearly 1 at iteration 1 through 0.5 at 5 to about 0.00005 at 10. A steady run
  // thus moves from v_ref to a scale taken from Var_KinE; a transient run lets v_ref itself fade,
  // down to 1e-20 of it.
  const double w = (1.0 + std::tanh(-(CurrentIteration - 5.0))) / 2.0;
  for (uint32_t s = 0; s < subdomain_count(); ++s) {
    const double v_ref = Subdom[s].MWS;
    if (TransientRun != 0) {
      MWS[s] = std::max(w, 1e-20) * v_ref;
      continue;
    }
    const double rho_ref = Subdom[s].rho_ref;
    const double scale = rho_ref > 0.0 ? 0.05 * std::sqrt(Var_KinE[s] / rho_ref) : 0.0;
    MWS[s] = std::max(scale * (1.0 - w) + w * v_ref, 1e-20 * v_ref);
  }
}

void calc_pressure_tolerance(double* eps) {
  const auto& D = mean_abs_diagonal([](int32_t i) { return MatB[i][kDB[i]]; });
  for (uint32_t s = 0; s < subdomain_count(); ++s) eps[s] = 1e-4 * Var_KinE_GCS[s] * D[s];
}

void calc_abs_tolerance(int32_t v, double* eps) {
  const bool periodic = Periodic[0] != 0 || Periodic[1] != 0 || Periodic[2] != 0;
  // Skipped subdomains keep the eps they came with.
  for (uint32_t s = 0; s < subdomain_count(); ++s)
    if (!skipped(v, s)) eps[s] = tolerance_of(v, s, periodic ? 0.01 : 1.0);
}

void scale_tolerance_by_diagonal(double* const* rows, const uint16_t* diag, double* eps) {
  const auto& D = mean_abs_diagonal([&](int32_t i) { return rows[i][diag[i]]; });
  for (uint32_t s = 0; s < subdomain_count(); ++s)
    if (!skipped(nflowpar, s)) eps[s] *= D[s];
}

void scale_momentum_tolerances(const CPagedArray& d1, const CPagedArray& d2, const CPagedArray& d3, double* eps1,
                               double* eps2, double* eps3) {
  const CPagedArray* d[3] = {&d1, &d2, &d3};
  double* eps[3] = {eps1, eps2, eps3};
  for (int c = 0; c < 3; ++c) {
    // D is the same table on all three rounds, so it is used up before the next component refills
    // it.
    const auto& D = mean_abs_diagonal([&](int32_t i) { return (*d[c])[static_cast<uint32_t>(i)]; });
    for (uint32_t s = 0; s < subdomain_count(); ++s) eps[c][s] *= D[s];
  }
}
