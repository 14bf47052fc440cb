/*
 * Works out the effective viscosity of a fluid cell that holds one or more non-Newtonian liquids.
 * The flow numerics reach it through a function pointer in FlowServices, which is set once the
 * bind routine has run. For each call, the region's substance records are turned into liquid
 * descriptions, one shear rate is formed for the whole cell from its walls or its velocity
 * gradient, and each liquid's model is evaluated at that rate and the cell's temperature before
 * the results are mixed. Nothing is kept between calls.
 */
#include "solver/core/models/v_nonnewton.h"

#include <algorithm>
#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "solver/core/loop/b_main.h"

namespace {

constexpr double kTiny = 1e-40;
constexpr double kHuge = 1e40;

// g^(n-1), kept within [1e-40, 1e40].
double shear_power(double g, double n) {
  const double p = std::pow(g, n - 1.0);
  if (!std::isfinite(p)) return n > 1.0 ? kHuge : kTiny;
  return std::clamp(p, kTiny, kHuge);
}

// For n < 1 viscosity falls with shear, so mu0 is the ceiling and mu_inf the floor; for n > 1 the
// roles swap, and n = 1 ignores both. With K = 1, n = 0.5, g = 0.0001, p is 100 and mu0 = 10 cuts
// it to 10. mu_inf is applied last, so it wins if the limits cross.
double power_law_with_limits(const SNonNewtonLiquid& l, double p, double T) {
  double mu = nonnewton_property(l.K, T) * p;
  if (l.mu0_on) {
    const double mu0 = nonnewton_property(l.mu0, T);
    if (l.n < 1.0) mu = std::min(mu, mu0);
    if (l.n > 1.0) mu = std::max(mu, mu0);
  }
  if (l.mu_inf_on) {
    const double mu_inf = nonnewton_property(l.mu_inf, T);
    if (l.n < 1.0) mu = std::max(mu, mu_inf);
    if (l.n > 1.0) mu = std::min(mu, mu_inf);
  }
  return mu;
}

// Uses mu0 and mu_inf whatever their switches say. With n = 0.5 and lambda g squared = 15, the
// factor is 16^(-0.25) = 0.5, halfway between the two limits.
double carreau(const SNonNewtonLiquid& l, double g, double T) {
  const double mu0 = nonnewton_property(l.mu0, T);
  const double mu_inf = nonnewton_property(l.mu_inf, T);
  const double lg = nonnewton_property(l.lambda, T) * g;
  return mu_inf + (mu0 - mu_inf) * std::pow(1.0 + lg * lg, (l.n - 1.0) / 2.0);
}

}  // namespace

double nonnewton_property(const SNonNewtonProperty& p, double T) {
  return interp_table(p.count, p.x, p.y, p.constant, T);
}

double shear_rate_from_gradient(const double G[9]) {
  double D[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) D[3 * i + j] = 0.5 * (G[3 * i + j] + G[3 * j + i]);
  const double xx = D[0], yy = D[4], zz = D[8], xy = D[1], xz = D[2], yz = D[5];
  // For a divergence-free flow this equals sqrt(2 D:D): pure shear du/dy = 100 gives xy = 50 and g
  // = 100. With divergence the root's argument can turn negative, hence fabs.
  const double g = 2.0 * std::sqrt(std::fabs(yz * yz + xz * xz + xy * xy - ((yy + xx) * zz + yy * xx)));
  return std::max(g, kTiny);
}

double wall_shear_rate(double inverse_distance_sum, const double mass_flux[3], double rho) {
  const double m = std::sqrt(mass_flux[0] * mass_flux[0] + mass_flux[1] * mass_flux[1] +
                             mass_flux[2] * mass_flux[2]);
  return std::max(inverse_distance_sum * m / rho, kTiny);
}

double nonnewton_liquid_viscosity(const SNonNewtonLiquid& liquid, double g, double T) {
  // Callers may pass 0; the floor keeps tau0 / g below from dividing by zero.
  g = std::max(g, kTiny);
  switch (liquid.model) {
    case 0:
      return nonnewton_property(liquid.K, T) * shear_power(g, liquid.n) +
             nonnewton_property(liquid.tau0, T) / g;
    case 1:
      return power_law_with_limits(liquid, shear_power(g, liquid.n), T);
    case 2:
      return carreau(liquid, g, T);
    default:
      return 0.0;
  }
}

double non_newtonian_viscosity(const SNonNewtonLiquid* liquids, int32_t count,
                               const double* partial_density, double rho, double g, double T) {
  if (count == 1) return nonnewton_liquid_viscosity(liquids[0], g, T);
  double sum = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const double d = nonnewton_property(liquids[i].density, T);
    // A liquid without a density drops out of the sum instead of dividing by zero.
    if (d == 0.0) continue;
    sum += nonnewton_liquid_viscosity(liquids[i], g, T) * (partial_density[i] / rho) / (d * d);
  }
  return rho * rho * sum;
}

namespace {

// Only the table pointers are copied, so the substance record must outlive the liquid built from
// it.
SNonNewtonProperty property_of(const SSubstTable& t) { return {t.c, t.n, t.x, t.y}; }

constexpr int32_t kMaxLiquids = 64;

bool is_wall_face(const FACE_W* f) { return fw_WType != nullptr && f != nullptr && fw_WType[f->fid] < 0; }

}  // namespace

SNonNewtonLiquid nonnewton_liquid_of(const FLUID_SUBST& s) {
  SNonNewtonLiquid l{};
  if (s.kind != 400) {
    l.model = 1;
    // g^0 = 1, so the viscosity is K at any shear rate.
    l.n = 1.0;
    l.K = {s.mju0, s.n_mju, s.t_arr_mju, s.mju_arr};
  } else {
    l.model = static_cast<int32_t>(s.cond3[0]);
    l.mu0_on = s.cond3[1] != 0.0 ? 1 : 0;
    l.mu_inf_on = s.cond3[2] != 0.0 ? 1 : 0;
    l.n = s.tait_P0;
    l.K = property_of(s.real_tab[0]);
    l.tau0 = property_of(s.real_tab[1]);
    l.mu0 = property_of(s.real_tab[2]);
    l.mu_inf = property_of(s.real_tab[3]);
    l.lambda = property_of(s.real_tab5);
  }
  l.density = {s.rho0, s.n_rho, s.t_arr_rho, s.rho_arr};
  return l;
}

double nonnewton_cell_shear_rate(const CV* cv, const double G[9], int32_t iteration) {
  double S = 0.0;
  const FACE_W* first = nullptr;
  for (int i = 0; i < cv->n_fw; ++i) {
    const FACE_W* f = cv->fw[i];
    if (!is_wall_face(f)) continue;
    if (first == nullptr) first = f;
    // The distance must be taken from this cell's side of the face.
    const double d = f->l_cv == cv ? f->get_dist_cv0() : f->get_dist_cv1();
    if (d > 0.0) S += 1.0 / d;
  }
  if (first == nullptr) return shear_rate_from_gradient(G);
  if (iteration != 0) return wall_shear_rate(S, cv->U + 1, cv->U[4]);
  double size[3];
  cv->brick->get_sizes(size);
  double across = 0.0;
  // The brick's extent along the wall normal: normal (0.6, 0.8, 0) and unit sizes give 1.4.
  for (int a = 0; a < 3; ++a) across += std::fabs(first->normal[a]) * size[a];
  return std::max(across > 0.0 ? cv->subdomain->MWS / across : 0.0, kTiny);
}

double nonnewton_cell_viscosity(const CV* cv, const double G[9]) {
  const SUBDOMAIN* sd = cv->subdomain;
  const int32_t count = std::min(sd->NC, kMaxLiquids);
  SNonNewtonLiquid liquids[kMaxLiquids];
  for (int32_t i = 0; i < count; ++i) liquids[i] = nonnewton_liquid_of(*FSubdomainSubst[sd->index][i]);
  const double g = nonnewton_cell_shear_rate(cv, G, CurrentIteration);
  return non_newtonian_viscosity(liquids, count, cv->U + sd->first_species, cv->U[4], g, cv->U[sd->slot_T]);
}

void bind_nonnewton_services() { FlowServices.strain_rate_viscosity = nonnewton_cell_viscosity; }
