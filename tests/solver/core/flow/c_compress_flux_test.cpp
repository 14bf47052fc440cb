// The acoustic Godunov flux: the resolution of the discontinuity by face
// type, its supersonic branches, the hypersonic entries, the limited
// reconstruction of interior faces and the upwinded opening flux.
#include "solver/core/flow/c_compress_flux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solver/core/air_tube.h"
#include "solver/core/loop/b_read_config.h"

namespace {

using coretest::AirTube;

constexpr int N = 7;
const double kX[3] = {1.0, 0.0, 0.0};

class CompressFlux : public AirTube {
 protected:
  void SetUp() override {
    AirTube::SetUp();
    Build(2, 0.01);
    CompBoundaryCall = 1;  // the resolution alone
  }
  void TearDown() override {
    HypersonicMode = 0;
    AirTube::TearDown();
  }
  static std::vector<double> Air(double p, double rho, double u) {
    std::vector<double> U(kValues, 0.0);
    set_state(U.data(), p, rho, u);
    return U;
  }
  std::vector<double> Flux(const std::vector<double>& L, const std::vector<double>& R, double uL, double uR, int type) {
    std::vector<double> F(COMP_MAX_VARS, -777.0);
    Disint_comp(cell(0), cell(1), kX, nullptr, L.data(), R.data(), nullptr, nullptr, N, uL, uR, type, nullptr,
                F.data());
    return F;
  }
};

// Equal states at rest pass only the pressure, for every face type that
// resolves two cell states.
TEST_F(CompressFlux, EqualStatesAtRestPassOnlyThePressure) {
  const auto U = Air(1e5, 1.2, 0.0);
  for (int type : {COMP_FLUX_WALL, COMP_FLUX_FAN, COMP_FLUX_INTERIOR, COMP_FLUX_INTERIOR_B}) {
    SCOPED_TRACE(type);
    const auto F = Flux(U, U, 0.0, 0.0, type);
    EXPECT_NEAR(F[1], 1e5, 1e-9);
    for (int k : {0, 2, 3, 4, 5, 6}) EXPECT_EQ(F[k], 0.0) << k;
  }
}

// The reference speed decides the branch: just above the sound speed the
// flux is the left state's convective flux, just below minus it the right
// state's; walls never leave the acoustic branch, whose pressure is then
// clipped at vacuum.
TEST_F(CompressFlux, SupersonicBranchesAndTheirLimit) {
  const double c = sound(Air(1e5, 1.2, 0.0).data());
  const double u = 1.001 * c;
  const auto L = Air(1e5, 1.2, u), R = Air(1e5, 1.2, -u);
  const auto above = Flux(L, L, u, u, COMP_FLUX_INTERIOR);
  EXPECT_NEAR(above[4], 1.2 * u, 1e-9);
  EXPECT_NEAR(above[1], 1.2 * u * u + 1e5, 1e-6);
  EXPECT_NEAR(above[0], (L[0] + 0.5 * 1.2 * u * u + 1e5) * u, 1e-3);
  const auto below = Flux(R, R, -u, -u, COMP_FLUX_INTERIOR);
  EXPECT_NEAR(below[4], -1.2 * u, 1e-9);
  const auto rest = Air(1e5, 1.2, 0.0);
  const auto wall = Flux(rest, rest, -2.0 * c, 2.0 * c, COMP_FLUX_WALL);
  EXPECT_EQ(wall[4], 0.0);
  EXPECT_EQ(wall[1], 0.0);
  const auto slow = Flux(rest, rest, -0.1 * c, 0.1 * c, COMP_FLUX_WALL);
  EXPECT_NEAR(slow[1], 1e5 - 0.1 * c * 1.2 * c, 1e-6);
}

// Type 3 with a given mass flux density G: G = 0 falls through the outflow
// branch to u* = 0; an inflow takes u* from the quadratic, rho* u* = G.
TEST_F(CompressFlux, MassInletResolution) {
  auto B = Air(1e5, 1.2, 0.0);
  B[0] = 1e5;  // boundary states carry the pressure
  const auto U = Air(1e5, 1.2, 0.0);
  const auto none = Flux(B, U, 0.0, 0.0, COMP_FLUX_MASS_INLET);
  EXPECT_EQ(none[4], 0.0);
  EXPECT_NEAR(none[1], 1e5, 1e-9);
  const double G = 1.2 * 50.0;
  B[1] = G;
  const auto in = Flux(B, U, G, 0.0, COMP_FLUX_MASS_INLET);
  const double Z0 = 1.2 * sound(U.data()), a = 1e5;
  const double u_star = (-a + std::sqrt(4.0 * G * (1e5 / 1.2) * Z0 + a * a)) / (2.0 * Z0);
  EXPECT_NEAR(in[4], G, 1e-9);
  EXPECT_NEAR(in[1], G * u_star + a + Z0 * u_star, 1e-6);
  EXPECT_GT(a + Z0 * u_star, 1e5);
}

// In the hypersonic mode the subsonic branches write zeros into the
// further entries; the supersonic branch copies them from the upwind state.
TEST_F(CompressFlux, HypersonicEntriesAreAlwaysWritten) {
  HypersonicMode = 1;
  record().n_hyper = 2;
  record().first_hyper = 12;
  auto U = Air(1e5, 1.2, 0.0);
  U[12] = 3.0;
  U[13] = 4.0;
  const auto sub = Flux(U, U, 0.0, 0.0, COMP_FLUX_INTERIOR);
  EXPECT_EQ(sub[N], 0.0);
  EXPECT_EQ(sub[N + 1], 0.0);
  const double c = sound(U.data());
  const auto sup = Flux(U, U, 2.0 * c, 2.0 * c, COMP_FLUX_INTERIOR);
  EXPECT_EQ(sup[N], 3.0);
  EXPECT_EQ(sup[N + 1], 4.0);
}

TEST_F(CompressFlux, OpeningFluxUpwinded) {
  const auto in = Air(1e5, 1.2, 0.0), out = Air(1e5, 0.8, 0.0);
  double m = 0.0, q = 0.0;
  upwind_flux_at_opening(in.data(), out.data(), 2.0, 2.0, &m, &q);
  EXPECT_DOUBLE_EQ(m, 2.4);
  EXPECT_DOUBLE_EQ(q, 2.0 * in[5]);
  upwind_flux_at_opening(in.data(), out.data(), -2.0, -2.0, &m, &q);
  EXPECT_DOUBLE_EQ(m, -1.6);
  EXPECT_DOUBLE_EQ(q, -2.0 * out[5]);
}

class CompressReconstruction : public AirTube {
 protected:
  // Four cells of size 1 along x with the given pressures, air of density
  // 1 at rest; the mean limited slope of the face between cells a and b.
  double PressureSlope(const double p[4], bool periodic, int a, int b) {
    Build(4, 1.0, periodic);
    for (int i = 0; i < 4; ++i) set_state(cell(i)->U, p[i], 1.0, 0.0);
    std::vector<double> avg(COMP_MAX_VARS, 0.0), F(COMP_MAX_VARS, 0.0);
    CompBoundaryCall = 1;
    EXPECT_EQ(Disint_comp_axis(cell(a), cell(b), 0, avg.data(), F.data()), 1);
    return avg[0];
  }
};

// Monotone pressures give the least slope of each side; a slope that
// changes sign makes the face first order; across a periodic bound the
// distances are taken through the bound.
TEST_F(CompressReconstruction, LimitedSlopes) {
  struct Case {
    const char* id;
    double p[4];
    bool periodic;
    int a, b;
    double slope;
  };
  const Case cases[] = {
      {"monotone", {1.0, 2.0, 4.0, 7.0}, false, 1, 2, (1.0 + 2.0) / 2.0},
      {"extremum", {1.0, 3.0, 2.0, 4.0}, false, 1, 2, 0.0},
      {"no upstream on the left", {1.0, 2.0, 4.0, 7.0}, false, 0, 1, 1.0},
      {"periodic bound", {3.0, 4.0, 1.0, 2.0}, true, 3, 0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_NEAR(PressureSlope(c.p, c.periodic, c.a, c.b), c.slope, 1e-9);
  }
}

}  // namespace
