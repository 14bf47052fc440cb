// The shared step routines of trajectories and particle paths against
// values worked out by hand.
#include "viewer/paths/flowpath3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Air-like gas of the compressible cases: gamma, mu, rho, c, d.
constexpr double kGamma = 1.4, kMu = 1.8e-5, kRho = 1.2, kC = 340.0, kD = 1e-3, kT = 300.0;

struct SDragCase {
  const char* id;
  double M, Re;
  int kind;  // 0 incompressible, 1 compressible subsonic, 2 supersonic, 3 the M = 1.375 blend
  double expected;
};

double drag(const SDragCase& c) {
  switch (c.kind) {
    case 0: return DragSubsonic(c.M, c.Re, kGamma, kMu, kRho, kC, kD, kT, kT, 0);
    case 1: return DragSubsonic(c.M, c.Re, kGamma, kMu, kRho, kC, kD, kT, kT, 1);
    case 2: return DragSupersonic(c.M, c.Re, kGamma, kMu, kRho, kC, kD, kT, kT);
    default: {
      const double low = DragSubsonic(1.0, c.Re, kGamma, kMu, kRho, kC, kD, kT, kT, 1);
      const double high = DragSupersonic(1.75, c.Re, kGamma, kMu, kRho, kC, kD, kT, kT);
      return low + (c.M - 1.0) * (high - low) * 4.0 / 3.0;
    }
  }
}

TEST(Flowpath3, DragLaws) {
  const SDragCase cases[] = {
      // id                          M      Re      kind  expected
      {"incompressible Re 1",        0.0,   1.0,    0,    27.10848},
      {"incompressible Re 100",      0.0,   100.0,  0,    108.81818},
      {"incompressible Re 1000",     0.0,   1000.0, 0,    493.21817},
      {"compressible M 0.5 Re 100",  0.5,   100.0,  1,    111.59784},
      {"compressible M 0.5 Re 1000", 0.5,   1000.0, 1,    539.13681},
      // A particle at rest in still gas: 0/0 without the finite form.
      {"compressible at rest",       0.0,   0.0,    1,    23.996165},
      {"supersonic M 2 Re 1000",     2.0,   1000.0, 2,    1022.4861},
      {"blend M 1.375 Re 1000",      1.375, 1000.0, 3,    917.45707},
  };
  for (const SDragCase& c : cases) {
    SCOPED_TRACE(c.id);
    const double value = drag(c);
    ASSERT_TRUE(std::isfinite(value));
    EXPECT_NEAR(value, c.expected, 1e-7 * c.expected + 1e-5);
  }
}

TEST(Flowpath3, RelaxVelocity) {
  const double v[3] = {0, 0, 0}, u[3] = {1, 1, 1}, none[3] = {0, 0, 0}, one[3] = {1, 0, 0};
  double r[3];
  RelaxVelocity(v, r, u, 2.0, 0.5, none, 1);
  EXPECT_NEAR(r[0], 0.63212056, 1e-8);
  RelaxVelocity(v, r, u, 2.0, 0.5, one, 1);
  EXPECT_NEAR(r[0], 0.94818084, 1e-8);
  EXPECT_NEAR(r[1], 0.63212056, 1e-8);
  // |k dt| below 1e-10: b = dt, no division by the vanishing rate.
  RelaxVelocity(v, r, u, 1e-12, 0.5, one, 1);
  EXPECT_DOUBLE_EQ(r[0], 0.5 + (1.0 - std::exp(-0.5e-12)));
  RelaxVelocity(v, r, u, 0.0, 0.5, one, 1);
  EXPECT_DOUBLE_EQ(r[0], 0.5);
  // A massless tracer takes the flow velocity.
  RelaxVelocity(v, r, u, 2.0, 0.5, one, 0);
  EXPECT_EQ(r[0], 1.0);
}

TEST(Flowpath3, SegmentBoxExit) {
  const double box[6] = {0, 1, 0, 1, 0, 1};
  struct {
    const char* id;
    double p0[3], p1[3];
    int32_t face;
    double hit[3], fraction;
  } cases[] = {
      {"through x max", {0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, 1, {1.0, 0.5, 0.5}, 0.5},
      {"through z min", {0.5, 0.5, 0.5}, {0.5, 0.5, -0.5}, 4, {0.5, 0.5, 0.0}, 0.5},
      {"oblique through y max", {0.5, 0.5, 0.5}, {0.75, 1.5, 0.5}, 3, {0.625, 1.0, 0.5}, 0.5},
      {"inside", {0.2, 0.2, 0.2}, {0.8, 0.8, 0.8}, -1, {0.8, 0.8, 0.8}, 0.0},
      // Starting on the face: t = 0 is p0 itself, not an exit.
      {"from the face outward", {1.0, 0.5, 0.5}, {1.5, 0.5, 0.5}, -1, {1.5, 0.5, 0.5}, 0.0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    int32_t face = 99;
    double p1[3] = {c.p1[0], c.p1[1], c.p1[2]};
    const double fraction = SegmentBoxExit(box, c.p0, p1, &face);
    EXPECT_EQ(face, c.face);
    EXPECT_DOUBLE_EQ(fraction, c.fraction);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(p1[k], c.hit[k]);
  }
}

TEST(Flowpath3, MaterialPropertyTable) {
  const double T[3] = {300, 400, 500}, rho[3] = {1000, 900, 700};
  const FP_PROPERTY table{1, 5.0, rho, T, 3};
  EXPECT_EQ(MaterialProperty(table, 250), 1000);
  EXPECT_EQ(MaterialProperty(table, 300), 1000);
  EXPECT_DOUBLE_EQ(MaterialProperty(table, 350), 950);
  EXPECT_DOUBLE_EQ(MaterialProperty(table, 450), 800);
  EXPECT_EQ(MaterialProperty(table, 600), 700);
  const FP_PROPERTY constant{0, 5.0, rho, T, 3};
  EXPECT_EQ(MaterialProperty(constant, 350), 5.0);
}

// A kept value is computed again whenever the bits of an argument change,
// also where == would call the arguments equal (the two zeros) or never
// equal (NaN), so that it is always what computing afresh gives.
TEST(Flowpath3, KeptValueFollowsTheBitsOfItsArguments) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct SCase {
    const char* id;
    double a, b;
    bool computes;
  };
  const SCase cases[] = {
      {"first use",                  1.0,  2.0, true},
      {"same arguments",             1.0,  2.0, false},
      {"second argument changes",    1.0,  3.0, true},
      {"first argument changes",     4.0,  3.0, true},
      {"back to earlier arguments",  1.0,  2.0, true},
      {"+0 after a value",           0.0,  2.0, true},
      {"-0 after +0",               -0.0,  2.0, true},
      {"-0 again",                  -0.0,  2.0, false},
      {"NaN",                        nan,  2.0, true},
      {"the same NaN",               nan,  2.0, false},
  };
  CKeptValue<2> kept;
  int computed = 0;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    const int before = computed;
    const double value = kept.Get({c.a, c.b}, [&] {
      ++computed;
      return 1.0 / c.a + c.b;
    });
    EXPECT_EQ(computed - before, c.computes ? 1 : 0);
    const double fresh = 1.0 / c.a + c.b;
    EXPECT_EQ(std::memcmp(&value, &fresh, sizeof value), 0);
  }
}

// A memo of the last three values computes only for arguments none of
// them holds, and the oldest gives way to a new one: a value that left is
// computed again, one still held is not, by its bits (the two zeros are two
// arguments).
TEST(Flowpath3, KeptValuesHoldTheLastFewArgumentsByTheirBits) {
  struct SCase {
    const char* id;
    double x;
    bool computes;
  };
  const SCase cases[] = {
      {"first",                          1.0, true},
      {"second",                         2.0, true},
      {"first again",                    1.0, false},
      {"third",                          3.0, true},
      {"second again",                   2.0, false},
      {"fourth: the first gives way",    4.0, true},
      {"first, gone",                    1.0, true},
      {"third, still held",              3.0, false},
      {"+0: the third gives way",        0.0, true},
      {"-0 is another argument",        -0.0, true},
      {"+0 still held",                  0.0, false},
      {"second, gone",                   2.0, true},
  };
  CKeptValue<1, 3> kept;
  int computed = 0;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    const int before = computed;
    const double value = kept.Get({c.x}, [&] {
      ++computed;
      return 1.0 / c.x + 0.1;
    });
    EXPECT_EQ(computed - before, c.computes ? 1 : 0);
    const double fresh = 1.0 / c.x + 0.1;
    EXPECT_EQ(std::memcmp(&value, &fresh, sizeof value), 0);
  }
}

// The compressible drag law with a memo gives, call after call, what it
// gives without one: where the fluid repeats, and where each property its
// kept exponentials depend on changes alone. A fine particle in thin gas,
// so that neither exponential is 0.
TEST(Flowpath3, DragWithAMemoIsTheDragComputedAfresh) {
  struct SCall {
    const char* id;
    double M, Re, gamma, mu, rho_f, c, d;
  };
  const SCall calls[] = {
      // id                      M    Re   gamma  mu      rho_f  c      d
      {"first",                  0.3, 2.0, 1.4,   1.8e-5, 0.01,  340.0, 1e-6},
      {"same fluid, other slip", 0.5, 3.0, 1.4,   1.8e-5, 0.01,  340.0, 1e-6},
      {"other diameter",         0.5, 3.0, 1.4,   1.8e-5, 0.01,  340.0, 2e-6},
      {"other heat ratio",       0.5, 3.0, 1.3,   1.8e-5, 0.01,  340.0, 2e-6},
      {"other viscosity",        0.5, 3.0, 1.3,   2.5e-5, 0.01,  340.0, 2e-6},
      {"other density",          0.5, 3.0, 1.3,   2.5e-5, 0.02,  340.0, 2e-6},
      {"other speed of sound",   0.5, 3.0, 1.3,   2.5e-5, 0.02,  300.0, 2e-6},
      {"back to the first",      0.3, 2.0, 1.4,   1.8e-5, 0.01,  340.0, 1e-6},
  };
  SParticleRateMemo memo;
  for (const SCall& c : calls) {
    SCOPED_TRACE(c.id);
    const double kept = DragSubsonic(c.M, c.Re, c.gamma, c.mu, c.rho_f, c.c, c.d, 300.0, 320.0, 1, &memo);
    const double fresh = DragSubsonic(c.M, c.Re, c.gamma, c.mu, c.rho_f, c.c, c.d, 300.0, 320.0, 1);
    EXPECT_EQ(std::memcmp(&kept, &fresh, sizeof kept), 0) << kept << " " << fresh;
  }
}

}  // namespace
