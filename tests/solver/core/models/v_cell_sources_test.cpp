// Cell sources: body forces, Coriolis coupling, implicit porous and
// Coriolis terms, turbulence sources and damping, contact resistance.
#include "solver/core/models/v_cell_sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "blockfile/test_support.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_diffc_inc.h"
#include "common/results/b_io_2005.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/box_cells.h"

namespace {

// Modes 1 and 2 act on the density difference 1.5 - 1 = 0.5, with the acceleration or with
// gravity; mode 3 puts the whole density on the acceleration, and mode 0 gives no force.
TEST(BodyForce, ByGravityMode) {
  const double acc[3] = {0, 0, -2};
  const double g[3] = {0, -9.81, 0};
  struct Case {
    int32_t mode;
    const double* gravity;
    double F[3];
  } cases[] = {
      {1, g, {0, 0, -1.0}},    // (1.5 - 1) * a
      {2, g, {0, -4.905, 0}},  // (1.5 - 1) * g
      {2, nullptr, {0, 0, 0}}, // gravity off
      {3, g, {0, 0, -3.0}},    // rho * a
      {0, g, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // F is left unset on purpose: the function must write all three components, also for mode 0
    // and for a null gravity.
    double F[3];
    body_force(c.mode, 1.5, 1.0, acc, c.gravity, F);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(F[i], c.F[i]) << c.mode << " " << i;
  }
  const double m[3] = {3, 0, 6};
  const double F[3] = {0, 0, -1};
  // The work is m . F / rho = 6 * -1 / 1.5 = -4.
  EXPECT_DOUBLE_EQ(body_force_work(m, 1.5, F), -4.0);
}

// Kind 4 spreads a total over its volume, 100 / 4 = 25, and a zero volume gives 0 rather than a
// division by zero. Kinds 2 and 5 pass their density through, kind 2 only with the flag off and
// kind 5 only with it on, so the two never add up for one cell.
TEST(HeatSources, DensityByKind) {
  EXPECT_DOUBLE_EQ(heat_source_density(4, false, 100.0, 0, 4.0), 25.0);
  EXPECT_EQ(heat_source_density(4, false, 100.0, 0, 0.0), 0.0);
  EXPECT_EQ(heat_source_density(2, false, 0, 7.0, 0), 7.0);
  EXPECT_EQ(heat_source_density(5, true, 0, 7.0, 0), 7.0);
  EXPECT_EQ(heat_source_density(5, false, 0, 7.0, 0), 0.0);
  EXPECT_EQ(heat_source_density(2, true, 0, 7.0, 0), 0.0);
}

TEST(Coriolis, MatrixOfTheRotatingRegion) {
  SUBDOMAIN region{};
  region.omega = 3.0;
  region.axis_dir[2] = 1.0;
  CV cell{};
  cell.subdomain = &region;
  double m[9];
  make_coriolis_matrix(&cell, m);
  // A region with a speed and an axis still gives a zero matrix until its rotating flag is set.
  for (double v : m) EXPECT_EQ(v, 0.0);
  region.rotating = 1;
  make_coriolis_matrix(&cell, m);
  // Row by row this is 2 omega times the cross product with the axis: 2 * 3 = 6, with opposite
  // signs in the xy pair.
  const double expected[9] = {0, -6, 0, 6, 0, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], expected[i]) << i;
}

// (a I + P dt K + V C) x = a U + dt (rate - g) must hold for x = U + dt (rate' - g) / a.
void expect_implicit_balance(const SImplicitMomentum& in, const double old_rate[3],
                             const double new_rate[3]) {
  double x[3];
  // The function hands its implicit solution back as a rate, so the new velocity has to be
  // recovered from that rate before the balance can be checked.
  for (int i = 0; i < 3; ++i) x[i] = in.U[i] + in.dt * (new_rate[i] - in.g[i]) / in.a;
  for (int i = 0; i < 3; ++i) {
    double lhs = in.a * x[i];
    for (int j = 0; j < 3; ++j) {
      if (in.resistance) lhs += in.porous_volume * in.dt * in.resistance[3 * i + j] * x[j];
      if (in.coriolis) lhs += in.volume * in.coriolis[3 * i + j] * x[j];
    }
    // The right side uses the rate from before the call; the terms on the left act on the new
    // velocity only.
    EXPECT_NEAR(lhs, in.a * in.U[i] + in.dt * (old_rate[i] - in.g[i]), 1e-9) << i;
  }
}

class ImplicitMomentum : public testsupport::LogTest {};

// The resistance alone, the Coriolis matrix alone and both together. For the first case, x
// component: (2 + 0.5 * 0.01 * 50) x = 2 * 1 + 0.01 * 9.9 gives x = 0.9329, so the rate changes
// from 10 to about -13.32.
TEST_F(ImplicitMomentum, PorousAndCoriolisTermsActImplicitly) {
  const double U[3] = {1.0, 2.0, 3.0};
  const double g[3] = {0.1, 0.0, 0.0};
  const double iso[9] = {50, 0, 0, 0, 50, 0, 0, 0, 50};
  const double C[9] = {0, -6, 0, 6, 0, 0, 0, 0, 0};
  const double old_rate[3] = {10.0, -4.0, 2.0};
  const SImplicitMomentum cases[] = {
      {iso, 0.5, nullptr, 1.0, 2.0, 0.01, U, g},
      {nullptr, 0.0, C, 1.5, 2.0, 0.01, U, g},
      {iso, 0.5, C, 1.5, 2.0, 0.01, U, g},
  };
  for (const SImplicitMomentum& in : cases) {
    double rate[3] = {old_rate[0], old_rate[1], old_rate[2]};
    apply_implicit_momentum_terms(in, rate);
    expect_implicit_balance(in, old_rate, rate);
  }
}

// Both strong directions must reach 1000 times the weak one; a single 999 beside a 1000 is enough
// to keep the ordinary implicit solution.
TEST_F(ImplicitMomentum, UnidirectionalMediaKeepOnlyTheWeakDirection) {
  const double U[3] = {1.0, 2.0, 3.0};
  const double g[3] = {0.0, 0.0, 0.0};
  struct Case {
    const char* id;
    double K[9];
    bool projected;
  } cases[] = {
      {"ratio 1000 qualifies", {1, 0, 0, 0, 1000, 0, 0, 0, 1000}, true},
      {"ratio 999 does not", {1, 0, 0, 0, 999, 0, 0, 0, 1000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const SImplicitMomentum in{c.K, 0.5, nullptr, 1.0, 2.0, 0.01, U, g};
    double rate[3] = {10.0, -4.0, 2.0};
    apply_implicit_momentum_terms(in, rate);
    // x = U + dt rate / a: across the weak axis x is 0 only when projected.
    const double x_y = U[1] + in.dt * rate[1] / in.a;
    const double x_z = U[2] + in.dt * rate[2] / in.a;
    if (c.projected) {
      // A zero velocity means the rate cancels the whole momentum within the step: rate[1] = -a U
      // / dt = -2 * 2 / 0.01 = -400.
      EXPECT_NEAR(x_y, 0.0, 1e-12);
      EXPECT_NEAR(x_z, 0.0, 1e-12);
    } else {
      // Without the projection the resistance only slows the flow: x_y = 3.96 / (2 + 0.5 * 0.01 *
      // 999) = 0.566.
      EXPECT_GT(std::fabs(x_y), 1e-3);
    }
  }
}

// No terms, a porous volume of 0 and a zero time step each leave the rate exactly as it was. At dt
// = 0 the solution could not be turned back into a rate, as that divides by dt.
TEST_F(ImplicitMomentum, WithoutTermsOrTimeStepTheRateStays) {
  const double U[3] = {1.0, 2.0, 3.0};
  const double g[3] = {0.0, 0.0, 0.0};
  const double iso[9] = {50, 0, 0, 0, 50, 0, 0, 0, 50};
  const SImplicitMomentum cases[] = {
      {nullptr, 0.0, nullptr, 1.0, 2.0, 0.01, U, g},
      {iso, 0.0, nullptr, 1.0, 2.0, 0.01, U, g},
      {iso, 0.5, nullptr, 1.0, 2.0, 0.0, U, g},
  };
  for (const SImplicitMomentum& in : cases) {
    double rate[3] = {10.0, -4.0, 2.0};
    apply_implicit_momentum_terms(in, rate);
    EXPECT_EQ(rate[0], 10.0);
    EXPECT_EQ(rate[2], 2.0);
  }
}

// The first three values enter the turbulent viscosity, the gain and the sink of the dissipation,
// in that order; the fourth multiplies mu in the dissipation target of porous cells.
const STurbulenceConstants kConstants{0.09, 1.44, 1.92, 0.01};

// The state is chosen for round numbers: (rho k)^2 / (rho eps) = 1, so the turbulent viscosity is
// 0.09, and R_t = 1 / 1e-5 = 1e5. The porous share stays 0 until a test sets it.
STurbulenceCell turbulent_cell() {
  STurbulenceCell c{};
  c.model = 0;
  c.rho = 1.0;
  c.rho_k = 0.1;
  c.rho_eps = 0.01;
  c.mu = 1e-5;
  c.f_mu = 1.0;
  c.production = 2.0;
  c.mass_flux2 = 4.0;
  c.ref_velocity = 1.0;
  return c;
}

TEST(TurbulenceSources, EnergySourcesSplitIntoGainAndSink) {
  STurbulenceCell c = turbulent_cell();
  // The weight and target start at -1 so that it shows whether the call wrote them.
  double S, D, w = -1, target = -1;
  // mu_t P = 0.09 * 0.01 / 0.01 * 2 = 0.18; S = 0.17
  calc_k_sources(c, kConstants, false, &S, &D, &w, &target);
  EXPECT_NEAR(S, 0.17, 1e-15);
  EXPECT_EQ(D, 0.0);
  EXPECT_EQ(w, 0.0);
  EXPECT_EQ(target, 1.0);
  c.production = 0.0;
  calc_k_sources(c, kConstants, true, &S, &D, &w, &target);
  EXPECT_EQ(S, 0.0);
  EXPECT_NEAR(D, 0.1, 1e-15);  // rho eps / rho k
  EXPECT_EQ(w, 0.0);
  c.porous_share = 0.25;
  calc_k_sources(c, kConstants, true, &S, &D, &w, &target);
  EXPECT_EQ(w, 0.25);
  // The target is 1.5e-10 times the squared mass flux over rho, 1.5e-10 * 4 = 6e-10.
  EXPECT_NEAR(target, 6e-10, 1e-24);

  STurbulenceCell laminar = turbulent_cell();
  laminar.model = -1;
  // A laminar cell gets zero sources, but its weight and target must keep what the caller put
  // there.
  w = target = 7.0;
  calc_k_sources(laminar, kConstants, true, &S, &D, &w, &target);
  EXPECT_EQ(S, 0.0);
  EXPECT_EQ(D, 0.0);
  EXPECT_EQ(w, 7.0);
  EXPECT_EQ(target, 7.0);
}

TEST(TurbulenceSources, DissipationSourcesAndTheirGuards) {
  STurbulenceCell c = turbulent_cell();
  double S, D, w, target;
  calc_eps_sources(c, kConstants, false, &S, &D, &w, &target);
  // gain (1 + 0.05^3) * 1.44 * 0.18 * 0.1; sink 1.92 * 0.1 * 0.01 (R_t = 1e5).
  const double gain = (1.0 + 0.05 * 0.05 * 0.05) * 1.44 * 0.18 * 0.1;
  // Since the gain 0.025923 exceeds the sink 0.00192, their difference goes into S and D stays 0.
  EXPECT_NEAR(S, gain - 1.92 * 0.1 * 0.01, 1e-15);
  EXPECT_EQ(D, 0.0);
  c.porous_share = 0.5;
  calc_eps_sources(c, kConstants, true, &S, &D, &w, &target);
  // The divisor 1e-7 is the fourth constant times mu, 0.01 * 1e-5.
  EXPECT_NEAR(target, 0.09 * 6e-10 * 6e-10 / 1e-7, 1e-25);

  // No energy, no dissipation or no viscosity: finite results.
  STurbulenceCell blanks[3] = {turbulent_cell(), turbulent_cell(), turbulent_cell()};
  // Each blank zeroes a quantity the formulas divide by: rho k in the sink rate, rho eps in the
  // turbulent viscosity, mu in R_t and in the porous target.
  blanks[0].rho_k = 0.0;
  blanks[1].rho_eps = 0.0;
  blanks[2].mu = 0.0;
  for (STurbulenceCell& b : blanks) {
    // The share switches on the porous target, so its divisions are covered as well.
    b.porous_share = 0.5;
    calc_k_sources(b, kConstants, true, &S, &D, &w, &target);
    EXPECT_TRUE(std::isfinite(S) && std::isfinite(D) && std::isfinite(target));
    calc_eps_sources(b, kConstants, true, &S, &D, &w, &target);
    EXPECT_TRUE(std::isfinite(S) && std::isfinite(D) && std::isfinite(target));
  }
}

class Damping : public testsupport::LogTest {};

TEST_F(Damping, LowReynoldsDampingAndItsBlend) {
  // R_y = 1 * 1 * y / 1e-3; x = 0.0165 R_y; R_t = 1 / (1e-3 * 1) = 1000.
  const double y = 1e-3 / 0.0165;  // x = 1
  const double A = 1.0 - std::exp(-1.0);
  EXPECT_NEAR(Fmju(1.0, 1.0, 1.0, 1e-3, y), A * A * (1.0 + 7.5 / 1000.0), 1e-12);
  // Here x = 0.0165 * 1000 = 16.5: the exponential has all but vanished, and the factor 1 + 7.5 /
  // 1000 = 1.0075 is cut to 1.
  EXPECT_EQ(Fmju(1.0, 1.0, 1.0, 1e-3, 1.0), 1.0);  // x > 40, f above 1
  EXPECT_EQ(Fmju(1.0, 0.0, 1.0, 1e-3, y), 1.0);
  EXPECT_NEAR(Fmju(1.0, 1.0, 0.0, 1e-3, y), A * A, 1e-15);  // R_t without bound
  EXPECT_EQ(Fmju(1.0, 1.0, 1.0, 0.0, y), 1.0);
  // With R_t = 1 / (1e-3 * -200) = -5 the factor is 1 - 1.5 = -0.5. The negative result is
  // returned as it is, and the log line is the only sign of it.
  EXPECT_NEAR(Fmju(1.0, 1.0, -200.0, 1e-3, y), A * A * (1.0 - 7.5 / 5.0), 1e-12);
  EXPECT_NE(log_text().find("ERROR: Fmju < 0 (double Fmju())\n"), std::string::npos);

  EXPECT_EQ(cell_fmu(0, 0.3, 0.5, 9.0), 1.0);
  EXPECT_EQ(cell_fmu(1, 0.3, 0.0, 9.0), 0.3);
  // The porous share counts as undamped: 0.5 * 1 + 0.5 * 0.3 = 0.65. Kind 0 gives 1 whatever the
  // share, and kind 2 hands the last argument back.
  EXPECT_DOUBLE_EQ(cell_fmu(1, 0.3, 0.5, 9.0), 0.65);
  EXPECT_EQ(cell_fmu(2, 0.3, 0.5, 9.0), 9.0);
}

// An entry of type 0 is a thickness over a conductivity, type 1 a resistance as given, and type 7
// adds nothing. At 350 K the tables lie midway, giving 2 and 0.2; the constants 9.0 and 5.0 beside
// them do not enter.
TEST(ContactResistance, SumOverTheFacesEntries) {
  const double T[] = {300.0, 400.0};
  const double lambda[] = {1.0, 3.0};
  const double R[] = {0.1, 0.3};
  const SContactResistance entries[] = {
      {0, 0.02, {0, 0, nullptr, nullptr, 2.0}, {}},  // 0.01
      {0, 0.02, {1, 2, T, lambda, 9.0}, {}},         // at 350 K: 0.02 / 2
      {1, 0.0, {}, {1, 2, T, R, 5.0}},               // 0.2
      {1, 0.0, {}, {0, 0, nullptr, nullptr, 0.5}},
      {7, 1.0, {}, {}},
  };
  EXPECT_NEAR(face_thermal_resistance(entries, 5, 350.0), 0.01 + 0.01 + 0.2 + 0.5, 1e-15);
  // Above the table's last temperature its end value 3 holds; nothing is extrapolated.
  EXPECT_NEAR(face_thermal_resistance(entries + 1, 1, 500.0), 0.02 / 3.0, 1e-15);
  const SContactResistance insulating{0, 0.02, {0, 0, nullptr, nullptr, 0.0}, {}};
  // Zero conductivity gives a huge finite resistance in place of a division by zero.
  EXPECT_EQ(face_thermal_resistance(&insulating, 1, 300.0), 1e40);
  EXPECT_EQ(face_thermal_resistance(nullptr, 0, 300.0), 0.0);
}

}  // namespace

namespace {

// Three fluid cells of 1 m^3 along x in one region of the low-Reynolds
// variant: rho 1, rho k 1, rho eps 1, mu 1e-3 (R_t = 1000).
class UpdateFmu : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::SBoxCellsSetup setup;
    setup.n[0] = 3;
    setup.values = 12;
    box_ = std::make_unique<coretest::BoxCells>(setup);
    SUBDOMAIN& sd = box_->record();
    sd.turb_model = 1;
    sd.slot_energy = 5;
    sd.slot_visc = 8;
    sd.slot_fmu = 9;
    for (int32_t i = 0; i < 3; ++i) {
      double* U = box_->cell(i, 0, 0)->U;
      U[4] = U[6] = U[7] = 1.0;
      U[8] = 1e-3;
      // No damping can be -5, so this marker shows whether an update wrote the slot.
      U[9] = -5.0;
    }
    saved_dist_ = wall_dist;
    saved_porous_ = Vol_porous;
    saved_run_ = PorousRun;
    // The global now points into the fixture, so a test changes a cell's wall distance by writing
    // to distances_. TearDown must put the saved pointers back before the fixture goes.
    wall_dist = distances_;
  }
  void TearDown() override {
    wall_dist = saved_dist_;
    Vol_porous = saved_porous_;
    PorousRun = saved_run_;
  }
  double fmu(int32_t i) { return box_->cell(i, 0, 0)->U[9]; }

  std::unique_ptr<coretest::BoxCells> box_;
  double distances_[3] = {1e-3 / 0.0165, 1.0, 1e-3 / 0.0165};  // x = 1, x > 40, x = 1
  double porous_[3] = {0.0, 0.0, 0.5};
  double* saved_dist_ = nullptr;
  double* saved_porous_ = nullptr;
  int32_t saved_run_ = 0;
};

TEST_F(UpdateFmu, DampingByWallDistanceBlendedInPorousCells) {
  PorousRun = 1;
  Vol_porous = porous_;
  update_fmu();
  const double A = 1.0 - std::exp(-1.0);
  const double f = A * A * (1.0 + 7.5 / 1000.0);
  EXPECT_NEAR(fmu(0), f, 1e-12);
  EXPECT_EQ(fmu(1), 1.0);
  // With half the cell porous, the damping 0.4026 is blended to 0.5 + 0.2013 = 0.7013.
  EXPECT_NEAR(fmu(2), 0.5 + 0.5 * f, 1e-12);
  // The new state carries the same factor into the next step and the results.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(box_->cell(i, 0, 0)->Us[9], fmu(i)) << i;
}

TEST_F(UpdateFmu, ModelKindsDecideTheSlot) {
  struct Case {
    int32_t kind;
    double fmu;
  } cases[] = {{0, 1.0}, {-1, -5.0}, {2, -5.0}};
  for (const Case& c : cases) {
    box_->record().turb_model = c.kind;
    // The marker is set again in each pass, because kind 0 overwrites it and the later kinds must
    // be seen to leave it alone.
    box_->cell(0, 0, 0)->U[9] = -5.0;
    update_fmu();
    EXPECT_EQ(fmu(0), c.fmu) << c.kind;
  }
}

// The viscosity slot of a turbulent cell keeps the medium's viscosity; the
// turbulent part the diffusion adds falls to zero as the low-Reynolds cell
// nears the wall, and stays whole for the standard model.
TEST_F(UpdateFmu, WallViscosityDampsTheTurbulentPartTowardsTheWall) {
  double v[4];
  // Starting from infinity lets the first distance pass the strict comparison.
  double previous = INFINITY;
  for (double y : {1.0, 1e-1, 1e-2, 1e-3, 1e-5, 0.0}) {
    SCOPED_TRACE(y);
    distances_[0] = y;
    // Besides returning the medium's viscosity, this call refreshes the damping slot for the new
    // distance, so it has to come before the diffusion values are read.
    EXPECT_EQ(cell_wall_viscosity(box_->cell(0, 0, 0), 1e-3), 1e-3);
    diffc_cell_values(box_->cell(0, 0, 0), v);
    EXPECT_LT(v[2], previous);
    EXPECT_TRUE(std::isfinite(v[2]));
    previous = v[2];
  }
  // The last distance is 0, where the turbulent part must vanish exactly, not just become small.
  EXPECT_EQ(previous, 0.0);
  // Far from the wall the whole C_mu (rho k)^2 / (rho eps).
  distances_[0] = 1.0;
  cell_wall_viscosity(box_->cell(0, 0, 0), 1e-3);
  diffc_cell_values(box_->cell(0, 0, 0), v);
  EXPECT_NEAR(v[2], 0.09, 1e-12);
  box_->record().turb_model = 0;
  distances_[0] = 0.0;
  cell_wall_viscosity(box_->cell(0, 0, 0), 1e-3);
  // The standard model has no wall damping, so the factor is 1 even at distance 0.
  EXPECT_EQ(fmu(0), 1.0);
  // A layout without a damping slot keeps the pressure in slot 0.
  box_->record().slot_fmu = 0;
  box_->cell(0, 0, 0)->U[0] = 101325.0;
  // With the slot number 0, a write of the damping would replace the pressure; both update paths
  // are checked for it.
  cell_wall_viscosity(box_->cell(0, 0, 0), 1e-3);
  update_fmu();
  EXPECT_EQ(box_->cell(0, 0, 0)->U[0], 101325.0);
}

// Cells without density, viscosity or dissipation get a finite damping.
TEST_F(UpdateFmu, WallViscosityOfBadStatesStaysFinite) {
  struct Case {
    const char* id;
    double rho, rho_k, rho_eps, mu;
  } cases[] = {{"no density", 0.0, 1.0, 1.0, 1e-3},    {"negative density", -1.0, 1.0, 1.0, 1e-3},
               {"no viscosity", 1.0, 1.0, 1.0, 0.0},   {"negative viscosity", 1.0, 1.0, 1.0, -1e-3},
               {"no dissipation", 1.0, 1.0, 0.0, 1e-3}, {"NaN energy", 1.0, NAN, 1.0, 1e-3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    double* U = box_->cell(0, 0, 0)->U;
    U[4] = c.rho, U[6] = c.rho_k, U[7] = c.rho_eps, U[8] = c.mu;
    // At distance 0 the damping formula meets its own limit together with the bad state.
    distances_[0] = 0.0;
    cell_wall_viscosity(box_->cell(0, 0, 0), c.mu);
    EXPECT_TRUE(std::isfinite(fmu(0)));
    double v[4];
    diffc_cell_values(box_->cell(0, 0, 0), v);
    EXPECT_TRUE(std::isfinite(v[2]));
    // Finite is not enough: a negative turbulent viscosity would act as diffusion in reverse.
    EXPECT_GE(v[2], 0.0);
  }
}

}  // namespace
