// The viscosity of the cells of a non-Newtonian region as the flow numerics
// get it: the liquid read from its substance record, the shear rate of the
// cell (by its velocity gradient, or beside walls by its momentum over the
// wall distances) and the service the run binds.
#include <gtest/gtest.h>

#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "solver/core/air_tube.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/v_nonnewton.h"

namespace {

class NonNewtonCells : public coretest::AirTube {
 protected:
  // A power-law liquid (model 1, no limits) of index n and consistency K,
  // as the database's further values carry it; density 1000.
  void PowerLaw(double n, double K) {
    FLUID_SUBST& s = FSubst[0];
    s.kind = 400;
    s.cond3[0] = 1.0;
    s.cond3[1] = s.cond3[2] = 0.0;
    s.tait_P0 = n;
    s.real_tab[0].c = K;
    s.rho0 = 1000.0;
    s.mju0 = 123.0;  // the record's plain viscosity is not the model's
  }
  // n cells of size h along x with the given side codes; every cell holds
  // density 1000 and the momentum m along x at 300 K.
  void Tube(int32_t n, double h, const int8_t* sides, double m) {
    Build(n, h, false, sides);
    record().NONNEWTON = 1;
    record().MWS = 0.2;
    for (int32_t i = 0; i < n; ++i) {
      double* U = cell(i)->U;
      U[1] = m;
      U[4] = 1000.0;
      U[kSpecies] = 1000.0;
      U[record().slot_T] = 300.0;
    }
  }
  void TearDown() override {
    CurrentIteration = 0;
    flow_data_reset();
    AirTube::TearDown();
  }
};

constexpr int8_t kOpenSides[6] = {0, 0, 0, 0, 0, 0};
constexpr int8_t kWallSides[6] = {-1, -1, -1, -1, -1, -1};

// A cell without walls takes the rate of its gradient; beside walls the
// rate is S |momentum| / rho with S the sum of 1 / distance to each wall
// face (here six faces at 0.05 m: S = 120), or at iteration 0 the region's
// velocity scale over the cell's size across its first wall face.
TEST_F(NonNewtonCells, ShearRateByPlace) {
  PowerLaw(0.5, 0.5);
  double G[9] = {};
  G[1] = 7.5;  // du/dy
  struct Case {
    const char* id;
    const int8_t* sides;
    int32_t iteration;
    double g;
  } cases[] = {
      {"no wall faces: the gradient's rate", kOpenSides, 3, 7.5},
      {"no wall faces at iteration 0", kOpenSides, 0, 7.5},
      {"walls: momentum over the wall distances", kWallSides, 3, 120.0 * 2.0 / 1000.0},
      {"walls at iteration 0: the velocity scale over the size", kWallSides, 0, 0.2 / 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Tube(1, 0.1, c.sides, 2.0);
    EXPECT_NEAR(nonnewton_cell_shear_rate(cell(0), G, c.iteration), c.g, 1e-12 * c.g);
    CurrentIteration = c.iteration;
    EXPECT_NEAR(nonnewton_cell_viscosity(cell(0), G), 0.5 / std::sqrt(c.g), 1e-12);
  }
}

// The record's model: power law, Carreau with its limits, and a liquid of
// another kind as a Newtonian one of its own viscosity.
TEST_F(NonNewtonCells, LiquidFromTheSubstanceRecord) {
  FLUID_SUBST& s = FSubst[0];
  s.kind = 400;
  s.cond3[0] = 2.0;  // Carreau
  s.cond3[1] = 1.0;
  s.cond3[2] = 0.0;
  s.tait_P0 = 0.3568;
  s.real_tab[2].c = 0.056;   // mu0
  s.real_tab[3].c = 0.0035;  // mu_inf
  s.real_tab5.c = 3.313;     // lambda
  SNonNewtonLiquid l = nonnewton_liquid_of(s);
  EXPECT_EQ(l.model, 2);
  EXPECT_EQ(l.mu0_on, 1);
  EXPECT_EQ(l.mu_inf_on, 0);
  const double g = 10.0;
  const double carreau = 0.0035 + (0.056 - 0.0035) * std::pow(1.0 + 3.313 * 3.313 * g * g, (0.3568 - 1.0) / 2.0);
  EXPECT_NEAR(nonnewton_liquid_viscosity(l, g, 300.0), carreau, 1e-15);
  FLUID_SUBST water{};
  water.kind = 100;
  water.mju0 = 1e-3;
  l = nonnewton_liquid_of(water);
  EXPECT_EQ(nonnewton_liquid_viscosity(l, 1e-6, 300.0), 1e-3);
  EXPECT_EQ(nonnewton_liquid_viscosity(l, 1e6, 300.0), 1e-3);
}

// The run's condition services bind the strain-rate viscosity, so that the
// velocity derivatives of every step give a non-Newtonian cell its
// viscosity: a velocity along y that grows as 2x in a tube without walls,
// a shear rate of 2.
TEST_F(NonNewtonCells, TheRunsServicesGiveTheCellsTheirViscosity) {
  PowerLaw(0.5, 0.5);
  Tube(4, 1.0, kOpenSides, 0.0);
  for (int32_t i = 0; i < 4; ++i) cell(i)->U[2] = 1000.0 * 2.0 * (i + 0.5);
  bind_condition_services();
  CurrentIteration = 2;
  ASSERT_EQ(calc_velocity_gradients(), 1);
  for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(cell(i)->U[record().slot_visc], 0.5 / std::sqrt(2.0), 1e-12) << i;
}

}  // namespace
