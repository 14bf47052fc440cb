// Saturation-line correlations, the cavitation table and the cavitating liquid.
#include <cmath>

#include "properties/prop_fixture.h"

namespace {

using namespace proptest;

TEST(VCavitation, WaterLiquidVolumeAgainstTheSteamTables) {
  // Specific volume of liquid water: 0.0010035 m3/kg at 300 K and
  // 0.0010435 m3/kg at 373.15 K (IAPWS-95); the correlation's values with
  // Tc = 647.14 K are 0.0010035 and 0.0010439.
  const struct {
    double T, expected, tol;
  } cases[] = {{300.0, 0.0010035, 2e-7}, {373.15, 0.0010439, 2e-7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.T);
    double v, dv, d2v;
    water_liquid_volume(c.T, 647.14, &v, &dv, &d2v);
    EXPECT_NEAR(v, c.expected, c.tol);
    EXPECT_GT(dv, 0.0);
    double v1, v2, u;
    water_liquid_volume(c.T + 0.01, 647.14, &v1, &u, &u);
    water_liquid_volume(c.T - 0.01, 647.14, &v2, &u, &u);
    EXPECT_NEAR(dv, (v1 - v2) / 0.02, 1e-3 * std::fabs(dv));
  }
  double a, b, u;
  water_liquid_volume(700.0, 647.14, &a, &u, &u);
  water_liquid_volume(646.14, 647.14, &b, &u, &u);
  EXPECT_EQ(a, b);
}

TEST(VCavitation, ApproximateSaturationTemperatureAtOneAtmosphere) {
  double T, dT;
  water_tsat_approx(101325.0, &T, &dT);
  EXPECT_NEAR(T, 373.124, 0.1);  // normal boiling point of water (ITS-90)
  EXPECT_GT(dT, 0.0);
}

class VCavitationWater : public PropTest {
 protected:
  void SetUp() override {
    PropTest::SetUp();
    make_substances(1);
    make_water(&FSubst[0]);
    add_region({0}, 0.0);
    region(0).CAVITATION = 1;
    region(0).cav_gas_fraction = 1e-5;
    publish();
  }
  FLUID_SUBST* water() { return &FSubst[0]; }
};

TEST_F(VCavitationWater, RangeBlendingOfThePressurePolynomials) {
  FLUID_SUBST* s = water();
  // Low range ln p = ln 1000, high range ln p = ln 4000.
  for (int i = 0; i < 7; ++i) s->PS1Array.a[i] = s->PS2Array.a[i] = 0.0;
  s->PS1Array.a[0] = std::log(1000.0);
  s->PS2Array.a[0] = std::log(4000.0);
  const struct {
    double Tr, expected;
  } cases[] = {{0.69, 1000.0}, {0.75, 2000.0}, {0.8, 4000.0}, {0.9, 4000.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tr);
    double p, dp, d2p;
    sat_pressure_corr(s, c.Tr * 600.0, 600.0, &p, &dp, &d2p);
    EXPECT_NEAR(p, c.expected, 1e-9 * c.expected);
    EXPECT_EQ(dp, 0.0);
  }
}

// How often the log holds the line.
size_t count_of(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// Each correlation says on every call which array keeps it from running and
// leaves its outputs alone; a correlation whose own arrays are sound runs.
TEST_F(VCavitationWater, CorrelationsReportTheMissingArrayOnEveryCall) {
  enum Corr { kPressure, kEnthalpy, kVapour, kCp };
  const auto run = [&](Corr corr) {
    double out[3] = {-1.0, -1.0, -1.0};
    for (int call = 0; call < 2; ++call) {
      if (corr == kPressure) sat_pressure_corr(water(), 300.0, kTcWater, &out[0], &out[1], &out[2]);
      if (corr == kEnthalpy) sat_liquid_enthalpy_corr(water(), 300.0, kTcWater, &out[0], &out[1]);
      if (corr == kVapour) sat_vapour_z_corr(water(), 300.0, kTcWater, &out[0], &out[1], &out[2]);
      if (corr == kCp) cp1_corr(water(), 300.0, kTcWater, &out[0], &out[1]);
    }
    return out[0];
  };
  const struct {
    const char* id;
    SCoefArray FLUID_SUBST::*damaged;
    int32_t count;  // the damaged array's count; its coefficients are dropped when 0
    const char* message;
    Corr refused[4];
    int refusedCount;
    Corr running;
  } cases[] = {
      {"PS1 count 6", &FLUID_SUBST::PS1Array, 6, "pSubst->PS1Array_count != 7\n",
       {kPressure, kEnthalpy, kVapour, kCp}, 4, kPressure},
      {"no HI2", &FLUID_SUBST::HI2Array, 0, "pSubst->HI2Array_count != 7\n", {kEnthalpy}, 1, kPressure},
      {"K1 short", &FLUID_SUBST::K1Array, 5, "pSubst->K1Array_count != 7\n", {kVapour}, 1, kEnthalpy},
      {"no PS2", &FLUID_SUBST::PS2Array, 0, "pSubst->PS2Array_count != 7\n", {kPressure}, 1, kVapour},
      {"no CP1", &FLUID_SUBST::CP1Array, 0, "pSubst->CP1Array_count != 7\n", {kCp}, 1, kPressure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SCoefArray& array = water()->*c.damaged;
    const SCoefArray sound = array;
    if (c.count == 0) array.a = nullptr;
    array.count = c.count;
    for (int i = 0; i < c.refusedCount; ++i) {
      captured_log().clear();
      EXPECT_EQ(run(c.refused[i]), -1.0);
      EXPECT_EQ(count_of(log(), c.message), 2u) << log();
      EXPECT_EQ(count_of(log(), "Error"), 2u) << log();
    }
    if (c.refusedCount < 4) {
      captured_log().clear();
      EXPECT_NE(run(c.running), -1.0);
      EXPECT_EQ(log(), "");
    }
    array = sound;
  }
}

// A record refused for its table is reported once, however many cells ask.
TEST_F(VCavitationWater, RecordRefusedForTheTableIsReportedOnce) {
  FLUID_SUBST* s = water();
  m_free(&s->K2Array.a);
  s->K2Array.count = 0;
  EXPECT_EQ(cav_build_table(s, 1e-5), 0);
  EXPECT_EQ(s->Cav_tab, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cav_density(cell(0), 1e5, 300.0, 1e-5), 0.0);
  EXPECT_EQ(count_of(log(), "pSubst->K2Array_count != 7\n"), 1u) << log();
}

TEST_F(VCavitationWater, CavitationNeedsNoSpecificHeatPolynomial) {
  // Only the condensation model reads CP1Array: a record without it still
  // gets its cavitation table, and is refused (once) by the condensation model.
  FLUID_SUBST* s = water();
  m_free(&s->CP1Array.a);
  s->CP1Array.count = 0;
  EXPECT_EQ(cav_build_table(s, 1e-5), 1);
  EXPECT_GT(cav_density(cell(0), 1e5, 300.0, 1e-5), 980.0);
  EXPECT_EQ(log().find("Error"), std::string::npos);
  double cp = -1.0, dcp = -1.0;
  cp1_corr(s, 300.0, kTcWater, &cp, &dcp);
  EXPECT_EQ(cp, -1.0);
  const std::string message = "pSubst->CP1Array_count != 7\n";
  EXPECT_EQ(count_of(log(), message), 1u);
  captured_log().clear();
  EXPECT_EQ(cond_build_table(s), 0);
  EXPECT_EQ(cond_build_table(s), 0);
  EXPECT_EQ(s->S_c_tab, nullptr);
  EXPECT_EQ(count_of(log(), message), 1u);
}

TEST_F(VCavitationWater, ClusterSizeBelowTheFloor) {
  double L, dL, d2L;
  clust_size_corr(water(), 0.3 * kTcWater, kTcWater, &L, &dL, &d2L);
  EXPECT_DOUBLE_EQ(L, 0.98 * (1.0 / 0.98 + 0.1 * 0.45));
  EXPECT_EQ(dL, 0.0);
  EXPECT_EQ(d2L, 0.0);
}

TEST_F(VCavitationWater, TableSaturationLine) {
  FLUID_SUBST* s = water();
  ASSERT_EQ(cav_build_table(s, 1e-5), 1);
  const double* tab = s->Cav_tab;
  EXPECT_DOUBLE_EQ(cav_tab_value(tab, CAV_LNPS, 273.15), std::exp(tab[3]));
  EXPECT_DOUBLE_EQ(cav_tab_value(tab, CAV_LNPS, 200.0), std::exp(tab[3]));
  double dT;
  // Saturation temperature of water at one atmosphere: 373.124 K.
  EXPECT_NEAR(cav_tsat(tab, 101325.0, &dT), 373.124, 0.05);
  EXPECT_GT(dT, 0.0);
  const double Tk = 273.15 + 400 * tab[2];
  EXPECT_NEAR(cav_tsat(tab, std::exp(tab[CAV_LNPS + 400]), &dT), Tk, 1e-9);
  EXPECT_EQ(cav_tsat(tab, 10.0, &dT), 273.15);
  // The characteristic rows below their pressure limits.
  EXPECT_EQ(tab[CAV_TLO], 273.15);
  EXPECT_EQ(tab[CAV_TSAT_T90], 1.0);  // p_0 is about 611 Pa
}

TEST_F(VCavitationWater, NinetyPercentRowsFollowTheDissolvedGas) {
  FLUID_SUBST* s = water();
  EXPECT_GT(cav_vapour_pressure(s, 300.0, 1e-5), 0.0);
  const double* tab = s->Cav_tab;
  ASSERT_NE(tab, nullptr);
  const double row_first = tab[CAV_TSAT_T90 + 500];
  EXPECT_EQ(cav_ensure_table(s, 1e-5), 1);
  EXPECT_EQ(s->Cav_tab, tab);  // not rebuilt
  EXPECT_EQ(cav_t90_rows(s, 1e-5), tab + CAV_TSAT_T90);
  // A second region of the same water with more gas gets its own rows, built
  // once: regions evaluated in turn never rebuild anything.
  const double* other = cav_t90_rows(s, 1e-3);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other[500], row_first);
  EXPECT_EQ(cav_t90_rows(s, 1e-5), tab + CAV_TSAT_T90);
  EXPECT_EQ(cav_t90_rows(s, 1e-3), other);
  EXPECT_EQ(tab[CAV_TSAT_T90 + 500], row_first);
  const double other_500 = other[500];
  // Those rows are the ones a table built for that fraction holds.
  const double p = 5e4;
  const double H = cav_enthalpy(cell(0), p, 360.0, 1e-3);
  double T_shared, rho_shared;
  cav_t_from_h(cell(0), p, H, 0.0, 0.0, 1e-3, 0.0, &T_shared, &rho_shared);
  ASSERT_EQ(cav_build_table(s, 1e-3), 1);
  EXPECT_EQ(s->Cav_tab[CAV_TSAT_T90 + 500], other_500);
  double T_own, rho_own;
  cav_t_from_h(cell(0), p, H, 0.0, 0.0, 1e-3, 0.0, &T_own, &rho_own);
  EXPECT_EQ(T_shared, T_own);
}

TEST_F(VCavitationWater, VapourFractionWithoutDissolvedGas) {
  FLUID_SUBST* s = water();
  double x, dxT, dxp;
  cav_vapour_fraction(s, 1e5, 350.0, 0.0, &x, &dxT, &dxp);
  EXPECT_EQ(x, 0.0);
  cav_vapour_fraction(s, 1e5, 380.0, 0.0, &x, &dxT, &dxp);
  EXPECT_EQ(x, 1.0);
}

TEST_F(VCavitationWater, LiquidStateProperties) {
  const double Yg = 1e-5, p = 2e5, T = 300.0;
  const double rho = cav_density(cell(0), p, T, Yg);
  // Liquid water at 300 K (996.5 kg/m3) with its dissolved gas as an ideal gas.
  EXPECT_NEAR(1.0 / rho, 0.0010035 + Yg * R_GAS * T / (p * 0.028966), 2e-7);
  const double c = cav_sound_speed(cell(0), p, T, Yg);
  EXPECT_GT(c, 0.0);
  EXPECT_LE(c, 2000.0);
  // Two-phase state: the equilibrium sound speed falls far below the liquid's.
  const double c2 = cav_sound_speed(cell(0), 4000.0, 300.0, 1e-3);
  EXPECT_GE(c2, 1.0);
  EXPECT_LT(c2, 100.0);
  const double cp = cav_cp(cell(0), p, T, Yg);
  EXPECT_NEAR(cp, 4180.0, 100.0);
  EXPECT_NEAR(cav_viscosity(cell(0), p, T, Yg), 854e-6, 20e-6);
}

TEST_F(VCavitationWater, TemperatureFromEnthalpyRoundTrip) {
  const double Yg = 1e-5, p = 2e5;
  for (double T : {300.0, 340.0}) {
    SCOPED_TRACE(T);
    const double H = cav_enthalpy(cell(0), p, T, Yg);
    double Tout = 0.0, rho = 0.0;
    cav_t_from_h(cell(0), p, H, 0.0, 0.0, Yg, 320.0, &Tout, &rho);
    EXPECT_NEAR(Tout, T, 0.05);
    EXPECT_NEAR(rho, cav_density(cell(0), p, T, Yg), 0.5);
  }
}

TEST_F(VCavitationWater, VapourEnthalpyIsContinuousAcrossTheCaseLimits) {
  FLUID_SUBST* s = water();
  ASSERT_EQ(cav_ensure_table(s, 1e-5), 1);
  const double p = 1e5;
  double dT;
  const double Ts = cav_tsat(s->Cav_tab, p, &dT);
  for (double T : {Ts, Ts + 50.0}) {
    SCOPED_TRACE(T);
    double h1, c1, h2, c2;
    cav_vapour_enthalpy(s, T - 1e-6, p, &h1, &c1);
    cav_vapour_enthalpy(s, T + 1e-6, p, &h2, &c2);
    EXPECT_NEAR(h1, h2, 1e-2);
  }
  // Latent heat near 100 degC: about 2.26 MJ/kg.
  double hv, cv, hl, cl;
  cav_vapour_enthalpy(s, Ts, p, &hv, &cv);
  cav_liquid_enthalpy(s, Ts, p, &hl, &cl);
  EXPECT_NEAR(hv - hl, 2.257e6, 0.05e6);
}

}  // namespace

namespace {

using namespace proptest;

// A diverged state (NaN or huge temperature or pressure) never turns into a
// table index: the lookups give an end value or NaN, and nothing is read
// outside the tables.
TEST_F(VCavitationWater, LookupsOfNonFiniteArgumentsStayInTheTables) {
  ASSERT_EQ(cav_ensure_table(water(), 1e-5), 1);
  const double* tab = water()->Cav_tab;
  const double nan = std::nan("");
  const struct {
    double T, expected;
  } cases[] = {{1e300, tab[CAV_VL + 1000]}, {-1e300, tab[CAV_VL]}, {nan, tab[CAV_VL]}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.T);
    EXPECT_EQ(cav_tab_value(tab, CAV_VL, c.T), c.expected);
    EXPECT_EQ(cav_tab_pvalue(tab, CAV_TLO, std::exp(c.T)), tab[CAV_TLO + (c.T > 0 ? 1000 : 0)]);
    EXPECT_GT(water_liquid_viscosity(c.T), 0.0);
    EXPECT_GT(water_vapour_viscosity(c.T), 0.0);
  }
  double dT;
  EXPECT_TRUE(std::isnan(cav_tsat(tab, nan, &dT)));
  cav_density(cell(0), 1e5, nan, 1e-5);
  double T_out, rho_out;
  cav_t_from_h(cell(0), 1e5, nan, 0.0, 0.0, 1e-5, 300.0, &T_out, &rho_out);
  ASSERT_EQ(cond_ensure_table(water()), 1);
  double rec[COND_POINT_SIZE];
  for (double T : {nan, 1e300, -1e300}) cond_point(water(), T, rec);
}

}  // namespace
