// Flow openings and fans: rates, mass fluxes, swirl, choking, turbulence
// carried in and the mean dynamic pressure of pressure openings.
#include "solver/core/models/v_openings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "solver/core/models/v_bodybc.h"

namespace {

// Checks the functions for openings and fans against small numbers worked by hand. A flow first
// becomes a rate, and a second call turns that rate into a mass flux along a given direction or
// the face normal. Pressure openings gather weighted sums face by face and must be closed before
// their mean is read. The density memory reads and updates a stored value that the caller keeps
// between iterations, and the choking test hands in a callback that logs its calls.
const double kX[3] = {1, 0, 0};
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The rate is flow times multiplier over area: 0.01 * 2 / 1e-4 = 200. The flag decides whether the
// multiplier counts, not its value, so a zero that is present stops the flow while an absent one
// leaves 100. Without an area the rate is 0 instead of a division by zero.
TEST(OpeningRate, FlowOverTheConditionsArea) {
  struct Case {
    const char* id;
    double flow;
    bool has_multiplier;
    double multiplier, area, q;
  } cases[] = {
      {"inlet mass flow", 0.01, false, 0.0, 1e-4, 100.0},
      {"with a multiplier", 0.01, true, 2.0, 1e-4, 200.0},
      {"a zero multiplier that is present", 0.01, true, 0.0, 1e-4, 0.0},
      {"no area", 0.01, false, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(opening_rate(c.flow, c.has_multiplier, c.multiplier, c.area), c.q, 1e-12) << c.id;
}

TEST(OpeningMassFlux, GivenDirectionsAndNormalInflowWithSwirl) {
  const double d[3] = {2, 1, 0};
  double out[3];
  // The direction is stretched until its part along the normal equals the rate: d has 2 along x,
  // so the factor is 100 / 2 = 50 and the flux becomes {100, 50, 0}. The length of d therefore
  // does not matter.
  scale_along(d, kX, 100.0, out);
  EXPECT_DOUBLE_EQ(out[0], 100.0);
  EXPECT_DOUBLE_EQ(out[1], 50.0);
  // A direction lying in the face has no normal part to divide by and must give no flux.
  const double across[3] = {0, 1, 0};
  scale_along(across, kX, 100.0, out);
  EXPECT_EQ(out[1], 0.0);

  const double t[3] = {0.5, 3.0, 0.0};
  // The tangential part of t passes through, while its normal part is replaced by the rate: 0.5 +
  // (100 - 1 * 0.5) = 100. With weight 2 the normal part is taken off twice, 0.5 + (100 - 2 * 0.5)
  // = 99.5.
  add_normal_part(t, kX, 100.0, 1.0, out);
  EXPECT_DOUBLE_EQ(out[0], 100.0);
  EXPECT_DOUBLE_EQ(out[1], 3.0);
  add_normal_part(t, kX, 100.0, 2.0, out);  // flow rates take the weight
  EXPECT_DOUBLE_EQ(out[0], 99.5);
}

TEST(OpeningMassFlux, SwirlTurnsAboutTheAxis) {
  const double frame[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  // The point lies at radius 2 on the y axis, so the tangent there is -x and the radial direction
  // is +y. Its height of 5 along the axis has no influence.
  const double p[3] = {0.0, 2.0, 5.0};
  double cyl[6];
  to_cylindrical_coords(2, frame, p, cyl);
  double out[3];
  // The return value points just past the nine matrix entries, which lets a caller read on from
  // there; here the address is only compared, not read.
  EXPECT_EQ(calc_swirl_velocity(2, 3.0, 0.5, cyl, kIdentity, out), kIdentity + 9);
  EXPECT_DOUBLE_EQ(out[0], -6.0);  // omega r along the tangent
  EXPECT_DOUBLE_EQ(out[1], 0.5);   // radial
  EXPECT_EQ(out[2], 0.0);
  // On the axis there is neither a tangent nor a radial direction, so the given radial velocity of
  // 0.5 is dropped too.
  const double on_axis[3] = {0.0, 0.0, 5.0};
  to_cylindrical_coords(2, frame, on_axis, cyl);
  calc_swirl_velocity(2, 3.0, 0.5, cyl, kIdentity, out);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.0);
}

TEST(OpeningChoking, SoundSpeedAndTheChokingTest) {
  // Air: Cp 1004.5, M 0.02896, 300 K.
  const double c = ideal_sound_speed(1004.5, 0.02896, 300.0);
  // R/M is about 287.1, so gamma = 1004.5 / (1004.5 - 287.1) = 1.40 and c = sqrt(1.40 * 287.1 *
  // 300), about 347 m/s.
  EXPECT_NEAR(c, 347.2, 0.5);
  // A Cp of 287.0 lies just below R/M and would make gamma negative; such a gas, like one without
  // a molar mass, reports a sound speed of 0.
  EXPECT_EQ(ideal_sound_speed(287.0, 0.02896, 300.0), 0.0);  // Cp <= R/M
  EXPECT_EQ(ideal_sound_speed(1004.5, 0.0, 300.0), 0.0);
  // With density 1 the flux equals the speed. The two values bracket the limit, which lies a
  // little below Mach 1.
  const double slow[3] = {0.98 * c, 0, 0};
  const double fast[3] = {0.995 * c, 0, 0};
  EXPECT_FALSE(inflow_chokes(slow, 1.0, c));
  EXPECT_TRUE(inflow_chokes(fast, 1.0, c));
  // A sound speed of 0 means that none is known, and then nothing chokes.
  EXPECT_FALSE(inflow_chokes(fast, 1.0, 0.0));
}

// k = 1.5 (I U)^2 = 1.5 * (0.05 * 2)^2 = 0.015 and eps = 0.09^0.75 k^1.5 / L = 0.0302. U is the
// local speed, then the reference velocity, then 1 m/s, so the reference of 7 in the first row is
// ignored. A missing length clears k as well as eps, and the first field chooses between this
// estimate and the given values.
TEST(ConditionTurbulence, IntensityAndLengthOrGivenValues) {
  struct Case {
    const char* id;
    SConditionTurbulence t;
    double speed, ref, k, eps;
  } cases[] = {
      {"intensity 5 % at 2 m/s over 0.01 m", {200, 5.0, 0.01, 0, 0}, 2.0, 7.0, 0.015, 0.0301869},
      {"at rest the reference velocity", {200, 5.0, 0.01, 0, 0}, 0.0, 2.0, 0.015, 0.0301869},
      {"without any speed 1 m/s", {200, 5.0, 0.01, 0, 0}, 0.0, 0.0, 0.00375, 0.00377336},
      {"no length carries nothing in", {200, 5.0, 0.0, 0, 0}, 2.0, 0.0, 0.0, 0.0},
      {"given values", {0, 5.0, 0.01, 0.2, 0.3}, 2.0, 0.0, 0.2, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Starting from -1 exposes an output that was not written, since zero is a valid result.
    double k = -1, eps = -1;
    condition_turbulence(c.t, c.speed, c.ref, 0.09, &k, &eps);
    EXPECT_NEAR(k, c.k, 1e-12);
    EXPECT_NEAR(eps, c.eps, 1e-7);
  }
}

TEST(FanFace, RatesAndMassFluxInAUniformFlow) {
  // A fan face of 1e-4 m^2 normal to x in a uniform flux of 100 kg/(m^2 s).
  const double area = 1e-4, m_dot_v = 100.0, w = area;
  struct Case {
    const char* id;
    bool first, given;
    double m_dot_v, density, fan_area, flux_x;
  } cases[] = {
      // The first side passes the face's flow itself (kg/s) as its flux.
      {"first side along v", true, false, m_dot_v, 1.0, 1.0, 0.01},
      {"first side, given direction", true, true, m_dot_v, 1.0, 1.0, 0.01},
      {"other side along v", false, false, m_dot_v, 1.0, area, -0.01},
      // With a direction the other side divides by the fan's area: the cell's flux again.
      {"other side, given direction", false, true, m_dot_v, 1.0, area, -100.0},
      {"no flow: first side", true, false, 0.0, 1.0, 1.0, 1.0},
      {"no flow: other side", false, false, 0.0, 1.0, area, -1.0},
      {"fan table: volume rate", true, false, m_dot_v, 2.0, 1.0, 0.005},
      {"other side of a fan without area", false, true, m_dot_v, 1.0, 0.0, 0.0},
  };
  const double d[3] = {1, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The first side gets 100 * 1e-4 / density = 0.01, the other side the same with a minus sign.
    // Without flow the rate falls back to 1 or -1, so the direction through the fan is not lost.
    const double rate = fan_rate(c.first, c.m_dot_v, w, c.density);
    double out[3];
    // The fan's area divides the rate only when a direction is given: -0.01 / 1e-4 = -100, but
    // -0.01 along the normal. An area of 0 yields no flux.
    fan_mass_flux(c.given, d, kX, rate, c.fan_area, out);
    EXPECT_NEAR(out[0], c.flux_x, 1e-12);
  }
}

// The normal points out of the flow region, so a negative product with the flux is inflow. Subtype
// 200 averages inflow faces, (2 * 0.5) / 0.5 = 2; subtype 201 averages the others, (2 * 0.5 + 0 *
// 0.5) / 1 = 1.
TEST(PressureOpening, MeanDynamicPressureBySubtype) {
  const double in[3] = {-2, 0, 0}, out[3] = {2, 0, 0}, still[3] = {0, 0, 0};
  SPressureOpeningSums s200{}, s201{};
  for (const double* m : {in, out, still}) {
    pressure_opening_add(200, s200, m, 1.0, kX, 0.5);
    pressure_opening_add(201, s201, m, 1.0, kX, 0.5);
  }
  pressure_opening_close(200, s200, false, 1.0);
  pressure_opening_close(201, s201, false, 1.0);
  EXPECT_DOUBLE_EQ(s200.mean, 2.0);  // the inflow face alone
  EXPECT_DOUBLE_EQ(s201.mean, 1.0);  // the outflow and the still face
  struct Case {
    int32_t subtype;
    double m_dot_v, p;
  } cases[] = {{200, 1.0, 1000}, {200, -1.0, 998}, {201, 0.0, 1001}, {201, -1.0, 1000}, {202, -1.0, 1000}};
  // Subtype 200 subtracts its mean where the flow enters, 1000 - 2 = 998. Subtype 201 adds its
  // mean where the flow does not enter, zero flow included, and 202 leaves the pressure alone.
  for (const Case& c : cases)
    EXPECT_EQ(pressure_opening_pressure(c.subtype, 1000.0, c.m_dot_v, c.subtype == 200 ? 2.0 : 1.0), c.p)
        << c.subtype << " " << c.m_dot_v;

  SPressureOpeningSums rotating{};
  pressure_opening_add(201, rotating, out, 1.0, kX, 0.25);
  pressure_opening_close(201, rotating, true, 1.0);
  EXPECT_EQ(rotating.mean, 0.0);
  // With no weight gathered there is nothing to divide by, so closing keeps the earlier mean of 7.
  SPressureOpeningSums empty{0, 0, 7.0};
  pressure_opening_close(200, empty, false, 1.0);
  EXPECT_EQ(empty.mean, 7.0);
}

}  // namespace

namespace {

TEST(OpeningDensityMemory, PressureSubtypesBlendOnTheirSchedule) {
  struct Case {
    const char* id;
    int32_t subtype, iteration, skip;
    double stored, rho, stored_after;
  } cases[] = {
      {"iteration 0 uses the fresh density", 1, 0, -1, 0.0, 1.2, 0.0},
      {"first iteration takes the cell's density", 1, 1, -1, 0.0, 1.0, 1.0},
      {"between refreshes the memory holds", 2, 12, -1, 1.1, 1.1, 1.1},
      {"a refresh blends in 5 %", 2, 15, -1, 1.1, 0.95 * 1.1 + 0.05 * 1.2, 0.95 * 1.1 + 0.05 * 1.2},
      {"no refresh at the main loop's iteration", 1, 25, 25, 1.1, 1.1, 1.1},
      {"outflows blend in the cell's density", 101, 30, -1, 1.1, 0.95 * 1.1 + 0.05 * 1.0,
       0.95 * 1.1 + 0.05 * 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Subtypes from 100 on are outflows; their last field is set to the cell's density of 1.0
    // instead of the fresh 1.2.
    const bool outflow = c.subtype >= 100;
    const SDensityMemory in{c.subtype, c.iteration, c.skip, 1.0, 5.0, 4.0, outflow ? 1.0 : 1.2};
    // The call may overwrite the memory, so a copy is passed and checked beside the returned
    // density. At iteration 0 the fresh 1.2 is returned but the memory stays untouched.
    double stored = c.stored;
    EXPECT_NEAR(remembered_density(in, &stored), c.rho, 1e-15);
    EXPECT_NEAR(stored, c.stored_after, 1e-15);
  }
}

TEST(OpeningDensityMemory, MachSubtypeStartsFromTheCellsFlux) {
  struct Case {
    const char* id;
    int32_t iteration;
    double speed, stored, rho;
  } cases[] = {
      {"iteration 0 uses the fresh density", 0, 4.0, 0.0, 1.2},
      // |m| / speed = 1.25, then 0.9 * 1.25 + 0.1 * 1.25
      {"first iteration from the flux", 1, 4.0, 0.0, 1.25},
      {"no speed: the cell's density", 1, 0.0, 0.0, 1.0},
      {"a refresh blends in 10 %", 10, 4.0, 1.1, 0.9 * 1.1 + 0.1 * 1.2},
      {"between refreshes the memory holds", 11, 4.0, 1.1, 1.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const SDensityMemory in{3, c.iteration, -1, 1.0, 5.0, c.speed, 1.2};
    double stored = c.stored;
    EXPECT_NEAR(remembered_density(in, &stored), c.rho, 1e-15);
  }
}

// The period is twice the largest base count times the cube root of cells over base cells: 8000 /
// 1000 gives 2, hence 2 * 20 * 2 = 80. For 1001 cells it is 40.01, rounded up to 41. A direction
// without cells gives the smallest period, 1.
TEST(PressureOpening, CompressiblePeriodFromTheMesh) {
  const int32_t base[3] = {10, 20, 5};
  EXPECT_EQ(pressure_opening_period(base, 1000), 40);     // 2 * 20 * 1
  EXPECT_EQ(pressure_opening_period(base, 8000), 80);     // refined once everywhere
  EXPECT_EQ(pressure_opening_period(base, 1001), 41);     // rounded up
  const int32_t empty[3] = {0, 20, 5};
  EXPECT_EQ(pressure_opening_period(empty, 1000), 1);
}

TEST(Concentrations, FractionsAreNormalisedAndClosed) {
  double y[3] = {1.0, 1.0, 2.0};
  normalise_fractions(y, 3);
  EXPECT_DOUBLE_EQ(y[0], 0.25);
  EXPECT_DOUBLE_EQ(y[2], 0.5);
  // With a sum of zero the last fraction takes the whole mixture, so the fractions still add up to
  // 1.
  double zeros[2] = {0.0, 0.0};
  normalise_fractions(zeros, 2);
  EXPECT_EQ(zeros[1], 1.0);
}

}  // namespace

namespace {

// A state former that records the pressures it was called with; the flux
// is fast (Mach 1) at every pressure so that a second test would choke again.
struct FormLog {
  std::vector<double> pressures;
  double mach;
};

// The context pointer carries the log through a plain function pointer. Density 1 makes the flux
// equal to the velocity, so mach * 300 against a sound speed of 300 sets the Mach number directly.
void form_state(void* context, double p, double m[3], double* rho, double* c) {
  auto* log = static_cast<FormLog*>(context);
  log->pressures.push_back(p);
  *rho = 1.0;
  *c = 300.0;
  m[0] = log->mach * 300.0;
  m[1] = m[2] = 0.0;
}

TEST(InflowChoking, ChokedInflowIsFormedOnceMoreAtTheChokingPressure) {
  struct Case {
    const char* id;
    bool test;
    double mach;
    int32_t again;
    std::vector<double> pressures;
  } cases[] = {
      {"subsonic", true, 0.5, 0, {1e5}},
      {"choked, once more only", true, 1.0, 1, {1e5, 5e4}},
      {"no test outside flagged regions", false, 1.0, 0, {1e5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    FormLog log{{}, c.mach};
    // The result says whether the state was formed again. The logged pressures show the order, 1e5
    // first and then the choking pressure 5e4, and that the second state is not tested once more.
    EXPECT_EQ(form_inflow_state({&log, form_state}, c.test, 1e5, 5e4), c.again);
    EXPECT_EQ(log.pressures, c.pressures);
  }
}

}  // namespace

namespace {

// The opening's size for the developed profile: a round opening's
// diameter with pi/4 D^2, a rectangle's hydraulic diameter with the area
// factor 0.78539815, a flow per unit width in a two-dimensional run.
TEST(DevelopedProfile, OpeningSizes) {
  struct Case {
    const char* id;
    double a, b;
    bool rectangular, flat;
    double D, S;
  } cases[] = {
      {"round", 0.02, 0.0, false, false, 0.02, 0.785398163397448279 * 4e-4},
      {"round, flat run", 0.02, 0.0, false, true, 0.02, 0.02},
      {"rectangle", 0.01, 0.03, true, false, 0.015, 0.78539815 * 0.015 * 0.015},
      {"square", 0.02, 0.02, true, false, 0.02, 0.78539815 * 4e-4},
      {"rectangle without sides", 0.0, 0.0, true, false, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const double lengths[2] = {c.a, c.b};
    // The hydraulic diameter is 2ab / (a + b) = 2 * 0.01 * 0.03 / 0.04 = 0.015. S is built from
    // that diameter and not from a * b, and sides of zero give 0 instead of 0 / 0.
    const SDuctSize size = developed_profile_size(lengths, c.rectangular, c.flat);
    EXPECT_NEAR(size.D, c.D, 1e-15);
    // The tolerance is tight enough to tell the rounded factor 0.78539815 from pi/4, which differ
    // by about 1e-8.
    EXPECT_NEAR(size.S, c.S, 1e-18);
  }
}

// Laminar flow (Re = rho u D / mu = 1000): twice the mean velocity on a
// pipe's axis, 1.5 times on a channel's centre plane, parabolic across,
// k = 1e-10 tau / rho with tau = 2 (kind + 3) u mu / D; a duct without
// size or a fluid without viscosity carries nothing.
TEST(DevelopedProfile, LaminarDuctsCarryTheParabola) {
  const double rho = 1000.0, mu = 1e-3, u = 0.05, D = 0.02, G = rho * u;
  // The temporary array lives until the end of the full expression, so the pointer stays valid
  // during the call.
  const SDuctSize pipe = developed_profile_size(std::array<double, 2>{D, 0.0}.data(), false, false);
  const SDuctSize channel = developed_profile_size(std::array<double, 2>{D, 0.0}.data(), false, true);
  struct Case {
    const char* id;
    SDuctSize size;
    bool flat;
    double y, V, k;
  } cases[] = {
      {"pipe axis", pipe, false, 0.0, 2.0 * u, 1e-10 * 8.0 * u * mu / D / rho},
      {"pipe, half radius", pipe, false, D / 4.0, 2.0 * u * 0.75, 1e-10 * 8.0 * u * mu / D / rho},
      {"pipe wall and beyond", pipe, false, D, 0.0, 1e-10 * 8.0 * u * mu / D / rho},
      {"channel centre", channel, true, 0.0, 1.5 * u, 1e-10 * 6.0 * u * mu / D / rho},
      {"no size", SDuctSize{0.0, 0.0}, false, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // y counts from the axis: at D / 4, half the radius, the parabola leaves 1 - 0.5^2 = 0.75 of
    // the peak. Beyond the wall it would turn negative and is held at 0, while k keeps one value
    // across the duct.
    const SDevelopedFlow flow = calc_fully_developed_profile(c.size, c.flat, c.y, rho, G, mu);
    EXPECT_NEAR(flow.V, c.V, 1e-12);
    EXPECT_NEAR(flow.k, c.k, 1e-24);
  }
  const SDevelopedFlow still = calc_fully_developed_profile(pipe, false, 0.0, rho, G, 0.0);
  EXPECT_EQ(still.V, 0.0);
}

}  // namespace
