// The condensation model of a humid gas.
#include <cmath>

#include "properties/prop_fixture.h"

namespace {

using namespace proptest;

TEST(VCondensModel, AssociationEquation) {
  EXPECT_EQ(cond_assoc_solve(0.0, 0.3, 2.0, 6.0), 0.0);
  EXPECT_EQ(cond_assoc_solve(2.0, 0.0, 2.0, 6.0), 1.0);
  EXPECT_EQ(cond_assoc_solve(2.5, 0.5, 1.05, 20.0), 1.0);  // y = 1 solves c = 2 + b
  const struct {
    double c, b, L, N;
  } cases[] = {{0.5, 0.3, 2.0, 6.0}, {1.5, 0.3, 2.0, 6.0}, {2.0, 0.5, 2.0, 6.0},
               {40.0, 0.3, 2.0, 6.0}, {1e-6, 0.1, 1.8, 20.0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.c);
    const double y = cond_assoc_solve(k.c, k.b, k.L, k.N);
    EXPECT_NEAR(y + k.b * std::pow(y, k.L) + std::pow(y, k.N), k.c, 1e-7 * k.c);
  }
}

class VCondensModelCell : public PropTest {
 protected:
  void SetUp() override {
    PropTest::SetUp();
    make_substances(2);
    make_water(&FSubst[0]);
    make_gas(&FSubst[1], 1.4, 0.028966, 1.8e-5, 0.026);
    add_region({0, 1}, 0.0);
    region(0).STEAM = 1;
    publish();
  }
  FLUID_SUBST* water() { return &FSubst[0]; }

  // Sets the cell to humid air at (p, T) with water mass fraction Yw.
  void set_cell(double p, double T, double Yw) {
    const double Y[2] = {Yw, 1.0 - Yw};
    const double rho = cond_density(cell(0), p, T, Y);
    double* U = state(0);
    const SUBDOMAIN& sd = region(0);
    U[0] = p;
    U[4] = rho;
    U[sd.first_species] = rho * Yw;
    U[sd.first_species + 1] = rho * (1.0 - Yw);
    U[sd.slot_T] = T;
  }
};

TEST_F(VCondensModelCell, TableNeverReachesTheUnfilledSlot) {
  ASSERT_EQ(cond_ensure_table(water()), 1);
  double rec[COND_POINT_SIZE];
  const double* t = water()->S_c_tab;
  const double dT = t[15];
  const double T998 = t[1] + 998 * dT;
  cond_point(water(), T998 + 1.5 * dT, rec);
  const double p998 = t[16 + 1001 * 1 + 998], p999 = t[16 + 1001 * 1 + 999];
  EXPECT_NEAR(rec[2], p998 + 1.5 * (p999 - p998), 1e-6 * p999);
  EXPECT_GT(rec[2], p999);
}

TEST_F(VCondensModelCell, RelativeHumidityLimits) {
  int32_t flag = -1;
  set_cell(1e5, 300.0, 0.01);
  EXPECT_EQ(cond_relative_humidity(cell(0), 200.0, &flag), 0.0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(cond_relative_humidity(cell(0), kTcWater + 10.0, &flag), 0.0);
  EXPECT_EQ(flag, 0);
  // Humid air at 300 K with 1 % water: about 45 % relative humidity.
  const double rh = cond_relative_humidity(cell(0), 300.0, &flag);
  EXPECT_EQ(flag, 1);
  EXPECT_NEAR(rh, 45.0, 3.0);
  set_cell(1e5, 300.0, 0.2);  // far above saturation
  EXPECT_EQ(cond_relative_humidity(cell(0), 300.0, &flag), 100.0);
}

TEST_F(VCondensModelCell, WaterFractionFromHumidityRoundTrip) {
  int32_t flag = -1;
  const double g = 1.0 / 0.028966;
  EXPECT_EQ(cond_water_from_rh(water(), g, 1e5, 300.0, 0.0, &flag), 0.0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(cond_water_from_rh(water(), g, 1e5, 300.0, 120.0, &flag), 0.0);
  EXPECT_EQ(flag, 0);
  const double Yw = cond_water_from_rh(water(), g, 1e5, 300.0, 50.0, &flag);
  EXPECT_GT(Yw, 0.0);
  set_cell(1e5, 300.0, Yw);
  int32_t f2;
  EXPECT_NEAR(cond_relative_humidity(cell(0), 300.0, &f2), 50.0, 1.0);
}

TEST_F(VCondensModelCell, DryAirPropertiesAndSoundSpeed) {
  const double Y[2] = {1e-4, 1.0 - 1e-4};
  const double rho = cond_density(cell(0), 1e5, 300.0, Y);
  EXPECT_NEAR(rho, 1e5 * 0.028966 / (R_GAS * 300.0), 0.01);
  const double c = cond_sound_speed(cell(0), 1e5, 300.0, Y);
  EXPECT_NEAR(c, std::sqrt(1.4 * R_GAS / 0.028966 * 300.0), 5.0);
  // A state with condensate: the sound speed stays at least 10 m/s.
  const double wet[2] = {0.3, 0.7};
  EXPECT_GE(cond_sound_speed(cell(0), 1e5, 300.0, wet), 10.0);
}

TEST_F(VCondensModelCell, DrynessThresholdOfTheRegion) {
  set_cell(1e5, 300.0, 0.01);
  ASSERT_EQ(condens_model_init(1), 1);
  ASSERT_NE(SteamMaxCons_Subdom, nullptr);
  EXPECT_NEAR(SteamMaxCons_Subdom[0], 1e-7, 1e-12);
  const double in[2] = {5e-8, 1.0 - 5e-8};
  double out[2];
  cond_fractions(cell(0), in, out);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_NEAR(out[1], 1.0, 1e-15);
  CondensInitDisabled = 1;
  m_free(&SteamMaxCons_Subdom);
  EXPECT_EQ(condens_model_init(1), 1);
  EXPECT_EQ(SteamMaxCons_Subdom, nullptr);
}

TEST_F(VCondensModelCell, CondensateAboveSaturation) {
  set_cell(1e5, 300.0, 0.005);
  int32_t flag = -1;
  EXPECT_EQ(cond_condensate(cell(0), &flag), 0.0);
  set_cell(1e5, 300.0, 0.1);
  const double phi = cond_condensate(cell(0), &flag);
  EXPECT_GT(phi, 0.0);
  EXPECT_LE(phi, 1.0);
}

TEST_F(VCondensModelCell, TemperatureFromEnthalpyRoundTrip) {
  for (double T : {300.0, 350.0, 520.0}) {
    SCOPED_TRACE(T);
    const double Y[2] = {0.01, 0.99};
    const double H = cond_enthalpy(cell(0), 1e5, T, Y);
    double Tout, rho, y, cp;
    cond_t_from_h(cell(0), 1e5, H, 0.0, 0.0, 320.0, Y, &Tout, &rho, &y, &cp);
    EXPECT_NEAR(Tout, T, 0.1);
    EXPECT_NEAR(rho, cond_density(cell(0), 1e5, T, Y), 1e-3);
  }
}

}  // namespace

namespace {

using namespace proptest;

// Water vapour at zero pressure has no clusters: its enthalpy is the
// saturated liquid's plus the Clausius-Clapeyron latent heat, and its heat
// capacity is the temperature derivative of that enthalpy.
TEST_F(VCondensModelCell, VapourWithoutClustersCarriesTheLatentHeat) {
  ASSERT_EQ(cond_ensure_table(water()), 1);
  const double n_w = 0.01 / 0.018015, n_g = 0.99 / 0.028966;
  const double T = 350.0;
  auto h_at = [&](double t) {
    SCondCore k;
    cond_core(water(), 0, n_g, n_w, 0.0, t, &k);
    return k;
  };
  const SCondCore k = h_at(T);
  EXPECT_EQ(k.y, 0.0);
  EXPECT_EQ(k.X, 1.0);
  double rec[COND_POINT_SIZE];
  cond_point(water(), T, rec);
  const double h_l = rec[5];
  EXPECT_NEAR(k.h_w - h_l, 2.32e6, 0.1e6);  // latent heat of water at 350 K
  const double dh = (h_at(T + 0.01).h_w - h_at(T - 0.01).h_w) / 0.02;
  // The point record interpolates each derivative linearly: agreement to 1 %.
  EXPECT_NEAR(k.cp_w, dh, 1e-2 * std::fabs(dh));
}

}  // namespace

namespace {

using namespace proptest;

// Above T_b the water part fades to the ideal gas; its enthalpy is the
// integral of its heat capacity there, whatever the fade exponent.
TEST_F(VCondensModelCell, FadedEnthalpyIntegratesTheHeatCapacity) {
  ASSERT_EQ(cond_ensure_table(water()), 1);
  const double n_w = 0.05 / 0.018015, n_g = 0.95 / 0.028966, p = 1e5;
  for (double n : {1.0, 2.5}) {
    for (double T : {480.0, 560.0}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " T=" << T);
      water()->S_c_tab[14] = n;
      ASSERT_EQ(cond_region(water(), n_g, n_w, p, T), 5);
      auto core = [&](double t) {
        SCondCore k;
        cond_core(water(), 5, n_g, n_w, p, t, &k);
        return k;
      };
      const double dh = (core(T + 0.01).h_w - core(T - 0.01).h_w) / 0.02;
      EXPECT_NEAR(core(T).cp_w, dh, 1e-5 * std::fabs(dh));
    }
  }
}

}  // namespace
