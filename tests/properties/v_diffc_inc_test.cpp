// Effective diffusion coefficients and the mixture functions.
#include <cmath>

#include "properties/prop_fixture.h"

namespace {

using namespace proptest;

class VDiffcInc : public PropTest {
 protected:
  void SetUp() override {
    PropTest::SetUp();
    make_substances(1);
    make_gas(&FSubst[0], 1.4, 0.028966, 1.8e-5, 0.026);
    add_region({0});
    publish();
    nSpecies = 1;
    const SUBDOMAIN& sd = region(0);
    double* U = state(0);
    U[4] = 1.2;
    U[sd.slot_energy] = 101325.0 / 0.4;
    U[sd.slot_energy + 1] = 1.2 * 0.5;   // rho k
    U[sd.slot_energy + 2] = 1.2 * 10.0;  // rho eps
    U[sd.first_species] = 1.2;
    U[sd.slot_visc] = 1.8e-5;
    U[sd.slot_Pr] = 0.72;
    U[sd.slot_fmu] = 1.0;
  }
};

TEST_F(VDiffcInc, LaminarFlowHasNoTurbulentPart) {
  double v[4];
  diffc_cell_values(cell(0), v);
  EXPECT_DOUBLE_EQ(v[0], 1.8e-5);
  EXPECT_DOUBLE_EQ(v[1], 1.8e-5 / 0.72);
  EXPECT_EQ(v[2], 0.0);
  ASSERT_EQ(diffc_store_fill(), 1);
  std::vector<double> out(region(0).n_total, -1.0);
  DiffInc_pick(cell(0), out.data());
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[4], 0.0);
  EXPECT_DOUBLE_EQ(out[1], 1.8e-5);
  EXPECT_DOUBLE_EQ(out[region(0).slot_energy], 1.8e-5 / 0.72);
  EXPECT_DOUBLE_EQ(out[region(0).first_species], 1.8e-5 / 0.72);
  diffc_store_free();
  EXPECT_EQ(store_mju_lv, nullptr);
}

// The next step's values go into the arrays held; a filled store is kept as
// it is, and a cell table of another count gets arrays of its own.
TEST_F(VDiffcInc, RefillTakesTheNewStateIntoTheArraysHeld) {
  ASSERT_EQ(diffc_store_fill(), 1);
  const double* held = store_mju_lv;
  state(0)[region(0).slot_visc] = 2.5e-5;
  ASSERT_EQ(diffc_store_fill(), 1);
  EXPECT_DOUBLE_EQ(store_mju_lv[0], 1.8e-5);
  ASSERT_EQ(diffc_store_refill(), 1);
  EXPECT_EQ(store_mju_lv, held);
  EXPECT_DOUBLE_EQ(store_mju_lv[0], 2.5e-5);
  EXPECT_DOUBLE_EQ(store_mju_lt[0], 2.5e-5 / 0.72);
  EXPECT_EQ(store_mju_tv, nullptr);  // laminar: no turbulent stores

  const int32_t cells = nCellTable;
  nCellTable = 0;
  ASSERT_EQ(diffc_store_refill(), 1);
  EXPECT_EQ(store_mju_lv, nullptr);
  nCellTable = cells;
  ASSERT_EQ(diffc_store_refill(), 1);
  ASSERT_NE(store_mju_lv, nullptr);
  EXPECT_DOUBLE_EQ(store_mju_lv[0], 2.5e-5);
  diffc_store_free();
}

TEST_F(VDiffcInc, TurbulentViscosityFromTheState) {
  region(0).turb_model = 0;
  double v[4];
  diffc_cell_values(cell(0), v);
  EXPECT_NEAR(v[2], 0.09 * (0.6 * 0.6) / 12.0, 1e-15);
  EXPECT_NEAR(v[3], v[2] / PrTurb, 1e-15);
  std::vector<double> out(region(0).n_total, -1.0);
  diffc_direct(cell(0), nullptr, out.data());
  EXPECT_NEAR(out[1], 1.8e-5 + v[2], 1e-12);
  EXPECT_NEAR(out[region(0).slot_energy + 2], 1.8e-5 + v[2] / 1.3, 1e-12);
  EXPECT_EQ(out[0], out[region(0).slot_energy]);
  EXPECT_EQ(out[4], 0.0);
}

// A cell whose turbulence is not set (no or negative dissipation, NaN
// energy) adds no turbulent viscosity instead of inf or NaN.
TEST_F(VDiffcInc, TurbulentViscosityOfUnsetTurbulenceIsZero) {
  region(0).turb_model = 0;
  struct Case {
    const char* id;
    double rho_k, rho_eps;
  } cases[] = {{"no dissipation", 0.6, 0.0}, {"negative dissipation", 0.6, -12.0}, {"NaN energy", NAN, 12.0},
               {"no energy or dissipation", 0.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    state(0)[region(0).slot_energy + 1] = c.rho_k;
    state(0)[region(0).slot_energy + 2] = c.rho_eps;
    double v[4];
    diffc_cell_values(cell(0), v);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_EQ(v[3], 0.0);
  }
}

// One slot read alone is the slot of the whole vector, bit for bit, in
// every layout: laminar and turbulent, turbulence slots that overlap the
// species (the later write wins) and inactive slots past n_active.
TEST_F(VDiffcInc, OneSlotIsTheSlotOfTheWholeVector) {
  struct Case {
    const char* id;
    int32_t turb_model, first_species, n_active;
  } cases[] = {{"laminar", -1, 8, 9}, {"turbulent", 0, 8, 9}, {"species over the turbulence slots", 0, 6, 9},
               {"inactive slots", 0, 8, 6}};
  const SUBDOMAIN saved = region(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    region(0) = saved;
    region(0).turb_model = c.turb_model;
    region(0).first_species = c.first_species;
    region(0).n_active = c.n_active;
    ASSERT_EQ(diffc_store_fill(), 1);
    const int32_t room = region(0).n_total + 3;
    std::vector<double> whole(static_cast<size_t>(room), 0.0);
    DiffInc_pick(cell(0), whole.data());
    for (int32_t slot = 0; slot < room; ++slot) {
      SCOPED_TRACE(slot);
      EXPECT_EQ(DiffInc_pick_slot(cell(0), slot, room), whole[static_cast<size_t>(slot)]);
    }
    EXPECT_EQ(DiffInc_pick_slot(cell(0), room, room), 0.0);
    EXPECT_EQ(DiffInc_pick_slot(cell(0), -1, room), 0.0);
    diffc_store_free();
  }
  region(0) = saved;
}

// The turbulent stores are held only while a cell has a turbulence model;
// a refill makes or drops them as the model comes or goes, and the picks
// read the laminar coefficients alone without them.
TEST_F(VDiffcInc, TurbulentStoresFollowTheTurbulenceModel) {
  const int32_t e = region(0).slot_energy;
  std::vector<double> out(static_cast<size_t>(region(0).n_total), -1.0);
  ASSERT_EQ(diffc_store_fill(), 1);
  EXPECT_EQ(store_mju_tv, nullptr);
  EXPECT_EQ(store_mju_tt, nullptr);
  DiffInc_pick(cell(0), out.data());
  EXPECT_EQ(out[1], 1.8e-5);
  EXPECT_EQ(out[e], 1.8e-5 / 0.72);

  region(0).turb_model = 0;
  double v[4];
  diffc_cell_values(cell(0), v);
  ASSERT_GT(v[2], 0.0);
  ASSERT_EQ(diffc_store_refill(), 1);
  ASSERT_NE(store_mju_tv, nullptr);
  ASSERT_NE(store_mju_tt, nullptr);
  EXPECT_EQ(store_mju_tv[0], v[2]);
  EXPECT_EQ(store_mju_tt[0], v[3]);
  DiffInc_pick(cell(0), out.data());
  EXPECT_EQ(out[1], 1.8e-5 + v[2]);
  EXPECT_EQ(DiffInc_pick_slot(cell(0), e, region(0).n_total), 1.8e-5 / 0.72 + v[3]);

  region(0).turb_model = -1;
  ASSERT_EQ(diffc_store_refill(), 1);
  EXPECT_EQ(store_mju_tv, nullptr);
  EXPECT_EQ(store_mju_tt, nullptr);
  DiffInc_pick(cell(0), out.data());
  EXPECT_EQ(out[1], 1.8e-5);
  EXPECT_EQ(DiffInc_pick_slot(cell(0), e, region(0).n_total), 1.8e-5 / 0.72);
  diffc_store_free();
}

TEST_F(VDiffcInc, PickOutsideTheFillWindowIsReported) {
  std::vector<double> out(region(0).n_total, -1.0);
  DiffInc_pick(cell(0), out.data());
  EXPECT_NE(log().find("ERROR: Invalid place of calling DiffInc_pick()\n"), std::string::npos);
  for (double v : out) EXPECT_EQ(v, 0.0);
}

TEST_F(VDiffcInc, MixtureFunctions) {
  const double y[1] = {1.0};
  // A single gas keeps its own gamma whatever fraction its state carries.
  for (double y0 : {1.0, 0.5, 1.02}) {
    SCOPED_TRACE(y0);
    const double yy[1] = {y0};
    EXPECT_DOUBLE_EQ(gamma_mix(yy), 1.4);
    EXPECT_NEAR(isentropic_p0_ratio(cell(0), 1.0, 1.0, yy), std::pow(1.2, 3.5), 1e-12);
  }
  EXPECT_DOUBLE_EQ(inv_molar_mass_global(y), 1.0 / 0.028966);
  EXPECT_DOUBLE_EQ(calc_inv_molar_mass(cell(0), y), 1.0 / 0.028966);
  EXPECT_EQ(calc_inv_molar_mass_from(cell(0), 1, y), 0.0);
  StoichRatio = 2.0;
  double f, o, p;
  burnt_mixture_split(0.1, &f, &o, &p);
  EXPECT_EQ(f, 0.0);
  EXPECT_NEAR(o, 0.7, 1e-15);
  EXPECT_NEAR(p, 0.3, 1e-15);
  burnt_mixture_split(0.5, &f, &o, &p);
  EXPECT_NEAR(f, 0.25, 1e-15);
  EXPECT_EQ(o, 0.0);
}

}  // namespace
