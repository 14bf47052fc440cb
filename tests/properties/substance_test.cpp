// Substance records, the table-lookup rule and the fluid property functions.
#include <cmath>

#include "properties/prop_fixture.h"
#include "support/solid_materials.h"

namespace {

using namespace proptest;

// Checks the table lookup, the making and release of the substance tables, and the property
// functions of gases, liquids and solids. A fluid test fills FSubst, gives each region a species
// list and calls publish, which links regions, records and cells through module globals. It then
// writes a cell's state through the region's slot numbers and compares the result with a hand
// formula, a numerical derivative or an inverse. Records must exist before publish, which stores
// pointers into FSubst, and heat-capacity tables must be set by then, because publish also derives
// the constant-Cp flags. The fixture resets the globals before and after every test.
class Substance : public PropTest {};

// The constant 7.0 lies outside the y values, so it can only come from the empty-table case.
// Between points the rule is linear: 350 is halfway from 300 to 400, giving 1 + (3 - 1) * 0.5 = 2.
// Outside the points the end value is held, with no extrapolation.
TEST_F(Substance, InterpTableFollowsTheLookupRule) {
  const double x[3] = {300.0, 400.0, 500.0};
  const double y[3] = {1.0, 3.0, 4.0};
  const struct {
    const char* id;
    int32_t n;
    double t, expected;
  } cases[] = {
      {"empty table gives the constant", 0, 350.0, 7.0},
      {"below the first point", 3, 100.0, 1.0},
      {"at the first point", 3, 300.0, 1.0},
      {"inner point", 3, 400.0, 3.0},
      {"between points", 3, 350.0, 2.0},
      {"at the last point", 3, 500.0, 4.0},
      {"above the last point", 3, 900.0, 4.0},
      {"one point, any argument", 1, 900.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_DOUBLE_EQ(interp_table(c.n, x, y, 7.0, c.t), c.expected);
  }
}

TEST_F(Substance, FreeingEmptyTablesIsHarmless) {
  free_fluid_substances();
  free_solid_substances();
  EXPECT_EQ(free_subdom_substances(), 1);
  EXPECT_EQ(nFSubst, 0);
  EXPECT_EQ(FSubst, nullptr);
  EXPECT_EQ(nSSubst, 0);
}

// Each name is a pointer to a string, so it is asserted non-null before it is read. A request for
// no records gives a null table.
TEST_F(Substance, SolidTableHasEmptyNames) {
  SSubst = alloc_solid_substances(2);
  ASSERT_NE(SSubst, nullptr);
  nSSubst = 2;
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(SSubst[i].name, nullptr);
    EXPECT_TRUE(SSubst[i].name->empty());
    EXPECT_EQ(SSubst[i].rho, 0.0);
  }
  EXPECT_EQ(alloc_solid_substances(0), nullptr);
}

// Every region takes the fluid records 0 .. n-1; a count of 0 keeps the
// tables, one beyond the records is refused.
TEST_F(Substance, RegionTablesPointAtTheFluidRecords) {
  // The starting lists, {1} and an empty one, differ from the final 0, 1 on purpose: finding both
  // records in both regions at the end shows that the lists were rebuilt.
  make_substances(2);
  add_region({1});
  add_region({});
  publish();
  // An unchanged pointer shows that neither the zero count nor the refused count of 3 replaced the
  // tables.
  FLUID_SUBST*** before = FSubdomainSubst;
  EXPECT_EQ(set_subdomain_substances(0), 1);
  EXPECT_EQ(FSubdomainSubst, before);
  EXPECT_EQ(set_subdomain_substances(3), 0);
  EXPECT_EQ(FSubdomainSubst, before);
  ASSERT_EQ(set_subdomain_substances(2), 1);
  ASSERT_NE(FSubdomainSubst, nullptr);
  for (int32_t r = 0; r < 2; ++r)
    for (int i = 0; i < 2; ++i) EXPECT_EQ(FSubdomainSubst[r][i], &FSubst[i]) << r << " " << i;
  EXPECT_EQ(Subdom_CP_CONST, nullptr);  // released with the old tables
}

// A loaded field's regions are not the solver's Subdom: their tables are
// made for the field's own region count and released whole, whatever
// nSubdom says meanwhile.
TEST_F(Substance, RegionTablesOfAnotherRegionCountAreReleasedWhole) {
  // A fresh watcher, switched on before the first allocation here, makes the byte count below
  // cover this test alone.
  m_alloc_destroy_watcher();
  m_alloc_create_watcher();
  MemTrackingSwitch = 1;
  // Reads only the bytes held under the region tables' own tag, so the substance records, which
  // live on, do not disturb the final zero.
  const auto held = [] { return MemWatcher->Stat(mem_owner_index(mem__substance__FSubdomainSubst)).current; };
  make_substances(2);
  ASSERT_EQ(nSubdom, 0);
  // Zero regions is a success that leaves no table, while three species from two records is a
  // failure that leaves none either.
  EXPECT_EQ(set_region_substances(0, 2), 1);
  EXPECT_EQ(FSubdomainSubst, nullptr);
  EXPECT_EQ(set_region_substances(3, 3), 0);
  EXPECT_EQ(FSubdomainSubst, nullptr);
  // The second round replaces a live three-region table while nSubdom is still 0. A release that
  // looped over nSubdom would leave the three row arrays behind, and held() would not return to 0.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(set_region_substances(3, 2), 1);
    ASSERT_NE(FSubdomainSubst, nullptr);
    for (int32_t r = 0; r < 3; ++r)
      for (int i = 0; i < 2; ++i) EXPECT_EQ(FSubdomainSubst[r][i], &FSubst[i]) << r << " " << i;
    EXPECT_GT(held(), 0u);
  }
  EXPECT_EQ(free_subdom_substances(), 1);
  EXPECT_EQ(FSubdomainSubst, nullptr);
  EXPECT_EQ(held(), 0u);
  MemTrackingSwitch = 0;
  m_alloc_destroy_watcher();
}

// A region's flag is 1 unless one of its species has a heat-capacity table; a region without
// species counts as constant. One tabulated species is enough to clear the flag of a mixture.
TEST_F(Substance, CpConstFlagPerRegion) {
  make_substances(2);
  make_gas(&FSubst[0], 1.4, 0.028966, 1.8e-5, 0.026);
  make_gas(&FSubst[1], 1.4, 0.028966, 1.8e-5, 0.026);
  FSubst[1].n_c = 2;
  FSubst[1].t_arr_c = tracked_copy({300.0, 400.0}, mem__w_input2__FSubst_t_arr_c);
  FSubst[1].c_arr = tracked_copy({1000.0, 1100.0}, mem__w_input2__FSubst_c_arr);
  add_region({});       // NC = 0
  add_region({0});      // constant Cp
  add_region({0, 1});   // one species with a table
  publish();
  ASSERT_NE(Subdom_CP_CONST, nullptr);
  EXPECT_EQ(Subdom_CP_CONST[0], 1);
  EXPECT_EQ(Subdom_CP_CONST[1], 1);
  EXPECT_EQ(Subdom_CP_CONST[2], 0);
  // A null argument drops the flags and still reports success.
  EXPECT_EQ(set_subdom_cp_const(nullptr), 1);
  EXPECT_EQ(Subdom_CP_CONST, nullptr);
}

// The zeroed cell does not carry CV_SOLID and no solid table exists, so the accessors must return
// 0 instead of looking up a material.
TEST_F(Substance, SolidAccessorsOfACellWithoutMaterial) {
  CV cv{};
  double U[1] = {300.0};
  cv.U = U;
  EXPECT_EQ(get_solid_heat_capacity(&cv, 300.0), 0.0);
  EXPECT_EQ(get_cv_solid_heat_capacity(&cv), 0.0);
  EXPECT_EQ(get_cv_solid_value(&cv), 0.0);
}

TEST_F(Substance, SolidAccessorsReadTheMaterial) {
  SSubst = static_cast<SOLID_SUBST*>(m_calloc(1, sizeof(SOLID_SUBST), mem__substance__sol_sub));
  nSSubst = 1;
  SSubst[0].rho = 7800.0;
  SSubst[0].c0 = 460.0;
  const testsupport::CMaterialGeometries geometries(1);
  int32_t geometry[1] = {0};
  // CV_geom points at a local array that ends with the test body; reset_all clears the pointer in
  // TearDown.
  CV_geom = geometry;
  nCV_solid = 1;
  CV cv{};
  cv.flags = CV_SOLID;
  double U[1] = {300.0};
  cv.U = U;
  EXPECT_DOUBLE_EQ(get_cv_solid_value(&cv), 7800.0);
  // The cell's heat capacity is per unit volume, density times specific heat: 7800 * 460 = 3588000
  // J/(m3 K).
  EXPECT_DOUBLE_EQ(get_cv_solid_heat_capacity(&cv), 7800.0 * 460.0);
}

// A liquid species with a heat-capacity table and its enthalpy arrays.
class SubstanceLiquid : public PropTest {
 protected:
  // Record 0 has a heat-capacity table and record 1 a constant one. Region 0 holds record 0 alone,
  // region 1 the mixture of both. The base SetUp must run first, since its reset would otherwise
  // wipe the records made here.
  void SetUp() override {
    PropTest::SetUp();
    make_substances(2);
    for (int i = 0; i < 2; ++i) {
      FLUID_SUBST* s = &FSubst[i];
      s->kind = 100;
      s->M = 0.018;
      s->mju0 = 1e-3;
      s->ltf0 = 0.6;
    }
    FLUID_SUBST* s = &FSubst[0];
    s->n_c = 3;
    s->t_arr_c = tracked_copy({280.0, 320.0, 380.0}, mem__w_input2__FSubst_t_arr_c);
    s->c_arr = tracked_copy({4200.0, 4180.0, 4220.0}, mem__w_input2__FSubst_c_arr);
    // The enthalpy array is integrated from the temperature and Cp tables, so both must be in
    // place before this call.
    ASSERT_EQ(subst_fill_enthalpy(s), 1);
    s->rho0 = 1000.0;
    FSubst[1].rho0 = 800.0;
    FSubst[1].c0 = 2000.0;
    add_region({0}, 100.0);
    add_region({0, 1}, 100.0);
    publish();
  }
};

// Below the table the first Cp holds down to 0 K, so h(250) = 250 * 4200 = 1050000 J/kg. Above it
// the last Cp continues from the end node: 20 K past 380 adds 20 * 4220 = 84400. Between the first
// two nodes the mean Cp is 4190.
TEST_F(SubstanceLiquid, EnthalpyOutsideTheTable) {
  const FLUID_SUBST* s = &FSubst[0];
  EXPECT_DOUBLE_EQ(subst_enthalpy(s, 250.0), 250.0 * 4200.0);
  EXPECT_DOUBLE_EQ(subst_enthalpy(s, 400.0), s->h_arr[2] + 20.0 * 4220.0);
  // The enthalpy is the exact integral of the piecewise-linear Cp.
  EXPECT_NEAR(s->h_arr[1] - s->h_arr[0], 40.0 * 4190.0, 1e-6);
}

// The last argument of CpT selects the result: 2 gives the temperature, 1 the heat capacity. The
// energy slot holds density times enthalpy, so it must agree with U[4]. At 350 K, halfway from 320
// to 380, Cp is 4200 J/(kg K).
TEST_F(SubstanceLiquid, CpTInvertsTheEnthalpyAtATableNode) {
  double* U = state(0);
  U[4] = 1000.0;
  U[region(0).first_species] = 1000.0;
  U[region(0).slot_energy] = 1000.0 * FSubst[0].h_arr[1];
  EXPECT_NEAR(CpT(cell(0), U, 2), 320.0, 1e-9);
  U[region(0).slot_energy] = 1000.0 * subst_enthalpy(&FSubst[0], 350.0);
  EXPECT_NEAR(CpT(cell(0), U, 2), 350.0, 1e-9);
  EXPECT_NEAR(CpT(cell(0), U, 1), calc_Cp_T(cell(0), 0.0, 350.0, nullptr), 1e-9);
}

// A liquid known by its Prandtl number alone (as the substance database
// gives it) conducts mu Cp / Pr: its Prandtl number comes back, also from
// a table, and is finite; a conductivity of its own is kept.
TEST_F(SubstanceLiquid, ConductivityFromThePrandtlNumber) {
  const double y[1] = {1.0};
  FLUID_SUBST* s = &FSubst[0];
  // A zero conductivity is what makes the Prandtl number count. With mu = 1e-3 and Cp(320) = 4180
  // the derived value is 4.18 / 7, about 0.597 W/(m K).
  s->ltf0 = 0.0;
  s->pr0 = 7.0;
  EXPECT_NEAR(calc_HeatCon(cell(0), 101325.0, 320.0, y), 1e-3 * 4180.0 / 7.0, 1e-12);
  EXPECT_NEAR(calc_Prandtl(cell(0), 101325.0, 320.0, y), 7.0, 1e-12);
  // Once the table has points it takes precedence over pr0, which is still 7: at 320 K, midway
  // between 8 and 4, the result is 6.
  s->n_pr = 2;
  s->t_arr_pr = tracked_copy({300.0, 340.0}, mem__w_input2__FSubst_t_arr_pr);
  s->pr_arr = tracked_copy({8.0, 4.0}, mem__w_input2__FSubst_pr_arr);
  EXPECT_NEAR(calc_Prandtl(cell(0), 101325.0, 320.0, y), 6.0, 1e-12);
  // Both sources have to go, the constant and the table, before the conductivity falls to 0.
  s->pr0 = 0.0;
  s->n_pr = 0;
  EXPECT_EQ(calc_HeatCon(cell(0), 101325.0, 320.0, y), 0.0) << "nothing to derive it from";
  s->ltf0 = 0.6;
  EXPECT_NEAR(calc_Prandtl(cell(0), 101325.0, 320.0, y), 1e-3 * 4180.0 / 0.6, 1e-12);
}

// Specific volumes add by mass fraction: 0.0005 + 0.000625 = 0.001125 m3/kg, or 888.9 kg/m3. A
// plain mean of the densities would give 900 and fail.
TEST_F(SubstanceLiquid, MixtureDensityOfTwoLiquids) {
  const double y[2] = {0.5, 0.5};
  EXPECT_NEAR(calc_density(cell(1), 101325.0, 300.0, y), 1.0 / (0.5 / 1000.0 + 0.5 / 800.0), 1e-9);
  EXPECT_NEAR(calc_density(cell(1), 101325.0, 300.0, y), 888.9, 0.05);
}

// With a density that depends on neither pressure nor temperature the sound speed has no finite
// value; the function answers 0, which callers must not take for a real speed.
TEST_F(SubstanceLiquid, LiquidWithConstantDensityHasNoExpansionAndNoSoundSpeed) {
  const double y[1] = {1.0};
  EXPECT_EQ(calc_betaT(cell(0), 101325.0, 300.0, y), 0.0);
  double* U = state(0);
  U[4] = 1000.0;
  U[region(0).first_species] = 1000.0;
  U[region(0).slot_T] = 300.0;
  EXPECT_EQ(calc_sound_speed(cell(0), U), 0.0);
}

// The expansion coefficient is made dimensionless by the temperature, (T/v) dv/dT, which is
// exactly 1 when v is proportional to T.
TEST_F(Substance, IdealGasRegionHasExpansionOne) {
  make_substances(1);
  make_gas(&FSubst[0], 1.4, 0.028966, 1.8e-5, 0.026);
  add_region({0});
  publish();
  const double y[1] = {1.0};
  EXPECT_EQ(calc_betaT(cell(0), 101325.0, 300.0, y), 1.0);
  EXPECT_NEAR(calc_density(cell(0), 101325.0, 300.0, y), 101325.0 * 0.028966 / (R_GAS * 300.0), 1e-12);
}

// Compressible (Tait) liquids in both forms.
class SubstanceTait : public PropTest {
 protected:
  // Record i uses tait_form i and sits alone in region i, so tests can index cell, record and form
  // with one number. All other data are equal. B is a table, while C and N keep a zero point count
  // and give only their constant.
  void SetUp() override {
    PropTest::SetUp();
    make_substances(2);
    for (int i = 0; i < 2; ++i) {
      FLUID_SUBST* s = &FSubst[i];
      s->kind = 600;
      s->tait_form = i;
      s->tait_P0 = 101325.0;
      s->n_rho = 2;
      s->t_arr_rho = tracked_copy({280.0, 360.0}, mem__w_input2__FSubst_t_arr_rho);
      s->rho_arr = tracked_copy({1000.0, 960.0}, mem__w_input2__FSubst_rho_arr);
      s->tait_B.n = 2;
      s->tait_B.x = tracked_copy({280.0, 360.0}, mem__w_input2__FSubst_T_Tait_B);
      s->tait_B.y = tracked_copy({3.0e8, 2.8e8}, mem__w_input2__FSubst_arTait_B);
      s->tait_C.c = 0.0894;
      s->tait_N.c = 7.15;
      s->c0 = 4180.0;
    }
    add_region({0}, 600.0);
    add_region({1}, 600.0);
    publish();
  }
};

// At tait_P0 the compression term vanishes and the density table alone remains: 320 K is midway
// between 280 and 360, so 980 kg/m3. Higher pressure must raise it in both forms.
TEST_F(SubstanceTait, DensityAtTheReferencePressureIsTheTableDensity) {
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form);
    EXPECT_NEAR(calc_tait_density(cell(form), &FSubst[form], 101325.0, 320.0), 980.0, 1e-9);
    EXPECT_GT(calc_tait_density(cell(form), &FSubst[form], 5.0e7, 320.0), 980.0);
  }
}

TEST_F(SubstanceTait, PressureEnthalpyIsTheIntegralOfVMinusTdVdT) {
  // Trapezoidal integration of v - T dv/dT (central difference in T).
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form);
    const FLUID_SUBST* s = &FSubst[form];
    const double T = 320.0, P = 2.0e7;
    auto v = [&](double p, double t) { return 1.0 / calc_tait_density(cell(form), s, p, t); };
    double sum = 0.0;
    const int n = 2000;
    // The step is (2.0e7 - 101325) / 2000, about 9949 Pa. The loop visits n + 1 points, and the
    // two end points get half weight.
    const double dp = (P - s->tait_P0) / n;
    for (int i = 0; i <= n; ++i) {
      const double p = s->tait_P0 + i * dp;
      const double f = v(p, T) - T * (v(p, T + 0.01) - v(p, T - 0.01)) / 0.02;
      sum += (i == 0 || i == n ? 0.5 : 1.0) * f * dp;
    }
    EXPECT_NEAR(calc_tait_enthalpy(s, P, T), sum, 1e-6 * std::fabs(sum));
    // The function gives only the pressure part of the enthalpy, measured from tait_P0, so it is
    // exactly 0 there at any temperature.
    EXPECT_DOUBLE_EQ(calc_tait_enthalpy(s, s->tait_P0, T), 0.0);
  }
}

TEST_F(SubstanceTait, TotalEnergyTakesTheAbsolutePressureOfTheState) {
  // The state's pressure is relative to the region's reference pressure;
  // a compressible liquid's enthalpy depends on the absolute one.
  region(0).P_ref = 5.0e7;
  double* U = state(0);
  const SUBDOMAIN& sd = region(0);
  const double rho = 1000.0, T = 320.0;
  // Relative 1.0e5 plus P_ref 5.0e7 gives the absolute 5.01e7 used in the expected value. The
  // momentum 2 * rho means 2 m/s, which adds 4 * 1000 / 2 = 2000 J/m3.
  U[0] = 1.0e5;
  U[1] = 2.0 * rho;
  U[4] = rho;
  U[sd.first_species] = rho;
  // For this call the energy slot carries density times temperature, not density times enthalpy as
  // for CpT.
  U[sd.slot_energy] = rho * T;
  const double y[1] = {1.0};
  const double expected = rho * calc_enthalpy(cell(0), 5.01e7, T, y) + 4.0 * rho / 2.0;
  EXPECT_NEAR(calc_rhoE_total(cell(0), U), expected, 1e-9 * std::fabs(expected));
}

// The sound speed of a compressible liquid is the isentropic one,
// c^2 = -v^2 / (dv/dP + T (dv/dT)^2 / Cp), with the derivatives of the
// liquid's own density taken here by central differences.
TEST_F(SubstanceTait, SoundSpeedIsTheIsentropicOneOfTheTaitDensity) {
  const double T = 320.0, P = 3.0e6;
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form);
    const FLUID_SUBST* s = &FSubst[form];
    auto v = [&](double p, double t) { return 1.0 / calc_tait_density(cell(form), s, p, t); };
    // dv/dP is negative and outweighs the positive thermal term, so the denominator below stays
    // negative and the root is real.
    const double dvdP = (v(P + 100.0, T) - v(P - 100.0, T)) / 200.0;
    const double dvdT = (v(P, T + 0.01) - v(P, T - 0.01)) / 0.02;
    const double Cp = s->c0;
    const double expected = std::sqrt(-v(P, T) * v(P, T) / (dvdP + T * dvdT * dvdT / Cp));
    // With no reference pressure U[0] is the absolute pressure, the same P at which the
    // derivatives were taken.
    region(form).P_ref = 0.0;
    double* U = state(form);
    U[0] = P;
    U[4] = 1.0 / v(P, T);
    U[region(form).first_species] = U[4];
    U[region(form).slot_T] = T;
    const double c = calc_sound_speed(cell(form), U);
    EXPECT_NEAR(c, expected, 1e-5 * expected);
    EXPECT_GT(c, 1000.0);  // a water-like liquid: of the order of 1.5 km/s
    EXPECT_LT(c, 2500.0);
  }
}

// An ideal gas: c = sqrt(gamma R T / M); air at 300 K carries sound at
// 347.2 m/s.
TEST_F(Substance, SoundSpeedOfAnIdealGas) {
  make_substances(1);
  make_gas(&FSubst[0], 1.4, 0.028966, 1.8e-5, 0.026);
  add_region({0});
  publish();
  region(0).P_ref = 0.0;
  const double T = 300.0, P = 101325.0;
  double* U = state(0);
  U[0] = P;
  U[4] = P * 0.028966 / (R_GAS * T);
  U[region(0).first_species] = U[4];
  U[region(0).slot_T] = T;
  const double c = calc_sound_speed(cell(0), U);
  EXPECT_NEAR(c, std::sqrt(1.4 * R_GAS * T / 0.028966), 1e-9);
  EXPECT_NEAR(c, 347.2, 0.1);
}

TEST_F(Substance, EnthalpyInversionOfAGasFallsBackOnInconsistentData) {
  make_substances(1);
  make_gas(&FSubst[0], 1.4, 0.028966, 1.8e-5, 0.026);
  add_region({0});
  publish();
  const double y[1] = {1.0};
  double rho = 0.0, T = 0.0;
  // A negative total enthalpy with a large mass flux has no density.
  calc_rho_T_from_H(cell(0), -1.0e5, 101325.0, y, 1.0e8, 1.23, 300.0, &rho, &T);
  EXPECT_NE(log().find("Warning 3000: Inconsistent physical parameters!\n"), std::string::npos);
  // A consistent state is recovered.
  const double Cp = FSubst[0].c0;
  const double rho0 = 101325.0 * 0.028966 / (R_GAS * 350.0);
  // The function takes the square of the mass flux, not the flux. At 350 K rho0 is about 1.009
  // kg/m3, so 20 m/s gives G near 20.2, and the total enthalpy carries the matching 20 * 20 / 2 =
  // 200 J/kg. The 1.0 and 300 passed in differ from the answer, so it has to be solved for.
  const double G = rho0 * 20.0;
  calc_rho_T_from_H(cell(0), Cp * 350.0 + 0.5 * 20.0 * 20.0, 101325.0, y, G * G, 1.0, 300.0, &rho, &T);
  EXPECT_NEAR(T, 350.0, 1e-3);
  EXPECT_NEAR(rho, rho0, 1e-5);
}

TEST_F(Substance, GasMixtureTransportProperties) {
  make_substances(2);
  make_gas(&FSubst[0], 1.4, 0.028, 1.8e-5, 0.026);
  make_gas(&FSubst[1], 1.3, 0.044, 1.5e-5, 0.017);
  add_region({0, 1});
  publish();
  const double y[2] = {0.6, 0.4};
  // Viscosity and conductivity are weighted by mole fraction, y/M over its sum f, here about 0.702
  // and 0.298, which gives a viscosity near 1.711e-5. Heat capacity is weighted by mass fraction,
  // and the Prandtl number is formed from the mixture values rather than averaged.
  const double f = 0.6 / 0.028 + 0.4 / 0.044;
  EXPECT_NEAR(calc_DynVisc(cell(0), 1e5, 300.0, y), (1.8e-5 * 0.6 / 0.028 + 1.5e-5 * 0.4 / 0.044) / f, 1e-15);
  EXPECT_NEAR(calc_HeatCon(cell(0), 1e5, 300.0, y), (0.026 * 0.6 / 0.028 + 0.017 * 0.4 / 0.044) / f, 1e-12);
  const double cp = 0.6 * FSubst[0].c0 + 0.4 * FSubst[1].c0;
  EXPECT_NEAR(calc_Cp(cell(0), 1e5, 300.0, y), cp, 1e-9);
  EXPECT_NEAR(calc_Prandtl(cell(0), 1e5, 300.0, y),
              calc_DynVisc(cell(0), 1e5, 300.0, y) * cp / calc_HeatCon(cell(0), 1e5, 300.0, y), 1e-12);
}

}  // namespace

namespace {

using namespace proptest;

// With constant heat capacities CpT inverts the enthalpy directly; a single
// species is the whole fluid whatever partial density its state carries.
TEST_F(Substance, CpTWithConstantHeatCapacitiesInvertsTheEnthalpy) {
  make_substances(2);
  make_gas(&FSubst[0], 1.4, 0.028966, 1.8e-5, 0.026);
  make_gas(&FSubst[1], 1.3, 0.044, 1.5e-5, 0.017);
  add_region({0});
  add_region({0, 1});
  publish();
  const struct {
    const char* id;
    int region;
    double species[2];  // partial densities; the state's density is 1.2
  } cases[] = {
      {"single gas, consistent partial density", 0, {1.2, 0.0}},
      {"single gas, drifted partial density", 0, {1.1, 0.0}},
      {"single gas, no partial density", 0, {0.0, 0.0}},
      {"mixture", 1, {0.3, 0.9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const SUBDOMAIN& sd = region(c.region);
    double* U = state(c.region);
    U[4] = 1.2;
    double y[2];
    for (int i = 0; i < sd.NC; ++i) {
      U[sd.first_species + i] = c.species[i];
      // In the drifted case y is 1.1 / 1.2, about 0.917, and in the next it is 0. The result must
      // still be 400 K, so neither calc_enthalpy nor CpT may scale a single species by its
      // fraction. The mixture's fractions, 0.25 and 0.75, do sum to 1.
      y[i] = c.species[i] / 1.2;
    }
    U[sd.slot_energy] = 1.2 * calc_enthalpy(cell(c.region), 1e5, 400.0, y);
    EXPECT_NEAR(CpT(cell(c.region), U, 2), 400.0, 1e-9);
  }
}

}  // namespace
