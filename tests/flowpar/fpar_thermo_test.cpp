// Thermodynamic, turbulence and mixture evaluators at one cell of air.
#include <cmath>

#include "flowpar/flow_fixture.h"

namespace {

using flowtest::FlowTest;

class FparThermo : public FlowTest {
 protected:
  // A compressible air cell that stores its sound speed c and Cp, moving
  // along x at Mach number M.
  void set_mach(double M, double c = 340.0, double T = 300.0) {
    region(0).stored_sound = 1;
    U()[sd().slot_Cp] = flowtest::kAirGamma * R_GAS / ((flowtest::kAirGamma - 1.0) * flowtest::kAirM);
    U()[sd().slot_sound] = c;
    U()[sd().slot_T] = T;
    U()[0] = 1.0e5;
    set_velocity(M * c);
  }
};

TEST_F(FparThermo, IsentropicValuesOfAir) {
  const struct {
    double M, Mstar, T0_T, P0_P, rho0_rho;
  } cases[] = {{1.0, 1.0, 1.2, 1.89293, 1.57744}, {0.5, 0.534522, 1.05, 1.18621, 1.12973}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.M);
    set_mach(c.M);
    SFpInfo p = at_cell();
    EXPECT_NEAR(fpar_CpCv(&p), 1.4, 1e-12);
    EXPECT_NEAR(fpar_Mach(&p), c.M, 1e-12);
    EXPECT_NEAR(fpar_SupV(&p), c.Mstar, 1e-6);
    EXPECT_NEAR(fpar_T0(&p) / fpar_T(&p), c.T0_T, 1e-9);
    EXPECT_NEAR(fpar_P0(&p) / fpar_P(&p), c.P0_P, 1e-5);
    EXPECT_NEAR(fpar_Rho0(&p) / fpar_Rho(&p), c.rho0_rho, 1e-5);
  }
}

TEST_F(FparThermo, TurbulenceValues) {
  // k = 1.5 m^2/s^2 per unit mass at |u| = 10 m/s: 10 % intensity
  U()[k()] = 1.5 * 1.2;
  U()[k() + 1] = 1.2;
  set_velocity(10.0);
  SFpInfo p = at_cell();
  EXPECT_NEAR(fpar_Tu(&p), 10.0, 1e-5);
  EXPECT_NEAR(fpar_K(&p), 1.5, 1e-12);
  // k = eps = 1 per unit mass, C_mu = 0.09, rho = 1.2
  U()[k()] = 1.2;
  p = at_cell();
  EXPECT_NEAR(fpar_Lturb(&p), 0.164317, 1e-6);
  EXPECT_NEAR(fpar_mt(&p), 0.108, 1e-12);
  EXPECT_NEAR(fpar_Tturb(&p), 1.0, 1e-12);
  U()[sd().slot_visc] = 1.8e-5;
  p = at_cell();
  EXPECT_NEAR(fpar_T_visc(&p), 0.108 + 1.8e-5, 1e-12);
}

TEST_F(FparThermo, TurbulenceEdges) {
  U()[k()] = 1.2;
  EXPECT_EQ(eval(fpar_Tu), 1000.0);  // a cell at rest
  set_velocity(1e-6);
  EXPECT_EQ(eval(fpar_Tu), 1000.0);  // never above 1000
  U()[k() + 1] = 0.0;                // no dissipation yet: 0, not inf
  EXPECT_EQ(eval(fpar_mt), 0.0);
  EXPECT_EQ(eval(fpar_Lturb), 0.0);
  EXPECT_EQ(eval(fpar_Tturb), 0.0);
  EXPECT_EQ(eval(fpar_T_visc), U()[sd().slot_visc]);
  region(0).turb_model = -1;         // laminar
  U()[k() + 1] = 1.2;
  EXPECT_EQ(eval(fpar_K), 0.0);
  EXPECT_EQ(eval(fpar_Fmju), 0.0);
}

TEST_F(FparThermo, PressureAddsReferenceAndHydrostaticTerms) {
  U()[0] = 200.0;
  region(0).P_ref = 1.0e5;
  region(0).rho_ref = 1.2;
  const double x[3] = {0.0, 0.0, 2.0};
  EXPECT_EQ(eval(fpar_P, x), 200.0);
  RelativePressure = 1;
  EXPECT_EQ(eval(fpar_P, x), 100200.0);
  GravityMode = 1;
  Gravity[2] = -9.81;
  EXPECT_NEAR(eval(fpar_P, x), 100200.0 - 1.2 * 9.81 * 2.0, 1e-9);
  // The energy form: (gamma - 1) rho e, no reference pressure.
  EnergyForm = 1;
  U()[0] = 2.5e5;
  EXPECT_NEAR(eval(fpar_P, x), 1.0e5, 1e-6);
}

TEST_F(FparThermo, LiquidAndCavitatingRegions) {
  set_mach(0.5);
  region(0).fluid_kind = 100.0;  // a liquid: no Mach number, incompressible total pressure
  EXPECT_EQ(eval(fpar_Mach), 0.0);
  region(0).stored_sound = 0;
  const double V = 0.5 * 340.0;
  EXPECT_NEAR(eval(fpar_P0), 1.0e5 + 0.5 * 1.2 * V * V, 1e-6);
  region(0).fluid_kind = 0.0;
  region(0).stored_sound = 1;
  region(0).CAVITATION = 1;
  EXPECT_EQ(eval(fpar_CpCv), 0.0);
  EXPECT_EQ(eval(fpar_T0), 0.0);
  EXPECT_EQ(eval(fpar_Rho0), 0.0);
}

// A run that neither stores the sound speed nor solves the energy form:
// the ideal gas has its heat ratio, molar mass and Mach number from its
// species, and so its stagnation state. A field without its species table
// (an old results file) has none of them, and nothing reads the table.
TEST_F(FparThermo, AnIdealGasFromItsSpeciesTable) {
  ASSERT_EQ(region(0).stored_sound, 0);
  U()[sd().slot_T] = 300.0;
  U()[0] = 1.0e5;
  set_velocity(100.0);
  const double M = eval(fpar_Mach);
  EXPECT_NEAR(M, 100.0 / std::sqrt(1.4 * 1.0e5 / 1.2), 1e-9);
  EXPECT_NEAR(eval(fpar_CpCv), 1.4, 1e-12);
  EXPECT_NEAR(eval(fpar_Mmix), flowtest::kAirM, 1e-12);
  EXPECT_NEAR(eval(fpar_T0), 300.0 * (1.0 + 0.2 * M * M), 1e-9);
  EXPECT_NEAR(eval(fpar_Rho0), 1.2 * std::pow(1.0 + 0.2 * M * M, 2.5), 1e-9);
  free_subdom_substances();
  for (fpar_eval_fn f : {fpar_CpCv, fpar_Mmix, fpar_T0, fpar_Rho0}) EXPECT_EQ(eval(f), 0.0);
}

// A region of two gases, listed in another order than the substance table:
// the heat ratio and molar mass of the mixture follow the region's own
// species through its table.
TEST_F(FparThermo, AGasMixtureThroughItsRegionsTable) {
  free_subdom_substances();
  free_fluid_substances();
  make_substances(2);
  proptest::make_gas(&FSubst[0], flowtest::kAirGamma, flowtest::kAirM, 1.8e-5, 0.026);
  proptest::make_gas(&FSubst[1], 5.0 / 3.0, 0.004, 2.0e-5, 0.15);
  add_region({1, 0});
  region(1).n_total = region(1).state_size = region(1).slot_fmu + 1;
  publish();
  cell(1)->partial = -1;
  double* U = state(1);
  U[4] = 1.0;
  U[region(1).first_species] = 0.3;      // helium
  U[region(1).first_species + 1] = 0.7;  // air
  SFpInfo p;
  p.cv = cell(1);
  const double m = 0.3 / 0.004 + 0.7 / flowtest::kAirM;
  const double S = 0.3 * (5.0 / 3.0) / ((2.0 / 3.0) * 0.004) + 0.7 * 1.4 / (0.4 * flowtest::kAirM);
  EXPECT_NEAR(fpar_CpCv(&p), S / (S - m), 1e-12);
  EXPECT_NEAR(fpar_Mmix(&p), 1.0 / m, 1e-15);
}

TEST_F(FparThermo, FractionsOfAOneSpeciesRegion) {
  SFpInfo p = at_cell();
  p.component = 0;
  EXPECT_EQ(fpar_MassFraction(&p), 1.0);
  EXPECT_EQ(fpar_VolumeFraction(&p), 1.0);
  p.component = 3;  // a substance the region does not hold
  EXPECT_EQ(fpar_MassFraction(&p), 0.0);
  EXPECT_EQ(fpar_VolumeFraction(&p), 0.0);
}

// Sound speed from a relative pressure: the absolute one gives the gas's speed.
TEST_F(FparThermo, SoundSpeedAndMachUseTheAbsolutePressure) {
  RelativePressure = 1;
  region(0).P_ref = 101325.0;
  U()[0] = 0.0;  // at the reference pressure
  U()[sd().first_species] = U()[4];
  const double c = std::sqrt(1.4 * 101325.0 / 1.2);
  set_velocity(c);
  SFpInfo p = at_cell();
  EXPECT_NEAR(fpar_Sound(&p), c, 1e-9);
  EXPECT_NEAR(fpar_Mach(&p), 1.0, 1e-12);
  EXPECT_NEAR(calc_Mach(cell(0), U()), 1.0, 1e-12);
}

TEST_F(FparThermo, EnthalpiesWithoutTheEnergyForm) {
  U()[k() - 1] = 1.2 * 3.0e5;  // rho H
  set_velocity(10.0);
  SFpInfo p = at_cell();
  EXPECT_NEAR(fpar_TotEnth(&p), 3.0e5, 1e-9);
  EXPECT_NEAR(fpar_Enth(&p), 3.0e5 - 50.0, 1e-9);
  EXPECT_NEAR(fpar_Pdyn(&p), 60.0, 1e-12);
}

}  // namespace

// A real-air run keeps each cell's gamma and molar mass in the state: with
// the stored-property switch on, the ratio of specific heats and Mmix are
// those values, not the ideal air's of the substance table; a region that
// keeps no real-air block falls back on the table.
TEST_F(FparThermo, StoredGasPropertiesOfARealAirCell) {
  set_mach(0.5);
  region(0).n_hyper = kRealAirValues;
  region(0).first_hyper = region(0).n_total;
  region(0).n_total += kRealAirValues;
  region(0).state_size = region(0).n_total;
  U()[real_air_slot(sd(), kRealAirGamma)] = 1.31;
  U()[real_air_slot(sd(), kRealAirM)] = 0.0262;
  const struct {
    const char* what;
    int32_t stored;
    bool block;
    double gamma, M;
  } cases[] = {{"switch on", 1, true, 1.31, 0.0262},
               {"switch off", 0, true, 1.4, flowtest::kAirM},
               {"switch on, region without the block", 1, false, 1.4, flowtest::kAirM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FlowSwitches.stored_props = c.stored;
    region(0).n_hyper = c.block ? kRealAirValues : 0;
    EXPECT_NEAR(eval(fpar_CpCv), c.gamma, 1e-12);
    EXPECT_NEAR(eval(fpar_Mmix), c.M, 1e-12);
  }
  FlowSwitches.stored_props = 0;
}
