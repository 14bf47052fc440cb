// Shear rates and the viscosity of non-Newtonian liquids.
#include "solver/core/models/v_nonnewton.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A property with no table entries, so the value holds at every temperature.
SNonNewtonProperty constant(double v) { return {v, 0, nullptr, nullptr}; }

// Everything else starts at zero, including the switches of the two viscosity limits, so a test
// turns on the limits it wants.
SNonNewtonLiquid liquid(int32_t model, double n) {
  SNonNewtonLiquid l{};
  l.model = model;
  l.n = n;
  return l;
}

// A single off-diagonal gradient entry is pure shear, and its rate must equal that entry in all
// six positions. At rest the rate is floored at 1e-40 rather than 0, which keeps negative powers
// of it finite. Near walls the rate is 200 * 5 / 2 = 500, with 5 the length of the momentum.
TEST(ShearRate, SimpleShearGivesItsRateInEveryPlane) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == j) continue;
      double G[9] = {};
      G[3 * i + j] = 7.5;
      EXPECT_DOUBLE_EQ(shear_rate_from_gradient(G), 7.5) << i << j;
    }
  const double rest[9] = {};
  EXPECT_EQ(shear_rate_from_gradient(rest), 1e-40);
  const double m[3] = {3.0, 0.0, 4.0};
  EXPECT_DOUBLE_EQ(wall_shear_rate(200.0, m, 2.0), 500.0);
  const double still[3] = {};
  EXPECT_EQ(wall_shear_rate(200.0, still, 2.0), 1e-40);
}

// The power law gives 0.5 * 100^-0.5 = 0.05, which the floor lifts to 0.08. At rate 1 it gives
// 0.5, which the cap cuts to 0.02. Carreau uses both limits as part of its formula, without their
// switches: 0.001 + 0.999 * 101^-0.25. A tolerance of 0 demands an exact result.
TEST(NonNewtonViscosity, ModelsAtAShearRate) {
  SNonNewtonLiquid power = liquid(1, 0.5);
  power.K = constant(0.5);
  SNonNewtonLiquid newtonian = liquid(1, 1.0);
  newtonian.K = constant(0.25);
  SNonNewtonLiquid capped = power;
  capped.mu0 = constant(0.02);
  capped.mu0_on = 1;
  SNonNewtonLiquid floored = power;
  floored.mu_inf = constant(0.08);
  floored.mu_inf_on = 1;
  SNonNewtonLiquid carreau = liquid(2, 0.5);
  carreau.mu0 = constant(1.0);
  carreau.mu_inf = constant(0.001);
  carreau.lambda = constant(1.0);
  SNonNewtonLiquid bingham = liquid(0, 1.0);
  bingham.K = constant(0.1);
  bingham.tau0 = constant(2.0);
  struct Case {
    const char* id;
    const SNonNewtonLiquid* l;
    double g, mu, tol;
  } cases[] = {
      {"power law", &power, 100.0, 0.05, 1e-15},
      {"n = 1 gives K at low shear", &newtonian, 1e-3, 0.25, 0},
      {"n = 1 gives K at high shear", &newtonian, 1e6, 0.25, 0},
      {"mu0 caps a shear-thinning liquid", &capped, 1.0, 0.02, 0},
      {"mu_inf floors a shear-thinning liquid", &floored, 100.0, 0.08, 0},
      {"Carreau", &carreau, 10.0, 0.316127, 1e-6},
      {"Carreau at rest tends to mu0", &carreau, 0.0, 1.0, 1e-12},
      {"Carreau at high shear tends to mu_inf", &carreau, 1e12, 0.001, 1e-6},
      {"Herschel-Bulkley", &bingham, 4.0, 0.1 + 0.5, 1e-15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_NEAR(nonnewton_liquid_viscosity(*c.l, c.g, 300.0), c.mu, c.tol);
  }
  // The yield stress is divided by the floored rate, 2 / 1e-40, so a liquid at rest gets a huge
  // but finite viscosity.
  EXPECT_DOUBLE_EQ(nonnewton_liquid_viscosity(bingham, 0.0, 300.0), 0.1 + 2.0e40);
}

// With n = 3 the power would be 1e600, beyond a double, and is held at 1e40. With n = 0 it is
// 1e-300 and is raised to 1e-40.
TEST(NonNewtonViscosity, PowerLawExtremesStayFinite) {
  SNonNewtonLiquid thick = liquid(1, 3.0);
  thick.K = constant(1.0);
  EXPECT_EQ(nonnewton_liquid_viscosity(thick, 1e300, 300.0), 1e40);
  SNonNewtonLiquid thin = liquid(1, 0.0);
  thin.K = constant(1.0);
  EXPECT_EQ(nonnewton_liquid_viscosity(thin, 1e300, 300.0), 1e-40);
}

TEST(NonNewtonViscosity, TablesOverTemperatureAndMixtures) {
  const double T[] = {300.0, 400.0};
  const double K[] = {1.0, 3.0};
  SNonNewtonLiquid warm = liquid(1, 1.0);
  // The table takes precedence over the constant 0 in front. Between its points it is linear, so
  // 350 gives 2, and outside them the end values hold.
  warm.K = {0.0, 2, T, K};
  EXPECT_DOUBLE_EQ(nonnewton_liquid_viscosity(warm, 5.0, 350.0), 2.0);
  EXPECT_DOUBLE_EQ(nonnewton_liquid_viscosity(warm, 5.0, 250.0), 1.0);
  EXPECT_DOUBLE_EQ(nonnewton_liquid_viscosity(warm, 5.0, 500.0), 3.0);

  SNonNewtonLiquid pair[2] = {liquid(1, 1.0), liquid(1, 1.0)};
  pair[0].K = constant(0.2);
  pair[0].density = constant(1000.0);
  pair[1].K = constant(0.4);
  pair[1].density = constant(500.0);
  const double partial[2] = {300.0, 450.0};
  // rho^2 * (0.2 * 0.4 / 1e6 + 0.4 * 0.6 / 2.5e5)
  EXPECT_NEAR(non_newtonian_viscosity(pair, 2, partial, 750.0, 1.0, 300.0),
              750.0 * 750.0 * (0.08e-6 + 0.96e-6), 1e-12);
  // A single liquid returns its own viscosity. The mixture sum would give 750^2 * 0.08e-6 = 0.045
  // here, as its partial density is only 300 of 750.
  EXPECT_DOUBLE_EQ(non_newtonian_viscosity(pair, 1, partial, 750.0, 1.0, 300.0), 0.2);
}

}  // namespace
